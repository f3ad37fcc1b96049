// Input: devices, controls, the controllers of game objects, typed keys and hotkeys.
#include "framework/handles/handle_ops.h"
#include "framework/script_api/input_state.h"
#include "framework/script_api/script_api.h"
#include "framework/world/events.h"
#include "framework/world/game_world.h"
#include "runtime/input/controller.h"
#include "runtime/input/input.h"
#include "vm/jvm.h"
#include "vm/objects/field_api.h"

#include <cstring>

namespace {

// The query under which getInfo writes an object's controller into the pointer it is given.
constexpr int kControllerQuery = 27;
// A control counts as pressed only above this value. A key gives 0 or 1, so it matters for axes:
// 0.2 itself is still released, and so is every negative value.
constexpr float kPressed = 0.2f;
constexpr int kTextSize = 256;

// The controller of the object of a peer handle; null when it has none.
Controller* controllerOf(std::int32_t peer) {
    ResourceRef* ref = refOfPeer(peer);
    if (!ref || !ref->node()) return nullptr;
    // Starts as null so that a query that writes nothing answers no controller.
    Controller* controller = nullptr;
    gameWorld().getInfo(*ref, kControllerQuery, &controller);
    return controller;
}

// Gives back what nativeInputCreateHotkey took: the two roots and the target. The reset sets kind
// to 0, which marks the slot as free. Releasing a root needs the VM, so without one that step is
// skipped.
void freeSlot(HotkeySlot& slot, JVM* vm) {
    if (slot.hotkey && vm) vm->releaseRoot(slot.hotkey);
    if (slot.screen && vm) vm->releaseRoot(slot.screen);
    slot.target.release();
    slot = HotkeySlot{};
}

}  // namespace

// ---- The kept state ------------------------------------------------------------------------------

void TypedKeys::push(std::int8_t c) {
    // position is the next place to write, so the newest key lies just before it, and a full ring
    // loses its oldest key.
    ring[position] = c;
    position = (position + 1) % kSize;
}

// Compares backwards from the newest key, with each character of code standing one above the key
// it means: "BC" matches when A and then B were typed last. An empty code matches at once.
bool TypedKeys::matches(const char* code) const {
    int n = static_cast<int>(std::strlen(code));
    for (int k = 1; k <= n; ++k) {
        // The remainder of a negative number is negative in C++, hence the added kSize: at
        // position 0 with k = 1 the index becomes kSize - 1, the last place.
        auto typed = ring[((position - k) % kSize + kSize) % kSize];
        if (static_cast<std::int8_t>(code[n - k] - 1) != typed) return false;
    }
    return true;
}

// Breaks a match just found, so the same keystrokes do not count twice. The position stays, and
// the next key goes in after the cleared one.
void TypedKeys::clearNewest() { ring[(position + kSize - 1) % kSize] = 0; }

TypedKeys& typedKeys() {
    static TypedKeys keys;
    return keys;
}

// Empties the table for a new VM. Unlike freeSlot it releases no roots, because the script objects
// were retained in the VM the hotkeys were created under.
void HotkeyTable::startVm(JVM* newVm) {
    for (HotkeySlot& slot : slots) {
        slot.target.release();
        slot = HotkeySlot{};
    }
    vm = newVm;
}

HotkeyTable& hotkeyTable() {
    static HotkeyTable table;
    return table;
}

// ---- Devices and controls ------------------------------------------------------------------------

NativeResult nativeInputGetAxis(CallInfo* call) {
    std::int32_t device = 0, control = 0;
    call->parseParameters(nullptr, &device, &control);
    return NativeResult(Input::controlValue(device, control));
}

NativeResult nativeInputGetDeviceName(CallInfo* call) {
    std::int32_t device = 0;
    call->parseParameters(nullptr, &device);
    return NativeResult(call->jvm->newString(Input::deviceName(device)));
}

NativeResult nativeInputMapAxis(CallInfo* call) {
    std::int32_t object = 0, axis = 0, device = 0, control = 0;
    float in0 = 0, in1 = 0, out0 = 0, out1 = 0;
    call->parseParameters(nullptr, &object, &axis, &device, &control, &in0, &in1, &out0, &out1);
    // An object without a controller is passed over silently.
    if (Controller* c = controllerOf(object)) c->addMapping(axis, device, control, in0, in1, out0, out1);
    return NativeResult();
}

NativeResult nativeInputSetAxisSmooth(CallInfo* call) {
    std::int32_t object = 0, axis = 0;
    float deadZone = 0, release = 0, reverse = 0, forward = 0;
    call->parseParameters(nullptr, &object, &axis, &deadZone, &release, &reverse, &forward);
    // The last argument is fixed at 1, as the script has no parameter for it.
    if (Controller* c = controllerOf(object)) c->setAxisSmooth(axis, deadZone, release, reverse, forward, 1.0f);
    return NativeResult();
}

