// Handles: 32-bit numbers that stand for engine objects wherever the design keeps an address in a
// 32-bit place (a script object's "ptr" field, a VM value, a getInfo answer, a text command).
//
// A handle is a slot index and the slot's generation, never 0. A slot's generation advances each
// time the slot is freed, so a handle kept after its object died no longer matches and get() gives
// null. A slot whose generation would wrap is retired instead of reused, and freed slots are reused
// oldest first, so a stale handle is never taken for a new object. Each slot also keeps the kind
// its object was added with; a get() that asks for another kind gives null, so a number handed back
// by a script cannot turn one kind of object into another.
//
// The table grows as objects come: the first kFirstSlots slots give handles with bit 31 clear,
// (generation << kIndexBits) | (index + 1), generations up to kMaxGeneration; the slots after them
// (up to kWideSlots more, for the millions of live strings a script can make) give handles with bit
// 31 set, (generation << kWideIndexBits) | (index - kFirstSlots + 1), generations up to
// kMaxWideGeneration. Slots live in blocks that are never moved, so growing copies nothing.
//
// Callers treat a null result exactly as the design treats a null address; add() gives 0 when
// every slot is taken (or a limit set for tests is reached), which callers that cannot go on
// without a handle report as a fatal error.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

// Kinds are small numbers; each subsystem takes its own from handle_kinds.h.
using HandleKind = std::uint16_t;
using Handle = std::uint32_t;

class HandleTable {
public:
    static constexpr unsigned kIndexBits = 20;
    static constexpr std::uint32_t kFirstSlots = (1u << kIndexBits) - 1;
    static constexpr std::uint32_t kMaxGeneration = (1u << (31 - kIndexBits)) - 1;
    static constexpr unsigned kWideIndexBits = 25;
    static constexpr std::uint32_t kWideSlots = (1u << kWideIndexBits) - 1;
    static constexpr std::uint32_t kMaxWideGeneration = (1u << (31 - kWideIndexBits)) - 1;
    static constexpr std::uint32_t kMaxSlots = kFirstSlots + kWideSlots;

    HandleTable() = default;
    HandleTable(const HandleTable&) = delete;
    HandleTable& operator=(const HandleTable&) = delete;

    // A handle for object, or 0 when object is null, kind is 0 or every slot is taken.
    Handle add(void* object, HandleKind kind);
    // Forgets the handle; later gets with it give null. Stale or 0 handles are ignored.
    void remove(Handle handle);

    // The object, or null when the handle is 0, stale, or of another kind.
    void* getRaw(Handle handle, HandleKind kind) const;
    template <class T> T* get(Handle handle) const { return static_cast<T*>(getRaw(handle, T::kHandleKind)); }

    std::uint32_t liveCount() const;
    // add() gives 0 while this many handles are live (kMaxSlots: no limit besides the slots);
    // for tests of what callers do with a full table.
    void setLiveLimit(std::uint32_t limit);

private:
    // Twelve bytes, not sixteen: the table has a slot for every live String.
    struct [[gnu::packed, gnu::aligned(4)]] Slot {
        void* object = nullptr;
        std::uint16_t generation = 0;
        HandleKind kind = 0;
    };
    static constexpr unsigned kBlockBits = 16;
    static constexpr std::uint32_t kBlockSlots = 1u << kBlockBits;

    Slot& slot(std::uint32_t index) const { return blocks_[index >> kBlockBits][index & (kBlockSlots - 1)]; }
    // The slot index and generation a handle names; false for 0 and for numbers no slot can give.
    static bool decode(Handle handle, std::uint32_t& index, std::uint32_t& generation);
    static std::uint32_t maxGenerationOf(std::uint32_t index) { return index < kFirstSlots ? kMaxGeneration : kMaxWideGeneration; }

    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<Slot[]>> blocks_;
    std::uint32_t slotCount_ = 0;
    std::uint32_t liveLimit_ = kMaxSlots;
    std::deque<std::uint32_t> free_;
    std::uint32_t live_ = 0;
};

// The one table of the program.
HandleTable& handles();
