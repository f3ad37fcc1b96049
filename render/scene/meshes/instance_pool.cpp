/*
 * Packs queued copies of one part into shared buffers, so that a whole block draws from one
 * record. Queueing only stores a pointer and enters the pool into a shared registry; the copying
 * waits for flushInstancePools. The flush places copies by their position in the queue and makes
 * blocks as needed, so queued copies must stay alive until then.
 */
#include "render/scene/meshes/instance_pool.h"

#include <algorithm>
#include <cstring>

namespace {

std::vector<InstancePool*>& registry() {
    static std::vector<InstancePool*> pools;
    return pools;
}

}  // namespace

InstancePoolStats& instancePoolStats() {
    static InstancePoolStats stats;
    return stats;
}

// At least 1, because flush divides by perBlock.
InstancePool::InstancePool(const StaticMeshPart* p, int n) : part(p), perBlock(std::max(1, n)) {}

// Leaves the registry so that no later flush reaches a deleted pool. The byte count is taken back
// while the buffer can still give its stride.
InstancePool::~InstancePool() {
    auto& r = registry();
    r.erase(std::remove(r.begin(), r.end(), this), r.end());
    for (PoolBlock& b : blocks) {
        if (b.vertexBuffer) addVertexBufferBytes(-static_cast<std::int64_t>(b.vertexBuffer->stride()) * b.vertexBuffer->vertexCapacity());
        delete b.vertexBuffer;
        delete b.indexBuffer;
        instancePoolStats().blocks -= 1;
        instancePoolStats().slots -= b.capacity;
    }
}

void InstancePool::queue(PoolInstance* instance) {
    if (!instance) return;
    queued.push_back(instance);
    auto& r = registry();
    if (std::find(r.begin(), r.end(), this) == r.end()) r.push_back(this);
}

// passStamp holds the last pass served, so a second call with the same number hands out nothing.
const std::vector<PoolBlock>* InstancePool::takeForPass(std::uint32_t queuePass) {
    if (passStamp == queuePass) return nullptr;
    passStamp = queuePass;
    return &blocks;
}

bool InstancePool::makeBlock() {
    SceneDevice* device = sceneDevice();
    const VertexArray* va = part ? part->vertexArray() : nullptr;
    const IndexArray* ia = part ? part->indexArray() : nullptr;
    if (!device || !va) return false;
    PoolBlock b;
    b.vertexCount = va->count;
    b.indexCount = wholeTriangleIndices(ia);
    b.capacity = static_cast<std::uint32_t>(perBlock);
    b.vertexBuffer = device->createVertexBuffer(b.capacity * b.vertexCount, va->layout.fvf, 1);
    // The size is given in triangles: 4 copies of 36 indices ask for 48.
    b.indexBuffer = device->createIndexBuffer(b.capacity * b.indexCount / 3, 1);
    if (!b.vertexBuffer || !b.indexBuffer) {
        delete b.vertexBuffer;
        delete b.indexBuffer;
        return false;
    }
    addVertexBufferBytes(static_cast<std::int64_t>(b.vertexBuffer->stride()) * b.vertexBuffer->vertexCapacity());
    // Zeroed indices give triangles with all corners at vertex 0, which cover no area, until a
    // slot gets its own indices.
    if (std::uint16_t* zeros = b.indexBuffer->lockIndices(0, b.capacity * b.indexCount)) {
        std::memset(zeros, 0, std::size_t{b.capacity} * b.indexCount * 2);
        b.indexBuffer->unlockIndices();
    }
    instancePoolStats().blocks += 1;
    instancePoolStats().slots += b.capacity;
    blocks.push_back(b);
    return true;
}

void InstancePool::fill(PoolBlock& b, std::uint32_t slot, PoolInstance& instance) {
    if (instance.changed) {
        const VertexArray* va = instance.poolVertices();
        if (va && va->count == b.vertexCount && va->data && b.vertexCount)
            if (void* out = b.vertexBuffer->lock(slot * b.vertexCount, b.vertexCount)) {
                std::memcpy(out, va->data, va->byteSize());
                b.vertexBuffer->unlock();
            }
        if (const IndexArray* ia = instance.poolIndices(); ia && wholeTriangleIndices(ia) == b.indexCount)
            copyWholeTriangles(*ia, b.indexBuffer, slot * b.indexCount, slot * b.vertexCount);
    }
    b.record = DrawRecord{};
    b.record.vertexBuffer = b.vertexBuffer;
    b.record.indexBuffer = b.indexBuffer;
    // Slots fill in ascending order, so the last fill leaves counts that span the slots up to its
    // own: slot 2 at 24 vertices a copy gives 72.
    b.record.vertexCount = static_cast<std::uint16_t>(b.vertexCount * (slot + 1));
    b.record.triangleCount = static_cast<std::uint16_t>((slot + 1) * (b.indexCount / 3));
}

void InstancePool::flush() {
    std::size_t used = 0;
    for (std::size_t i = 0; i < queued.size(); ++i) {
        // With 4 copies a block, copy 9 goes to block 2, slot 1. If a block cannot be made, the
        // remaining copies keep their changed flag.
        const std::size_t block = i / static_cast<std::size_t>(perBlock);
        if (block >= blocks.size() && !makeBlock()) break;
        fill(blocks[block], static_cast<std::uint32_t>(i % static_cast<std::size_t>(perBlock)), *queued[i]);
        queued[i]->changed = false;
        used = block + 1;
    }
    for (std::size_t b = used; b < blocks.size(); ++b) blocks[b].record = DrawRecord{};
    queued.clear();
}

void flushInstancePools() {
    std::vector<InstancePool*> pools;
    pools.swap(registry());
    for (InstancePool* p : pools) p->flush();
}
