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
// A table belongs to the thread that first uses it: for the program's table, the engine's
// thread, which runs the scripts and makes and destroys every object with a handle (the loader's
// and the timers' threads never reach it). It takes no lock, so that the VM, which adds and
// removes a handle for every String it makes and frees, pays a few loads and stores for it; a use
// from another thread is a fatal error instead of a race.
//
// Callers treat a null result exactly as the design treats a null address; add() gives 0 when
// every slot is taken (or a limit set for tests is reached), which callers that cannot go on
// without a handle report as a fatal error.
#pragma once

#include <cstdint>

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

    constexpr HandleTable() = default;
    HandleTable(const HandleTable&) = delete;
    HandleTable& operator=(const HandleTable&) = delete;
    ~HandleTable();

    // A handle for object, or 0 when object is null, kind is 0 or every slot is taken.
    Handle add(void* object, HandleKind kind) {
        if (!object || kind == 0) return 0;
        checkThread();
        if (live_ >= liveLimit_ || freeHead_ == kNoSlot) [[unlikely]]
            return addCold(object, kind);
        std::uint32_t index = freeHead_;
        Slot& s = slot(index);
        freeHead_ = static_cast<std::uint32_t>(s.next);
        return fill(s, index, object, kind);
    }

    // Forgets the handle; later gets with it give null. Stale or 0 handles are ignored.
    void remove(Handle handle) {
        std::uint32_t index, generation;
        if (!decode(handle, index, generation)) return;
        checkThread();
        if (index >= slotCount_) return;
        Slot& s = slot(index);
        if (s.kind == 0 || s.generation != generation) return;
        s.kind = 0;
        --live_;
        if (s.generation == maxGenerationOf(index)) {  // retired: its handles could come back
            s.object = nullptr;
            return;
        }
        ++s.generation;
        s.next = kNoSlot;
        if (freeHead_ == kNoSlot) {
            freeHead_ = index;
        } else {
            slot(freeTail_).next = index;
        }
        freeTail_ = index;
    }

    // The object, or null when the handle is 0, stale, or of another kind.
    void* getRaw(Handle handle, HandleKind kind) const {
        std::uint32_t index, generation;
        if (kind == 0 || !decode(handle, index, generation)) return nullptr;
        checkThread();
        if (index >= slotCount_) return nullptr;
        const Slot& s = slot(index);
        if (s.kind != kind || s.generation != generation) return nullptr;
        return s.object;
    }
    template <class T> T* get(Handle handle) const { return static_cast<T*>(getRaw(handle, T::kHandleKind)); }

    std::uint32_t liveCount() const { return live_; }
    // add() gives 0 while this many handles are live (kMaxSlots: no limit besides the slots);
    // for tests of what callers do with a full table.
    void setLiveLimit(std::uint32_t limit) { liveLimit_ = limit < kMaxSlots ? limit : kMaxSlots; }

private:
    // Twelve bytes, not sixteen: the table has a slot for every live String. A free slot (kind 0)
    // holds the index of the next free one in place of its object. Blocks start zeroed.
    struct [[gnu::packed, gnu::aligned(4)]] Slot {
        union {
            void* object;
            std::uint64_t next;
        };
        std::uint16_t generation;
        HandleKind kind;
    };
    static constexpr unsigned kBlockBits = 16;
    static constexpr std::uint32_t kBlockSlots = 1u << kBlockBits;
    static constexpr std::uint32_t kMaxBlocks = (kMaxSlots + kBlockSlots - 1) / kBlockSlots;
    static constexpr std::uint32_t kNoSlot = 0xFFFFFFFFu;

    Slot& slot(std::uint32_t index) const { return blocks_[index >> kBlockBits][index & (kBlockSlots - 1)]; }
    // The slot index and generation a handle names; false for 0 and for numbers no slot can give.
    static bool decode(Handle handle, std::uint32_t& index, std::uint32_t& generation) {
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
    static std::uint32_t maxGenerationOf(std::uint32_t index) { return index < kFirstSlots ? kMaxGeneration : kMaxWideGeneration; }
    Handle fill(Slot& s, std::uint32_t index, void* object, HandleKind kind) {
        s.object = object;
        s.kind = kind;
        ++live_;
        if (index < kFirstSlots) return (static_cast<std::uint32_t>(s.generation) << kIndexBits) | (index + 1);
        return 0x80000000u | (static_cast<std::uint32_t>(s.generation) << kWideIndexBits) | (index - kFirstSlots + 1);
    }
    // add() when no freed slot waits or the limit is reached: a new slot, a new block for it.
    Handle addCold(void* object, HandleKind kind);

    // The first thread to use the table is its owner; any other one ends the program.
    void checkThread() const {
        if (owner_ != &threadMark) [[unlikely]]
            adoptOrRefuse();
    }
    void adoptOrRefuse() const;
    static inline constinit thread_local char threadMark = 0;

    Slot* blocks_[kMaxBlocks] = {};
    std::uint32_t slotCount_ = 0;
    std::uint32_t liveLimit_ = kMaxSlots;
    std::uint32_t freeHead_ = kNoSlot;
    std::uint32_t freeTail_ = kNoSlot;
    std::uint32_t live_ = 0;
    mutable const char* owner_ = nullptr;
};

namespace handles_detail {
// Never destroyed: objects that die in the program's exit still remove their handles.
union ProgramTable {
    HandleTable table;
    constexpr ProgramTable() : table() {}
    ~ProgramTable() {}
};
extern constinit ProgramTable g_program;
}  // namespace handles_detail

// The one table of the program.
inline HandleTable& handles() { return handles_detail::g_program.table; }
