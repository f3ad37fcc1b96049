// Bodies: making them free or attached, the body tree, detaching and deleting.
#include "physics/body/rigid_body.h"

#include "physics/contact/joint.h"
#include "physics/geometry/vec.h"
#include "physics/physics_world.h"

// Clearing flags leaves the state not marked up to date, and the zero inverse inertia stays until
// updateWorldInertia fills it from a shape.
void BodyState::reset() {
    position = velocity = correction = force = angularVelocity = angularMomentum = torque = Vector3{};
    time = 0.0f;
    flags = 0;
    rotation.identity();
    orientation.identity();
    worldInverseInertia.zero();
}

RigidBody::RigidBody() {
    states[0].reset();
    states[1].reset();
}

// The body owns its attachment; children and the shape's body count are handled by
// PhysicsWorld::deleteBody before it gets here.
RigidBody::~RigidBody() { delete attachment; }

// On return p is in the frame of the returned body. With an identity matrix and offset (1, 0, 0),
// p = (0, 2, 0) becomes (1, 2, 0) one level up.
RigidBody* RigidBody::carryUpChain(Vector3& p, bool reportOnlyStops) {
    RigidBody* b = this;
    // A free body linked under a world root has a parent but no kBodyAttached, so the walk ends
    // below the root.
    while ((b->flags & kBodyAttached) && b->attachment && b->parent) {
        // Tested before p is transformed, so p stays in the report-only body's own frame.
        if (reportOnlyStops && (b->flags & kBodyReportOnly)) break;
        p = vec::add(vec::rotate(b->attachment->matrix, p), b->attachment->offset);
        b = b->parent;
    }
    return b;
}

void RigidBody::markStaleAndWake() {
    nextState().flags &= ~kStateUpToDate;
    if (flags & kBodyAsleep) wake();
}

void RigidBody::unlinkFromParent() {
    if (!parent) return;
    // A null prevSibling_ means the body heads the list, so the parent's firstChild must advance
    // instead.
    if (prevSibling_)
        prevSibling_->nextSibling = nextSibling;
    else
        parent->firstChild = nextSibling;
    if (nextSibling) nextSibling->prevSibling_ = prevSibling_;
    parent = nullptr;
    nextSibling = prevSibling_ = nullptr;
}

void RigidBody::linkUnder(RigidBody* p) {
    // Also leaves prevSibling_ null, as the head of a list requires.
    unlinkFromParent();
    if (!p) return;
    parent = p;
    nextSibling = p->firstChild;
    if (nextSibling) nextSibling->prevSibling_ = this;
    p->firstChild = this;
}

// Needs a non-null parent, already linked. With an unrotated parent at (5, 0, 0) and the body at
// (7, 1, 0), the offset is (2, 1, 0).
void RigidBody::attachAtCurrentPose() {
    const BodyState& c = currentState();
    const BodyState& pc = parent->currentState();
    parent->flags |= kBodyHasChildren;
    flags |= kBodyAttached;
    if (!attachment) attachment = new BodyAttachment;
    attachment->body = this;
    attachment->offset = vec::rotateT(pc.rotation, vec::sub(c.position, pc.position));
    Quaternion inverse;
    inverse.setInverse(pc.orientation);
    attachment->rotation.setProduct(inverse, c.orientation);
    attachment->matrix.fromQuaternion(attachment->rotation);
}

void RigidBody::attachTo(RigidBody* newParent) {
    linkUnder(newParent);
    if (!newParent) return;
    PhysicsShape* s = newParent->getShape();
    // Under a root shape the body is only linked and its attachment state is left as it was.
    // Neither case rebuilds the parent's mass or bound.
    if (!s || !(s->flags & kShapeRoot)) attachAtCurrentPose();
}

RigidBody* PhysicsWorld::makeBody(PhysicsShape* shape, const Vector3& position, const Matrix34* rotation) {
    auto* body = new RigidBody;
    if (shape) {
        body->shape.moveTo(shape);
        ++shape->bodyCount;
    }
    const bool isStatic = !shape || shape->isStatic();
    body->responseStep = kWorldMaxStep;
    // The threshold grows with mass: 20 kg gives an inverse mass of 0.05 and a threshold of 2 N s.
    body->impactThreshold = isStatic ? kStaticImpactThreshold : 0.1f / shape->inverseMass;
    BodyState& s = body->states[0];
    s.position = position;
    if (rotation) {
        s.orientation.fromMatrix(*rotation);
        s.orientation.normalize();
    }
    // Derived from the normalized quaternion, not copied from the argument, so that matrix and
    // orientation agree.
    s.rotation.fromQuaternion(s.orientation);
    s.time = time;
    s.flags = kStateUpToDate;
    body->current = 0;
    // Works on the current state, so it follows the choice of buffer and the rotation, and
    // precedes the copy into the second buffer.
    body->updateWorldInertia();
    if (!isStatic) body->flags |= kBodyDynamic;
    if (shape) {
        if (shape->flags & kShapeNoCollision) body->flags |= kBodyNoCollision;
        if (shape->flags & kShapeSimple) body->flags |= kBodySimple;
        if (shape->flags & kShapeNoGravity) body->flags |= kBodyNoGravity;
    }
    body->states[1] = s;
    ++bodyCount;
    return body;
}

RigidBody* PhysicsWorld::createBody(PhysicsShape* shape, const Vector3& position, const Matrix34* rotation) {
    RigidBody* body = makeBody(shape, position, rotation);
    // Static and shapeless bodies stay outside the trees.
    if ((body->flags & kBodyDynamic) && activeRoot) body->linkUnder(activeRoot);
    return body;
}

RigidBody* PhysicsWorld::createAttachedBody(RigidBody* parent, PhysicsShape* shape, const Vector3& position,
                                            const Matrix34* rotation) {
    RigidBody* body = makeBody(shape, position, rotation);
    if (parent) {
        body->linkUnder(parent);
        body->attachAtCurrentPose();
    }
    return body;
}

void PhysicsWorld::detachBody(RigidBody* body) {
    if (!body) return;
    // Saved because unlinking clears parent, and the rebuild must run after it so that the sums no
    // longer include this body.
    RigidBody* former = body->parent;
    body->unlinkFromParent();
    if (!(body->flags & kBodyAttached)) return;
    delete body->attachment;
    body->attachment = nullptr;
    body->flags &= ~kBodyAttached;
    if (former) rebuildCompound(former);
    body->updateWorldInertia();
    BodyState& c = body->currentState();
    // Keeps the angular velocity and recomputes the momentum to match the inertia just updated.
    c.setAngularVelocity(c.angularVelocity);
}

int PhysicsWorld::deleteBody(RigidBody* body) {
    if (!body) return 0;
    body->unlinkFromParent();
    // Unlinking advances firstChild, so the loop ends once the whole subtree is deleted, children
    // before their parent.
    while (RigidBody* child = body->firstChild) {
        child->unlinkFromParent();
        deleteBody(child);
    }
    body->owner.release();
    body->node.release();
    FeatureCache::destroyAllOfBody(body);
    while (Joint* j = body->firstContact) j->unlinkFromFirst();
    body->clear();
    if (PhysicsShape* s = body->getShape()) {
        body->shape.unlink();
        // A flagged shape goes with its last body: a count of 2 drops to 1 and keeps it, 1 drops
        // to 0 and deletes it.
        if (--s->bodyCount < 1 && (s->flags & kShapeDeletedWithBody)) deleteShape(s);
    }
    --bodyCount;
    delete body;
    return 1;
}
