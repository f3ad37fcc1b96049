/*
 * Serves file reads on one background thread. A request fills a free slot under the table lock and
 * raises the signal; the thread picks a pending slot, copies it, reads through a cache of open
 * handles, runs the callback itself and then frees the slot. The slot stays in the served state
 * until the callback has returned, which is what cancelling waits for. The semaphores and the
 * handle lock live from start to stop, and the table lock and the handle lock are never held
 * together.
 */
#include "runtime/files/loader.h"

#include "runtime/core/memory.h"
#include "runtime/files/osfile.h"
#include "runtime/files/rfi.h"
#include "runtime/core/strings.h"
#include "runtime/core/sync.h"
#include "runtime/core/timer.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>

namespace {

// queue turns free into pending, loaderThread pending into served, and serve frees the slot again,
// or puts it back to pending when the OS file table is full.
enum SlotState { kFree = 0, kPending = 1, kServed = 2 };

struct Request {
    int state = kFree;
    void* buffer = nullptr;
    char path[256] = {};
    int offset = 0;
    int length = 0;
    void* context = nullptr;
    int priority = 0;
    LoadCallback callback = nullptr;
};

struct CachedHandle {
    char path[256] = {};
    int handle = -1;  // 0x10000 + archive slot, or an OS file slot
    int lastUse = 0;
};

constexpr int kArchiveHandle = 0x10000;

Request g_slots[kLoaderSlots];
CachedHandle g_handles[kLoaderHandles];
int g_useCounter = 0;
int g_lastServed = -1;
int g_tableLock = -1;
int g_signal = -1;
std::atomic<bool> g_started{false};
std::atomic<bool> g_quit{false};
std::thread* g_thread = nullptr;
// The handle cache is the loader thread's, but cancelByName closes an entry from the main thread.
Lock* g_handleLock = nullptr;

void lockTable() {
    while (waitSemaphore(g_tableLock, -1) == -2) {
    }
}
void unlockTable() { releaseSemaphore(g_tableLock); }
// The signal's maximum count is 1, so repeated raises merge into one. No request is missed by
// that, since the thread scans the whole table again before it waits.
void signalThread() { releaseSemaphore(g_signal); }

void closeHandle(CachedHandle& h) {
    if (h.handle >= kArchiveHandle) {
        Rfi::close(h.handle - kArchiveHandle);
    } else if (h.handle >= 0) {
        osClose(h.handle);
    }
    h.handle = -1;
    h.path[0] = 0;
}

// The open handle of path from the cache, opening it when needed; -2 when the OS file table is
// full, -1 when it cannot be opened.
int openCached(const char* path) {
    g_handleLock->lock();
    int empty = -1, oldest = -1;
    for (int i = 0; i < kLoaderHandles; ++i) {
        CachedHandle& h = g_handles[i];
        if (h.handle != -1 && strCompare(h.path, path, 1) == 0) {
            h.lastUse = g_useCounter++;
            int handle = h.handle;
            g_handleLock->unlock();
            return handle;
        }
        if (h.handle == -1) {
            if (empty < 0) empty = i;
        } else if (oldest < 0 || h.lastUse < g_handles[oldest].lastUse) {
            oldest = i;
        }
    }
    // An empty entry is used first, else the least recently used one is evicted. Closing it before
    // the open gives its file slot back in time for the new file.
    int pick = empty >= 0 ? empty : oldest;
    CachedHandle& h = g_handles[pick];
    closeHandle(h);
    int handle = -1;
    int archive = Rfi::open(path);
    if (archive >= 0) {
        handle = kArchiveHandle + archive;
    } else {
        handle = osOpenRead(path);
    }
    // A failed open leaves the entry empty, so failures are not remembered and the next request
    // tries the file again.
    if (handle >= 0) {
        strCopyN(h.path, path, sizeof h.path);
        h.handle = handle;
        h.lastUse = g_useCounter++;
    }
    g_handleLock->unlock();
    return handle;
}

// The highest priority wins; among equals, the first slot after the one served last, wrapping.
int chooseSlot() {
    int best = -1;
    for (int k = 1; k <= kLoaderSlots; ++k) {
        int i = (g_lastServed + k + kLoaderSlots) % kLoaderSlots;
        if (g_lastServed < 0) i = k - 1;
        // The slot served last is scanned last, and only a strictly higher priority replaces the
        // best so far; together these rotate the turn among equals.
        if (g_slots[i].state == kPending && (best < 0 || g_slots[i].priority > g_slots[best].priority)) best = i;
    }
    return best;
}

// What a read of length bytes at offset gives. A buffer the loader makes holds only what the file
// has of the range, and the length handed back is its size: a length read from a damaged file
// must not make the loader allocate what the file could never fill.
int readRequest(int handle, const Request& r, void** buffer, int* length) {
    const bool archive = handle >= kArchiveHandle;
    const std::int64_t size =
        archive ? static_cast<std::int64_t>(Rfi::size(handle - kArchiveHandle)) : osFileLength(handle);
    if (r.offset < 0 || size < 0) return -1;
    const std::int64_t left = size - r.offset;  // negative when the range starts past the end
    // Length 0 asks for everything from offset to the end; a caller's own buffer must then have
    // room for all of it.
    const std::int64_t wanted = r.length == 0 ? left : r.length;
    if (!*buffer) {
        *length = 0;
        if (wanted <= 0) return -4;  // nothing to allocate: the rest of the file is empty
        // For a file of 100 bytes, offset 80 and length 50, left is 20: 20 bytes are allocated and
        // read, and the result is -1 because 50 were wanted. The callback still gets the buffer
        // and the length 20.
        const std::int64_t held = std::min(wanted, left);
        if (held <= 0) return -1;  // the range starts at or past the end
        *length = static_cast<int>(held);
        *buffer = memAlloc(held);
        if (!*buffer) return -4;
    } else {
        if (wanted < 0) {
            *length = 0;
            return -1;
        }
        *length = static_cast<int>(wanted);
        if (wanted == 0) return 0;
    }
    if (archive) {
        Rfi::seek(handle - kArchiveHandle, static_cast<std::uint32_t>(r.offset));
    } else {
        osSeek(handle, r.offset);
    }
    const int got = archive ? Rfi::read(handle - kArchiveHandle, *buffer, *length) : osRead(handle, *buffer, *length);
    return got == wanted ? 0 : -1;
}

void serve(int slot, const Request& r) {
    int handle = openCached(r.path);
    if (handle == -2) {
        lockTable();
        // The request goes back without a callback and is tried again after the wait.
        g_slots[slot].state = kPending;
        unlockTable();
        waitSemaphore(g_signal, 10);  // an OS file must close first; don't spin on it
        return;
    }
    void* buffer = r.buffer;
    int length = r.length;
    int code = handle < 0 ? -3 : readRequest(handle, r, &buffer, &length);
    // Runs on the loader thread with no lock held, so it may queue further requests. It must not
    // cancel its own request: the slot is still kServed, and cancel would wait for it forever. A
    // buffer made by readRequest is handed over here; the loader does not free it.
    if (r.callback) r.callback(r.context, code, buffer, length);
    lockTable();
    g_slots[slot] = Request{};
    unlockTable();
}

void loaderThread() {
    for (;;) {
        lockTable();
        // Once quit is set nothing more is chosen, and requests still pending are dropped without
        // a callback.
        int slot = g_quit.load() ? -1 : chooseSlot();
        Request r;
        if (slot >= 0) {
            g_slots[slot].state = kServed;
            r = g_slots[slot];
            g_lastServed = slot;
        } else {
            // An idle pass resets the rotation, so the next scan starts at slot 0.
            g_lastServed = -1;
        }
        unlockTable();
        if (slot >= 0) {
            serve(slot, r);
            continue;
        }
        if (g_quit.load()) break;
        waitSemaphore(g_signal, -1);
    }
    g_handleLock->lock();
    for (CachedHandle& h : g_handles) closeHandle(h);
    g_handleLock->unlock();
}

template <class Match> int cancel(Match matches) {
    if (!g_started.load()) return -1;
    lockTable();
    for (Request& r : g_slots) {
        // A pending request is wiped without its callback being called.
        if (r.state == kPending && matches(r)) r = Request{};
    }
    for (;;) {
        int running = 0;
        for (int i = 0; i < kLoaderSlots; ++i)
            if (g_slots[i].state == kServed && matches(g_slots[i])) ++running;
        if (running == 0) break;
        // The lock is released for the sleep, because serve needs it to free the slot being waited
        // for.
        unlockTable();
        signalThread();
        sleepMsInt(10);
        lockTable();
    }
    unlockTable();
    return 0;
}

int queue(const char* path, void* buffer, int offset, int length, LoadCallback callback, void* context,
          int priority) {
    lockTable();
    int slot = 0;
    while (slot < kLoaderSlots && g_slots[slot].state != kFree) ++slot;
    if (slot == kLoaderSlots) {
        unlockTable();
        signalThread();
        return -5;
    }
    Request& r = g_slots[slot];
    r.buffer = buffer;
    strCopyN(r.path, path ? path : "", sizeof r.path);
    r.offset = offset;
    r.length = length;
    r.context = context;
    r.priority = priority;
    r.callback = callback;
    r.state = kPending;
    unlockTable();
    signalThread();
    return slot;
}

}  // namespace

