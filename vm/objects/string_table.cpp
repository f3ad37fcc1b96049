#include "vm/objects/string_table.h"

#include "vm/vm_error.h"
#include "runtime/core/cell_heap.h"

#include <cstddef>
#include <cstring>
#include <new>
#include <unordered_set>

namespace {

std::size_t entryBytes(std::size_t length) { return offsetof(StringBuffer::Entry, text) + length + 1; }

} // namespace

struct StringBuffer::LongEntries {
    std::unordered_set<Entry*> entries;
};

StringBuffer::StringBuffer(SlotHash slotHash) : slotHash_(slotHash) {}

StringBuffer::Entry* StringBuffer::newEntry(std::size_t length) {
    std::size_t bytes = entryBytes(length);
    if (kCellsFromHeap) return static_cast<Entry*>(cellAlloc(bytes));
    void* cell = cells_.alloc(bytes);
    if (cell && bytes > CellHeap::kMaxCell) {
        if (!long_) long_ = std::make_unique<LongEntries>();
        long_->entries.insert(static_cast<Entry*>(cell));
    }
    return static_cast<Entry*>(cell);
}

void StringBuffer::freeEntry(Entry* entry) {
    std::size_t length = lengthIn(entry);
    if (entry->length & kInCell) {
        --inCells_;
        if (entry->length & kRebound) rebound_->erase(entry);
        // The String frees its cell when it goes; once it went, the last reference does.
        if (entry->length & kOrphan) cellFree(cellOf(entry), cellWithText(length));
        else entry->length = (entry->length | kUnlisted) & ~(kBoundToCell | kRebound);
        return;
    }
    std::size_t bytes = entryBytes(length);
    if (kCellsFromHeap) return cellFree(entry, bytes);
    if (bytes > CellHeap::kMaxCell) long_->entries.erase(entry);
    cells_.free(entry, bytes);
}

StringBuffer::~StringBuffer() {
    if (kCellsFromHeap || inCells_ > 0) {
        // The slots go in the order of the hash, the entries they lead to anywhere: those a few
        // slots on are fetched meanwhile, or a million Strings' cells cost a miss each.
        constexpr std::size_t kAhead = 16;
        for (std::size_t i = 0; i < slotCount_; ++i) {
            if (i + kAhead < slotCount_ && slots_[i + kAhead]) __builtin_prefetch(entryIn(slots_[i + kAhead]), 1);
            Entry* e = entryIn(slots_[i]);
            if (!e) continue;
            if (kCellsFromHeap || (e->length & kInCell)) freeEntry(e);
        }
    }
    if (!kCellsFromHeap && long_)
        for (Entry* e : long_->entries) cells_.free(e, entryBytes(lengthIn(e)));
    delete[] slots_;
}

bool StringBuffer::cellLeaves(const char* interned) {
    Entry* e = entryOf(interned);
    if (e->length & kUnlisted) return true;
    e->length = (e->length | kOrphan) & ~kBoundToCell;
    return false;
}

Instance* StringBuffer::reboundTo(const Entry* e) const {
    auto at = rebound_->find(e);
    return at == rebound_->end() ? nullptr : at->second;
}

void StringBuffer::bindInCell(Entry* e, Instance* instance) {
    // The common cases: the cell's own String bound, and unbound.
    if (!(e->length & (kRebound | kOrphan)) && (!instance || instance == cellOf(e))) {
        e->length = instance ? e->length | kBoundToCell : e->length & ~kBoundToCell;
        return;
    }
    if (e->length & kRebound) rebound_->erase(e);
    e->length &= ~(kBoundToCell | kRebound);
    if (!instance) return;
    if (instance == cellOf(e) && !(e->length & kOrphan)) {
        e->length |= kBoundToCell;
        return;
    }
    if (!rebound_) rebound_ = std::make_unique<std::unordered_map<const Entry*, Instance*>>();
    (*rebound_)[e] = instance;
    e->length |= kRebound;
}

std::uint64_t StringBuffer::bucketHash(const char* text, std::size_t n) {
    // Eight bytes a step, each step a multiply and a shift, so that a text of 30 bytes costs four
    // steps rather than 30 dependent multiplies; the last step takes the bytes left over.
    constexpr std::uint64_t kMul = 0xBF58476D1CE4E5B9ull;
    std::uint64_t h = 0x9E3779B97F4A7C15ull ^ n;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, text + i, 8);
        h = (h ^ w) * kMul;
        h ^= h >> 31;
    }
    // The bytes left over in two loads of four (which may overlap) or three of one, rather than
    // a copy of a length known only here (a call).
    if (std::size_t left = n - i) {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(text + i);
        std::uint64_t w;
        if (left >= 4) {
            std::uint32_t a, b;
            std::memcpy(&a, p, 4);
            std::memcpy(&b, p + left - 4, 4);
            w = a | std::uint64_t{b} << 32;
        } else {
            w = p[0] | std::uint64_t{p[left / 2]} << 8 | std::uint64_t{p[left - 1]} << 16;
        }
        h = (h ^ w) * kMul;
        h ^= h >> 31;
    }
    // The slots take the low bits and the tag the high ones: every bit of the words reaches both.
    h *= 0x94D049BB133111EBull;
    return h ^ (h >> 29);
}

