/*
 * Carves fresh cells in order out of heap blocks, for when the inline free list has nothing to
 * give.
 */
#include "runtime/core/block_pool.h"

#include <cstdlib>
#include <new>

// With 8-byte pointers, a request of 20 becomes (20 + 7) / 8 * 8 = 24, and anything below 8
// becomes 8.
CellPool::CellPool(std::size_t cellSize, int cellsPerBlock)
    : cellSize_((cellSize < sizeof(FreeCell) ? sizeof(FreeCell) : cellSize + sizeof(FreeCell) - 1) /
                sizeof(FreeCell) * sizeof(FreeCell)),
      cellsPerBlock_(cellsPerBlock < 1 ? 1 : cellsPerBlock) {}

CellPool::~CellPool() {
    for (int i = 0; i < blockCount_; ++i) std::free(blocks_[i]);
    std::free(blocks_);
}

void* CellPool::allocFresh() {
    if (handedOut_ == capacity_) {
        unsigned char* block = static_cast<unsigned char*>(std::malloc(cellSize_ * cellsPerBlock_));
        if (!block) return nullptr;
        // A failed realloc leaves the old array valid, so freeing the new block leaves the pool as
        // it was.
        void* grown = std::realloc(blocks_, sizeof(unsigned char*) * (blockCount_ + 1));
        if (!grown) {
            std::free(block);
            return nullptr;
        }
        blocks_ = static_cast<unsigned char**>(grown);
        blocks_[blockCount_++] = block;
        capacity_ += cellsPerBlock_;
    }
    // After a reset the blocks fill again from the first one.
    unsigned char* block = blocks_[handedOut_ / cellsPerBlock_];
    void* cell = block + cellSize_ * (handedOut_ % cellsPerBlock_);
    ++handedOut_;
    return cell;
}

void CellPool::reset() {
    handedOut_ = 0;
    // Kept entries would be handed out a second time once the count restarts.
    free_ = nullptr;
}

void** ValuePool::alloc() {
    void* cell = CellPool::alloc();
    return cell ? ::new (cell) void*(nullptr) : nullptr;
}
