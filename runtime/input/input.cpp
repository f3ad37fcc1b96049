// The input layer's state, the frame, and the values, names and kinds of controls.
#include "runtime/input/input.h"

#include "platform/os/os.h"
#include "runtime/input/controller.h"
#include "runtime/input/input_local.h"
#include "runtime/core/strings.h"

#include <cmath>

namespace {

InputState g_input;
Input::Clock g_clock = nullptr;

// The division is done in double, so fractions of a millisecond survive; pollMs and the mouse
// speeds depend on them.
double systemClockMs() {
    return static_cast<double>(osCounter()) * 1000.0 / static_cast<double>(osCounterFrequency());
}

float clampUnit(float v) { return v > 1.0f ? 1.0f : v < -1.0f ? -1.0f : v; }

// (0x8000 - raw) / 32768: +1 at raw 0, 0 at the centre, just above -1 at 65535.
float axisValue(int raw) { return static_cast<float>(0x8000 - raw) / 32768.0f; }

// Lone axes match on the whole code. Buttons and hats split it instead: the low 12 bits are the
// index, the bits above are the kind, so kCodeButton + 5 tests buttons[5].
float joystickValue(const InputDevice& d, int code) {
    const HidJoystickState& s = d.joystick;
    switch (code) {
    case kCodeAxisX: return axisValue(s.x);
    case kCodeAxisY: return axisValue(s.y);
    case kCodeAxisZ: return axisValue(s.z);
    case kCodeAxisRx: return axisValue(s.rx);
    case kCodeAxisRy: return axisValue(s.ry);
    case kCodeAxisRz: return axisValue(s.rz);
    case kCodeSlider0: return axisValue(s.slider[0]);
    case kCodeSlider1: return axisValue(s.slider[1]);
    default: break;
    }
    int n = code & 0xFFF;
    switch (code & ~0xFFF) {
    case kCodeButton: return n < 128 && (s.buttons[n] & 0x80) ? 1.0f : 0.0f;
    case kCodePovSide:
    case kCodePovForward: {
        // Only the low 16 bits are compared, so 0xFFFF and -1 both count as centred.
        if (n >= 4 || (s.pov[n] & 0xFFFF) == 0xFFFF) return 0.0f;  // centred
        double angle = s.pov[n] * M_PI / 18000.0;
        // The hat angle is in hundredths of a degree. The sideways sine is negated to match the
        // axes, where a low raw value is positive: 9000 gives sideways -1 and forward about 0, and
        // 0 gives forward 1.
        return static_cast<float>((code & ~0xFFF) == kCodePovSide ? -std::sin(angle) : std::cos(angle));
    }
    default: return 0.0f;
    }
}

// Speeds are worked out here from the last poll's movement. Positions were already added up in
// c.value by pollMouse and are returned as stored.
float mouseValue(const InputDevice& d, const InputControl& c) {
    const HidMouseState& m = d.mouse;
    if (c.code & kCodeMouseSpeed) {
        float ms = g_input.pollMs;
        // Two polls at the same clock time would divide by zero. The negated test also turns away
        // a NaN.
        if (!(ms > 0)) return 0.0f;
        int axis = c.code & ~kCodeMouseSpeed;
        int delta = axis == kCodeAxisX ? m.dx : axis == kCodeAxisY ? m.dy : axis == kCodeAxisZ ? m.dz : 0;
        // The speed is a hundredth of the counts per millisecond: 20 counts in a 16 ms poll give
        // 0.0125.
        return 0.01f * (static_cast<float>(delta) / ms);
    }
    if (c.code == kCodeAxisX || c.code == kCodeAxisY || c.code == kCodeAxisZ) return c.value;
    int n = c.code - kCodeButton;
    if (n >= 0 && n < 4) return (m.buttons[n] & 0x80) ? 1.0f : 0.0f;
    return 0.0f;
}

InputDevice* firstOfType(int type) {
    for (int i = 0; i < g_input.count; ++i)
        if (g_input.devices[i].type == type) return &g_input.devices[i];
    return nullptr;
}

}  // namespace