StringBuffer::Slot StringBuffer::slotOf(Entry* entry, std::size_t distance, Slot tag) {
    Slot address = static_cast<Slot>(reinterpret_cast<std::uintptr_t>(entry));
    if (address & ~kAddressMask) vmError("StringBuffer: a text's address takes more than 48 bits");
    Slot far = distance < kFar ? distance : kFar;
    return address | far << kDistanceShift | tag << kTagShift;
}

std::size_t StringBuffer::homeAt(std::size_t i) const {
    std::size_t mask = slotCount_ - 1;
    std::size_t distance = distanceIn(slots_[i]);
    return distance < kFar ? (i - distance) & mask : homeOf(entryIn(slots_[i]), mask);
}

void StringBuffer::rehash(std::size_t count) {
    Slot* grown = new (std::nothrow) Slot[count]();
    if (!grown) {
        if (slots_ && static_cast<std::size_t>(entries_) < slotCount_ - 1) return; // still room
        vmError("StringBuffer: out of memory");
    }
    auto bitsOf = [](std::size_t n) {
        unsigned bits = 0;
        while (n >> (bits + 1)) ++bits;
        return bits;
    };
    unsigned oldBits = slotCount_ ? bitsOf(slotCount_) : 0, newBits = bitsOf(count);
    bool fromTags = slotCount_ && newBits - tagBase_ <= 8;
    unsigned base = fromTags ? tagBase_ : newBits;
    std::size_t oldMask = slotCount_ - 1, mask = count - 1;
    for (std::size_t i = 0; i < slotCount_; ++i) {
        Slot slot = slots_[i];
        Entry* e = entryIn(slot);
        if (!e) continue;
        std::size_t home, distance = distanceIn(slot);
        Slot tag = slot >> kTagShift;
        if (fromTags && distance < kFar) {
            std::size_t high = static_cast<std::size_t>(tag >> (oldBits - base)) & ((std::size_t{1} << (newBits - oldBits)) - 1);
            home = ((i - distance) & oldMask) | high << oldBits;
        } else {
            std::uint64_t hash = slotHash(e->text, lengthIn(e));
            home = static_cast<std::size_t>(hash) & mask;
            tag = (hash >> base) & 0xFF;
        }
        distance = 0;
        std::size_t j = home;
        for (; grown[j]; j = (j + 1) & mask) ++distance;
        grown[j] = slotOf(e, distance, tag);
    }
    delete[] slots_;
    slots_ = grown;
    slotCount_ = count;
    tagBase_ = base;
}

std::int32_t StringBuffer::hashOf(const char* s, std::size_t n) {
    auto at = [s](std::size_t i) { return static_cast<std::int32_t>(static_cast<signed char>(s[i])); };
    if (n == 0) return 0;
    std::int32_t len = static_cast<std::int32_t>(n);
    if (n < 4) return static_cast<std::int32_t>(static_cast<std::uint32_t>(len) * static_cast<std::uint32_t>(at(0)));
    std::uint32_t inner = static_cast<std::uint32_t>(7 * at(3) + at(2));
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(len) * inner);
}

StringBuffer::Entry* StringBuffer::find(const char* text, std::size_t length, std::uint64_t hash) const {
    if (!slotCount_) return nullptr;
    std::size_t mask = slotCount_ - 1;
    Slot tag = tagOf(hash);
    std::size_t distance = 0;
    for (std::size_t i = static_cast<std::size_t>(hash) & mask;; i = (i + 1) & mask, ++distance) {
        Slot slot = slots_[i];
        if (!slot) return nullptr;
        if (slot >> kTagShift != tag || distanceIn(slot) != (distance < kFar ? distance : kFar)) continue;
        Entry* e = entryIn(slot);
        if (e && lengthIn(e) == length && std::memcmp(e->text, text, length) == 0) return e;
    }
}

const char* StringBuffer::lookUp(const char* text, std::size_t length, std::uint64_t* hash) {
    if (!text) vmError("StringBuffer: Cannot add <null> string.");
    if (length > kLengthMask) vmError("StringBuffer: text too long");
    *hash = slotHash(text, length);
    Entry* e = find(text, length, *hash);
    if (!e) return nullptr;
    ++e->refs;
    return e->text;
}

void StringBuffer::makeRoom() {
    // At most seven slots in ten in use, so that probes stay short.
    std::size_t used = static_cast<std::size_t>(entries_) + 1;
    if (used * 10 <= slotCount_ * 7) return;
    std::size_t count = slotCount_ ? slotCount_ : kInitialBuckets;
    while (static_cast<std::size_t>(entries_ + 1) * 10 > count * 5) count *= 2;
    rehash(count);
}

void StringBuffer::insert(Entry* e, std::uint64_t hash) {
    std::size_t mask = slotCount_ - 1;
    std::size_t distance = 0, i = static_cast<std::size_t>(hash) & mask;
    for (; slots_[i]; i = (i + 1) & mask) ++distance;
    slots_[i] = slotOf(e, distance, tagOf(hash));
    ++entries_;
}

