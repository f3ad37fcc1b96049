/*
 * Takes the rare cases the inline calls pass on, a fresh slot or a thread not yet known as owner,
 * and frees the blocks.
 */
#include "runtime/core/handles.h"

#include "runtime/core/error.h"

constinit handles_detail::ProgramTable handles_detail::g_program;

HandleTable::~HandleTable() {
    for (Slot* block : blocks_) delete[] block;
}

Handle HandleTable::addCold(void* object, HandleKind kind) {
    if (live_ >= liveLimit_) return 0;
    std::uint32_t index;
    if (freeHead_ != kNoSlot) {
        index = freeHead_;
        freeHead_ = static_cast<std::uint32_t>(slot(index).next);
    } else {
        if (slotCount_ >= kMaxSlots) return 0;
        Slot*& block = blocks_[slotCount_ >> kBlockBits];
        // Index 65536 opens block 1; slotCount_ grows only afterwards, so a throwing new leaves it
        // unchanged.
        if (!block) block = new Slot[kBlockSlots]();
        index = slotCount_++;
    }
    return fill(slot(index), index, object, kind);
}

void HandleTable::adoptOrRefuse() const {
    if (!owner_) {
        // Each live thread has its own threadMark, so its address identifies the thread.
        owner_ = &threadMark;
        return;
    }
    fatalError("HandleTable: used from a thread that does not own it");
}
