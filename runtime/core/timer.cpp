/*
 * Turns differences of the OS counter into milliseconds or seconds, and wraps sleeping and message
 * dispatch. timerStart and stopwatchStart record the counts that the readings subtract, so they
 * must run first.
 */
#include "runtime/core/timer.h"

#include "platform/os/os.h"
#include "platform/window/window.h"

namespace {
std::int64_t g_timerBase = 0;
std::int64_t g_stopwatch[kStopwatches];
std::int64_t g_stopwatchFrequency = 1;
}  // namespace

void timerStart() { g_timerBase = osCounter(); }

float timerMs() {
    double ticks = static_cast<double>(osCounter() - g_timerBase);
    // Stays in double until the end: 25,000 ticks at 10,000,000 per second give 2.5. The float
    // result moves in steps of 2 ms once past 16,777,216 ms, about 4.7 hours.
    return static_cast<float>(ticks / static_cast<double>(osCounterFrequency()) * 1000.0);
}

void stopwatchStart(int i) {
    if (i < 0 || i >= kStopwatches) return;
    g_stopwatchFrequency = osCounterFrequency();
    g_stopwatch[i] = osCounter();
}

double stopwatchSeconds(int i) {
    if (i < 0 || i >= kStopwatches) return 0.0;
    return static_cast<double>(osCounter() - g_stopwatch[i]) / static_cast<double>(g_stopwatchFrequency);
}

// The fraction is dropped: 0.9 becomes a sleep of 0 ms.
void sleepMs(float ms) { osSleepMs(static_cast<int>(ms)); }

void sleepMsInt(int ms) { osSleepMs(ms); }

int pumpMessages() {
    // The window system's events become the thread's messages first.
    windowPumpEvents();
    OsMessage message;
    while (osTakeMessage(message)) {
        if (message.id == kOsMessageQuit) return 1;
        osDispatchMessage(message);
    }
    return 0;
}

void waitWorkerIdle() {}
void waitWorkerSignal(int) {}