const char* StringBuffer::add(const char* text, std::size_t length) {
    std::uint64_t hash;
    if (const char* found = lookUp(text, length, &hash)) return found;
    makeRoom();
    Entry* e = newEntry(length);
    if (!e) vmError("StringBuffer: out of memory");
    e->owner = this;
    e->refs = 1;
    e->length = static_cast<std::uint32_t>(length);
    e->instance = nullptr;
    std::memcpy(e->text, text, length);
    e->text[length] = 0;
    insert(e, hash);
    return e->text;
}

const char* StringBuffer::placeAt(Instance* cell, const char* text, std::size_t length, std::uint64_t hash) {
    makeRoom();
    Entry* e = reinterpret_cast<Entry*>(reinterpret_cast<char*>(cell) + kCellEntryOffset);
    // The handle half of its instance member is the String's: left alone.
    e->owner = this;
    e->cell.hash = static_cast<std::uint32_t>(hash);
    e->refs = 1;
    e->length = static_cast<std::uint32_t>(length) | kInCell | kBoundToCell;
    std::memcpy(e->text, text, length);
    e->text[length] = 0;
    insert(e, hash);
    ++inCells_;
    return e->text;
}

const char* StringBuffer::intern(const char* text) {
    if (!text) vmError("StringBuffer: Cannot add <null> string.");
    return add(text, std::strlen(text));
}

void StringBuffer::erase(Entry* entry) {
    if (!keepReleased_ && unlist(entry)) freeEntry(entry);
}

bool StringBuffer::unlistCellText(const char* interned) {
    if (!heldOnce(interned)) return false;
    Entry* e = entryOf(interned);
    StringBuffer* table = e->owner;
    if (table->keepReleased_ || !table->unlist(e)) return false;
    --table->inCells_;
    return true;
}

bool StringBuffer::unlist(Entry* entry) {
    std::size_t mask = slotCount_ - 1;
    std::size_t i = homeOf(entry, mask);
    for (;; i = (i + 1) & mask) {
        if (!slots_[i]) return false; // not this table's
        if (entryIn(slots_[i]) == entry) break;
    }
    --entries_;
    if (removing_) {
        slots_[i] = kRemoved;
        ++removed_;
        return true;
    }
    // The entries after it in the same run of slots move up where their probe would pass the
    // gap, so that a later probe never stops short of them and no slot stays marked as removed.
    for (std::size_t j = (i + 1) & mask; slots_[j]; j = (j + 1) & mask) {
        std::size_t home = homeAt(j);
        bool passes = i <= j ? home <= i || home > j : home <= i && home > j;
        if (passes) {
            Slot moved = slots_[j] & ~(Slot{kFar} << kDistanceShift);
            std::size_t distance = (i - home) & mask;
            slots_[i] = moved | Slot{distance < kFar ? distance : kFar} << kDistanceShift;
            i = j;
        }
    }
    slots_[i] = 0;
    return true;
}

void StringBuffer::endRemovals() {
    removing_ = false;
    if (!removed_) return;
    removed_ = 0;
    // Run by run of taken slots, from an empty one (a table is never full): the run's entries
    // are taken out in order and put back from their homes, which moves each up or leaves it
    // (never past where it was, so never into the next run).
    std::size_t mask = slotCount_ - 1, start = 0;
    while (slots_[start]) ++start;
    run_.clear();
    for (std::size_t k = 1; k <= slotCount_; ++k) {
        std::size_t j = (start + k) & mask;
        if (Slot slot = slots_[j]) {
            if (entryIn(slot)) run_.emplace_back(slot & ~(Slot{kFar} << kDistanceShift), homeAt(j));
            slots_[j] = 0;
            continue;
        }
        for (auto [slot, home] : run_) {
            std::size_t i = home, distance = 0;
            for (; slots_[i]; i = (i + 1) & mask) ++distance;
            slots_[i] = slot | Slot{distance < kFar ? distance : kFar} << kDistanceShift;
        }
        run_.clear();
    }
}

void StringBuffer::remove(const char* text) {
    if (!text) vmError("StringBuffer: Cannot remove <null> string.");
    std::size_t n = std::strlen(text);
    Entry* e = find(text, n, slotHash(text, n));
    if (e && --e->refs <= 0) erase(e);
}

Instance* StringBuffer::findInstance(const char* text) const {
    if (!text) return nullptr;
    std::size_t n = std::strlen(text);
    Entry* e = find(text, n, slotHash(text, n));
    return e ? boundInstance(e->text) : nullptr;
}

void StringBuffer::setInstance(const char* text, Instance* instance) {
    Entry* e = nullptr;
    if (text) {
        std::size_t n = std::strlen(text);
        e = find(text, n, slotHash(text, n));
    }
    if (!e) vmError("StringBuffer::setInstance: instance not found");
    bindInstance(e->text, instance);
}

int StringBuffer::referenceCount(const char* text) const {
    if (!text) return 0;
    std::size_t n = std::strlen(text);
    Entry* e = find(text, n, slotHash(text, n));
    return e ? e->refs : 0;
}



