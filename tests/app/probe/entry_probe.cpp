// Runs the program entry with a game main that does what its argument says, so that tests can see
// how the entry, the error entry and the exit list behave in a real process.
#include "platform/os/os_program_hooks.h"
#include "runtime/core/entry.h"
#include "runtime/core/error.h"

#include <cstring>

void osProgramStart() { programEntry(); }
void osProgramExit() { programExit(); }

namespace {
const char* g_action = "";

void probeMain() {
    if (std::strcmp(g_action, "fatal3") == 0) reportError(3, "x");
    if (std::strcmp(g_action, "fatal0") == 0) reportErrorf(0, "boom %d", 1);
    if (std::strcmp(g_action, "notext") == 0) reportErrorf(2, nullptr);
    diagLine("game main returned");
}
}  // namespace

int main(int argc, char** argv) {
    g_action = argc > 1 ? argv[1] : "";
    setGameMain(probeMain);
    return WinMain(nullptr, nullptr, "", 0);
}
