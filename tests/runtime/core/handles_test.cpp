#include "runtime/core/handles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

struct Car { static constexpr HandleKind kHandleKind = 1; int wheels = 4; };
struct Part { static constexpr HandleKind kHandleKind = 2; };

TEST(HandleTable, GivesBackTheObjectOfItsKindOnly) {
    HandleTable table;
    Car car;
    Handle h = table.add(&car, Car::kHandleKind);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(table.get<Car>(h), &car);
    EXPECT_EQ(table.get<Part>(h), nullptr);
    EXPECT_EQ(table.get<Car>(0), nullptr);
    EXPECT_EQ(table.get<Car>(h + 1), nullptr);  // a slot that was never handed out
    EXPECT_EQ(table.add(nullptr, 1), 0u);
    EXPECT_EQ(table.add(&car, 0), 0u);
}

TEST(HandleTable, StaleHandlesStayStaleAcrossSlotReuse) {
    HandleTable table;
    Car a, b;
    Handle ha = table.add(&a, Car::kHandleKind);
    table.remove(ha);
    EXPECT_EQ(table.get<Car>(ha), nullptr);
    Handle hb = table.add(&b, Car::kHandleKind);  // reuses the slot with a new generation
    EXPECT_NE(hb, ha);
    EXPECT_EQ(table.get<Car>(ha), nullptr);
    EXPECT_EQ(table.get<Car>(hb), &b);
    table.remove(ha);  // a stale remove must not free the new object's slot
    EXPECT_EQ(table.get<Car>(hb), &b);
    EXPECT_EQ(table.liveCount(), 1u);
}

TEST(HandleTable, RetiresASlotInsteadOfWrappingItsGeneration) {
    HandleTable table;
    Car car;
    Handle first = table.add(&car, Car::kHandleKind);
    table.remove(first);
    std::vector<Handle> seen{first};
    // Cycle one slot through every generation; no handle may ever repeat.
    for (std::uint32_t i = 0; i < HandleTable::kMaxGeneration + 2; ++i) {
        Handle h = table.add(&car, Car::kHandleKind);
        ASSERT_NE(h, 0u);
        seen.push_back(h);
        table.remove(h);
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());
    EXPECT_EQ(table.get<Car>(first), nullptr);
}

}  // namespace
