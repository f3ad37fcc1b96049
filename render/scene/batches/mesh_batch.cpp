/*
 * Turns one instance's mesh in one view into queued drawables and keeps their matrices, bound,
 * colour and light set in step with the instance. Construction runs update first, since the lit
 * copy needs the world matrix, colour and light set key it fetches, then builds drawables over the
 * mesh in use and queues them. Later updates refresh that state, and draw reads it when handed a
 * drawable. Software-lit objects draw a world-space copy whose vertex colours lightVertices
 * writes, either as ordinary parts or through the instance pools of the source parts.
 */
#include "render/scene/batches/mesh_batch.h"

#include "render/device/c3dlow.h"
#include "render/device/materials/material.h"
#include "render/device/textures/texture.h"
#include "render/scene/batches/lights.h"
#include "render/scene/batches/render_technique.h"
#include "render/scene/device_scene.h"
#include "render/scene/instances/instance_query.h"
#include "render/scene/instances/render_instance.h"
#include "render/scene/meshes/instance_pool.h"
#include "render/scene/meshes/mesh_resource.h"
#include "render/scene/meshes/texture_resource.h"
#include "render/scene/views/render_queue.h"
#include "render/scene/views/render_view.h"
#include "resources/frame_counter.h"
#include "resources/instance_node.h"
#include "resources/typed/mesh_node.h"
#include "resources/typed/texture_node.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::uint32_t kUseLoad = 0x80000000u;
// Material state bits that choose the queues: drawn blended, drawn in a second pass (prelit).
constexpr std::uint32_t kMaterialBlended = MSF_BLENDED;
constexpr std::uint32_t kMaterialSecondPass = MSF_PRELIT;
// The mesh node's flag of an occluder shape ("oc_rect").
constexpr std::int32_t kMeshOccluder = 0x2;

// The invisible bit is not asked for here, because update takes it from the instance node's flags.
constexpr std::uint32_t kUpdateQuery = kQueryColour | kQueryWorld | kQueryLightSetKey | kQueryParticles;

// Gives null for a missing mesh or an index out of range; draw then treats the drawable as neither
// skinned nor pooled.
MeshPart* partOf(const MeshResource* mesh, int group, int part) {
    if (!mesh || group < 0 || group >= static_cast<int>(mesh->groups.size())) return nullptr;
    const auto& parts = mesh->groups[static_cast<std::size_t>(group)]->parts;
    return part >= 0 && part < static_cast<int>(parts.size()) ? parts[static_cast<std::size_t>(part)] : nullptr;
}

// Elements 0 to 2 of a box bound are its centre and 3 to 5 its half extents, so callers test for
// the box mode first.
std::unique_ptr<OcclusionRecord> occlusionOf(const BoundVolume& box, bool fixed) {
    auto r = std::make_unique<OcclusionRecord>();
    for (int k = 0; k < 3; ++k) r->centre[k] = box.v[k], r->half[k] = box.v[3 + k];
    r->fixed = fixed ? 1 : 0;
    return r;
}

