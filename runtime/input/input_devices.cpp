// Opening the devices and reading them once per frame.
#include "platform/input/hid_keys.h"
#include "runtime/core/error.h"
#include "runtime/input/input_local.h"
#include "runtime/core/strings.h"

namespace {

// Once the list is full, further controls are dropped without a message. The order of calls gives
// the control numbers.
void addControl(InputDevice& d, int code, const char* name) {
    if (d.controlCount >= kInputMaxControls) return;
    InputControl& c = d.controls[d.controlCount++];
    c.value = 0;
    c.code = code;
    strCopy(c.name, name);
}

// A device is set up when it can be acquired, or would be but for the window being in the
// background: the poll acquires it once the window comes back.
bool acquired(HidDevice* hid) {
    int r = hidAcquire(hid);
    return r == kHidOk || r == kHidOtherHasPriority;
}

// Takes the next slot without checking for room, so the caller must: the keyboard and mouse come
// first after init empties the list, and openControllers tests the count. The type from the caps
// decides how the device is polled and read.
InputDevice* newDevice(HidDevice* hid) {
    InputState& s = inputState();
    InputDevice& d = s.devices[s.count++];
    d = InputDevice{};
    d.hid = hid;
    d.caps = hidCaps(hid);
    d.type = d.caps.type;
    strCopy(d.name, hidName(hid));
    return &d;
}

void openKeyboard() {
    HidDevice* hid = hidOpenKeyboard();
    if (!hid || !acquired(hid)) {
        // A device that fails here takes no slot, so those opened after it move down one number.
        hidCloseDevice(hid);
        diagLine("Input: no keyboard");
        return;
    }
    InputDevice& d = *newDevice(hid);
    // Filled in directly because addControl stops at kInputMaxControls, 64, well short of 256
    // keys. Control number, code and index into keys are all the same scan code.
    d.controlCount = kInputKeyboardControls;
    for (int c = 0; c < kInputKeyboardControls; ++c) {
        d.controls[c].code = c;
        strCopy(d.controls[c].name, hidKeyName(c));
    }
}

void openMouse() {
    HidDevice* hid = hidOpenMouse();
    if (!hid || !acquired(hid)) {
        hidCloseDevice(hid);
        diagLine("Input: no mouse");
        return;
    }
    InputDevice& d = *newDevice(hid);
    // The order is the control numbering: 0 to 2 are speeds, 3 to 6 buttons, 7 to 9 positions.
    // Speeds and positions share their names, so only the code tells them apart.
    static const struct {
        int code;
        const char* name;
    } controls[kInputMouseControls] = {
        {kCodeMouseSpeed | kCodeAxisX, "Mouse X"}, {kCodeMouseSpeed | kCodeAxisY, "Mouse Y"},
        {kCodeMouseSpeed | kCodeAxisZ, "Mouse Z"}, {kCodeButton, "M.Button 1"},
        {kCodeButton + 1, "M.Button 2"},           {kCodeButton + 2, "M.Button 3"},
        {kCodeButton + 3, "M.Button 4"},           {kCodeAxisX, "Mouse X"},
        {kCodeAxisY, "Mouse Y"},                   {kCodeAxisZ, "Mouse Z"},
    };
    for (const auto& c : controls) addControl(d, c.code, c.name);
    // isAnalog needs this count to recognise the button codes.
    d.buttons = 4;
}

// The controller's objects become controls in three passes: axes, buttons, hats.
void listControls(InputDevice& d) {
    int n = hidObjectCount(d.hid);
    for (int i = 0; i < n; ++i) {
        const HidObject& o = *hidObject(d.hid, i);
        // Counted before the axis test and in this pass only, so each actuator counts once
        // whatever its kind. The total sets how many axes the effects get.
        if (o.actuator) ++d.actuators;
        if (o.kind != kHidAxis) continue;
        // The shift makes the axis codes successive doublings of kCodeAxisX, in the order of the
        // usages; renumbering either side breaks the match with joystickValue. A third slider is
        // left out.
        if (o.usage < kHidAxisSlider) addControl(d, kCodeAxisX << o.usage, o.name);
        else if (d.sliders < 2) addControl(d, kCodeSlider0 + d.sliders++, o.name);
    }
    for (int i = 0; i < n; ++i) {
        const HidObject& o = *hidObject(d.hid, i);
        // Testing for room here, not just in addControl, keeps d.buttons equal to the number of
        // buttons listed.
        if (o.kind != kHidButton || d.controlCount >= kInputMaxControls) continue;
        addControl(d, kCodeButton + d.buttons++, o.name);
    }
    for (int i = 0; i < n; ++i) {
        const HidObject& o = *hidObject(d.hid, i);
        if (o.kind != kHidPov || d.povs >= 4 || d.controlCount >= kInputMaxControls) continue;
        // Both controls carry the hat's index in their low bits, which joystickValue uses to pick
        // the entry in pov.
        addControl(d, kCodePovSide + d.povs, o.name);
        addControl(d, kCodePovForward + d.povs, o.name);
        ++d.povs;
    }
}

void openControllers() {
    if (hidOpenControllers() != kHidOk) {
        diagPrintf("Input: no game controllers (%s)", hidLastError());
        return;
    }
    // Without haptics the controllers still open and work as plain inputs.
    if (Input::ffbEnabled && hidOpenHaptics() != kHidOk)
        diagPrintf("Input: force feedback not available (%s)", hidLastError());
    InputState& s = inputState();
    int opened = 0;
    // The limit covers all devices, so the keyboard and mouse leave room for fourteen controllers.
    // A skipped one uses no slot, and the search goes on.
    for (int i = 0; i < hidControllerCount() && s.count < kInputMaxDevices; ++i) {
        HidDevice* hid = hidOpenController(i);
        if (!hid || !acquired(hid)) {
            diagPrintf("Input: game controller %d skipped", i);
            hidCloseDevice(hid);
            continue;
        }
        InputDevice& d = *newDevice(hid);
        listControls(d);
        ++opened;
        diagPrintf("Input: game controller \"%s\", %d controls", d.name, d.controlCount);
    }
    if (!opened) diagLine("Input: no game controller found");
}

// The first read failed: acquire and read again; a device that still cannot be read is released.
void pollKeyboard(InputDevice& d) {
    if (hidReadKeyboard(d.hid, d.keys) == kHidOk) return;
    if (hidAcquire(d.hid) == kHidOk && hidReadKeyboard(d.hid, d.keys) == kHidOk) return;
    // Without this, a key held when the device was lost would stay down.
    for (auto& k : d.keys) k = 0;
}

void pollMouse(InputDevice& d) {
    int r = hidReadMouse(d.hid, d.mouse);
    if (r != kHidOk && hidAcquire(d.hid) == kHidOk) r = hidReadMouse(d.hid, d.mouse);
    if (r != kHidOk) {
        // Clears movement and buttons, but the accumulated positions stay where they were.
        d.mouse = HidMouseState{};
        return;
    }
    // At the starting sensitivity of 0.5 a count moves the position by 0.5 / 64 = 0.0078, so 128
    // counts go from the centre to the end.
    const float step = inputState().sensitivity * (1.0f / 64.0f);
    for (int i = 0; i < d.controlCount; ++i) {
        InputControl& c = d.controls[i];
        if (c.code == kCodeAxisX) c.value += d.mouse.dx * step;
        if (c.code == kCodeAxisY) c.value += d.mouse.dy * step;
        if (c.code == kCodeAxisZ) c.value += d.mouse.dz * step;
        // Holding the stored sum in range lets the position turn back at once after a long push
        // against the end.
        c.value = c.value > 1.0f ? 1.0f : c.value < -1.0f ? -1.0f : c.value;
    }
}

void pollJoystick(InputDevice& d) {
    if (hidPoll(d.hid) == kHidOk) {
        hidReadJoystick(d.hid, d.joystick);
        return;
    }
    int r, attempts = 0;
    // Only a lost device is tried again, at most 11 times in all; success or another refusal ends
    // the loop at once.
    do r = hidAcquire(d.hid);
    while (r == kHidInputLost && ++attempts < 11);
    if (r == kHidOk) {
        // Starts the effects made at setup again after the device is regained; none are created
        // anew.
        if (Input::ffbEnabled) inputStartEffects(d);
        hidReadJoystick(d.hid, d.joystick);
    } else if (r == kHidInputLost) {
        // Released, not zeroed: a zero axis would read as full deflection.
        d.joystick = HidJoystickState{};
    }
    // Any other refusal (the window is in the background) keeps the last state.
}

}  // namespace

