/*
 * Passes the game world's calls for stepping, water, body state and static bodies on to the one
 * world of physicsWorld(). installPhysics hands the service over; init then starts the world and
 * sets two event hooks, which shutdown takes back. The service has no fields of its own: values
 * are read from and written to the shared world, and instance references are resolved to bodies on
 * each call.
 */
#include "physics/service/physics_service.h"

#include "framework/world/events.h"
#include "framework/world/game_world.h"
#include "physics/instance/physics_instance.h"
#include "physics/physics_world.h"
#include "physics/tree/world_tree.h"
#include "physics/instance/handle_ops_physics.h"
#include "resources/typed/physics_body_node.h"

namespace {

// The game object of the body of a contact record that is not the target's.
bool otherObject(const EventParam& param, std::uint32_t targetId, bool followAttached, ResourceRef* out) {
    const auto* joint = static_cast<const Joint*>(param.record(kEventRecordJoint));
    if (!joint || !out) return false;
    RigidBody* a = joint->first();
    RigidBody* b = joint->second();
    // Deleting a body nulls the links to it, so a contact record can outlive one of its sides.
    if (!a || !b) return false;
    // For a part of a compound this gives the owner of the whole chain, not of the part.
    if (followAttached) {
        a = a->attachmentRoot();
        b = b->attachmentRoot();
    }
    ResourceNode* first = a->owner.node();
    // With target 7 and owners 7 and 9 the first matches the target, so 9 is given; with owners 9
    // and 7 the first is given. When the first body has no owner the second's is used, which may
    // be empty too, although the result is still true.
    out->set(first && first->id != targetId ? first : b->owner.node());
    return true;
}

EventParam contactOfNumber(std::uint32_t number) {
    Joint* joint = Joint::ofNumber(number);
    // A number that no longer finds a joint gives an empty parameter.
    return joint ? EventParam::ofRecord(joint, kEventRecordJoint) : EventParam();
}

}  // namespace

WorldPhysics& physicsService() {
    static WorldPhysics service;
    return service;
}

void installPhysics(GameWorld& world) {
    // Also done in init; here it makes the node kind known before the game world starts.
    registerPhysicsInstanceNodes();
    world.setPhysics(&physicsService());
}

void WorldPhysics::init() {
    registerPhysicsInstanceNodes();
    physicsWorld().init();
    eventHooks().otherObject = otherObject;
    eventHooks().contactOfNumber = contactOfNumber;
}

void WorldPhysics::shutdown() {
    physicsWorld().shutdown();
    if (eventHooks().otherObject == otherObject) eventHooks().otherObject = nullptr;
    if (eventHooks().contactOfNumber == contactOfNumber) eventHooks().contactOfNumber = nullptr;
}

float WorldPhysics::maxStep() { return physicsWorld().maxStep; }
float WorldPhysics::time() { return physicsWorld().time; }
void WorldPhysics::setTime(float seconds) { physicsWorld().time = seconds; }
void WorldPhysics::markNewFrame() { physicsWorld().markNewFrame(); }
int WorldPhysics::step(float dt) { return physicsWorld().step(dt); }
float& WorldPhysics::cost() { return physicsWorld().cost; }

void WorldPhysics::queueRefresh(const ResourceRef& object) {
    if (object.node()) queueNodeRefresh(object);
}

// Answers from the current buffer, which holds the start-of-step values until the step's end swaps
// the two. Each output may be null, and on false none is written.
bool WorldPhysics::bodyState(const ResourceRef& physicsInstance, Vector3* position, Vector3* velocity,
                             Matrix34* rotation) {
    const RigidBody* body = physicsBodyOf(physicsInstance.node());
    if (!body) return false;
    const BodyState& c = body->currentState();
    if (position) *position = c.position;
    if (velocity) *velocity = c.velocity;
    if (rotation) *rotation = c.rotation;
    return true;
}

void WorldPhysics::setWater(const Vector3& point, const Vector3& normal, float buoyancy, float drag) {
    PhysicsWorld& world = physicsWorld();
    // Both factors must be positive: a buoyancy of 300 with a drag of 0 turns the water off and
    // leaves the plane, factors and limits as they were. Turning it on drops the limits, so
    // addWaterLimit has to be called afterwards. The null velocity keeps the present one.
    if (buoyancy > 0.0f && drag > 0.0f) {
        world.setWater(buoyancy, drag, &normal, &point, nullptr);
        world.waterOn = 1;
    } else {
        world.waterOn = 0;
    }
}

void WorldPhysics::addWaterLimit(const Vector3& point, const Vector3& normal) {
    physicsWorld().addWaterLimit(point, normal);
}

bool WorldPhysics::createStaticBody(ResourceRef& ref, const ResourceRef& parent, int kind, const Vector3& size,
                                    const ResourceRef* resource, const char* name) {
    // Tested before a shape is made, so that there is nothing to undo.
    if (!physicsHandleHooks().createInstance) return false;  // a body nobody could name
    PhysicsWorld& world = physicsWorld();
    // Mass 0 makes the body static. A given resource takes precedence, and kind and size are then
    // ignored.
    PhysicsShape* shape = resource ? world.createShapeFromNode(0.0f, *resource)
                                   : world.createShape(0.0f, kind, size.x, size.y, size.z, nullptr);
    // With a resource this can be temporary, as its data may not be available this frame.
    if (!shape) return false;
    // The service keeps no pointer to the shape, so its life is tied to the body's.
    shape->flags |= kShapeDeletedWithBody;
    return PhysicsRef::create(ref, parent, shape, Vector3{0.0f, 0.0f, 0.0f}, nullptr, name) != 0 && ref.node();
}

void WorldPhysics::placeBody(const ResourceRef& physicsInstance, const Vector3& position, const Matrix34& rotation) {
    if (!PhysicsRef::getInstance(physicsInstance)) return;
    RigidBody* body = PhysicsRef::bodyOf(physicsInstance);
    if (!body) return;
    body->currentState().position = position;
    body->nextState().position = position;
    body->currentState().rotation = rotation;
    // The state stores the rotation as a matrix and as an orientation, and the two must agree.
    body->currentState().orientation.fromMatrix(rotation);
    // Static bodies are found through their scene nodes, so without new bounds the broad phase
    // would look for the body at its old place.
    RigidBody::updateNodeBounds(body);
}