// Has to be set before init, which opens the haptics and creates the effects only when this is on.
int Input::ffbEnabled = 0;
float Input::ffbSpringGain = 7000.0f;
float Input::ffbEmulatedRate = 1.5e-6f;

InputState& inputState() { return g_input; }

InputDevice* inputDevice(int device) {
    if (device < 0 || device >= g_input.count) return nullptr;
    return &g_input.devices[device];
}

// Poll times and force pacing both read this clock, so a clock put in place by setClock drives the
// two together.
double inputClockMs() { return g_clock ? g_clock() : systemClockMs(); }

void Input::setClock(Clock clock) { g_clock = clock; }

void Input::init() {
    if (g_input.open) shutdown();
    g_input.count = 0;
    g_input.pollMs = g_input.updateMs = 0;
    g_input.rateScale = 1;
    g_input.frameCounter = 0;
    // Lets the first setForce through without waiting out the 20 ms pace.
    g_input.forceSent = false;
    // Controllers registered before this point are no longer updated until they register again.
    g_input.controllers = nullptr;
    g_input.open = true;
    // Fails only when the input system does not open, before any device has taken a slot, so count
    // is still 0.
    if (initDirectInput() != 0) g_input.open = false;
}

// Effects go while their device is still open, then the device, and the input system last. The
// controller list stays as it is; with count at 0, every control those controllers read gives 0.
void Input::shutdown() {
    for (int i = 0; i < g_input.count; ++i) {
        InputDevice& d = g_input.devices[i];
        inputReleaseEffects(d);
        hidUnacquire(d.hid);
        hidCloseDevice(d.hid);
        d = InputDevice{};
    }
    g_input.count = 0;
    hidClose();
    g_input.open = false;
}

bool Input::isOpen() { return g_input.open; }

// The order matters: the devices are read first, then the counter steps, which allows each axis a
// new evaluation, and only then do the controllers run on the fresh state.
void Input::update(float frameSeconds) {
    g_input.updateMs = frameSeconds * 1000.0f;
    poll();
    ++g_input.frameCounter;
    // next_ is read after update returns, so a controller must not be destroyed or unlinked during
    // its own update: unlinking clears next_ and would end the walk early.
    for (Controller* c = g_input.controllers; c; c = c->next_) c->update();
}

// Each call adds the mouse movement to the positions and restarts the interval that speeds are
// divided by, but leaves the frame counter alone. Axes already evaluated in this frame therefore
// keep their values after an extra call.
float Input::poll() {
    double now = inputClockMs();
    g_input.pollMs = static_cast<float>(now - g_input.lastPoll);
    g_input.lastPoll = now;
    hidPump();
    for (int i = 0; i < g_input.count; ++i) inputPollDevice(g_input.devices[i]);
    return g_input.pollMs;
}

float Input::controlValue(int device, int control) {
    InputDevice* d = inputDevice(device);
    if (!d) return 0.0f;
    // On the mouse, control numbers -1 to -101 are a command, not a read: they set the sensitivity
    // from 0 to 0.5 (-41 gives 40 x 0.005 = 0.2) and recentre the accumulated positions. The
    // answer is 0.
    if (d->type == kInputMouse && control >= -101 && control <= -1) {
        g_input.sensitivity = static_cast<float>(-1 - control) * 0.005f;
        for (int i = 0; i < d->controlCount; ++i) {
            InputControl& c = d->controls[i];
            if (c.code == kCodeAxisX || c.code == kCodeAxisY || c.code == kCodeAxisZ) c.value = 0;
        }
        return 0.0f;
    }
    if (control < 0 || control >= d->controlCount) return 0.0f;
    const InputControl& c = d->controls[control];
    switch (d->type) {
    case kInputKeyboard: return (d->keys[control] & 0x80) ? 1.0f : 0.0f;
    case kInputMouse: return clampUnit(mouseValue(*d, c));
    case kInputJoystick: return clampUnit(joystickValue(*d, c.code));
    default: return 0.0f;
    }
}

