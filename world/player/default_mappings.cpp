/*
 * Fills a controller with a ready-made layout for one input device. The device's name selects a
 * Layout, which points to a table of rows and says how its axes are smoothed and whether a dead
 * zone applies. applyDefaultMappings sets the smoothing first and then adds one mapping per row,
 * replacing the low input limit of inexact rows and moving mouse rows to the next device index.
 * The tables are constant, so the only state changed is the controller's.
 */
#include "world/player/default_mappings.h"

#include "framework/config_settings.h"
#include "runtime/core/strings.h"
#include "runtime/input/controller.h"
#include "runtime/input/input.h"

namespace {

// A row maps one control onto one axis: input in0..in1 onto output out0..out1. A stick's in0 is
// the dead zone unless the row is exact; the mouse rows name the device after the keyboard.
enum RowFlags : int { kExact = 1, kMouse = 2 };

struct Row {
    int axis;
    int control;
    float in0, in1, out0, out1;
    int flags;
};

// c+ and c-: input low..1 onto 0..1 or 0..-1; the keyboard's keys are always exact.
constexpr Row on(int axis, int control, float out = 1.0f, int flags = 0) { return {axis, control, 0, 1, 0, out, flags}; }
constexpr Row key(int axis, int control, float out = 1.0f) { return on(axis, control, out, kExact); }
// Builds the same row as key(), for device controls that must start at input 0 even in a layout
// that has a dead zone.
constexpr Row exact(int axis, int control, float out = 1.0f) { return on(axis, control, out, kExact); }

// Scan codes.
enum Key : int {
    kEscape = 1, kBackspace = 14, kTab = 15, kQ = 16, kW = 17, kY = 21, kU = 22, kReturn = 28, kA = 30, kD = 32,
    kF = 33, kH = 35, kK = 37, kZ = 44, kX = 45, kV = 47, kB = 48, kN = 49, kSpace = 57, kF1 = 59, kF2 = 60, kF3 = 61,
    kF4 = 62, kF5 = 63, kF7 = 65, kF8 = 66, kUp = 200, kLeft = 203, kRight = 205, kDown = 208,
};
// The mouse's controls.
enum Mouse : int { kMouseX = 0, kMouseY = 1, kMouseZ = 2, kButton1 = 3, kButton2 = 4 };

// Opposite keys share an axis with outputs of opposite sign, as kUp and kDown do on axis 2, and
// one key may feed several axes, as kUp does on 2, 28 and 15. The mouse X and Y rows keep -1..1 as
// it is, while the kMouseZ row turns the direction round: input -10 gives 1 and input 10 gives -1.
const Row kKeyboard[] = {
    key(2, kUp), key(2, kDown, -1), key(1, kLeft), key(1, kRight, -1), key(6, kW), key(6, kX, -1), key(4, kA),
    key(4, kD, -1), key(5, kQ), key(5, kZ, -1), key(28, kUp), key(29, kDown), key(48, kZ), key(48, kSpace), key(50, kF),
    key(50, kV, -1), key(49, kF), key(49, kV), key(15, kUp), key(15, kDown, -1), key(17, kSpace), key(18, kReturn),
    key(36, kEscape), key(34, kSpace), key(34, kReturn), key(35, kEscape), key(12, kF1), key(12, kF2, -1), key(13, kF5),
    key(8, kU, 0.1f), key(8, kN, -0.1f), key(7, kH, 0.1f), key(7, kK, -0.1f), key(10, kB, 0.1f), key(10, kY, -0.1f),
    key(27, kTab), key(25, kBackspace), key(20, kF3), key(21, kF4), key(39, kF7), key(40, kF8),
    {42, kMouseX, -1, 1, -1, 1, kExact | kMouse}, {43, kMouseY, -1, 1, -1, 1, kExact | kMouse},
    {10, kMouseZ, -10, 10, 1, -1, kExact | kMouse}, on(45, kButton1, 1, kExact | kMouse),
    on(46, kButton2, 1, kExact | kMouse), on(41, kButton2, 1, kExact | kMouse),
};

// No row here is exact, so the dead zone becomes the low limit of the buttons as well as of the
// sticks. An input of 1 still reaches the full output.
const Row kFourAxis[] = {
    on(2, 0), on(2, 1, -1), on(1, 2), on(1, 3, -1), on(1, 23), on(1, 21, -1), on(6, 10), on(6, 8, -1), on(4, 6),
    on(4, 7, -1), on(5, 4), on(5, 5, -1), on(28, 10), on(28, 4), on(29, 11), on(29, 5), on(48, 9), on(15, 0),
    on(15, 1, -1), on(15, 20), on(15, 22, -1), on(17, 15), on(18, 14), on(36, 19), on(34, 10), on(35, 8), on(12, 16),
    on(13, 8), on(27, 13), on(25, 20), on(20, 12), on(21, 12), on(39, 22),
};

// Mixed table: the rows of axes 1, 2, 4 and 15 take the dead zone, and the exact rows start at 0.
const Row kHammerHead[] = {
    on(2, 2), on(2, 3, -1), on(1, 0), on(1, 1, -1), exact(6, 11), exact(6, 9, -1), on(4, 4), on(4, 5, -1),
    exact(5, 6), exact(5, 7, -1), exact(28, 11), exact(29, 9), exact(48, 10), on(15, 2), on(15, 3, -1), exact(17, 15),
    exact(18, 17), exact(34, 11), exact(35, 9), exact(12, 13), exact(13, 8), exact(27, 14), exact(25, 12),
    exact(20, 16), exact(21, 16),
};

const Row kSideWinder[] = {
    exact(2, 2), exact(2, 3, -1), exact(1, 0), exact(1, 1, -1), exact(28, 2), exact(28, 4), exact(29, 3), exact(29, 5),
    exact(48, 6), exact(15, 2), exact(15, 3, -1), exact(17, 11), exact(18, 9), exact(36, 13), exact(34, 4),
    exact(34, 12), exact(35, 7), exact(12, 12), exact(13, 7), exact(27, 10), exact(25, 8), exact(20, 12), exact(21, 12),
};

// The control codes here are single bits, not the small indices of the other tables. One code may
// serve several axes: 0x4000 feeds 6, 28 and 34.
const Row kDualShock[] = {
    on(2, 0x10000), on(2, 0x20000, -1), on(1, 0x40000), on(1, 0x80000, -1), on(2, 0x10), on(2, 0x40, -1),
    on(1, 0x80), on(1, 0x20, -1), on(6, 0x4000), on(6, 0x1000, -1), on(4, 0x400000), on(4, 0x800000, -1),
    on(5, 0x100000), on(5, 0x200000, -1), on(28, 0x4000), on(28, 0x100000), on(29, 0x8000), on(29, 0x200000),
    on(48, 0x2000), on(15, 0x10000), on(15, 0x20000, -1), on(15, 0x10), on(15, 0x40, -1), on(17, 0x800),
    on(18, 0x400), on(36, 0x8), on(34, 0x4000), on(35, 0x1000), on(13, 0x1000), on(27, 0x200), on(25, 0x10),
    on(20, 0x100), on(21, 0x100), on(39, 0x1),
};

// Has to suit a device of unknown shape, so it uses only controls 0 to 5 and shares them: control
// 4 feeds axes 50, 49, 17 and 34.
const Row kGeneric[] = {
    on(2, 2), on(2, 3, -1), on(1, 0), on(1, 1, -1), on(28, 2), on(29, 3), exact(50, 4), exact(50, 5, -1),
    exact(49, 4), exact(49, 5), on(15, 2), on(15, 3, -1), exact(17, 4), exact(18, 5), exact(34, 4), exact(35, 5),
};

struct Smooth {
    int axis;
    float threshold, release, reverse, press, curve;
};

// The fields go to setAxisSmooth in this order. Axes that are mapped but not listed here, such as
// 7, 8 and 10, get no smoothing call from this layout.
const Smooth kKeyboardSmooth[] = {
    {2, 0.1f, 0.3f, 0.35f, 0.2f, 1.0f},  {1, 0.1f, 0.2f, 0.45f, 0.15f, 1.0f}, {6, 0.1f, 0.3f, 0.25f, 0.2f, 1.0f},
    {4, 0.1f, 0.3f, 0.25f, 0.2f, 1.0f},  {5, 0.1f, 0.3f, 0.25f, 0.2f, 1.0f},  {28, 0.1f, 0.9f, 0.45f, 0.2f, 1.0f},
    {29, 0.1f, 0.9f, 0.45f, 0.2f, 1.0f}, {48, 0.1f, 0.9f, 0.45f, 0.2f, 1.0f}, {45, 0.1f, 1.0f, 1.0f, 1.0f, 1.0f},
    {46, 0.1f, 1.0f, 1.0f, 1.0f, 1.0f},
};
// Every stick layout; the last entry (48) is left out for "DUALSHOCK".
const int kStickSmoothAxes[] = {2, 1, 6, 4, 5, 28, 29, 48};

struct Layout {
    const char* name;  // null: any other device
    const Row* rows;
    int count;
    bool deadZone;  // the rows that are not exact start at "controller_deadzone"
    int smoothAxes;  // of kStickSmoothAxes; 0: the keyboard's own
};

// Takes the row count from the array type, so adding a row to a table needs no change in kLayouts.
template <int N> constexpr int countOf(const Row (&)[N]) { return N; }

// The entry with the null name must stay last, because layoutOf falls back to the last index.
// smoothAxes may not exceed the eight entries of kStickSmoothAxes, and 0 there selects the
// keyboard's smoothing, not none.
const Layout kLayouts[kDefaultLayouts] = {
    {"SysKeyboard", kKeyboard, countOf(kKeyboard), false, 0},
    {"4 axis 16 button joystick", kFourAxis, countOf(kFourAxis), true, 8},
    {"InterAct SV-262 HammerHead Fx", kHammerHead, countOf(kHammerHead), true, 8},
    {"Microsoft SideWinder game pad", kSideWinder, countOf(kSideWinder), false, 8},
    {"DUALSHOCK", kDualShock, countOf(kDualShock), true, 7},
    {nullptr, kGeneric, countOf(kGeneric), true, 8},
};

// The whole name has to match; a name that merely begins like a known one gets the generic layout.
// The null test keeps the generic entry out of the comparison.
const Layout& layoutOf(const char* name) {
    for (const Layout& l : kLayouts)
        if (l.name && strCompare(l.name, name, true) == 0) return l;
    return kLayouts[kDefaultLayouts - 1];
}

}  // namespace

