// Small block pools: fixed-size cells carved from blocks allocated as needed.
//
// A pool keeps an array of block pointers, the number of cells handed out from the blocks so far
// and the capacity (cells per block x blocks). A cell comes from the free list when it is not
// empty, otherwise it is the next unused cell of the last block; when every block is used up, the
// block-pointer array grows by one entry and a new block is allocated. A freed cell goes on the
// free list, which is threaded through the freed cells themselves. Blocks go back to the heap
// only when the pool dies; reset() makes every cell unused again and keeps the blocks.
//
// The pools hand out raw, suitably aligned storage; callers construct their objects in it.
#pragma once

#include <cstddef>
#include <new>

class CellPool {
public:
    // cellSize is rounded up to a multiple of the pointer size (the free list lives in the cells).
    CellPool(std::size_t cellSize, int cellsPerBlock);
    CellPool(const CellPool&) = delete;
    CellPool& operator=(const CellPool&) = delete;
    ~CellPool();

    // A cell, or null when the heap is exhausted. (The free list inline: the VM takes and gives
    // a cell for every String it makes.)
    void* alloc() {
        if (FreeCell* cell = free_) {
            free_ = cell->next;
            return cell;
        }
        return allocFresh();
    }
    // Puts the cell on the free list; null is ignored.
    void free(void* cell) {
        if (cell) free_ = ::new (cell) FreeCell{free_};
    }
    // Every cell unused again, free list empty; the blocks are kept for reuse.
    void reset();

    std::size_t cellSize() const { return cellSize_; }
    int cellsPerBlock() const { return cellsPerBlock_; }
    int blockCount() const { return blockCount_; }
    // Cells taken from the blocks so far (cells on the free list included).
    int handedOut() const { return handedOut_; }
    int capacity() const { return capacity_; }

private:
    struct FreeCell {
        FreeCell* next;
    };
    // A cell never handed out yet, from a new block when the last is full.
    void* allocFresh();

    unsigned char** blocks_ = nullptr;
    int blockCount_ = 0;
    int handedOut_ = 0;
    int capacity_ = 0;
    FreeCell* free_ = nullptr;
    std::size_t cellSize_;
    int cellsPerBlock_;
};

// 16-byte cells in blocks of 16.
class BlockPool4 : public CellPool {
public:
    static constexpr std::size_t kCellSize = 16;
    BlockPool4() : CellPool(kCellSize, 16) {}
};

// 32-byte cells in blocks of 16.
class BlockPool8 : public CellPool {
public:
    static constexpr std::size_t kCellSize = 32;
    BlockPool8() : CellPool(kCellSize, 16) {}
};

// The value cells of the hash maps: one pointer-sized word each, in blocks of 16.
class ValuePool : public CellPool {
public:
    ValuePool() : CellPool(sizeof(void*), 16) {}

    // A cell holding null, or null when the heap is exhausted.
    void** alloc();
    void free(void** cell) { CellPool::free(cell); }
};
