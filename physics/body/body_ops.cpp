// The body operations every other part of the engine reads and changes bodies through: points and
// velocities, force and impulse accumulation, placing attached bodies, waking and sleeping.
#include "physics/body/rigid_body.h"

#include "physics/geometry/inertia.h"
#include "physics/geometry/vec.h"
#include "physics/physics_world.h"
#include "physics/tree/world_tree.h"

// Reads and changes the motion state of rigid bodies. Forces and torques add up in the current
// state, while impulses change its velocities at once. Angular momentum and angular velocity are
// tied by the world inverse inertia, so that matrix must match the rotation before either is
// derived from the other. Attached bodies take their pose from the parent, top down, and waking or
// sleeping passes down the same child lists.
void BodyState::setAngularVelocity(const Vector3& w) {
    angularVelocity = w;
    Matrix34 inertia;
    invertInertia(worldInverseInertia, inertia);
    angularMomentum = vec::rotate(inertia, w);
}

// A null point stands for the body's own position.
void RigidBody::localToWorld(const Vector3* p, Vector3& out) const {
    const BodyState& c = currentState();
    out = p ? vec::add(vec::rotate(c.rotation, *p), c.position) : c.position;
}

void RigidBody::nextLocalToWorld(const Vector3* p, Vector3& out) const {
    const BodyState& n = nextState();
    out = p ? vec::add(vec::rotate(n.rotation, *p), n.position) : n.position;
}

void RigidBody::rotateToWorld(const Vector3* d, Vector3& out) const {
    out = d ? vec::rotate(currentState().rotation, *d) : Vector3{};
}

void RigidBody::pointVelocity(int which, const Vector3* p, Vector3& out) const {
    // Placing an attached body writes its pose but not its velocities, so the point is carried
    // into the parent's frame and asked there, up to the first body that is not attached.
    if ((flags & kBodyAttached) && attachment && parent) {
        Vector3 q = p ? vec::add(vec::rotate(attachment->matrix, *p), attachment->offset) : attachment->offset;
        parent->pointVelocity(which, &q, out);
        return;
    }
    const BodyState& s = which == 0 ? currentState() : nextState();
    // With angular velocity (0, 2, 0) and a rotated point (1, 0, 0) the spin adds (0, 0, -2).
    out = p ? vec::add(s.velocity, vec::cross(s.angularVelocity, vec::rotate(s.rotation, *p))) : s.velocity;
}

void RigidBody::getPointVelocity(const Vector3* p, Vector3& out) const { pointVelocity(0, p, out); }
void RigidBody::nextPointVelocity(const Vector3* p, Vector3& out) const { pointVelocity(1, p, out); }

// F is in world axes but p in body axes; without p the force causes no torque.
void RigidBody::addForceAtBodyPoint(const Vector3& F, const Vector3* p) {
    BodyState& c = currentState();
    c.force = vec::add(c.force, F);
    if (p) c.torque = vec::add(c.torque, vec::cross(vec::rotate(c.rotation, *p), F));
}

// Here r is already a world-axis offset from the body's position and is not rotated.
void RigidBody::addForceAtOffset(const Vector3& F, const Vector3* r) {
    BodyState& c = currentState();
    c.force = vec::add(c.force, F);
    if (r) c.torque = vec::add(c.torque, vec::cross(*r, F));
}

// Both F and p are in body axes, so the force is rotated before it enters either sum.
void RigidBody::addLocalForce(const Vector3& F, const Vector3* p) {
    BodyState& c = currentState();
    Vector3 Fw = vec::rotate(c.rotation, F);
    c.force = vec::add(c.force, Fw);
    if (p) c.torque = vec::add(c.torque, vec::cross(vec::rotate(c.rotation, *p), Fw));
}

void RigidBody::addTorque(const Vector3& t) {
    BodyState& c = currentState();
    c.torque = vec::add(c.torque, t);
}

void RigidBody::addLocalTorque(const Vector3& t) {
    BodyState& c = currentState();
    c.torque = vec::add(c.torque, vec::rotate(c.rotation, t));
}

void RigidBody::addImpulse(const Vector3& J, const Vector3* p) {
    PhysicsShape* s = getShape();
    // Without a shape the linear velocity stays as it is.
    const float inverseMass = s ? s->inverseMass : 0.0f;
    BodyState& c = currentState();
    c.velocity = vec::madd(c.velocity, J, inverseMass);
    if (!p) return;
    c.angularMomentum = vec::add(c.angularMomentum, vec::cross(vec::rotate(c.rotation, *p), J));
    // Derived again from the total momentum, so a stale inertia matrix would distort the whole
    // spin and not just the part added here.
    c.angularVelocity = vec::rotate(c.worldInverseInertia, c.angularMomentum);
}