// A copy of a pooled static part, lit for one instance, drawn through its source part's instance
// pool: the first lit copy of a part to draw in a queue pass draws every copy queued in it.
class LitMeshPart final : public MeshPart, public PoolInstance {
public:
    // The vertex copy must be made while makeLitCopy has its copy state and tint set, as those put
    // the vertices into world space and colour them. The source part is only pointed at, so it has
    // to outlive this copy.
    explicit LitMeshPart(const StaticMeshPart* s) : source(s) {
        if (const VertexArray* v = s->vertexArray()) vertices_.reset(v->copy(1, 1, 1, 1));
        if (const IndexArray* i = s->indexArray()) {
            indices_ = std::make_unique<IndexArray>();
            if (indices_->init(i->kind, i->count) && i->count) std::memcpy(indices_->data, i->data, i->byteSize());
        }
    }
    // Has a side effect: it takes the pool's blocks for the current render stage and keeps them
    // for drawRecord(i). Call it before reading records, and once per draw. A copy that gets no
    // blocks reports 0 records and draws nothing.
    int drawRecordCount() const override {
        blocks_ = source->instancePool() ? source->instancePool()->takeForPass(renderStage()) : nullptr;
        return blocks_ ? static_cast<int>(blocks_->size()) : 0;
    }
    const DrawRecord& drawRecord(int i) const override {
        return blocks_ && i >= 0 && i < static_cast<int>(blocks_->size()) ? (*blocks_)[static_cast<std::size_t>(i)].record : none();
    }
    // A pooled copy has no record of its own; its geometry is reached only by index, through the
    // blocks taken for the pass.
    const DrawRecord& drawRecord() const override { return none(); }
    VertexArray* vertexArray() const override { return vertices_.get(); }
    IndexArray* indexArray() const override { return indices_.get(); }
    const VertexArray* poolVertices() const override { return vertices_.get(); }
    const IndexArray* poolIndices() const override { return indices_.get(); }
    void queue() {
        if (source->instancePool()) source->instancePool()->queue(this);
    }

    const StaticMeshPart* source;

private:
    static const DrawRecord& none() {
        static const DrawRecord record;
        return record;
    }
    std::unique_ptr<VertexArray> vertices_;
    std::unique_ptr<IndexArray> indices_;
    mutable const std::vector<PoolBlock>* blocks_ = nullptr;
};

// The copy of a pooled mesh: the groups' materials duplicated, each part lit apart.
MeshResource* litCopyOf(const MeshResource& mesh, float r, float g, float b, float a) {
    auto* copy = new MeshResourceSCX;
    copy->sphere = mesh.sphere;
    copy->box = mesh.box;
    copy->flags = mesh.flags | RRF_COPY;
    for (const MeshGroup* source : mesh.groups) {
        auto* group = new MeshGroup;
        group->value = source->value;
        if (source->material) {
            // The material is duplicated because the diffuse colour set next belongs to this
            // instance alone; setting it on the source material would tint every user of the mesh.
            group->material = source->material->duplicate();
            if (CMaterial* m = deviceMaterialOf(group->material)) m->SetColorParam(MP_DIFFUSE, r, g, b, a);
        }
        // Parts of other kinds are left out, so every part of the copy is a LitMeshPart. The
        // static_cast in update relies on that, and part indices here may differ from those of the
        // source group.
        for (const MeshPart* p : source->parts)
            if (const auto* s = dynamic_cast<const StaticMeshPart*>(p)) group->addPart(new LitMeshPart(s));
        copy->groups.push_back(group);
    }
    return copy;
}

}  // namespace

