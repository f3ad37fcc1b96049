// Object instances: bodies and render parts made from the type's entries, detail levels, moving
// an object anew, and its end.
#include "objects/object_type.h"

#include "framework/handles/handle_ops.h"
#include "framework/objects/game_object.h"
#include "framework/world/events.h"
#include "framework/world/game_world.h"
#include "framework/world/replication.h"
#include "framework/world/timers.h"
#include "physics/instance/handle_ops_physics.h"
#include "physics/instance/physics_instance.h"
#include "physics/physics_world.h"
#include "physics/tree/world_tree.h"
#include "render/scene/batches/render_technique.h"
#include "render/scene/instances/render_instance.h"
#include "runtime/containers/event_args.h"
#include "runtime/core/scan.h"

#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

constexpr std::uint32_t kRootBodyFlags = kBodyHasChildren;
constexpr std::uint32_t kTriggerBodyFlags = 0x11040;

// Null when the node is missing, is not a game instance or holds another payload class; callers
// test for that before touching the update band.
GameInstancePayload* objectPayload(const ObjectInstance* instance) {
    ResourceNode* node = instance->ref.node();
    if (!node || node->type != U_IGAME) return nullptr;
    return dynamic_cast<GameInstancePayload*>(node->fetch(kUseLoadNow | kUseNoUpdate, 1.0f, 0.0f, 0.0f));
}

// The seed of a creation text without one: trunc(z + x + y), kept positive.
std::int32_t seedOf(const Vector3& p) {
    // Summed in double so that large coordinates do not lose their fractions. Position (1.5, 2.25,
    // 3.5) gives 7. The mask clears the sign, so a sum of -1 gives 2147483647, and the seed can
    // serve as an index.
    double sum = static_cast<double>(p.z) + p.x + p.y;
    auto whole = static_cast<std::int64_t>(sum);  // |sum| < 2^34: the reader gives no larger values
    return static_cast<std::int32_t>(whole & 0x7fffffff);
}

// Whether an entry shows at night or by day as its time-of-day bits say.
bool showsAtTime(const BodyDef& b, bool night) {
    // An entry without the time-of-day bit always shows; with it, the day-only bit decides between
    // day and night.
    if (!(b.flags & kBodyTimeOfDay)) return true;
    return (b.flags & kBodyDayOnly) ? !night : night;
}

// The render object an entry shows for the seed.
const ResourceRef& renderObjectOf(const BodyDef& b, std::int32_t seed) {
    // The choice depends only on the seed, so an instance gets the same object each time its parts
    // are rebuilt: seed 7 with three types picks index 1.
    if (!b.renderTypes.empty()) return b.renderTypes[static_cast<std::size_t>(seed) % b.renderTypes.size()];
    return b.resource;
}

}  // namespace

InstanceData* ObjectType::createInstance(const ResourceRef& owner, const char* params) {
    auto* instance = new (std::nothrow) ObjectInstance;
    if (!instance) return nullptr;
    // Counted before building and paired with the decrement in destroyInstance(); a failed
    // allocation returns before the count changes.
    ++instanceCount;
    buildInstance(owner, params, instance);
    return instance;
}

