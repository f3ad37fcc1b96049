/*
 * Makes viewport and camera render-type nodes at run time. Both creators take a node from
 * createRuntimeNode, pass it through loaded() and cast it to its own type, so a failed creation
 * comes out as null. They then fill the payload directly, and a viewport is finally handed to the
 * scene engine's hook.
 */
#include "render/scene/instances/runtime_creators.h"

#include "framework/objects/game_type.h"
#include "resources/resource_engine.h"
#include "resources/runtime_nodes.h"
#include "resources/typed/render_type_nodes.h"
#include "resources/typed/scene_nodes.h"
#include "resources/typed/typed_node.h"

namespace {

ResourceNode* loaded(ResourceNode* node) {
    if (!node) return nullptr;
    node->setLoaded(1);
    node->detail = 1.0f;
    return node;
}

}  // namespace

ResourceNode* createViewportNode(std::uint32_t parentId, int priority, float left, float top, float width, float height) {
    ResourceRef parent;
    // A parent id of 0 leaves the reference unbound.
    if (parentId) parent.bind(parentId);
    auto* node = dynamic_cast<ViewportNode*>(loaded(createRuntimeNode(parent, U_VIEWPORT, 0, "_viewport", nullptr, 0)));
    if (!node) return nullptr;
    ViewportPayload& p = node->payload;
    p.priority = priority;
    p.left = left;
    p.top = top;
    p.width = width;
    p.height = height;
    // Runs after the payload is filled, because the hook receives it. Without a hook, or when it
    // returns null, the root list gets no entry.
    if (sceneNodeHooks().createViewport) {
        ResourceRef self;
        self.set(node);
        if (void* root = sceneNodeHooks().createViewport(self, &p)) p.roots.push_back(root);
    }
    return node;
}

ResourceNode* createRenderCameraNode(const ResourceRef& parent, float ratio, float angleOfView, float nearPlane,
                                     float farPlane, float lodBias, float lodAmplitude, int occlusion) {
    auto* node = dynamic_cast<RenderCameraNode*>(
        loaded(createRuntimeNode(parent, U_TRCAMERA, RIF_PARENTCOMPATIBLE, "_rendertype_camera", nullptr, 0)));
    if (!node) return nullptr;
    RenderCameraPayload& p = node->payload;
    // A height to width ratio of 0.75 gives an aspect of about 1.33; a ratio of 0 gives 0 instead
    // of a division by zero.
    p.aspect = ratio != 0.0f ? 1.0f / ratio : 0.0f;
    p.aov = angleOfView;
    p.nearPlane = nearPlane * 10.0f;
    p.farPlane = farPlane * 10.0f;
    p.lodBias = lodBias;
    p.lodAmplitude = lodAmplitude;
    p.occlusion = occlusion;
    return node;
}
