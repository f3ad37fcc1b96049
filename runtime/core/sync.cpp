/*
 * Maps small integers to system semaphores, so that callers pass a slot number instead of a
 * pointer. A null entry marks a free slot; creation fills the lowest one and closing empties it
 * for reuse, after which an old number may name a different semaphore. Wait and release check the
 * number first, and Lock is a slot with a single permit.
 */
#include "runtime/core/sync.h"

#include "platform/os/os.h"

#include <cstdio>

namespace {
OsSemaphore* g_slots[kSemaphoreSlots];

OsSemaphore* slotSemaphore(int slot) {
    if (slot < 0 || slot >= kSemaphoreSlots) return nullptr;
    return g_slots[slot];
}
}  // namespace

void initSemaphoreTable() {
    // Only forgets the pointers and closes nothing, so it belongs before the first
    // createSemaphore.
    for (OsSemaphore*& s : g_slots) s = nullptr;
}

void closeAllSemaphores() {
    for (OsSemaphore*& s : g_slots) {
        osSemaphoreClose(s);
        s = nullptr;
    }
}

int createSemaphore(int initialCount, int maximumCount, int userId) {
    int slot = 0;
    while (slot < kSemaphoreSlots && g_slots[slot]) ++slot;
    if (slot == kSemaphoreSlots) return -1;
    char name[64];
    const char* osName = nullptr;
    if (userId != 0) {
        std::snprintf(name, sizeof name, "Qorv_Semaphore_%d_User_%d", slot, userId);
        osName = name;
    }
    OsSemaphore* s = osSemaphoreCreate(initialCount, maximumCount, osName);
    if (!s) return -2;
    g_slots[slot] = s;
    return slot;
}

int closeSemaphore(int slot) {
    if (OsSemaphore* s = slotSemaphore(slot)) {
        osSemaphoreClose(s);
        g_slots[slot] = nullptr;
    }
    return 0;
}

int waitSemaphore(int slot, int ms) {
    OsSemaphore* s = slotSemaphore(slot);
    if (!s) return -1;
    return osSemaphoreWait(s, ms) == 0 ? 0 : -2;
}

int releaseSemaphore(int slot) {
    OsSemaphore* s = slotSemaphore(slot);
    if (!s) return -1;
    return osSemaphoreRelease(s) == 0 ? 0 : -2;
}

Lock::Lock(int userId) {
    int slot = createSemaphore(1, 1, userId);
    // Slot 0 is a valid slot, so the number is stored plus one and 0 is left to mean that creation
    // failed.
    slotPlusOne_ = slot >= 0 ? slot + 1 : 0;
}

Lock::~Lock() {
    if (slotPlusOne_) closeSemaphore(slotPlusOne_ - 1);
}

int Lock::lock(int ms) {
    if (!slotPlusOne_) return 0;
    return waitSemaphore(slotPlusOne_ - 1, ms) == 0 ? ~0 : 0;
}

void Lock::unlock() {
    if (slotPlusOne_) releaseSemaphore(slotPlusOne_ - 1);
}
