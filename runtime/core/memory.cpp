#include "runtime/core/memory.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

void* memAlloc(std::ptrdiff_t n) {
    if (n <= 0) return nullptr;
    return std::malloc(static_cast<std::size_t>(n));
}

void* memRealloc(void* p, std::ptrdiff_t n) {
    if (!p) return memAlloc(n);
    if (n <= 0) return nullptr;
    return std::realloc(p, static_cast<std::size_t>(n));
}

void memFree(void* p) {
    std::free(p);  // free(null) does nothing
}

void memZero(void* p, std::ptrdiff_t n) {
    if (n > 0) std::memset(p, 0, static_cast<std::size_t>(n));
}

void memMove(void* dst, const void* src, std::ptrdiff_t n) {
    if (n > 0) std::memmove(dst, src, static_cast<std::size_t>(n));
}

void* heapAlloc(std::size_t n) { return std::malloc(n); }
void* heapRealloc(void* p, std::size_t n) { return std::realloc(p, n); }
void heapFree(void* p) { std::free(p); }

void HeapBlock::release() {
    if (data) memFree(data);
    data = nullptr;
    size = 0;
}

// The global allocation operators. Kept in this file so that the object file that defines memAlloc
// also defines them: a static-library link that needs either pulls in both.

namespace {

// The replaceable operator new's required behaviour: 0 bytes still give a unique block, a failure
// calls the installed new-handler and retries, and without a handler throws std::bad_alloc. A size
// that memAlloc cannot even express fails at once (no handler could make it fit).
void* allocateOrThrow(std::size_t n) {
    if (n > static_cast<std::size_t>(PTRDIFF_MAX)) throw std::bad_alloc();
    std::ptrdiff_t bytes = n == 0 ? 1 : static_cast<std::ptrdiff_t>(n);
    for (;;) {
        if (void* p = memAlloc(bytes)) return p;
        std::new_handler handler = std::get_new_handler();
        if (!handler) throw std::bad_alloc();
        handler();
    }
}

void* allocateOrNull(std::size_t n) noexcept {
    try {
        return allocateOrThrow(n);
    } catch (...) {
        return nullptr;
    }
}

}  // namespace

void* operator new(std::size_t n) { return allocateOrThrow(n); }
void* operator new[](std::size_t n) { return allocateOrThrow(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return allocateOrNull(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return allocateOrNull(n); }

void operator delete(void* p) noexcept { memFree(p); }
void operator delete[](void* p) noexcept { memFree(p); }
void operator delete(void* p, std::size_t) noexcept { memFree(p); }
void operator delete[](void* p, std::size_t) noexcept { memFree(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { memFree(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { memFree(p); }
