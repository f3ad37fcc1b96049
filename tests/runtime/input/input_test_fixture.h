// A fixture for the engine's input layer: SDL events and virtual joysticks drive the devices
// (platform/input_test_events.h), a test clock paces the polls and the force updates, and every
// test ends with the layer shut down and SDL's queue empty.
#pragma once

#include "platform/input/hid.h"
#include "platform/input_test_events.h"
#include "runtime/input/input.h"
#include "runtime/input/input_clock.h"

#include <gtest/gtest.h>

#include <cstring>

class InputFixture : public ::testing::Test {
protected:
    void SetUp() override {
        now() = 1000.0;
        Input::setClock([] { return now(); });
        Input::ffbEnabled = 0;
        Input::ffbSpringGain = 7000.0f;
        Input::ffbEmulatedRate = 1.5e-6f;
    }
    void TearDown() override {
        Input::shutdown();
        Input::setClock(nullptr);
        hidSetHapticOpener(nullptr, nullptr);
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    static double& now() { return inputTestNow(); }
    static void frame(float ms = 20.0f) { inputTestFrame(ms); }
    static int deviceNamed(const char* name) { return inputDeviceNamed(name); }
    static void key(SDL_Scancode scancode, SDL_Keycode sym, bool down) { pushKey(scancode, sym, down); }
};
