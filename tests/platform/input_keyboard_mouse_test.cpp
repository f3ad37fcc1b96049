/*
 * Checks the key tables and the keyboard and mouse of the input layer by pushing made-up SDL
 * events and reading back what the layer makes of them. Keys travel two ways: into a state array
 * indexed by scan code, and into a bounded buffer of presses and releases that is emptied by
 * taking events. Mouse movement adds up until it is read, while buttons keep their state. The
 * fixture acquires both devices, since reading one that is not acquired fails; losing the focus of
 * a bound window undoes that.
 */
#include "platform/input/hid.h"
#include "platform/input/hid_keys.h"
#include "platform/input/hid_local.h"
#include "platform/input_test_events.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(InputKeys, SdlKeysMapToPcScanCodesWithTheirNames) {
    // Right-hand and navigation keys have codes 128 above a partner on the main block or keypad:
    // left Ctrl is 29 and right Ctrl 157, keypad 7 is 71 and Home 199.
    struct Case {
        SDL_Scancode sdl;
        int code;
        const char* name;
    } cases[] = {
        {SDL_SCANCODE_ESCAPE, 1, "Escape"},     {SDL_SCANCODE_1, 2, "1"},
        {SDL_SCANCODE_0, 11, "0"},              {SDL_SCANCODE_Q, 16, "Q"},
        {SDL_SCANCODE_RETURN, 28, "Return"},    {SDL_SCANCODE_LCTRL, 29, "LCtrl"},
        {SDL_SCANCODE_GRAVE, 41, "`"},          {SDL_SCANCODE_BACKSLASH, 43, "\\"},
        {SDL_SCANCODE_M, 50, "M"},              {SDL_SCANCODE_KP_MULTIPLY, 55, "Num*"},
        {SDL_SCANCODE_SPACE, 57, "Space"},      {SDL_SCANCODE_F10, 68, "F10"},
        {SDL_SCANCODE_KP_7, 71, "Num7"},        {SDL_SCANCODE_KP_PERIOD, 83, "Num."},
        {SDL_SCANCODE_F11, 87, "F11"},          {SDL_SCANCODE_F12, 88, "F12"},
        {SDL_SCANCODE_KP_ENTER, 156, "NumEnter"}, {SDL_SCANCODE_RCTRL, 157, "RCtrl"},
        {SDL_SCANCODE_KP_DIVIDE, 181, "Num/"},  {SDL_SCANCODE_PRINTSCREEN, 183, "SysRq"},
        {SDL_SCANCODE_RALT, 184, "RAlt"},       {SDL_SCANCODE_PAUSE, 197, "Pause"},
        {SDL_SCANCODE_HOME, 199, "Home"},       {SDL_SCANCODE_UP, 200, "Up"},
        {SDL_SCANCODE_PAGEUP, 201, "PageUp"},   {SDL_SCANCODE_LEFT, 203, "Left"},
        {SDL_SCANCODE_RIGHT, 205, "Right"},     {SDL_SCANCODE_END, 207, "End"},
        {SDL_SCANCODE_DOWN, 208, "Down"},       {SDL_SCANCODE_PAGEDOWN, 209, "PageDown"},
        {SDL_SCANCODE_INSERT, 210, "Insert"},   {SDL_SCANCODE_DELETE, 211, "Delete"},
        {SDL_SCANCODE_LGUI, 219, "LWin"},       {SDL_SCANCODE_RGUI, 220, "RWin"},
        {SDL_SCANCODE_APPLICATION, 221, "AppMenu"},
        // Keys with a scan code but no name of their own.
        {SDL_SCANCODE_NONUSBACKSLASH, 86, "?"}, {SDL_SCANCODE_KP_EQUALS, 0x8D, "?"},
    };
    // The name is looked up by the expected scan code and not by SDL's, so a fault in one table
    // does not hide a fault in the other.
    for (const Case& c : cases) {
        EXPECT_EQ(hidScanCode(c.sdl), c.code) << SDL_GetScancodeName(c.sdl);
        EXPECT_STREQ(hidKeyName(c.code), c.name) << c.code;
    }
    EXPECT_EQ(hidScanCode(SDL_SCANCODE_UNKNOWN), 0);
    EXPECT_EQ(hidScanCode(SDL_SCANCODE_AC_BACK), 0);
    EXPECT_EQ(hidScanCode(-1), 0);
    // SDL_NUM_SCANCODES is one past the last valid value, so this and -1 test both ends of the
    // range check.
    EXPECT_EQ(hidScanCode(SDL_NUM_SCANCODES), 0);
    // Gaps in the table and codes outside 0 to 255 give the same placeholder name, never a null
    // pointer.
    for (int code : {0, 84, 89, 255, 256, -1}) EXPECT_STREQ(hidKeyName(code), "?") << code;
}

