// The devices: opening, the acquire and poll rules, and the reads in the engine's state formats.
#include "platform/input/hid_local.h"

#include <cstdio>
#include <cstring>

namespace {

// A null or empty name gets the general one; a longer one than the field holds is cut and still
// terminated.
void setName(HidDevice& d, const char* name) {
    std::snprintf(d.name, sizeof d.name, "%s", name && *name ? name : "Game controller");
}

// The names stand in the order of HidAxisUsage and the index is not checked, so usage must come
// from that enum; axisUsage keeps it at kHidAxisSlider or below.
const char* axisName(int usage) {
    static const char* const names[] = {"X Axis", "Y Axis", "Z Axis", "X Rotation", "Y Rotation", "Z Rotation", "Slider"};
    return names[usage];
}

// SDL numbers a controller's axes in the order the system reports them, which for the usual
// drivers is X, Y, Z, Rx, Ry, Rz and then throttles, rudders and wheels; those come as sliders.
int axisUsage(int i) { return i < kHidAxisSlider ? i : kHidAxisSlider; }

// Runs once per controller, after its haptic device is settled, since the actuator flags depend on
// it. SDL answers a failed count with a negative number, which is taken as none.
void listObjects(HidDevice& d) {
    int axes = SDL_JoystickNumAxes(d.joystick), buttons = SDL_JoystickNumButtons(d.joystick);
    int hats = SDL_JoystickNumHats(d.joystick);
    int actuators = d.haptic ? d.haptic->actuators() : 0;
    d.caps.axes = axes > 0 ? axes : 0;
    d.caps.buttons = buttons > 0 ? buttons : 0;
    d.caps.povs = hats > 0 ? hats : 0;
    for (int i = 0; i < d.caps.axes; ++i) {
        // The first axes are taken to be the ones with motors: with 2 actuators, axes 0 and 1 are
        // flagged and axis 2 is not.
        HidObject o{kHidAxis, axisUsage(i), i, i < actuators, {}};
        std::snprintf(o.name, sizeof o.name, "%s", axisName(o.usage));
        d.objects.push_back(o);
    }
    for (int i = 0; i < d.caps.buttons; ++i) {
        HidObject o{kHidButton, 0, i, false, {}};
        std::snprintf(o.name, sizeof o.name, "Button %d", i + 1);
        d.objects.push_back(o);
    }
    for (int i = 0; i < d.caps.povs; ++i) {
        HidObject o{kHidPov, 0, i, false, {}};
        std::snprintf(o.name, sizeof o.name, "Hat Switch %d", i + 1);
        d.objects.push_back(o);
    }
}

// 0..65535 with the centre at 0x8000 from SDL's -32768..32767.
int axisRaw(SDL_Joystick* j, int i) { return SDL_JoystickGetAxis(j, i) + 0x8000; }

// Each eighth of a turn clockwise adds 4500. Centred, or a combination that is no direction, such
// as left with right, gives kHidPovCentred.
std::uint32_t povAngle(Uint8 hat) {
    switch (hat) {
    case SDL_HAT_UP: return 0;
    case SDL_HAT_RIGHTUP: return 4500;
    case SDL_HAT_RIGHT: return 9000;
    case SDL_HAT_RIGHTDOWN: return 13500;
    case SDL_HAT_DOWN: return 18000;
    case SDL_HAT_LEFTDOWN: return 22500;
    case SDL_HAT_LEFT: return 27000;
    case SDL_HAT_LEFTUP: return 31500;
    default: return kHidPovCentred;
    }
}

// The foreground rule and, for controllers, the plug: kHidOk when the device can be read now.
int readable(HidDevice* d) {
    if (!d) return kHidBadArgument;
    // Asked before the acquired flag, so an unplugged controller reports kHidInputLost even when
    // it was not acquired.
    if (d->joystick && !SDL_JoystickGetAttached(d->joystick)) {
        d->acquired = false;
        return kHidInputLost;
    }
    if (!d->acquired) return kHidNotAcquired;
    if (!hidInForeground()) {
        // The background costs the device its acquisition, so reads keep failing after the focus
        // returns until hidAcquire is called again. This happens only when a call lands here
        // meanwhile; a loss and gain between two calls goes unnoticed.
        d->acquired = false;
        return kHidNotAcquired;
    }
    return kHidOk;
}

// Each call makes a new object, but the state behind all of them is the one in hidLive: two mouse
// devices would share out the same movement. The three axes stand for dx, dy and dz; no objects
// are listed.
HidDevice* openSystemDevice(HidDeviceType type, const char* name) {
    if (!hidIsOpen()) return nullptr;
    HidDevice* d = new HidDevice;
    d->caps.type = type;
    if (type == kHidMouse) {
        d->caps.axes = 3;
        d->caps.buttons = 4;
    }
    std::snprintf(d->name, sizeof d->name, "%s", name);
    return d;
}

}  // namespace

