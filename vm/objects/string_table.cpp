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

StringBuffer::StringBuffer() = default;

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
    std::size_t bytes = entryBytes(entry->length);
    if (kCellsFromHeap) return cellFree(entry, bytes);
    if (bytes > CellHeap::kMaxCell) long_->entries.erase(entry);
    cells_.free(entry, bytes);
}

StringBuffer::~StringBuffer() {
    if (kCellsFromHeap) {
        for (std::size_t i = 0; i < slotCount_; ++i)
            if (slots_[i].key) freeEntry(slots_[i].entry);
    } else {
        if (long_)
            for (Entry* e : long_->entries) cells_.free(e, entryBytes(e->length));
    }
    delete[] slots_;
}

std::uint32_t StringBuffer::bucketHash(const char* text, std::size_t n) {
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
    if (i < n) {
        std::uint64_t w = 0;
        std::memcpy(&w, text + i, n - i);
        h = (h ^ w) * kMul;
        h ^= h >> 31;
    }
    // The slots take the low bits: every bit of the words reaches them.
    h *= 0x94D049BB133111EBull;
    h ^= h >> 29;
    std::uint32_t key = static_cast<std::uint32_t>(h ^ (h >> 32));
    return key ? key : 1; // 0 marks an empty slot
}

void StringBuffer::rehash(std::size_t count) {
    Slot* grown = new (std::nothrow) Slot[count]();
    if (!grown) {
        if (slots_ && static_cast<std::size_t>(entries_) < slotCount_ - 1) return; // still room
        vmError("StringBuffer: out of memory");
    }
    for (std::size_t i = 0; i < slotCount_; ++i) {
        std::uint32_t key = slots_[i].key;
        if (!key) continue;
        std::size_t j = key & (count - 1);
        while (grown[j].key) j = (j + 1) & (count - 1);
        grown[j].key = key;
        grown[j].entry = slots_[i].entry;
    }
    delete[] slots_;
    slots_ = grown;
    slotCount_ = count;
}

std::int32_t StringBuffer::hashOf(const char* s, std::size_t n) {
    auto at = [s](std::size_t i) { return static_cast<std::int32_t>(static_cast<signed char>(s[i])); };
    if (n == 0) return 0;
    std::int32_t len = static_cast<std::int32_t>(n);
    if (n < 4) return static_cast<std::int32_t>(static_cast<std::uint32_t>(len) * static_cast<std::uint32_t>(at(0)));
    std::uint32_t inner = static_cast<std::uint32_t>(7 * at(3) + at(2));
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(len) * inner);
}

StringBuffer::Entry* StringBuffer::find(const char* text, std::size_t length, std::uint32_t key) const {
    if (!slotCount_) return nullptr;
    std::size_t mask = slotCount_ - 1;
    for (std::size_t i = key & mask;; i = (i + 1) & mask) {
        std::uint32_t k = slots_[i].key;
        if (!k) return nullptr;
        if (k != key) continue;
        Entry* e = slots_[i].entry;
        if (e->length == length && std::memcmp(e->text, text, length) == 0) return e;
    }
}

const char* StringBuffer::add(const char* text, std::size_t length) {
    if (!text) vmError("StringBuffer: Cannot add <null> string.");
    if (length > 0xFFFFFFFFu) vmError("StringBuffer: text too long");
    std::uint32_t key = bucketHash(text, length);
    if (Entry* e = find(text, length, key)) {
        ++e->refs;
        return e->text;
    }
    // At most seven slots in ten in use, so that probes stay short.
    std::size_t used = static_cast<std::size_t>(entries_) + 1;
    if (used * 10 > slotCount_ * 7) {
        std::size_t count = slotCount_ ? slotCount_ : kInitialBuckets;
        while (static_cast<std::size_t>(entries_ + 1) * 10 > count * 5) count *= 2;
        rehash(count);
    }
    Entry* e = newEntry(length);
    if (!e) vmError("StringBuffer: out of memory");
    e->owner = this;
    e->refs = 1;
    e->length = static_cast<std::uint32_t>(length);
    e->instance = nullptr;
    std::memcpy(e->text, text, length);
    e->text[length] = 0;
    std::size_t mask = slotCount_ - 1;
    std::size_t i = key & mask;
    while (slots_[i].key) i = (i + 1) & mask;
    slots_[i].key = key;
    slots_[i].entry = e;
    ++entries_;
    return e->text;
}

const char* StringBuffer::intern(const char* text) {
    if (!text) vmError("StringBuffer: Cannot add <null> string.");
    return add(text, std::strlen(text));
}

void StringBuffer::erase(Entry* entry) {
    if (keepReleased_) return;
    std::size_t mask = slotCount_ - 1;
    std::uint32_t key = bucketHash(entry->text, entry->length);
    std::size_t i = key & mask;
    for (;; i = (i + 1) & mask) {
        if (!slots_[i].key) return; // not this table's
        if (slots_[i].key == key && slots_[i].entry == entry) break;
    }
    // The entries after it in the same run of slots move up where their probe would pass the
    // gap, so that a later probe never stops short of them and no slot stays marked as removed.
    for (std::size_t j = (i + 1) & mask; slots_[j].key; j = (j + 1) & mask) {
        std::size_t home = slots_[j].key & mask;
        bool passes = i <= j ? home <= i || home > j : home <= i && home > j;
        if (passes) {
            slots_[i].key = slots_[j].key;
            slots_[i].entry = slots_[j].entry;
            i = j;
        }
    }
    slots_[i].key = 0;
    --entries_;
    freeEntry(entry);
}

void StringBuffer::remove(const char* text) {
    if (!text) vmError("StringBuffer: Cannot remove <null> string.");
    std::size_t n = std::strlen(text);
    Entry* e = find(text, n, bucketHash(text, n));
    if (e && --e->refs <= 0) erase(e);
}

Instance* StringBuffer::findInstance(const char* text) const {
    if (!text) return nullptr;
    std::size_t n = std::strlen(text);
    Entry* e = find(text, n, bucketHash(text, n));
    return e ? e->instance : nullptr;
}

void StringBuffer::setInstance(const char* text, Instance* instance) {
    Entry* e = nullptr;
    if (text) {
        std::size_t n = std::strlen(text);
        e = find(text, n, bucketHash(text, n));
    }
    if (!e) vmError("StringBuffer::setInstance: instance not found");
    e->instance = instance;
}

int StringBuffer::referenceCount(const char* text) const {
    if (!text) return 0;
    std::size_t n = std::strlen(text);
    Entry* e = find(text, n, bucketHash(text, n));
    return e ? e->refs : 0;
}



