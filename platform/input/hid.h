// platform/input: the keyboard, the mouse, game controllers and their force feedback, over SDL2.
//
// The engine's input code was written against a device interface that hands out raw device states
// and is asked to acquire, poll and read each device; this layer gives it exactly that shape and
// keeps SDL below it.
//
// - Keyboard and mouse are the system devices: they always open, whether or not a keyboard or a
//   mouse is plugged in. Their state is built from SDL events by an event watch, so whoever pumps
//   SDL's events feeds it: the window layer's message pump, hidPump, or a test's SDL_PushEvent.
//   A read copies the state as it stands at that moment. Keys are numbered by the classic PC
//   scan codes (set 1, extended keys at 0x80 + code) that scripts and settings store.
// - Game controllers are SDL joysticks (virtual ones included), opened in SDL's order. Their
//   objects are listed axes first, then buttons, then hats; states use the ranges the engine
//   expects: axes 0..65535 with the centre at 0x8000, hats in hundredths of a degree clockwise
//   from forward (kHidPovCentred when centred), buttons as bytes with 0x80 when held.
// - Foreground rule: with no window bound every device counts as in the foreground. Once a window
//   is bound (hidBindWindow), its focus events decide: after it loses the input focus no device
//   can be read or acquired until it gains the focus again, as with foreground devices. The window
//   counts as focused when it is bound, since some video drivers (offscreen among them) never
//   report focus at all.
// - Force feedback goes through a HidHaptic per controller: SDL's haptic device when the
//   controller has one, or whatever the installed opener gives (hidSetHapticOpener), which is how
//   tests put a recorder in place of hardware that SDL's virtual joysticks cannot offer.
//
// Everything here runs on the main thread, except the event watch, which may run on any thread
// that pushes SDL events; it takes the layer's lock.
#pragma once

#include <cstdint>

// Results of the device operations.
enum : int {
    kHidOk = 0,
    kHidNotAcquired = -1,         // acquire the device first
    kHidInputLost = -2,           // the device went away (unplugged); acquiring fails the same way
    kHidOtherHasPriority = -3,    // the bound window is in the background
    kHidUnsupported = -4,         // the device cannot do that
    kHidFailed = -5,              // the system refused
    kHidBadArgument = -6,
};

enum HidDeviceType : int { kHidKeyboard = 1, kHidMouse = 2, kHidJoystick = 3 };

// --- The layer ----------------------------------------------------------------------------------
// Starts SDL's event system and the event watch: kHidOk, or kHidFailed when SDL refuses (the
// reason in hidLastError). Game controllers and haptics start separately, so that a machine
// without them still gets a keyboard and a mouse.
int hidOpen();
void hidClose();
bool hidIsOpen();
// kHidOk, or kHidFailed when SDL's joystick system cannot start.
int hidOpenControllers();
// kHidOk, or kHidFailed when SDL's haptic system cannot start (controllers then have no force
// feedback, unless an opener is installed).
int hidOpenHaptics();
// SDL's last error text, for the diagnostic log.
const char* hidLastError();

// Binds the devices to the input focus of the SDL window with this id (SDL_GetWindowID); 0
// unbinds. May be called at any time, before or after the devices open.
void hidBindWindow(std::uint32_t sdlWindowId);
// Brings every device up to date: SDL's events are pumped (feeding the event watch), a pad
// session's due steps are played (hid_session.h) and the controllers' states are refreshed.
void hidPump();

// --- Devices ------------------------------------------------------------------------------------
struct HidDevice;

struct HidCaps {
    HidDeviceType type;
    bool forceFeedback;  // the device has force-feedback actuators
    int axes, buttons, povs;
};

HidDevice* hidOpenKeyboard();
HidDevice* hidOpenMouse();
int hidControllerCount();
// The controller at index (0 .. hidControllerCount() - 1), or null when it cannot be opened.
HidDevice* hidOpenController(int index);
void hidCloseDevice(HidDevice* device);

const HidCaps& hidCaps(const HidDevice* device);
// The product name; "SysKeyboard" and "SysMouse" for the system devices.
const char* hidName(const HidDevice* device);