// Every code from 1 to 255 belongs to at most one key, except the ISO keyboard's hash key that
// shares the backslash's place.
TEST(InputKeys, NoTwoKeysShareACode) {
    std::vector<int> owners(256, 0);
    // Keys without a scan code all give 0 and are left out, or they would count as sharing one.
    // The rest index the vector directly, which relies on codes staying below 256.
    for (int sc = 1; sc < SDL_NUM_SCANCODES; ++sc)
        if (int code = hidScanCode(sc); code && sc != SDL_SCANCODE_NONUSHASH) ++owners[code];
    for (int code = 0; code < 256; ++code) EXPECT_LE(owners[code], 1) << code;
}

class InputSystemDevices : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(hidOpen(), kHidOk);
        keyboard = hidOpenKeyboard();
        mouse = hidOpenMouse();
        // Both pointers are checked before they are used, because opening gives null on failure.
        ASSERT_TRUE(keyboard && mouse);
        ASSERT_EQ(hidAcquire(keyboard), kHidOk);
        ASSERT_EQ(hidAcquire(mouse), kHidOk);
    }
    void TearDown() override {
        hidCloseDevice(keyboard);
        hidCloseDevice(mouse);
        // Zero removes the binding, so a window bound by one test does not decide the focus for
        // the next.
        hidBindWindow(0);
        hidClose();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    // Takes events until the buffer has no more, in the order they were stored. It also leaves the
    // buffer empty, so a second call returns only what was pushed in between.
    std::vector<HidKeyEvent> takeAll() {
        std::vector<HidKeyEvent> out;
        HidKeyEvent e;
        while (hidTakeKeyEvent(keyboard, e) == 1) out.push_back(e);
        return out;
    }
    HidDevice* keyboard = nullptr;
    HidDevice* mouse = nullptr;
};

TEST_F(InputSystemDevices, SystemDevicesHaveTheirNamesAndTypes) {
    EXPECT_STREQ(hidName(keyboard), "SysKeyboard");
    EXPECT_STREQ(hidName(mouse), "SysMouse");
    EXPECT_EQ(hidCaps(keyboard).type, kHidKeyboard);
    EXPECT_EQ(hidCaps(mouse).type, kHidMouse);
    // Left, right, middle and the first extra button.
    EXPECT_EQ(hidCaps(mouse).buttons, 4);
}

TEST_F(InputSystemDevices, KeyEventsSetAndClearTheStateByte) {
    std::uint8_t state[kHidKeys];
    pushKey(SDL_SCANCODE_SPACE, SDLK_SPACE, true);
    pushKey(SDL_SCANCODE_RCTRL, SDLK_RCTRL, true);
    ASSERT_EQ(hidReadKeyboard(keyboard, state), kHidOk);
    EXPECT_EQ(state[57], 0x80);
    EXPECT_EQ(state[157], 0x80);
    // Left Ctrl stays up while right Ctrl is down: the two are separate keys with separate codes.
    EXPECT_EQ(state[29], 0);
    pushKey(SDL_SCANCODE_SPACE, SDLK_SPACE, false);
    ASSERT_EQ(hidReadKeyboard(keyboard, state), kHidOk);
    EXPECT_EQ(state[57], 0);
    // Releasing one key leaves the others held, even though right Ctrl had no event since the last
    // read.
    EXPECT_EQ(state[157], 0x80);
}

