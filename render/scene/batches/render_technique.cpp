#include "render/scene/batches/render_technique.h"

#include "render/scene/batches/mesh_batch.h"
#include "render/scene/meshes/mesh_resource.h"
#include "render/scene/meshes/texture_resource.h"
#include "resources/frame_counter.h"
#include "resources/resource_engine.h"
#include "resources/resource_node.h"
#include "resources/typed/mesh_node.h"
#include "resources/typed/render_object_node.h"
#include "resources/typed/texture_node.h"

#include <cstring>
#include <unordered_map>
#include <vector>

namespace {

constexpr std::uint32_t kUseLoad = 0x80000000u;
// A texture node with this load-state bit is left out of the technique's textures.
constexpr std::uint32_t kSkippedTexture = 1u << 28;

// The technique cache, by render object node id.
struct TechniqueCache {
    std::unordered_map<std::uint32_t, RenderTechnique*> entries;
};

TechniqueCache& cache() {
    static TechniqueCache c;
    return c;
}

bool notifying = false;

enum Resolution { kLoaded, kFailed, kLoading, kMissing, kRefused, kNoNode };

// The state of a sub-resource: its node fetched (priority by the render object's flag), then its
// render data classified.
Resolution classify(const ResourceRef& ref, float priority, RenderResource** out) {
    *out = nullptr;
    if (!ref.node()) return kNoNode;
    auto* payload = dynamic_cast<FileResourcePayload*>(ref.fetch(kUseLoad, 1.0f, 0.0f, priority));
    if (!payload) return kRefused;
    RenderResource* r = payload->resource;
    *out = r;
    if (!r) return kMissing;
    if (r->flags & RRF_FAILED) return kFailed;
    return (r->flags & RRF_READY) ? kLoaded : kLoading;
}

void touch(ResourceNode* node) {
    if (node && node->lastUse != frameCounter) resourceEngine().touch(node);
}

}  // namespace

RenderTechnique::RenderTechnique() : createdFrame(frameCounter) {}

RenderTechnique::~RenderTechnique() { ref.release(); }

void RenderTechnique::request(std::uint32_t id) {
    if (id) resourceEngine().packOf(id);
    pending = 1;
}

int RenderTechnique::kindOf(std::uint32_t f) {
    if (f & kObjectText) return kTechniqueText;
    if (f & kObjectParticle) return kTechniqueParticle;
    if (f & kObjectSkidmark) return kTechniqueSkidmark;
    if (f & kObjectWelding) return kTechniqueWelding;
    if (f & kObjectMerged) return kTechniqueMerged;
    return kTechniqueMesh;
}

RenderTechnique* RenderTechnique::get(const ResourceRef& renderObject) {
    ResourceNode* node = renderObject.node();
    if (!node) return nullptr;
    auto* object = dynamic_cast<RenderObjectPayload*>(renderObject.fetch(kUseLoad, 1.0f, 0.0f, 10.0f));
    if (!object) return nullptr;
    auto& entries = cache().entries;
    auto hit = entries.find(node->id);
    if (hit != entries.end() && hit->second) {
        RenderTechnique* t = hit->second;
        t->rebuild(renderObject);
        return t->ready ? t : nullptr;
    }
    const int kind = kindOf(object->flags);
    if (kind != kTechniqueMesh) return nullptr;
    RenderTechnique* t = new MeshTechnique(renderObject);
    t->kind = kind;
    t->ref.set(node);
    if (t->ready && node->alias) std::strncpy(t->name, node->alias, sizeof t->name - 1);
    t->nodeId = node->id;
    entries[node->id] = t;
    return t->ready ? t : nullptr;
}

void RenderTechnique::notifyChanged(RenderObjectPayload* payload) {
    if (!payload) return;
    for (auto& [id, t] : cache().entries) {
        auto* object = t && t->ref.node() ? dynamic_cast<RenderObjectPayload*>(t->ref.node()->getPayload(1.0f)) : nullptr;
        if (object != payload) continue;
        notifying = true;
        ResourceRef r = t->ref;
        t->rebuild(r);
        notifying = false;
    }
}

