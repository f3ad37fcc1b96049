// Vertex buffers, their manager and their pool.
#include "render/device/buffer_locks.h"
#include "render/device/c3dlow.h"

using namespace buffer_detail;

namespace {
// This callback gives the pool the size of a slot in bytes: the vertex size for the node's format
// times its count, in 32 bits.
std::uint32_t vertexNodeBytes(const BufferSlotNode* node) { return fvfVertexSize(node->format) * node->count; }
}  // namespace

VertexBufferSlots::VertexBufferSlots()
    : BufferSlotPool("Error in VertexBufferSlots::Add : release count!=0",
                     "Error in VertexBufferSlots::ReleaseLast: release count!=0", &vertexPoolBudget(),
                     vertexNodeBytes) {}

// Called from ~VertexBuffer, so b still carries the count and format that go along to retire.
void VertexBufferSlots::Add(VertexBuffer* b) { retire(*this, b, dynamicList, staticList, b->count, b->format); }

// --- The manager -----------------------------------------------------------------------------------
VertexBuffer* VertexBufferManager::Create(std::uint32_t count, std::uint32_t format, std::uint32_t flags) {
    // A dynamic buffer gets exactly the requested count, while a static one gets what staticCount
    // makes of it. From here on n counts, not count: the wrapper's capacity and the values given
    // to place have to agree.
    std::uint32_t n = (flags & kBufferDynamic) ? count : staticCount(count);
    return place<GpuVertexBuffer>(*this, new VertexBuffer(this, n, format, flags), dynamicList, staticList, n, format,
                                  vertexPoolBudget(), &VertexBuffer::CreateDeviceVB);
}

VertexBufferManager::~VertexBufferManager() {
    // Destroying a wrapper calls back into this manager through Add and releaseOwned, so live
    // wrappers have to go first, before releaseLast.
    destroyLive(dynamicList, staticList,
                "(Warning) in VertexBufferManager::~VertexBufferManager : not all VB is dealloced\n");
    releaseLast(true);
}

void VertexBufferManager::ReleaseDynamic() {
    releaseDynamic(*this, dynamicList, "Error in ~VertexBuffer:  release count!=0");
}

void VertexBufferManager::RecreateDynamic() { recreateDynamic(*this, dynamicList, &VertexBuffer::CreateDeviceVB); }

void VertexBufferManager::RestartAppend() {
    // With appendPosition equal to count, no vertex is left behind the append position, so the
    // buffer counts as used up.
    for (VertexBuffer* b = dynamicList; b; b = b->next) b->appendPosition = b->count;
}

int VertexBufferManager::LiveCount() const { return countList(staticList) + countList(dynamicList); }

// --- The wrapper -----------------------------------------------------------------------------------
VertexBuffer::VertexBuffer(VertexBufferManager* manager, std::uint32_t capacity, std::uint32_t fvf,
                           std::uint32_t bufferFlags)
    : count(capacity), format(fvf), stride(fvfVertexSize(fvf)), flags(bufferFlags), manager_(manager) {}

VertexBuffer::~VertexBuffer() {
    // Add comes first, while the wrapper still has its buffer, count and format. releaseOwned then
    // gets whatever buffer holds after that.
    manager_->Add(this);
    manager_->releaseOwned(buffer, bytes(), "Error in ~VertexBuffer:  release count!=0");
}

bool VertexBuffer::CreateDeviceVB() {
    GpuDevice* device = c3dDevice();
    if (!device) return false;
    if (buffer) osDebugOutput("Error in VertexBuffer::CreateDeviceVB() : buffer already alloced\n");
    // The device writes into a local pointer, and buffer is assigned after success, so a refused
    // creation leaves the wrapper as it was.
    GpuVertexBuffer* made = nullptr;
    // A format the device cannot lay out as a vertex (a colour without a position) still gets its
    // bytes, as a buffer of no vertex format.
    const std::uint32_t deviceFormat = gpuFvfStride(format) ? format : 0;
    if (gpuFailed(device->CreateVertexBuffer(bytes(), bufferUsage(flags), deviceFormat, bufferPool(flags), &made)))
        return false;
    buffer = made;
    if (C3DLow* low = c3dLow()) ++low->vertexBuffersCreated;
    return true;
}

bool VertexBuffer::Lock(std::uint32_t first, std::uint32_t n, void** out, int readOnly) {
    // The value must be exactly 1 for a read-only lock; any other value locks with no flags.
    return lockElements(buffer, stride, first, n, out, readOnly == 1 ? kGpuLockReadOnly : 0u);
}

bool VertexBuffer::LockAppend(std::uint32_t n, void** out, int readOnly) {
    return lockAppend(buffer, dynamic(), stride, count, appendPosition, n, out, readOnly);
}

bool VertexBuffer::LockWhole(void** out, int readOnly) {
    bool locked;
    if (dynamic()) {
        // A dynamic buffer is locked with discard whatever readOnly says. The old contents are
        // given up, so the caller has to write all the vertices it will draw.
        locked = lockElements(buffer, stride, 0, count, out, kGpuLockDiscard);
        // The whole buffer now belongs to this caller, so the append position moves to the end. A
        // failed lock leaves it where it was.
        if (locked) appendPosition = count;
    } else {
        locked = lockElements(buffer, stride, 0, count, out, readOnly == 1 ? kGpuLockReadOnly : 0u);
    }
    if (locked) filled = 1;
    return locked;
}

int VertexBuffer::Unlock() { return unlock(buffer, flags); }
