/*
 * Device listing, naming and reading are checked by feeding SDL events or virtual stick moves into
 * the input layer and reading the result through Input. A control is addressed by a device index
 * and a control number: index 0 is the keyboard, 1 the mouse, and controllers follow from 2.
 * Queued events reach controlValue, isPressed and detectControl only after frame(), which moves
 * the test clock and then runs Input::update. Input::readKey is read here without a frame, one
 * queued key event per call.
 */
#include "runtime/input/input.h"

#include "runtime/input/input_test_fixture.h"
#include "support/files.h"

#include <cmath>
#include <string>

namespace {

using InputKeyboardMouse = InputFixture;

TEST_F(InputKeyboardMouse, KeyboardAndMouseComeFirstAndMissingControllersAreLogged) {
    Input::init();
    ASSERT_GE(Input::deviceCount(), 2);
    EXPECT_STREQ(Input::deviceName(0), "SysKeyboard");
    EXPECT_STREQ(Input::deviceName(1), "SysMouse");
    EXPECT_EQ(Input::deviceType(0), kInputKeyboard);
    EXPECT_EQ(Input::deviceType(1), kInputMouse);
    // One past the last device and -1 both give a null name, while a type out of range gives 0.
    EXPECT_EQ(Input::deviceName(Input::deviceCount()), nullptr);
    EXPECT_EQ(Input::deviceName(-1), nullptr);
    EXPECT_EQ(Input::deviceType(kInputMaxDevices), 0);
    // A machine with a real controller attached lists more than two devices, so the log line is
    // expected only when there is none.
    if (Input::deviceCount() == 2) {
        EXPECT_NE(readWholeFile("diag.log").find("Input: no game controller found\r\n"), std::string::npos);
    }
}

TEST_F(InputKeyboardMouse, KeysReadByScanCodeAfterEachUpdate) {
    Input::init();
    // Controls use the layer's own scan codes, not SDL's: Space is 57 here, whatever value
    // SDL_SCANCODE_SPACE has.
    key(SDL_SCANCODE_SPACE, SDLK_SPACE, true);
    EXPECT_EQ(Input::isPressed(57), 0);  // not before the poll
    frame();
    EXPECT_EQ(Input::isPressed(57), 1);
    EXPECT_EQ(Input::controlValue(0, 57), 1.0f);
    EXPECT_EQ(Input::controlValue(0, 56), 0.0f);
    EXPECT_EQ(Input::isAnalog(0, 57), 0);
    key(SDL_SCANCODE_SPACE, SDLK_SPACE, false);
    frame();
    EXPECT_EQ(Input::isPressed(57), 0);
    // 256 is just past the last key. Both it and -1 read as released rather than reaching outside
    // the key state.
    EXPECT_EQ(Input::controlValue(0, 256), 0.0f);
    EXPECT_EQ(Input::controlValue(0, -1), 0.0f);
}

TEST_F(InputKeyboardMouse, ControlNamesByNumberAndEmptyOutOfRange) {
    Input::init();
    // Two kinds of gap differ: key 84 is in range but unnamed, giving 0 and "?", while 256 is out
    // of range, giving -1 and an empty string.
    struct Case {
        int device, control;
        int result;
        const char* name;
    } cases[] = {
        {0, 57, 0, "Space"}, {0, 41, 0, "`"},     {0, 200, 0, "Up"},        {0, 84, 0, "?"},
        {0, 255, 0, "?"},    {0, 256, -1, ""},    {0, -1, -1, ""},          {1, 0, 0, "Mouse X"},
        {1, 3, 0, "M.Button 1"}, {1, 9, 0, "Mouse Z"}, {1, 10, -1, ""},     {kInputMaxDevices, 0, -1, ""},
    };
    for (const Case& c : cases) {
        char out[256];
        // The buffer starts with text so that a failing call is seen to write an empty string, not
        // merely to leave the buffer alone.
        std::strcpy(out, "junk");
        EXPECT_EQ(Input::controlName(c.device, c.control, out), c.result) << c.device << "/" << c.control;
        EXPECT_STREQ(out, c.name) << c.device << "/" << c.control;
    }
}

TEST_F(InputKeyboardMouse, DetectControlNeedsExactlyOneKey) {
    Input::init();
    frame();
    EXPECT_EQ(Input::detectControl(0), -1);
    key(SDL_SCANCODE_W, SDLK_w, true);
    frame();
    EXPECT_EQ(Input::detectControl(0), 17);
    // W is still held, so two keys are down and the answer is -1. Once W is released only Up is
    // left, and its number 200 comes back.
    key(SDL_SCANCODE_UP, SDLK_UP, true);
    frame();
    EXPECT_EQ(Input::detectControl(0), -1);
    key(SDL_SCANCODE_W, SDLK_w, false);
    frame();
    EXPECT_EQ(Input::detectControl(0), 200);
    EXPECT_EQ(Input::detectControl(kInputMaxDevices), -1);
}

TEST_F(InputKeyboardMouse, MouseAccumulatesPositionAndMeasuresSpeed) {
    Input::init();
    frame();
    // The motion is queued after the first poll, so it belongs to the 20 ms of the next one: 0.01
    // x 64 / 20 = 0.032 sideways.
    pushMouseMotion(64, -32);
    pushWheel(1);
    frame(20.0f);
    // Speed: 0.01 x delta / poll ms.
    EXPECT_FLOAT_EQ(Input::controlValue(1, 0), 0.01f * 64 / 20);
    EXPECT_FLOAT_EQ(Input::controlValue(1, 1), 0.01f * -32 / 20);
    // One wheel notch counts as 120 units: 0.01 x 120 / 20 = 0.06, well under the limit of 1.
    EXPECT_FLOAT_EQ(Input::controlValue(1, 2), 0.01f * 120 / 20 > 1 ? 1.0f : 0.01f * 120 / 20);
    // Position: delta x sensitivity (0.5) / 64.
    EXPECT_FLOAT_EQ(Input::controlValue(1, 7), 0.5f);
    EXPECT_FLOAT_EQ(Input::controlValue(1, 8), -0.25f);
    // The wheel's position is 120 x 0.5 / 64 = 0.9375, so one notch stays just inside the range.
    EXPECT_FLOAT_EQ(Input::controlValue(1, 9), 120 * 0.5f / 64 > 1 ? 1.0f : 120 * 0.5f / 64);
    frame(20.0f);
    EXPECT_EQ(Input::controlValue(1, 0), 0.0f);     // no movement this poll
    EXPECT_FLOAT_EQ(Input::controlValue(1, 7), 0.5f);  // the position stays
    // 1000 units in 1 ms would be a speed of 10, and the position would go from 0.5 to about 8.3;
    // both are cut to 1.
    pushMouseMotion(1000, 0);
    frame(1.0f);
    EXPECT_EQ(Input::controlValue(1, 0), 1.0f);  // both held to [-1, 1]
    EXPECT_EQ(Input::controlValue(1, 7), 1.0f);
    EXPECT_EQ(Input::isAnalog(1, 0), 1);
    EXPECT_EQ(Input::isAnalog(1, 7), 1);
    // Controls 3 to 6 are the mouse buttons, which lie between the speeds (0 to 2) and the
    // positions (7 to 9).
    for (int button = 3; button <= 6; ++button) EXPECT_EQ(Input::isAnalog(1, button), 0) << button;
}

TEST_F(InputKeyboardMouse, NegativeMouseControlSetsSensitivityAndClearsPosition) {
    Input::init();
    pushMouseMotion(64, 64);
    frame();
    ASSERT_FLOAT_EQ(Input::controlValue(1, 7), 0.5f);
    // Reading a negative mouse control is a command, not a query: it changes the sensitivity,
    // clears the position at once without a frame, and returns 0.
    EXPECT_EQ(Input::controlValue(1, -11), 0.0f);
    EXPECT_FLOAT_EQ(Input::mouseSensitivity(), 0.05f);
    EXPECT_EQ(Input::controlValue(1, 7), 0.0f);
    EXPECT_EQ(Input::controlValue(1, 8), 0.0f);
    pushMouseMotion(64, 0);
    frame();
    // 64 x 0.05 / 64 = 0.05, counted from zero. Had the old position survived, this would be 0.55.
    EXPECT_FLOAT_EQ(Input::controlValue(1, 7), 0.05f);
    EXPECT_EQ(Input::controlValue(1, -102), 0.0f);  // out of range: no change
    EXPECT_FLOAT_EQ(Input::mouseSensitivity(), 0.05f);
    EXPECT_EQ(Input::controlValue(0, -11), 0.0f);  // only the mouse has the setting
    EXPECT_FLOAT_EQ(Input::mouseSensitivity(), 0.05f);
}

TEST_F(InputKeyboardMouse, MouseButtonsReadAsOneWhileHeld) {
    Input::init();
    pushMouseButton(SDL_BUTTON_RIGHT, true);
    frame();
    // The left button is control 3 and the right one control 4, so pressing the right must leave 3
    // at 0.
    EXPECT_EQ(Input::controlValue(1, 3), 0.0f);
    EXPECT_EQ(Input::controlValue(1, 4), 1.0f);
}

TEST_F(InputKeyboardMouse, ReadKeyGivesPressesWithTheirCharacters) {
    Input::init();
    EXPECT_EQ(Input::readKey(), 0);
    key(SDL_SCANCODE_A, SDLK_a, true);
    key(SDL_SCANCODE_A, SDLK_a, false);
    // The fixture's key() passes no modifiers, so the shifted press goes through pushKey directly.
    pushKey(SDL_SCANCODE_B, SDLK_b, true, KMOD_LSHIFT);
    key(SDL_SCANCODE_F1, SDLK_F1, true);
    // The scan code sits in the low 16 bits and the character above them: 30 + 97 x 65536 =
    // 6357022 for "a".
    EXPECT_EQ(Input::readKey(), 30 | ('a' << 16));
    // A release uses up one call and gives 0, so a 0 does not prove that the queue is empty: the
    // press of B is still to come.
    EXPECT_EQ(Input::readKey(), 0);  // the release is consumed
    EXPECT_EQ(Input::readKey(), 48 | ('B' << 16));
    EXPECT_EQ(Input::readKey(), 59);  // a key without a character
    EXPECT_EQ(Input::readKey(), 0);
}

TEST_F(InputKeyboardMouse, KeyboardInTheBackgroundReadsReleased) {
    Input::init();
    hidBindWindow(5);
    key(SDL_SCANCODE_SPACE, SDLK_SPACE, true);
    frame();
    ASSERT_EQ(Input::isPressed(57), 1);
    pushFocus(5, false);
    frame();
    EXPECT_EQ(Input::isPressed(57), 0);
    // Space was not released in between, so reading 1 again without a new press shows that the
    // held key is picked up when focus returns.
    pushFocus(5, true);
    frame();
    EXPECT_EQ(Input::isPressed(57), 1);
    // The fixture's TearDown has no call that unbinds the window, so a test that binds one undoes
    // it itself.
    hidBindWindow(0);
}

TEST_F(InputKeyboardMouse, DevicesOpenedInTheBackgroundWorkOnceTheWindowIsBack) {
    hidBindWindow(5);
    hidOpen();  // the focus event must reach the layer before the devices open
    pushFocus(5, false);
    Input::init();
    ASSERT_STREQ(Input::deviceName(0), "SysKeyboard");
    // The key goes down while the window is in the background. It must read released now and
    // pressed once focus is back, although the devices were opened without focus.
    key(SDL_SCANCODE_SPACE, SDLK_SPACE, true);
    frame();
    EXPECT_EQ(Input::isPressed(57), 0);
    pushFocus(5, true);
    frame();
    EXPECT_EQ(Input::isPressed(57), 1);
    hidBindWindow(0);
}

// A joystick with every kind of control: six axes and two sliders of which the third is
// skipped, buttons and more hats than the four that get controls.
class InputJoystick : public InputFixture {
protected:
    // The stick is a member, so it exists before SetUp runs and Input::init can find it. Index 2
    // is the lowest a controller can have, after the keyboard and the mouse.
    void SetUp() override {
        InputFixture::SetUp();
        ASSERT_TRUE(stick.ok());
        Input::init();
        device = deviceNamed("Test Pad");
        ASSERT_GE(device, 2);
    }
    float value(int control) { return Input::controlValue(device, control); }
    std::string name(int control) {
        char out[256];
        Input::controlName(device, control, out);
        return out;
    }
    // Nine axes, three buttons and five hats give 8 + 3 + 4 x 2 = 19 controls, since the ninth
    // axis and the fifth hat get none.
    VirtualStick stick{"Test Pad", 9, 3, 5};
    int device = -1;
};

TEST_F(InputJoystick, ControlsAreAxesSlidersButtonsThenTwoPerHat) {
    EXPECT_EQ(Input::deviceType(device), kInputJoystick);
    const char* names[] = {"X Axis", "Y Axis", "Z Axis", "X Rotation", "Y Rotation", "Z Rotation", "Slider",
                           "Slider", "Button 1", "Button 2", "Button 3", "Hat Switch 1", "Hat Switch 1",
                           "Hat Switch 2", "Hat Switch 2", "Hat Switch 3", "Hat Switch 3", "Hat Switch 4",
                           "Hat Switch 4"};
    const int count = sizeof names / sizeof names[0];
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(name(i), names[i]) << i;
        // Only the buttons, 8 to 10, are digital; hats count as analog because each one is split
        // into two axis-like values.
        EXPECT_EQ(Input::isAnalog(device, i), i >= 8 && i <= 10 ? 0 : 1) << i;
    }
    char out[16];
    // Control 19 is the first number past the end, matching the 19 controls in the log line.
    EXPECT_EQ(Input::controlName(device, count, out), -1);
    EXPECT_NE(readWholeFile("diag.log").find("Input: game controller \"Test Pad\", 19 controls\r\n"), std::string::npos);
}

