// LargestAllocation: the largest heap block asked for, on any thread, while one lives. It watches
// through the sanitizers' allocation hooks, so it works in the sanitizer builds the tests run in;
// elsewhere available() is false. For tests that a size read from a file drives no allocation.
#pragma once

#include <atomic>
#include <cstddef>

extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void*, std::size_t),
                                                         void (*onFree)(const volatile void*))
    __attribute__((weak));

class LargestAllocation {
public:
    static bool available() { return installed(); }

    LargestAllocation() {
        installed();
        largest_.store(0);
        watching_.store(true);
    }
    ~LargestAllocation() { watching_.store(false); }
    LargestAllocation(const LargestAllocation&) = delete;
    LargestAllocation& operator=(const LargestAllocation&) = delete;

    std::size_t largest() const { return largest_.load(); }

private:
    static bool installed() {
        static const bool done = __sanitizer_install_malloc_and_free_hooks &&
                                 __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree) != 0;
        return done;
    }
    static void onMalloc(const volatile void*, std::size_t size) {
        if (!watching_.load(std::memory_order_relaxed)) return;
        std::size_t seen = largest_.load(std::memory_order_relaxed);
        while (size > seen && !largest_.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
        }
    }
    static void onFree(const volatile void*) {}

    static inline std::atomic<bool> watching_{false};
    static inline std::atomic<std::size_t> largest_{0};
};
