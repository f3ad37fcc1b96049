// The periodic timer that refills the music stream.
#include "platform/os/os.h"
#include "platform/os/os_timer.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

// Exercises the periodic timer with a callback that records its activity in a Ticks, which the
// test thread polls. The members both sides touch while the timer runs are atomic; sleepMs is
// plain because it is set before the start. Each Ticks lives on the test's stack, so the timer
// must be stopped before the test returns.
struct Ticks {
    std::atomic<int> count{0};
    std::atomic<bool> inside{false};
    int sleepMs = 0;
};

void tick(void* context) {
    Ticks* t = static_cast<Ticks*>(context);
    t->inside = true;
    if (t->sleepMs) osSleepMs(t->sleepMs);
    t->count.fetch_add(1);
    t->inside = false;
}

TEST(OsTimer, TicksAtItsPeriodUntilStopped) {
    Ticks t;
    OsTimer* timer = osTimerStart(10, tick, &t);
    ASSERT_NE(timer, nullptr);
    // The cap on waiting turns a dead timer into a failed check instead of a hang.
    for (int waited = 0; t.count.load() < 5 && waited < 5000; waited += 5) osSleepMs(5);
    EXPECT_GE(t.count.load(), 5);
    osTimerStop(timer);
    int after = t.count.load();
    osSleepMs(50);
    EXPECT_EQ(t.count.load(), after);
}

TEST(OsTimer, StopWaitsForARunningCallback) {
    Ticks t;
    t.sleepMs = 100;
    OsTimer* timer = osTimerStart(1, tick, &t);
    ASSERT_NE(timer, nullptr);
    while (!t.inside.load()) osSleepMs(1);
    osTimerStop(timer);
    EXPECT_FALSE(t.inside.load());
    // The callback sleeps 100 ms against a 1 ms period, so a count of 1 also shows that no further
    // tick followed.
    EXPECT_EQ(t.count.load(), 1);
}

TEST(OsTimer, BadArgumentsAndRefusedStartsGiveNoTimer) {
    Ticks t;
    EXPECT_EQ(osTimerStart(0, tick, &t), nullptr);
    EXPECT_EQ(osTimerStart(10, nullptr, &t), nullptr);
    osTimerRefuseStarts(true);
    EXPECT_EQ(osTimerStart(10, tick, &t), nullptr);
    osTimerRefuseStarts(false);
    OsTimer* timer = osTimerStart(10, tick, &t);
    EXPECT_NE(timer, nullptr);
    osTimerStop(timer);
    osTimerStop(nullptr);
}

}  // namespace
