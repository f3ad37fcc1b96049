#include "platform/os/os_program_hooks.h"

void osProgramStart() {}
void osProgramExit() {}

int main() { return 0; }
