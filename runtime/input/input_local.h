// Internals of the input layer shared by input.cpp, input_devices.cpp and input_force.cpp.
#pragma once

#include "platform/input/hid.h"
#include "runtime/input/input.h"

// Control codes.
inline constexpr int kCodeAxisX = 2, kCodeAxisY = 4, kCodeAxisZ = 8;
inline constexpr int kCodeAxisRx = 16, kCodeAxisRy = 32, kCodeAxisRz = 64;
inline constexpr int kCodeSlider0 = 128, kCodeSlider1 = 129;
inline constexpr int kCodeButton = 0x1000;     // + n
inline constexpr int kCodePovSide = 0x2000;    // + n
inline constexpr int kCodePovForward = 0x3000; // + n
inline constexpr int kCodeMouseSpeed = 0x8000; // | 2, 4, 8

struct InputControl {
    float value;  // the mouse's accumulated axes; for every control the last value detectControl saw
    int code;
    char name[kInputNameSize];
};

enum InputEffect { kEffectConstant, kEffectSpring, kEffectDamper, kEffects };

struct InputDevice {
    HidDevice* hid = nullptr;
    HidCaps caps{};
    int type = 0;
    int buttons = 0, controlCount = 0, povs = 0, sliders = 0, actuators = 0;
    InputControl controls[kInputKeyboardControls] = {};
    // The raw state of the last poll.
    std::uint8_t keys[kHidKeys] = {};
    HidMouseState mouse;
    HidJoystickState joystick;
    char name[64] = {};
    int effects[kEffects] = {-1, -1, -1};
    HidEffectParams spring;  // as last sent
};

struct InputState {
    bool open = false;
    InputDevice devices[kInputMaxDevices];
    int count = 0;
    float pollMs = 0;    // the time between the last two polls
    float updateMs = 0;  // handed to update
    float rateScale = 1;
    int frameCounter = 0;
    float sensitivity = 0.5f;
    double lastPoll = 0;
    bool forceSent = false;
    double lastForce = 0;
    Controller* controllers = nullptr;
};
InputState& inputState();
InputDevice* inputDevice(int device);
double inputClockMs();

void inputPollDevice(InputDevice& d);
void inputStartEffects(InputDevice& d);
void inputReleaseEffects(InputDevice& d);
