// Memory: the one allocator of the engine.
//
// Every block of the engine comes from the one C-runtime heap (malloc, realloc, free), through two
// doors:
// - memAlloc / memRealloc / memFree, the checked door that engine code uses: a request of 0 or
//   fewer bytes gives null, freeing null is allowed, exhausted memory shows as a null result and
//   the caller decides what that means (the file layer turns it into -2).
// - heapAlloc / heapRealloc / heapFree, the plain heap calls without those checks, for the few
//   big buffers of the runtime (the archive image, argument buffers, playlists, MP3 data).
// The global operator new and operator delete (plain, array, sized and nothrow forms; the aligned
// forms stay the library's) forward to memAlloc and memFree, so every engine object lives on the
// same heap. They stay conforming C++: new of 0 bytes gives a unique non-null block (1 byte is
// asked for), a failed request runs the new-handler loop and then throws std::bad_alloc from the
// throwing forms, the nothrow forms give null. They live in memory.cpp beside memAlloc, so any
// binary that links the runtime library and uses new pulls them in.
//
// Nothing here keeps state or locks; the C heap serves several threads at once (the loader thread
// allocates read buffers while the main thread allocates).
#pragma once

#include <cstddef>
#include <cstdint>

// A new block of n bytes; null when n is 0 or less or when the heap is exhausted.
void* memAlloc(std::ptrdiff_t n);
// p null: memAlloc(n). Otherwise the block resized to n bytes, contents kept up to the smaller
// size; null on failure, p then still valid. n of 0 or less is a failed request: null, p untouched
// (free blocks with memFree).
void* memRealloc(void* p, std::ptrdiff_t n);
// Frees a block of memAlloc or memRealloc; null is ignored.
void memFree(void* p);
// Sets n bytes at p to 0; nothing when n is 0 or less.
void memZero(void* p, std::ptrdiff_t n);
// Copies n bytes from src to dst; the ranges may overlap; nothing when n is 0 or less.
void memMove(void* dst, const void* src, std::ptrdiff_t n);

// The plain heap calls (malloc, realloc, free) without the checks above.
void* heapAlloc(std::size_t n);
void* heapRealloc(void* p, std::size_t n);
void heapFree(void* p);

// A plain record {data, size} that owns one block of memAlloc. It does not free itself: the owner
// calls release() (copies share the block; only one of them may release it).
struct HeapBlock {
    void* data = nullptr;
    std::uint32_t size = 0;

    // Frees data when it is not null and sets data and size to 0.
    void release();
};
