// StringBuffer: an interned text table. The VM has two: the type table (the descriptors that
// values carry) and the text table (method descriptors, native names and the contents of
// strings). An interned text is the pointer the table hands out; equal texts give the same
// pointer, so type tests and string equality are pointer comparisons.
//
// Each entry counts its references and remembers the String instance bound to it (at most one
// live String per text). An entry is one block: its bookkeeping sits in front of the text, so a
// holder of an interned pointer can add or drop a reference without hashing (TypeRef does).
//
// hashOf is the table's text hash as scripts and tools know it. It looks at the length and two
// characters only, so texts that differ elsewhere ("car1", "car2", ...) share it; slots are
// therefore chosen by a hash of every byte, and the slot array (1024 at first) doubles before seven
// slots in ten are taken, so a million strings still intern in constant time.
#pragma once

#include "runtime/core/cell_heap.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

class Instance;

class StringBuffer {
public:
    static constexpr int kInitialBuckets = 1024;
    // Short texts take a cell of 32 bytes. An entry may instead live in the cell of the String
    // made for its text (placeAt), in the String's last 16 bytes with its text after the String:
    // then its instance member is the String's own and the bits above the length say whose
    // String is bound (kBoundToCell, or one in rebound_), and who frees the cell, the String
    // when it goes unless the text is still listed, the table once the String went (kOrphan).
    // In a String's cell the instance member's first half is the String's handle and its second
    // the text's slot hash (the String leaves it alone), so that removing the text hashes nothing.
    struct Entry {
        StringBuffer* owner;
        union {
            Instance* instance;
            struct {
                std::uint32_t handle;
                std::uint32_t hash;
            } cell;
        };
        std::int32_t refs;
        std::uint32_t length;
        char text[1];
    };
    static constexpr std::uint32_t kLengthMask = 0x07FFFFFF;
    static constexpr std::uint32_t kUnlisted = 1u << 27, kInCell = 1u << 28, kBoundToCell = 1u << 29, kRebound = 1u << 30;
    static constexpr std::uint32_t kOrphan = 1u << 31;
    // Where a String's cell has its entry, and the bytes of a cell with a text of length n.
    static constexpr std::size_t kCellEntryOffset = 48;
    static constexpr std::size_t cellWithText(std::size_t n) { return kCellEntryOffset + offsetof(Entry, text) + n + 1; }

    // The hash that picks a text's slots (tests give one that crowds texts together).
    using SlotHash = std::uint64_t (*)(const char* text, std::size_t length);
    explicit StringBuffer(SlotHash slotHash = nullptr);
    StringBuffer(const StringBuffer&) = delete;
    StringBuffer& operator=(const StringBuffer&) = delete;
    ~StringBuffer();

    // The hash of a text of length n (characters as signed bytes).
    static std::int32_t hashOf(const char* text, std::size_t n);

    // Interns text (n bytes, which may hold no NUL) with one reference; returns the interned copy.
    const char* add(const char* text, std::size_t length);
    // An equal text with one more reference, or null; hash is what placeAt takes for it.
    const char* lookUp(const char* text, std::size_t length, std::uint64_t* hash);
    // Interns a text lookUp did not find, with one reference, in the cell of the String made for
    // it (cellWithText(length) bytes), bound to that String.
    const char* placeAt(Instance* cell, const char* text, std::size_t length, std::uint64_t hash);
    // The String whose cell holds the entry of interned went: true when the cell is to be freed
    // now (the text is no longer listed).
    static bool cellLeaves(const char* interned);
    // The String whose cell holds interned's entry, bound to it, goes with the only reference:
    // the text leaves the table and the caller frees the cell. False, with nothing done, when
    // anything else holds the text (or the table keeps released texts).
    static bool unlistCellText(const char* interned);
    // Fetches the slot that leads to interned's entry, when it is in a String's cell.
    static void prefetchSlot(const char* interned) {
        const Entry* e = entryOf(interned);
        if (e->length & kInCell) __builtin_prefetch(&e->owner->slots_[e->cell.hash & (e->owner->slotCount_ - 1)]);
    }
    // Whether unlistCellText would take interned.
    static bool heldOnce(const char* interned) {
        const Entry* e = entryOf(interned);
        return e->refs == 1 && (e->length & ~kLengthMask) == (kInCell | kBoundToCell);
    }
    const char* intern(const char* text);
    // Releases one reference of an equal text; unknown texts are ignored.
    void remove(const char* text);
    Instance* findInstance(const char* text) const;
    void setInstance(const char* text, Instance* instance);

    // The same for a pointer this table handed out: no hashing, no search.
    // (Inline: every value's type is held this way.)
    static void retain(const char* interned) {
        if (interned) ++entryOf(interned)->refs;
    }
    static void release(const char* interned) {
        if (!interned) return;
        Entry* e = entryOf(interned);
        if (--e->refs <= 0) e->owner->erase(e);
    }
    static Instance* boundInstance(const char* interned) {
        if (!interned) return nullptr;
        const Entry* e = entryOf(interned);
        if (!(e->length & kInCell)) return e->instance;
        if (e->length & kBoundToCell) return cellOf(e);
        return e->length & kRebound ? e->owner->reboundTo(e) : nullptr;
    }
    static void bindInstance(const char* interned, Instance* instance) {
        if (!interned) return;
        Entry* e = entryOf(interned);
        if (e->length & kInCell) e->owner->bindInCell(e, instance);
        else e->instance = instance;
    }
    static std::size_t lengthOf(const char* interned) { return interned ? entryOf(interned)->length & kLengthMask : 0; }

