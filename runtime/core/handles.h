// Handles: 32-bit numbers that stand for engine objects wherever the design keeps an address in a
// 32-bit place (a script object's "ptr" field, a VM value, a getInfo answer, a text command).
//
// A handle is (generation << kIndexBits) | (slot index + 1), never 0. A slot's generation advances
// each time the slot is freed, so a handle kept after its object died no longer matches and get()
// gives null. A slot whose generation would wrap is retired instead of reused, and freed slots are
// reused oldest first, so a stale handle is never taken for a new object. Each slot also keeps the
// kind its object was added with; a get() that asks for another kind gives null, so a number handed
// back by a script cannot turn one kind of object into another.
//
// Callers treat a null result exactly as the design treats a null address.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

// Kinds are small numbers; each subsystem takes its own from handle_kinds.h.
using HandleKind = std::uint16_t;
using Handle = std::uint32_t;

class HandleTable {
public:
    static constexpr unsigned kIndexBits = 20;
    static constexpr std::uint32_t kMaxSlots = (1u << kIndexBits) - 1;
    static constexpr std::uint32_t kMaxGeneration = (1u << (32 - kIndexBits)) - 1;

    // A handle for object, or 0 when object is null, kind is 0 or the table is full.
    Handle add(void* object, HandleKind kind);
    // Forgets the handle; later gets with it give null. Stale or 0 handles are ignored.
    void remove(Handle handle);

    // The object, or null when the handle is 0, stale, or of another kind.
    void* getRaw(Handle handle, HandleKind kind) const;
    template <class T> T* get(Handle handle) const { return static_cast<T*>(getRaw(handle, T::kHandleKind)); }

    std::uint32_t liveCount() const;

private:
    struct Slot {
        void* object = nullptr;
        std::uint16_t generation = 0;
        HandleKind kind = 0;
    };
    mutable std::mutex mutex_;
    std::vector<Slot> slots_;
    std::deque<std::uint32_t> free_;
    std::uint32_t live_ = 0;
};

// The one table of the program.
HandleTable& handles();
