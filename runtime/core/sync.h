// The engine's 64 semaphore slots and the Lock made from them. Every lock and wake-up signal of
// the engine is one of these slots: the file layer's locks, the loader's table lock and signal,
// the message channels, the resource engine's lock, the sound device's commit signal.
//
// Lock order: the file layer's Vfs lock is the outer one; under it code takes the loader's table
// lock or the OS-file table lock, one at a time, never both, and never the Vfs lock under either.
//
// The table is not locked itself: slots are made on the main thread before the threads that use
// them start.
#pragma once

inline constexpr int kSemaphoreSlots = 64;

void initSemaphoreTable();
void closeAllSemaphores();

// The lowest free slot; -1 when all are in use, -2 when the system refuses.
int createSemaphore(int initialCount, int maximumCount, int userId);
int closeSemaphore(int slot);
// 0 when taken; -1 for a slot without a semaphore; -2 on timeout or failure; ms < 0 waits forever.
int waitSemaphore(int slot, int ms);
// 0 when released; -1 for a slot without a semaphore; -2 when it is at its maximum count.
int releaseSemaphore(int slot);

class Lock {
public:
    explicit Lock(int userId = 0);
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

    // All bits set when taken; 0 on timeout, failure, or a lock without a semaphore.
    int lock(int ms = -1);
    void unlock();
    bool valid() const { return slotPlusOne_ != 0; }

private:
    int slotPlusOne_ = 0;
};
