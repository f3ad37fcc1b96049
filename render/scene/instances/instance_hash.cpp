/*
 * Keeps text records in a fixed set of buckets, chosen by the low bits of the id, and manages the
 * character memory each record points to. A record does not free its own characters, so removal
 * and the table's destructor both do it through one helper. A record's text either grows to fit
 * what is set or, once a buffer has been made, is cut to that buffer's size.
 */
#include "render/scene/instances/instance_hash.h"

#include "runtime/core/memory.h"

#include <cstring>

namespace {

void freeText(TextRecord& r) {
    memFree(r.text);
    r.text = nullptr;
    r.capacity = 0;
    r.buffered = false;
}

}  // namespace

// A null source counts as an empty text. Without a fixed buffer the block grows only when the text
// is longer than the capacity, so a shorter text reuses it. A fixed buffer of 4 given "hello"
// keeps "hell".
bool TextRecord::setText(const char* source) {
    const std::size_t length = source ? std::strlen(source) : 0;
    if (!buffered) {
        if (!text || length > static_cast<std::size_t>(capacity)) {
            void* grown = memRealloc(text, static_cast<std::ptrdiff_t>(length + 1));
            if (!grown) return false;
            text = static_cast<char*>(grown);
            capacity = static_cast<int>(length);
        }
    }
    if (!text) return false;
    const std::size_t n = length < static_cast<std::size_t>(capacity) ? length : static_cast<std::size_t>(capacity);
    if (n) std::memcpy(text, source, n);
    text[n] = '\0';
    return true;
}

// The old characters are freed first, so a size of zero or less, or a failed allocation, leaves
// the record empty and no longer buffered.
bool TextRecord::makeBuffer(int size) {
    freeText(*this);
    if (size <= 0) return false;
    text = static_cast<char*>(memAlloc(static_cast<std::ptrdiff_t>(size) + 1));
    if (!text) return false;
    capacity = size;
    buffered = true;
    text[0] = '\0';
    return true;
}

InstanceHash::~InstanceHash() {
    for (auto& bucket : buckets_)
        for (auto& e : bucket) freeText(e->record);
}

TextRecord* InstanceHash::find(std::uint32_t id) {
    // The mask works as a remainder only because the bucket count is a power of two: with 1024
    // buckets, ids 5 and 1029 share bucket 5.
    for (auto& e : buckets_[id & (kBuckets - 1)])
        if (e->id == id) return &e->record;
    return nullptr;
}

TextRecord* InstanceHash::make(std::uint32_t id) {
    if (TextRecord* r = find(id)) return r;
    auto& bucket = buckets_[id & (kBuckets - 1)];
    bucket.push_back(std::make_unique<Entry>(Entry{id, TextRecord{}}));
    ++count_;
    return &bucket.back()->record;
}

void InstanceHash::remove(std::uint32_t id) {
    auto& bucket = buckets_[id & (kBuckets - 1)];
    for (std::size_t i = 0; i < bucket.size(); ++i)
        if (bucket[i]->id == id) {
            freeText(bucket[i]->record);
            // The last entry fills the gap, so nothing is shifted but the order in the bucket
            // changes. Only the owning pointers move; the other records keep their addresses.
            bucket[i] = std::move(bucket.back());
            bucket.pop_back();
            --count_;
            return;
        }
}

InstanceHash*& instanceHash() {
    static InstanceHash* table = nullptr;
    return table;
}