TEST_F(InputSystemDevices, BufferKeepsPressesAndReleasesInOrderWithoutRepeats) {
    pushKey(SDL_SCANCODE_A, SDLK_a, true);
    pushKey(SDL_SCANCODE_A, SDLK_a, true, KMOD_NONE, true);  // auto-repeat
    pushKey(SDL_SCANCODE_A, SDLK_a, false);
    pushKey(SDL_SCANCODE_UP, SDLK_UP, true);
    std::vector<HidKeyEvent> got = takeAll();
    // Four events went in and the auto-repeat was dropped, which leaves press, release and the Up
    // key.
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].scanCode, 30);
    EXPECT_TRUE(got[0].pressed);
    EXPECT_EQ(got[0].character, 'a');
    EXPECT_EQ(got[1].scanCode, 30);
    EXPECT_FALSE(got[1].pressed);
    // Only a press carries a character; the release of the same key gives 0.
    EXPECT_EQ(got[1].character, 0);
    EXPECT_EQ(got[2].scanCode, 200);
    // The arrow key is recorded like any other but stands for no character.
    EXPECT_EQ(got[2].character, 0);
}

TEST_F(InputSystemDevices, FullBufferDropsLaterEvents) {
    // Four events more than the buffer holds. Even positions are C and odd ones B, so the order
    // can be checked afterwards; index 15 below is odd and must be a B.
    for (int i = 0; i < kHidKeyBuffer + 4; ++i) pushKey(i % 2 ? SDL_SCANCODE_B : SDL_SCANCODE_C, i % 2 ? SDLK_b : SDLK_c, true);
    std::vector<HidKeyEvent> got = takeAll();
    ASSERT_EQ(got.size(), size_t(kHidKeyBuffer));
    EXPECT_EQ(got[0].character, 'c');
    EXPECT_EQ(got[15].character, 'b');
    // Taking the events made room again, and none of the dropped ones turns up later: the new key
    // is the only one returned.
    pushKey(SDL_SCANCODE_D, SDLK_d, true);
    got = takeAll();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].scanCode, 32);
}

// Shift and Caps Lock cancel each other, so a letter with both is lower case. Keypad digits need
// Num Lock, while the keypad's plus and Enter do not. Delete gives 0, unlike Backspace and Escape,
// which give their control codes.
TEST(InputKeys, CharactersFollowTheLayoutAndModifiers) {
    struct Case {
        SDL_Keycode sym;
        Uint16 mod;
        int character;
    } cases[] = {
        {SDLK_a, KMOD_NONE, 'a'},       {SDLK_a, KMOD_LSHIFT, 'A'},  {SDLK_a, KMOD_CAPS, 'A'},
        {SDLK_a, KMOD_CAPS | KMOD_RSHIFT, 'a'}, {SDLK_1, KMOD_NONE, '1'}, {SDLK_RETURN, KMOD_NONE, '\r'},
        {SDLK_BACKSPACE, KMOD_NONE, 8}, {SDLK_ESCAPE, KMOD_NONE, 27}, {SDLK_DELETE, KMOD_NONE, 0},
        {SDLK_F1, KMOD_NONE, 0},        {SDLK_LSHIFT, KMOD_NONE, 0}, {0xE4, KMOD_NONE, 0xE4},
        {SDLK_KP_5, KMOD_NUM, '5'},     {SDLK_KP_5, KMOD_NONE, 0},   {SDLK_KP_0, KMOD_NUM, '0'},
        {SDLK_KP_PLUS, KMOD_NONE, '+'}, {SDLK_KP_ENTER, KMOD_NONE, '\r'},
    };
    for (const Case& c : cases) {
        // Zeroed first, so that only the key and the modifiers set below can affect the result.
        SDL_Keysym k{};
        k.sym = c.sym;
        k.mod = c.mod;
        EXPECT_EQ(hidKeyCharacter(k), c.character) << c.sym << " mod " << c.mod;
    }
}

