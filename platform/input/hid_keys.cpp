/*
 * Translates SDL's key positions into the engine's scan codes and gives each code a display name.
 * One table of keys is the only source; on first use it is spread into two arrays, one indexed by
 * SDL scancode and one by engine code, so each lookup is a single array access. onKey in hid.cpp
 * uses the translated code as the index into the live key state and stores it in buffered events,
 * so a key missing from the table never reaches the engine. Unknown keys translate to 0 and codes
 * without a name give "?".
 */
#include "platform/input/hid_keys.h"

#include <SDL.h>

namespace {

// One row of the table. The code has to lie in 1..255: it is stored in an unsigned char and
// indexes the 256 names, and 0 is kept for "no such key". Extended keys sit 0x80 above their plain
// partner: LCtrl is 29, RCtrl 29 + 128 = 157.
struct Key {
    SDL_Scancode sdl;
    int code;
    const char* name;  // null: the code has no name of its own ("?")
};

// Every key the engine knows by scan code. Keys without an SDL counterpart in the table read as
// unknown; names are the ones players see in the control menus.
const Key kKeys[] = {
    {SDL_SCANCODE_ESCAPE, 1, "Escape"},
    {SDL_SCANCODE_1, 2, "1"}, {SDL_SCANCODE_2, 3, "2"}, {SDL_SCANCODE_3, 4, "3"},
    {SDL_SCANCODE_4, 5, "4"}, {SDL_SCANCODE_5, 6, "5"}, {SDL_SCANCODE_6, 7, "6"},
    {SDL_SCANCODE_7, 8, "7"}, {SDL_SCANCODE_8, 9, "8"}, {SDL_SCANCODE_9, 10, "9"},
    {SDL_SCANCODE_0, 11, "0"},
    {SDL_SCANCODE_MINUS, 12, "-"}, {SDL_SCANCODE_EQUALS, 13, "="},
    {SDL_SCANCODE_BACKSPACE, 14, "Backspace"}, {SDL_SCANCODE_TAB, 15, "Tab"},
    {SDL_SCANCODE_Q, 16, "Q"}, {SDL_SCANCODE_W, 17, "W"}, {SDL_SCANCODE_E, 18, "E"},
    {SDL_SCANCODE_R, 19, "R"}, {SDL_SCANCODE_T, 20, "T"}, {SDL_SCANCODE_Y, 21, "Y"},
    {SDL_SCANCODE_U, 22, "U"}, {SDL_SCANCODE_I, 23, "I"}, {SDL_SCANCODE_O, 24, "O"},
    {SDL_SCANCODE_P, 25, "P"},
    {SDL_SCANCODE_LEFTBRACKET, 26, "["}, {SDL_SCANCODE_RIGHTBRACKET, 27, "]"},
    {SDL_SCANCODE_RETURN, 28, "Return"}, {SDL_SCANCODE_LCTRL, 29, "LCtrl"},
    {SDL_SCANCODE_A, 30, "A"}, {SDL_SCANCODE_S, 31, "S"}, {SDL_SCANCODE_D, 32, "D"},
    {SDL_SCANCODE_F, 33, "F"}, {SDL_SCANCODE_G, 34, "G"}, {SDL_SCANCODE_H, 35, "H"},
    {SDL_SCANCODE_J, 36, "J"}, {SDL_SCANCODE_K, 37, "K"}, {SDL_SCANCODE_L, 38, "L"},
    {SDL_SCANCODE_SEMICOLON, 39, ";"}, {SDL_SCANCODE_APOSTROPHE, 40, "'"},
    {SDL_SCANCODE_GRAVE, 41, "`"}, {SDL_SCANCODE_LSHIFT, 42, "LShift"},
    {SDL_SCANCODE_BACKSLASH, 43, "\\"}, {SDL_SCANCODE_NONUSHASH, 43, "\\"},
    {SDL_SCANCODE_Z, 44, "Z"}, {SDL_SCANCODE_X, 45, "X"}, {SDL_SCANCODE_C, 46, "C"},
    {SDL_SCANCODE_V, 47, "V"}, {SDL_SCANCODE_B, 48, "B"}, {SDL_SCANCODE_N, 49, "N"},
    {SDL_SCANCODE_M, 50, "M"},
    {SDL_SCANCODE_COMMA, 51, ","}, {SDL_SCANCODE_PERIOD, 52, "."}, {SDL_SCANCODE_SLASH, 53, "/"},
    {SDL_SCANCODE_RSHIFT, 54, "RShift"}, {SDL_SCANCODE_KP_MULTIPLY, 55, "Num*"},
    {SDL_SCANCODE_LALT, 56, "LAlt"}, {SDL_SCANCODE_SPACE, 57, "Space"},
    {SDL_SCANCODE_CAPSLOCK, 58, "CapsLock"},
    {SDL_SCANCODE_F1, 59, "F1"}, {SDL_SCANCODE_F2, 60, "F2"}, {SDL_SCANCODE_F3, 61, "F3"},
    {SDL_SCANCODE_F4, 62, "F4"}, {SDL_SCANCODE_F5, 63, "F5"}, {SDL_SCANCODE_F6, 64, "F6"},
    {SDL_SCANCODE_F7, 65, "F7"}, {SDL_SCANCODE_F8, 66, "F8"}, {SDL_SCANCODE_F9, 67, "F9"},
    {SDL_SCANCODE_F10, 68, "F10"},
    {SDL_SCANCODE_NUMLOCKCLEAR, 69, "NumLock"}, {SDL_SCANCODE_SCROLLLOCK, 70, "ScrollLock"},
    {SDL_SCANCODE_KP_7, 71, "Num7"}, {SDL_SCANCODE_KP_8, 72, "Num8"}, {SDL_SCANCODE_KP_9, 73, "Num9"},
    {SDL_SCANCODE_KP_MINUS, 74, "Num-"},
    {SDL_SCANCODE_KP_4, 75, "Num4"}, {SDL_SCANCODE_KP_5, 76, "Num5"}, {SDL_SCANCODE_KP_6, 77, "Num6"},
    {SDL_SCANCODE_KP_PLUS, 78, "Num+"},
    {SDL_SCANCODE_KP_1, 79, "Num1"}, {SDL_SCANCODE_KP_2, 80, "Num2"}, {SDL_SCANCODE_KP_3, 81, "Num3"},
    {SDL_SCANCODE_KP_0, 82, "Num0"}, {SDL_SCANCODE_KP_PERIOD, 83, "Num."},
    {SDL_SCANCODE_NONUSBACKSLASH, 86, nullptr},
    {SDL_SCANCODE_F11, 87, "F11"}, {SDL_SCANCODE_F12, 88, "F12"},
    {SDL_SCANCODE_F13, 0x64, nullptr}, {SDL_SCANCODE_F14, 0x65, nullptr}, {SDL_SCANCODE_F15, 0x66, nullptr},
    {SDL_SCANCODE_KP_EQUALS, 0x8D, nullptr},
    {SDL_SCANCODE_KP_ENTER, 156, "NumEnter"}, {SDL_SCANCODE_RCTRL, 157, "RCtrl"},
    {SDL_SCANCODE_KP_DIVIDE, 181, "Num/"}, {SDL_SCANCODE_PRINTSCREEN, 183, "SysRq"},
    {SDL_SCANCODE_RALT, 184, "RAlt"}, {SDL_SCANCODE_PAUSE, 197, "Pause"},
    {SDL_SCANCODE_HOME, 199, "Home"}, {SDL_SCANCODE_UP, 200, "Up"}, {SDL_SCANCODE_PAGEUP, 201, "PageUp"},
    {SDL_SCANCODE_LEFT, 203, "Left"}, {SDL_SCANCODE_RIGHT, 205, "Right"},
    {SDL_SCANCODE_END, 207, "End"}, {SDL_SCANCODE_DOWN, 208, "Down"},
    {SDL_SCANCODE_PAGEDOWN, 209, "PageDown"}, {SDL_SCANCODE_INSERT, 210, "Insert"},
    {SDL_SCANCODE_DELETE, 211, "Delete"},
    {SDL_SCANCODE_LGUI, 219, "LWin"}, {SDL_SCANCODE_RGUI, 220, "RWin"},
    {SDL_SCANCODE_APPLICATION, 221, "AppMenu"},
};

// The rows of kKeys turned into direct lookups in both directions; nothing changes them after
// construction.
struct Tables {
    unsigned char codeOf[SDL_NUM_SCANCODES] = {};
    const char* nameOf[256] = {};

