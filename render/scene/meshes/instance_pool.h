// Instance pools: many copies of one small static part packed into shared vertex and index
// buffers, so that they draw as one call per block of N copies. The render batches queue the
// copies of a frame (each gives its own vertex and index arrays and whether it changed); the
// end-of-frame flush fills the blocks, copying only the changed copies again, and every block
// after the last used one draws nothing.
#pragma once

#include "render/scene/meshes/mesh_part.h"

#include <vector>

class PoolInstance {
public:
    virtual ~PoolInstance() = default;
    virtual const VertexArray* poolVertices() const = 0;
    virtual const IndexArray* poolIndices() const = 0;
    bool changed = true;
};

struct PoolBlock {
    DrawRecord record;
    SceneVertexBuffer* vertexBuffer = nullptr;
    SceneIndexBuffer* indexBuffer = nullptr;
    std::uint32_t vertexCount = 0;
    std::uint32_t indexCount = 0;
    std::uint32_t capacity = 0;
};

class InstancePool {
public:
    InstancePool(const StaticMeshPart* part, int perBlock);
    ~InstancePool();
    InstancePool(const InstancePool&) = delete;
    InstancePool& operator=(const InstancePool&) = delete;

    // Queues a copy for this frame and registers the pool with the flush.
    void queue(PoolInstance* instance);
    // The blocks the first time it is called in a queue pass, null after that in the same pass.
    const std::vector<PoolBlock>* takeForPass(std::uint32_t queuePass);
    void flush();

    const StaticMeshPart* part;
    int perBlock;
    std::uint32_t passStamp = 0xFFFFFFFFu;
    std::vector<PoolInstance*> queued;
    std::vector<PoolBlock> blocks;

private:
    bool makeBlock();
    void fill(PoolBlock& block, std::uint32_t slot, PoolInstance& instance);
};

// Flushes every pool that has copies queued this frame, then leaves them out of the registry.
void flushInstancePools();
// Blocks that exist, and the copies they have room for.
struct InstancePoolStats {
    int blocks = 0;
    std::int64_t slots = 0;
};
InstancePoolStats& instancePoolStats();
