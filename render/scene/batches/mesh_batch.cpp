#include "render/scene/batches/mesh_batch.h"

#include "render/device/c3dlow.h"
#include "render/device/materials/material.h"
#include "render/device/textures/texture.h"
#include "render/scene/batches/render_technique.h"
#include "render/scene/device_scene.h"
#include "render/scene/instances/render_instance.h"
#include "render/scene/meshes/mesh_resource.h"
#include "render/scene/views/render_queue.h"
#include "render/scene/views/render_view.h"
#include "resources/frame_counter.h"
#include "resources/instance_node.h"


namespace {

constexpr std::uint32_t kUseLoad = 0x80000000u;
// Material state bits that choose the queues: drawn blended, drawn in a second pass (prelit).
constexpr std::uint32_t kMaterialBlended = MSF_BLENDED;
constexpr std::uint32_t kMaterialSecondPass = MSF_PRELIT;

}  // namespace

// ---- Drawables -----------------------------------------------------------------------------------

BatchDrawable::~BatchDrawable() {
    while (!queues.empty()) queues.back()->remove(this);
}

void BatchDrawable::init(MeshTechnique* t, RenderBatch* b, int g, int p, std::uint32_t e) {
    technique = t;
    batch = b;
    group = g;
    part = p;
    extra = e;
    material = nullptr;
    record = DrawRecord{};
    prepare();
}

void BatchDrawable::prepare() {
    if (!technique || !technique->mesh) return;
    const auto& groups = technique->mesh->groups;
    if (group < 0 || group >= static_cast<int>(groups.size())) return;
    const auto& parts = groups[static_cast<std::size_t>(group)]->parts;
    if (part < 0 || part >= static_cast<int>(parts.size())) return;
    record = parts[static_cast<std::size_t>(part)]->drawRecord();
    material = technique->getMaterial(group);
    bindTextures();
}

void BatchDrawable::bindTextures() {
    CMaterial* m = deviceMaterialOf(material);
    if (!m || !technique) return;
    std::vector<Handle> handles;
    for (Texture* t : technique->deviceTextures) handles.push_back(t ? t->handle() : 0);
    m->SetTextureIds(handles.data(), static_cast<int>(handles.size()));
}

void BatchDrawable::draw() {
    auto* b = static_cast<MeshBatch*>(batch);
    C3DLow* device = c3dLow();
    if (!b || !device || b->invisible || b->occluded) return;
    device->SetWorldMatrix(b->world);
    const bool skinned = b->boneCount > 1 && technique && technique->mesh;
    std::vector<std::int32_t> palette;
    if (skinned) {
        const MeshPart* p = technique->mesh->groups[static_cast<std::size_t>(group)]->parts[static_cast<std::size_t>(part)];
        for (int i = 0; i < p->listCount(); ++i) palette.push_back(static_cast<std::int32_t>(p->listValue(i)));
        device->SetBlendMatrices(b->boneMatrices.data(), static_cast<std::uint32_t>(b->boneCount));
        device->SetBlendIndices(palette.data(), static_cast<int>(palette.size()));
    }
    GeometryRange range;
    if (record.vertexBuffer && toGeometryRange(record, &range)) device->DrawGeometry(&range);
    if (skinned) device->ClearBlendMatrices();
}

// ---- The batch -----------------------------------------------------------------------------------

