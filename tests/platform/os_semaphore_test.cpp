/*
 * Checks the layer's semaphores, its per-thread message queue and its clocks. A wait returns 0
 * when it gets through and -2 when its time runs out, and a release returns -2 when the count is
 * already at its maximum. Threads are used to show that a release wakes a waiter, and that
 * messages stay with the thread that posted them.
 */
#include "platform/os/os.h"

#include <gtest/gtest.h>

#include <atomic>
#include <semaphore.h>
#include <string>
#include <unistd.h>
#include <thread>

namespace {

TEST(OsSemaphore, CountsUpToItsMaximumAndRefusesMore) {
    // Starts at 0 with a maximum of 2, so two releases fit and the third is refused. The two waits
    // then succeed, which shows that the refused release added nothing.
    OsSemaphore* s = osSemaphoreCreate(0, 2, nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(osSemaphoreWait(s, 0), -2);
    EXPECT_EQ(osSemaphoreRelease(s), 0);
    EXPECT_EQ(osSemaphoreRelease(s), 0);
    EXPECT_EQ(osSemaphoreRelease(s), -2);
    EXPECT_EQ(osSemaphoreWait(s, 0), 0);
    EXPECT_EQ(osSemaphoreWait(s, 0), 0);
    EXPECT_EQ(osSemaphoreWait(s, 10), -2);
    osSemaphoreClose(s);
    // A starting count above the maximum gives no semaphore.
    EXPECT_EQ(osSemaphoreCreate(2, 1, nullptr), nullptr);
}

TEST(OsSemaphore, WakesAWaiterOnAnotherThread) {
    OsSemaphore* s = osSemaphoreCreate(0, 1, nullptr);
    // Starts at a value that is not the success code, so the 0 must come from the wait.
    std::atomic<int> result{1};
    std::thread waiter([&] { result = osSemaphoreWait(s, -1); });
    // Gives the waiter time to block. If it comes later, the count kept by the release still lets
    // it through.
    osSleepMs(5);
    EXPECT_EQ(osSemaphoreRelease(s), 0);
    waiter.join();
    EXPECT_EQ(result.load(), 0);
    osSemaphoreClose(s);
}

// The thread that a release lets through may close the semaphore at once, as a lock's last user
// does: the release is over by then.
TEST(OsSemaphore, TheThreadLetThroughMayCloseItAtOnce) {
    // Repeated because the overlap of release and close depends on how the threads are scheduled.
    // Closing before the join is the point of the test.
    for (int i = 0; i < 20; ++i) {
        OsSemaphore* s = osSemaphoreCreate(0, 1, nullptr);
        ASSERT_NE(s, nullptr);
        std::thread releaser([s] { osSemaphoreRelease(s); });
        EXPECT_EQ(osSemaphoreWait(s, -1), 0);
        osSemaphoreClose(s);
        releaser.join();
    }
}

TEST(OsSemaphore, NamedSemaphoresRefuseAboveTheirMaximumToo) {
    // The process id keeps test runs going on at the same time from sharing one semaphore.
    std::string name = "velmora_test_" + std::to_string(getpid());
    OsSemaphore* s = osSemaphoreCreate(1, 1, name.c_str());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(osSemaphoreRelease(s), -2);
    EXPECT_EQ(osSemaphoreWait(s, 0), 0);
    EXPECT_EQ(osSemaphoreWait(s, 5), -2);
    EXPECT_EQ(osSemaphoreRelease(s), 0);
    osSemaphoreClose(s);
    // A POSIX semaphore's name outlasts its closing, so the test removes it; the name starts with
    // a slash.
    sem_unlink(("/" + name).c_str());
}

TEST(OsMessages, QueueIsPerThreadAndOrdered) {
    osPostMessage(OsMessage{1, 10, 0});
    osPostQuit();
    // Looks while two messages wait in this thread's queue, so a shared queue would show.
    std::thread other([] {
        OsMessage m;
        EXPECT_FALSE(osTakeMessage(m));
    });
    other.join();
    OsMessage m;
    ASSERT_TRUE(osTakeMessage(m));
    EXPECT_EQ(m.id, 1u);
    EXPECT_EQ(m.a, 10u);
    ASSERT_TRUE(osTakeMessage(m));
    EXPECT_EQ(m.id, kOsMessageQuit);
    EXPECT_FALSE(osTakeMessage(m));
}

TEST(OsTime, UtcNowIsAPlausibleDate) {
    OsUtcTime t = osUtcNow();
    EXPECT_GE(t.year, 2024);
    EXPECT_GE(t.month, 1);
    EXPECT_LE(t.month, 12);
    // 60 allows for a leap second.
    EXPECT_LE(t.second, 60);
    std::int64_t a = osCounter();
    osSleepMs(2);
    // Turns 2 ms into counter ticks, multiplying first to keep precision: at 1,000,000 ticks a
    // second it is 2000.
    EXPECT_GE(osCounter() - a, 2 * osCounterFrequency() / 1000);
}

}  // namespace
