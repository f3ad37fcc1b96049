// The input layer's pace in tests: a clock of the test's own that each frame moves on before the
// input update runs, and devices found by name.
#pragma once

#include "runtime/input/input.h"

#include <cstring>

// The test clock, in milliseconds; Input::setClock([] { return inputTestNow(); }) puts it in place.
inline double& inputTestNow() {
    static double ms = 0;
    return ms;
}

// One frame of the given length: the clock moves, then the input update runs.
inline void inputTestFrame(float ms = 20.0f) {
    inputTestNow() += ms;
    Input::update(ms / 1000.0f);
}

// The device with this name, or -1.
inline int inputDeviceNamed(const char* name) {
    for (int i = 0; i < Input::deviceCount(); ++i)
        if (std::strcmp(Input::deviceName(i), name) == 0) return i;
    return -1;
}
