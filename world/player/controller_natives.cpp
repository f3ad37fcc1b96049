/*
 * Lets the script class Controller drive a player's axis mappings, smoothing, speed, force and
 * reset. Each native parses its arguments in the order of its descriptor, resolves the script
 * object through controllerOf and passes the values on to the Controller found there. The table at
 * the end ties names and descriptors to handlers, and registerControllerNatives hands it to the
 * VM.
 */
#include "world/player/controller_natives.h"

#include "framework/handles/handle_ops.h"
#include "vm/classes/signature.h"
#include "vm/jvm.h"
#include "vm/native.h"
#include "world/player/player_type.h"

namespace {

// The result points into the PlayerInstance, so it lasts only as long as that player. The natives
// therefore look it up on each call and keep nothing between calls.
Controller* controllerOf(Instance* self) {
    ResourceRef* ref = peerOf(self);
    PlayerInstance* player = ref ? PlayerType::of(*ref) : nullptr;
    return player ? &player->controller : nullptr;
}

NativeResult userAdd(CallInfo* call) {
    Instance* self = nullptr;
    std::int32_t axis = 0, device = 0, control = 0;
    float in0 = 0, in1 = 0, out0 = 0, out1 = 0;
    // The pointers must match the descriptor in kNatives in type and order, after self:
    // "(IIIFFFF)" is the three integers and then the four floats.
    call->parseParameters(&self, &axis, &device, &control, &in0, &in1, &out0, &out1);
    Controller* c = controllerOf(self);
    return NativeResult(c ? c->addMapping(axis, device, control, in0, in1, out0, out1) : 0);
}

NativeResult userDel(CallInfo* call) {
    Instance* self = nullptr;
    std::int32_t axis = 0, device = 0, control = 0;
    call->parseParameters(&self, &axis, &device, &control);
    if (Controller* c = controllerOf(self)) c->removeMapping(axis, device, control);
    return NativeResult(0);
}

NativeResult userSetAxisSmooth(CallInfo* call) {
    Instance* self = nullptr;
    std::int32_t axis = 0;
    float threshold = 0, release = 0, reverse = 0, press = 0, curve = 0;
    call->parseParameters(&self, &axis, &threshold, &release, &reverse, &press, &curve);
    if (Controller* c = controllerOf(self)) c->setAxisSmooth(axis, threshold, release, reverse, press, curve);
    // The answer is 1 whether or not a player was found, so a script cannot use it to test the
    // handle.
    return NativeResult(1);
}

NativeResult userSetAxisSpeed(CallInfo* call) {
    Instance* self = nullptr;
    std::int32_t axis = 0;
    float speed = 0;
    call->parseParameters(&self, &axis, &speed);
    if (Controller* c = controllerOf(self)) c->setAxisSpeed(axis, speed);
    return NativeResult();
}

NativeResult userReset(CallInfo* call) {
    Instance* self = nullptr;
    call->parseParameters(&self);
    if (Controller* c = controllerOf(self)) c->reset();
    return NativeResult();
}

NativeResult userGetAxisVal(CallInfo* call) {
    Instance* self = nullptr;
    std::int32_t axis = 0;
    call->parseParameters(&self, &axis);
    Controller* c = controllerOf(self);
    return NativeResult(c ? c->axisValue(axis) : 0.0f);
}

NativeResult userSetAxisForce(CallInfo* call) {
    Instance* self = nullptr;
    std::int32_t axis = 0;
    float force = 0, parameter = 0;
    call->parseParameters(&self, &axis, &force, &parameter);
    if (Controller* c = controllerOf(self)) c->setAxisForce(axis, force, parameter);
    return NativeResult();
}

struct Entry {
    const char* name;
    const char* descriptor;
    NativeHandler handler;
};

// The array size is fixed by the header's count. One row too many does not compile, but one too
// few leaves a null name that registration would pass on.
const Entry kNatives[kControllerNativeCount] = {
    {"user_Add", "(IIIFFFF)I", userAdd},
    {"user_Del", "(III)I", userDel},
    {"user_SetAxisSmooth", "(IFFFFF)I", userSetAxisSmooth},
    {"user_SetAxisSpeed", "(IF)V", userSetAxisSpeed},
    {"user_Reset", "()V", userReset},
    {"user_GetAxisVal", "(I)F", userGetAxisVal},
    {"user_SetAxisForce", "(IFF)V", userSetAxisForce},
};

constexpr const char* kClass = "LController;";

}  // namespace

void registerControllerNatives(JVM& vm) {
    const Signature first(&vm, kNatives[0].descriptor);
    // The first native stands for all of them: if it is present, the whole table is taken as
    // registered. Player types call this on every load, so later calls end here.
    if (vm.natives().find(kClass, kNatives[0].name, first)) return;
    for (const Entry& e : kNatives) vm.registerNative(kClass, e.name, e.descriptor, e.handler);
}
