/*
 * Drives a virtual SDL joystick and checks what the input layer reports for it: its objects,
 * scaled state, error codes and force feedback. The fixture opens the layer and its controllers;
 * each test then finds the stick by name through open(). A state can be read only after
 * hidAcquire, and read() pumps first so that changes made on the stick reach the layer. Losing the
 * focus of a bound window ends the acquisition until the focus returns and the device is acquired
 * again, while unplugging ends it for good.
 */
#include "platform/input/hid.h"
#include "platform/input/hid_recorder.h"
#include "platform/input_test_events.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class InputControllers : public ::testing::Test {
protected:
    void SetUp() override {
        // The stick is a member and so exists before this runs; it has to be plugged in by the
        // time the controllers are opened.
        ASSERT_TRUE(stick.ok()) << SDL_GetError();
        ASSERT_EQ(hidOpen(), kHidOk);
        ASSERT_EQ(hidOpenControllers(), kHidOk);
    }
    void TearDown() override {
        // The device is null here when a test never found the stick or closed it itself, so
        // hidCloseDevice has to accept null.
        hidCloseDevice(device);
        // The opener's log is a local variable of the test that set it, so the registration must
        // not outlive that test.
        hidSetHapticOpener(nullptr, nullptr);
        hidClose();
        // Events left in SDL's queue would otherwise be seen by the next test.
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    // Opens the test stick among whatever the machine has.
    HidDevice* open() {
        for (int i = 0; i < hidControllerCount(); ++i) {
            HidDevice* d = hidOpenController(i);
            // The match stays open and is stored for TearDown to close; every other controller is
            // closed again at once.
            if (d && std::string(hidName(d)) == "Test Wheel") return device = d;
            hidCloseDevice(d);
        }
        return nullptr;
    }
    HidJoystickState read() {
        hidPump();
        HidJoystickState s;
        EXPECT_EQ(hidReadJoystick(device, s), kHidOk);
        return s;
    }
    VirtualStick stick{"Test Wheel", 9, 3, 2};
    HidDevice* device = nullptr;
};

TEST_F(InputControllers, ObjectsAreListedAxesThenButtonsThenHats) {
    ASSERT_TRUE(open());
    const HidCaps& caps = hidCaps(device);
    EXPECT_EQ(caps.type, kHidJoystick);
    EXPECT_EQ(caps.axes, 9);
    EXPECT_EQ(caps.buttons, 3);
    EXPECT_EQ(caps.povs, 2);
    EXPECT_FALSE(caps.forceFeedback);
    ASSERT_EQ(hidObjectCount(device), 14);
    // The index restarts at 0 for each kind, while button and hat names count from 1. Axes beyond
    // the sixth all share the slider usage and are told apart by index only.
    struct Want {
        HidObjectKind kind;
        int usage, index;
        const char* name;
    } want[] = {
        {kHidAxis, kHidAxisX, 0, "X Axis"},          {kHidAxis, kHidAxisY, 1, "Y Axis"},
        {kHidAxis, kHidAxisZ, 2, "Z Axis"},          {kHidAxis, kHidAxisRx, 3, "X Rotation"},
        {kHidAxis, kHidAxisRy, 4, "Y Rotation"},     {kHidAxis, kHidAxisRz, 5, "Z Rotation"},
        {kHidAxis, kHidAxisSlider, 6, "Slider"},     {kHidAxis, kHidAxisSlider, 7, "Slider"},
        {kHidAxis, kHidAxisSlider, 8, "Slider"},     {kHidButton, 0, 0, "Button 1"},
        {kHidButton, 0, 1, "Button 2"},              {kHidButton, 0, 2, "Button 3"},
        {kHidPov, 0, 0, "Hat Switch 1"},             {kHidPov, 0, 1, "Hat Switch 2"},
    };
    for (int i = 0; i < 14; ++i) {
        const HidObject* o = hidObject(device, i);
        ASSERT_TRUE(o);
        EXPECT_EQ(o->kind, want[i].kind) << i;
        EXPECT_EQ(o->usage, want[i].usage) << i;
        EXPECT_EQ(o->index, want[i].index) << i;
        EXPECT_STREQ(o->name, want[i].name) << i;
        EXPECT_FALSE(o->actuator) << i;
    }
    EXPECT_EQ(hidObject(device, 14), nullptr);
    EXPECT_EQ(hidObject(device, -1), nullptr);
}

