// Input: every input device as a numbered list of controls with a value in [-1, 1].
//
// Devices are numbered in the order they open: the keyboard (0) and the mouse (1), then up to
// fourteen game controllers, sixteen devices at most. Whatever the device, a control is asked for
// by (device, control number) and answers a float, so the controller mapping above (controller.h)
// and the scripts never see a device format:
//   - keyboard: the control number is the PC scan code (0..255), 1 while the key is down;
//   - mouse: ten controls: the movement speeds "Mouse X", "Mouse Y", "Mouse Z", the buttons
//     "M.Button 1" to "M.Button 4", and the accumulated positions "Mouse X", "Mouse Y", "Mouse Z";
//   - game controller: at most 64 controls, its axes (X, Y, Z, the rotations, two sliders) first,
//     then its buttons, then two controls for each of its first four hats (sideways, forward).
// Each control has a code that says how its value is read from the device state (input_local.h).
//
// A frame: Input::update(frame seconds) polls every device once (input_devices.cpp), advances the
// input frame counter and runs Controller::update for every registered controller. Values read
// between two updates come from the state of the last poll, so they are stable within a frame.
//
// Devices that are missing or cannot be set up are left out and said so in "diag.log"; a device
// that cannot be read reads as released (keys up, axes and hats centred). Only a failure of the
// input system itself is fatal ("Input cannot be initialized.").
//
// Force feedback: a controller with actuators gets a constant force, a spring and a damper when
// force feedback is on; the controllers' axes steer the spring (input_force.cpp).
//
// Main thread only.
#pragma once

#include <cstdint>

class Controller;

inline constexpr int kInputMaxDevices = 16;
inline constexpr int kInputMaxControls = 64;     // of a game controller
inline constexpr int kInputKeyboardControls = 256;
inline constexpr int kInputMouseControls = 10;
inline constexpr int kInputNameSize = 16;        // a control's name: at most 15 characters

// Device types.
inline constexpr int kInputKeyboard = 1;
inline constexpr int kInputMouse = 2;
inline constexpr int kInputJoystick = 3;

class Input {
public:
    // Opens the devices; resets the frame times, the rate scale, the frame counter and the list
    // of registered controllers. Calls shutdown first when the devices are already open.
    static void init();
    static void shutdown();
    static bool isOpen();

    static void update(float frameSeconds);
    // Reads every device; returns the milliseconds since the previous poll.
    static float poll();

    static float controlValue(int device, int control);
    static int isPressed(int control);
    static int isAnalog(int device, int control);
    // Copies the control's name into out, which holds at least kInputNameSize bytes; 0, or -1
    // out of range (out becomes empty).
    static int controlName(int device, int control, char* out);
    static const char* deviceName(int device);
    static int deviceType(int device);
    static int deviceCount();
    static int detectControl(int device);
    static int readKey();

    static int setForce(int device, float x, float y, float z);
    static int forceDevice(int device, float strength, float offset);

    // The steps of init, named for what they stand for.
    static int initDirectInput();
    static int createEffects(int device);

    // What the controllers read: the frame time in ms handed to update, the rate scale (1), the
    // input frame counter, and the mouse sensitivity.
    static float frameMs();
    static float rateScale();
    static int frameCounter();
    static float mouseSensitivity();

    // Force-feedback settings, stored by the game framework from "Config" before init:
    // "ForceFeedBack", "FFB_strength" x 10000 and "FFB_strength_emulated" x 0.000001.
    static int ffbEnabled;
    static float ffbSpringGain;
    static float ffbEmulatedRate;

    // The list of controllers that update runs (Controller::registerUpdate and its destructor).
    static void linkController(Controller* controller);
    static void unlinkController(Controller* controller);
    static bool isLinked(const Controller* controller);

    // The clock in ms behind the poll times and the pace of force updates. Tests put their own in
    // place; null restores the system clock.
    using Clock = double (*)();
    static void setClock(Clock clock);
};
