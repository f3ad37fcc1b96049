// The Viewport and Camera natives: screen rectangles that cameras draw into, and the cameras in
// them. What they make and move are the scene engine's viewport roots and views, reached through
// the world's scene service; without a scene they make nothing. Beside them RenderRef.create, the
// render instances that the cameras see, and the width a text takes on the screen.
#include "framework/handles/handle_ops.h"
#include "framework/script_api/script_api.h"
#include "framework/world/game_world.h"
#include "resources/typed/scene_nodes.h"

namespace {

// Passed to viewportActivate in place of an order number.
constexpr std::uint32_t kKeepOrder = 0xFFFFFFFFu;

}  // namespace

NativeResult nativeViewportCreate(CallInfo* call) {
    Instance* self = nullptr;
    std::int32_t priority = 0;
    float left = 0.0f, top = 0.0f, width = 0.0f, height = 0.0f;
    call->parseParameters(&self, &priority, &left, &top, &width, &height);
    ResourceRef& ref = requirePeer(self);
    // Binds the script object's own reference to the new viewport root; the other viewport natives
    // find the viewport again through this reference.
    ref.set(gameWorld().scene().viewportCreate(priority, left, top, width, height));
    return NativeResult();
}

NativeResult nativeViewportDestroy(CallInfo* call) {
    Instance* self = nullptr;
    call->parseParameters(&self);
    ResourceRef& ref = requirePeer(self);
    // Deactivation comes first, while the reference still names the viewport that the scene has to
    // take out of use.
    gameWorld().scene().viewportDeactivate(ref);
    ref.destroy();
    return NativeResult();
}

// The order argument is not read: the viewport keeps the priority it was made with.
NativeResult nativeViewportActivate(CallInfo* call) {
    Instance* self = nullptr;
    std::int32_t order = 0;
    call->parseParameters(&self, &order);
    if (ResourceRef* ref = peerOf(self)) gameWorld().scene().viewportActivate(*ref, kKeepOrder);
    return NativeResult();
}

NativeResult nativeViewportDeactivate(CallInfo* call) {
    Instance* self = nullptr;
    call->parseParameters(&self);
    if (ResourceRef* ref = peerOf(self)) gameWorld().scene().viewportDeactivate(*ref);
    return NativeResult();
}

NativeResult nativeCameraCreate(CallInfo* call) {
    Instance* self = nullptr;
    std::int32_t parent = 0, viewport = 0, order = 0, occlusion = 0, setting = 0;
    float fov = 0.0f, nearPlane = 0.0f, farPlane = 0.0f, lodBias = 0.0f, lodAmp = 0.0f;
    call->parseParameters(&self, &parent, &viewport, &order, &fov, &nearPlane, &farPlane, &lodBias, &lodAmp, &occlusion,
                          &setting);
    ResourceRef* ref = peerOf(self);
    if (!ref) return NativeResult();
    // cameraCreate takes references, not pointers, so a missing parent or viewport is passed as
    // this unbound one. Being static, it is built once and shared by later calls.
    static const ResourceRef none;
    const ResourceRef* up = refOfPeer(parent);
    const ResourceRef* vp = refOfPeer(viewport);
    gameWorld().scene().cameraCreate(*ref, up ? *up : none, vp ? *vp : none, static_cast<std::uint32_t>(order), fov,
                                     nearPlane, farPlane, lodBias, lodAmp, occlusion, setting);
    return NativeResult();
}

NativeResult nativeCameraActivate(CallInfo* call) {
    Instance* self = nullptr;
    std::int32_t viewport = 0, order = 0;
    call->parseParameters(&self, &viewport, &order);
    ResourceRef* ref = peerOf(self);
    ResourceRef* vp = refOfPeer(viewport);
    // Both arguments are ResourceRefs, so the compiler would accept them swapped: the viewport
    // goes first, then the camera. If either is missing the call does nothing. The order is passed
    // as unsigned, so a script's -1 arrives as 0xFFFFFFFF.
    if (ref && vp) gameWorld().scene().cameraActivate(*vp, *ref, static_cast<std::uint32_t>(order));
    return NativeResult();
}

NativeResult nativeCameraDeactivate(CallInfo* call) {
    Instance* self = nullptr;
    std::int32_t viewport = 0;
    call->parseParameters(&self, &viewport);
    ResourceRef* ref = peerOf(self);
    ResourceRef* vp = refOfPeer(viewport);
    if (ref && vp) gameWorld().scene().cameraDeactivate(*vp, *ref);
    return NativeResult();
}

NativeResult nativeRenderRefCreate(CallInfo* call) {
    Instance* self = nullptr;
    std::int32_t parent = 0, type = 0, name = 0;
    call->parseParameters(&self, &parent, &type, &name);
    ResourceRef& ref = requirePeer(self);
    const ResourceRef* up = refOfPeer(parent);
    // Unlike a camera, a render instance must have a parent with a live node. Without one nothing
    // is made and the script's reference stays as it was; a missing render type is tolerated
    // below.
    if (!up || !up->node()) return NativeResult();
    static const ResourceRef none;
    const ResourceRef* renderType = refOfPeer(type);
    ref.create(*up, renderType ? *renderType : none, scriptText(name));
    RenderRef::getBoneId(ref, "bone00");
    return NativeResult();
}

