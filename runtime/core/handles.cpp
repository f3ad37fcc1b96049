#include "runtime/core/handles.h"

Handle HandleTable::add(void* object, HandleKind kind) {
    if (!object || kind == 0) return 0;
    std::lock_guard<std::mutex> guard(mutex_);
    std::uint32_t index;
    if (!free_.empty()) {
        index = free_.front();
        free_.pop_front();
    } else {
        if (slots_.size() >= kMaxSlots) return 0;
        index = static_cast<std::uint32_t>(slots_.size());
        slots_.push_back(Slot{});
    }
    Slot& slot = slots_[index];
    slot.object = object;
    slot.kind = kind;
    ++live_;
    return (static_cast<std::uint32_t>(slot.generation) << kIndexBits) | (index + 1);
}

void HandleTable::remove(Handle handle) {
    std::uint32_t index = (handle & kMaxSlots);
    if (index == 0) return;
    --index;
    std::lock_guard<std::mutex> guard(mutex_);
    if (index >= slots_.size()) return;
    Slot& slot = slots_[index];
    if (!slot.object || slot.generation != (handle >> kIndexBits)) return;
    slot.object = nullptr;
    slot.kind = 0;
    --live_;
    if (slot.generation == kMaxGeneration) return;  // retired: its handles could come back
    ++slot.generation;
    free_.push_back(index);
}

void* HandleTable::getRaw(Handle handle, HandleKind kind) const {
    std::uint32_t index = (handle & kMaxSlots);
    if (index == 0 || kind == 0) return nullptr;
    --index;
    std::lock_guard<std::mutex> guard(mutex_);
    if (index >= slots_.size()) return nullptr;
    const Slot& slot = slots_[index];
    if (!slot.object || slot.kind != kind || slot.generation != (handle >> kIndexBits)) return nullptr;
    return slot.object;
}

std::uint32_t HandleTable::liveCount() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return live_;
}

HandleTable& handles() {
    static HandleTable table;
    return table;
}
