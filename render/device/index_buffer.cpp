// Index buffers (16-bit), their manager and their pool: the vertex buffers' rules in triangles.
#include "render/device/buffer_locks.h"
#include "render/device/c3dlow.h"

using namespace buffer_detail;

namespace {
// Three 16-bit indices to a triangle; the nodes count triangles.
std::uint32_t indexNodeBytes(const BufferSlotNode* node) { return 6 * node->count; }
}  // namespace

IndexBufferSlots::IndexBufferSlots()
    : BufferSlotPool("Error in IndexBufferSlots::Add : release count!=0",
                     "Error in IndexBufferSlots::ReleaseLast: release count!=0", &indexPoolBudget(),
                     indexNodeBytes) {}

void IndexBufferSlots::Add(IndexBuffer* b) { retire(*this, b, dynamicList, staticList, b->triangleCount, 0); }

// --- The manager -----------------------------------------------------------------------------------
IndexBuffer* IndexBufferManager::Create(std::uint32_t triangles, std::uint32_t flags) {
    // Static sizes go through staticCount while dynamic ones stay as asked, so a buffer's
    // triangleCount may differ from the number requested.
    std::uint32_t n = (flags & kBufferDynamic) ? triangles : staticCount(triangles);
    return place<GpuIndexBuffer>(*this, new IndexBuffer(this, n, flags), dynamicList, staticList, n, 0,
                                 indexPoolBudget(), &IndexBuffer::CreateDeviceIB);
}

IndexBufferManager::~IndexBufferManager() {
    // ~IndexBuffer calls back into the manager, so the wrappers have to go while it is still
    // whole. releaseLast follows, because those calls can hand it further buffers.
    destroyLive(dynamicList, staticList,
                "(Warning) in IndexBufferManager::~IndexBufferManager : not all IB is dealloced\n");
    releaseLast(true);
}

void IndexBufferManager::ReleaseDynamic() { releaseDynamic(*this, dynamicList, "Error in ~IndexBuffer:  release count!=0"); }

void IndexBufferManager::RecreateDynamic() { recreateDynamic(*this, dynamicList, &IndexBuffer::CreateDeviceIB); }

void IndexBufferManager::RestartAppend() {
    // An append position at the end leaves no room, so the next append starts over at the front of
    // the buffer.
    for (IndexBuffer* b = dynamicList; b; b = b->next) b->appendPosition = b->indexCount;
}

int IndexBufferManager::LiveCount() const { return countList(staticList) + countList(dynamicList); }

// --- The wrapper -----------------------------------------------------------------------------------
IndexBuffer::IndexBuffer(IndexBufferManager* manager, std::uint32_t triangles, std::uint32_t bufferFlags)
    : indexCount(3 * triangles), triangleCount(triangles), flags(bufferFlags), manager_(manager) {}

IndexBuffer::~IndexBuffer() {
    // Add comes first so that the pool can take the device buffer; releaseOwned then deals with
    // what the wrapper still holds. The manager must outlive its buffers.
    manager_->Add(this);
    manager_->releaseOwned(buffer, bytes(), "Error in ~IndexBuffer:  release count!=0");
}

bool IndexBuffer::CreateDeviceIB() {
    GpuDevice* device = c3dDevice();
    if (!device) return false;
    if (buffer) osDebugOutput("Error in IndexBuffer::CreateDeviceIB() : buffer already alloced\n");
    // Copied to buffer only on success, so a failed call leaves the wrapper's pointer as it was.
    GpuIndexBuffer* made = nullptr;
    if (gpuFailed(device->CreateIndexBuffer(bytes(), bufferUsage(flags), kGpuFmtIndex16, bufferPool(flags), &made)))
        return false;
    buffer = made;
    if (C3DLow* low = c3dLow()) ++low->indexBuffersCreated;
    return true;
}

bool IndexBuffer::Lock(std::uint32_t first, std::uint32_t n, void** out, int readOnly) {
    // first and n count indices of 2 bytes, not triangles: triangle 10 starts at first = 30. A
    // readOnly value other than 1 locks for writing.
    return lockElements(buffer, 2, first, n, out, readOnly == 1 ? kGpuLockReadOnly : 0u);
}

bool IndexBuffer::LockAppend(std::uint32_t n, void** out, int readOnly) {
    // 0 asks for the whole buffer.
    if (n == 0) n = indexCount;
    return lockAppend(buffer, dynamic(), 2, indexCount, appendPosition, n, out, readOnly);
}

int IndexBuffer::Unlock() { return unlock(buffer, flags); }