TEST_F(InputJoystick, AxesHatsAndButtonsReadInTheirRanges) {
    frame();
    EXPECT_EQ(value(0), 0.0f);   // centred
    EXPECT_EQ(value(11), 0.0f);  // a centred hat reads 0 both ways
    EXPECT_EQ(value(12), 0.0f);
    // Raw values are the SDL value plus 32768, and the reading is (32768 - raw) / 32768, so the
    // sign turns over. Raw 0 gives +1, raw 65535 gives -32767/32768, and the slider at raw 16384
    // gives 0.5.
    stick.axis(0, -32768);  // raw 0
    stick.axis(1, 32767);   // raw 65535
    stick.axis(6, -16384);  // first slider
    stick.axis(8, -32768);  // the skipped third slider
    stick.button(2, true);
    stick.hat(0, SDL_HAT_RIGHT);
    stick.hat(1, SDL_HAT_UP);
    stick.hat(4, SDL_HAT_UP);  // a fifth hat has no controls
    frame();
    EXPECT_EQ(value(0), 1.0f);
    EXPECT_FLOAT_EQ(value(1), -32767.0f / 32768.0f);
    EXPECT_FLOAT_EQ(value(6), 0.5f);
    // The second slider stays at 0, which shows that the skipped third one is not read in its
    // place.
    EXPECT_EQ(value(7), 0.0f);
    EXPECT_EQ(value(10), 1.0f);
    EXPECT_EQ(value(9), 0.0f);
    EXPECT_FLOAT_EQ(value(11), -1.0f);  // hat at 9000: sideways -1
    EXPECT_NEAR(value(12), 0.0f, 1e-6);  // and about 0 forward
    // The second hat points up, at angle 0: nothing sideways and 1 forward. Values that come from
    // sine and cosine are compared with a tolerance.
    EXPECT_NEAR(value(13), 0.0f, 1e-6);
    EXPECT_FLOAT_EQ(value(14), 1.0f);
    // Control 19 would be the fifth hat's first value. It reads 0 because it is out of range, even
    // with that hat held up.
    EXPECT_EQ(value(19), 0.0f);
}

