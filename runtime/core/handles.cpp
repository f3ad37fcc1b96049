#include "runtime/core/handles.h"

bool HandleTable::decode(Handle handle, std::uint32_t& index, std::uint32_t& generation) {
    std::uint32_t local;
    if (handle & 0x80000000u) {
        local = handle & kWideSlots;
        generation = (handle >> kWideIndexBits) & kMaxWideGeneration;
        index = kFirstSlots + local - 1;
    } else {
        local = handle & kFirstSlots;
        generation = handle >> kIndexBits;
        index = local - 1;
    }
    return local != 0;
}

Handle HandleTable::add(void* object, HandleKind kind) {
    if (!object || kind == 0) return 0;
    std::lock_guard<std::mutex> guard(mutex_);
    if (live_ >= liveLimit_) return 0;
    std::uint32_t index;
    if (!free_.empty()) {
        index = free_.front();
        free_.pop_front();
    } else {
        if (slotCount_ >= kMaxSlots) return 0;
        if ((slotCount_ >> kBlockBits) >= blocks_.size()) blocks_.emplace_back(new Slot[kBlockSlots]);
        index = slotCount_++;
    }
    Slot& s = slot(index);
    s.object = object;
    s.kind = kind;
    ++live_;
    if (index < kFirstSlots) return (static_cast<std::uint32_t>(s.generation) << kIndexBits) | (index + 1);
    return 0x80000000u | (static_cast<std::uint32_t>(s.generation) << kWideIndexBits) | (index - kFirstSlots + 1);
}

void HandleTable::remove(Handle handle) {
    std::uint32_t index, generation;
    if (!decode(handle, index, generation)) return;
    std::lock_guard<std::mutex> guard(mutex_);
    if (index >= slotCount_) return;
    Slot& s = slot(index);
    if (!s.object || s.generation != generation) return;
    s.object = nullptr;
    s.kind = 0;
    --live_;
    if (s.generation == maxGenerationOf(index)) return;  // retired: its handles could come back
    ++s.generation;
    free_.push_back(index);
}

void* HandleTable::getRaw(Handle handle, HandleKind kind) const {
    std::uint32_t index, generation;
    if (kind == 0 || !decode(handle, index, generation)) return nullptr;
    std::lock_guard<std::mutex> guard(mutex_);
    if (index >= slotCount_) return nullptr;
    const Slot& s = slot(index);
    if (!s.object || s.kind != kind || s.generation != generation) return nullptr;
    return s.object;
}

std::uint32_t HandleTable::liveCount() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return live_;
}

void HandleTable::setLiveLimit(std::uint32_t limit) {
    std::lock_guard<std::mutex> guard(mutex_);
    liveLimit_ = limit < kMaxSlots ? limit : kMaxSlots;
}

HandleTable& handles() {
    static HandleTable table;
    return table;
}
