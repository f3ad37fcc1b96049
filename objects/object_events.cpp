// What objects do when things happen to them: contacts and impacts that damage them, power-ups
// picked up, the random and loop sounds, the removal of objects knocked loose, and their answers
// to queries.
#include "objects/object_type.h"

#include "framework/handles/handle_ops.h"
#include "framework/objects/game_object.h"
#include "framework/world/events.h"
#include "framework/world/game_world.h"
#include "framework/world/timers.h"
#include "physics/contact/joint.h"
#include "physics/instance/handle_ops_physics.h"
#include "physics/instance/physics_instance.h"
#include "physics/physics_world.h"
#include "runtime/core/scan.h"

#include <cmath>
#include <cstdlib>

namespace {

// A normal impulse of 10000 costs one point of health.
constexpr float kDamagePerImpulse = 0.0001f;
// The minus sign turns the direction computed for an impact around: the first body is pushed along
// the joint's normal, the second against it.
constexpr float kImpactPush = -20.0f;

// Keeping 15 bits works for any RAND_MAX the standard allows. The result runs from 0 to
// 32767/32768 and never reaches 1.
float randomUnit() { return static_cast<float>(std::rand() & 0x7fff) / 32768.0f; }

// The side of a contact whose body belongs to node: 1 the first body, 2 the second, 0 neither.
int sideOf(const Joint* joint, const ResourceNode* node) {
    // A null joint or node gives 0, which callers use as their one test for a contact that does
    // not concern them. If both bodies belong to the node, the first wins.
    if (!joint || !node) return 0;
    RigidBody* a = joint->first();
    RigidBody* b = joint->second();
    if (a && a->owner.node() == node) return 1;
    if (b && b->owner.node() == node) return 2;
    return 0;
}

// The world position of the contact point on a side's body.
Vector3 contactPoint(const Joint* joint, int side) {
    // The joint's stored world point is the fallback when that side has no body; otherwise the
    // point is recomputed from the body's own local point.
    Vector3 out = joint->worldPoint;
    if (const RigidBody* body = side == 1 ? joint->first() : joint->second())
        body->localToWorld(side == 1 ? &joint->pointA : &joint->pointB, out);
    return out;
}

void playAt(const ResourceRef& sound, const Vector3* position, const ResourceNode* owner, float radius) {
    SfxRef::play(sound, 1.0f, 1.0f, 0, position, owner ? static_cast<int>(owner->id) : 0, radius, nullptr, nullptr);
}

bool requestedDetailBelowThreshold(const ObjectInstance* instance) {
    const ResourceNode* node = instance->ref.node();
    // An instance without a node counts as unseen, so its removal is not put off.
    return !node || node->requestedDetail < sceneVisibilityThreshold();
}

}  // namespace

int ObjectType::contactSide(const ObjectInstance* instance, const Joint* joint, Vector3* at) {
    const int side = sideOf(joint, instance ? instance->ref.node() : nullptr);
    // The point is written only when the joint involves this instance; otherwise at keeps its old
    // value.
    if (side && at) *at = contactPoint(joint, side);
    return side;
}

Vector3 ObjectType::bodyPosition(const ObjectInstance* instance) const {
    // The body's current state comes first because the body may have moved; instance->position
    // holds the place read from the creation text.
    if (const RigidBody* body = PhysicsRef::bodyOf(instance->physics)) return body->currentState().position;
    return instance->position;
}

void ObjectType::contact(InstanceData* record, const Joint* joint, float damage, int) {
    auto* instance = static_cast<ObjectInstance*>(record);
    // Health at or below 0 ends the call before any sound or damage. This stops a destroyed object
    // from spawning its parts twice, and objects built with such health ignore contacts
    // altogether.
    if (!instance || instance->health <= 0.0f) return;
    const int side = sideOf(joint, instance->ref.node());
    if (!side) return;
    if (material.contactSound.node() && joint->normalImpulse > material.contactThreshold) {
        Vector3 at = contactPoint(joint, side);
        playAt(material.contactSound, &at, instance->ref.node(), 0.0f);
    }
    RigidBody* body = PhysicsRef::bodyOf(instance->physics);
    // The first contact that finds a dynamic body starts its removal: at once when unseen,
    // otherwise through a timer that checks again later. The flag keeps further contacts from
    // adding more timers.
    if (body && (body->flags & kBodyDynamic) && !(instance->flags & kObjectRemovalScheduled)) {
        if (requestedDetailBelowThreshold(instance))
            gameWorld().queueDestroy(instance->ref);
        else
            GameRef::addTimer(instance->ref, gameWorld().simulatedTime() + kRemovalCheckDelay, kTimerEventCode,
                              EventParam::ofInt(kTimerRemovalCheck), nullptr);
        instance->flags |= kObjectRemovalScheduled;
    }
    instance->health -= damage;
    if (instance->health > 0.0f) return;
    // The instance is still used after this call, so the code depends on the destruction being
    // queued rather than immediate. Setting health to 0 afterwards makes later contacts return
    // early.
    gameWorld().queueDestroy(instance->ref);
    spawnParts(instance);
    instance->health = 0.0f;
}

