// The Animation, RenderRef and Text natives: skeleton animations on render instances, the bones,
// lines, colours, lights, flares and render types of render instances, and text on the screen.
// What they change is the scene's (render instances, their channels, text records), reached
// through the render handle operations and the scene's handle hooks; without a scene they do
// nothing and answer 0.
#include "framework/handles/handle_ops.h"
#include "framework/script_api/script_api.h"
#include "resources/resource_node.h"
#include "vm/jvm.h"
#include "vm/objects/field_api.h"

namespace {

// The first fetch argument where a native needs the loaded instance itself: to swap one of its
// resources or to move a text.
constexpr std::uint32_t kUseOne = 0x80000001u;

// Animation commands on a channel's queue.
enum AnimationOp { kOpPlay = 0, kOpLoop = 1, kOpPause = 3, kOpSeek = 4, kOpSpeed = 5, kOpFade = 6 };

// One unbound handle shared by the whole file. It is a function-local static, so the reference
// returned stays valid after the call, and const, so no caller can bind it.
const ResourceRef& none() {
    static const ResourceRef ref;
    return ref;
}

// Turns a script's peer number into a handle that can be passed by reference: a number without a
// peer becomes the unbound handle, so optional arguments such as a font or a texture need no null
// check at the call.
const ResourceRef& refOr(std::int32_t peer) {
    const ResourceRef* r = refOfPeer(peer);
    return r ? *r : none();
}

// An object field of the class's, or null when the object's class has none of that name.
Instance* objectField(Instance* self, const char* name, const char* descriptor) {
    // The descriptor is checked along with the name before the read, so a null object or a failed
    // field check gives null.
    return self && vm_check_field(self, name, descriptor) == 1 ? vm_get_instance_field(self, name, descriptor) : nullptr;
}

// The handle of an Animation's "obj" render handle; null when that is unbound.
ResourceRef* animationTarget(Instance* self) {
    // A peer alone is not enough: the handle must also hold a node, since nativeAnimationInit can
    // leave "obj" with a peer but no node.
    Instance* obj = objectField(self, "obj", "LRenderRef;");
    ResourceRef* ref = peerOf(obj);
    return ref && ref->node() ? ref : nullptr;
}

// The scene's channel handle is kept in the script object as the plain int field "ptr"; 0 means no
// channel, and a null object answers the same.
Handle channelOf(Instance* self) { return self ? static_cast<Handle>(vm_get_int_field(self, "ptr")) : 0; }

// Shared body of the six playback natives. The command reaches the scene only while the animation
// has a bound target, a channel other than 0 and an installed hook; otherwise it is dropped
// without an error.
NativeResult queue(CallInfo* call, int operation, bool withValue) {
    Instance* self = nullptr;
    float value = 0.0f;
    // The parameters read must match the script method's own: seek, speed and fade carry a float,
    // while play, loop and pause have only the object and send the value 0.
    if (withValue)
        call->parseParameters(&self, &value);
    else
        call->parseParameters(&self);
    if (animationTarget(self) && channelOf(self) && sceneHandleHooks().animationCommand)
        sceneHandleHooks().animationCommand(channelOf(self), operation, value);
    return NativeResult();
}

// The render handle a Text object keeps in its "renderinst" field; null without a peer.
ResourceRef* textInstance(Instance* self) {
    // The handle returned may still be unbound: nativeTextCreate passes it on to be filled, so
    // callers that need an existing text must check for that themselves.
    Instance* inst = objectField(self, "renderinst", "LRenderRef;");
    return peerOf(inst);
}

}  // namespace

// ---- Animation -----------------------------------------------------------------------------------

NativeResult nativeAnimationInit(CallInfo* call) {
    Instance* self = nullptr;
    std::int32_t target = 0, animation = 0;
    call->parseParameters(&self, &target, &animation);
    if (!self) return NativeResult();
    // The channel stays 0 unless the target is bound, the hook is there and the instance can be
    // fetched. That 0 is still stored, and it makes queue() ignore later commands.
    Handle channel = 0;
    const ResourceRef* t = refOfPeer(target);
    // The hook works on the instance's payload and not on its handle, so the target has to be
    // fetched first. An animation number without a peer is passed as the unbound handle.
    if (t && t->node() && sceneHandleHooks().addAnimation)
        if (NodePayload* instance = t->fetch(0x80000000u, 1.0f, 0.0f, 0.0f))
            channel = sceneHandleHooks().addAnimation(instance, refOr(animation));
    vm_set_int_field(self, "ptr", static_cast<std::int32_t>(channel));
    // The object's own render handle is bound to the target's node, which is what
    // animationTarget() tests later. Without a target it is unbound, so no old target is left
    // behind.
    if (ResourceRef* obj = peerOf(objectField(self, "obj", "LRenderRef;"))) obj->set(t ? t->node() : nullptr);
    return NativeResult();
}

