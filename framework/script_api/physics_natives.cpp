// The PhysicsRef natives: static bodies from a box, a sphere or a physics-body resource, placed by
// hand and read back, through the world's physics service (which makes nothing in a world without
// bodies).
#include "framework/handles/handle_ops.h"
#include "framework/script_api/script_api.h"
#include "framework/world/game_world.h"

namespace {

constexpr int kSphere = 1;
constexpr int kBox = 5;

NativeResult create(CallInfo* call, int kind) {
    Instance* self = nullptr;
    std::int32_t parent = 0, name = 0, id = 0;
    Vector3 size{0.0f, 0.0f, 0.0f};
    if (kind == kBox)
        call->parseParameters(&self, &parent, &size.x, &size.y, &size.z, &name);
    else if (kind == kSphere)
        call->parseParameters(&self, &parent, &size.x, &name);
    else
        call->parseParameters(&self, &parent, &id, &name);
    ResourceRef& ref = requirePeer(self);
    const ResourceRef* under = refOfPeer(parent);
    if (!under || !under->node()) return NativeResult();
    if (kind == kBox) size = Vector3{size.x * 0.5f, size.y * 0.5f, size.z * 0.5f};
    ResourceRef resource;
    if (kind == 0 && !resource.bind(static_cast<std::uint32_t>(id))) return NativeResult();
    gameWorld().physics().createStaticBody(ref, *under, kind, size, kind == 0 ? &resource : nullptr, scriptText(name));
    return NativeResult();
}

}  // namespace

NativeResult nativePhysicsRefCreateBox(CallInfo* call) { return create(call, kBox); }
NativeResult nativePhysicsRefCreateSphere(CallInfo* call) { return create(call, kSphere); }
NativeResult nativePhysicsRefCreate(CallInfo* call) { return create(call, 0); }

NativeResult nativePhysicsRefSetMatrix(CallInfo* call) {
    Instance* self = nullptr;
    Instance* position = nullptr;
    Instance* orientation = nullptr;
    call->parseParameters(&self, &position, &orientation);
    ResourceRef& ref = requirePeer(self);
    Matrix34 rotation;
    rotation.fromYpr(readYpr(orientation));
    gameWorld().physics().placeBody(ref, readVector3(position), rotation);
    return NativeResult();
}

// A handle without a body reads as the origin.
NativeResult nativePhysicsRefGetPos(CallInfo* call) {
    Instance* self = nullptr;
    call->parseParameters(&self);
    ResourceRef& ref = requirePeer(self);
    Vector3 at{0.0f, 0.0f, 0.0f};
    gameWorld().physics().bodyState(ref, &at, nullptr, nullptr);
    return NativeResult(newVector3(call, at));
}

// The body and its compound's root are found, and nothing is changed: the argument is not read.
NativeResult nativePhysicsRefSetStatic(CallInfo* call) {
    Instance* self = nullptr;
    std::int32_t unused = 0;
    call->parseParameters(&self, &unused);
    ResourceRef& ref = requirePeer(self);
    gameWorld().physics().bodyState(ref, nullptr, nullptr, nullptr);
    return NativeResult();
}
