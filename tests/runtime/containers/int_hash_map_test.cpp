/*
 * Checks two maps from int keys to pointers, and the cell pools under them, against hand-worked
 * cases and a reference map. A key's low bits choose its bucket; the first pair sits in the bucket
 * itself and later ones in pooled chain nodes, while value cells come from a second pool. Because
 * find returns the address of a value cell, comparing addresses shows whether a cell was kept or
 * reused. The pool counters show whether removal, reset and init bring storage back instead of
 * growing.
 */
#include "runtime/containers/int_hash_map.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <set>

namespace {

// Distinct, recognisable values without casting ints to pointers.
char slots[4096];
// Only the address matters, never the char behind it. i must stay below 4096, hence the modulo
// sizeof(slots) in the random test.
void* val(int i) { return &slots[i]; }

// A missing key and a stored null both give null, which stays unambiguous here because val never
// returns null.
template <class Map>
void* valueOf(Map& map, int key) {
    void** cell = map.find(key);
    return cell ? *cell : nullptr;
}

// ---- pools ----

TEST(CellPool, FillsBlocksThenGrowsByOneBlock) {
    BlockPool4 pool;
    std::set<std::uintptr_t> cells;
    for (int i = 0; i < 16; ++i) {
        auto* c = static_cast<unsigned char*>(pool.alloc());
        ASSERT_NE(c, nullptr);
        std::memset(c, 0xAB, BlockPool4::kCellSize);  // whole cell writable (sanitizer build)
        cells.insert(reinterpret_cast<std::uintptr_t>(c));
    }
    EXPECT_EQ(pool.blockCount(), 1);
    EXPECT_EQ(pool.capacity(), 16);
    void* seventeenth = pool.alloc();
    EXPECT_EQ(pool.blockCount(), 2);
    EXPECT_EQ(pool.capacity(), 32);
    EXPECT_EQ(pool.handedOut(), 17);
    cells.insert(reinterpret_cast<std::uintptr_t>(seventeenth));
    EXPECT_EQ(cells.size(), 17u);
    // No two cells overlap.
    std::uintptr_t prev = 0;
    // The set iterates in ascending address order, so comparing each cell with the one before it
    // is enough. A prev of 0 marks the first cell, which has no predecessor.
    for (std::uintptr_t c : cells) {
        if (prev) {
            EXPECT_GE(c - prev, BlockPool4::kCellSize);
        }
        prev = c;
    }
}

TEST(CellPool, ReusesFreedCellsLastFreedFirst) {
    BlockPool8 pool;
    void* a = pool.alloc();
    void* b = pool.alloc();
    pool.free(b);
    pool.free(a);
    // If the null were put on the free list, the next alloc would return it instead of a.
    pool.free(nullptr);
    EXPECT_EQ(pool.alloc(), a);
    EXPECT_EQ(pool.alloc(), b);
    EXPECT_EQ(pool.handedOut(), 2);
    EXPECT_EQ(pool.blockCount(), 1);
}

TEST(CellPool, ResetKeepsTheBlocksForReuse) {
    ValuePool pool;
    void** first = pool.alloc();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(*first, nullptr);
    for (int i = 0; i < 40; ++i) pool.alloc();
    pool.free(first);
    ASSERT_EQ(pool.blockCount(), 3);
    pool.reset();
    EXPECT_EQ(pool.handedOut(), 0);
    EXPECT_EQ(pool.alloc(), first);  // from the start of the first block, not the free list
    // The alloc above plus these 47 fill exactly the three kept blocks of 16, so the next one must
    // add a block.
    for (int i = 0; i < 47; ++i) pool.alloc();
    EXPECT_EQ(pool.blockCount(), 3);
    pool.alloc();
    EXPECT_EQ(pool.blockCount(), 4);
}

TEST(CellPool, CellsAreAlignedForPointers) {
    // Neither argument is a multiple of the pointer size, so the pool has to round the cell size
    // up itself; otherwise a later cell in a block would start misaligned.
    CellPool odd(5, 3);
    EXPECT_EQ(odd.cellSize() % sizeof(void*), 0u);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(odd.alloc()) % alignof(void*), 0u);
}

// ---- IntHashMap16 ----

