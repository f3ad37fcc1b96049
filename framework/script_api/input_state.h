// What the Input and GameLogic natives keep for the whole run: the ring of the last typed
// characters and the table of hotkeys.
#pragma once

#include "resources/resource_ref.h"

#include <cstdint>

class Instance;
class JVM;

// The last 16 characters typed (Input.lastKey stores them), newest at the write position - 1.
struct TypedKeys {
    static constexpr int kSize = 16;
    std::int8_t ring[kSize] = {};
    int position = 0;

    void push(std::int8_t c);
    // Whether code, each of its characters one above, is what was typed last (an empty code
    // always is).
    bool matches(const char* code) const;
    // Forgets the newest character, so the same typing does not match again.
    void clearNewest();
};
TypedKeys& typedKeys();

// One hotkey: a control checked against its last state, firing an event to its target on a press
// or a release.
struct HotkeySlot {
    static constexpr int kAxis = 1;  // the control is an axis of the object's controller
    static constexpr int kKey = 2;   // the control is a key of the keyboard
    int kind = 0;                    // 0: the slot is free
    int control = 0;
    Instance* hotkey = nullptr;      // held as a collector root while in the table
    Instance* screen = nullptr;      // checked only with this screen; none: always
    int state = 0;
    ResourceRef target;              // the target object, held by the slot itself
    int edges = 0;                   // 1 fire on press, 2 on release
    int primed = 0;
};

struct HotkeyTable {
    static constexpr int kSlots = 512;
    HotkeySlot slots[kSlots];
    // The VM whose objects the slots hold.
    JVM* vm = nullptr;

    // Empties the table for a new VM: the objects it held were the old VM's.
    void startVm(JVM* newVm);
};
HotkeyTable& hotkeyTable();
