// AsyncLoader reads files on one background thread so that the main thread never waits for the
// disk. The main thread queues requests into 64 slots; the loader thread serves the pending slot
// of the highest priority (round-robin among equals, starting after the slot it served last),
// reads it through a cache of 8 open files of its own, and calls the request's callback on the
// loader thread. Callbacks only record the result; the main thread looks at it once per frame.
//
// A slot goes free -> pending (request) -> served (loader thread) -> free (after the callback),
// or pending -> free (cancel), or served -> pending (the OS file table was full; the loader waits
// a little before trying again rather than spinning).
//
// Every hand-off between the two threads goes through the table lock; a request is filled under
// it, so the loader never sees a half-written slot.
//
// Buffers. A request without a buffer gets one from the loader thread once the file is open, of
// the bytes the file holds of the range, never more: the length of a range comes from data files,
// and a damaged one must not make the loader allocate what the file could never fill.
#pragma once

// code: 0 all bytes read (also 0 bytes into the caller's buffer); -1 fewer bytes read: what the
// file had of the range is in the buffer (none of the loader's when it had nothing, a range that
// starts at or past the end); -3 the file could not be opened; -4 no buffer: none could be
// allocated, or none was given for the rest of a file that has none. length is the number of bytes
// that were to be read: into the caller's buffer, the length asked for (the file's rest for 0);
// into the loader's, the size of that buffer, less than asked when the file ends first. The buffer
// belongs to the requester.
using LoadCallback = void (*)(void* context, int code, void* buffer, int length);

inline constexpr int kLoaderSlots = 64;
inline constexpr int kLoaderHandles = 8;

struct AsyncLoader {
    static void start();
    static void stop();
    static bool running();

    // A buffer given for a whole-file request must hold the whole file.
    static int requestFile(const char* path, void* buffer, LoadCallback callback, void* context, int priority);
    static int requestRange(const char* path, void* buffer, int offset, int length, LoadCallback callback,
                            void* context, int priority);

    static int cancelByName(const char* path);
    static int cancelByOwner(void* context);
    static int cancelSlot(int slot);

    static void allocatePending();
};
