/*
 * Runs a callback periodically on a thread that waits on a condition variable for either the next
 * due time or the stop flag. osTimerStop sets the flag under the mutex, wakes the thread and joins
 * it before freeing the timer, which the thread reads until it ends.
 */
#include "platform/os/os_timer.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <pthread.h>

struct OsTimer {
    std::chrono::milliseconds period;
    OsTimerCallback callback;
    void* context;
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    pthread_t thread{};
};

namespace {

std::atomic<bool> g_refuse{false};

void* timerThread(void* arg) {
    OsTimer* t = static_cast<OsTimer*>(arg);
    using Clock = std::chrono::steady_clock;
    Clock::time_point next = Clock::now() + t->period;
    std::unique_lock<std::mutex> lock(t->mutex);
    for (;;) {
        if (t->wake.wait_until(lock, next, [t] { return t->stopping; })) break;
        // Unlocked during the callback, so that osTimerStop can set the flag meanwhile; the next
        // wait then ends at once.
        lock.unlock();
        t->callback(t->context);
        lock.lock();
        next += t->period;
        Clock::time_point now = Clock::now();
        // With a period of 10 ms, a tick due at 20 that returns at 45 moves next to 30, already
        // past, so the next tick is due at 55.
        if (next <= now) next = now + t->period;
    }
    return nullptr;
}

}  // namespace

OsTimer* osTimerStart(int periodMs, OsTimerCallback callback, void* context) {
    if (periodMs <= 0 || !callback || g_refuse.load()) return nullptr;
    OsTimer* t = new (std::nothrow) OsTimer;
    if (!t) return nullptr;
    t->period = std::chrono::milliseconds(periodMs);
    t->callback = callback;
    t->context = context;
    if (pthread_create(&t->thread, nullptr, timerThread, t) != 0) {
        delete t;
        return nullptr;
    }
    return t;
}

void osTimerStop(OsTimer* timer) {
    if (!timer) return;
    {
        std::lock_guard<std::mutex> guard(timer->mutex);
        timer->stopping = true;
    }
    timer->wake.notify_all();
    pthread_join(timer->thread, nullptr);
    delete timer;
}

void osTimerRefuseStarts(bool refuse) { g_refuse.store(refuse); }
