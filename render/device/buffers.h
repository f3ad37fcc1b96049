// render/device: the renderer's vertex and index buffers and the pools that keep released ones.
//
// Every buffer is a wrapper made by C3DLow::CreateVertexBuffer or C3DLow::CreateIndexBuffer and
// deleted by whoever made it. Static buffers (meshes, MANAGED pool) come and go with resources, so a
// dying one gives its device buffer to a pool keyed by (size, vertex format, flags) and the next
// request of that key takes it back; sizes below 2048 are rounded up to powers of two (at least 4)
// so that buffers of similar meshes share keys. The pools are bounded by byte budgets and trimmed
// by at most two buffers per pool and frame. Dynamic buffers (DEFAULT pool) are filled by appending
// with NOOVERWRITE and start again with DISCARD when full; they never enter a pool, lose their
// device buffers with the device and get new, empty ones after a reset.
//
// Sizes: a vertex buffer counts stride x vertices, an index buffer 2 bytes per index (16-bit, 3
// per triangle). Diagnostics are the fixed texts of the debugger output; nothing here shows a box.
#pragma once

#include "platform/gpu/gpu.h"

#include <cstdint>

class VertexBuffer;
class IndexBuffer;

// Buffer flags, shared by both kinds; other bits take no part but in the pool key.
enum : std::uint32_t {
    kBufferDynamic = 0x2,
    kBufferSystemMemory = 0x4,
    kBufferSoftwareProcessing = 0x8,
    kBufferNeedsBlending = 0x10,     // requests only: becomes software processing where needed
    kBufferNeedsVertexShader = 0x20, // requests only: the same for vertex shaders 1.1
    kBufferWriteOnly = 0x40,
};

// Bytes of one vertex of a vertex format: the position kind (0 for none or one without a size
// here), normal, point size and colours, and two floats for every texture-coordinate set.
std::uint32_t fvfVertexSize(std::uint32_t format);
// Where the texture coordinates start in such a vertex.
std::uint32_t fvfTexCoordOffset(std::uint32_t format);

// The device usage and pool of a buffer of these flags.
std::uint32_t bufferUsage(std::uint32_t flags);
GpuPool bufferPool(std::uint32_t flags);

// The byte budgets of the pools (process-wide): vertex 4 MB, index 1 MB, and the texture pool's
// 8 MB, which the texture manager reads. C3DLow::SetBudgets sets them.
std::uint32_t& vertexPoolBudget();
std::uint32_t& indexPoolBudget();
std::uint32_t& texturePoolBudget();

// --- The pool half ------------------------------------------------------------------------------
// One key's pooled device buffers.
struct BufferSlotNode {
    std::uint32_t count = 0;   // vertices, or triangles for index buffers
    std::uint32_t format = 0;  // vertex pools only
    std::uint32_t flags = 0;
    GpuResource* slots[256] = {};
    std::int32_t used = 0;
    BufferSlotNode* next = nullptr;
};

// What both pools share: the nodes, the bytes of every device buffer that exists (live and
// pooled) and the bytes that wait in the pool.
class BufferSlotPool {
public:
    BufferSlotNode* nodes = nullptr;
    std::uint32_t totalBytes = 0;
    std::uint32_t poolBytes = 0;

    BufferSlotNode* find(std::uint32_t count, std::uint32_t format, std::uint32_t flags) const;
    // Takes the last pooled buffer of a key (null when there is none); a node left empty goes.
    GpuResource* take(std::uint32_t count, std::uint32_t format, std::uint32_t flags, std::uint32_t bytes);
    // Pools a device buffer of a static wrapper, or releases it at once when its node is full.
    // False when the caller keeps it (too big, or the pool holds its budget or more).
    bool offer(std::uint32_t count, std::uint32_t format, std::uint32_t flags, GpuResource* buffer,
               std::uint32_t bytes);
    // Releases pooled buffers: all of them, or when over budget at most two.
    void releaseLast(bool all);
    // Releases a buffer that no pool takes; its bytes leave the total unless references remain.
    void releaseOwned(GpuResource* buffer, std::uint32_t bytes, const char* error);

protected:
    using NodeBytes = std::uint32_t (*)(const BufferSlotNode* node);
    BufferSlotPool(const char* addError, const char* releaseError, const std::uint32_t* budget, NodeBytes bytes)
        : addError_(addError), releaseError_(releaseError), budget_(budget), bytesOf_(bytes) {}
    ~BufferSlotPool();
    BufferSlotPool(const BufferSlotPool&) = delete;
    BufferSlotPool& operator=(const BufferSlotPool&) = delete;

private:
    void unlinkEmptyNodes();

    const char* addError_;
    const char* releaseError_;
    const std::uint32_t* budget_;
    NodeBytes bytesOf_;
};

class VertexBufferSlots : public BufferSlotPool {
public:
    // The dying wrapper's device buffer into the pool; the wrapper leaves its manager's list.
    void Add(VertexBuffer* buffer);
    void ReleaseLast(bool all) { releaseLast(all); }

