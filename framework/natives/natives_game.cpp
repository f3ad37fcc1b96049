// ResourceRef, GameRef and GameType natives. Each reads its arguments first; a handle argument
// arrives as its peer's handle and is looked up by kind, so that a number a script made up finds
// no reference. "Mighty" handlers refuse an object without a peer with the fatal "Mighty ERROR".
#include "framework/natives/natives_game.h"

#include "framework/handles/handle_ops.h"
#include "framework/world/events.h"
#include "framework/world/game_world.h"
#include "framework/world/timers.h"
#include "vm/jvm.h"
#include "vm/objects/field_api.h"

namespace {

// Gives an empty reference in place of null. It is static, so the returned reference stays valid
// after the call, and const because all callers share it.
const ResourceRef& orNone(const ResourceRef* ref) {
    static const ResourceRef none;
    return ref ? *ref : none;
}

const char* textOf(std::int32_t peer) { return JVM::peerText(static_cast<Handle>(peer)); }

// One body for two script methods: the named form reads one more argument, the name, after param.
// The plain form passes a null name.
template <bool named> NativeResult addNotification(CallInfo* call) {
    Instance* self = nullptr;
    std::int32_t sender = 0, mask = 0, code = 0, param = 0, name = 0;
    if (named) call->parseParameters(&self, &sender, &mask, &code, &param, &name);
    else call->parseParameters(&self, &sender, &mask, &code, &param);
    // The two sides are treated differently: a receiver without a peer is a fatal error, while an
    // unknown sender just means that nothing is registered. The call is made on the sender, with
    // the script's own object as the receiver.
    ResourceRef& receiver = requirePeer(self);
    if (ResourceRef* from = refOfPeer(sender))
        GameRef::addNotification(*from, receiver, static_cast<std::uint32_t>(mask), static_cast<std::uint32_t>(code),
                                 EventParam::ofText(textOf(param)), named ? textOf(name) : nullptr);
    return NativeResult();
}

template <bool set> NativeResult eventMask(CallInfo* call) {
    Instance* self = nullptr;
    std::int32_t mask = 0;
    call->parseParameters(&self, &mask);
    // An object without a peer is quietly ignored here, unlike in the handlers that use
    // requirePeer.
    if (ResourceRef* ref = peerOf(self)) {
        if (set) GameRef::setEventMask(*ref, static_cast<std::uint32_t>(mask));
        else GameRef::clearEventMask(*ref, static_cast<std::uint32_t>(mask));
    }
    return NativeResult();
}

template <bool add> NativeResult callback(CallInfo* call) {
    Instance* self = nullptr;
    std::int32_t code = 0;
    call->parseParameters(&self, &code);
    // The code picks the world's list that the reference joins or leaves; an object without a peer
    // changes nothing.
    if (ResourceRef* ref = peerOf(self)) {
        if (add) gameWorld().addToList(*ref, code);
        else gameWorld().removeFromList(*ref, code);
    }
    return NativeResult();
}

}  // namespace

NativeResult nativeResourceRefDeleteNative(CallInfo* call) {
    Instance* self = nullptr;
    call->parseParameters(&self);
    if (!self) return NativeResult();
    // The field is read for the delete and cleared only afterwards. Clearing it makes a second
    // call harmless: it passes 0, for which deletePeer finds no reference and returns.
    deletePeer(vm_get_int_field_at(self, JVM::kNativePtrField));
    vm_set_int_field_at(self, JVM::kNativePtrField, 0);
    return NativeResult();
}

NativeResult nativeResourceRefDestroy(CallInfo* call) {
    Instance* self = nullptr;
    call->parseParameters(&self);
    // The peer itself stays registered; nativeResourceRefDeleteNative is what frees it.
    if (ResourceRef* ref = peerOf(self)) ref->destroy();
    return NativeResult();
}

NativeResult nativeResourceRefId(CallInfo* call) {
    Instance* self = nullptr;
    call->parseParameters(&self);
    ResourceRef& ref = requirePeer(self);
    // The id is asked for only when there is a node; an empty reference answers 0.
    return NativeResult(static_cast<std::int32_t>(ref.node() ? ref.id() : 0));
}

NativeResult nativeGameRefQueueEvent(CallInfo* call) {
    Instance* self = nullptr;
    std::int32_t sender = 0, code = 0, text = 0;
    call->parseParameters(&self, &sender, &code, &text);
    ResourceRef& target = requirePeer(self);
    // An unknown sender does not stop the event: it goes out with the empty reference as its
    // sender. Only a target without a peer is fatal.
    gameWorld().sendEvent(target, orNone(refOfPeer(sender)), code, EventParam::ofText(textOf(text)), nullptr);
    return NativeResult();
}

NativeResult nativeGameTypeAddNotification(CallInfo* call) { return addNotification<false>(call); }
NativeResult nativeGameTypeAddNamedNotification(CallInfo* call) { return addNotification<true>(call); }

NativeResult nativeGameTypeRemNotification(CallInfo* call) {
    Instance* self = nullptr;
    std::int32_t sender = 0, mask = 0;
    call->parseParameters(&self, &sender, &mask);
    ResourceRef& receiver = requirePeer(self);
    // As when adding, the sender's reference comes first and the script's own object is the
    // receiver. An unknown sender leaves nothing to remove.
    if (ResourceRef* from = refOfPeer(sender)) GameRef::remNotification(*from, receiver, static_cast<std::uint32_t>(mask));
    return NativeResult();
}

NativeResult nativeGameTypeAddTimer(CallInfo* call) {
    Instance* self = nullptr;
    float delay = 0.0f;
    std::int32_t param = 0;
    call->parseParameters(&self, &delay, &param);
    ResourceRef& ref = requirePeer(self);
    // The script gives a delay, but addTimer is handed a point in simulated time: a delay of 2 at
    // time 12.5 becomes 14.5.
    GameRef::addTimer(ref, gameWorld().simulatedTime() + delay, kTimerEventCode, EventParam::ofInt(param), nullptr);
    return NativeResult();
}

NativeResult nativeGameTypeRemoveAllTimers(CallInfo* call) {
    Instance* self = nullptr;
    call->parseParameters(&self);
    ResourceRef& ref = requirePeer(self);
    // A peer with an empty reference is allowed and does nothing; only a missing peer is fatal.
    if (ref.node()) GameRef::releaseTimers(ref);
    return NativeResult();
}

// These four share two templates, in which the flag chooses between setting and clearing, or
// adding and removing.
NativeResult nativeGameTypeSetEventMask(CallInfo* call) { return eventMask<true>(call); }
NativeResult nativeGameTypeClearEventMask(CallInfo* call) { return eventMask<false>(call); }
NativeResult nativeGameTypeRegisterCallback(CallInfo* call) { return callback<true>(call); }
NativeResult nativeGameTypeUnregisterCallback(CallInfo* call) { return callback<false>(call); }