NativeResult nativeTextGetWidthPixels(CallInfo* call) {
    std::int32_t text = 0, font = 0;
    call->parseParameters(nullptr, &text, &font);
    const char* chars = scriptText(text);
    const ResourceRef* ref = refOfPeer(font);
    // A missing text or font measures as width 0, so a script that lays out text gets a number in
    // this case too.
    if (!chars || !ref) return NativeResult(0.0f);
    return NativeResult(gameWorld().scene().textWidthPixels(chars, *ref, 1.0f));
}

namespace {

constexpr std::uint32_t kViewportUse = 0x80000001u;
constexpr std::uint32_t kCameraUse = 0xA0000000u;
// Ids from here up mark nodes made at run time. nativeCameraDestroy uses the bound to tell a
// camera type made for one camera from a type with a lower id, which it leaves alone.
constexpr std::uint32_t kFirstRuntimeId = 0xFFFF0000u;

// Gives null both when the script object has no peer and when the fetched payload is missing or of
// another class, since dynamic_cast passes a null through. Callers need one test for all these
// cases.
ViewportPayload* viewportOf(Instance* self) {
    ResourceRef* ref = peerOf(self);
    return ref ? dynamic_cast<ViewportPayload*>(ref->fetch(kViewportUse, 1.0f, 0.0f, 0.0f)) : nullptr;
}

// The field is a template argument, so the four getters below share this body and differ just in
// the member they name. A viewport that cannot be had reads as 0.
template <float ViewportPayload::*Field> NativeResult viewportValue(CallInfo* call) {
    Instance* self = nullptr;
    call->parseParameters(&self);
    ViewportPayload* v = viewportOf(self);
    return NativeResult(v ? v->*Field : 0.0f);
}

}  // namespace

// The camera's own camera type (the one create made, a run-time node) goes with it.
NativeResult nativeCameraDestroy(CallInfo* call) {
    Instance* self = nullptr;
    call->parseParameters(&self);
    ResourceRef& ref = requirePeer(self);
    // The camera type is reached through the camera instance, so this has to happen before
    // ref.destroy() below. When the renderTypeOf hook is not installed, the type is left and the
    // instance alone is destroyed.
    if (NodePayload* instance = ref.fetch(kCameraUse, 1.0f, 0.0f, 0.0f); instance && sceneHandleHooks().renderTypeOf) {
        ResourceNode* type = sceneHandleHooks().renderTypeOf(instance);
        // An id of 0xFFFF0012 passes the test and its type is destroyed; an id of 0x00001234 fails
        // it and the type stays for whatever else uses it.
        if (type && type->id >= kFirstRuntimeId) {
            ResourceRef typeRef;
            typeRef.set(type);
            typeRef.destroy();
        }
    }
    ref.destroy();
    return NativeResult();
}

NativeResult nativeViewportResize(CallInfo* call) {
    Instance* self = nullptr;
    float left = 0.0f, top = 0.0f, width = 0.0f, height = 0.0f;
    call->parseParameters(&self, &left, &top, &width, &height);
    // The rectangle is written straight into the payload, the same fields that the getters below
    // read, so a script sees the new values at once. Without a payload the resize is ignored.
    if (ViewportPayload* v = viewportOf(self)) {
        v->left = left;
        v->top = top;
        v->width = width;
        v->height = height;
    }
    return NativeResult();
}

NativeResult nativeViewportGetAspect(CallInfo* call) {
    Instance* self = nullptr;
    call->parseParameters(&self);
    ResourceRef* ref = peerOf(self);
    // A missing peer answers 1, a square, where the size getters answer 0: an aspect is a ratio,
    // and a script can divide by 1.
    return NativeResult(ref ? ViewportRef::getAspect(*ref) : 1.0f);
}

NativeResult nativeViewportGetLeft(CallInfo* call) { return viewportValue<&ViewportPayload::left>(call); }
NativeResult nativeViewportGetTop(CallInfo* call) { return viewportValue<&ViewportPayload::top>(call); }
NativeResult nativeViewportGetWidth(CallInfo* call) { return viewportValue<&ViewportPayload::width>(call); }
NativeResult nativeViewportGetHeight(CallInfo* call) { return viewportValue<&ViewportPayload::height>(call); }

// The answer is in metres with y up: render space is metres x 10 with y down.
NativeResult nativeViewportUnproject(CallInfo* call) {
    Instance* self = nullptr;
    Instance* point = nullptr;
    std::int32_t camera = 0;
    call->parseParameters(&self, &point, &camera);
    ResourceRef* ref = peerOf(self);
    Vector3 out{0.0f, 0.0f, 0.0f};
    // The camera is handed on as a plain number, not looked up as a peer. On failure the script
    // gets a null object, so it can tell "no answer" from a real point at the origin.
    if (!ref || !gameWorld().scene().viewportUnproject(*ref, static_cast<std::uint32_t>(camera), readVector3(point), &out))
        return NativeResult(static_cast<Instance*>(nullptr));
    // For example, a render-space result of (25, -40, 100) becomes (2.5, 4, 10) in metres.
    return NativeResult(newVector3(call, Vector3{out.x * 0.1f, out.y * -0.1f, out.z * 0.1f}));
}
