// The operations of effect handles: particle systems, lines (trails) and screen texts, each a
// render instance made under a parent from a render type that carries the effect's definition.
#include "framework/handles/handle_ops.h"

#include "resources/instance_node.h"
#include "resources/typed/render_object_node.h"

namespace {

constexpr std::uint32_t kTypeUse = 0xA0000001u;

// The cast gives null for a type that cannot be fetched and for a payload of another kind alike,
// so callers need a single test.
RenderObjectPayload* renderTypeOf(const ResourceRef& type) {
    return dynamic_cast<RenderObjectPayload*>(type.fetch(kTypeUse, 1.0f, 0.0f, 0.0f));
}

// The instance the handle was just bound to, with no bound; null when none was made.
NodePayload* madeInstance(ResourceRef& ref, const ResourceRef& parent, const ResourceRef& type, const char* name) {
    // create binds ref to the new node, which is why the node is read back from the handle; a null
    // node there means that nothing was made.
    ref.create(parent, type, name);
    ResourceNode* node = ref.node();
    if (!node) return nullptr;
    // A node that is no instance only skips this step; its payload is still fetched.
    if (InstanceNode* instance = node->asInstance()) instance->bound.initInfinite();
    return node->fetch(0x80000000u, 1.0f, 0.0f, 0.0f);
}

NodePayload* instanceOf(const ResourceRef& ref) { return ref.fetch(0x80000000u, 1.0f, 0.0f, 0.0f); }

}  // namespace

// The definition is tested before anything is made, so a type without one returns 0 and leaves ref
// as it was. Once a definition is found the result is 1, even when no instance came about or the
// scene has installed no hook.
int ParticleSystemRef::init(ResourceRef& ref, const ResourceRef& parent, const ResourceRef& type, void* callback,
                            void* context, const char* name, float age) {
    RenderObjectPayload* def = renderTypeOf(type);
    if (!def || !def->particleDef) return 0;
    NodePayload* instance = madeInstance(ref, parent, type, name);
    if (instance && sceneHandleHooks().attachParticles)
        sceneHandleHooks().attachParticles(instance, def->particleDef, callback, context, age);
    return 1;
}

void ParticleSystemRef::stop(const ResourceRef& ref) {
    NodePayload* instance = instanceOf(ref);
    if (instance && sceneHandleHooks().stopParticles) sceneHandleHooks().stopParticles(instance);
}

// Works in the same order as ParticleSystemRef::init, with the trail definition as the condition:
// 0 means ref was not touched, 1 means only that the type carries a trail.
int RenderRef::lineCreate(ResourceRef& ref, const ResourceRef& parent, const ResourceRef& type, void* callback,
                          void* context, const char* name) {
    RenderObjectPayload* def = renderTypeOf(type);
    if (!def || !def->trailDef) return 0;
    NodePayload* instance = madeInstance(ref, parent, type, name);
    if (instance && sceneHandleHooks().attachTrail) sceneHandleHooks().attachTrail(instance, def->trailDef, callback, context);
    return 1;
}

void RenderRef::lineAdd(const ResourceRef& ref, const Vector3& position, const Vector3& direction, int colour, float width) {
    // The instance is fetched anew from the handle on each call, so a point added to an unbound
    // handle is dropped without an error.
    NodePayload* instance = instanceOf(ref);
    if (instance && sceneHandleHooks().addTrailPoint) sceneHandleHooks().addTrailPoint(instance, position, direction, colour, width);
}

void RenderRef::lineStop(const ResourceRef& ref) {
    NodePayload* instance = instanceOf(ref);
    if (instance && sceneHandleHooks().stopTrail) sceneHandleHooks().stopTrail(instance);
}

namespace {

// Bit 15, which both create functions add to the caller's flags: flags of 0 reach the scene as
// 0x8000 from create and as 0x8001 from create2, which sets bit 0 as well.
constexpr std::uint32_t kTextShown = 0x8000u;
constexpr std::uint32_t kTextUse = 0x80000001u;

// The text instance under parent, placed at its "bone00" entry; null when none was made.
NodePayload* textInstance(ResourceRef& ref, const ResourceRef& parent, const ResourceRef& type, const char* name,
                          const Vector3& position) {
    NodePayload* instance = madeInstance(ref, parent, type, name);
    // Both calls work through ref, so they must follow madeInstance, which binds it. getBoneId
    // makes the entry when the name is unknown, so the position has a place to go; the two nulls
    // stand for no child and identity rotation.
    if (instance) RenderRef::setMatrix(ref, RenderRef::getBoneId(ref, "bone00"), nullptr, nullptr, &position);
    return instance;
}

}  // namespace

void* TextRef::create(ResourceRef& ref, const ResourceRef& parent, const ResourceRef& type, const char* text,
                      const Vector3& position, const Ypr*, std::uint32_t colour, float size, std::uint32_t flags) {
    NodePayload* instance = textInstance(ref, parent, type, "r_text", position);
    // A null result does not prove that ref is unbound: the instance is made first and stays bound
    // when the hook is absent.
    if (!instance || !sceneHandleHooks().setText) return nullptr;
    return sceneHandleHooks().setText(instance, text, colour, size, flags | kTextShown);
}

char* TextRef::create2(ResourceRef& ref, const ResourceRef& parent, int capacity, const Vector3& position,
                       const ResourceRef& type, std::uint32_t colour, float size, std::uint32_t flags) {
    NodePayload* instance = textInstance(ref, parent, type, "r_text2", position);
    // The capacity is tested only after the instance is made, so a capacity of 0 gives null with
    // ref already bound.
    if (!instance || !sceneHandleHooks().makeTextBuffer || capacity <= 0) return nullptr;
    return sceneHandleHooks().makeTextBuffer(instance, capacity, colour, size, flags | 1u | kTextShown);
}

char* TextRef::bufferOf(const ResourceRef& ref, int* capacity) {
    *capacity = 0;
    // The capacity was zeroed first, so printf sees 0 and formats nothing when there is no
    // instance or hook.
    NodePayload* instance = instanceOf(ref);
    return instance && sceneHandleHooks().textBuffer ? sceneHandleHooks().textBuffer(instance, capacity) : nullptr;
}

void TextRef::setText(const ResourceRef& ref, const char* text) {
    NodePayload* instance = ref.fetch(kTextUse, 1.0f, 0.0f, 0.0f);
    // A null text is replaced, so the hook is handed a valid string in every case.
    if (instance && sceneHandleHooks().changeText) sceneHandleHooks().changeText(instance, text ? text : "");
}

void TextRef::setAlignment(const ResourceRef& ref, int alignment) {
    NodePayload* instance = ref.fetch(kTextUse, 1.0f, 0.0f, 0.0f);
    if (instance && sceneHandleHooks().changeAlignment) sceneHandleHooks().changeAlignment(instance, alignment);
}