// Turns the shape's inverse inertia into world axes as R * I * R transposed, so it has to run
// again after the rotation changes. A body without a shape gets zero, and no momentum can then
// spin it.
void RigidBody::updateWorldInertia() {
    BodyState& c = currentState();
    PhysicsShape* s = getShape();
    if (!s) {
        c.worldInverseInertia.zero();
        return;
    }
    Matrix34 rt;
    rt.setTranspose(c.rotation);
    c.worldInverseInertia.setProduct(c.rotation, s->inverseInertia);
    c.worldInverseInertia.postMultiply(rt);
}

namespace {
// The pose of an attached body in one state buffer from its parent's state in the same role.
void poseFromParent(const BodyAttachment& a, const BodyState& parent, BodyState& s) {
    s.position = vec::add(vec::rotate(parent.rotation, a.offset), parent.position);
    s.orientation.setProduct(parent.orientation, a.rotation);
    s.rotation.fromQuaternion(s.orientation);
}

bool isAttachedTo(const RigidBody* b) { return (b->flags & kBodyAttached) && b->attachment && b->parent; }

// The game-object node whose bound is refitted around this body's scene node.
ResourceNode* gameObjectNodeOf(RigidBody* b) {
    // The owner wins; otherwise the parent of the body's node serves, but only if it is a game
    // object.
    if (ResourceNode* n = b->owner.node()) return n;
    ResourceNode* n = b->node.node();
    ResourceNode* up = n ? n->parent() : nullptr;
    return up && up->type == U_IGAME ? up : nullptr;
}
}  // namespace

// Stops at a body that is not attached, without visiting its children. Each parent is placed
// before its children, which read the pose just written.
void RigidBody::placeAttached() {
    if (!isAttachedTo(this)) return;
    poseFromParent(*attachment, parent->currentState(), currentState());
    poseFromParent(*attachment, parent->nextState(), nextState());
    for (RigidBody* c = firstChild; c; c = c->nextSibling) c->placeAttached();
}

// Unlike placeAttached, it goes on to the children of an unattached body, gives both states the
// parent's current pose and refits the scene bounds.
void RigidBody::placeAttachedBoth() {
    if (isAttachedTo(this)) {
        BodyState& c = currentState();
        BodyState& n = nextState();
        const BodyState& pc = parent->currentState();
        poseFromParent(*attachment, pc, c);
        c.time = pc.time;
        n.position = c.position;
        n.orientation = c.orientation;
        n.rotation = c.rotation;
    }
    for (RigidBody* c = firstChild; c; c = c->nextSibling) c->placeAttachedBoth();
    // Tested only after the children are placed, so a body without a shape or node still passes
    // the placement on.
    if (!getShape() || !node.node()) return;
    // The body's own bounds come first because the game object's are refitted around them.
    updateNodeBounds(this);
    if (ResourceNode* object = gameObjectNodeOf(this)) {
        SpatialTree::updateNode(object);
        SpatialTree::relocateNode(object);
    }
}

void RigidBody::wake() {
    if (!(flags & kBodyAsleep)) return;
    flags &= ~kBodyAsleep;
    PhysicsWorld& world = physicsWorld();
    if (!(flags & kBodyAttached)) {
        smoothedForce = vec::make(0.0f, 100000.0f, 0.0f);
        // Only a body directly under the sleeping root changes roots; attached bodies stay with
        // their parent and just lose the flag.
        if (parent && parent == world.sleepingRoot) attachTo(world.activeRoot);
    }
    for (RigidBody* c = firstChild; c; c = c->nextSibling) c->wake();
    for (ListLink* link = world.parkedElements.first(); link;) {
        // Read before the append, which moves the element to another list and changes its link.
        ListLink* next = link->next();
        auto* element = static_cast<WorldElement*>(link);
        // One woken body is enough to bring an element back, even if it also uses a body that
        // still sleeps.
        if (element->usesBody(this)) world.elements.append(element);
        link = next;
    }
}

void RigidBody::sleep() {
    if (flags & kBodyAsleep) return;
    PhysicsWorld& world = physicsWorld();
    if (parent && parent == world.activeRoot) attachTo(world.sleepingRoot);
    flags |= kBodyAsleep;
    BodyState& c = currentState();
    // The momentum must go too, or the next impulse would bring the old spin back through it.
    c.velocity = c.angularVelocity = c.angularMomentum = c.force = c.torque = Vector3{};
    c.flags &= ~kStatePairsTested;
    // Copied after the clearing, so both states hold the same resting pose and no old velocity
    // remains in either.
    nextState() = c;
    for (RigidBody* child = firstChild; child; child = child->nextSibling) child->sleep();
}
