/*
 * Finds or makes the one technique that all instances of a render object share, and keeps its
 * mesh, textures and materials resolved for drawing. get looks the node id up in a global cache,
 * then rebuilds the technique found there or constructs one by the object's flags; resolving
 * classifies the sub-resources and decides whether it is ready. Batches come from createBatch and
 * their drawables get a record and material in prepareDrawable, while merged geometry draws
 * through group drawables put in a view's list. walk resets visible counts, touches resources and
 * deletes techniques whose batchCount is zero.
 */
#include "render/scene/batches/render_technique.h"

#include "render/device/c3dlow.h"
#include "render/device/materials/material.h"
#include "render/device/textures/texture.h"
#include "render/scene/batches/effect_batches.h"
#include "render/scene/batches/lights.h"
#include "render/scene/batches/merged_batch.h"
#include "render/scene/batches/mesh_batch.h"
#include "render/scene/batches/text_batch.h"
#include "render/scene/device_scene.h"
#include "render/scene/meshes/mesh_resource.h"
#include "render/scene/meshes/texture_resource.h"
#include "render/scene/views/render_queue.h"
#include "render/scene/views/render_view.h"
#include "resources/frame_counter.h"
#include "resources/resource_engine.h"
#include "resources/resource_node.h"
#include "resources/typed/mesh_node.h"
#include "resources/typed/render_object_node.h"
#include "resources/typed/texture_node.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace {

constexpr std::uint32_t kUseLoad = 0x80000000u;
// A texture node with this load-state bit is left out of the mesh technique's textures.
constexpr std::uint32_t kSkippedTexture = 1u << 28;
constexpr std::uint32_t kWeldMaterialKind = 0xFFFFFB;

// The technique cache, by render object node id.
std::unordered_map<std::uint32_t, RenderTechnique*>& cache() {
    static std::unordered_map<std::uint32_t, RenderTechnique*> c;
    return c;
}

// Set by notifyChanged around a rebuild, so that refreshMaterials remakes the copies although the
// mesh id has not changed.
bool notifying = false;

// kLoading is a resource with neither the ready nor the failed flag, kMissing a file payload
// without a resource, kRefused a fetch that gave no file payload, kNoNode an empty reference.
// Callers choose by these between waiting, asking for a pack and going on without.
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
    // Failed is tested before ready, so a resource with both flags counts as failed.
    if (r->flags & RRF_FAILED) return kFailed;
    return (r->flags & RRF_READY) ? kLoaded : kLoading;
}

// A node already stamped with the current frame is skipped, which saves the engine call for
// resources that several techniques share.
void touch(ResourceNode* node) {
    if (node && node->lastUse != frameCounter) resourceEngine().touch(node);
}

RenderObjectPayload* objectOf(const ResourceRef& ref) {
    return dynamic_cast<RenderObjectPayload*>(ref.fetch(kUseLoad, 1.0f, 0.0f, 10.0f));
}

float priorityOf(std::uint32_t flags) { return (flags & kObjectLowPriority) ? 0.0f : 10.0f; }

// A mesh resolved by the merged-geometry and text rules: only a loaded one counts.
MeshResource* loadedMesh(const ResourceRef& ref, float priority) {
    RenderResource* r = nullptr;
    // Failed, loading and missing all come back as null here, so the caller cannot tell them apart
    // and stays not ready until a later rebuild.
    return classify(ref, priority, &r) == kLoaded ? dynamic_cast<MeshResource*>(r) : nullptr;
}

MeshPart* partOf(const MeshResource* mesh, int group, int part) {
    if (!mesh || group < 0 || group >= static_cast<int>(mesh->groups.size())) return nullptr;
    const auto& parts = mesh->groups[static_cast<std::size_t>(group)]->parts;
    return part >= 0 && part < static_cast<int>(parts.size()) ? parts[static_cast<std::size_t>(part)] : nullptr;
}

}  // namespace

