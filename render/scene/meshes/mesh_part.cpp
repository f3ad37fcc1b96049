#include "render/scene/meshes/mesh_part.h"

#include "render/scene/meshes/instance_pool.h"
#include "render/scene/meshes/part_registry.h"
#include "runtime/core/memory.h"

#include <cstring>

CloneColour& cloneColour() {
    static CloneColour colour;
    return colour;
}

bool& readingFontMesh() {
    static bool font = false;
    return font;
}

// ---- Static parts ----

StaticMeshPart::~StaticMeshPart() {
    unmark();
    delete pool_;
    delete vertices_;
    delete indices_;
    releaseBuffers();
}

void StaticMeshPart::releaseBuffers() {
    if (vb_) addVertexBufferBytes(-static_cast<std::int64_t>(vb_->stride()) * vb_->vertexCapacity());
    delete vb_;
    delete ib_;
    vb_ = nullptr;
    ib_ = nullptr;
    record_ = DrawRecord{};
}

void StaticMeshPart::fillBuffers(SceneVertexBuffer* vb, SceneIndexBuffer* ib, std::uint32_t firstVertex,
                                 std::uint32_t firstIndex) {
    vb_ = vb;
    ib_ = ib;
    if (vb && vertices_ && vertices_->count && vertices_->data) {
        if (void* out = vb->lock(firstVertex, vertices_->count)) {
            std::memcpy(out, vertices_->data, vertices_->byteSize());
            vb->unlock();
        }
    }
    if (indices_) indices_->copyToBuffer(ib, firstIndex, firstVertex);
    record_ = DrawRecord{};
    record_.vertexBuffer = vb;
    record_.indexBuffer = ib;
    record_.vertexCount = static_cast<std::uint16_t>(vertices_ ? vertices_->count : 0);
    record_.triangleCount = static_cast<std::uint16_t>(indices_ ? indices_->count / 3 : 0);
}

void StaticMeshPart::buildDeviceBuffers() {
    if (pooled && !pool_) pool_ = new InstancePool(this, poolFlags);
    const std::uint32_t vertexCount = vertices_ ? vertices_->count : 0;
    const std::uint32_t indexCount = indices_ ? indices_->count : 0;
    if (vb_ && ib_ && vb_->vertexCapacity() == vertexCount && ib_->indexCapacity() == indexCount) {
        fillBuffers(vb_, ib_, 0, 0);
        return;
    }
    releaseBuffers();
    SceneDevice* device = sceneDevice();
    if (!device) return;
    const std::uint32_t flags = kind_ == kPartTwoValues                ? 16u
                                : kind_ >= 2 && kind_ <= 5              ? 32u
                                : readingFontMesh()                     ? 4u
                                                                        : 1u;
    SceneVertexBuffer* vb = nullptr;
    SceneIndexBuffer* ib = nullptr;
    if (vertexCount) {
        vb = device->createVertexBuffer(vertexCount, vertices_->layout.fvf, flags);
        if (vb) addVertexBufferBytes(static_cast<std::int64_t>(vb->stride()) * vb->vertexCapacity());
    }
    if (indexCount) ib = device->createIndexBuffer(indexCount / 3, flags);
    fillBuffers(vb, ib, 0, 0);
}

void StaticMeshPart::freeArrays() {
    if (vertices_) vertices_->free();
    if (indices_) indices_->free();
}

MeshPart* StaticMeshPart::clone(float r, float g, float b, float a) const {
    auto* part = new StaticMeshPart;
    part->list_ = list_;
    part->kind_ = kind_;
    part->param = param;
    part->pooled = pooled;
    part->poolFlags = poolFlags;
    if (vertices_) part->vertices_ = vertices_->copy(r, g, b, a);
    if (indices_) {
        part->indices_ = new IndexArray;
        if (part->indices_->init(indices_->kind, indices_->count) && indices_->count)
            std::memcpy(part->indices_->data, indices_->data, indices_->byteSize());
    }
    part->markForBuild();
    return part;
}

void StaticMeshPart::scaleVertices(const Vector3& v) {
    if (!vertices_) return;
    VertexRegisters& reg = vertexRegisters();
    for (std::uint32_t i = 0; i < vertices_->count; ++i) {
        vertices_->readVertex(i);
        reg.x *= v.x;
        reg.y *= v.y;
        reg.z *= v.z;
        vertices_->writeVertex(i);
    }
    if (vb_ && vertices_->count) {
        if (void* out = vb_->lock(0, vertices_->count)) {
            std::memcpy(out, vertices_->data, vertices_->byteSize());
            vb_->unlock();
        }
    }
}

void StaticMeshPart::markForBuild() { staticPartRegistry().insert(this); }
void StaticMeshPart::unmark() { staticPartRegistry().remove(this); }

// ---- The null part ----

NullMeshPart::~NullMeshPart() {
    memFree(block);
    delete vertexBuffer;
    delete indexBuffer;
}

const DrawRecord& NullMeshPart::empty() {
    static const DrawRecord record;
    return record;
}

// ---- Groups ----

void MeshGroup::init(int kind) {
    destroy();
    SceneDevice* device = sceneDevice();
    if (device && kind == 2) material = device->createMaterial(0xFFFFFF);
    if (device && kind == 3) material = device->createMaterial(0xFFFFFC);
}

void MeshGroup::destroy() {
    delete material;
    material = nullptr;
    for (MeshPart* p : parts) delete p;
    parts.clear();
}

MeshGroup* MeshGroup::clone() const {
    auto* group = new MeshGroup;
    group->value = value;
    if (material) {
        group->material = material->duplicate();
        if (group->material && !vertexCopyState().keepColours) {
            const CloneColour& c = cloneColour();
            group->material->setDiffuse(c.r, c.g, c.b, c.a);
        }
    }
    return group;
}

void MeshGroup::cloneParts(MeshGroup& target) const {
    const CloneColour& c = cloneColour();
    for (const MeshPart* p : parts)
        if (MeshPart* copy = p->clone(c.r, c.g, c.b, c.a)) target.addPart(copy);
}