TEST_F(InputControllers, StatesUseTheEngineRanges) {
    ASSERT_TRUE(open());
    ASSERT_EQ(hidAcquire(device), kHidOk);
    HidJoystickState s = read();
    // SDL's signed axis range is shifted up by 0x8000: -32768 becomes 0, the resting 0 becomes
    // 32768 and 32767 becomes 65535.
    EXPECT_EQ(s.x, 0x8000);
    EXPECT_EQ(s.pov[0], kHidPovCentred);
    EXPECT_EQ(s.pov[2], kHidPovCentred);  // the stick has two hats only

    stick.axis(0, -32768);
    stick.axis(1, 32767);
    stick.axis(5, 100);
    stick.axis(6, -32768);  // first slider
    stick.axis(7, 32767);   // second slider
    stick.axis(8, -32768);  // a third slider has no place
    stick.button(1, true);
    s = read();
    EXPECT_EQ(s.x, 0);
    EXPECT_EQ(s.y, 65535);
    EXPECT_EQ(s.z, 0x8000);
    EXPECT_EQ(s.rz, 0x8000 + 100);
    EXPECT_EQ(s.slider[0], 0);
    EXPECT_EQ(s.slider[1], 65535);
    EXPECT_EQ(s.buttons[0], 0);
    EXPECT_EQ(s.buttons[1], 0x80);

    // Angles are hundredths of a degree, clockwise from up, so right-up at 45 degrees is 4500. The
    // centred entry comes last, which checks that a hat returns from a direction to its resting
    // value.
    struct Hat {
        Uint8 sdl;
        std::uint32_t angle;
    } hats[] = {{SDL_HAT_UP, 0},        {SDL_HAT_RIGHTUP, 4500},  {SDL_HAT_RIGHT, 9000},
                {SDL_HAT_RIGHTDOWN, 13500}, {SDL_HAT_DOWN, 18000}, {SDL_HAT_LEFTDOWN, 22500},
                {SDL_HAT_LEFT, 27000},  {SDL_HAT_LEFTUP, 31500},  {SDL_HAT_CENTERED, kHidPovCentred}};
    for (const Hat& h : hats) {
        stick.hat(1, h.sdl);
        EXPECT_EQ(read().pov[1], h.angle) << int(h.sdl);
    }
}

// A window of the program without the keyboard focus (the offscreen driver never gives one) does
// not freeze the controllers: SDL would drop their changes; the layer's foreground rule decides.
TEST_F(InputControllers, ControllersMoveWhileNoWindowHasTheKeyboardFocus) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_Window* window = SDL_CreateWindow("pad", 0, 0, 64, 64, SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    // The precondition of the test: if some window did have the focus, the checks below would
    // prove nothing.
    EXPECT_EQ(SDL_GetKeyboardFocus(), nullptr);
    ASSERT_TRUE(open());
    ASSERT_EQ(hidAcquire(device), kHidOk);
    stick.axis(0, -32768);
    stick.button(2, true);
    const HidJoystickState s = read();
    EXPECT_EQ(s.x, 0);
    EXPECT_EQ(s.buttons[2], 0x80);
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

TEST_F(InputControllers, UnpluggedControllerReportsLostInput) {
    ASSERT_TRUE(open());
    ASSERT_EQ(hidAcquire(device), kHidOk);
    EXPECT_EQ(hidPoll(device), kHidOk);
    stick.detach();
    // The layer learns of the removal by pumping, so this comes before the poll.
    hidPump();
    EXPECT_EQ(hidPoll(device), kHidInputLost);
    // Unlike after a loss of focus, acquiring again cannot bring the device back.
    EXPECT_EQ(hidAcquire(device), kHidInputLost);
    HidJoystickState s;
    EXPECT_EQ(hidReadJoystick(device, s), kHidInputLost);
}

TEST_F(InputControllers, ControllerLosesTheForegroundWithTheBoundWindow) {
    ASSERT_TRUE(open());
    ASSERT_EQ(hidAcquire(device), kHidOk);
    hidBindWindow(3);
    pushFocus(3, false);
    EXPECT_EQ(hidPoll(device), kHidNotAcquired);
    EXPECT_EQ(hidAcquire(device), kHidOtherHasPriority);
    pushFocus(3, true);
    // The returned focus only permits acquiring; the device has to be acquired again explicitly.
    EXPECT_EQ(hidAcquire(device), kHidOk);
    EXPECT_EQ(hidPoll(device), kHidOk);
    // The binding belongs to the layer and not to the device, and this fixture's TearDown does not
    // remove it.
    hidBindWindow(0);
}

TEST_F(InputControllers, OpenerGivesForceFeedbackToTheNamedControllerOnly) {
    HidForceLog log;
    log.deviceName = "Other Wheel";
    hidSetHapticOpener(hidRecordingOpener, &log);
    ASSERT_TRUE(open());
    EXPECT_FALSE(hidCaps(device).forceFeedback);
    EXPECT_EQ(hidHaptic(device), nullptr);
    // The opener is consulted when a device is opened, so the stick is closed and opened again
    // under the new name. Clearing the pointer keeps TearDown from closing it twice.
    hidCloseDevice(device);
    device = nullptr;

    log.deviceName = "Test Wheel";
    log.actuators = 2;
    ASSERT_TRUE(open());
    EXPECT_TRUE(hidCaps(device).forceFeedback);
    ASSERT_NE(hidHaptic(device), nullptr);
    EXPECT_EQ(log.opened, 1);
    // The first axes carry the actuators.
    EXPECT_TRUE(hidObject(device, 0)->actuator);
    EXPECT_TRUE(hidObject(device, 1)->actuator);
    EXPECT_FALSE(hidObject(device, 2)->actuator);
    hidCloseDevice(device);
    device = nullptr;
    EXPECT_EQ(log.closed, 1);
}

}  // namespace