// Raw 0 stands for full deflection (+1), so a state merely cleared to zeros on unplugging would
// read as an axis pushed to its end.
TEST_F(InputJoystick, UnpluggedControllerReadsReleasedNotFullyDeflected) {
    stick.axis(0, 20000);
    stick.button(0, true);
    stick.hat(0, SDL_HAT_DOWN);
    frame();
    ASSERT_NE(value(0), 0.0f);
    ASSERT_EQ(value(8), 1.0f);
    stick.detach();
    frame();
    EXPECT_EQ(value(0), 0.0f);
    EXPECT_EQ(value(1), 0.0f);
    EXPECT_EQ(value(8), 0.0f);
    EXPECT_EQ(value(11), 0.0f);
    EXPECT_EQ(value(12), 0.0f);
}

TEST_F(InputJoystick, ControllerInTheBackgroundKeepsItsLastState) {
    hidBindWindow(9);
    stick.axis(0, -32768);
    frame();
    ASSERT_EQ(value(0), 1.0f);
    pushFocus(9, false);
    // The stick is centred while the window is in the background. The old 1 stays until focus is
    // back, unlike keys, which read released meanwhile.
    stick.axis(0, 0);
    frame();
    EXPECT_EQ(value(0), 1.0f);
    pushFocus(9, true);
    frame();
    EXPECT_EQ(value(0), 0.0f);
    hidBindWindow(0);
}