TEST(IntHashMap16, KeysOfOneBucketShareItsChain) {
    IntHashMap16 map;
    ASSERT_TRUE(map.insert(5, val(1)));
    ASSERT_TRUE(map.insert(21, val(2)));  // 21 & 15 == 5
    EXPECT_EQ(map.nodePool().handedOut(), 1);  // 5 sits in the bucket, 21 in a chain node
    EXPECT_EQ(valueOf(map, 5), val(1));
    EXPECT_EQ(valueOf(map, 21), val(2));
    EXPECT_EQ(map.find(37), nullptr);
}

TEST(IntHashMap16, RemovingTheBucketsOwnNodeKeepsTheChain) {
    IntHashMap16 map;
    map.insert(5, val(1));
    map.insert(21, val(2));
    map.insert(37, val(3));
    void** cell21 = map.find(21);
    ASSERT_TRUE(map.remove(5));
    EXPECT_EQ(map.find(5), nullptr);
    EXPECT_EQ(map.find(21), cell21);  // the same value cell, now held by the bucket
    EXPECT_EQ(valueOf(map, 37), val(3));
    ASSERT_TRUE(map.remove(37));
    ASSERT_TRUE(map.remove(21));
    EXPECT_EQ(map.find(21), nullptr);
    EXPECT_FALSE(map.remove(21));
    // The bucket is empty again and takes the next pair in place.
    map.insert(53, val(4));
    map.insert(69, val(5));
    EXPECT_EQ(map.nodePool().handedOut(), 2);  // no new nodes: the freed ones came back
    EXPECT_EQ(valueOf(map, 53), val(4));
    EXPECT_EQ(valueOf(map, 69), val(5));
}

TEST(IntHashMap16, RemovingAChainedNode) {
    IntHashMap16 map;
    for (int k : {3, 19, 35, 51}) map.insert(k, val(k));
    ASSERT_TRUE(map.remove(35));
    for (int k : {3, 19, 51}) EXPECT_EQ(valueOf(map, k), val(k)) << k;
    EXPECT_EQ(map.find(35), nullptr);
    EXPECT_FALSE(map.remove(35));
    EXPECT_FALSE(map.remove(4));  // empty bucket
}

TEST(IntHashMap16, HoldsADuplicateKeyUntilBothAreRemoved) {
    IntHashMap16 map;
    map.insert(9, val(1));
    // insert does not look for the key first, so it makes a second entry; set is the call that
    // replaces.
    map.insert(9, val(2));
    EXPECT_EQ(valueOf(map, 9), val(1));  // the bucket's own node comes first
    ASSERT_TRUE(map.remove(9));
    EXPECT_EQ(valueOf(map, 9), val(2));
    ASSERT_TRUE(map.remove(9));
    EXPECT_EQ(map.find(9), nullptr);
}

TEST(IntHashMap16, NegativeKeysUseTheirLowBits) {
    IntHashMap16 map;
    map.insert(-1, val(1));  // bucket 15
    map.insert(15, val(2));
    map.insert(-16, val(3));  // bucket 0
    // -1 & 15 is 15, so keys -1 and 15 collide and the second needs the only chain node; -16 & 15
    // is 0 and takes an empty bucket.
    EXPECT_EQ(map.nodePool().handedOut(), 1);
    EXPECT_EQ(valueOf(map, -1), val(1));
    EXPECT_EQ(valueOf(map, 15), val(2));
    EXPECT_EQ(valueOf(map, -16), val(3));
}

TEST(IntHashMap16, RemovedCellsAndNodesAreReused) {
    IntHashMap16 map;
    map.insert(1, val(1));
    void** cell = map.find(1);
    map.remove(1);
    map.insert(2, val(2));
    EXPECT_EQ(map.find(2), cell);
    // Churn through one chain: the pools never grow past what was live at once.
    for (int round = 0; round < 50; ++round) {
        // Every key here falls in bucket 7, so 20 live entries take 19 chain nodes and, with key 2
        // still present, 21 value cells. A pool that failed to reuse cells would pass two blocks
        // within a few rounds.
        for (int i = 0; i < 20; ++i) map.insert(7 + 16 * i, val(i));
        for (int i = 0; i < 20; ++i) ASSERT_TRUE(map.remove(7 + 16 * i));
    }
    EXPECT_EQ(map.nodePool().blockCount(), 2);
    EXPECT_EQ(map.valuePool().blockCount(), 2);
}

