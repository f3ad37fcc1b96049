// Cells for the small objects that the script VM makes and drops by the hundred thousand between
// two frames: values, script objects, interned texts. After a collection has freed them all at
// once, the C heap reuses such numbers of blocks slowly (it merges and sorts them first), and the
// objects of the next frame land scattered over memory. Here each size class keeps a free list of
// its own, reused last-freed first, so the next frame's objects take the cells just freed.
//
// A CellHeap hands out cells of up to kMaxCell bytes, in classes of kGranule bytes: one CellPool
// per class, whose blocks hold about kBlockBytes each. Bigger requests go to the heap itself.
// Blocks go back to the heap only when the CellHeap dies. It takes no lock.
//
// cellAlloc / cellFree serve the calling thread from a CellHeap of its own, which never dies: a
// cell may be freed on another thread than the one that made it (it then joins the freeing
// thread's lists), and a thread's cells stay valid after it ends. Built with AddressSanitizer,
// they go straight to the heap, so that the sanitizer still sees every object and every leak, and
// a cell given back with another size than it was made with stops the program.
#pragma once

#include "runtime/core/block_pool.h"

#include <array>
#include <cstddef>
#include <utility>

// Built with AddressSanitizer, cells come from the heap one by one (see cellAlloc).
#if defined(__SANITIZE_ADDRESS__)
#define VELMORA_CELLS_FROM_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELMORA_CELLS_FROM_HEAP 1
#endif
#endif

#ifdef VELMORA_CELLS_FROM_HEAP
inline constexpr bool kCellsFromHeap = true;
#else
inline constexpr bool kCellsFromHeap = false;
#endif

class CellHeap {
public:
    static constexpr std::size_t kGranule = 16;
    static constexpr std::size_t kMaxCell = 256;
    static constexpr std::size_t kBlockBytes = 64 * 1024;

    CellHeap() : pools_(makePools(std::make_index_sequence<kClasses>())) {}
    CellHeap(const CellHeap&) = delete;
    CellHeap& operator=(const CellHeap&) = delete;

    // A cell of at least size bytes (16-byte aligned), or null when the heap is exhausted.
    void* alloc(std::size_t size) { return size > kMaxCell ? allocLarge(size) : pools_[classOf(size)].alloc(); }
    // Gives back a cell of alloc(size), size as asked for then; null is ignored.
    void free(void* cell, std::size_t size) {
        if (size > kMaxCell) freeLarge(cell);
        else pools_[classOf(size)].free(cell);
    }

    // Blocks taken from the heap for cells so far.
    int blockCount() const;

private:
    static constexpr std::size_t kClasses = kMaxCell / kGranule;
    static std::size_t classOf(std::size_t size) { return size ? (size - 1) / kGranule : 0; }
    static void* allocLarge(std::size_t size);
    static void freeLarge(void* cell);
    template <std::size_t... I> static std::array<CellPool, kClasses> makePools(std::index_sequence<I...>) {
        return {CellPool((I + 1) * kGranule, static_cast<int>(kBlockBytes / ((I + 1) * kGranule)))...};
    }

    std::array<CellPool, kClasses> pools_;
};

// cellAlloc: the calling thread's cells (or the heap under AddressSanitizer); null when memory is
// exhausted. cellFree: gives back a cell of cellAlloc(size) made on any thread; null is ignored.
#ifdef VELMORA_CELLS_FROM_HEAP
void* cellAlloc(std::size_t size) noexcept;
void cellFree(void* cell, std::size_t size) noexcept;
#else
namespace cell_heap_detail {
// The calling thread's heap, made on its first cell and never destroyed: cells of an ended thread
// may still be in use, and objects freed during the program's exit may come back after
// thread-local storage has gone. Inline: the VM takes and gives cells by the million.
inline constinit thread_local CellHeap* threadHeap = nullptr;
CellHeap& makeThreadHeap();
inline CellHeap& threadCells() {
    CellHeap* cells = threadHeap;
    return cells ? *cells : makeThreadHeap();
}
} // namespace cell_heap_detail

inline void* cellAlloc(std::size_t size) noexcept { return cell_heap_detail::threadCells().alloc(size); }
inline void cellFree(void* cell, std::size_t size) noexcept { cell_heap_detail::threadCells().free(cell, size); }
#endif

// cellAllocOrThrow once cellAlloc gave null.
void* cellAllocOrThrowSlow(std::size_t size);
// cellAlloc that throws std::bad_alloc, for class-specific operator new.
inline void* cellAllocOrThrow(std::size_t size) {
    if (void* cell = cellAlloc(size)) return cell;
    return cellAllocOrThrowSlow(size);
}