// Only a failure of hidOpen fails the whole setup; missing devices are just left out. The order of
// the three calls fixes the device numbers.
int Input::initDirectInput() {
    if (hidOpen() != kHidOk) {
        reportError(-1, "Input cannot be initialized.");
        return -1;
    }
    openKeyboard();
    openMouse();
    openControllers();
    if (ffbEnabled) {
        InputState& s = inputState();
        for (int i = 0; i < s.count; ++i) {
            if (s.devices[i].type != kInputJoystick) continue;
            hidAcquire(s.devices[i].hid);
            // createEffects also returns 0 for a controller without actuators, so the message is
            // kept for real failures. The controller remains usable as an input either way.
            if (createEffects(i) != 0) diagPrintf("Input: no force feedback on \"%s\"", s.devices[i].name);
        }
    }
    inputState().sensitivity = 0.5f;
    // Set last, so the first poll interval leaves out the time spent opening devices.
    inputState().lastPoll = inputClockMs();
    return 0;
}

// The three polls deal with read failures themselves, so there is no result for Input::poll to
// check.
void inputPollDevice(InputDevice& d) {
    switch (d.type) {
    case kInputKeyboard: pollKeyboard(d); break;
    case kInputMouse: pollMouse(d); break;
    case kInputJoystick: pollJoystick(d); break;
    default: break;
    }
}
