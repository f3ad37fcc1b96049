// Unnamed semaphores are a count under a mutex and a condition variable: POSIX semaphores have no
// maximum, and the engine's wake-up signals rely on extra releases being refused. Named ones are
// POSIX named semaphores so that another process can open them; their maximum is checked against
// the current value, which is as good as a shared semaphore without a shared lock can do.
#include "platform/os/os.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <semaphore.h>
#include <string>

struct OsSemaphore {
    int maximum = 1;
    // unnamed
    std::mutex mutex;
    std::condition_variable cv;
    int count = 0;
    // named
    sem_t* named = nullptr;
    std::string name;
};

OsSemaphore* osSemaphoreCreate(int initialCount, int maximumCount, const char* name) {
    if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) return nullptr;
    auto* s = new OsSemaphore;
    s->maximum = maximumCount;
    s->count = initialCount;
    if (name && *name) {
        s->name = std::string("/") + name;
        s->named = sem_open(s->name.c_str(), O_CREAT, 0600, static_cast<unsigned>(initialCount));
        if (s->named == SEM_FAILED) {
            delete s;
            return nullptr;
        }
    }
    return s;
}

void osSemaphoreClose(OsSemaphore* s) {
    if (!s) return;
    if (s->named) sem_close(s->named);
    delete s;
}

int osSemaphoreWait(OsSemaphore* s, int ms) {
    if (!s) return -2;
    if (s->named) {
        int r;
        if (ms < 0) {
            do r = sem_wait(s->named); while (r != 0 && errno == EINTR);
        } else {
            timespec deadline;
            clock_gettime(CLOCK_REALTIME, &deadline);
            deadline.tv_sec += ms / 1000;
            deadline.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
            if (deadline.tv_nsec >= 1000000000L) {
                deadline.tv_sec += 1;
                deadline.tv_nsec -= 1000000000L;
            }
            do r = sem_timedwait(s->named, &deadline); while (r != 0 && errno == EINTR);
        }
        return r == 0 ? 0 : -2;
    }
    std::unique_lock<std::mutex> lock(s->mutex);
    if (ms < 0) {
        s->cv.wait(lock, [s] { return s->count > 0; });
    } else if (!s->cv.wait_for(lock, std::chrono::milliseconds(ms), [s] { return s->count > 0; })) {
        return -2;
    }
    --s->count;
    return 0;
}

int osSemaphoreRelease(OsSemaphore* s) {
    if (!s) return -2;
    if (s->named) {
        int value = 0;
        if (sem_getvalue(s->named, &value) != 0 || value >= s->maximum) return -2;
        return sem_post(s->named) == 0 ? 0 : -2;
    }
    // Woken under the mutex: the thread it wakes may close the semaphore as soon as it has it.
    std::lock_guard<std::mutex> lock(s->mutex);
    if (s->count >= s->maximum) return -2;
    ++s->count;
    s->cv.notify_one();
    return 0;
}
