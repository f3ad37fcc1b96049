// The engine clock (milliseconds since start-up as a float), sixteen stopwatches in seconds,
// sleeps and the message pump of the main loop.
#pragma once

#include <cstdint>

void timerStart();
float timerMs();

inline constexpr int kStopwatches = 16;
void stopwatchStart(int i);
double stopwatchSeconds(int i);

void sleepMs(float ms);
void sleepMsInt(int ms);

// Takes and dispatches every waiting message of the calling thread; 1 as soon as a quit message is
// taken (not dispatched; later messages stay queued), 0 when the queue ran empty.
int pumpMessages();

// Hooks of a background worker queue that the engine never creates.
void waitWorkerIdle();
void waitWorkerSignal(int ms);
