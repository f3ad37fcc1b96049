// The ParticleSystem and Welder natives: emitters on the particle system of a render instance, and
// the weld seam of a part's render instance. Without a peer, a node that can be fetched or the
// effect they act on, they do nothing and answer 0.
#include "framework/handles/handle_ops.h"
#include "framework/script_api/script_api.h"
#include "resources/resource_node.h"
#include "vm/jvm.h"
#include "vm/objects/instance.h"

#include <vector>

namespace {

// The particle natives fetch their instance with the first set of use flags, the weld natives with
// the second; either fetch may give null, and each caller tests for that.
constexpr std::uint32_t kUseQueued = 0xA0000001u;
constexpr std::uint32_t kUseLoad = 0x80000000u;

// One empty reference that lives as long as the program, so a missing parent or type can be passed
// on as a const reference without pointing at a temporary.
const ResourceRef& none() {
    static const ResourceRef ref;
    return ref;
}

// Folds three failures into one null: no peer, a peer without a node, and a fetch that gives
// nothing. Callers therefore test a single pointer, and a non-null result also proves that
// peerOf(self) is non-null.
NodePayload* instanceOf(Instance* self, std::uint32_t use) {
    ResourceRef* ref = peerOf(self);
    return ref && ref->node() ? ref->fetch(use, 1.0f, 0.0f, 0.0f) : nullptr;
}

// Shared body of the two source natives, which differ only in the direct flag handed to the hook.
NativeResult setSource(CallInfo* call, bool direct) {
    Instance* self = nullptr;
    std::int32_t name = 0, bone = 0;
    Instance *position = nullptr, *velocity = nullptr;
    float p1 = 0, p2 = 0, v1 = 0, v2 = 0, rate = 0;
    // The order here is the order of the script call's arguments, so the bone comes last although
    // it is looked up first. Name and bone arrive as integers that scriptText turns into text.
    call->parseParameters(&self, &name, &position, &p1, &p2, &velocity, &v1, &v2, &rate, &bone);
    NodePayload* instance = instanceOf(self, kUseQueued);
    auto hook = sceneHandleHooks().setParticleSource;
    if (!instance || !hook) return NativeResult();
    const char* boneName = scriptText(bone);
    // Dereferencing the peer needs no test of its own because instance is non-null by now. Without
    // a bone name the id is 0.
    const int boneId = boneName ? RenderRef::getBoneId(*peerOf(self), boneName) : 0;
    const char* text = scriptText(name);
    // A null name reaches the hook as an empty string, so the hook gets a valid text pointer in
    // either case.
    hook(instance, text ? text : "", direct, readVector3(position), p1, p2, readVector3(velocity), v1, v2, rate, boneId);
    return NativeResult();
}

}  // namespace

NativeResult nativeParticleSystemInit(CallInfo* call) {
    Instance* self = nullptr;
    std::int32_t parent = 0, type = 0, name = 0;
    call->parseParameters(&self, &parent, &type, &name);
    ResourceRef* ref = peerOf(self);
    if (!ref) return NativeResult();
    const ResourceRef* p = refOfPeer(parent);
    const ResourceRef* t = refOfPeer(type);
    // A missing parent or type does not stop the call: init gets the empty reference in its place,
    // and the name may be null.
    ParticleSystemRef::init(*ref, p ? *p : none(), t ? *t : none(), nullptr, nullptr, scriptText(name), 0.0f);
    return NativeResult();
}

NativeResult nativeParticleSystemStop(CallInfo* call) {
    Instance* self = nullptr;
    call->parseParameters(&self);
    // Works on the reference itself, so unlike its neighbours it needs neither a fetched instance
    // nor a scene hook.
    if (ResourceRef* ref = peerOf(self); ref && ref->node()) ParticleSystemRef::stop(*ref);
    return NativeResult();
}

NativeResult nativeParticleSystemSetFreq(CallInfo* call) {
    Instance* self = nullptr;
    float frequency = 0.0f;
    call->parseParameters(&self, &frequency);
    NodePayload* instance = instanceOf(self, kUseQueued);
    if (instance && sceneHandleHooks().setParticleFrequency) sceneHandleHooks().setParticleFrequency(instance, frequency);
    return NativeResult();
}

NativeResult nativeParticleSystemSetSource(CallInfo* call) { return setSource(call, false); }
NativeResult nativeParticleSystemSetDirectSource(CallInfo* call) { return setSource(call, true); }

NativeResult nativeParticleSystemDelAction(CallInfo* call) {
    Instance* self = nullptr;
    std::int32_t name = 0;
    call->parseParameters(&self, &name);
    NodePayload* instance = instanceOf(self, kUseQueued);
    const char* text = scriptText(name);
    // Here a null name ends the call, where setSource would pass an empty string.
    if (instance && text && sceneHandleHooks().deleteParticleAction) sceneHandleHooks().deleteParticleAction(instance, text);
    return NativeResult();
}

NativeResult nativeWelderAddPoints(CallInfo* call) {
    Instance* self = nullptr;
    Instance *array = nullptr, *direction = nullptr;
    float width = 0.0f;  // the seam keeps its own width
    // The width is parsed only so that direction is read from the right argument.
    call->parseParameters(&self, &array, &width, &direction);
    NodePayload* instance = instanceOf(self, kUseLoad);
    if (!instance || !sceneHandleHooks().weldPoints) return NativeResult();
    std::vector<Vector3> points;
    // A null array yields no points, and the hook is still called with a count of 0. An element
    // that is null or no reference still adds a point, so three elements always give three points
    // in the same order.
    for (int i = 0; array && i < array->arrayLength(); ++i) {
        NamedValue* element = array->getArrayElement(i);
        points.push_back(readVector3(element && element->type.isReference() ? element->asObject() : nullptr));
    }
    // The point buffer is freed when this native returns, so the hook has to copy what it wants to
    // keep.
    sceneHandleHooks().weldPoints(instance, points.data(), static_cast<int>(points.size()), readVector3(direction));
    return NativeResult();
}

NativeResult nativeWelderWeld(CallInfo* call) {
    Instance* self = nullptr;
    Instance *from = nullptr, *to = nullptr;
    float rate = 0.0f;
    call->parseParameters(&self, &from, &to, &rate);
    NodePayload* instance = instanceOf(self, kUseLoad);
    if (!instance || !sceneHandleHooks().weld) return NativeResult(0);
    return NativeResult(sceneHandleHooks().weld(instance, readVector3(from), readVector3(to), rate));
}

NativeResult nativeWelderProgress(CallInfo* call) {
    Instance* self = nullptr;
    call->parseParameters(&self);
    NodePayload* instance = instanceOf(self, kUseLoad);
    // The float literal keeps the result a float, as on the normal path; the weld native answers
    // an integer 0 instead.
    if (!instance || !sceneHandleHooks().weldProgress) return NativeResult(0.0f);
    return NativeResult(sceneHandleHooks().weldProgress(instance));
}
