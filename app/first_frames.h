// The program's stand-in for the game main: the device layer's first frames.
#pragma once

void showFirstFrames();