TEST_F(InputSystemDevices, MouseMovementIsHandedOutOnceAndButtonsFollowEvents) {
    pushMouseMotion(5, -3);
    pushMouseMotion(7, 1);
    pushWheel(-2);
    pushMouseButton(SDL_BUTTON_LEFT, true);
    pushMouseButton(SDL_BUTTON_RIGHT, true);
    pushMouseButton(SDL_BUTTON_X1, true);
    pushMouseButton(SDL_BUTTON_RIGHT, false);
    HidMouseState m;
    ASSERT_EQ(hidReadMouse(mouse, m), kHidOk);
    // Movements since the last read are summed: 5 + 7 = 12 across and -3 + 1 = -2 down.
    EXPECT_EQ(m.dx, 12);
    EXPECT_EQ(m.dy, -2);
    // One wheel step counts as 120, so two steps back give -240.
    EXPECT_EQ(m.dz, -240);
    EXPECT_EQ(m.buttons[0], 0x80);  // left
    EXPECT_EQ(m.buttons[1], 0);     // right, released again
    EXPECT_EQ(m.buttons[2], 0);     // middle
    EXPECT_EQ(m.buttons[3], 0x80);  // first extra button
    // No events came in between, so movement and wheel are back at 0, while the left button still
    // reads as held.
    ASSERT_EQ(hidReadMouse(mouse, m), kHidOk);
    EXPECT_EQ(m.dx, 0);
    EXPECT_EQ(m.dz, 0);
    EXPECT_EQ(m.buttons[0], 0x80);
}

TEST_F(InputSystemDevices, BoundWindowWithoutFocusCannotBeReadOrAcquired) {
    const Uint32 window = 7;
    hidBindWindow(window);
    std::uint8_t state[kHidKeys];
    EXPECT_EQ(hidReadKeyboard(keyboard, state), kHidOk);  // focused when bound
    pushFocus(window + 1, false);                          // another window's focus is not ours
    EXPECT_EQ(hidReadKeyboard(keyboard, state), kHidOk);

    pushFocus(window, false);
    // The read reports the loss itself, and the device counts as not acquired from then on.
    EXPECT_EQ(hidReadKeyboard(keyboard, state), kHidNotAcquired);
    EXPECT_FALSE(hidIsAcquired(keyboard));
    // Acquiring in the background fails with a code of its own, so a caller can tell waiting for
    // the focus from simply having to acquire.
    EXPECT_EQ(hidAcquire(keyboard), kHidOtherHasPriority);
    pushMouseMotion(30, 30);  // made in the background: never handed out
    HidMouseState m;
    EXPECT_EQ(hidReadMouse(mouse, m), kHidNotAcquired);

    pushFocus(window, true);
    EXPECT_EQ(hidReadKeyboard(keyboard, state), kHidNotAcquired);  // still to be acquired
    EXPECT_EQ(hidAcquire(keyboard), kHidOk);
    EXPECT_EQ(hidReadKeyboard(keyboard, state), kHidOk);
    // The mouse lost its acquisition as well and needs its own call. The 30 units moved in the
    // background must not appear in the read that follows.
    ASSERT_EQ(hidAcquire(mouse), kHidOk);
    ASSERT_EQ(hidReadMouse(mouse, m), kHidOk);
    EXPECT_EQ(m.dx, 0);
}

// Uses no fixture, because the layer has to be closed here; this relies on the other tests closing
// it when they finish.
TEST(InputLayer, DevicesNeedTheLayerOpen) {
    EXPECT_EQ(hidOpenKeyboard(), nullptr);
    EXPECT_EQ(hidControllerCount(), 0);
    EXPECT_EQ(hidOpenControllers(), kHidFailed);
}

}  // namespace
