// The pools of released static device buffers, shared by the vertex and the index pools.
#include "render/device/buffers.h"

#include "platform/os/os.h"

// The reference leads to one static value, so a write through it is seen by later readers.
std::uint32_t& vertexPoolBudget() {
    static std::uint32_t budget = 0x400000;
    return budget;
}

std::uint32_t& indexPoolBudget() {
    static std::uint32_t budget = 0x100000;
    return budget;
}

std::uint32_t& texturePoolBudget() {
    static std::uint32_t budget = 0x800000;
    return budget;
}

// Even with all set, releaseLast reads the budget, so the value behind budget_ must outlive the
// pool.
BufferSlotPool::~BufferSlotPool() { releaseLast(true); }

// A key has at most one node, because offer adds one only after this search fails.
BufferSlotNode* BufferSlotPool::find(std::uint32_t count, std::uint32_t format, std::uint32_t flags) const {
    for (BufferSlotNode* n = nodes; n; n = n->next)
        if (n->count == count && n->format == format && n->flags == flags) return n;
    return nullptr;
}

GpuResource* BufferSlotPool::take(std::uint32_t count, std::uint32_t format, std::uint32_t flags,
                                  std::uint32_t bytes) {
    BufferSlotNode* node = find(count, format, flags);
    if (!node || node->used == 0) return nullptr;
    // used is both the count and the first free slot: with used 3, slot 2 is handed out and used
    // becomes 2. The caller now owns the buffer, which still exists, so totalBytes stays.
    GpuResource* buffer = node->slots[--node->used];
    node->slots[node->used] = nullptr;
    poolBytes -= bytes;
    if (node->used == 0) unlinkEmptyNodes();
    return buffer;
}

void BufferSlotPool::releaseOwned(GpuResource* buffer, std::uint32_t bytes, const char* error) {
    if (!buffer) return;
    // Release returns the references that remain; only at 0 do the bytes leave the total.
    if (buffer->Release() != 0)
        osDebugOutput(error);
    else
        totalBytes -= bytes;
}

bool BufferSlotPool::offer(std::uint32_t count, std::uint32_t format, std::uint32_t flags, GpuResource* buffer,
                           std::uint32_t bytes) {
    // The budget is tested before adding, so one buffer may overshoot it: with a budget of 1000
    // and 900 pooled, 300 more bytes are accepted, and the next offer is refused at 1200.
    if (count > 2048 || poolBytes >= *budget_) return false;
    BufferSlotNode* node = find(count, format, flags);
    if (!node) {
        node = new BufferSlotNode;
        node->count = count;
        node->format = format;
        node->flags = flags;
        node->next = nodes;
        nodes = node;
    }
    if (node->used < 256) {
        node->slots[node->used++] = buffer;
        poolBytes += bytes;
    } else {
        // The buffer is given up here too, so the result is still true and the caller must drop
        // its pointer.
        releaseOwned(buffer, bytes, addError_);
    }
    return true;
}

void BufferSlotPool::releaseLast(bool all) {
    if (poolBytes < *budget_ && !all) return;
    int released = 0;
    bool emptied = false;
    bool more = true;
    while (more) {
        int thisWalk = 0;
        // One walk takes at most one buffer from each node, so a trim of two touches two keys when
        // two have buffers.
        for (BufferSlotNode* n = nodes; n; n = n->next) {
            if (n->used == 0) continue;
            GpuResource* buffer = n->slots[--n->used];
            n->slots[n->used] = nullptr;
            std::uint32_t bytes = bytesOf_(n);
            if (buffer->Release() != 0) {
                osDebugOutput(releaseError_);
            } else {
                totalBytes -= bytes;
                poolBytes -= bytes;
            }
            ++released;
            ++thisWalk;
            emptied |= n->used == 0;
            // With a budget of 1000 and 2000 pooled in buffers of 300, a trim stops at 1400 after
            // two.
            if (!all && (poolBytes < *budget_ || released >= 2)) {
                more = false;
                break;
            }
        }
        if (thisWalk == 0) more = false;
    }
    // Empty nodes go only after the walks, which still need their next pointers.
    if (emptied) unlinkEmptyNodes();
}

void BufferSlotPool::unlinkEmptyNodes() {
    // p points at the link that leads to n, so removing the head needs no special case. After a
    // removal p stays, since its link already names the following node.
    for (BufferSlotNode** p = &nodes; *p;) {
        BufferSlotNode* n = *p;
        if (n->used == 0) {
            *p = n->next;
            delete n;
        } else {
            p = &n->next;
        }
    }
}