// ---- The base and the cache ----------------------------------------------------------------------

RenderTechnique::RenderTechnique() : createdFrame(frameCounter) {}

RenderTechnique::~RenderTechnique() { ref.release(); }

void RenderTechnique::request(std::uint32_t id) {
    // Id 0 names no pack, but the technique is still marked pending.
    if (id) resourceEngine().packOf(id);
    pending = 1;
}

// The first match wins: 0x900 carries both particles (0x100) and merged geometry (0x800) and gives
// the particle technique. get asks this only when it makes a new entry, so a later change of flags
// does not change the kind of a cached technique.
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
    RenderObjectPayload* object = objectOf(renderObject);
    if (!object) return nullptr;
    auto& entries = cache();
    auto hit = entries.find(node->id);
    if (hit != entries.end() && hit->second) {
        RenderTechnique* t = hit->second;
        // Each lookup of a cached technique rebuilds it, which is how one that was still loading
        // becomes ready. Mesh and text techniques resolve in full every time; merged and effect
        // techniques return at once when they are ready.
        t->rebuild(renderObject);
        return t->ready ? t : nullptr;
    }
    const int kind = kindOf(object->flags);
    RenderTechnique* t = nullptr;
    switch (kind) {
    case kTechniqueText: t = new TextTechnique(renderObject); break;
    case kTechniqueMerged: t = new MergedGeometryTechnique(renderObject); break;
    case kTechniqueMesh: t = new MeshTechnique(renderObject); break;
    case kTechniqueParticle: t = new ParticleTechnique(renderObject); break;
    case kTechniqueSkidmark: t = new SkidmarkTechnique(renderObject); break;
    default: t = new WeldingTechnique(renderObject); break;
    }
    // The constructor has already resolved by this point, with ref still empty. Code that runs
    // during construction must therefore use the reference passed to it, not ref.
    t->kind = kind;
    t->ref.set(node);
    // name starts zeroed and at most 127 characters are copied, so the last byte stays 0 and ends
    // the string.
    if (t->ready && node->alias) std::strncpy(t->name, node->alias, sizeof t->name - 1);
    t->nodeId = node->id;
    // Cached even when not ready, so that the next get tries this one again. With no batch counted
    // by the next walk it is deleted, and a later get constructs a new one.
    entries[node->id] = t;
    return t->ready ? t : nullptr;
}

