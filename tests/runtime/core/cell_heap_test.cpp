#include "runtime/core/cell_heap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace {

struct Cell {
    unsigned char* p;
    std::size_t size;
};

// Fills each cell with a byte of its own, so that cells that overlap show as a wrong byte.
void fill(const std::vector<Cell>& cells) {
    for (std::size_t i = 0; i < cells.size(); ++i) std::memset(cells[i].p, static_cast<int>(i & 0xFF), cells[i].size);
}

bool intact(const std::vector<Cell>& cells) {
    for (std::size_t i = 0; i < cells.size(); ++i)
        for (std::size_t j = 0; j < cells[i].size; ++j)
            if (cells[i].p[j] != static_cast<unsigned char>(i & 0xFF)) return false;
    return true;
}

} // namespace

TEST(CellHeap, CellsOfEverySizeAreAlignedAndApartAcrossBlocks) {
    CellHeap heap;
    std::vector<Cell> cells;
    // Every size up to past the biggest class, many times over, so that blocks run out mid-class.
    for (int round = 0; round < 150; ++round)
        for (std::size_t size : {1, 8, 16, 17, 40, 48, 100, 216, 255, 256, 257, 1000}) {
            auto* p = static_cast<unsigned char*>(heap.alloc(size));
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 16, 0u) << size;
            cells.push_back({p, size});
        }
    EXPECT_GT(heap.blockCount(), 1);
    fill(cells);
    EXPECT_TRUE(intact(cells));
    for (const Cell& c : cells) heap.free(c.p, c.size);
}

TEST(CellHeap, AFreedCellServesTheNextRequestOfItsClassOnly) {
    CellHeap heap;
    void* a = heap.alloc(40);
    void* b = heap.alloc(48);  // the same class as 40
    void* other = heap.alloc(100);
    heap.free(a, 40);
    heap.free(b, 48);
    EXPECT_NE(heap.alloc(64), a);  // another class takes fresh storage
    EXPECT_EQ(heap.alloc(33), b);  // last freed first
    EXPECT_EQ(heap.alloc(48), a);
    heap.free(other, 100);
    heap.free(nullptr, 40);  // ignored
}

TEST(CellHeap, FreeingAndMakingAgainTakesNoNewBlocks) {
    CellHeap heap;
    std::vector<Cell> cells;
    for (int i = 0; i < 5000; ++i) {
        std::size_t size = i % 2 ? 48 : 224;
        cells.push_back({static_cast<unsigned char*>(heap.alloc(size)), size});
    }
    int blocks = heap.blockCount();
    for (const Cell& c : cells) heap.free(c.p, c.size);
    for (Cell& c : cells) c.p = static_cast<unsigned char*>(heap.alloc(c.size));
    EXPECT_EQ(heap.blockCount(), blocks);
    fill(cells);
    EXPECT_TRUE(intact(cells));
    for (const Cell& c : cells) heap.free(c.p, c.size);
}

TEST(CellHeap, ThreadCellsMayBeFreedOnAnotherThreadAndOutliveTheirThread) {
    std::vector<Cell> made;
    std::thread maker([&made] {
        for (int i = 0; i < 1000; ++i) {
            auto* p = static_cast<unsigned char*>(cellAlloc(40));
            ASSERT_NE(p, nullptr);
            made.push_back({p, 40});
        }
        fill(made);
    });
    maker.join();
    // The maker has ended; its cells are still good here and go back to this thread's lists.
    EXPECT_TRUE(intact(made));
    for (const Cell& c : made) cellFree(c.p, c.size);
    std::vector<Cell> again;
    for (int i = 0; i < 1000; ++i) again.push_back({static_cast<unsigned char*>(cellAlloc(40)), 40});
    fill(again);
    EXPECT_TRUE(intact(again));
    for (const Cell& c : again) cellFree(c.p, c.size);
    cellFree(nullptr, 40);
}

TEST(CellHeap, ZeroBytesGiveACell) {
    void* p = cellAllocOrThrow(0);
    EXPECT_NE(p, nullptr);
    cellFree(p, 0);
}
