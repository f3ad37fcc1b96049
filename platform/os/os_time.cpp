/*
 * Reads the POSIX clocks, a monotonic one in nanoseconds for measuring and UTC for dates, and
 * sleeps.
 */
#include "platform/os/os.h"

#include <cerrno>
#include <ctime>

std::int64_t osCounter() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

std::int64_t osCounterFrequency() { return 1000000000LL; }

void osSleepMs(int ms) {
    if (ms <= 0) return;
    timespec t{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    // A signal ends nanosleep early and leaves the remaining time in t, so only the rest is slept.
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

OsUtcTime osUtcNow() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    return OsUtcTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}