void ObjectType::buildInstance(const ResourceRef& owner, const char* params, ObjectInstance* instance) {
    // The entries, shapes and detail table used below belong to the type, so a type that is not
    // loaded yet is loaded first.
    if (loadCount == 0) load();
    instance->ref.set(owner.node());
    ResourceNode* node = instance->ref.node();

    // -1 marks a missing seed: a text of only six values leaves it unchanged, and the seed is then
    // derived from the position. A negative seed in the text is replaced in the same way.
    instance->seed = -1;
    scanText(params ? params : "", "%f,%f,%f,%f,%f,%f,%d", &instance->position.x, &instance->position.y,
             &instance->position.z, &instance->orientation.y, &instance->orientation.p, &instance->orientation.r,
             &instance->seed);
    if (instance->seed < 0) instance->seed = seedOf(instance->position);
    Matrix34 m;
    m.fromYpr(instance->orientation);

    int level = 0;
    GameInstancePayload* payload = objectPayload(instance);
    // Only a type with a detail table picks a level and sets an update band; otherwise the level
    // stays 0.
    if (lods.count > 0 && node) {
        level = lods.levelOf(node->keepDetail);
        if (payload) lods.bandOf(level, &payload->updateLow, &payload->updateHigh);
        node->flags |= RIF_UPDATEABLE;
    }

    // Bodies.
    RigidBody* root = nullptr;
    // A compound gets a root body with a placeholder unit box, and each solid or trigger entry is
    // attached to it as a child. Otherwise the entry's own shape becomes the instance's physics
    // directly.
    if (compound) {
        PhysicsShape* box = physicsWorld().createShape(1.0f, kGeometryBox, 1.0f, 1.0f, 1.0f, nullptr);
        PhysicsRef::create(instance->physics, instance->ref, box, instance->position, &m, nullptr);
        root = PhysicsRef::bodyOf(instance->physics);
        if (root) root->flags |= kRootBodyFlags;
    }
    for (int i = 0; i < bodyCount; ++i) {
        const BodyDef& b = bodies[i];
        PhysicsShape* shape = b.shape();
        if ((b.kind != kBodySolid && b.kind != kBodyTrigger) || !shape) continue;
        Vector3 p;
        // The entry's offset is rotated by the object's orientation before the object's position
        // is added; the other order would swing the object around the world origin.
        p.rotate(m, b.position);
        p.add(instance->position);
        Matrix34 r;
        r.setProduct(m, b.orientation);
        if (compound) {
            if (!root) continue;
            RigidBody* body = physicsWorld().createAttachedBody(root, shape, p, &r);
            if (!body) continue;
            if (b.kind == kBodyTrigger) body->flags |= kTriggerBodyFlags;
            // sideOf() compares a body's owner with the instance's node, so without this a contact
            // on a child body would not be recognised as the object's own.
            body->owner.set(node);
            // In a compound the main entry gets a node of its own, because instance->physics
            // stands for the root; in the simple case both refer to the same node.
            if (i == mainBody) instance->mainBodyNode.set(createPhysicsInstanceNode(instance->ref, body, "obone"));
        } else {
            PhysicsRef::create(instance->physics, instance->ref, shape, p, &r, nullptr);
            RigidBody* body = PhysicsRef::bodyOf(instance->physics);
            if (body && b.kind == kBodyTrigger) body->flags |= kTriggerBodyFlags;
            if (i == mainBody) instance->mainBodyNode.set(instance->physics.node());
        }
    }
    // Done once after the loop, when all children are attached.
    if (root) physicsWorld().rebuildCompound(root);

    if ((initFlags & kObjectNoObstacle) && payload) payload->payloadFlags |= kPayloadNotObstacle;
    // Must follow the body loop: render parts attach to mainBodyNode, which is set there.
    createRenderParts(instance, level);

    instance->health = initialHealth;
    RigidBody* body = PhysicsRef::bodyOf(instance->physics);
    if ((initFlags & kObjectStartsAsleep) && body) {
        RigidBody* top = body->attachmentRoot();
        if (top->canMove() && !top->isAsleep()) top->sleep();
        PhysicsShape* shape = top->getShape();
        // contact() ignores objects whose health is not above 0, so a static object that starts
        // asleep with negative health gets 1 to react to contacts.
        if (initialHealth < 0.0f && shape && shape->isStatic()) instance->health = 1.0f;
    }
    if (node && isRuntimeId(node->id)) {
        SpatialTree::updateNode(node);
        SpatialTree::relocateNode(node);
    }
    if (loopSound.node()) gameWorld().addToList(instance->ref, kWantsAnimate);
    if (randomSoundCount > 0 && randomSounds[0].sound.node()) {
        // Starts the chain that the timer event continues. The first delay comes from entry 0,
        // whichever sound is drawn.
        const RandomSoundDef& r0 = randomSounds[0];
        float delay = r0.minDelay + static_cast<float>(std::rand() & 0x7fff) / 32768.0f * r0.delayRange;
        armRandomSound(instance, ((std::rand() & 0x7fff) * randomSoundCount) >> 15, delay);
    }
    // Events are enabled last, when the bodies, parts and health that the handlers read are in
    // place.
    GameRef::setEventMask(instance->ref, kObjectEventMask);
}