MeshBatch::MeshBatch(const ResourceRef& inst, MeshTechnique* t, RenderView* view) : RenderBatch(inst, t, view) {
    objectMatrix.setIdentity();
    seenChange = frameCounter - 10;
    // No drawables or lit copy exist yet, and constructing is still set, so this call skips the
    // rebuild check and the pool queueing. It fills world, colour and lightSetKey for the steps
    // below.
    update();

    MeshResource* m = t->mesh;
    const bool fixed = (t->flags & kObjectSoftwareLit) != 0;
    if (auto* payload = dynamic_cast<MeshPayload*>(t->meshRef.fetch(kUseLoad, 1.0f, 0.0f, 10.0f));
        payload && (payload->flags & kMeshOccluder) && payload->occluder.mode == kBoundBox)
        occluderBox = occlusionOf(payload->occluder, fixed);
    if (!t->sky && m && m->box.mode == kBoundBox) occludeeBox = occlusionOf(m->box, fixed);

    // Must come before the drawables are made: they are numbered by the groups and parts of
    // meshInUse, which is the lit copy from here on.
    if (softwareLit()) makeLitCopy();

    if (!t->sky && m)
        if (auto* node = instanceNodeOf(inst.node())) {
            // update leaves an infinite bound alone. Making it a sphere here lets later updates
            // move its centre with the object.
            node->bound.mode = kBoundSphere;
            node->bound.v[3] = node->bound.v[4] = node->bound.v[5] = boundRadius(m->sphere);
        }

    if (MeshResource* inUse = meshInUse()) {
        for (std::size_t g = 0; g < inUse->groups.size(); ++g)
            for (std::size_t p = 0; p < inUse->groups[g]->parts.size(); ++p) {
                const MeshPart* part = inUse->groups[g]->parts[p];
                // The part's kind is passed on only when the mesh in use or the technique's mesh
                // has bones; otherwise the drawable gets 0.
                const std::uint32_t extra = !inUse->bones.empty() || (m && !m->bones.empty()) ? static_cast<std::uint32_t>(part->kind()) : 0u;
                auto d = std::make_unique<BatchDrawable>();
                d->init(t, this, static_cast<int>(g), static_cast<int>(p), extra);
                drawables.push_back(std::move(d));
            }
    }
    // Tag 2 wins when both tag flags are set, giving mode 2. Without kObjectTint the mode stays 0,
    // whatever the tag flags say.
    if (t->flags & kObjectTint) colourMode = (t->flags & kObjectTintTag2) ? 2 : (t->flags & kObjectTintTag0) ? 1 : 0;

    ViewQueues& q = view->queues();
    LightSet* set = view->findLightSet(lightSetKey);
    for (auto& owned : drawables) {
        BatchDrawable* d = owned.get();
        if (t->sky) {
            q.sky.add(d);
            continue;
        }
        // The two bits give four cases: neither goes to opaque, second pass alone to both
        // dynamicLight and secondPass, blended alone to litSorted, and both together to
        // unlitSorted only. A drawable without a material counts as opaque. The shadow queue below
        // comes on top of these.
        const std::uint32_t s = d->material ? d->material->stateFlags() : 0;
        const bool blended = (s & kMaterialBlended) != 0, second = (s & kMaterialSecondPass) != 0;
        if (!blended && !second) q.opaque.add(d);
        if (!blended && second) q.dynamicLight.add(d);
        if (blended && !second) q.litSorted.add(d);
        if (second) (blended ? static_cast<RenderQueue&>(q.unlitSorted) : static_cast<RenderQueue&>(q.secondPass)).add(d);
        if ((t->flags & kObjectProjectedShadow) && set) set->shadowQueue.add(d);
    }
    constructing = 0;
}

// The order is explicit because members are destroyed in reverse order of declaration, which would
// free litMesh before the drawables that draw its parts. The batch is taken out of both member
// lists of its set, so the way it was lit need not be known here.
MeshBatch::~MeshBatch() {
    drawables.clear();
    if (LightSet* set = view_->findLightSet(lightSetKey)) {
        set->removePlain(this);
        set->removePreLit(this);
    }
    litMesh.reset();
}

MeshTechnique* MeshBatch::mesh() const { return static_cast<MeshTechnique*>(technique); }

MeshResource* MeshBatch::meshInUse() const { return litMesh ? litMesh.get() : mesh()->mesh; }

bool MeshBatch::softwareLit() const { return (mesh()->flags & kObjectSoftwareLit) != 0; }

// Only fields whose flag is set are taken, so a query with no flags leaves the batch as it was.
void MeshBatch::setParams(const InstanceQuery& q) {
    if (q.flags & kQueryInvisible) invisible = q.invisible;
    if (q.flags & kQueryColour) colour = q.colour;
    if (q.flags & kQueryParticles) std::copy(q.groundPlane, q.groundPlane + 4, groundPlane);
}

void MeshBatch::getParams(InstanceQuery& q) const {
    q.invisible = invisible;
    q.colour = colour;
    q.flags |= kQueryInvisible | kQueryColour;
}

