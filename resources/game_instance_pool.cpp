/*
 * Wraps a CellPool and counts the cells that are out. init drops a former pool first, so cells
 * taken before it must no longer be used.
 */
#include "resources/game_instance_pool.h"

#include <new>

void GameInstancePool::init() {
    deinit();
    cells_ = new (std::nothrow) CellPool(kCellSize, kNodesPerBlock);
}

void GameInstancePool::deinit() {
    delete cells_;
    cells_ = nullptr;
    live_ = 0;
}

void* GameInstancePool::alloc(std::size_t size) {
    if (!cells_ || size > kCellSize) return nullptr;
    void* cell = cells_->alloc();
    if (cell) ++live_;
    return cell;
}

void GameInstancePool::free(void* cell) {
    if (!cell || !cells_) return;
    cells_->free(cell);
    --live_;
}
