/*
 * Checks that the message pump stops at a quit and that the clocks move forward. Dispatched
 * messages are collected in a global list, which the pump test clears first.
 */
#include "runtime/core/timer.h"

#include "platform/os/os.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<std::uint64_t> g_dispatched;
void record(const OsMessage& m) { g_dispatched.push_back(m.a); }

TEST(PumpMessages, DispatchesUpToTheQuitAndLeavesTheRest) {
    g_dispatched.clear();
    osSetMessageHandler(record);
    osPostMessage(OsMessage{0x100, 1, 0});
    osPostMessage(OsMessage{0x100, 2, 0});
    osPostQuit();
    osPostMessage(OsMessage{0x100, 3, 0});
    // The pump answers 1 on reaching the quit; message 3 stays queued for the next call, which
    // answers 0.
    EXPECT_EQ(pumpMessages(), 1);
    EXPECT_EQ(g_dispatched, (std::vector<std::uint64_t>{1, 2}));
    EXPECT_EQ(pumpMessages(), 0);
    EXPECT_EQ(g_dispatched, (std::vector<std::uint64_t>{1, 2, 3}));
    osSetMessageHandler(nullptr);
}

TEST(Clock, EngineClockAndStopwatchesAdvance) {
    timerStart();
    stopwatchStart(3);
    float start = timerMs();
    EXPECT_GE(start, 0.0f);
    sleepMs(3.9f);  // truncated to 3 ms
    EXPECT_GE(timerMs() - start, 3.0f);
    EXPECT_GE(stopwatchSeconds(3), 0.003);
    EXPECT_EQ(stopwatchSeconds(16), 0.0);
}

}  // namespace
