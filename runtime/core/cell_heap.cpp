#include "runtime/core/cell_heap.h"

#include "runtime/core/memory.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

void* CellHeap::allocLarge(std::size_t size) { return memAlloc(static_cast<std::ptrdiff_t>(size)); }

void CellHeap::freeLarge(void* cell) {
    if (cell) memFree(cell);
}

int CellHeap::blockCount() const {
    int blocks = 0;
    for (const CellPool& pool : pools_) blocks += pool.blockCount();
    return blocks;
}

namespace {

#ifdef VELMORA_CELLS_FROM_HEAP
constexpr std::size_t kSizeHeader = 16;  // keeps the cells 16-byte aligned
#endif

} // namespace

#ifndef VELMORA_CELLS_FROM_HEAP
CellHeap& cell_heap_detail::makeThreadHeap() {
    threadHeap = new CellHeap;
    return *threadHeap;
}
#endif

#ifdef VELMORA_CELLS_FROM_HEAP
// The size goes in front of the block, so that a cell given back with another size than it was
// made with (which would break the classes of the cells) fails here rather than in a release
// build.
void* cellAlloc(std::size_t size) noexcept {
    if (size > static_cast<std::size_t>(PTRDIFF_MAX) - kSizeHeader) return nullptr;
    auto* block = static_cast<unsigned char*>(memAlloc(static_cast<std::ptrdiff_t>(kSizeHeader + size)));
    if (!block) return nullptr;
    std::memcpy(block, &size, sizeof size);
    return block + kSizeHeader;
}

void cellFree(void* cell, std::size_t size) noexcept {
    if (!cell) return;
    unsigned char* block = static_cast<unsigned char*>(cell) - kSizeHeader;
    std::size_t made;
    std::memcpy(&made, block, sizeof made);
    if (made != size) {
        std::fprintf(stderr, "cellFree: a cell of %zu bytes given back as %zu bytes\n", made, size);
        std::abort();
    }
    memFree(block);
}
#endif

void* cellAllocOrThrowSlow(std::size_t size) {
    for (;;) {
        if (void* cell = cellAlloc(size)) return cell;
        std::new_handler handler = std::get_new_handler();
        if (!handler) throw std::bad_alloc();
        handler();
    }
}