void MeshBatch::update() {
    MeshTechnique* t = mesh();
    MeshResource* inUse = meshInUse();
    // seenRebuild starts ten frames back, so a rebuild shortly before construction is still
    // noticed. For a batch made in frame 100 it is 90; a rebuild stamped 95 sets the drawables up
    // again once and moves it to 95. While the mesh has no groups the stamp is not advanced, so
    // the check repeats next update.
    if (!constructing && t->rebuiltFrame > seenRebuild && inUse && !inUse->groups.empty()) {
        for (auto& d : drawables) d->init(t, this, d->group, d->part, d->extra);
        seenRebuild = t->rebuiltFrame;
    }
    // Comes before the depth and the bound, which both read the translation of objectMatrix.
    updateMatrices();
    InstanceQuery query(kUpdateQuery);
    auto* payload = dynamic_cast<RenderInstance*>(instance.fetch(kUseLoad, 1.0f, 0.0f, 10.0f));
    // Without a payload the flags are cleared, so setParams keeps the last colour and ground plane
    // and the light set does not change. Visibility still follows the node below.
    if (payload) payload->query(query);
    else query.flags = 0;

    const Matrix44& c = view_->camera;
    float d = 0.0f;
    for (int k = 0; k < 3; ++k) d += c.at(2, k) * (objectMatrix.at(3, k) - 0.1f * c.at(3, k));
    depth = d;

    if (auto* node = instanceNodeOf(instance.node())) {
        query.flags |= kQueryInvisible;
        query.invisible = (node->flags & RIF_INVISIBLE) ? 1 : 0;
        if (!t->sky && node->bound.mode != kBoundInfinite && inUse) {
            const float radius = boundRadius(inUse->sphere);
            node->bound.mode = kBoundSphere;
            // The bound is in units ten times larger than the object matrix: a translation of
            // (120, 0, -30) gives the centre (12, 0, -3). The radius is taken from the mesh sphere
            // unscaled.
            for (int k = 0; k < 3; ++k) node->bound.v[k] = objectMatrix.at(3, k) * 0.1f;
            node->bound.v[3] = node->bound.v[4] = node->bound.v[5] = radius;
            boundCopy = node->bound;
            bound = node->bound;
            boundFrame = frameCounter;
        }
    }
    setParams(query);
    // Membership changes only when the instance answered with a key other than the one held.
    if ((query.flags & kQueryLightSetKey) && query.lightSetKey != lightSetKey) setLightSet(query.lightSetKey);
    // A pooled copy is drawn from what its source part's pool has queued, so each update queues
    // its parts anew.
    if (pooledCopy && litMesh)
        for (MeshGroup* g : litMesh->groups)
            for (MeshPart* p : g->parts) static_cast<LitMeshPart*>(p)->queue();
}

// Joins the new set before leaving the old one, which may no longer exist. For a pre-lit member
// the new set's bound is updated with the batch already in it, and only then are its lights
// selected.
void MeshBatch::setLightSet(std::uint32_t key) {
    LightSet* to = view_->lightSetOf(key);
    LightSet* from = view_->findLightSet(lightSetKey);
    if (softwareLit()) {
        to->addPreLit(this);
        to->updateBound();
        to->selectLights(view_->lights);
        if (from && from != to) from->removePreLit(this);
    } else {
        to->addPlain(this);
        if (from && from != to) from->removePlain(this);
    }
    // The destructor and draw find the set through this key, so it must always name the set the
    // batch is a member of.
    lightSetKey = key;
}

