// render/device: the lock, append and list rules that vertex and index buffers share, over either
// kind of device buffer. Not for use outside the buffers.
#pragma once

#include "render/device/buffers.h"

#include "platform/os/os.h"

namespace buffer_detail {

// Locks count elements from first; false without a device buffer or when the device refuses.
template <class B>
bool lockElements(B* buffer, std::uint32_t elementBytes, std::uint32_t first, std::uint32_t count, void** out,
                  std::uint32_t lockFlags) {
    *out = nullptr;
    if (!buffer) return false;
    return !gpuFailed(buffer->Lock(first * elementBytes, count * elementBytes, out, lockFlags));
}

// The append lock of both kinds: dynamic buffers advance and start again with a discard when the
// request does not fit; static ones lock at the position without moving it.
template <class B>
bool lockAppend(B* buffer, bool dynamic, std::uint32_t elementBytes, std::uint32_t capacity,
                std::uint32_t& position, std::uint32_t count, void** out, int readOnly) {
    if (dynamic) {
        if (position + count > capacity) {
            if (!lockElements(buffer, elementBytes, 0, count, out, kGpuLockDiscard)) return false;
            position = count;
            return true;
        }
        if (!lockElements(buffer, elementBytes, position, count, out, kGpuLockNoOverwrite)) return false;
        position += count;
        return true;
    }
    if (count == 0) count = capacity;
    return lockElements(buffer, elementBytes, position, count, out, readOnly == 1 ? kGpuLockReadOnly : 0u);
}

// 1 when a static buffer on the card was unlocked and preloaded; dynamic and system-memory
// buffers, and failures, give 0.
template <class B> int unlock(B* buffer, std::uint32_t flags) {
    if (!buffer || gpuFailed(buffer->Unlock())) return 0;
    if (flags & (kBufferDynamic | kBufferSystemMemory)) return 0;
    buffer->PreLoad();
    return 1;
}

// Sizes of static buffers: powers of two of at least 4 below 2048, the request itself from there.
inline std::uint32_t staticCount(std::uint32_t count) {
    if (count >= 2048) return count;
    std::uint32_t n = 4;
    while (n < count) n <<= 1;
    return n;
}

// The intrusive live lists of the managers (newest first).
template <class W> void link(W*& head, W* w) {
    w->prev = nullptr;
    w->next = head;
    if (head) head->prev = w;
    head = w;
}

template <class W> void unlink(W*& head, W* w) {
    if (w->prev)
        w->prev->next = w->next;
    else if (head == w)
        head = w->next;
    if (w->next) w->next->prev = w->prev;
    w->next = w->prev = nullptr;
}

template <class W> int countList(const W* head) {
    int n = 0;
    for (const W* w = head; w; w = w->next) ++n;
    return n;
}

// --- What the vertex and the index manager do alike: key is the element count of the pool key
// (vertices or triangles), make the wrapper's device-buffer maker.
template <class W> using MakeDevice = bool (W::*)();

// A new wrapper gets its device buffer: a dynamic one its own; a static one a pooled buffer of its
// key when the pool is under its budget, else a new one.
template <class B, class W>
W* place(BufferSlotPool& pool, W* w, W*& dynamicList, W*& staticList, std::uint32_t key, std::uint32_t format,
         std::uint32_t budget, MakeDevice<W> make) {
    if (!w->dynamic() && pool.poolBytes < budget && key <= 2048)
        w->buffer = static_cast<B*>(pool.take(key, format, w->flags, w->bytes()));
    if (!w->buffer && (w->*make)()) pool.totalBytes += w->bytes();
    link(w->dynamic() ? dynamicList : staticList, w);
    return w;
}

// A dying wrapper leaves its list; a static one's device buffer goes to the pool when it takes it.
template <class W>
void retire(BufferSlotPool& pool, W* w, W*& dynamicList, W*& staticList, std::uint32_t key, std::uint32_t format) {
    if (w->dynamic()) {
        unlink(dynamicList, w);
        return;
    }
    unlink(staticList, w);
    if (w->buffer && pool.offer(key, format, w->flags, w->buffer, w->bytes())) w->buffer = nullptr;
}

template <class W> void destroyLive(W*& dynamicList, W*& staticList, const char* warning) {
    if (staticList || dynamicList) osDebugOutput(warning);
    while (dynamicList) delete dynamicList;
    while (staticList) delete staticList;
}

template <class W> void releaseDynamic(BufferSlotPool& pool, W* dynamicList, const char* error) {
    for (W* w = dynamicList; w; w = w->next) {
        pool.releaseOwned(w->buffer, w->bytes(), error);
        w->buffer = nullptr;
    }
}

template <class W> void recreateDynamic(BufferSlotPool& pool, W* dynamicList, MakeDevice<W> make) {
    for (W* w = dynamicList; w; w = w->next)
        if (!w->buffer && (w->*make)()) pool.totalBytes += w->bytes();
}

}  // namespace buffer_detail