void AsyncLoader::start() {
    if (g_started.load()) return;
    for (Request& r : g_slots) r = Request{};
    for (CachedHandle& h : g_handles) h = CachedHandle{};
    g_useCounter = 0;
    g_lastServed = -1;
    g_quit.store(false);
    g_tableLock = createSemaphore(1, 1, 0);
    g_signal = createSemaphore(0, 1, 0);
    if (g_tableLock < 0 || g_signal < 0) return;
    if (!g_handleLock) g_handleLock = new Lock;
    g_thread = new std::thread(loaderThread);
    g_started.store(true);
}

void AsyncLoader::stop() {
    if (!g_started.load()) return;
    g_quit.store(true);
    signalThread();
    // The thread uses both semaphores and the handle lock until it returns, so they are destroyed
    // only after the join.
    g_thread->join();
    delete g_thread;
    g_thread = nullptr;
    closeSemaphore(g_signal);
    closeSemaphore(g_tableLock);
    g_signal = g_tableLock = -1;
    delete g_handleLock;
    g_handleLock = nullptr;
    g_started.store(false);
}

bool AsyncLoader::running() { return g_started.load(); }

int AsyncLoader::requestFile(const char* path, void* buffer, LoadCallback callback, void* context, int priority) {
    if (!g_started.load()) return -1;
    return queue(path, buffer, 0, 0, callback, context, priority);
}

