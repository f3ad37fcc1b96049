// GameInstancePool: the memory of game-object nodes. Cells of kCellSize bytes, carved from blocks
// of 1024 cells that are made as needed; a freed cell goes on the free list; the blocks go back to
// the heap at deinit. The engine makes it at init and drops it at deinit.
#pragma once

#include "runtime/core/block_pool.h"

#include <cstddef>

class GameInstancePool {
public:
    static constexpr int kNodesPerBlock = 1024;
    // Room for a game-object node with its payload; a class that does not fit gets no cell.
    static constexpr std::size_t kCellSize = 1024;

    GameInstancePool() = default;
    GameInstancePool(const GameInstancePool&) = delete;
    GameInstancePool& operator=(const GameInstancePool&) = delete;
    ~GameInstancePool() { deinit(); }

    void init();
    // Frees every block; cells handed out are gone with them.
    void deinit();
    bool isReady() const { return cells_ != nullptr; }

    // A cell for an object of size bytes; null when the pool is not made, size does not fit a
    // cell, or memory ran out.
    void* alloc(std::size_t size);
    // Puts a cell back; null is ignored.
    void free(void* cell);

    int liveCount() const { return live_; }
    int blockCount() const { return cells_ ? cells_->blockCount() : 0; }

private:
    CellPool* cells_ = nullptr;
    int live_ = 0;
};
