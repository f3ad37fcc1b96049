// Vfs: the file interface of the whole engine. One set of calls serves files inside "data.rfi" and
// loose files, with an int handle for either:
//   0x10000 + i  open archive file i (0 to 31)
//   1 to 31      entry i of the cache of open OS files
//   0            no file (a failed open)
// Every call first copies its path into a 256-byte buffer with '/' turned into '\'. Reads consult
// the archive first, so an archive file shadows a loose one. Loose files opened for reading stay
// open in the cache and are reused. Writing, copying, moving and deleting touch disk files only,
// and first cancel the loader's requests for the file and close its idle cached handle. Listings
// are read whole, sorted by name without case, and handed out one name at a time.
//
// Lock order: the Vfs lock is the outermost lock of the file layer; the loader's table lock and
// the OS-file table lock are taken under it, one at a time.
#pragma once

#include "runtime/files/loader.h"

#include <cstddef>

using VfsHandle = int;

inline constexpr int kVfsArchiveBase = 0x10000;
inline constexpr int kVfsCacheEntries = 31;
inline constexpr int kVfsListings = 32;
inline constexpr int kVfsPathSize = 256;

struct Vfs {
    static void init();
    static void shutdown();
    static bool hasArchive();

    static int exists(const char* path);
    static int fileTime(const char* path);
    static int setFileTime(const char* path, int packed);
    // Reads a whole file. With *buffer null the buffer is allocated (memAlloc; the caller frees it
    // with memFree); otherwise it must hold capacity bytes and at most that many are read.
    // Bytes read; -1 when missing; -2 when no memory (also for an empty file without a buffer).
    static int loadFile(const char* path, void** buffer, int capacity = 0);

    static VfsHandle open(const char* path);
    static VfsHandle openWrite(const char* path);
    static VfsHandle openCached(const char* path, bool writeMode);
    static int close(VfsHandle handle);
    static int size(VfsHandle handle);
    static int seek(VfsHandle handle, int mode, int offset);
    static int read(VfsHandle handle, void* buffer, int n);
    static int write(VfsHandle handle, const void* data, int n);

    static int copy(const char* from, const char* to);
    static int move(const char* from, const char* to);
    static int remove(const char* path);

    static int findFirst(const char* pattern, char* nameOut, std::size_t nameSize, int* isDirOut);
    static int findNext(int listing, char* nameOut, std::size_t nameSize, int* isDirOut);
    static int findClose(int listing);
    // Orders names without regard to ASCII case, as listings are sorted.
    static int compareNames(const char* a, const char* b);

    static int loadAsync(const char* path, void* buffer, LoadCallback callback, void* context, int priority);
    static int readAsync(const char* path, void* buffer, int offset, int length, LoadCallback callback,
                         void* context, int priority);
};
