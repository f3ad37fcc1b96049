// The engine runtime brings itself up before anything else of the program exists and tears itself
// down after everything else is gone: the start-up list runs before the first static object is
// constructed and the exit list after the last one is destroyed (platform/os places the hooks).
// Between them WinMain refuses a second running copy and calls the game main.
//
// The single-instance lock is taken before the start-up list, so that a refused second copy never
// touches the running copy's "diag.log".
#pragma once

// One step of a list. The lists grow as runtime services are added.
struct RuntimeListEntry {
    const char* name;
    void (*run)();
};

// Runs the single-instance check and the start-up list, and arms the exit list; once only.
void programEntry();
// Runs the exit list when programEntry ran it up.
void programExit();
// Whether the start-up list has run and the exit list not yet: the runtime's services are up.
bool runtimeStarted();

void startupList();
void exitList();

// The entries of each list, in the order they run.
const RuntimeListEntry* startupListEntries(int* count);
const RuntimeListEntry* exitListEntries(int* count);

// Shows "Error: Already running." when another copy holds the lock; otherwise runs the game main.
// The arguments are ignored; returns 0.
int WinMain(void* instance, void* previous, const char* commandLine, int show);

// The game's own main, called by WinMain; the executable sets it before WinMain runs.
using GameMainFunction = void (*)();
void setGameMain(GameMainFunction main);
