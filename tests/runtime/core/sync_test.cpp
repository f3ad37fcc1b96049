/*
 * Exercises a fixed table of semaphores addressed by slot number, and the Lock object that takes
 * one slot for itself. The table is global, so the fixture sets it up before each test and closes
 * everything after it. Waits and releases answer 0 on success, -1 for a slot without a semaphore
 * and -2 when they time out or are refused.
 */
#include "runtime/core/sync.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class SemaphoreTable : public ::testing::Test {
protected:
    void SetUp() override { initSemaphoreTable(); }
    void TearDown() override { closeAllSemaphores(); }
};

TEST_F(SemaphoreTable, SixtyFiveCreatesFailUntilASlotIsFreed) {
    std::vector<int> slots;
    for (int i = 0; i < kSemaphoreSlots; ++i) slots.push_back(createSemaphore(1, 1, 0));
    for (int i = 0; i < kSemaphoreSlots; ++i) EXPECT_EQ(slots[i], i);
    EXPECT_EQ(createSemaphore(1, 1, 0), -1);
    EXPECT_EQ(closeSemaphore(17), 0);
    // The freed slot is handed out again, being the only one available.
    EXPECT_EQ(createSemaphore(1, 1, 0), 17);
}

TEST_F(SemaphoreTable, MutexAndSignalBehave) {
    int mutex = createSemaphore(1, 1, 0);
    EXPECT_EQ(waitSemaphore(mutex, 0), 0);
    EXPECT_EQ(waitSemaphore(mutex, 0), -2);  // taken: times out at once
    EXPECT_EQ(releaseSemaphore(mutex), 0);

    int signal = createSemaphore(0, 1, 0);
    EXPECT_EQ(releaseSemaphore(signal), 0);
    EXPECT_EQ(releaseSemaphore(signal), -2);  // already signalled: refused, stays signalled
    EXPECT_EQ(waitSemaphore(signal, 0), 0);
    EXPECT_EQ(waitSemaphore(signal, 0), -2);
}

TEST_F(SemaphoreTable, SlotsWithoutASemaphoreAnswerMinusOne) {
    for (int slot : {-1, 5, 64, 1000}) {
        EXPECT_EQ(waitSemaphore(slot, 0), -1) << slot;
        EXPECT_EQ(releaseSemaphore(slot), -1) << slot;
        EXPECT_EQ(closeSemaphore(slot), 0) << slot;
    }
}

TEST_F(SemaphoreTable, LockTakesAndReleasesAndFailsCleanlyWithoutASlot) {
    {
        Lock lock;
        ASSERT_TRUE(lock.valid());
        EXPECT_EQ(lock.lock(), ~0);
        EXPECT_EQ(lock.lock(0), 0);
        lock.unlock();
        // The lock is not recursive: a second attempt by the same thread times out with 0.
        EXPECT_EQ(lock.lock(0), ~0);
        lock.unlock();
    }
    for (int i = 0; i < kSemaphoreSlots; ++i) createSemaphore(1, 1, 0);
    Lock starved;
    EXPECT_FALSE(starved.valid());
    // Without a slot, lock() answers 0 at once and does not wait.
    EXPECT_EQ(starved.lock(), 0);
    starved.unlock();
}

}  // namespace