void MeshBatch::updateMatrices() {
    auto* payload = dynamic_cast<RenderInstance*>(instance.fetch(kUseLoad, 1.0f, 0.0f, 10.0f));
    MeshResource* m = mesh()->mesh;
    boneCount = m ? static_cast<int>(m->bones.size()) : 0;
    if (static_cast<int>(boneMatrices.size()) != boneCount) boneMatrices.resize(static_cast<std::size_t>(boneCount));
    // Without a payload the object matrix keeps its last value. With two or more entries and none
    // named "bone00", it becomes the identity.
    if (payload) {
        seenChange = payload->lastUpdateFrame;
        objectMatrix.setIdentity();
        if (payload->bones.size() >= 2) {
            if (BoneEntry* e = payload->findBone("bone00")) objectMatrix = e->world;
        } else if (payload->bones.size() == 1) {
            objectMatrix = payload->bones.front()->world;
        }
        if (boneCount > 0) {
            // The instance's matrices are used only if it has at least as many entries as the mesh
            // has bones and exactly as many mapped matrices. With 20 bones and 18 mapped matrices,
            // all 20 get the object matrix and the mesh moves rigidly.
            const bool enough = payload->bones.size() >= static_cast<std::size_t>(boneCount);
            const bool mapped = static_cast<int>(payload->meshBoneMatrices.size()) == boneCount;
            for (int i = 0; i < boneCount; ++i)
                boneMatrices[static_cast<std::size_t>(i)] =
                    enough && mapped ? payload->meshBoneMatrices[static_cast<std::size_t>(i)] : objectMatrix;
        }
    }
    world = objectMatrix;
}

// Every vertex of the copy lies in world space, tinted by the instance colour; it is lit at once
// when the instance's light set is there.
void MeshBatch::makeLitCopy() {
    MeshResource* m = mesh()->mesh;
    if (!m) return;
    // The colour is ARGB with eight bits a channel: 0xFF804020 gives red 0.50, green 0.25, blue
    // 0.13 and alpha 1.
    const float k = 1.0f / 255.0f;
    const float r = static_cast<float>((colour >> 16) & 0xFF) * k, g = static_cast<float>((colour >> 8) & 0xFF) * k,
                b = static_cast<float>(colour & 0xFF) * k, a = static_cast<float>(colour >> 24) * k;
    // The copy state and the clone colour are shared, and the vertex copies below read them. Both
    // must be restored before leaving, or later copies of other meshes would be moved and tinted
    // too.
    VertexCopyState& state = vertexCopyState();
    const VertexCopyState saved = state;
    state.transform = true;
    state.keepColours = false;
    state.matrix = world;
    CloneColour& tint = cloneColour();
    const CloneColour savedTint = tint;
    tint = CloneColour{r, g, b, a};
    auto* scx = dynamic_cast<MeshResourceSCX*>(m);
    pooledCopy = scx && scx->partsPooled;
    if (pooledCopy) {
        litMesh.reset(litCopyOf(*m, r, g, b, a));
    } else if (MeshResource* copy = m->newInstance()) {
        copy->matrix = world;
        copy->sphere = m->sphere;
        copy->box = m->box;
        // The bones are taken over from the source, so the copy is marked as having its bone data,
        // with no request pending.
        copy->boneRequest = -1;
        copy->boneArrived = true;
        copy->boneData = nullptr;
        copy->boneSize = 0;
        copy->bones = m->bones;
        litMesh.reset(copy);
    }
    state = saved;
    tint = savedTint;
    if (LightSet* set = view_->findLightSet(lightSetKey))
        lightVertices(set->lightList.empty() ? nullptr : set->lightList.data(), static_cast<int>(set->lightList.size()), -1);
}

