// Key numbering: the classic PC scan codes (set 1), the extended keys at 0x80 + code. Scripts and
// settings store these numbers, so they are fixed facts, not SDL's numbering.
#pragma once

// The scan code (1..255) of an SDL scancode; 0 for a key that has none.
int hidScanCode(int sdlScancode);
// The key's name ("Escape", "Num7", "RCtrl"...); "?" for codes without one and out of range.
const char* hidKeyName(int scanCode);
