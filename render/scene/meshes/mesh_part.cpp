/*
 * Turns vertex and index arrays into device buffers and the draw records that point at them. A
 * static part owns one pair of buffers, which it refills when the sizes still match and replaces
 * otherwise. A dynamic part spreads its entries over sub-buffers with one pair for each frame
 * parity, and counters carry a change from the first parity rebuilt to the other. Groups own a
 * material and their parts, and clone them in two separate steps. Parts enter a registry when they
 * need building and leave it when they are destroyed.
 */
#include "render/scene/meshes/mesh_part.h"

#include "render/scene/meshes/instance_pool.h"
#include "render/scene/meshes/part_registry.h"
#include "runtime/core/memory.h"

#include <algorithm>
#include <cstring>

// One shared value: what a caller sets holds for later clones until it is set again.
CloneColour& cloneColour() {
    static CloneColour colour;
    return colour;
}

bool& readingFontMesh() {
    static bool font = false;
    return font;
}

// Adding base makes the indices point at vertices packed further into a shared buffer: with base
// 48, index 5 becomes 53. A count of 7 copies 6 indices, and a null buffer or a failed lock copies
// nothing. The sum is cut to 16 bits.
void copyWholeTriangles(const IndexArray& a, IndexBufferTarget* buffer, std::uint32_t first, std::uint32_t base) {
    const std::uint32_t n = wholeTriangleIndices(&a);
    std::uint16_t* out = n && buffer ? buffer->lockIndices(first, n) : nullptr;
    if (!out) return;
    for (std::uint32_t i = 0; i < n; ++i) out[i] = static_cast<std::uint16_t>(a.get(i) + base);
    buffer->unlockIndices();
}

// ---- Static parts ----

StaticMeshPart::~StaticMeshPart() {
    // The registry holds a plain pointer to the part, so it has to go before the part does.
    unmark();
    delete pool_;
    delete vertices_;
    delete indices_;
    releaseBuffers();
}

void StaticMeshPart::releaseBuffers() {
    // The stride and capacity come from the buffer itself, so the byte count is lowered before the
    // delete.
    if (vb_) addVertexBufferBytes(-static_cast<std::int64_t>(vb_->stride()) * vb_->vertexCapacity());
    delete vb_;
    delete ib_;
    vb_ = nullptr;
    ib_ = nullptr;
    // Cleared along with the pointers, so the record no longer names deleted buffers and a second
    // call has nothing to release.
    record_ = DrawRecord{};
}

// The part keeps both buffers and later deletes them, so the caller hands over ownership. Either
// may be null, and then its copy is skipped.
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
    // The first vertex is the index base, which keeps the triangles on this part's own vertices
    // wherever they start in the buffer.
    if (indices_) copyWholeTriangles(*indices_, ib, firstIndex, firstVertex);
    record_ = DrawRecord{};
    record_.vertexBuffer = vb;
    record_.indexBuffer = ib;
    record_.vertexCount = static_cast<std::uint16_t>(vertices_ ? vertices_->count : 0);
    record_.triangleCount = static_cast<std::uint16_t>(wholeTriangleIndices(indices_) / 3);
}

void StaticMeshPart::buildDeviceBuffers() {
    if (pooled && !pool_) pool_ = new InstancePool(this, poolFlags);
    const std::uint32_t vertexCount = vertices_ ? vertices_->count : 0;
    const std::uint32_t indexCount = wholeTriangleIndices(indices_);
    // Both capacities must match exactly for the buffers to be kept. Capacity is compared in
    // indices, while createIndexBuffer below takes triangles: 300 indices ask for 100.
    if (vb_ && ib_ && vb_->vertexCapacity() == vertexCount && ib_->indexCapacity() == indexCount) {
        fillBuffers(vb_, ib_, 0, 0);
        return;
    }
    releaseBuffers();
    SceneDevice* device = sceneDevice();
    if (!device) return;
    // The kind is tested before the font switch, so a part of kind 3 gets 32 even while a font
    // mesh is read. Kind -1 falls through to the last two choices.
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

// The array objects themselves stay and belong to the part until its destructor deletes them.
void StaticMeshPart::freeArrays() {
    if (vertices_) vertices_->free();
    if (indices_) indices_->free();
}

// The clone gets its own arrays but no device buffers and no pool; markForBuild leaves those to a
// later build. The colour goes only to the vertex copy.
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
        // The contents are copied only if init succeeds and there is something to copy.
        if (part->indices_->init(indices_->kind, indices_->count) && indices_->count)
            std::memcpy(part->indices_->data, indices_->data, indices_->byteSize());
    }
    part->markForBuild();
    return part;
}

