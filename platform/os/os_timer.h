// A periodic timer: a thread of its own that calls one function at a steady period, as a
// multimedia timer would. Ticks keep to a fixed schedule; a tick that comes late (the callback ran
// long, the machine was busy) is not made up with a burst of calls, the schedule moves on instead.
// Stopping wakes the thread at once and waits for a running callback to return, so nothing the
// callback touches may be freed before osTimerStop returns, and everything may be freed after.
#pragma once

struct OsTimer;

using OsTimerCallback = void (*)(void* context);

// Starts the timer; the first call comes one period after the start. Null when the period is not
// positive, the callback is null or the system cannot make the thread.
OsTimer* osTimerStart(int periodMs, OsTimerCallback callback, void* context);
// Stops the timer, waits until a running callback has returned and frees the timer; the callback
// is never called again. Null is ignored. Must not be called from the timer's own callback.
void osTimerStop(OsTimer* timer);

// For tests of the callers' failure paths: while set, every osTimerStart fails as it does when the
// system has no thread to give.
void osTimerRefuseStarts(bool refuse);
