// The operations of render handles: bones and attachments, colours, types, lights and flares of
// render instances, the render type's attached values, viewports. The render instance is the
// scene's; what its records hold is reached through SceneHandleHooks.
#include "framework/handles/handle_ops.h"

#include "resources/resource_node.h"
#include "resources/typed/render_type_nodes.h"

#include <cstring>

// One shared set of hooks, made on the first call. The operations below test a hook before calling
// it, so one that is not installed turns its operation into a no-op or a default answer.
SceneHandleHooks& sceneHandleHooks() {
    static SceneHandleHooks hooks;
    return hooks;
}

void colourComponents(std::uint32_t rgb, float* r, float* g, float* b) {
    // This is 1/256, not 1/255, so a full byte stays just below one: 0xFF8000 gives r 0.99609375,
    // g 0.5 and b 0.
    constexpr float kByte = 0.00390625f;
    *r = static_cast<float>((rgb >> 16) & 0xFFu) * kByte;
    *g = static_cast<float>((rgb >> 8) & 0xFFu) * kByte;
    *b = static_cast<float>(rgb & 0xFFu) * kByte;
}

namespace {

constexpr std::uint32_t kUse = 0x80000000u;
constexpr std::uint32_t kUseOne = 0x80000001u;
constexpr std::uint32_t kUseNoUpdate = 0xA0000000u;

// May give null, which the callers test before they hand the instance to a hook.
NodePayload* instanceOf(const ResourceRef& ref, std::uint32_t useFlags) { return ref.fetch(useFlags, 1.0f, 0.0f, 0.0f); }

// The result tells only whether ref has a node. It is 1 even when the instance could not be
// fetched or no setEntry hook is installed.
int setEntry(const ResourceRef& ref, int bone, const ResourceRef* child, const Matrix44* m) {
    if (!ref.node()) return 0;
    NodePayload* instance = instanceOf(ref, kUse);
    if (instance && sceneHandleHooks().setEntry) sceneHandleHooks().setEntry(ref.node(), instance, bone, child, m);
    return 1;
}

void setLightColour(LightColour& c, std::uint32_t rgb) { colourComponents(rgb, &c.r, &c.g, &c.b); }

}  // namespace

// An answer of 0 also covers an instance that could not be fetched and a hook that is not
// installed.
int RenderRef::getBoneId(const ResourceRef& ref, const char* name) {
    NodePayload* instance = instanceOf(ref, kUse);
    return instance && sceneHandleHooks().getBoneId ? sceneHandleHooks().getBoneId(instance, name) : 0;
}

void RenderRef::removeBone(const ResourceRef& ref, int bone) {
    NodePayload* instance = instanceOf(ref, kUse);
    if (instance && sceneHandleHooks().removeBone) sceneHandleHooks().removeBone(instance, bone);
}

int RenderRef::setMatrix(const ResourceRef& ref, int bone, const ResourceRef* child, const Ypr* rotation,
                         const Vector3* position) {
    Matrix34 r;
    // A missing rotation becomes the identity and a missing position the origin, so setEntry gets
    // a matrix here even when both are null. attachChild differs: it passes null unless it has
    // both.
    if (rotation) r.fromYpr(*rotation);
    else r.identity();
    Vector3 p{0.0f, 0.0f, 0.0f};
    if (position) p = *position;
    Matrix44 m;
    m.fromMatrix34(r, p);
    return setEntry(ref, bone, child, &m);
}

int RenderRef::attachChild(const ResourceRef& ref, int bone, const ResourceRef* child, const Vector3* position,
                           const Matrix34* rotation) {
    Matrix44 m;
    // The matrix is filled only when rotation and position are both given. The same test below
    // passes null otherwise, so the unfilled m is not read; one of the two alone has no effect.
    if (rotation && position) m.fromMatrix34(*rotation, *position);
    return setEntry(ref, bone, child, rotation && position ? &m : nullptr);
}

int RenderRef::setBoneMatrix(const ResourceRef& ref, int bone, const ResourceRef* child, const Matrix44* m) {
    return setEntry(ref, bone, child, m);
}

int RenderRef::getBoneMatrix(const ResourceRef& ref, int bone, ResourceRef* outChild, Matrix44* out) {
    NodePayload* instance = instanceOf(ref, kUse);
    // On this early return outChild and out are left as the caller had them, so the result must be
    // checked before they are used.
    if (!instance || !sceneHandleHooks().getEntry) return 0;
    return sceneHandleHooks().getEntry(instance, bone, outChild, out) ? 1 : 0;
}