HidDevice* hidOpenKeyboard() { return openSystemDevice(kHidKeyboard, "SysKeyboard"); }
HidDevice* hidOpenMouse() { return openSystemDevice(kHidMouse, "SysMouse"); }

int hidControllerCount() {
    if (!hidIsOpen() || !SDL_WasInit(SDL_INIT_JOYSTICK)) return 0;
    int n = SDL_NumJoysticks();
    return n > 0 ? n : 0;
}

// The index is SDL's current device index, which can shift when controllers come and go, so it
// should be used soon after hidControllerCount.
HidDevice* hidOpenController(int index) {
    if (index < 0 || index >= hidControllerCount()) return nullptr;
    SDL_Joystick* j = SDL_JoystickOpen(index);
    if (!j) return nullptr;
    HidDevice* d = new HidDevice;
    d->caps.type = kHidJoystick;
    d->joystick = j;
    setName(*d, SDL_JoystickName(j));
    void* context = nullptr;
    // The installed opener has first say, even when SDL's haptics are not started; if it returns
    // null, SDL's own device is tried next.
    if (HidHapticOpener opener = hidHapticOpener(&context)) d->haptic = opener(d->name, context);
    if (!d->haptic && hidHapticsOpen() && SDL_JoystickIsHaptic(j) == SDL_TRUE) d->haptic = hidOpenSdlHaptic(j);
    d->caps.forceFeedback = d->haptic != nullptr;
    // Needs d->haptic in place, or no axis would be marked as an actuator.
    listObjects(*d);
    return d;
}

void hidCloseDevice(HidDevice* device) {
    if (!device) return;
    // The haptic device goes first because SDL's kind was opened from the joystick closed next.
    // Pointers got from hidName, hidObject or hidHaptic end with the device.
    delete device->haptic;
    if (device->joystick) SDL_JoystickClose(device->joystick);
    delete device;
}

// Unlike most calls here, this one and hidName need a device that is not null.
const HidCaps& hidCaps(const HidDevice* device) { return device->caps; }
const char* hidName(const HidDevice* device) { return device->name; }

// Acquiring again is harmless, and nothing is exclusive: several devices can be acquired at once.
int hidAcquire(HidDevice* device) {
    if (!device) return kHidBadArgument;
    if (device->joystick && !SDL_JoystickGetAttached(device->joystick)) return kHidInputLost;
    if (!hidInForeground()) return kHidOtherHasPriority;
    device->acquired = true;
    return kHidOk;
}

int hidUnacquire(HidDevice* device) {
    if (!device) return kHidBadArgument;
    device->acquired = false;
    return kHidOk;
}

bool hidIsAcquired(const HidDevice* device) { return device && device->acquired; }

// The same check the reads begin with, including its effect of dropping the acquisition.
int hidPoll(HidDevice* device) { return readable(device); }

int hidObjectCount(const HidDevice* device) { return device ? static_cast<int>(device->objects.size()) : 0; }