MeshBatch::MeshBatch(const ResourceRef& inst, MeshTechnique* t, RenderView* view) : view_(view) {
    technique = t;
    objectMatrix.setIdentity();
    bound.initInfinite();
    instance.set(inst.node());
    if (auto* node = dynamic_cast<InstanceNode*>(inst.node())) bound = node->bound;
    seenRebuild = frameCounter - 10;
    update();

    MeshResource* m = t->mesh;
    if (!t->sky)
        if (auto* node = dynamic_cast<InstanceNode*>(inst.node()); node && m) {
            node->bound.mode = kBoundSphere;
            node->bound.v[3] = node->bound.v[4] = node->bound.v[5] = boundRadius(m->sphere);
        }
    if (m) {
        std::size_t count = 0;
        for (MeshGroup* g : m->groups) count += g->parts.size();
        drawables.resize(count);
        std::size_t i = 0;
        for (std::size_t g = 0; g < m->groups.size(); ++g)
            for (std::size_t p = 0; p < m->groups[g]->parts.size(); ++p) {
                const std::uint32_t extra = m->bones.empty() ? 0u : static_cast<std::uint32_t>(m->groups[g]->parts[p]->kind());
                drawables[i++].init(t, this, static_cast<int>(g), static_cast<int>(p), extra);
            }
    }
    if (t->flags & kObjectTint) colourMode = (t->flags & kObjectTintTag2) ? 2 : (t->flags & kObjectTintTag0) ? 1 : 0;

    ViewQueues& q = view->queues();
    for (BatchDrawable& d : drawables) {
        if (t->sky) {
            q.sky.add(&d);
            continue;
        }
        const std::uint32_t s = d.material ? d.material->stateFlags() : 0;
        const bool blended = (s & kMaterialBlended) != 0, second = (s & kMaterialSecondPass) != 0;
        if (!blended && !second) q.opaque.add(&d);
        if (blended && !second) q.litSorted.add(&d);
        if (second) {
            if (blended)
                q.unlitSorted.add(&d);
            else
                q.secondPass.add(&d);
        }
    }
    constructing = 0;
}

MeshBatch::~MeshBatch() {
    drawables.clear();
    if (technique) --technique->batchCount;
}

MeshTechnique* MeshBatch::mesh() const { return static_cast<MeshTechnique*>(technique); }

void MeshBatch::update() {
    MeshTechnique* t = mesh();
    if (!constructing && t->rebuiltFrame > seenRebuild && t->mesh && !t->mesh->groups.empty()) {
        for (BatchDrawable& d : drawables) d.init(t, this, d.group, d.part, d.extra);
        seenRebuild = t->rebuiltFrame;
    }
    updateMatrices();
    const Matrix44& c = view_->camera;
    float depth2 = 0.0f;
    for (int k = 0; k < 3; ++k) depth2 += c.at(2, k) * (objectMatrix.at(3, k) - 0.1f * c.at(3, k));
    depth = depth2;
    auto* node = dynamic_cast<InstanceNode*>(instance.node());
    if (!node) return;
    invisible = (node->flags & RIF_INVISIBLE) ? 1 : 0;
    if (!t->sky && node->bound.mode != kBoundInfinite && t->mesh) {
        node->bound.mode = kBoundSphere;
        node->bound.v[0] = objectMatrix.at(3, 0) * 0.1f;
        node->bound.v[1] = objectMatrix.at(3, 1) * 0.1f;
        node->bound.v[2] = objectMatrix.at(3, 2) * 0.1f;
        node->bound.v[3] = node->bound.v[4] = node->bound.v[5] = boundRadius(t->mesh->sphere);
        bound = node->bound;
    }
}

void MeshBatch::updateMatrices() {
    auto* payload = dynamic_cast<RenderInstance*>(instance.fetch(kUseLoad, 1.0f, 0.0f, 10.0f));
    MeshResource* m = mesh()->mesh;
    boneCount = m ? static_cast<int>(m->bones.size()) : 0;
    if (static_cast<int>(boneMatrices.size()) != boneCount) boneMatrices.resize(static_cast<std::size_t>(boneCount));
    if (payload) {
        objectMatrix.setIdentity();
        if (payload->bones.size() >= 2) {
            if (BoneEntry* e = payload->findBone("bone00")) objectMatrix = e->world;
        } else if (payload->bones.size() == 1) {
            objectMatrix = payload->bones.front()->world;
        }
        if (boneCount > 0) {
            const bool mapped = static_cast<int>(payload->meshBoneMatrices.size()) == boneCount;
            for (int i = 0; i < boneCount; ++i)
                boneMatrices[static_cast<std::size_t>(i)] =
                    mapped && payload->bones.size() >= static_cast<std::size_t>(boneCount) ? payload->meshBoneMatrices[static_cast<std::size_t>(i)]
                                                                                          : objectMatrix;
        }
    }
    world = objectMatrix;
}
