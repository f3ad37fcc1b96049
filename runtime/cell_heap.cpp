#include "runtime/cell_heap.h"

#include "runtime/memory.h"

#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define VELMORA_CELLS_FROM_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELMORA_CELLS_FROM_HEAP 1
#endif
#endif

CellHeap::~CellHeap() {
    while (Block* block = blocks_) {
        blocks_ = block->next;
        memFree(block);
    }
}

void* CellHeap::carve(std::size_t cls) {
    std::size_t bytes = (cls + 1) * kGranule;
    if (static_cast<std::size_t>(end_ - top_) < bytes) {
        // What is left of the old block is too small for this class; the next blocks serve it.
        void* raw = memAlloc(static_cast<std::ptrdiff_t>(kBlockBytes));
        if (!raw) return nullptr;
        Block* block = static_cast<Block*>(raw);
        block->next = blocks_;
        blocks_ = block;
        ++blockCount_;
        top_ = static_cast<unsigned char*>(raw) + kGranule;  // the link keeps the first granule
        end_ = static_cast<unsigned char*>(raw) + kBlockBytes;
    }
    void* cell = top_;
    top_ += bytes;
    return cell;
}

void* CellHeap::alloc(std::size_t size) {
    if (size > kMaxCell) return memAlloc(static_cast<std::ptrdiff_t>(size));
    std::size_t cls = classOf(size);
    if (FreeCell* cell = free_[cls]) {
        free_[cls] = cell->next;
        return cell;
    }
    return carve(cls);
}

void CellHeap::free(void* cell, std::size_t size) {
    if (!cell) return;
    if (size > kMaxCell) {
        memFree(cell);
        return;
    }
    std::size_t cls = classOf(size);
    free_[cls] = ::new (cell) FreeCell{free_[cls]};
}

namespace {

#ifndef VELMORA_CELLS_FROM_HEAP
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
    return memAlloc(static_cast<std::ptrdiff_t>(size ? size : 1));
#else
    return threadCells().alloc(size);
#endif
}

void cellFree(void* cell, std::size_t size) noexcept {
#ifdef VELMORA_CELLS_FROM_HEAP
    (void)size;
    memFree(cell);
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