void ObjectType::spawnParts(ObjectInstance* instance) {
    ResourceNode* node = instance->ref.node();
    if (!node) return;
    ResourceRef parent;
    // The parts are created under the object's parent, as its siblings, so they do not hang below
    // the node that is about to go.
    parent.set(node->parent());
    const RigidBody* main = physicsBodyOf(instance->mainBodyNode.node());
    // The main entry is used only when its body exists; without one the parts are placed from the
    // creation pose.
    const BodyDef* mainEntry = main && mainBody >= 0 ? &bodies[mainBody] : nullptr;
    Matrix34 m;
    m.fromYpr(instance->orientation);
    for (int i = 0; i < bodyCount; ++i) {
        const BodyDef& b = bodies[i];
        if (b.kind != kBodyNested || !b.resource.node()) continue;
        Vector3 p;
        Matrix34 r;
        if (mainEntry) {
            // Relative to the main entry, then carried by the main body's current pose.
            Matrix34 back;
            back.setTranspose(mainEntry->orientation);
            Matrix34 local;
            local.setProduct(back, b.orientation);
            Vector3 d;
            d.sub(b.position, mainEntry->position);
            Vector3 q;
            q.rotate(back, d);
            r.setProduct(main->getRotation(), local);
            main->localToWorld(&q, p);
        } else {
            // Rotate first, then translate: an unrotated object at (10,0,0) with an entry at
            // (3,0,0) puts the part at (13,0,0).
            p.rotate(m, b.position);
            p.add(instance->position);
            r.setProduct(m, b.orientation);
        }
        Ypr a;
        a.fromMatrix(r);
        char text[kMessageSize];
        // The field order matches what buildInstance() scans, so a nested object can read its pose
        // from it. Passing the seed on gives it the same seed for picking its variants.
        formatText(text, "%.3f,%.3f,%.3f,%.3f,%.3f,%.3f,%d", static_cast<double>(p.x), static_cast<double>(p.y),
                   static_cast<double>(p.z), static_cast<double>(a.y), static_cast<double>(a.p), static_cast<double>(a.r),
                   instance->seed);
        createGameInstanceNode(parent, b.resource, text, "sub");
    }
}

