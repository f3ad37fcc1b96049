/*
 * Implements a chained map in which a chain starts inside the bucket array and continues in pool
 * nodes. Changes keep the rule that an empty bucket has no further nodes, so a null value cell in
 * the bucket ends a search at once. lastHit_ caches a node address, so whatever may move, free or
 * shadow nodes clears it.
 */
#include "runtime/containers/int_hash_map.h"

#include <new>

template <int kBuckets, int kNodesPerBlock>
IntHashMapBase<kBuckets, kNodesPerBlock>::IntHashMapBase() : nodes_(sizeof(Node), kNodesPerBlock) {
    for (Node& bucket : buckets_) bucket = Node{0, nullptr, nullptr};
}

template <int kBuckets, int kNodesPerBlock>
void IntHashMapBase<kBuckets, kNodesPerBlock>::init() {
    for (Node& bucket : buckets_) bucket = Node{0, nullptr, nullptr};
    lastHit_ = nullptr;
    nodes_.reset();
    values_.reset();
}

template <int kBuckets, int kNodesPerBlock>
bool IntHashMapBase<kBuckets, kNodesPerBlock>::insert(int key, void* value) {
    lastHit_ = nullptr;  // a duplicate key inserted before the last hit would shadow it
    void** cell = values_.alloc();
    if (!cell) return false;
    *cell = value;
    Node& bucket = buckets_[bucketOf(key)];
    if (!bucket.value) {
        bucket.key = key;
        bucket.value = cell;
        return true;
    }
    void* storage = nodes_.alloc();
    if (!storage) {
        // Gives the cell back, since no node will refer to it.
        values_.free(cell);
        return false;
    }
    // Goes in right behind the bucket's node: with 16 buckets, keys 1, 17 and 33 inserted in that
    // order chain as 1, 33, 17.
    bucket.next = ::new (storage) Node{key, cell, bucket.next};
    return true;
}

template <int kBuckets, int kNodesPerBlock>
bool IntHashMapBase<kBuckets, kNodesPerBlock>::set(int key, void* value) {
    if (void** cell = find(key)) {
        *cell = value;
        return true;
    }
    return insert(key, value);
}

template <int kBuckets, int kNodesPerBlock>
void** IntHashMapBase<kBuckets, kNodesPerBlock>::find(int key) {
    if (lastHit_ && lastHit_->key == key) return lastHit_->value;
    Node* node = &buckets_[bucketOf(key)];
    // An empty bucket holds key 0, which is also a usable key, so emptiness is read from the cell
    // pointer.
    if (!node->value) return nullptr;
    for (; node; node = node->next) {
        if (node->key == key) {
            lastHit_ = node;
            return node->value;
        }
    }
    return nullptr;
}

template <int kBuckets, int kNodesPerBlock>
bool IntHashMapBase<kBuckets, kNodesPerBlock>::remove(int key) {
    Node* bucket = &buckets_[bucketOf(key)];
    if (!bucket->value) return false;
    Node* before = nullptr;
    Node* node = bucket;
    while (node && node->key != key) {
        before = node;
        node = node->next;
    }
    if (!node) return false;
    // The last hit may be the removed node, or the next one, whose storage is freed below.
    lastHit_ = nullptr;
    values_.free(node->value);
    if (node != bucket) {
        before->next = node->next;
        nodes_.free(node);
        return true;
    }
    // The bucket's own node: the next node moves into the bucket and its storage is freed.
    if (Node* after = bucket->next) {
        *bucket = *after;
        nodes_.free(after);
    } else {
        *bucket = Node{0, nullptr, nullptr};
    }
    return true;
}

// The member bodies are defined here, so a map of another size needs its own instantiation to
// link.
template class IntHashMapBase<16, 16>;
template class IntHashMapBase<1024, 1024>;
