// Maps from an int key to a pointer-sized value, with pooled chain nodes and value cells.
//
// The bucket of a key is key & (buckets - 1). A bucket is itself the first node of its chain;
// its value cell pointer is null while the bucket is empty. Further nodes are linked directly
// after the bucket's own node. Every value lives in a cell of its own from the value pool, so a
// cell pointer handed out by find() stays valid until its key is removed, even when the bucket
// copies its next node in.
//
// insert() never looks for the key, so a map can hold a key twice; set() replaces the value of a
// key it finds. find() and set() look at the last hit first; insert, remove and init forget it.
// Nodes and cells are recycled through the pools' free lists and return to the heap only when the
// map dies.
#pragma once

#include "runtime/core/block_pool.h"

template <int kBuckets, int kNodesPerBlock>
class IntHashMapBase {
    static_assert((kBuckets & (kBuckets - 1)) == 0, "bucket count must be a power of two");

public:
    static constexpr int kBucketCount = kBuckets;

    IntHashMapBase();
    IntHashMapBase(const IntHashMapBase&) = delete;
    IntHashMapBase& operator=(const IntHashMapBase&) = delete;
    ~IntHashMapBase() = default;

    // Empties every bucket and both pools (their blocks are kept for reuse).
    void init();
    // Adds the pair; an empty bucket takes it in place. False only when memory ran out.
    bool insert(int key, void* value);
    // Replaces the value of key when present, otherwise inserts. False only when memory ran out.
    bool set(int key, void* value);
    // The value cell of the first node with key, or null.
    void** find(int key);
    // Removes the first node with key; false when there is none.
    bool remove(int key);

    const CellPool& nodePool() const { return nodes_; }
    const ValuePool& valuePool() const { return values_; }

private:
    struct Node {
        int key;
        void** value;  // null in an empty bucket
        Node* next;
    };

    static int bucketOf(int key) { return static_cast<int>(static_cast<unsigned>(key) & (kBuckets - 1)); }

    Node buckets_[kBuckets];
    Node* lastHit_ = nullptr;
    CellPool nodes_;
    ValuePool values_;
};

extern template class IntHashMapBase<16, 16>;
extern template class IntHashMapBase<1024, 1024>;

// 16 buckets (key & 15), nodes in blocks of 16.
class IntHashMap16 : public IntHashMapBase<16, 16> {};

// 1024 buckets (key & 0x3FF), nodes in blocks of 1024.
class IntHashMap1024 : public IntHashMapBase<1024, 1024> {};
