// The scene engine's table of per-instance records, by render-instance node id: the text record of
// each text instance (its characters, their buffer's capacity, scale, alignment and flag word).
// The engine makes it at start-up and frees it, with every record's characters, at shutdown;
// outside that time there is none and texts keep nothing. An instance node that goes takes its
// record with it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

struct TextRecord {
    char* text = nullptr;  // memAlloc'd, capacity + 1 bytes, or null
    int capacity = 0;
    float scale = 1.0f;
    std::int32_t alignment = 2;
    std::uint32_t flags = 0;
    // A buffer of a fixed capacity that texts are printed into (else the text has its own size).
    bool buffered = false;

    // Copies at most capacity characters (a fixed buffer) or the whole text into a buffer of its
    // own size; false when memory runs out.
    bool setText(const char* source);
    // An empty buffer of capacity characters.
    bool makeBuffer(int capacity);
};

class InstanceHash {
public:
    static constexpr int kBuckets = 1024;

    InstanceHash() = default;
    InstanceHash(const InstanceHash&) = delete;
    InstanceHash& operator=(const InstanceHash&) = delete;
    ~InstanceHash();

    TextRecord* find(std::uint32_t id);
    // The record of id, made when missing.
    TextRecord* make(std::uint32_t id);
    void remove(std::uint32_t id);
    int count() const { return count_; }

private:
    struct Entry {
        std::uint32_t id;
        TextRecord record;
    };
    // Entries stay where they are made, so a record's address holds while it lives.
    std::array<std::vector<std::unique_ptr<Entry>>, kBuckets> buckets_;
    int count_ = 0;
};

// The engine's table, or null outside the engine's life.
InstanceHash*& instanceHash();
