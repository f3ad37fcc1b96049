// platform/os: the engine's only door to the operating system for threads, semaphores, clocks,
// the single-instance lock, message boxes and the per-thread message queue. POSIX and SDL2 below,
// nothing of the engine above: callers get plain results (0, negative codes, null) and decide.
#pragma once

#include <cstdint>
#include <string>

// --- Semaphores ---------------------------------------------------------------------------------
// Counting semaphores with a maximum count: a release that would pass the maximum is refused.
struct OsSemaphore;

// A new semaphore, or null when the system refuses. A non-null name makes a system-wide semaphore
// that other processes can open by the same name.
OsSemaphore* osSemaphoreCreate(int initialCount, int maximumCount, const char* name);
void osSemaphoreClose(OsSemaphore* semaphore);
// 0 when taken; -2 when the wait timed out or failed. A negative ms waits without limit.
int osSemaphoreWait(OsSemaphore* semaphore, int ms);
// 0 when released by one; -2 when the semaphore is at its maximum count or the system refuses.
int osSemaphoreRelease(OsSemaphore* semaphore);

// --- Clocks and sleep ---------------------------------------------------------------------------
std::int64_t osCounter();           // monotonic counter
std::int64_t osCounterFrequency();  // counts per second
void osSleepMs(int ms);

struct OsUtcTime {
    int year, month, day, hour, minute, second;
};
OsUtcTime osUtcNow();

// --- Single instance ----------------------------------------------------------------------------
// Takes the program-wide lock called name: an flock on "<name>.lock" in the per-user runtime
// folder. 1: taken (held until osReleaseSingleInstance or exit); 0: another process holds it;
// -1: the lock file could not be made (the reason goes to stderr).
int osAcquireSingleInstance(const char* name);
void osReleaseSingleInstance();

// The per-user runtime folder ($XDG_RUNTIME_DIR, else a private folder under /tmp), without a
// trailing '/'; empty when none could be made safely.
const char* osUserRuntimeFolder();

// The per-user cache folder "$XDG_CACHE_HOME/Brakmoor" (by default ~/.cache/Brakmoor), made with
// mode 0700, without a trailing '/'; empty when there is none, or when it does not belong to this
// user or others can write it (what is read from it must be this user's own). A value of its own,
// since a device may keep its files while the program's statics are being destroyed.
std::string osUserCacheFolder();

// --- Message boxes ------------------------------------------------------------------------------
// An error box where a display answers; the caption and text go to stderr otherwise.
void osErrorBox(const char* caption, const char* text);

// --- Debug output -------------------------------------------------------------------------------
// The text a debugger would show, for developers: it goes to stderr as given (no line end added).
// A hook, when set, takes the texts instead, so that tests can read what the engine reported.
void osDebugOutput(const char* text);
using OsDebugOutputHook = void (*)(const char* text);
// Installs hook (null: stderr again) and returns the one it replaces.
OsDebugOutputHook osSetDebugOutputHook(OsDebugOutputHook hook);

// --- Messages -----------------------------------------------------------------------------------
// Each thread has its own queue of messages, as a window system would give it. The window layer
// posts into it; pumpMessages takes from it.
enum : std::uint32_t { kOsMessageQuit = 0x12 };

struct OsMessage {
    std::uint32_t id = 0;
    std::uint64_t a = 0, b = 0;
};

void osPostMessage(const OsMessage& message);
void osPostQuit();
// Takes the oldest message of the calling thread's queue; false when it is empty.
bool osTakeMessage(OsMessage& out);
// Hands a message to the handler the window layer installed; nothing happens without one.
using OsMessageHandler = void (*)(const OsMessage& message);
void osSetMessageHandler(OsMessageHandler handler);
void osDispatchMessage(const OsMessage& message);