    // Removals in bulk (a collection's): from beginRemovals to endRemovals a removal only marks
    // its slot, and endRemovals closes every gap in one pass over the slots, which costs less
    // than moving slots up at each removal once a good part of the table goes. Meanwhile the
    // table takes removals only.
    void beginRemovals() { removing_ = true; }
    void endRemovals();
    std::size_t slotCount() const { return slotCount_; }

    int entryCount() const { return entries_; }
    // From now on a text whose last reference goes stays in the table until the table dies:
    // for a VM that shuts down and lets go of a million texts one by one, which the table's
    // destructor then frees at once.
    void keepReleasedEntries() { keepReleased_ = true; }
    // References held on an equal text; 0 when absent.
    int referenceCount(const char* text) const;

private:
    // The entry of an interned pointer: the text is the entry's last member.
    static Entry* entryOf(const char* interned) { return reinterpret_cast<Entry*>(const_cast<char*>(interned) - offsetof(Entry, text)); }
    static Instance* cellOf(const Entry* e) { return reinterpret_cast<Instance*>(const_cast<char*>(reinterpret_cast<const char*>(e)) - kCellEntryOffset); }
    static std::size_t lengthIn(const Entry* e) { return e->length & kLengthMask; }
    Instance* reboundTo(const Entry* e) const;
    void bindInCell(Entry* e, Instance* instance);
    // Grows the slots when one more entry would fill too many of them.
    void makeRoom();
    // Lists e in its slot.
    void insert(Entry* e, std::uint64_t hash);
    static std::uint64_t bucketHash(const char* text, std::size_t length);
    Entry* find(const char* text, std::size_t length, std::uint64_t hash) const;
    void erase(Entry* entry);
    // Takes entry's slot out of the probe runs; false when no slot leads to it.
    bool unlist(Entry* entry);
    void rehash(std::size_t count);
    Entry* newEntry(std::size_t length);
    void freeEntry(Entry* entry);

    // Open addressing with linear probes over slots of eight bytes: the entry's address (48 bits),
    // above it how far the slot is from the entry's home slot (255: that far or more) and 8 bits
    // of its text's hash, those from bit tagBase_ up. A probe passes a slot of another home or tag
    // without reading its entry, and a removal knows the homes of the slots it moves up without
    // hashing their texts. The tag's bits start just above the home's when the texts were last
    // hashed, so that a table grown up to eight times takes the homes' new bits from the tags;
    // only then is every text hashed again. 0 marks an empty slot. A removal closes its gap
    // (erase), so every slot is either empty or an entry's, but during removals in bulk.
    using Slot = std::uint64_t;
    static constexpr unsigned kDistanceShift = 48, kTagShift = 56;
    static constexpr Slot kAddressMask = (Slot{1} << kDistanceShift) - 1;
    static constexpr std::size_t kFar = 255;
    static Slot slotOf(Entry* entry, std::size_t distance, Slot tag);
    Slot tagOf(std::uint64_t hash) const { return (hash >> tagBase_) & 0xFF; }
    static Entry* entryIn(Slot slot) { return reinterpret_cast<Entry*>(static_cast<std::uintptr_t>(slot & kAddressMask)); }
    static std::size_t distanceIn(Slot slot) { return static_cast<std::size_t>(slot >> kDistanceShift) & kFar; }
    std::uint64_t slotHash(const char* text, std::size_t length) const { return slotHash_ ? slotHash_(text, length) : bucketHash(text, length); }
    // An entry in a String's cell keeps the low 32 bits of its hash (tables stay below 2^32 slots).
    std::size_t homeOf(const Entry* entry, std::size_t mask) const {
        if (entry->length & kInCell) return entry->cell.hash & mask;
        return static_cast<std::size_t>(slotHash(entry->text, lengthIn(entry))) & mask;
    }
    // The home of the entry in slot i.
    std::size_t homeAt(std::size_t i) const;
    Slot* slots_ = nullptr;
    std::size_t slotCount_ = 0;
    unsigned tagBase_ = 0;
    // The entries' cells are the table's own (the table is the main thread's), so that a table of
    // a million texts goes without visiting each; entries longer than a cell are counted apart.
    // Built with AddressSanitizer, every entry comes from the heap and goes back on its own.
    struct LongEntries;
    CellHeap cells_;
    std::unique_ptr<LongEntries> long_;
    // The Strings bound to texts that live in the cell of another (the first went, its text
    // stayed referenced, and a new String was made for it).
    std::unique_ptr<std::unordered_map<const Entry*, Instance*>> rebound_;
    int entries_ = 0;
    // Entries listed in Strings' cells.
    int inCells_ = 0;
    bool keepReleased_ = false;
    SlotHash slotHash_ = nullptr;
    // Removals in bulk: slots marked removed (kRemoved: no entry), and endRemovals' scratch.
    static constexpr Slot kRemoved = Slot{kFar} << kDistanceShift;
    bool removing_ = false;
    std::size_t removed_ = 0;
    std::vector<std::pair<Slot, std::size_t>> run_;
};