// The cache is keyed by node id and the caller has only the payload, so the whole cache is
// searched by payload pointer.
void RenderTechnique::notifyChanged(RenderObjectPayload* payload) {
    if (!payload) return;
    for (auto& [id, t] : cache()) {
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
    for (auto& [id, t] : cache()) {
        t->visibleCount = 0;
        if (t->batchCount == 0)
            gone.push_back(id);
        else
            t->touchResources();
    }
    // Deletion waits for a second loop, because erasing the current entry would invalidate the
    // iterator of the loop above.
    for (std::uint32_t id : gone) {
        auto it = cache().find(id);
        delete it->second;
        cache().erase(it);
    }
}

void RenderTechnique::clearCache() {
    for (auto& [id, t] : cache()) delete t;
    cache().clear();
}

int RenderTechnique::cachedCount() { return static_cast<int>(cache().size()); }

// Pushes exactly one entry per reference, null for one that is not loaded, so a position in either
// list is also the texture index. A missing texture or empty reference is requested and passed
// over, while a loading or refused one gives false. For loaded, missing, loading the lists hold
// one texture and two nulls, and the result is false. The loop does not stop there, so the
// remaining textures are fetched in the same call.
bool RenderTechnique::resolveTextures(const RenderObjectPayload& o, float priority, bool meshRules) {
    textures.clear();
    deviceTextures.clear();
    bool resolved = true;
    for (const ResourceRef& t : o.textures) {
        TextureResource* resource = nullptr;
        Texture* device = nullptr;
        if (meshRules && t.node() && (t.node()->state & kSkippedTexture)) {
            textures.push_back(nullptr);
            deviceTextures.push_back(nullptr);
            continue;
        }
        RenderResource* r = nullptr;
        switch (classify(t, priority, &r)) {
        case kLoaded:
            resource = dynamic_cast<TextureResource*>(r);
            device = resource ? resource->texture() : nullptr;
            break;
        case kNoNode:
        case kMissing: request(t.id()); break;
        case kFailed:
            request(t.id());
            if (!meshRules) resolved = false;
            break;
        default: resolved = false; break;
        }
        textures.push_back(resource);
        deviceTextures.push_back(device);
    }
    return resolved;
}

// Goes through the payload's references, not the resolved lists, so nodes whose texture is skipped
// or not loaded yet are touched too.
void RenderTechnique::touchTextures() const {
    if (auto* o = ref.node() ? dynamic_cast<RenderObjectPayload*>(ref.node()->getPayload(1.0f)) : nullptr)
        for (const ResourceRef& t : o->textures) touch(t.node());
}

void RenderTechnique::bindTextures(SceneMaterial* material) const {
    CMaterial* m = deviceMaterialOf(material);
    if (!m) return;
    std::vector<Handle> handles;
    handles.reserve(deviceTextures.size());
    // A null texture becomes handle 0 instead of being left out, so the ones after it keep their
    // index: A, null, B is written as A's handle, 0, B's handle.
    for (Texture* t : deviceTextures) handles.push_back(t ? t->handle() : 0);
    m->SetTextureIds(handles.data(), static_cast<int>(handles.size()));
}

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

// Drops the earlier mesh and texture pointers first, so none outlives a resolve that ends not
// ready. It then goes through mesh, shadow texture and textures without stopping at one that is
// not loaded, so one call fetches them all.
bool MeshTechnique::resolve(const ResourceRef& renderObject) {
    ready = 0;
    mesh = nullptr;
    shadowTexture = nullptr;
    shadowDeviceTexture = nullptr;
    RenderObjectPayload* o = objectOf(renderObject);
    object = o;
    textures.clear();
    deviceTextures.clear();
    if (!o) return false;
    flags = o->flags;
    sky = (flags & kObjectSky) ? 1 : 0;
    static_assert(sizeof shadowParams == sizeof o->shadow);
    // A raw copy into 21 floats; the size check above stops the build if the payload's shadow
    // block grows or shrinks.
    std::memcpy(shadowParams, &o->shadow, sizeof shadowParams);
    const float priority = priorityOf(flags);

    bool resolved = true;
    meshRef.set(o->mesh.node());
    RenderResource* r = nullptr;
    switch (classify(meshRef, priority, &r)) {
    case kLoaded: mesh = dynamic_cast<MeshResource*>(r); break;
    // A failed mesh does not hold the technique back, so it can be ready with a null mesh. An
    // empty mesh reference falls to the default case and keeps it not ready.
    case kFailed: request(meshRef.id()); break;
    case kMissing:
        request(meshRef.id());
        resolved = false;
        break;
    default: resolved = false; break;
    }

    // Stricter than for the ordinary textures: a missing shadow texture holds the technique back,
    // and only a failed one is passed over.
    if ((flags & kObjectShadowTexture) && o->shadowTexture.id()) {
        switch (classify(o->shadowTexture, priority, &r)) {
        case kLoaded:
            shadowTexture = dynamic_cast<TextureResource*>(r);
            shadowDeviceTexture = shadowTexture ? shadowTexture->texture() : nullptr;
            break;
        case kFailed: request(o->shadowTexture.id()); break;
        case kMissing:
            request(o->shadowTexture.id());
            resolved = false;
            break;
        default: resolved = false; break;
        }
    }
    if (!resolveTextures(*o, priority, true)) resolved = false;
    ready = resolved ? 1 : 0;
    if (ready) refreshMaterials();
    return ready != 0;
}

bool MeshTechnique::rebuild(const ResourceRef& renderObject) { return resolve(renderObject); }

void MeshTechnique::refreshMaterials() {
    // resolve runs at every get, so the copies are kept while the mesh id is the same. Textures
    // that changed in the meantime still reach them, because prepareDrawable binds again. Id 0
    // never counts as a match.
    if (!notifying && materialMeshRef.id() == meshRef.id() && materialMeshRef.id() != 0) return;
    destroyMaterials();
    if (mesh)
        for (MeshGroup* g : mesh->groups) {
            // A private copy, since render objects that share a mesh can have different textures.
            // A group without a material still adds a null entry, which keeps the index in
            // materials equal to the group index.
            SceneMaterial* copy = g->material ? g->material->duplicate() : nullptr;
            bindTextures(copy);
            materials.push_back(copy);
        }
    materialMeshRef.set(meshRef.node());
    rebuiltFrame = frameCounter;
}

SceneMaterial* MeshTechnique::getMaterial(int group) const {
    return group >= 0 && group < static_cast<int>(materials.size()) ? materials[static_cast<std::size_t>(group)] : nullptr;
}

void MeshTechnique::prepareDrawable(BatchDrawable& d) {
    auto* batch = dynamic_cast<MeshBatch*>(d.batch);
    // A mesh batch can use another mesh than the technique's own. The draw record then comes from
    // that mesh, but the material still comes from this technique by the same group index. If the
    // part does not exist, d.record stays as it was.
    const MeshResource* inUse = batch ? batch->meshInUse() : mesh;
    if (const MeshPart* p = partOf(inUse, d.group, d.part)) d.record = &p->drawRecord();
    d.material = getMaterial(d.group);
    bindTextures(d.material);
}

RenderBatch* MeshTechnique::createBatch(const ResourceRef& instance, RenderView* view) {
    return new MeshBatch(instance, this, view);
}

void MeshTechnique::touchResources() {
    touch(meshRef.node());
    touchTextures();
}

// ---- The text technique ------------------------------------------------------------------------

TextTechnique::TextTechnique(const ResourceRef& renderObject) { rebuild(renderObject); }

bool TextTechnique::rebuild(const ResourceRef& renderObject) {
    ready = 0;
    mesh = nullptr;
    texture = nullptr;
    textures.clear();
    deviceTextures.clear();
    RenderObjectPayload* o = objectOf(renderObject);
    object = o;
    if (!o) return false;
    const float priority = priorityOf(o->flags);
    meshRef.set(o->mesh.node());
    mesh = loadedMesh(meshRef, priority);
    bool textureResolved = false;
    if (!o->textures.empty()) {
        RenderResource* r = nullptr;
        switch (classify(o->textures.front(), priority, &r)) {
        case kLoaded:
        // A failed texture counts as resolved, so text can be ready with a null device texture,
        // bound as handle 0. Loading, missing or refused keeps it not ready, as does an object
        // without textures.
        case kFailed:
            texture = dynamic_cast<TextureResource*>(r);
            textureResolved = true;
            break;
        default: break;
        }
    }
    textures.push_back(texture);
    deviceTextures.push_back(texture && (texture->flags & RRF_READY) ? texture->texture() : nullptr);
    ready = mesh && textureResolved ? 1 : 0;
    return ready != 0;
}

SceneMaterial* TextTechnique::getMaterial(int group) const {
    return mesh && group >= 0 && group < static_cast<int>(mesh->groups.size()) ? mesh->groups[static_cast<std::size_t>(group)]->material
                                                                              : nullptr;
}

// The font's quads and its material, with the font texture as the material's only texture.
void TextTechnique::prepareDrawable(BatchDrawable& d) {
    if (const MeshPart* p = partOf(mesh, d.group, d.part)) d.record = &p->drawRecord();
    d.material = getMaterial(d.group);
    if (CMaterial* m = deviceMaterialOf(d.material)) {
        // The material belongs to the mesh and is not a copy, so another user of that mesh may
        // have bound its own texture. The handle is therefore written for each drawable.
        const Handle h = !deviceTextures.empty() && deviceTextures.front() ? deviceTextures.front()->handle() : 0;
        m->SetTextureIds(&h, 1);
    }
}

RenderBatch* TextTechnique::createBatch(const ResourceRef& instance, RenderView* view) {
    return new TextBatch(instance, this, view);
}

void TextTechnique::touchResources() {
    touch(meshRef.node());
    touchTextures();
}

// ---- Merged geometry -------------------------------------------------------------------------

std::vector<MergedGeometryTechnique*>& MergedGeometryTechnique::all() {
    static std::vector<MergedGeometryTechnique*> list;
    return list;
}

MergedGeometryTechnique::MergedGeometryTechnique(const ResourceRef& renderObject) {
    // Joins the list before resolving, so all() also holds techniques that are not ready.
    all().push_back(this);
    resolve(renderObject);
}

MergedGeometryTechnique::~MergedGeometryTechnique() {
    groups.clear();
    auto& list = all();
    auto it = std::find(list.begin(), list.end(), this);
    if (it != list.end()) {
        *it = list.back();
        // The last entry has taken the removed one's place, so the list does not keep its order.
        list.pop_back();
    }
    meshRef.release();
}

bool MergedGeometryTechnique::resolve(const ResourceRef& renderObject) {
    RenderObjectPayload* o = objectOf(renderObject);
    object = o;
    if (!o) return false;
    // Stays 0 here: the object's flags are used for the kind and the fetch priority but are not
    // passed on to readers of the technique.
    flags = 0;
    meshRef.set(o->mesh.node());
    mesh = dynamic_cast<MeshResourceSCY*>(loadedMesh(meshRef, priorityOf(o->flags)));
    if (!mesh) return false;
    // Textures do not decide readiness here. The slots start null and bindGroupTextures fills them
    // when a group is drawn.
    textures.assign(o->textures.size(), nullptr);
    deviceTextures.assign(o->textures.size(), nullptr);
    groups.clear();
    for (std::size_t g = 0; g < mesh->groups.size(); ++g) {
        auto d = std::make_unique<GroupDrawable>();
        d->init(this, nullptr, static_cast<int>(g), 0, 0);
        d->material = mesh->groups[g]->material;
        groups.push_back(std::move(d));
    }
    if (RenderView* view = currentView()) addToView(view);
    ready = 1;
    rebuiltFrame = frameCounter;
    return true;
}

bool MergedGeometryTechnique::rebuild(const ResourceRef& renderObject) {
    // Resolving again would clear groups, whose raw pointers addToView may already have put in a
    // view's list.
    if (ready) return true;
    return resolve(renderObject);
}

void MergedGeometryTechnique::addToView(RenderView* view) {
    ListQueue& q = view->queues().worldSpace;
    // Without this check a second call for the same view would queue every group twice.
    if (q.holdsTechnique(this)) return;
    q.addTechnique(this);
    for (auto& g : groups) q.add(g.get());
}

SceneMaterial* MergedGeometryTechnique::getMaterial(int group) const {
    return mesh && group >= 0 && group < static_cast<int>(mesh->groups.size()) ? mesh->groups[static_cast<std::size_t>(group)]->material
                                                                              : nullptr;
}

RenderBatch* MergedGeometryTechnique::createBatch(const ResourceRef& instance, RenderView* view) {
    auto* batch = new MergedGeometryBatch(instance, this, view);
    if (ResourceNode* node = instance.node()) view->lightSetOf(node->id)->addMerged(batch);
    return batch;
}

// The group material names its textures by index; each index the render object has is resolved
// (a missing one asked for) and written in.
void MergedGeometryTechnique::bindGroupTextures(SceneMaterial* material) {
    CMaterial* m = deviceMaterialOf(material);
    RenderObjectPayload* o = objectOf(ref);
    if (!m || !o) return;
    std::int32_t indices[64];
    const int n = std::min(m->GetTextureIds(indices), 64);
    for (int i = 0; i < n; ++i) {
        const auto k = static_cast<std::size_t>(indices[i]);
        // Checked against both lists, since the object's own list may have changed length after
        // resolve sized textures. With three textures, indices 0, 5 and -1 resolve slot 0 only.
        if (indices[i] < 0 || k >= o->textures.size() || k >= textures.size()) continue;
        RenderResource* r = nullptr;
        const Resolution state = classify(o->textures[k], 10.0f, &r);
        if (state == kMissing) request(o->textures[k].id());
        textures[k] = state == kLoaded ? dynamic_cast<TextureResource*>(r) : nullptr;
        deviceTextures[k] = textures[k] ? textures[k]->texture() : nullptr;
    }
    bindTextures(material);
}

void MergedGeometryTechnique::touchResources() {
    touch(meshRef.node());
    touchTextures();
}

void GroupDrawable::draw() {
    auto* t = static_cast<MergedGeometryTechnique*>(technique);
    C3DLow* device = c3dLow();
    if (!t || !t->mesh || !device) return;
    auto* part = dynamic_cast<DynamicMeshPart*>(partOf(t->mesh, group, 0));
    // A part without entries ends here, before any texture is fetched or the material begun.
    if (!part || part->entryCount() == 0) return;
    t->bindGroupTextures(material);
    CMaterial* m = deviceMaterialOf(material);
    if (!m) return;
    const int passes = device->BeginMaterial(m, 3);
    for (int pass = 0; pass < passes; ++pass) {
        if (device->SetMaterialPass(m, pass)) drawPartRecords(*part, device);
    }
    device->EndMaterial(m);
}

// ---- The effects -------------------------------------------------------------------------------

EffectTechnique::EffectTechnique(const ResourceRef& renderObject, int k) {
    kind = k;
    // Has to exist before resolve runs, because resolve writes the first texture's handle into it.
    if (k == kTechniqueWelding)
        if (C3DLow* device = c3dLow()) weldMaterial = device->CreateMaterial(static_cast<std::int32_t>(kWeldMaterialKind), nullptr, 0, 0);
    resolve(renderObject);
}

EffectTechnique::~EffectTechnique() {
    if (weldMaterial) weldMaterial->Delete(1);
}

bool EffectTechnique::resolve(const ResourceRef& renderObject) {
    RenderObjectPayload* o = objectOf(renderObject);
    object = o;
    if (!o) return false;
    flags = o->flags;
    // By the effects' rules a failed texture also returns here, leaving ready at 0 so that the
    // next rebuild tries again.
    if (!resolveTextures(*o, priorityOf(flags), false)) return false;
    ready = 1;
    rebuiltFrame = frameCounter;
    if (weldMaterial && !deviceTextures.empty() && deviceTextures.front()) {
        const Handle h = deviceTextures.front()->handle();
        // Both parameters get the same first texture; one that the material lacks is skipped.
        for (std::uint32_t tag : {MP_TEX_BASE, MP_TEX_SECOND})
            if (MaterialParam* p = weldMaterial->FindExactParam(tag)) p->value[0] = h;
    }
    return true;
}

bool EffectTechnique::rebuild(const ResourceRef& renderObject) {
    if (ready) return true;
    return resolve(renderObject);
}

RenderBatch* EffectTechnique::createBatch(const ResourceRef& instance, RenderView* view) {
    switch (kind) {
    case kTechniqueParticle: return new ParticleBatch(instance, this, view);
    case kTechniqueSkidmark: return new SkidmarkBatch(instance, this, view);
    case kTechniqueWelding: return new WeldingBatch(instance, this, view);
    default: return nullptr;
    }
}