NativeResult nativeAnimationFinalize(CallInfo* call) {
    Instance* self = nullptr;
    call->parseParameters(&self);
    // The channel has to be deleted before "ptr" is cleared, because channelOf() reads it from
    // that field. Once it is 0, queue() sends nothing more for this object.
    if (animationTarget(self) && sceneHandleHooks().deleteAnimation) sceneHandleHooks().deleteAnimation(channelOf(self));
    if (self) vm_set_int_field(self, "ptr", 0);
    return NativeResult();
}

NativeResult nativeAnimationPlay(CallInfo* call) { return queue(call, kOpPlay, false); }
NativeResult nativeAnimationLoopPlay(CallInfo* call) { return queue(call, kOpLoop, false); }
NativeResult nativeAnimationPause(CallInfo* call) { return queue(call, kOpPause, false); }
NativeResult nativeAnimationSeek(CallInfo* call) { return queue(call, kOpSeek, true); }
NativeResult nativeAnimationSetSpeed(CallInfo* call) { return queue(call, kOpSpeed, true); }
NativeResult nativeAnimationSetFade(CallInfo* call) { return queue(call, kOpFade, true); }

NativeResult nativeAnimationGetPos(CallInfo* call) {
    Instance* self = nullptr;
    call->parseParameters(&self);
    // The fallback is a float zero so that the result has the same type as the position from the
    // hook; a plain 0 would pick the integer result.
    if (!animationTarget(self) || !sceneHandleHooks().animationPos) return NativeResult(0.0f);
    return NativeResult(sceneHandleHooks().animationPos(channelOf(self)));
}

// ---- RenderRef -----------------------------------------------------------------------------------

NativeResult nativeRenderRefGetBoneId(CallInfo* call) {
    Instance* self = nullptr;
    std::int32_t name = 0;
    call->parseParameters(&self, &name);
    ResourceRef& ref = requirePeer(self);
    return NativeResult(RenderRef::getBoneId(ref, scriptText(name)));
}

NativeResult nativeRenderRefSetMatrix(CallInfo* call) {
    Instance* self = nullptr;
    std::int32_t bone = 0, child = 0;
    Instance *position = nullptr, *orientation = nullptr;
    call->parseParameters(&self, &bone, &child, &position, &orientation);
    ResourceRef& ref = requirePeer(self);
    const Vector3 p = readVector3(position);
    const Ypr o = readYpr(orientation);
    // The child goes in as a pointer, so a peer number that resolves to nothing means no child,
    // where refOr() would give an unbound handle.
    RenderRef::setMatrix(ref, bone, refOfPeer(child), &o, &p);
    return NativeResult();
}

NativeResult nativeRenderRefSetMatrixOfBone00(CallInfo* call) {
    Instance* self = nullptr;
    Instance *position = nullptr, *orientation = nullptr;
    call->parseParameters(&self, &position, &orientation);
    ResourceRef& ref = requirePeer(self);
    const Vector3 p = readVector3(position);
    const Ypr o = readYpr(orientation);
    // The bone is looked up by name on each call, so the script needs no bone id, and no child is
    // passed.
    RenderRef::setMatrix(ref, RenderRef::getBoneId(ref, "bone00"), nullptr, &o, &p);
    return NativeResult();
}

NativeResult nativeRenderRefLineCreate(CallInfo* call) {
    Instance* self = nullptr;
    std::int32_t parent = 0, type = 0;
    call->parseParameters(&self, &parent, &type);
    // Only the peer is required, not a node: the handle may be unbound here, whereas
    // nativeRenderRefLineAdd needs one that is already bound. Without a peer the script gets 0.
    ResourceRef* ref = peerOf(self);
    if (!ref) return NativeResult(0);
    return NativeResult(RenderRef::lineCreate(*ref, refOr(parent), refOr(type), nullptr, nullptr, "line"));
}

NativeResult nativeRenderRefLineAdd(CallInfo* call) {
    Instance* self = nullptr;
    Instance *point = nullptr, *direction = nullptr;
    std::int32_t colour = 0;
    float width = 0.0f;
    call->parseParameters(&self, &point, &direction, &colour, &width);
    if (ResourceRef* ref = peerOf(self); ref && ref->node())
        RenderRef::lineAdd(*ref, readVector3(point), readVector3(direction), colour, width);
    return NativeResult();
}

NativeResult nativeRenderRefChangeResource(CallInfo* call) {
    Instance* self = nullptr;
    std::int32_t from = 0, to = 0;
    call->parseParameters(&self, &from, &to);
    ResourceRef* ref = peerOf(self);
    // The swap is made on the fetched payload, so nothing happens when the handle has no peer or
    // the fetch gives null. A from or to without a peer still takes part, as the unbound handle.
    if (NodePayload* payload = ref ? ref->fetch(kUseOne, 1.0f, 0.0f, 0.0f) : nullptr)
        payload->replaceDependency(refOr(from), refOr(to));
    return NativeResult();
}