void ObjectType::armRandomSound(const ObjectInstance* instance, int index, float delay) {
    // An index outside the list arms nothing, which ends the chain of sounds.
    if (index < 0 || index >= randomSoundCount) return;
    // Index 2 travels as 0x20000 combined with the timer kind; handleEvent() takes it apart again.
    GameRef::addTimer(instance->ref, gameWorld().simulatedTime() + delay, kTimerEventCode,
                      EventParam::ofInt((index << 16) | kTimerRandomSound), nullptr);
    // Asks for the sound to be cached when its timer is set, ahead of the moment it plays.
    randomSounds[index].sound.cache(1.0f, 1.0f);
}

void ObjectType::createRenderParts(ObjectInstance* instance, int level) {
    const bool night = isNight(gameTimeOfDay());
    bool shown[kObjectEntries] = {};
    // Entries whose parts are kept are marked in shown, so the loop below creates only those still
    // missing.
    keepRenderObjectsAt(instance->parts, instance->partEntry, instance->partCount, bodies, bodyCount, level, shown);

    RigidBody* mainBodyRef = physicsBodyOf(instance->mainBodyNode.node());
    const BodyDef* main = mainBody >= 0 && mainBodyRef ? &bodies[mainBody] : nullptr;
    Matrix34 m;
    m.fromYpr(instance->orientation);
    for (int i = 0; i < bodyCount && instance->partCount < kObjectEntries; ++i) {
        const BodyDef& b = bodies[i];
        if (b.kind != kBodyRender || shown[i] || !b.showsAtLod(level) || !showsAtTime(b, night)) continue;
        // The slot is taken even if the entry has no render object. The empty part then counts as
        // shown in partsReady() and is not tried again at each level change.
        const int slot = instance->partCount++;
        instance->partEntry[slot] = i;
        const ResourceRef& object = renderObjectOf(b, instance->seed);
        if (!object.node()) continue;
        ResourceRef& part = instance->parts[slot];
        part.set(createRenderInstanceNode(instance->ref, object, "obj_r_o"));
        const int bone = RenderRef::getBoneId(part, "bone00");
        Vector3 p;
        Matrix34 r;
        // The part's pose is expressed relative to the main entry, less the shape's centre of
        // mass. Unrotated, an entry at x = 3 with the main entry at 1 and a centre of 0.5 ends up
        // at 1.5.
        if (main) {
            Matrix34 back;
            back.setTranspose(main->orientation);
            r.setProduct(back, b.orientation);
            Vector3 d;
            d.sub(b.position, main->position);
            p.rotate(back, d);
            const PhysicsShape* shape = main->shape();
            if (const CollisionGeometry* g = shape ? shape->getGeometry() : nullptr) {
                Vector3 centre = g->centreOfMass;
                p.sub(p, centre);
            }
            RenderRef::attachChild(part, bone, &instance->mainBodyNode, &p, &r);
        } else {
            // Without a main body the part gets a world pose and no parent node to follow.
            p.rotate(m, b.position);
            p.add(instance->position);
            r.setProduct(m, b.orientation);
            RenderRef::attachChild(part, bone, nullptr, &p, &r);
        }
        // Picked by the seed like the render object, so the colour survives a rebuild of the
        // parts.
        if (!b.colors.empty())
            RenderRef::setColor(part, static_cast<std::uint32_t>(
                                          b.colors[static_cast<std::size_t>(instance->seed) % b.colors.size()]));
    }
}

