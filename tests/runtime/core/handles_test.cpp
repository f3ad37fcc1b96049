/*
 * Exercises HandleTable, which trades an object pointer and a kind number for an integer handle
 * and later gives the pointer back for that handle. The tests follow one cycle: add yields a
 * handle, get looks it up by type, remove frees its slot, and a later add may take the slot again
 * under a different handle. Around that cycle they pin down what happens to stale handles,
 * worn-out slots, growth, a full table and the order of reuse. The last test shows that a table
 * belongs to the thread that first used it.
 */
#include "runtime/core/handles.h"

#include "support/error_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <thread>
#include <vector>

namespace {

// get<T> is passed no kind, so each type carries its own as a constant, and add must be told the
// same number. Kinds here start at 1 because add refuses 0.
struct Car { static constexpr HandleKind kHandleKind = 1; int wheels = 4; };
struct Part { static constexpr HandleKind kHandleKind = 2; };

TEST(HandleTable, GivesBackTheObjectOfItsKindOnly) {
    HandleTable table;
    Car car;
    Handle h = table.add(&car, Car::kHandleKind);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(table.get<Car>(h), &car);
    // The handle is live, but its slot was added with kind 1 and Part asks for kind 2, so the
    // answer is null rather than a wrongly typed pointer.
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
        // Only one handle is live at a time, so the freed slot is offered again on the next round.
        // With the first handle this makes kMaxGeneration + 3 handles, more than one slot has
        // generations for, so the table must move on to another slot while add keeps succeeding.
        Handle h = table.add(&car, Car::kHandleKind);
        ASSERT_NE(h, 0u);
        seen.push_back(h);
        table.remove(h);
    }
    // Sorting puts equal handles side by side, so one adjacent_find is enough to detect a repeat.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());
    EXPECT_EQ(table.get<Car>(first), nullptr);
}

TEST(HandleTable, GrowsPastTheFirstSlotsWithHandlesThatStayGenerational) {
    HandleTable table;
    Car car;
    // More live handles than the first slots give: every one distinct and found again.
    const std::uint32_t count = HandleTable::kFirstSlots + 1000;
    std::vector<Handle> live;
    live.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) live.push_back(table.add(&car, Car::kHandleKind));
    EXPECT_EQ(table.liveCount(), count);
    std::vector<Handle> sorted = live;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
    EXPECT_EQ(sorted.front() == 0, false);
    // The middle two indexes sit on either side of the kFirstSlots boundary, where a mistake in
    // telling the two ranges apart would show first.
    for (Handle h : {live.front(), live[HandleTable::kFirstSlots - 1], live[HandleTable::kFirstSlots], live.back()})
        EXPECT_EQ(table.get<Car>(h), &car) << std::hex << h;
    // A slot past the first ones retires too instead of wrapping its generation.
    Handle wide = live.back();
    // A handle past the first slots has its top bit set.
    EXPECT_NE(wide & 0x80000000u, 0u);
    table.remove(wide);
    EXPECT_EQ(table.get<Car>(wide), nullptr);
    for (Handle h : live)
        if (h != wide) table.remove(h);
    EXPECT_EQ(table.liveCount(), 0u);
    EXPECT_EQ(table.get<Car>(live[HandleTable::kFirstSlots]), nullptr);
}

TEST(HandleTable, AFullTableGivesNoHandle) {
    HandleTable table;
    Car car;
    table.setLiveLimit(2);
    Handle a = table.add(&car, Car::kHandleKind);
    Handle b = table.add(&car, Car::kHandleKind);
    EXPECT_NE(a, 0u);
    EXPECT_NE(b, 0u);
    EXPECT_EQ(table.add(&car, Car::kHandleKind), 0u);
    // The limit counts live objects, not adds made so far, so one remove makes room for one more
    // add.
    table.remove(a);
    EXPECT_NE(table.add(&car, Car::kHandleKind), 0u);
}

TEST(HandleTable, ReusesFreedSlotsOldestFirst) {
    HandleTable table;
    Car cars[6];
    std::vector<Handle> first;
    for (Car& c : cars) first.push_back(table.add(&c, Car::kHandleKind));
    const int order[] = {3, 0, 5, 1};
    for (int i : order) table.remove(first[i]);
    table.remove(first[3]);  // stale: must not queue its slot twice
    // The mask keeps the slot number and drops the generation, so two handles of one slot compare
    // equal here. The first six adds take slots 1 to 6, which is why the next new slot is 7.
    auto slotOf = [](Handle h) { return h & HandleTable::kFirstSlots; };
    for (int i : order) {
        Handle h = table.add(&cars[i], Car::kHandleKind);
        EXPECT_EQ(slotOf(h), slotOf(first[i])) << i;
        EXPECT_NE(h, first[i]);
        EXPECT_EQ(table.get<Car>(h), &cars[i]);
    }
    // Every freed slot is taken again: the next one is new.
    EXPECT_EQ(slotOf(table.add(&cars[0], Car::kHandleKind)), 7u);
    for (int i : {2, 4}) EXPECT_EQ(table.get<Car>(first[i]), &cars[i]);
    EXPECT_EQ(table.liveCount(), 7u);
}

TEST(HandleTable, AnotherThreadThanTheOneThatFirstUsedItIsRefused) {
    HandleTable table;
    Car car;
    Handle h = table.add(&car, Car::kHandleKind);
    ErrorCapture capture;
    const std::function<void()> uses[] = {
        [&] { table.add(&car, Car::kHandleKind); },
        [&] { table.remove(h); },
        [&] { table.get<Car>(h); },
    };
    int refused = 0;
    std::thread other([&] {
        for (const auto& use : uses) {
            // The catch has to be inside the thread: an exception that leaves a thread's function
            // ends the whole process. Each use is caught separately so that one refusal does not
            // hide the next.
            try {
                use();
            } catch (const FatalExit&) {
                ++refused;
            }
        }
    });
    other.join();
    // join has already returned, so the plain int can be read here without a race.
    EXPECT_EQ(refused, 3);
    EXPECT_EQ(capture.exits.size(), 3u);
    EXPECT_EQ(table.get<Car>(h), &car);
    EXPECT_EQ(table.liveCount(), 1u);
}

}  // namespace