TEST_F(InputJoystick, DetectControlSeesAMovingAxisButNotAPedalAtRest) {
    stick.axis(2, 32767);  // Z rests at -1, like a pedal
    frame();
    // detectControl compares with the values of its previous call, so this call only takes in the
    // pedal's rest position and its result is not checked.
    Input::detectControl(device);  // the pedal's first sight counts as a move from 0
    EXPECT_EQ(Input::detectControl(device), -1);
    stick.axis(0, -16384);  // X to +0.5
    frame();
    EXPECT_EQ(Input::detectControl(device), 0);
    stick.axis(0, 16384);  // X to -0.5: also a move
    frame();
    EXPECT_EQ(Input::detectControl(device), 0);
    // Two axes change in this frame, but X only returns to its centre, which is not reported. The
    // answer is Z, although X has the lower number.
    stick.axis(0, 0);
    stick.axis(2, -32768);  // the pedal pressed: +1
    frame();
    EXPECT_EQ(Input::detectControl(device), 2);
    stick.axis(2, 32767);
    frame();
    EXPECT_EQ(Input::detectControl(device), 2);  // coming back to -1 from above is a move too
    frame();
    EXPECT_EQ(Input::detectControl(device), -1);
}

using InputDeviceList = InputFixture;

TEST_F(InputDeviceList, ControllerKeepsAtMost64Controls) {
    // 8 axes, 60 buttons and a hat would need 70 controls. The list stops at 64, so control 63 is
    // button 63 - 8 + 1 = 56, and the later buttons and the hat get none.
    VirtualStick big("Big Pad", 8, 60, 1);
    ASSERT_TRUE(big.ok());
    Input::init();
    int device = deviceNamed("Big Pad");
    ASSERT_GE(device, 0);
    char out[16];
    EXPECT_EQ(Input::controlName(device, 63, out), 0);
    EXPECT_STREQ(out, "Button 56");
    EXPECT_EQ(Input::controlName(device, 64, out), -1);
    EXPECT_EQ(Input::isAnalog(device, 63), 0);
}

TEST_F(InputDeviceList, InitTwiceReopensTheSameDevices) {
    VirtualStick pad("Test Pad", 2, 1, 0);
    Input::init();
    int count = Input::deviceCount();
    // A second init must rebuild the list, not append to it, so the count is unchanged.
    Input::init();
    EXPECT_EQ(Input::deviceCount(), count);
    EXPECT_GE(deviceNamed("Test Pad"), 2);
    // TearDown calls shutdown once more after this, so a repeated shutdown has to work. Reads
    // after it give 0.
    Input::shutdown();
    EXPECT_EQ(Input::deviceCount(), 0);
    EXPECT_EQ(Input::controlValue(0, 57), 0.0f);
}

}  // namespace