bool ObjectType::partsReady(const ObjectInstance* instance, int level) const {
    const bool night = isNight(gameTimeOfDay());
    for (int i = 0; i < bodyCount; ++i) {
        const BodyDef& b = bodies[i];
        // These conditions mirror those in createRenderParts() and have to change with them;
        // otherwise the check would cover other entries than the ones about to be created.
        if (b.kind != kBodyRender || !b.showsAtLod(level) || !showsAtTime(b, night)) continue;
        bool shown = false;
        for (int k = 0; k < instance->partCount; ++k) shown = shown || instance->partEntry[k] == i;
        if (shown) continue;
        const ResourceRef& object = renderObjectOf(b, instance->seed);
        ResourceNode* node = object.node();
        // Only nodes of this type are tested for a technique; an entry with another type or no
        // node does not hold up the change.
        if (node && node->type == U_TROBJECT && !RenderTechnique::get(object)) return false;
    }
    return true;
}

int ObjectType::selectLod(InstanceData* record, float* low, float* high, float detail) {
    auto* instance = static_cast<ObjectInstance*>(record);
    if (!instance || !objectPayload(instance)) return 0;
    const int level = lods.levelOf(detail);
    // Until every new part is ready the old parts and the old band stay, so the object does not
    // lose parts during the change.
    if (!partsReady(instance, level)) return 0;
    createRenderParts(instance, level);
    if (GameInstancePayload* payload = objectPayload(instance)) lods.bandOf(level, &payload->updateLow, &payload->updateHigh);
    if (low && high) lods.bandOf(level, low, high);
    return 0;
}

void ObjectType::reCreate(InstanceData* record, EventArgs* args) {
    auto* instance = static_cast<ObjectInstance*>(record);
    if (!instance || !args) return;
    // The pose starts from the stored one and the velocities from zero, so these are the values
    // used for anything the arguments do not set.
    Vector3 p = instance->position;
    Ypr a = instance->orientation;
    Vector3 v{0, 0, 0}, w{0, 0, 0};
    unpackEventArgs(*args, "ffffffffffff", &p.x, &p.y, &p.z, &a.y, &a.p, &a.r, &v.x, &v.y, &v.z, &w.x, &w.y, &w.z);
    Matrix34 m;
    m.fromYpr(a);
    GameRef::setBodyTransform(instance->physics, &p, &m);
    RigidBody* body = PhysicsRef::bodyOf(instance->physics);
    if (!body) return;
    // Velocity is set on the root, since an attached body moves with it.
    RigidBody* root = body->attachmentRoot();
    // Each stored state gets the same velocities, so that none of them brings back the old motion.
    for (BodyState& s : root->states) {
        s.velocity = v;
        s.setAngularVelocity(w);
    }
    // The squared lengths are compared, so the limit of 0.0001 means a speed of 0.01. A sleeping
    // body given less than that stays asleep.
    if ((v.dot(v) > 0.0001f || w.dot(w) > 0.0001f) && root->isAsleep()) root->wake();
}

void ObjectType::releaseInstance(ObjectInstance* instance) {
    instance->physics.destroy();
    instance->mainBodyNode.destroy();
    for (int i = 0; i < instance->partCount; ++i) instance->parts[i].destroy();
    unlinkNetRecord(instance);
}

// Answers as a narrower getInfo(): the physics and health queries are passed on, query 7 gives 1
// even for a power-up, and the type query gets 0.
int ObjectType::fixtureInfo(InstanceData* record, int code, void* out) {
    switch (code) {
    case 1:
    case 15:
        return ObjectType::getInfo(record, code, out);
    case 7:
        return 1;
    default:
        return 0;
    }
}

int ObjectType::destroyInstance(InstanceData* record, int) {
    auto* instance = static_cast<ObjectInstance*>(record);
    if (!instance) return 1;
    // Leaves the animation list under the same condition that buildInstance() used to join it, and
    // before the instance and its reference are deleted.
    if (loopSound.node()) gameWorld().removeFromList(instance->ref, kWantsAnimate);
    releaseInstance(instance);
    delete instance;
    --instanceCount;
    return 1;
}