NativeResult nativeRenderRefSetColor(CallInfo* call) {
    Instance* self = nullptr;
    std::int32_t colour = 0;
    call->parseParameters(&self, &colour);
    // Script ints are signed, so a colour with its top bit set arrives negative. The cast keeps
    // the bits: -1 becomes 0xFFFFFFFF.
    RenderRef::setColor(requirePeer(self), static_cast<std::uint32_t>(colour));
    return NativeResult();
}

NativeResult nativeRenderRefSetLight(CallInfo* call) {
    Instance* self = nullptr;
    std::int32_t a = 0, b = 0, c = 0;
    call->parseParameters(&self, &a, &b, &c);
    if (ResourceRef* ref = peerOf(self))
        RenderRef::setLight(*ref, static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(b), static_cast<std::uint32_t>(c), nullptr);
    return NativeResult();
}

NativeResult nativeRenderRefSetFlare(CallInfo* call) {
    Instance* self = nullptr;
    std::int32_t texture = 0, mode = 0, rays = 0, flares = 0;
    float minSize = 0.0f, maxSize = 0.0f;
    call->parseParameters(&self, &texture, &mode, &minSize, &maxSize, &rays, &flares);
    // A texture number without a peer does not stop the call; the flare is then set with the
    // unbound handle.
    if (ResourceRef* ref = peerOf(self)) RenderRef::setFlare(*ref, refOr(texture), mode, minSize, maxSize, rays, flares);
    return NativeResult();
}

NativeResult nativeRenderRefSetType(CallInfo* call) {
    Instance* self = nullptr;
    std::int32_t type = 0;
    call->parseParameters(&self, &type);
    if (ResourceRef* ref = peerOf(self)) RenderRef::setType(*ref, refOr(type));
    return NativeResult();
}

// ---- Text ----------------------------------------------------------------------------------------

// An empty white text of the font, starting at (x, y) of the screen (-1..1, y down).
NativeResult nativeTextCreate(CallInfo* call) {
    Instance* self = nullptr;
    std::int32_t parent = 0, font = 0;
    float x = 0.0f, y = 0.0f;
    call->parseParameters(&self, &parent, &font, &x, &y);
    ResourceRef* ref = textInstance(self);
    const ResourceRef* up = refOfPeer(parent);
    // The parent must be bound, but the font need not be: refOr() below passes an unbound handle
    // for a missing one.
    if (!ref || !up || !up->node()) return NativeResult();
    // The text starts empty even if the script's "text" field is already filled; nativeTextUpdate
    // is what copies that field in.
    TextRef::create(*ref, *up, refOr(font), "", Vector3{x, y, 0.0f}, nullptr, 0xFFFFFFFFu, 1.0f, 2);
    return NativeResult();
}

// The text moves to the point through its first entry, as it was placed.
NativeResult nativeTextChangePos(CallInfo* call) {
    Instance* self = nullptr;
    float x = 0.0f, y = 0.0f;
    call->parseParameters(&self, &x, &y);
    ResourceRef* ref = textInstance(self);
    // The fetch result is used only as a test: if the instance cannot be had, its bone is neither
    // looked up nor moved.
    if (!ref || !ref->fetch(kUseOne, 1.0f, 0.0f, 0.0f)) return NativeResult();
    const Vector3 at{x, y, 0.0f};
    // The null before the position is the orientation, so only a position is handed over.
    RenderRef::setMatrix(*ref, RenderRef::getBoneId(*ref, "bone00"), nullptr, nullptr, &at);
    return NativeResult();
}

NativeResult nativeTextChangeColor(CallInfo* call) {
    Instance* self = nullptr;
    std::int32_t colour = 0;
    call->parseParameters(&self, &colour);
    if (ResourceRef* ref = textInstance(self)) RenderRef::setColor(*ref, static_cast<std::uint32_t>(colour));
    return NativeResult();
}

NativeResult nativeTextChangeAlign(CallInfo* call) {
    Instance* self = nullptr;
    std::int32_t align = 0;
    call->parseParameters(&self, &align);
    // The script's number is passed on unchecked, so its range is for setAlignment to handle.
    if (ResourceRef* ref = textInstance(self)) TextRef::setAlignment(*ref, align);
    return NativeResult();
}

// The text shows the field "text" as it is now (empty for null).
NativeResult nativeTextUpdate(CallInfo* call) {
    Instance* self = nullptr;
    call->parseParameters(&self);
    ResourceRef* ref = textInstance(self);
    if (!ref) return NativeResult();
    // The field is read only when this runs, so a script that changes "text" must call update
    // again before the change shows.
    Instance* text = objectField(self, "text", "LString;");
    const char* chars = text ? JVM::stringText(text) : nullptr;
    // Both a null field and a string without characters become "", so setText is not handed a null
    // pointer.
    TextRef::setText(*ref, chars ? chars : "");
    return NativeResult();
}