int ObjectType::handleEvent(InstanceData* record, const ResourceRef&, int code, const EventParam& param) {
    auto* instance = static_cast<ObjectInstance*>(record);
    if (!instance) return 1;
    switch (code & kEventKindMask) {
    case kEventContact:
        if (const auto* joint = static_cast<const Joint*>(param.record(kEventRecordJoint)))
            contact(instance, joint, joint->normalImpulse * kDamagePerImpulse, -1);
        break;
    case kEventImpact: {
        float damage = 0.0f;
        unsigned number = 0;
        // The text holds the damage and a hexadecimal joint number: "12.5,1a" means 12.5 damage at
        // joint 26. Without a number there is no joint, the side is 0 and the event ends before
        // any damage is applied.
        if (const char* text = param.text()) scanText(text, "%f,%x", &damage, &number);
        const Joint* joint = number ? Joint::ofNumber(number) : nullptr;
        const int side = sideOf(joint, instance->ref.node());
        if (!side) break;
        Vector3 direction = joint->normal;
        direction.scale(direction, side == 2 ? 1.0f : -1.0f);
        Vector3 at = contactPoint(joint, side);
        if (material.impactSound.node()) playAt(material.impactSound, &at, instance->ref.node(), 0.0f);
        instance->health -= damage;
        // A fatal impact doubles the direction before the impulse is formed, so for a unit normal
        // the push grows from 20 to 40.
        if (instance->health <= 0.0f) {
            direction.scale(direction, 2.0f);
            gameWorld().queueDestroy(instance->ref);
        }
        // A non-zero side proves that this body exists, so it needs no null test.
        RigidBody* body = side == 1 ? joint->first() : joint->second();
        Vector3 point = side == 1 ? joint->pointA : joint->pointB;
        // The struck body may be a child of a compound, so the impulse goes to the root that
        // carryUp() returns, with the point passed through the same call.
        RigidBody* root = body->carryUp(point);
        Vector3 impulse;
        impulse.scale(direction, kImpactPush);
        root->addImpulse(impulse, &point);
        // A sleeping root is woken after the impulse, and its next state is marked out of date
        // because the impulse changed what it was computed from.
        if (root->isAsleep()) root->wake();
        root->nextState().flags &= ~kStateUpToDate;
        break;
    }
    case kEventText: {
        char word[64] = "";
        if (const char* text = param.text()) scanText(text, "%s", word);
        break;  // no command is known
    }
    case kEventCollisionBegins: {
        const auto* joint = static_cast<const Joint*>(param.record(kEventRecordJoint));
        const int side = sideOf(joint, instance->ref.node());
        if (!side) break;
        const RigidBody* other = side == 1 ? joint->second() : joint->first();
        if (!other || !other->owner.node()) break;
        ResourceRef answer;
        // The other object decides whether it can take the pickup: an answer of 0 to query 24
        // leaves this object in place.
        if (!gameWorld().getInfo(other->owner, 24, &answer)) break;
        char text[kMessageSize];
        formatText(text, "pickup %s %d", powerupName, powerupValue);
        gameWorld().sendEvent(other->owner, instance->ref, kEventText, EventParam::ofText(text), nullptr);
        gameWorld().queueDestroy(instance->ref);
        // The object exists until the queued destruction runs; clearing its event mask keeps
        // another collision from granting the pickup again meanwhile.
        GameRef::clearEventMask(instance->ref, kEventKindMask);
        playAt(powerupSound, nullptr, instance->ref.node(), 0.0f);
        break;
    }
    case kEventTimer: {
        const int value = param.asInt();
        if ((value & 0xffff) == kTimerRandomSound) {
            // The upper 16 bits carry the sound's index and the lower 16 the timer kind, as
            // armRandomSound() packs them. The range test guards the array against a value that
            // does not fit this type.
            const int index = value >> 16;
            if (index < 0 || index >= randomSoundCount) break;
            const RandomSoundDef& r = randomSounds[index];
            float delay = r.minDelay + randomUnit() * r.delayRange;
            // Scales a 15-bit random number to an index below the count: with 3 sounds, 0 gives 0,
            // 16384 gives 1 and 32767 gives 2.
            const int next = ((std::rand() & 0x7fff) * randomSoundCount) >> 15;
            if (r.activeAt(gameTimeOfDay())) {
                Vector3 at = bodyPosition(instance);
                playAt(r.sound, &at, instance->ref.node(), r.radius);
            } else {
                // Outside its hours the sound is skipped, but the chain goes on with a wait of 30
                // to just under 90.
                delay = 30.0f + randomUnit() * 60.0f;
            }
            // Each timer fires once, so the chain of sounds ends unless the next one is armed
            // here. The delay comes from the current sound although the next may be a different
            // one.
            armRandomSound(instance, next, delay);
        } else if (value == kTimerRemovalCheck) {
            // Repeats the test from contact() until the requested detail falls below the
            // threshold, so a loose object disappears only when it counts as unseen.
            if (requestedDetailBelowThreshold(instance))
                gameWorld().queueDestroy(instance->ref);
            else
                GameRef::addTimer(instance->ref, gameWorld().simulatedTime() + kRemovalCheckDelay, kTimerEventCode,
                                  EventParam::ofInt(kTimerRemovalCheck), nullptr);
        }
        break;
    }
    default:
        break;
    }
    return 1;
}

void ObjectType::animate(InstanceData* record, float) {
    auto* instance = static_cast<ObjectInstance*>(record);
    if (!instance || !loopSound.node()) return;
    if (!RandomSoundDef::hoursHold(loopFromSecond, loopToSecond, gameTimeOfDay())) return;
    // Read anew on each call so that the loop sound follows a moving body.
    Vector3 at = bodyPosition(instance);
    const ResourceNode* node = instance->ref.node();
    SfxRef::play(loopSound, 1.0f, 1.0f, 3, &at, node ? static_cast<int>(node->id) : 0, loopRadius, nullptr, nullptr);
}

int ObjectType::getInfo(InstanceData* record, int code, void* out) {
    auto* instance = static_cast<ObjectInstance*>(record);
    switch (code) {
    case 1:
        if (!instance) return 0;
        // The type of out is checked before the cast because callers pass different kinds of
        // argument through the same void pointer. The id is returned even when out is null.
        if (out && queryArgumentOf(out) == QueryArgument::Engine) static_cast<ResourceRef*>(out)->set(instance->physics.node());
        return static_cast<int>(instance->physics.id());
    case 6:
        if (out && queryArgumentOf(out) == QueryArgument::Engine) static_cast<ResourceRef*>(out)->set(typeRef.node());
        return static_cast<int>(typeRef.id());
    case 7:
        return isPowerup ? 8 : 1;
    case 15: {
        // A maximum of 0 would divide by zero, so it reports 0 percent.
        if (!instance || maxHealth == 0.0f) return 0;
        // Truncates toward zero: 30 of 80 is 37.5 and gives 37. The limits are applied before the
        // cast because converting a double outside the int range is undefined.
        const double percent = std::trunc(static_cast<double>(instance->health) * 100.0 / maxHealth);
        return percent >= 2147483647.0 ? 2147483647 : percent <= -2147483648.0 ? -2147483647 - 1 : static_cast<int>(percent);
    }
    default:
        return 0;
    }
}