TEST(IntHashMap16, InitEmptiesTheMapAndKeepsThePools) {
    IntHashMap16 map;
    // 40 keys over 16 buckets leave 24 in chain nodes. Keys 100 to 139 below spread the same way,
    // so the block counts can be compared directly.
    for (int i = 0; i < 40; ++i) map.insert(i, val(i));
    int nodeBlocks = map.nodePool().blockCount();
    map.init();
    for (int i = 0; i < 40; ++i) EXPECT_EQ(map.find(i), nullptr) << i;
    for (int i = 0; i < 40; ++i) map.insert(i + 100, val(i));
    EXPECT_EQ(map.nodePool().blockCount(), nodeBlocks);
    EXPECT_EQ(valueOf(map, 139), val(39));
}

// ---- IntHashMap1024 ----

TEST(IntHashMap1024, SetReplacesTheValueOfAKnownKey) {
    IntHashMap1024 map;
    ASSERT_TRUE(map.set(7, val(1)));
    void** cell = map.find(7);
    ASSERT_TRUE(map.set(7, val(2)));
    EXPECT_EQ(map.find(7), cell);
    EXPECT_EQ(*cell, val(2));
    EXPECT_EQ(map.valuePool().handedOut(), 1);
    ASSERT_TRUE(map.remove(7));
    EXPECT_EQ(map.find(7), nullptr);  // there was only one entry
}

TEST(IntHashMap1024, KeysApartBy1024ShareABucket) {
    IntHashMap1024 map;
    map.set(7, val(1));
    map.set(7 + 1024, val(2));
    map.set(7 + 2048, val(3));
    map.set(7 + 1024, val(4));
    EXPECT_EQ(map.nodePool().handedOut(), 2);
    EXPECT_EQ(valueOf(map, 7), val(1));
    EXPECT_EQ(valueOf(map, 7 + 1024), val(4));
    EXPECT_EQ(valueOf(map, 7 + 2048), val(3));
    EXPECT_EQ(map.nodePool().cellsPerBlock(), 1024);
}

TEST(IntHashMap1024, LastHitNeverOutlivesItsNode) {
    IntHashMap1024 map;
    map.set(3, val(1));
    map.set(3 + 1024, val(2));
    ASSERT_EQ(valueOf(map, 3 + 1024), val(2));  // remembered: a chain node
    map.remove(3);  // that node moves into the bucket and goes back to the pool
    map.set(3 + 2048, val(3));  // and is handed out again for another key
    // A remembered pointer to the recycled node would now lead to key 2051 and its value, not to
    // 1027's.
    EXPECT_EQ(valueOf(map, 3 + 1024), val(2));
    EXPECT_EQ(valueOf(map, 3 + 2048), val(3));
    map.remove(3 + 1024);
    EXPECT_EQ(map.find(3 + 1024), nullptr);
}

// Random operations on both maps against a reference map; keys collide heavily.
template <class Map>
void checkAgainstReference(unsigned seed, int keyRange) {
    Map map;
    std::map<int, void*> ref;
    std::mt19937 rng(seed);
    for (int step = 0; step < 20000; ++step) {
        // The cast comes before the subtraction so that negative keys appear: a range of 200 gives
        // -100 to 99.
        int key = static_cast<int>(rng() % keyRange) - keyRange / 2;
        int op = static_cast<int>(rng() % 4);
        if (op < 2) {
            void* v = val(static_cast<int>(rng() % sizeof(slots)));
            ASSERT_TRUE(map.set(key, v));
            ref[key] = v;
        } else if (op == 2) {
            ASSERT_EQ(map.remove(key), ref.erase(key) == 1) << "step " << step;
        } else {
            auto it = ref.find(key);
            ASSERT_EQ(valueOf(map, key), it == ref.end() ? nullptr : it->second) << "step " << step;
        }
    }
    for (const auto& [key, v] : ref) ASSERT_EQ(valueOf(map, key), v);
}

TEST(IntHashMap, AgreesWithAReferenceMap) {
    // 200 keys over 16 buckets give 12 or 13 to a bucket, and 8192 over 1024 give 8, so chains
    // form in both runs.
    checkAgainstReference<IntHashMap16>(1, 200);
    checkAgainstReference<IntHashMap1024>(2, 8192);
}

}  // namespace