// Each part's vertex colour: the ambient of the material's colour of tag 2 plus the light that
// reaches it, clamped; then the part is copied to its buffers again.
void MeshBatch::lightVertices(const std::int32_t* lights, int count, int weighted) {
    C3DLow* device = c3dLow();
    if (!litMesh || !device) return;
    LightingTable& table = lightingTable();
    // The lighting table is shared and is filled for one group at a time, since the ambient colour
    // comes from that group's material. Records must stay in the table until applyLighting has
    // read them back into the vertex arrays.
    for (MeshGroup* g : litMesh->groups) {
        table.clear();
        for (MeshPart* p : g->parts)
            if (VertexArray* v = p->vertexArray()) v->registerForLighting();
        if (table.count == 0) continue;
        std::vector<LitVertex> lit(static_cast<std::size_t>(table.count));
        for (int i = 0; i < table.count; ++i) {
            const LightingRecord& r = table.items[i];
            lit[static_cast<std::size_t>(i)] = LitVertex{r.x, r.y, r.z, r.nx, r.ny, r.nz, r.weight, 0, 0, 0};
        }
        device->LightVertices(lit.data(), table.count, lights, count, weighted, nullptr);
        for (int i = 0; i < table.count; ++i) {
            LightingRecord& r = table.items[i];
            const LitVertex& v = lit[static_cast<std::size_t>(i)];
            r.red = v.r, r.green = v.g, r.blue = v.b;
        }
        float ar = 0, ag = 0, ab = 0;
        if (const MaterialParam* p = deviceMaterialOf(g->material) ? deviceMaterialOf(g->material)->FindParam(MP_EMISSIVE) : nullptr)
            ar = p->red(), ag = p->green(), ab = p->blue();
        for (MeshPart* p : g->parts) {
            if (VertexArray* v = p->vertexArray()) v->applyLighting(ar, ag, ab);
            // A pooled part is only flagged as changed, since its geometry is drawn from the
            // pool's blocks; an ordinary part is marked to be built again itself.
            if (auto* pooled = dynamic_cast<LitMeshPart*>(p))
                pooled->changed = true;
            else
                p->markForBuild();
        }
    }
    table.clear();
}

void MeshBatch::draw(BatchDrawable& d) {
    C3DLow* device = c3dLow();
    if (!device) return;
    // An invisible or occluded pooled copy still goes on, because the first copy to draw in a pass
    // draws all those queued with it; returning here could drop the others.
    if (!(pooledCopy && litMesh) && (invisible || occluded)) return;
    if (const LightSet* set = view_->findLightSet(lightSetKey)) set->enableLights();
    Matrix44 identity;
    identity.setIdentity();
    // The vertices of a lit copy are already in world space, so the world matrix would move them
    // twice.
    device->SetWorldMatrix(litMesh ? identity : world);
    MeshResource* inUse = meshInUse();
    const MeshPart* part = partOf(inUse, d.group, d.part);
    const bool skinned = boneCount > 1 && part;
    std::vector<std::int32_t> palette;
    if (skinned) {
        // The part's list names the bones it uses, and the device gets it as the index palette
        // into the full set of bone matrices.
        for (int i = 0; i < part->listCount(); ++i) palette.push_back(static_cast<std::int32_t>(part->listValue(i)));
        device->SetBlendMatrices(boneMatrices.data(), static_cast<std::uint32_t>(boneCount));
        device->SetBlendIndices(palette.data(), static_cast<int>(palette.size()));
    }
    GeometryRange range;
    if (pooledCopy && litMesh && part) {
        // Read once, outside the loop condition, because the call takes the pool's blocks for this
        // pass.
        const int n = part->drawRecordCount();
        for (int i = 0; i < n; ++i)
            if (part->drawRecord(i).vertexBuffer && toGeometryRange(part->drawRecord(i), &range)) device->DrawGeometry(&range);
    } else if (d.record->vertexBuffer && toGeometryRange(*d.record, &range)) {
        device->DrawGeometry(&range);
    }
    // Blend matrices are device state and would otherwise carry over to the next drawable.
    if (skinned) device->ClearBlendMatrices();
}

// The texture resolved and loaded with a device texture, or null.
static Texture* loadedTexture(const ResourceRef& ref, TextureResource** resource = nullptr) {
    auto* payload = dynamic_cast<TexturePayload*>(ref.fetch(kUseLoad, 1.0f, 0.0f, 10.0f));
    auto* r = payload ? dynamic_cast<TextureResource*>(payload->resource) : nullptr;
    // The resource is handed out before the readiness test, so a caller can get it even when the
    // result is null.
    if (resource) *resource = r;
    if (!r || !(r->flags & RRF_READY) || (r->flags & RRF_FAILED)) return nullptr;
    return r->texture();
}