int AsyncLoader::requestRange(const char* path, void* buffer, int offset, int length, LoadCallback callback,
                              void* context, int priority) {
    if (!g_started.load()) return -1;
    // Without a buffer the loader thread allocates one once the file's size is known (readRequest).
    int slot = queue(path, buffer, offset, length, callback, context, priority);
    // Success gives length, not the slot, so this result is no argument for cancelSlot;
    // requestFile does return the slot.
    return slot < 0 ? slot : length;
}

int AsyncLoader::cancelByName(const char* path) {
    int r = cancel([path](const Request& q) { return strCompare(q.path, path, 1) == 0; });
    if (r != 0) return r;
    g_handleLock->lock();
    for (CachedHandle& h : g_handles)
        if (h.handle != -1 && strCompare(h.path, path, 1) == 0) closeHandle(h);
    g_handleLock->unlock();
    return 0;
}

int AsyncLoader::cancelByOwner(void* context) {
    return cancel([context](const Request& q) { return q.context == context; });
}

int AsyncLoader::cancelSlot(int slot) {
    Request* target = slot >= 0 && slot < kLoaderSlots ? &g_slots[slot] : nullptr;
    // Matches by address, as cancel passes the table's own elements. A slot out of range gives
    // null, which matches nothing, and the result is still 0 while the loader runs.
    return cancel([target](const Request& q) { return &q == target; });
}

void AsyncLoader::allocatePending() {
    if (g_started.load()) signalThread();
}