void RenderRef::setColor(const ResourceRef& ref, std::uint32_t colour) {
    NodePayload* instance = instanceOf(ref, kUseOne);
    if (instance && sceneHandleHooks().setColour) sceneHandleHooks().setColour(instance, colour);
}

void RenderRef::setType(const ResourceRef& ref, const ResourceRef& type) {
    NodePayload* instance = instanceOf(ref, kUseOne);
    // The hook gets the bare node of the type, which is null when the reference is empty.
    if (instance && sceneHandleHooks().setType) sceneHandleHooks().setType(instance, type.node());
}

void RenderRef::setLight(const ResourceRef& ref, std::uint32_t a, std::uint32_t b, std::uint32_t c,
                         const Vector3* position) {
    NodePayload* instance = instanceOf(ref, kUseOne);
    if (!instance || !sceneHandleHooks().lightOf) return;
    RenderLight* light = sceneHandleHooks().lightOf(instance).light;
    // An instance without a light is left alone; the colours below are written straight into the
    // record that the hook points to.
    if (!light) return;
    setLightColour(light->diffuse, a);
    setLightColour(light->ambient, b);
    setLightColour(light->specular, c);
    // Without a position the light keeps its place while its three colours are still replaced.
    if (position) {
        light->position[0] = position->x;
        light->position[1] = position->y;
        light->position[2] = position->z;
    }
}

void RenderRef::setFlare(const ResourceRef& ref, ResourceRef texture, int mode, float minSize, float maxSize, int rays,
                         int flares) {
    NodePayload* instance = instanceOf(ref, kUseOne);
    if (!instance || !sceneHandleHooks().lightOf) return;
    LightHandleRecord record = sceneHandleHooks().lightOf(instance);
    if (!record.light) return;
    // The texture slot is optional: without it the texture is dropped, but the mode, sizes and
    // counts below are still written. An empty texture reference sets a null node.
    if (record.flareTexture) record.flareTexture->set(texture.node());
    record.light->flareTextureMode = mode;
    record.light->glowMinSize = minSize;
    record.light->glowMaxSize = maxSize;
    record.light->rayCount = rays;
    record.light->flareCount = flares;
}

namespace {

// The camera type of a render instance, or null for any other render type.
RenderCameraPayload* attachedCamera(const ResourceRef& ref) {
    NodePayload* instance = instanceOf(ref, kUseNoUpdate);
    if (!instance || !sceneHandleHooks().renderTypeOf) return nullptr;
    ResourceNode* type = sceneHandleHooks().renderTypeOf(instance);
    // The type tag is tested before the fetch, so other render types are not fetched just to be
    // refused. The cast then gives null if the payload is not a camera's.
    if (!type || type->type != U_TRCAMERA) return nullptr;
    return dynamic_cast<RenderCameraPayload*>(type->fetch(kUse, 1.0f, 0.0f, 0.0f));
}

}  // namespace

void RenderRef::setAttachedInt(const ResourceRef& ref, std::int32_t value) {
    // The four bytes of value are copied as they are, with no numeric conversion, unlike the plain
    // assignment in setAttachedFloat.
    if (RenderCameraPayload* camera = attachedCamera(ref)) std::memcpy(&camera->aspect, &value, sizeof value);
}

void RenderRef::setAttachedFloat(const ResourceRef& ref, float value) {
    if (RenderCameraPayload* camera = attachedCamera(ref)) camera->aov = value;
}

void RenderRef::registerWithEngine(const ResourceRef& ref, int kind) {
    if (ref.node() && sceneHandleHooks().addResourceLink) sceneHandleHooks().addResourceLink(ref, kind);
}

float ViewportRef::getAspect(const ResourceRef& ref) {
    // The fetched payload serves only as a test that the viewport can be had; the size itself
    // comes from the hook.
    if (!ref.fetch(0xA0000001u, 1.0f, 0.0f, 10.0f)) return 1.0f;
    int width = 0, height = 0;
    // A missing hook, a failed query and a zero height all answer 1.0, and the height test also
    // guards the division. A size of 800 by 600 gives about 1.333.
    if (!sceneHandleHooks().viewportSize || !sceneHandleHooks().viewportSize(&width, &height) || height == 0) return 1.0f;
    return static_cast<float>(width) / static_cast<float>(height);
}
