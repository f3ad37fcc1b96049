// The broad phase's flat set of links: it must answer exactly as a plain set does through any mix
// of inserts and erases, above all once erases pull entries back along a probe run and the table
// grows under them.
#include "physics/broad/link_set.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <utility>

namespace {

using Pair = std::pair<const void*, const void*>;

// Records stand in as addresses inside one array, as records sit close together in memory.
const void* record(int i) {
    static char records[256];
    return records + i;
}

TEST(LinkSetTest, AnswersAsAPlainSetThroughInsertsAndErases) {
    broad::LinkSet set;
    std::set<Pair> expected;
    std::mt19937 random(7);
    // Few records so that pairs come back after being erased, many steps so that the table grows
    // several times and long probe runs form and break up.
    std::uniform_int_distribution<int> pick(0, 60), op(0, 2);
    for (int step = 0; step < 40000; ++step) {
        const Pair p{record(pick(random)), record(pick(random))};
        const bool there = expected.count(p) != 0;
        if (op(random) == 0) {
            ASSERT_EQ(set.erase(p.first, p.second), there) << "step " << step;
            expected.erase(p);
        } else {
            ASSERT_EQ(set.insert(p.first, p.second), !there) << "step " << step;
            expected.insert(p);
        }
        ASSERT_EQ(set.size(), expected.size());
        if (step % 997 != 0) continue;
        for (int a = 0; a <= 60; ++a) {
            for (int b = 0; b <= 60; ++b) {
                ASSERT_EQ(set.contains(record(a), record(b)), expected.count({record(a), record(b)}) != 0)
                    << "step " << step << ": " << a << " -> " << b;
            }
        }
    }
}

TEST(LinkSetTest, ALinkIsDirectedAndClearEmptiesTheSet) {
    broad::LinkSet set;
    EXPECT_FALSE(set.contains(record(1), record(2))) << "an empty set";
    EXPECT_FALSE(set.erase(record(1), record(2)));
    EXPECT_TRUE(set.insert(record(1), record(2)));
    EXPECT_FALSE(set.contains(record(2), record(1)));
    EXPECT_TRUE(set.insert(record(2), record(1)));
    EXPECT_TRUE(set.erase(record(1), record(2)));
    EXPECT_TRUE(set.contains(record(2), record(1)));
    set.clear();
    EXPECT_EQ(set.size(), 0u);
    EXPECT_FALSE(set.contains(record(2), record(1)));
    EXPECT_TRUE(set.insert(record(2), record(1))) << "usable after clearing";
}

}  // namespace
