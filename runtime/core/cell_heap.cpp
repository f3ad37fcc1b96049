#include "runtime/core/cell_heap.h"

#include "runtime/core/memory.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

void* CellHeap::alloc(std::size_t size) {
    if (size > kMaxCell) return memAlloc(static_cast<std::ptrdiff_t>(size));
    return pools_[classOf(size)].alloc();
}

void CellHeap::free(void* cell, std::size_t size) {
    if (!cell) return;
    if (size > kMaxCell) memFree(cell);
    else pools_[classOf(size)].free(cell);
}

int CellHeap::blockCount() const {
    int blocks = 0;
    for (const CellPool& pool : pools_) blocks += pool.blockCount();
    return blocks;
}

namespace {

#ifdef VELMORA_CELLS_FROM_HEAP
constexpr std::size_t kSizeHeader = 16;  // keeps the cells 16-byte aligned
#else
// Never destroyed: cells of an ended thread may still be in use, and objects freed during the
// program's exit may come back after thread-local storage has gone.
CellHeap& threadCells() {
    thread_local CellHeap* cells = new CellHeap;
    return *cells;
}
#endif

} // namespace

void* cellAlloc(std::size_t size) noexcept {
#ifdef VELMORA_CELLS_FROM_HEAP
    // The size goes in front of the block, so that a cell given back with another size than it was
    // made with (which would break the classes of the cells) fails here rather than in a release
    // build.
    if (size > static_cast<std::size_t>(PTRDIFF_MAX) - kSizeHeader) return nullptr;
    auto* block = static_cast<unsigned char*>(memAlloc(static_cast<std::ptrdiff_t>(kSizeHeader + size)));
    if (!block) return nullptr;
    std::memcpy(block, &size, sizeof size);
    return block + kSizeHeader;
#else
    return threadCells().alloc(size);
#endif
}

void cellFree(void* cell, std::size_t size) noexcept {
#ifdef VELMORA_CELLS_FROM_HEAP
    if (!cell) return;
    unsigned char* block = static_cast<unsigned char*>(cell) - kSizeHeader;
    std::size_t made;
    std::memcpy(&made, block, sizeof made);
    if (made != size) {
        std::fprintf(stderr, "cellFree: a cell of %zu bytes given back as %zu bytes\n", made, size);
        std::abort();
    }
    memFree(block);
#else
    threadCells().free(cell, size);
#endif
}

void* cellAllocOrThrow(std::size_t size) {
    for (;;) {
        if (void* cell = cellAlloc(size)) return cell;
        std::new_handler handler = std::get_new_handler();
        if (!handler) throw std::bad_alloc();
        handler();
    }
}