void RenderTechnique::walk() {
    std::vector<std::uint32_t> gone;
    for (auto& [id, t] : cache().entries) {
        t->visibleCount = 0;
        if (t->batchCount == 0)
            gone.push_back(id);
        else
            t->touchResources();
    }
    for (std::uint32_t id : gone) {
        auto it = cache().entries.find(id);
        delete it->second;
        cache().entries.erase(it);
    }
}

void RenderTechnique::clearCache() {
    for (auto& [id, t] : cache().entries) delete t;
    cache().entries.clear();
}

int RenderTechnique::cachedCount() { return static_cast<int>(cache().entries.size()); }

// ---- The mesh technique ------------------------------------------------------------------------

MeshTechnique::MeshTechnique(const ResourceRef& renderObject) { resolve(renderObject); }

MeshTechnique::~MeshTechnique() {
    destroyMaterials();
    meshRef.release();
    materialMeshRef.release();
}

void MeshTechnique::destroyMaterials() {
    for (SceneMaterial* m : materials) delete m;
    materials.clear();
}

bool MeshTechnique::resolve(const ResourceRef& renderObject) {
    textures.clear();
    deviceTextures.clear();
    ready = 0;
    mesh = nullptr;
    auto* object = dynamic_cast<RenderObjectPayload*>(renderObject.fetch(kUseLoad, 1.0f, 0.0f, 10.0f));
    if (!object) return false;
    flags = object->flags;
    sky = (flags & kObjectSky) ? 1 : 0;
    const float priority = (flags & kObjectLowPriority) ? 0.0f : 10.0f;

    bool resolved = true;
    meshRef.set(object->mesh.node());
    RenderResource* r = nullptr;
    switch (classify(meshRef, priority, &r)) {
    case kLoaded: mesh = dynamic_cast<MeshResource*>(r); break;
    case kFailed: request(meshRef.id()); break;
    case kMissing: request(meshRef.id()); resolved = false; break;
    default: resolved = false; break;
    }

    for (const ResourceRef& t : object->textures) {
        TextureResource* resource = nullptr;
        Texture* device = nullptr;
        if (t.node() && (t.node()->state & kSkippedTexture)) {
            textures.push_back(nullptr);
            deviceTextures.push_back(nullptr);
            continue;
        }
        switch (classify(t, priority, &r)) {
        case kLoaded:
            resource = dynamic_cast<TextureResource*>(r);
            device = resource ? resource->texture() : nullptr;
            break;
        case kNoNode:
        case kMissing:
        case kFailed: request(t.id()); break;
        default: resolved = false; break;
        }
        textures.push_back(resource);
        deviceTextures.push_back(device);
    }
    ready = resolved ? 1 : 0;
    if (ready) refreshMaterials();
    return ready != 0;
}

bool MeshTechnique::rebuild(const ResourceRef& renderObject) { return resolve(renderObject); }

void MeshTechnique::refreshMaterials() {
    if (!notifying && materialMeshRef.id() == meshRef.id() && materialMeshRef.id() != 0) return;
    destroyMaterials();
    if (mesh)
        for (MeshGroup* g : mesh->groups) materials.push_back(g->material ? g->material->duplicate() : nullptr);
    materialMeshRef.set(meshRef.node());
    rebuiltFrame = frameCounter;
}

SceneMaterial* MeshTechnique::getMaterial(int group) const {
    return group >= 0 && group < static_cast<int>(materials.size()) ? materials[static_cast<std::size_t>(group)] : nullptr;
}

RenderBatch* MeshTechnique::createBatch(const ResourceRef& instance, RenderView* view) {
    return new MeshBatch(instance, this, view);
}

void MeshTechnique::touchResources() {
    touch(meshRef.node());
    if (auto* object = ref.node() ? dynamic_cast<RenderObjectPayload*>(ref.node()->getPayload(1.0f)) : nullptr)
        for (const ResourceRef& t : object->textures) touch(t.node());
}
