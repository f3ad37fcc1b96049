// The Viewport and Camera natives: screen rectangles that cameras draw into, and the cameras in
// them. What they make and move are the scene engine's viewport roots and views, reached through
// the world's scene service; without a scene they make nothing. Beside them RenderRef.create, the
// render instances that the cameras see, and the width a text takes on the screen.
#include "framework/handles/handle_ops.h"
#include "framework/script_api/script_api.h"
#include "framework/world/game_world.h"

namespace {

constexpr std::uint32_t kKeepOrder = 0xFFFFFFFFu;

}  // namespace

NativeResult nativeViewportCreate(CallInfo* call) {
    Instance* self = nullptr;
    std::int32_t priority = 0;
    float left = 0.0f, top = 0.0f, width = 0.0f, height = 0.0f;
    call->parseParameters(&self, &priority, &left, &top, &width, &height);
    ResourceRef& ref = requirePeer(self);
    ref.set(gameWorld().scene().viewportCreate(priority, left, top, width, height));
    return NativeResult();
}

NativeResult nativeViewportDestroy(CallInfo* call) {
    Instance* self = nullptr;
    call->parseParameters(&self);
    ResourceRef& ref = requirePeer(self);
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
    if (!chars || !ref) return NativeResult(0.0f);
    return NativeResult(gameWorld().scene().textWidthPixels(chars, *ref, 1.0f));
}
