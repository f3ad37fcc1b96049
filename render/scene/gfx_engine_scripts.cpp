// What the Viewport, Camera and Text natives ask of the scene engine: viewport nodes made at run
// time, shown and hidden, cameras with a camera type of their own and a view in a viewport, and
// the width of a text.
#include "framework/handles/handle_ops.h"
#include "render/scene/gfx_engine.h"
#include "render/scene/instances/render_instance.h"
#include "render/scene/instances/runtime_creators.h"
#include "render/scene/text_width.h"
#include "render/scene/views/render_view.h"
#include "render/scene/views/viewport_root.h"
#include "resources/typed/render_type_nodes.h"

namespace {

// Where a new camera sits on its parent, metres.
constexpr Vector3 kCameraPlace{0.0f, 0.0f, 3.0f};

}  // namespace

ResourceNode* GfxEngine::viewportCreate(int priority, float left, float top, float width, float height) {
    return createViewportNode(0, priority, left, top, width, height);
}

void GfxEngine::viewportActivate(const ResourceRef& viewport, std::uint32_t priority) {
    showViewport(viewport, priority, -1);
}

void GfxEngine::viewportDeactivate(const ResourceRef& viewport) { hideViewport(viewport); }

bool GfxEngine::viewportUnproject(const ResourceRef& viewport, std::uint32_t cameraId, const Vector3& screen, Vector3* out) {
    const ViewportRoot* root = findViewport(viewport);
    if (!root) return false;
    for (const RenderView* view = firstCamera(root); view; view = nextCamera(view)) {
        if (view->cameraRef.id() != cameraId) continue;
        unprojectPoint(view, out, screen);
        return true;
    }
    return false;
}

void GfxEngine::cameraCreate(ResourceRef& camera, const ResourceRef& parent, const ResourceRef& viewport, std::uint32_t order,
                             float fov, float nearPlane, float farPlane, float lodBias, float lodAmp, int occlusion,
                             int setting) {
    // The camera type's ratio is the viewport's height over its width.
    float ratio = 0.0f;
    if (ViewportRoot* root = findViewport(viewport); root && root->pixelRect[2] != 0.0f)
        ratio = root->pixelRect[3] / root->pixelRect[2];
    ResourceRef type;
    type.set(createRenderCameraNode(ResourceRef(), ratio, fov, nearPlane, farPlane, lodBias, lodAmp, occlusion));
    if (auto* node = dynamic_cast<RenderCameraNode*>(type.node())) node->payload.sceneAtOrigin = static_cast<std::uint32_t>(setting);
    camera.set(createRenderInstanceNode(parent, type, "s_renderref_camera"));
    if (!camera.node()) return;
    RenderRef::setMatrix(camera, RenderRef::getBoneId(camera, "bone00"), nullptr, nullptr, &kCameraPlace);
    activateCamera(viewport, camera);
    activateView(viewport, camera, order, -1);
}

void GfxEngine::cameraActivate(const ResourceRef& viewport, const ResourceRef& camera, std::uint32_t order) {
    activateView(viewport, camera, order, -1);
}

void GfxEngine::cameraDeactivate(const ResourceRef& viewport, const ResourceRef& camera) { deactivateView(viewport, camera); }

float GfxEngine::textWidthPixels(const char* text, const ResourceRef& font, float size) {
    return Text::widthPixels(text, font, size, 0);
}