// Null has two meanings: the generic layout (index 5) and an index out of range.
// defaultLayoutMappings tells them apart, giving 16 for the first and 0 for the second.
const char* defaultLayoutName(int layout) { return layout >= 0 && layout < kDefaultLayouts ? kLayouts[layout].name : nullptr; }

int defaultLayoutMappings(int layout) { return layout >= 0 && layout < kDefaultLayouts ? kLayouts[layout].count : 0; }

void applyDefaultMappings(Controller& controller, int device) {
    const char* name = Input::deviceName(device);
    if (!name) return;
    const Layout& layout = layoutOf(name);
    // The setting is read on each call, so a changed dead zone reaches only the mappings added
    // afterwards.
    const float deadZone = layout.deadZone ? GetConfigDataFloat("controller_deadzone") : 0.0f;
    if (layout.smoothAxes == 0) {
        for (const Smooth& s : kKeyboardSmooth)
            controller.setAxisSmooth(s.axis, s.threshold, s.release, s.reverse, s.press, s.curve);
    } else {
        // Takes the first smoothAxes entries of the list, so the order of kStickSmoothAxes
        // matters: a count of 7 drops axis 48.
        for (int i = 0; i < layout.smoothAxes; ++i) controller.setAxisSmooth(kStickSmoothAxes[i], 0.1f, 0.3f, 0.25f, 0.2f, 1.0f);
    }
    for (int i = 0; i < layout.count; ++i) {
        const Row& r = layout.rows[i];
        // With a dead zone of 0.2, the row on(2, 0) is added as input 0.2..1 onto 0..1, while an
        // exact row keeps its own low limit.
        const float in0 = (r.flags & kExact) ? r.in0 : deadZone;
        // For keyboard index 0 the mouse rows go to device 1, which relies on the mouse directly
        // following the keyboard.
        controller.addMapping(r.axis, device + ((r.flags & kMouse) ? 1 : 0), r.control, in0, r.in1, r.out0, r.out1);
    }
}