// The pointer stays good until the device closes, since the list is filled only at opening. A null
// device counts 0 objects and so gives null.
const HidObject* hidObject(const HidDevice* device, int i) {
    if (i < 0 || i >= hidObjectCount(device)) return nullptr;
    return &device->objects[i];
}

int hidReadKeyboard(HidDevice* device, std::uint8_t (&state)[kHidKeys]) {
    if (int r = readable(device)) return r;
    if (device->caps.type != kHidKeyboard) return kHidBadArgument;
    HidLiveState& live = hidLive();
    std::lock_guard<std::mutex> hold(live.lock);
    // state is a reference to an array, so sizeof gives its full 256 bytes rather than a pointer's
    // size.
    std::memcpy(state, live.keys, sizeof state);
    return kHidOk;
}

int hidReadMouse(HidDevice* device, HidMouseState& state) {
    // Must come before the lock: readable calls hidInForeground, which takes the same mutex and
    // would deadlock.
    int r = readable(device);
    HidLiveState& live = hidLive();
    std::lock_guard<std::mutex> hold(live.lock);
    // Leaves before the reset below, so a readable device of another type does not use up the
    // mouse's movement.
    if (r == kHidOk && device->caps.type != kHidMouse) return kHidBadArgument;
    // Movement made while the device could not be read is not handed out later.
    int dx = live.dx, dy = live.dy, dz = live.dz;
    live.dx = live.dy = live.dz = 0;
    if (r) return r;
    state.dx = dx;
    state.dy = dy;
    state.dz = dz;
    std::memcpy(state.buttons, live.buttons, sizeof state.buttons);
    return kHidOk;
}

// Works on a fresh state and copies it out at the end, so axes and hats the controller lacks read
// as centred and its missing buttons as released.
int hidReadJoystick(HidDevice* device, HidJoystickState& state) {
    if (int r = readable(device)) return r;
    if (device->caps.type != kHidJoystick) return kHidBadArgument;
    SDL_Joystick* j = device->joystick;
    HidJoystickState s;
    int* axes[] = {&s.x, &s.y, &s.z, &s.rx, &s.ry, &s.rz};
    int sliders = 0;
    for (const HidObject& o : device->objects) {
        switch (o.kind) {
        case kHidAxis:
            // Axes 0 to 5 have fields of their own. Axis 6 fills slider[0], axis 7 slider[1], and
            // further ones are listed as objects but not read.
            if (o.usage < kHidAxisSlider) *axes[o.usage] = axisRaw(j, o.index);
            else if (sliders < 2) s.slider[sliders++] = axisRaw(j, o.index);
            break;
        case kHidButton:
            // Buttons past 128 and, below, hats past 4 have no place in the state and are skipped.
            if (o.index < 128) s.buttons[o.index] = SDL_JoystickGetButton(j, o.index) ? 0x80 : 0;
            break;
        case kHidPov:
            if (o.index < 4) s.pov[o.index] = povAngle(SDL_JoystickGetHat(j, o.index));
            break;
        }
    }
    state = s;
    return kHidOk;
}

int hidTakeKeyEvent(HidDevice* device, HidKeyEvent& out) {
    if (int r = readable(device)) return r;
    if (device->caps.type != kHidKeyboard) return kHidBadArgument;
    HidLiveState& live = hidLive();
    std::lock_guard<std::mutex> hold(live.lock);
    if (!live.ringCount) return 0;
    out = live.ring[live.ringFirst];
    // The oldest event leaves and the start moves on, from 15 back to 0. onKey finds its free slot
    // from the same two numbers, so both change under the lock.
    live.ringFirst = (live.ringFirst + 1) % kHidKeyBuffer;
    --live.ringCount;
    return 1;
}

// The device keeps ownership; callers must not delete the result.
HidHaptic* hidHaptic(HidDevice* device) { return device ? device->haptic : nullptr; }
