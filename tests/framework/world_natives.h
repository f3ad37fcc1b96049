// The world tests' natives and clock, without the test framework, so that benchmarks run the same
// worlds: the natives that scripts call here, as the engine's handlers answer them (registered
// after the engine's own, they stand in only for natives that are not part of the build yet), a
// log that scripts and recorders write, and a clock that frames advance.
#pragma once

#include "framework/objects/game_object.h"
#include "framework/world/events.h"
#include "framework/world/game_world.h"
#include "framework/world/timers.h"
#include "framework/world_services.h"
#include "tests/framework/script_peers.h"
#include "vm/jvm.h"
#include "vm/natives_lang.h"
#include "vm/objects/field_api.h"

#include <string>
#include <vector>

// What scripts and recorders wrote, in order.
inline std::vector<std::string> gWorldLog;
// Both clocks read this one value, testSeconds in seconds and testMs in milliseconds, so a change
// to it moves the world and the VM together.
inline double gSeconds = 0.0;
inline double testSeconds() { return gSeconds; }
// The product is formed in double and narrowed last: 0.25 s gives 250.0f.
inline float testMs() { return static_cast<float>(gSeconds * 1000.0); }

// The natives the test scripts call, as the engine's handlers would answer them.
namespace world_natives {

// Callers test the result for null and then leave the world as it is, so a handle without a peer
// makes the script's call a no-op.
inline ResourceRef* peerOf(std::int32_t handle) { return handles().get<ResourceRef>(static_cast<Handle>(handle)); }
inline const char* textOf(std::int32_t handle) { return JVM::peerText(static_cast<Handle>(handle)); }
// The empty reference is static because the result is itself a reference: a local one would be
// gone before the caller used it.
inline const ResourceRef& orNone(const ResourceRef* ref) {
    static const ResourceRef none;
    return ref ? *ref : none;
}
// Parses the receiver and the arguments into outs; the receiver's peer.
template <class... Out> ResourceRef* parse(CallInfo* call, Out... outs) {
    // Starts null, so a call that fills in no receiver ends in a null peer instead of a read
    // through a stray pointer.
    Instance* self = nullptr;
    // The outs are pointers and must follow the order and types of the native's signature; their
    // variables keep the caller's defaults until this line runs.
    call->parseParameters(&self, outs...);
    // A script object holds its peer as an integer handle in a field, not as a pointer, so it goes
    // through the same lookup as a handle passed as an argument.
    return self ? peerOf(vm_get_int_field_at(self, JVM::kNativePtrField)) : nullptr;
}

inline NativeResult id(CallInfo* call) {
    ResourceRef* self = parse(call);
    return NativeResult(static_cast<std::int32_t>(self ? self->id() : 0));
}
inline NativeResult destroy(CallInfo* call) {
    // Only queues the object; it still exists when the script goes on. A reference with id 0 names
    // nothing and is not queued.
    if (ResourceRef* self = parse(call); self && self->id()) gameWorld().queueDestroy(*self);
    return NativeResult();
}
inline NativeResult queueEvent(CallInfo* call) {
    std::int32_t sender = 0, code = 0, text = 0;
    // The condition runs parse first, so sender, code and text are filled in before sendEvent's
    // arguments are built from them. The receiver is the target; a missing sender is replaced by
    // an empty reference, while a missing target drops the event.
    if (ResourceRef* target = parse(call, &sender, &code, &text))
        gameWorld().sendEvent(*target, orNone(peerOf(sender)), code, EventParam::ofText(textOf(text)), nullptr);
    return NativeResult();
}
inline NativeResult addTimer(CallInfo* call) {
    float delay = 0.0f;
    std::int32_t param = 0;
    // The script gives a delay, the timer takes a due time: at simulated time 2.0 a delay of 0.5
    // is due at 2.5.
    if (ResourceRef* self = parse(call, &delay, &param))
        GameRef::addTimer(*self, gameWorld().simulatedTime() + delay, kTimerEventCode, EventParam::ofInt(param), nullptr);
    return NativeResult();
}
inline NativeResult removeAllTimers(CallInfo* call) {
    if (ResourceRef* self = parse(call)) GameRef::releaseTimers(*self);
    return NativeResult();
}
template <bool set> NativeResult eventMask(CallInfo* call) {
    std::int32_t mask = 0;
    // The cast keeps the bits of the script's signed int, so -1 stands for all 32 event bits.
    if (ResourceRef* self = parse(call, &mask)) {
        if (set) GameRef::setEventMask(*self, static_cast<std::uint32_t>(mask));
        else GameRef::clearEventMask(*self, static_cast<std::uint32_t>(mask));
    }
    return NativeResult();
}
template <bool named> NativeResult addNotification(CallInfo* call) {
    std::int32_t sender = 0, mask = 0, code = 0, param = 0, name = 0;
    // Five values are read only for the signature that has the name; the shorter one must not ask
    // for it, and name then stays 0 and unused.
    ResourceRef* receiver = named ? parse(call, &sender, &mask, &code, &param, &name) : parse(call, &sender, &mask, &code, &param);
    // The script object that makes the call is the one notified; the object it passes is the one
    // watched and comes first here. Both must have a peer.
    if (ResourceRef* from = peerOf(sender); from && receiver)
        GameRef::addNotification(*from, *receiver, static_cast<std::uint32_t>(mask), static_cast<std::uint32_t>(code),
                                 EventParam::ofText(textOf(param)), named ? textOf(name) : nullptr);
    return NativeResult();
}
inline NativeResult remNotification(CallInfo* call) {
    std::int32_t sender = 0, mask = 0;
    ResourceRef* receiver = parse(call, &sender, &mask);
    // The same roles as in addNotification: the watched object first, the caller second.
    if (ResourceRef* from = peerOf(sender); from && receiver) GameRef::remNotification(*from, *receiver, static_cast<std::uint32_t>(mask));
    return NativeResult();
}
template <bool add> NativeResult callback(CallInfo* call) {
    std::int32_t code = 0;
    // The code picks the world's list that the object joins or leaves.
    if (ResourceRef* self = parse(call, &code)) {
        if (add) gameWorld().addToList(*self, code);
        else gameWorld().removeFromList(*self, code);
    }
    return NativeResult();
}
inline NativeResult exit(CallInfo*) {
    // Only raises the flag, so the script that called runs on after it.
    gameWorld().quit = true;
    return NativeResult();
}
inline NativeResult spawn(CallInfo* call) {
    std::int32_t type = 0, params = 0, name = 0;
    // The null in the receiver's place says that none is wanted: spawn is called on the class, not
    // on an object.
    call->parseParameters(nullptr, &type, &params, &name);
    ResourceRef typeRef;
    typeRef.bindTyped(static_cast<std::uint32_t>(type), U_TGAME);
    GameInstanceNode* node = createGameInstanceNode(gameWorld().rootObject(), typeRef, textOf(params), textOf(name));
    // The script gets the new object's script side, or null when no node was made.
    return NativeResult(node ? node->payload.scriptObject : static_cast<Instance*>(nullptr));
}
inline NativeResult log(CallInfo* call) {
    std::int32_t text = 0;
    call->parseParameters(nullptr, &text);
    const char* t = textOf(text);
    // A null text is still written, as "null", so the log keeps one entry for each call.
    gWorldLog.push_back(t ? t : "null");
    return NativeResult();
}
// The same time that addTimer adds its delay to, so scripts can compare the two.
inline NativeResult time(CallInfo*) { return NativeResult(gameWorld().simulatedTime()); }

// WorldData::start installs this as a hook before the world's init. Each descriptor must agree
// with the script's declaration and with what the native parses: "(FI)V" is a float, then an int,
// as addTimer reads delay and param.
inline void registerAll(JVM& vm) {
    registerLangNatives(vm);
    vm.registerNative("LResourceRef;", "deleteNative", "()V", freeScriptPeer);
    vm.registerNative("LResourceRef;", "id", "()I", id);
    vm.registerNative("LResourceRef;", "destroy", "()V", destroy);
    vm.registerNative("LGameRef;", "queueEvent", "(LResourceRef;ILString;)V", queueEvent);
    vm.registerNative("LGameType;", "addTimer", "(FI)V", addTimer);
    vm.registerNative("LGameType;", "removeAllTimers", "()V", removeAllTimers);
    vm.registerNative("LGameType;", "setEventMask", "(I)V", eventMask<true>);
    vm.registerNative("LGameType;", "clearEventMask", "(I)V", eventMask<false>);
    // The two overloads share a name and differ by descriptor alone, so each is bound to its own
    // instantiation; swapped, they would parse one argument too many or too few.
    vm.registerNative("LGameType;", "addNotification", "(LGameRef;IILString;)V", addNotification<false>);
    vm.registerNative("LGameType;", "addNotification", "(LGameRef;IILString;LString;)V", addNotification<true>);
    vm.registerNative("LGameType;", "remNotification", "(LGameRef;I)V", remNotification);
    vm.registerNative("LGameType;", "registerCallback", "(I)V", callback<true>);
    vm.registerNative("LGameType;", "unregisterCallback", "(I)V", callback<false>);
    vm.registerNative("LSystem;", "exit", "()V", exit);
    vm.registerNative("LWorld;", "spawn", "(ILString;LString;)LGameType;", spawn);
    vm.registerNative("LWorld;", "log", "(LString;)V", log);
    vm.registerNative("LWorld;", "time", "()F", time);
}

}  // namespace world_natives

// A scene that draws nothing but moves the test clock on by one frame's length per frame.
class SteppingScene : public SceneService {
public:
    // At the default, 60 rendered frames move the clock on by one second; a test may set another
    // step.
    double frameSeconds = 1.0 / 60.0;
    void renderFrame() override { gSeconds += frameSeconds; }
};