// Whether the material's base texture is the given one.
static bool paintsInto(SceneMaterial* material, const Texture* texture) {
    CMaterial* m = deviceMaterialOf(material);
    return m && texture && m->GetParamInt(MP_TEX_BASE) == texture->handle();
}

void MeshBatch::project(const ResourceRef& texture, const Matrix44& projector, std::uint32_t b, std::uint32_t c) {
    C3DLow* device = c3dLow();
    // The bound's radius is multiplied by ten to match the object matrix's units: 1.5 becomes 15.
    // Rejected batches return before any texture is fetched.
    if (!device || !device->ProjectionAccepts(0, 0, 0, boundRadius(boundCopy) * 10.0f, projector)) return;
    Texture* projected = loadedTexture(texture);
    MeshResource* inUse = meshInUse();
    if (!projected || !inUse) return;
    for (std::size_t g = 0; g < inUse->groups.size(); ++g) {
        CMaterial* m = deviceMaterialOf(technique->getMaterial(static_cast<int>(g)));
        for (MeshPart* p : inUse->groups[g]->parts) {
            GeometryRange range;
            if (!toGeometryRange(p->drawRecord(), &range)) continue;
            device->SetWorldMatrix(world);
            device->ProjectionOverlay(&range, m, projected, projector, b, c);
        }
    }
}

// True means there is nothing left to do: the target was painted, the batch is outside the
// projector, or a reference has no node. False means the textures, the mesh or the technique's use
// of the target are not ready yet.
bool MeshBatch::projectTexture(const ResourceRef& texture, const ResourceRef& target, const Matrix44& projector,
                               std::uint32_t b, std::uint32_t c) {
    C3DLow* device = c3dLow();
    if (!device || !device->ProjectionAccepts(0, 0, 0, boundRadius(boundCopy) * 10.0f, projector)) return true;
    bool result = !texture.node() || !target.node();
    Texture* projected = loadedTexture(texture);
    TextureResource* targetResource = nullptr;
    loadedTexture(target, &targetResource);
    MeshResource* inUse = meshInUse();
    if (!projected || !targetResource || !(targetResource->flags & RRF_READY) || !inUse) return result;
    // The paint goes into each group material's base texture: until the technique has taken the
    // target (a private copy made just now), painting would mark the texture the copy came from,
    // which other instances share.
    const bool takesTarget = [&] {
        for (std::size_t g = 0; g < inUse->groups.size(); ++g)
            if (paintsInto(technique->getMaterial(static_cast<int>(g)), targetResource->texture())) return true;
        return false;
    }();
    // beginRenderCopy is reached only when some group paints into the target. Once it succeeds
    // there must be no return before endRenderCopy.
    if (!takesTarget || !targetResource->beginRenderCopy()) return result;
    if (targetResource->texture()) {
        for (std::size_t g = 0; g < inUse->groups.size(); ++g) {
            CMaterial* m = deviceMaterialOf(technique->getMaterial(static_cast<int>(g)));
            if (!paintsInto(technique->getMaterial(static_cast<int>(g)), targetResource->texture())) continue;
            for (MeshPart* p : inUse->groups[g]->parts) {
                GeometryRange range;
                if (!toGeometryRange(p->drawRecord(), &range)) continue;
                device->SetWorldMatrix(world);
                device->ProjectionDrawRange(&range, m, projected, projector, static_cast<int>(b), c);
            }
        }
        result = true;
    }
    targetResource->endRenderCopy();
    return result;
}

// The mode becomes 1 or 0 for the projection, and projectTexture's result is passed on, so an
// attachment that could not be painted yet is refused.
bool MeshBatch::addAttachment(const ResourceRef& target, const ResourceRef& decal, const Matrix44& matrix, const Matrix44& a,
                              const Matrix44& b, bool mode, std::uint32_t value) {
    (void)a, (void)b;
    return projectTexture(decal, target, matrix, mode ? 1u : 0u, value);
}