void StaticMeshPart::scaleVertices(const Vector3& v) {
    if (!vertices_) return;
    // readVertex and writeVertex pass each vertex through these shared registers, so values left
    // there by earlier code are overwritten.
    VertexRegisters& reg = vertexRegisters();
    for (std::uint32_t i = 0; i < vertices_->count; ++i) {
        vertices_->readVertex(i);
        reg.x *= v.x;
        reg.y *= v.y;
        reg.z *= v.z;
        vertices_->writeVertex(i);
    }
    // Existing buffers are updated in place, and the record stays valid because the counts do not
    // change. Without a buffer, the scaled array is what a later build copies.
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
    // Whatever the group held is deleted first, so init can be called again on a group in use.
    // Without a device the material stays null.
    destroy();
    SceneDevice* device = sceneDevice();
    if (device && kind == 2) material = device->createMaterial(0xFFFFFF);
    if (device && kind == 3) material = device->createMaterial(0xFFFFFC);
}

// The group owns its material and parts. Both are reset after deletion, so the destructor can run
// this again after an explicit call.
void MeshGroup::destroy() {
    delete material;
    material = nullptr;
    for (MeshPart* p : parts) delete p;
    parts.clear();
}

// Copies the material and value but no parts; cloneParts adds those to a target. The clone colour
// replaces the material's diffuse colour unless keepColours is set.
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
    // Parts that keep the base class's clone return null, as null and dynamic parts do, and are
    // left out of the target.
    for (const MeshPart* p : parts)
        if (MeshPart* copy = p->clone(c.r, c.g, c.b, c.a)) target.addPart(copy);
}

// ---- Dynamic parts ----

int& sceneFrameParity() {
    static int parity = 0;
    return parity;
}

DynamicMeshPart::~DynamicMeshPart() {
    unmark();
    // Both parities are released, whichever one was drawn last. The entries' arrays go with their
    // unique_ptr members.
    for (Sub& s : subs_)
        for (int p = 0; p < 2; ++p) {
            if (s.vb[p]) addVertexBufferBytes(-static_cast<std::int64_t>(s.vb[p]->stride()) * s.vb[p]->vertexCapacity());
            delete s.vb[p];
            delete s.ib[p];
        }
}

const DrawRecord& DynamicMeshPart::drawRecord(int i) const {
    static const DrawRecord none;
    // An index out of range gets an empty record, so a part without sub-buffers can still be asked
    // for record 0.
    if (i < 0 || i >= static_cast<int>(subs_.size())) return none;
    return subs_[static_cast<std::size_t>(i)].record[sceneFrameParity() & 1];
}

// Adding under an id in use replaces its arrays and deletes the old ones. Nothing reaches the
// buffers until a rebuild works through pending_.
void DynamicMeshPart::addEntry(std::uint32_t id, VertexArray* vertices, IndexArray* indices) {
    Entry& e = entries_[id];
    e.vertices.reset(vertices);
    e.indices.reset(indices);
    pending_.push_back(id);
    markForBuild();
}

void DynamicMeshPart::removeEntry(std::uint32_t id) {
    if (!entries_.erase(id)) return;
    pending_.erase(std::remove(pending_.begin(), pending_.end(), id), pending_.end());
    // Only ids that newEntryId has counted past return to the free list. In a new part nextId_ is
    // 1, so removing an entry the caller numbered 500 frees no id.
    if (id > 0 && id < nextId_ && id <= 0xFFFF) freeIds_.push_back(static_cast<std::uint16_t>(id));
    markForBuild();
}