    VertexBuffer* staticList = nullptr;   // live static wrappers, newest first
    VertexBuffer* dynamicList = nullptr;  // live dynamic wrappers, newest first

protected:
    VertexBufferSlots();
};

class IndexBufferSlots : public BufferSlotPool {
public:
    void Add(IndexBuffer* buffer);
    void ReleaseLast(bool all) { releaseLast(all); }

    IndexBuffer* staticList = nullptr;
    IndexBuffer* dynamicList = nullptr;

protected:
    IndexBufferSlots();
};

// --- The managers --------------------------------------------------------------------------------
class VertexBufferManager : public VertexBufferSlots {
public:
    VertexBufferManager() = default;
    // Warns about live buffers and deletes them, then releases the pool.
    ~VertexBufferManager();
    VertexBuffer* Create(std::uint32_t count, std::uint32_t format, std::uint32_t flags);
    // Every live dynamic buffer: release its device buffer (device lost), make it again when
    // missing (device reset), or put its append position at its end (every frame begin).
    void ReleaseDynamic();
    void RecreateDynamic();
    void RestartAppend();
    int LiveCount() const;
};

class IndexBufferManager : public IndexBufferSlots {
public:
    IndexBufferManager() = default;
    ~IndexBufferManager();
    IndexBuffer* Create(std::uint32_t triangles, std::uint32_t flags);
    void ReleaseDynamic();
    void RecreateDynamic();
    void RestartAppend();
    int LiveCount() const;
};

// --- The wrappers -----------------------------------------------------------------------------------
class VertexBuffer {
public:
    // Locks count vertices from first (read-only 1 adds READONLY).
    bool Lock(std::uint32_t first, std::uint32_t count, void** out, int readOnly);
    // Dynamic: append count vertices (they start at the append position less count afterwards),
    // starting afresh with DISCARD when they do not fit. Static: count vertices (0: all) at the
    // append position, which does not move.
    bool LockAppend(std::uint32_t count, void** out, int readOnly);
    bool LockWhole(void** out, int readOnly);
    // 1 when a static buffer on the card was unlocked and preloaded, else 0.
    int Unlock();
    bool CreateDeviceVB();
    ~VertexBuffer();

    std::uint32_t appendPosition = 0;  // vertices
    std::uint32_t count = 0;           // capacity, vertices
    std::uint32_t format = 0;          // vertex format (FVF)
    std::uint32_t stride = 0;          // bytes
    std::uint32_t flags = 0;
    std::uint32_t filled = 0;          // set by LockWhole
    GpuVertexBuffer* buffer = nullptr;

    VertexBuffer* next = nullptr;  // in the manager's live list
    VertexBuffer* prev = nullptr;

    std::uint32_t bytes() const { return stride * count; }
    bool dynamic() const { return flags & kBufferDynamic; }

private:
    friend class VertexBufferManager;
    VertexBuffer(VertexBufferManager* manager, std::uint32_t capacity, std::uint32_t fvf, std::uint32_t bufferFlags);
    VertexBuffer(const VertexBuffer&) = delete;
    VertexBuffer& operator=(const VertexBuffer&) = delete;

    VertexBufferManager* manager_;
};

class IndexBuffer {
public:
    // In indices (2 bytes each); LockAppend with count 0 takes the capacity, dynamic buffers too.
    bool Lock(std::uint32_t first, std::uint32_t count, void** out, int readOnly);
    bool LockAppend(std::uint32_t count, void** out, int readOnly);
    int Unlock();
    bool CreateDeviceIB();
    ~IndexBuffer();

    GpuIndexBuffer* buffer = nullptr;
    std::uint32_t indexCount = 0;     // capacity: 3 x triangles
    std::uint32_t triangleCount = 0;
    std::uint32_t flags = 0;
    std::uint32_t appendPosition = 0; // indices

    IndexBuffer* next = nullptr;
    IndexBuffer* prev = nullptr;

    std::uint32_t bytes() const { return 2 * indexCount; }
    bool dynamic() const { return flags & kBufferDynamic; }

private:
    friend class IndexBufferManager;
    IndexBuffer(IndexBufferManager* manager, std::uint32_t triangles, std::uint32_t bufferFlags);
    IndexBuffer(const IndexBuffer&) = delete;
    IndexBuffer& operator=(const IndexBuffer&) = delete;

    IndexBufferManager* manager_;
};

// What a mesh part hands the device to draw: a range of a vertex buffer, indexed or not.
struct GeometryRange {
    VertexBuffer* vertices = nullptr;
    std::uint32_t reserved[2] = {};
    IndexBuffer* indices = nullptr;  // none: a plain triangle list
    std::uint16_t vertexCount = 0;
    std::uint16_t primitiveCount = 0;
    std::int16_t baseVertex = 0;
    std::int16_t startIndex = 0;
};
