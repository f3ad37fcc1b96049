// Priority 101 is the first one a program may use: the linker sorts these entries ahead of every
// plain static constructor, and runs the matching terminator after the static destructors (those
// are registered with atexit, which runs before the terminator table).
#include "platform/os/os_program_hooks.h"

__attribute__((constructor(101))) static void runProgramStart() { osProgramStart(); }
__attribute__((destructor(101))) static void runProgramExit() { osProgramExit(); }