int Input::isPressed(int control) { return controlValue(0, control) > 0.1f ? 1 : 0; }

int Input::isAnalog(int device, int control) {
    InputDevice* d = inputDevice(device);
    if (!d || (d->type != kInputMouse && d->type != kInputJoystick)) return 0;
    if (control < 0 || control >= d->controlCount) return 0;
    int code = d->controls[control].code;
    // Only codes in the device's own button range are digital, so hats count as analog although
    // they move in steps.
    return code >= kCodeButton && code < kCodeButton + d->buttons ? 0 : 1;
}

int Input::controlName(int device, int control, char* out) {
    InputDevice* d = inputDevice(device);
    if (!d || control < 0 || control >= d->controlCount) {
        if (out) out[0] = 0;
        return -1;
    }
    // out may be null, which leaves just the range check.
    if (out) strCopyN(out, d->controls[control].name, kInputNameSize);
    return 0;
}

const char* Input::deviceName(int device) {
    InputDevice* d = inputDevice(device);
    // The name lives in the device's slot, so the pointer is good only until shutdown clears it.
    return d ? d->name : nullptr;
}

int Input::deviceType(int device) {
    InputDevice* d = inputDevice(device);
    return d ? d->type : 0;
}

int Input::deviceCount() { return g_input.count; }

// Finds the one control the player is moving, by comparing each value with the one stored at the
// previous call. A pedal resting at -1 is still a candidate on the first call, as its stored value
// starts at 0; that call stores -1, and from then on the resting pedal is ignored.
int Input::detectControl(int device) {
    InputDevice* d = inputDevice(device);
    if (!d) return -1;
    int found = -1, candidates = 0;
    for (int i = 0; i < d->controlCount; ++i) {
        InputControl& c = d->controls[i];
        // The same movement also shows in the mouse positions; counting both would make two
        // candidates.
        if (c.code & kCodeMouseSpeed) continue;
        float v = controlValue(device, i), last = c.value;
        // An axis that rests at -1 (a pedal) counts only when it comes from the middle.
        if (v >= 0.25f || (v >= -0.75f && v <= -0.25f) || (v <= -0.75f && last >= -0.25f)) {
            ++candidates;
            found = i;
        }
        c.value = v;
    }
    // Two candidates are ambiguous and give -1. A hat held diagonally does this, as both its
    // controls read about 0.7 in size.
    return candidates == 1 ? found : -1;
}

// Takes one event per call. A release is consumed and also gives 0, so 0 does not mean that the
// queue is empty. The scan code is in the low 16 bits, the character in the high 16.
int Input::readKey() {
    InputDevice* d = firstOfType(kInputKeyboard);
    HidKeyEvent e;
    if (!d || hidTakeKeyEvent(d->hid, e) != 1 || !e.pressed) return 0;
    return (e.scanCode & 0xFFFF) | ((e.character & 0xFFFF) << 16);
}

float Input::frameMs() { return g_input.updateMs; }
float Input::rateScale() { return g_input.rateScale; }
int Input::frameCounter() { return g_input.frameCounter; }
float Input::mouseSensitivity() { return g_input.sensitivity; }

bool Input::isLinked(const Controller* controller) {
    for (const Controller* c = g_input.controllers; c; c = c->next_)
        if (c == controller) return true;
    return false;
}

void Input::linkController(Controller* controller) {
    // A second registration would close the list into a ring.
    if (!controller || isLinked(controller)) return;
    // Added at the front, so the latest controller registered is updated first.
    controller->next_ = g_input.controllers;
    g_input.controllers = controller;
}

void Input::unlinkController(Controller* controller) {
    // at points to the link that leads to the current controller, so removing the head needs no
    // case of its own. A controller that is not in the list is left untouched.
    for (Controller** at = &g_input.controllers; *at; at = &(*at)->next_) {
        if (*at == controller) {
            *at = controller->next_;
            controller->next_ = nullptr;
            return;
        }
    }
}