std::uint32_t DynamicMeshPart::newEntryId() {
    if (freeIds_.empty()) {
        // Ids must fit the 16-bit free list, so a batch that would pass 0x10000 is refused and 0
        // means none is left. Starting from 1, 511 batches fit and the highest id is 65408.
        if (nextId_ + 128 > 0x10000) return 0;
        for (int i = 0; i < 128; ++i) freeIds_.push_back(static_cast<std::uint16_t>(nextId_++));
    }
    const std::uint32_t id = freeIds_.back();
    freeIds_.pop_back();
    return id;
}

void DynamicMeshPart::entryChanged(std::uint32_t id) {
    if (!entries_.count(id)) return;
    // An id waits in the list once, however often its entry changes before the rebuild.
    if (std::find(pending_.begin(), pending_.end(), id) == pending_.end()) pending_.push_back(id);
    markForBuild();
}

VertexArray* DynamicMeshPart::entryVertices(std::uint32_t id) {
    auto it = entries_.find(id);
    return it == entries_.end() ? nullptr : it->second.vertices.get();
}

void DynamicMeshPart::markForBuild() {
    // Both parities are marked, since each has its own buffers to bring up to date. buildIfMarked
    // lowers only the current one's counter, so the work spreads over frames as the parity flips.
    pendingBuilds_[0] = pendingBuilds_[1] = 2;
    dynamicPartRegistry().insert(this);
}

void DynamicMeshPart::unmark() { dynamicPartRegistry().remove(this); }

void DynamicMeshPart::buildIfMarked() {
    const int p = sceneFrameParity() & 1;
    if (pendingBuilds_[p] <= 0) return;
    rebuild(p);
    --pendingBuilds_[p];
}

// Rebuilds at once and leaves pendingBuilds_ as it is, so builds already marked still run.
void DynamicMeshPart::buildDeviceBuffers() { rebuild(sceneFrameParity() & 1); }

bool DynamicMeshPart::openSub() {
    SceneDevice* device = sceneDevice();
    if (!device) return false;
    VertexLayout layout;
    layout.build(format_);
    Sub s;
    // The parities are the part's own double buffering: its buffers are written whole by each
    // rebuild and drawn from their start, as static buffers are (a dynamic buffer is drawn from
    // where its last append began).
    for (int p = 0; p < 2; ++p) {
        s.vb[p] = device->createVertexBuffer(capacity_, layout.fvf, 1);
        // Room for capacity_ triangles, which is the three indices per vertex of capacity that
        // freeIndices starts with below.
        s.ib[p] = device->createIndexBuffer(capacity_, 1);
        if (s.vb[p]) addVertexBufferBytes(static_cast<std::int64_t>(s.vb[p]->stride()) * s.vb[p]->vertexCapacity());
    }
    // All four buffers or none: a partial set is deleted and its bytes are taken back, so rebuild
    // can use the buffers of a listed sub-buffer without null checks.
    if (!s.vb[0] || !s.vb[1] || !s.ib[0] || !s.ib[1]) {
        for (int p = 0; p < 2; ++p) {
            if (s.vb[p]) addVertexBufferBytes(-static_cast<std::int64_t>(s.vb[p]->stride()) * s.vb[p]->vertexCapacity());
            delete s.vb[p];
            delete s.ib[p];
        }
        return false;
    }
    s.freeVertices = capacity_;
    s.freeIndices = capacity_ * 3;
    subs_.push_back(std::move(s));
    return true;
}