int hidAcquire(HidDevice* device);
int hidUnacquire(HidDevice* device);
bool hidIsAcquired(const HidDevice* device);
// Controllers: checks that the device can be read now. Keyboard and mouse need no poll: kHidOk.
int hidPoll(HidDevice* device);

// The objects of a controller in the order they are listed: axes, buttons, hats.
enum HidObjectKind : int { kHidAxis, kHidButton, kHidPov };
enum HidAxisUsage : int { kHidAxisX, kHidAxisY, kHidAxisZ, kHidAxisRx, kHidAxisRy, kHidAxisRz, kHidAxisSlider };
struct HidObject {
    HidObjectKind kind;
    int usage;        // axes: a HidAxisUsage; others: 0
    int index;        // the n-th axis, button or hat of the device
    bool actuator;    // a force-feedback actuator
    char name[32];
};
int hidObjectCount(const HidDevice* device);
const HidObject* hidObject(const HidDevice* device, int i);

// --- States -------------------------------------------------------------------------------------
inline constexpr int kHidKeys = 256;
inline constexpr std::uint32_t kHidPovCentred = 0xFFFFFFFFu;

struct HidMouseState {
    int dx = 0, dy = 0, dz = 0;  // movement since the previous read; dz is 120 per wheel notch
    std::uint8_t buttons[4] = {};
};

struct HidJoystickState {
    int x = 0x8000, y = 0x8000, z = 0x8000, rx = 0x8000, ry = 0x8000, rz = 0x8000;
    int slider[2] = {0x8000, 0x8000};
    std::uint32_t pov[4] = {kHidPovCentred, kHidPovCentred, kHidPovCentred, kHidPovCentred};
    std::uint8_t buttons[128] = {};
};

// Each read fails with kHidNotAcquired (or kHidInputLost) when the device cannot be read; the
// output is then left alone.
int hidReadKeyboard(HidDevice* device, std::uint8_t (&state)[kHidKeys]);
int hidReadMouse(HidDevice* device, HidMouseState& state);
int hidReadJoystick(HidDevice* device, HidJoystickState& state);

// Buffered key presses and releases of the keyboard, oldest first, at most kHidKeyBuffer of them;
// events that arrive while the buffer is full are dropped. character is what the key gives on the
// current keyboard layout (Latin-1), 0 when it gives none.
inline constexpr int kHidKeyBuffer = 16;
struct HidKeyEvent {
    int scanCode;
    bool pressed;
    int character;
};
// 1 with the next event in out, 0 when none is waiting, or a read error.
int hidTakeKeyEvent(HidDevice* device, HidKeyEvent& out);

// --- Force feedback -----------------------------------------------------------------------------
// Effect parameters in the engine's units: magnitudes, offsets and coefficients -10000..10000,
// saturations and dead bands 0..10000, directions as Cartesian components.
enum HidEffectType : int { kHidConstant, kHidSpring, kHidDamper };
struct HidCondition {
    int offset = 0;
    int positiveCoefficient = 0, negativeCoefficient = 0;
    int positiveSaturation = 0, negativeSaturation = 0;
    int deadBand = 0;
};
struct HidEffectParams {
    HidEffectType type = kHidConstant;
    int axes = 1;                  // 1 (X) or 2 (X and Y)
    int direction[2] = {0, 0};
    int gain = 10000;
    int magnitude = 0;             // constant force
    HidCondition condition;        // spring, damper
};

// One controller's force-feedback device.
class HidHaptic {
public:
    virtual ~HidHaptic() = default;
    virtual int actuators() const = 0;
    virtual int setAutoCenter(bool on) = 0;
    // An effect id (>= 0) or an error.
    virtual int create(const HidEffectParams& params) = 0;
    virtual int update(int effect, const HidEffectParams& params) = 0;
    virtual int start(int effect) = 0;
    virtual int stop(int effect) = 0;
    virtual void destroy(int effect) = 0;
};

// Gives the haptic device for a controller being opened, by its name, or null for SDL's own. The
// layer owns what it returns and deletes it when the controller closes.
using HidHapticOpener = HidHaptic* (*)(const char* name, void* context);
void hidSetHapticOpener(HidHapticOpener opener, void* context);

// The controller's haptic device, or null when it has no force feedback.
HidHaptic* hidHaptic(HidDevice* device);
