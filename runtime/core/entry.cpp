/*
 * Drives the runtime's life through two ordered tables of steps, one for coming up and one for
 * going down. The result of the single-instance check is kept in a shared state, which the
 * start-up path normally sets and WinMain reads before it calls the game main. A second flag
 * records that the start-up steps ran, and the exit path does nothing without it.
 */
#include "runtime/core/entry.h"

#include "platform/os/os.h"
#include "runtime/core/error.h"
#include "runtime/files/loader.h"
#include "runtime/files/osfile.h"
#include "runtime/files/rfi.h"
#include "runtime/core/sync.h"
#include "runtime/core/timer.h"
#include "runtime/files/vfs.h"
#include "runtime/sound/voice.h"

namespace {

enum class Instance { Unchecked, Held, Refused };

bool g_installed = false;
bool g_started = false;
Instance g_instance = Instance::Unchecked;
GameMainFunction g_gameMain = nullptr;

// COM has no counterpart here; its steps stay so that the lists keep their shape.
void comInitialize() {}
void comUninitialize() {}
void openConsoleChannel() { consoleChannel().open(""); }
void closeConsoleChannel() { consoleChannel().close(); }

// Order matters: the console channel creates a semaphore when it opens, so the semaphore table
// comes first.
const RuntimeListEntry kStartup[] = {
    {"COM", comInitialize},
    {"semaphores", initSemaphoreTable},
    {"diag.log", openDiagLog},
    {"temporary folder", initTempFolder},
    {"loader", AsyncLoader::start},
    {"archive", Rfi::init},
    {"file layer", Vfs::init},
    {"timer", timerStart},
    {"voices", VoiceManager::init},
    {"console channel", openConsoleChannel},
};

// The console channel gives back its own semaphore before the step that closes them all.
const RuntimeListEntry kExit[] = {
    {"console channel", closeConsoleChannel},
    // The loader stops before the archive image it may be reading is freed.
    {"loader", AsyncLoader::stop},
    {"file layer", Vfs::shutdown},
    {"temporary folder", closeTempFolder},
    {"diag.log", closeDiagLog},
    {"semaphores", closeAllSemaphores},
    {"COM", comUninitialize},
};

// Steps return nothing, so a failing one does not stop those after it.
void runList(const RuntimeListEntry* entries, int count) {
    for (int i = 0; i < count; ++i) entries[i].run();
}

}  // namespace

const RuntimeListEntry* startupListEntries(int* count) {
    if (count) *count = static_cast<int>(sizeof kStartup / sizeof kStartup[0]);
    return kStartup;
}

const RuntimeListEntry* exitListEntries(int* count) {
    if (count) *count = static_cast<int>(sizeof kExit / sizeof kExit[0]);
    return kExit;
}

void startupList() {
    int count = 0;
    const RuntimeListEntry* entries = startupListEntries(&count);
    runList(entries, count);
}

void exitList() {
    int count = 0;
    const RuntimeListEntry* entries = exitListEntries(&count);
    runList(entries, count);
}

void programEntry() {
    // Set even when the instance is refused, so a later call neither asks for the lock again nor
    // runs the list.
    if (g_installed) return;
    g_installed = true;
    // "Any error" refuses, as a second copy would be refused: a game that cannot tell whether it
    // runs twice must not risk two copies writing the same files.
    g_instance = osAcquireSingleInstance("VelmoraMutex") == 1 ? Instance::Held : Instance::Refused;
    if (g_instance == Instance::Refused) return;
    startupList();
    g_started = true;
}

void programExit() {
    if (!g_started) return;
    // Cleared before the steps run: a repeated call returns at once, and runtimeStarted() is
    // already false during them.
    g_started = false;
    exitList();
    // The lock goes last, so that no new copy truncates "diag.log" while the exit steps still
    // write to it.
    osReleaseSingleInstance();
}

bool runtimeStarted() { return g_started; }

void setGameMain(GameMainFunction main) { g_gameMain = main; }

int WinMain(void*, void*, const char*, int) {
    // Takes the lock here only if programEntry has not already decided.
    if (g_instance == Instance::Unchecked)
        g_instance = osAcquireSingleInstance("VelmoraMutex") == 1 ? Instance::Held : Instance::Refused;
    if (g_instance == Instance::Refused) {
        osErrorBox("Velmora", "Error: Already running.");
        return 0;
    }
    if (g_gameMain) g_gameMain();
    return 0;
}
