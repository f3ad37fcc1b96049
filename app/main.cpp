// The velmora executable: the runtime's lists run from the program hooks, main is WinMain.
#include "platform/os/os_program_hooks.h"
#include "runtime/core/entry.h"

void osProgramStart() { programEntry(); }
void osProgramExit() { programExit(); }

int main() { return WinMain(nullptr, nullptr, "", 0); }
