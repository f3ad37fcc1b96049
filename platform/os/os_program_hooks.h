// The program's own start and exit hooks. The executable defines both functions; the hooks object
// (linked into the executable only) calls osProgramStart before the first static object of the
// program is constructed and osProgramExit after the last one is destroyed.
#pragma once

void osProgramStart();
void osProgramExit();