    Tables() {
        // Names are filled in first so that codes with no row still give a printable string rather
        // than null.
        for (const char*& n : nameOf) n = "?";
        for (const Key& k : kKeys) {
            // Two SDL keys may share a code: SDL_SCANCODE_BACKSLASH and SDL_SCANCODE_NONUSHASH
            // both give 43 and so drive the same entry of the key state. If one SDL key had two
            // rows, the later would win.
            codeOf[k.sdl] = static_cast<unsigned char>(k.code);
            // A row without a name keeps the "?" from above, as code 86 does, yet its key still
            // translates.
            if (k.name) nameOf[k.code] = k.name;
        }
    }
};

// Built on the first call. C++ makes that safe against two threads arriving together, which
// matters because the event watch may look up keys on any thread that pushes events.
const Tables& tables() {
    static const Tables t;
    return t;
}

}  // namespace

// Takes a plain int and checks it, since a value outside the array would read past its end. SDL's
// own "unknown" is 0 and stays 0, which onKey takes as a key to ignore.
int hidScanCode(int sdlScancode) {
    if (sdlScancode <= 0 || sdlScancode >= SDL_NUM_SCANCODES) return 0;
    return tables().codeOf[sdlScancode];
}

// The result is never null and points to a string literal, so it stays valid for the whole run and
// must not be freed. 43 gives a backslash; 86 and 300 both give "?", the first for want of a name,
// the second for being out of range.
const char* hidKeyName(int scanCode) {
    if (scanCode < 0 || scanCode > 255) return "?";
    return tables().nameOf[scanCode];
}