NativeResult nativeInputActiveAxis(CallInfo* call) {
    std::int32_t device = 0;
    call->parseParameters(nullptr, &device);
    return NativeResult(static_cast<std::int32_t>(Input::detectControl(device)));
}

NativeResult nativeInputAxisName(CallInfo* call) {
    std::int32_t device = 0, control = 0;
    call->parseParameters(nullptr, &device, &control);
    // Zeroed first, so that a control without a name gives an empty string.
    char name[kTextSize] = {};
    Input::controlName(device, control, name);
    return NativeResult(call->jvm->newString(name));
}

NativeResult nativeInputLastKey(CallInfo* call) {
    call->parseParameters(nullptr);
    int key = Input::readKey();
    // The character sits in bits 16 to 23 of the key: 0x00410000 carries 0x41, an A. Keys without
    // a character are not pushed, so they do not interrupt a typed code, but the script still gets
    // the whole value.
    auto c = static_cast<std::int8_t>((key >> 16) & 0xFF);
    if (c) typedKeys().push(c);
    return NativeResult(static_cast<std::int32_t>(key));
}

// ---- Hotkeys -------------------------------------------------------------------------------------

NativeResult nativeInputCreateHotkey(CallInfo* call) {
    std::int32_t control = 0, kind = 0, target = 0, edges = 0;
    Instance *hotkey = nullptr, *screen = nullptr;
    call->parseParameters(nullptr, &control, &kind, &hotkey, &target, &screen, &edges);
    HotkeyTable& table = hotkeyTable();
    // Takes the first free slot. When all are in use, the loop ends and nothing is stored.
    for (HotkeySlot& slot : table.slots) {
        if (slot.kind) continue;
        // A slot of kind 0 stays free, so it holds nothing.
        if (!kind) break;
        slot.kind = kind;
        slot.control = control;
        slot.hotkey = hotkey;
        slot.screen = screen;
        slot.state = 0;
        slot.edges = edges;
        // The first check then only records the control's state, so a key already held down when
        // the hotkey is created does not fire it.
        slot.primed = 0;
        // The slot holds the target object and the script objects itself, so that none of them
        // goes while the hotkey lives, whatever the script keeps.
        ResourceRef* to = refOfPeer(target);
        slot.target.set(to ? to->node() : nullptr);
        if (hotkey) call->jvm->retainRoot(hotkey);
        if (screen) call->jvm->retainRoot(screen);
        break;
    }
    return NativeResult();
}

NativeResult nativeInputDeleteHotkey(CallInfo* call) {
    Instance* hotkey = nullptr;
    call->parseParameters(nullptr, &hotkey);
    HotkeyTable& table = hotkeyTable();
    for (HotkeySlot& slot : table.slots) {
        // Slots are matched by the identity of the script object, and only the first match is
        // freed.
        if (!slot.kind || slot.hotkey != hotkey) continue;
        freeSlot(slot, call->jvm);
        break;
    }
    return NativeResult();
}

NativeResult nativeInputCheckHotkeys(CallInfo* call) {
    std::int32_t object = 0;
    Instance* screen = nullptr;
    call->parseParameters(nullptr, &object, &screen);
    Controller* controller = controllerOf(object);
    HotkeySlot* first = nullptr;
    for (HotkeySlot& slot : hotkeyTable().slots) {
        // A slot without a screen works on every screen, while one with a screen is skipped
        // elsewhere and keeps its old state meanwhile.
        if (!slot.kind || (slot.screen && slot.screen != screen)) continue;
        float value = 0.0f;
        // The axis bit wins when both kinds are set. Without a controller an axis reads 0, that
        // is, released.
        if (slot.kind & HotkeySlot::kAxis) value = controller ? controller->axisValue(slot.control) : 0.0f;
        else if (slot.kind & HotkeySlot::kKey) value = Input::isPressed(slot.control) ? 1.0f : 0.0f;
        int pressed = value > kPressed ? 1 : 0;
        // An unprimed slot takes the present state without firing. Afterwards a change fires if
        // its bit is in edges: 1 for pressing, 2 for releasing, 3 for both.
        if (!slot.primed) {
            slot.primed = 1;
        } else if (pressed != slot.state && (slot.edges & (pressed ? 1 : 2))) {
            // At most one event goes out per call, for the earliest slot. Changes in later slots
            // are still recorded below, so they do not fire on the next call.
            if (!first) first = &slot;
        }
        slot.state = pressed;
        if (slot.hotkey) vm_set_int_field(slot.hotkey, "state", pressed);
    }
    // Sent after the loop, when every slot and script object already has its new state.
    if (first && first->target.node()) {
        static const ResourceRef none;
        gameWorld().sendEvent(first->target, none, kEventHotkey, EventParam::ofObject(first->hotkey), nullptr);
    }
    return NativeResult();
}

NativeResult nativeInputFlushHotkeys(CallInfo* call) {
    call->parseParameters(nullptr);
    for (HotkeySlot& slot : hotkeyTable().slots)
        if (slot.kind) slot.primed = 0;
    return NativeResult();
}