// Works in three steps: measure the room left in each sub-buffer, place the pending entries, then
// write the sub-buffers still marked for a refill into the given parity's buffers.
void DynamicMeshPart::rebuild(int parity) {
    // Free room from what is assigned; entries that went mark their sub-buffer for a refill.
    for (Sub& s : subs_) {
        std::vector<std::uint32_t> kept;
        std::uint32_t vertices = 0, indices = 0;
        for (std::uint32_t id : s.entries) {
            auto it = entries_.find(id);
            if (it == entries_.end()) {
                s.refill = 2;
                continue;
            }
            kept.push_back(id);
            vertices += it->second.vertices ? it->second.vertices->count : 0;
            indices += it->second.indices ? it->second.indices->count : 0;
        }
        s.entries = std::move(kept);
        // The counts are unsigned, so the comparison stops a wrap when entries have grown: 1100
        // vertices against a capacity of 1000 leave 0.
        s.freeVertices = capacity_ > vertices ? capacity_ - vertices : 0;
        s.freeIndices = capacity_ * 3 > indices ? capacity_ * 3 - indices : 0;
    }
    // New and changed entries go where the most vertex room is, or into a new sub-buffer.
    for (std::uint32_t id : pending_) {
        auto it = entries_.find(id);
        if (it == entries_.end()) continue;
        for (Sub& s : subs_) s.entries.erase(std::remove(s.entries.begin(), s.entries.end(), id), s.entries.end());
        const std::uint32_t nv = it->second.vertices ? it->second.vertices->count : 0;
        const std::uint32_t ni = it->second.indices ? it->second.indices->count : 0;
        if (nv > capacity_ || ni > capacity_ * 3) continue;  // never fits a sub-buffer
        Sub* best = nullptr;
        // The choice goes by vertex room alone; index room is checked afterwards, for the chosen
        // sub-buffer only. Both counts must be strictly below the free room, so 400 vertices need
        // at least 401 free.
        for (Sub& s : subs_)
            if (!best || s.freeVertices > best->freeVertices) best = &s;
        if (!best || nv >= best->freeVertices || ni >= best->freeIndices) {
            if (!openSub()) continue;
            // Taken afresh because openSub may move the elements of subs_, which would leave the
            // earlier pointer dangling.
            best = &subs_.back();
        }
        best->entries.push_back(id);
        best->freeVertices -= nv;
        best->freeIndices -= ni;
        // Two refills, one for each parity's buffers as the frames alternate.
        best->refill = 2;
    }
    // Placement happens once; from here refill, not pending_, carries the change to the other
    // parity.
    pending_.clear();
    for (Sub& s : subs_) {
        if (s.refill <= 0) continue;
        DrawRecord& r = s.record[parity];
        r = DrawRecord{};
        r.vertexBuffer = s.vb[parity];
        r.indexBuffer = s.ib[parity];
        // Totals come first, so that one lock covers exactly the range that the entries take.
        std::uint32_t vertices = 0, indices = 0;
        for (std::uint32_t id : s.entries) {
            const Entry& e = entries_[id];
            vertices += e.vertices ? e.vertices->count : 0;
            indices += e.indices ? e.indices->count : 0;
        }
        auto* vout = vertices ? static_cast<std::uint8_t*>(s.vb[parity]->lock(0, vertices)) : nullptr;
        std::uint16_t* iout = indices ? s.ib[parity]->lockIndices(0, indices) : nullptr;
        std::uint32_t atVertex = 0, atIndex = 0;
        for (std::uint32_t id : s.entries) {
            const Entry& e = entries_[id];
            if (vout && e.vertices && e.vertices->count && e.vertices->format == format_) {
                std::memcpy(vout + std::size_t{atVertex} * s.vb[parity]->stride(), e.vertices->data, e.vertices->byteSize());
            }
            if (iout && e.indices) e.indices->copyTo(iout, atIndex, atVertex);
            // Both positions advance even when nothing was copied, which keeps them in step with
            // the locked totals. Entries of 24 and 30 vertices start at 0 and 24, and the record
            // ends with 54.
            atVertex += e.vertices ? e.vertices->count : 0;
            atIndex += e.indices ? e.indices->count : 0;
        }
        if (vout) s.vb[parity]->unlock();
        if (iout) s.ib[parity]->unlockIndices();
        r.vertexCount = static_cast<std::uint16_t>(atVertex);
        r.triangleCount = static_cast<std::uint16_t>(atIndex / 3);
        --s.refill;
    }
}
