// The velmora executable: the runtime's lists run from the program hooks, main is WinMain.
#include "app/first_frames.h"
#include "platform/os/os_program_hooks.h"
#include "runtime/core/entry.h"

void osProgramStart() { programEntry(); }
void osProgramExit() { programExit(); }

int main() {
    setGameMain(showFirstFrames);
    return WinMain(nullptr, nullptr, "", 0);
}
