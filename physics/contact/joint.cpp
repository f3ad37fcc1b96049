// The contact joint's own operations: making, releasing, relaxing, and the constraint-row
// operations of the dense solve (which nothing in this engine feeds: contacts are relaxed).
#include "physics/contact/joint.h"

#include "physics/contact/relax_rules.h"

#include "physics/geometry/vec.h"
#include "physics/physics_world.h"
#include "physics/world/face_shape.h"

#include <algorithm>
#include <cmath>

// Runs a contact between two bodies from its making to its release, mostly by relaxation. A
// relaxation carries the two contact points up to the roots of the bodies' attachment chains,
// decides which roots may respond, applies impulse or force and friction, then corrects positions.
// Velocity changes go into the roots' next states at once, so each contact meets what earlier ones
// left. Version counters on the roots let a contact that changed nothing count as settled until
// something else touches them. The row operations share the target and solution vectors and build
// on one another: target, then solution, then its application.
Joint::~Joint() {
    unlinkFromFirst();
    if (number_) handles().remove(number_);
    // The last joint of the list fills the hole, so removal needs no search. Removing slot 1 of 4
    // moves the joint of slot 3 into slot 1, and its sumsSlot must follow or its own removal would
    // hit the wrong entry.
    if (sumsSlot >= 0) {
        std::vector<Joint*>& joints = summed();
        Joint* last = joints.back();
        joints[sumsSlot] = last;
        last->sumsSlot = sumsSlot;
        joints.pop_back();
    }
}

void Joint::clearFrameSums() {
    for (Joint* j : summed()) {
        j->normalImpulse = j->normalForce = j->frictionForce = 0.0f;
        // Without the reset to -1, noteFrameSums would take the joint as still listed and its
        // later sums would never be cleared.
        j->sumsSlot = -1;
    }
    summed().clear();
}

CollisionGeometry* Joint::secondGeometry() const {
    // A face shape takes precedence over the second body's own geometry.
    if (FaceShape* f = faceShape.owner<FaceShape>()) return &f->geometry;
    const RigidBody* b = second();
    return b ? b->geometry() : nullptr;
}

// The links are set first because secondGeometry reads them when the friction and restitution are
// worked out. The joint is not put into the first body's chain here; linkToFirst does that.
void Joint::init(RigidBody* a, RigidBody* b, FaceShape* face, PolyFeature* fa, PolyFeature* fb, const Vector3& pa,
                 const Vector3& pb, const Vector3& n, float g, float s) {
    type = kElementNewContact;
    bodyA.moveTo(a);
    bodyB.moveTo(b);
    faceShape.moveTo(face);
    featureA = fa;
    featureB = fb;
    pointA = pa;
    pointB = pb;
    normal = n;
    gap = g;
    spare = s;
    flags = 0;
    if (face) {
        flags |= kJointOnFace;
        ++face->useCount;
    }
    const CollisionGeometry* ga = a ? a->geometry() : nullptr;
    const CollisionGeometry* gb = secondGeometry();
    if (a && b && ga && gb) {
        // Frictions of 0.4 and 0.8 give 0.4; collision coefficients of 0.2 and 0.6 give a
        // restitution of 0.4.
        friction = std::fmin(ga->friction, gb->friction);
        restitution = 0.5f * (ga->collisionCoefficient + gb->collisionCoefficient);
    } else {
        friction = restitution = 0.5f;
    }
    rows = 1;
    target.resize(1);
    solution.resize(1);
    normalImpulse = normalForce = frictionForce = 0.0f;
}

// The handle number and the place in the sums list stay until the destructor. Its second
// unlinkFromFirst then finds prevOfA_ null and does nothing.
int Joint::detach() {
    unlinkFromFirst();
    bodyA.unlink();
    bodyB.unlink();
    faceShape.unlink();
    target.destroy();
    solution.destroy();
    return 1;
}

// The null test comes first because a null body would otherwise match a joint whose link is empty.
int Joint::usesBody(const RigidBody* body) { return body && (body == first() || body == second()) ? 1 : 0; }

int Joint::isValid() {
    if (!first() || !second()) return 0;
    // The flag remembers that a face shape was given, which tells a lost one from a contact that
    // never had one.
    if ((flags & kJointOnFace) && !faceShape.owner()) return 0;
    return 1;
}

// Puts the joint at the head of the body's chain, leaving any chain it was in. A null body only
// unlinks it.
void Joint::linkToFirst(RigidBody* a) {
    unlinkFromFirst();
    if (!a) return;
    chainBody_ = a;
    nextOfA_ = a->firstContact;
    if (nextOfA_) nextOfA_->prevOfA_ = &nextOfA_;
    // prevOfA_ holds the address of the pointer that leads to this joint: the body's firstContact,
    // or the nextOfA_ of the joint before it. Unlinking therefore needs no special case for the
    // head, and a null prevOfA_ means not linked.
    prevOfA_ = &a->firstContact;
    a->firstContact = this;
}

void Joint::unlinkFromFirst() {
    if (!prevOfA_) return;
    *prevOfA_ = nextOfA_;
    if (nextOfA_) nextOfA_->prevOfA_ = prevOfA_;
    nextOfA_ = nullptr;
    prevOfA_ = nullptr;
    chainBody_ = nullptr;
}

Handle Joint::number() {
    // A failed add leaves number_ at 0, so the next call tries again.
    if (!number_) number_ = handles().add(this, kHandleKind);
    return number_;
}

Joint* Joint::ofNumber(Handle number) { return handles().get<Joint>(number); }

// The lever and inertia come from the current pose, while the velocities changed are those of the
// next state. With an inverse mass of 0.5, an impulse of 4 N s adds 2 m/s.
void Joint::feelInNext(RigidBody* root, const Vector3& J, const Vector3& p) {
    BodyState& n = root->nextState();
    const BodyState& c = root->currentState();
    n.velocity = vec::madd(n.velocity, J, root->getShape()->inverseMass);
    n.angularVelocity = vec::add(n.angularVelocity, vec::rotate(c.worldInverseInertia, vec::cross(vec::rotate(c.rotation, p), J)));
}

// With an inverse mass of 0.5, an inverse inertia of 2 about every axis and a lever of 1 m at
// right angles to dir, this gives 0.5 + 2 = 2.5. It does not ask whether root can move; the caller
// must.
float Joint::inverseMassAlong(const RigidBody* root, const Vector3& p, const Vector3& dir) {
    const BodyState& c = root->currentState();
    const Vector3 r = vec::rotate(c.rotation, p);
    const Vector3 turn = vec::rotate(c.worldInverseInertia, vec::cross(r, dir));
    return root->getShape()->inverseMass + vec::dot(vec::cross(turn, r), dir);
}

namespace {
// Whether root rests on the ground (as of this step or the last) and a push along dir drives it
// into it.
bool pressedIntoGround(const RigidBody* root, const Vector3& dir, int stepNo) {
    return root->groundStep >= stepNo - 1 && vec::dot(dir, root->groundNormal) < -0.5f;
}

float massOf(const RigidBody* root) {
    const float m1 = root->getShape()->inverseMass;
    // An inverse mass of zero counts as infinite mass, so such a body is never the lighter one in
    // the ratio tests of relaxRoots.
    return m1 > 0.0f ? 1.0f / m1 : INFINITY;
}

// A root as the relaxation of a joint reads and changes it: its two states.
struct BodyRef {
    RigidBody* root;
    BodyState* c;
    BodyState* n;

    Vector3& velocity() const { return n->velocity; }
    Vector3& angularVelocity() const { return n->angularVelocity; }
    const Matrix34& inverseInertia() const { return c->worldInverseInertia; }
    Vector3& force() const { return c->force; }
    Vector3& torque() const { return c->torque; }
    bool upToDate() const { return (n->flags & kStateUpToDate) != 0; }
    std::uint32_t& version() const { return root->relaxVersion; }
};
}  // namespace

struct Joint::Sides : relax::Sides<BodyRef> {
    // A side's lever from the poses (lever), or as kept from earlier in the round.
    static void place(relax::Side<BodyRef>& side, RigidBody* body, bool moves, Lever& lever, bool kept, const Vector3& p,
                      const Vector3& normal) {
        side.body = {body, &body->currentState(), &body->nextState()};
        side.active = moves;
        // Kept levers are valid only for the same root, point and normal, which relaxRoots and
        // forgetLevers see to.
        if (!kept) {
            side.r = lever.r = vec::rotate(side.body.c->rotation, p);
            lever.turn = vec::dot(side.turning(normal), normal);
        }
        side.r = lever.r;
        side.turnAlongNormal = lever.turn;
        if (moves) side.m1 = body->getShape()->inverseMass;
    }
};

// A new contact: the rebound impulse of the approach, and friction within the load it gives.
int Joint::strike(Sides& s, const Vector3& pa, const Vector3& pb, float h) {
    const float vn = vec::dot(s.dv(), normal);
    // The normal points from B to A, so a negative vn is an approach. The first 0.2 m/s is
    // ignored: with restitution 0.5, vn = -2.2 gives c = 1.5 x 2.0 = 3.0, leaving the bodies
    // parting at 0.8 m/s, while vn = -0.2 gives nothing.
    const float c = vn < -0.2f ? -(1.0f + restitution) * (vn + 0.2f) : 0.0f;
    if (c <= 0.0f) return 0;
    const float K = s.inverseMass(normal);
    if (K <= 0.0f) return 0;
    // The wanted velocity change over the summed inverse mass is the impulse: 3.0 / 1.5 = 2 N s.
    const float lambda = c / K;
    const Vector3 J = vec::scale(normal, lambda);
    // Counted for a root that can move even when its side is inactive, so contacts that saw the
    // old version are no longer settled.
    if (s.a.body.root->canMove()) ++s.a.body.root->relaxVersion;
    if (s.b.body.root->canMove()) ++s.b.body.root->relaxVersion;
    if (s.a.active) {
        s.a.body.root->addImpulse(J, &pa);
        // The friction below reads the next velocities, so the impulse has to be felt there before
        // it is worked out.
        feelInNext(s.a.body.root, J, pa);
    }
    if (s.b.active) {
        s.b.body.root->addImpulse(vec::neg(J), &pb);
        feelInNext(s.b.body.root, vec::neg(J), pb);
    }
    normalImpulse += lambda;
    // A small rebound has been applied by now but still reports 0, so by itself it does not keep
    // the contact unsettled.
    int result = c > relax::kSettled ? 1 : 0;
    // The impulse as a mean force over the step: 2 N s in 0.02 s is 100 N.
    const float N = (1.0f / h) * lambda;
    if (N <= 0.001f || friction <= 0.0f) return result;
    // Friction works on the sliding the normal response left: an impulse off the centre turns
    // the body, and that changes the point's sliding too.
    const Vector3 after = s.dv();
    const Vector3 vt = vec::madd(after, normal, -vec::dot(after, normal));
    const float vt2 = vec::length2(vt);
    if (vt2 <= 0.001f) return result;
    const float speed = std::sqrt(vt2);
    const Vector3 t = vec::scale(vt, 1.0f / speed);
    const float Kt = s.inverseMass(t);
    if (Kt <= 0.0f) return result;
    // The force that would stop the sliding within one step. A speed of 3 m/s with Kt = 1.5 and h
    // = 0.02 needs 100 N; under a load of 100 N and friction 0.5 it is cut to 50 N and the result
    // is 2.
    float F = (1.0f / h) * (speed / Kt);
    result = 1;
    if (F > N * friction) {
        F = N * friction;
        result = 2;
    }
    s.push(vec::scale(t, -F), h);
    frictionForce += F;
    return result;
}

// Must run after the relaxation, which may itself raise the versions; read earlier, they would
// make the contact look disturbed by its own work.
void Joint::seen(const RigidBody* ra, const RigidBody* rb) {
    seenRound_ = relaxRound_;
    seenRootA_ = ra;
    seenRootB_ = rb;
    if (ra) {
        seenA_ = ra->relaxVersion;
        seenB_ = rb->relaxVersion;
    }
}

bool Joint::quietIn(int stepNo) const {
    RigidBody* a = first();
    RigidBody* b = second();
    // Asked of the contact roots, since an attached body moves with its root. A missing body gives
    // false.
    return a && b && a->contactRoot()->quietIn(stepNo) && b->contactRoot()->quietIn(stepNo);
}

int Joint::relax() {
    if (type != kElementNewContact && type != kElementContact) return 0;
    if (!withinReach()) {
        // Null roots count as settled for this round, so a contact out of reach is not tried again
        // in it.
        seen(nullptr, nullptr);
        return 0;
    }
    RigidBody* a = first();
    RigidBody* b = second();
    // Copies, because carryUp rewrites them for the root's frame while pointA and pointB must stay
    // in the bodies' own frames.
    Vector3 pa = pointA, pb = pointB;
    RigidBody* ra = a->carryUp(pa, true);
    RigidBody* rb = b->carryUp(pb, true);
    const int result = relaxRoots(ra, pa, rb, pb);
    // Settled when it changed nothing that matters: relaxed again with nothing else changed, it
    // would change nothing either.
    if (result == 0) seen(ra, rb);
    else seenRound_ = 0;
    return result;
}

int Joint::relaxRoots(RigidBody* ra, const Vector3& pa, RigidBody* rb, const Vector3& pb) {
    // Comes before anything that may write the sums, including the report-only returns below.
    noteFrameSums();
    bool activeA = ra->canMove(), activeB = rb->canMove();
    // At least one root must be both movable and awake, or there is nothing to relax.
    if (!(activeA && !ra->isAsleep()) && !(activeB && !rb->isAsleep())) return 0;
    if (ra->flags & kBodyReportOnly) {
        // A report-only root takes no push. The sum is only lifted past its impact threshold: a
        // threshold of 10 adds 11.
        if (type == kElementNewContact) normalImpulse += 1.1f * ra->impactThreshold;
        return 0;
    }
    if (rb->flags & kBodyReportOnly) {
        if (type == kElementNewContact) normalImpulse += 1.1f * rb->impactThreshold;
        return 0;
    }

    // The poses stay put within a round (the states are integrated between rounds, and the
    // refresh that moves the points comes before it): the levers are worked out once in it.
    const bool kept = leverRound_ == relaxRound_ && leverRoots_[0] == ra && leverRoots_[1] == rb;
    leverRound_ = relaxRound_;
    leverRoots_[0] = ra;
    leverRoots_[1] = rb;
    Sides sides;
    Sides::place(sides.a, ra, activeA, levers_[0], kept, pa, normal);
    Sides::place(sides.b, rb, activeB, levers_[1], kept, pb, normal);
    // A sleeping body bears what rests on it as the ground would; only a blow wakes it. Were it
    // woken by every touch of a body still settling on it, a stack would never sleep.
    if (((activeA && ra->isAsleep()) || (activeB && rb->isAsleep())) &&
        vec::dot(sides.dv(), normal) >= -relax::kWakeSpeed) {
        // From here a gently touched sleeper takes no impulse, is not marked stale and is not
        // woken, while the awake side goes on responding.
        activeA = sides.a.active = activeA && !ra->isAsleep();
        activeB = sides.b.active = activeB && !rb->isAsleep();
    }

    PhysicsWorld& world = physicsWorld();
    const int stepNo = world.stepCounter;
    // A light body caught between the ground and a much heavier one is treated as immovable for
    // this contact, so the heavy body rests on it instead of driving it into the ground. A is
    // pushed along the normal, B against it.
    if (activeA && activeB) {
        const float ma = massOf(ra), mb = massOf(rb);
        if (ma * relax::kHeldUnderRatio < mb && pressedIntoGround(ra, normal, stepNo))
            activeA = sides.a.active = false;
        else if (mb * relax::kHeldUnderRatio < ma && pressedIntoGround(rb, vec::neg(normal), stepNo))
            activeB = sides.b.active = false;
    } else if (activeA != activeB && !(activeA ? rb : ra)->canMove()) {
        // Only a partner that cannot move at all counts as ground. One that is merely asleep also
        // leaves a single active side, but fails the canMove test.
        RigidBody* held = activeA ? ra : rb;
        held->groundStep = stepNo;
        // Kept pointing from the ground toward the held body, hence the turned sign for B.
        held->groundNormal = activeA ? normal : vec::neg(normal);
    }
    const float h = world.stepLength;
    int result = type == kElementNewContact ? strike(sides, pa, pb, h) : relax::holdEstablished(sides, *this, h, stepNo);
    if (type == kElementNewContact) {
        // Marks this step as solved with no load or grip, so the contact's established life does
        // not start from stale forces.
        solvedStep = world.stepCounter;
        load = 0.0f;
        grip = Vector3{};
    }

    result = relax::correct(gap, normal, activeA, activeB, ra->canMove(), rb->canMove(), ra->currentState().correction,
                            rb->currentState().correction, ra->relaxVersion, rb->relaxVersion, result);
    // With nothing of note changed, the bodies are neither marked stale nor woken, which lets a
    // resting stack fall asleep.
    if (result == 0) return 0;
    if (activeA) ra->markStaleAndWake();
    if (activeB) rb->markStaleAndWake();
    ++world.relaxCount;
    return result;
}

// ---- Constraint rows ----

void Joint::computeTarget() {
    RigidBody* a = first();
    RigidBody* b = second();
    if (!a && !b) return;
    if (target.count < 1) target.resize(1);
    if (target.count < 1) return;
    const bool movesA = a && a->canMove() && !a->isAsleep();
    const bool movesB = b && b->canMove() && !b->isAsleep();
    if (!movesA && !movesB) {
        // A zero target makes solveRows give a zero solution.
        target.at(0) = 0.0f;
        return;
    }
    // A missing body keeps zero velocity and so acts as a fixed one.
    Vector3 vA{}, vB{};
    if (a) a->nextPointVelocity(&pointA, vA);
    if (b) b->nextPointVelocity(&pointB, vB);
    const float vn = vec::dot(vec::sub(vA, vB), normal);
    if (type == kElementNewContact) {
        if (vn < -0.2f) target.at(0) = -(1.0f + restitution) * (vn + 0.2f);
        return;
    }
    const bool bothUpToDate = a && b && (a->nextState().flags & kStateUpToDate) && (b->nextState().flags & kStateUpToDate);
    // A gap of 0.01 m with a state not up to date asks for (0.03 - 0.01) x 10 = 0.2 m/s of
    // parting.
    const float bias = gap < 0.03f && !bothUpToDate ? (0.03f - gap) * 10.0f : gap;
    target.at(0) = vn < -0.2f ? bias - (1.0f + restitution) * (vn + 0.4f) : bias;
}

// Divides the target by the inverse mass of the sides that can respond: a target of 3.0 with K =
// 1.5 gives 2. With neither side responding K is 0 and the solution is set to 0 instead of
// dividing. It works on the two bodies themselves, not their roots.
void Joint::solveRows() {
    if (solution.count < 1) solution.resize(1);
    if (solution.count < 1 || target.count < 1) return;
    RigidBody* a = first();
    RigidBody* b = second();
    const bool movesA = a && a->canMove() && !a->isAsleep();
    const bool movesB = b && b->canMove() && !b->isAsleep();
    float K = 0.0f;
    if (movesA) K += inverseMassAlong(a, pointA, normal);
    if (movesB) K += inverseMassAlong(b, pointB, normal);
    solution.at(0) = K > 0.0f ? target.at(0) / K : 0.0f;
}

void Joint::applySolution() {
    if (solution.count < 1) return;
    const float s = solution.at(0);
    RigidBody* a = first();
    RigidBody* b = second();
    const float h = physicsWorld().stepLength;
    if (type == kElementNewContact) {
        if (a && a->canMove()) a->addImpulse(vec::scale(normal, s), &pointA);
        if (b && b->canMove()) b->addImpulse(vec::scale(normal, -s), &pointB);
    } else {
        // The solution is an impulse, so an established contact spreads it over the step as a
        // force: 2 N s with h = 0.02 becomes 100 N, with the opposite on B.
        if (a && a->canMove()) a->addForceAtBodyPoint(vec::scale(normal, s / h), &pointA);
        if (b && b->canMove()) b->addForceAtBodyPoint(vec::scale(normal, -s / h), &pointB);
    }
}

// Adds to block how body answers at point when this contact pushes along its normal: the position
// response plus 0.2 of the velocity response. It returns false, with block untouched, when the
// body is not one of this joint's two or a response cannot be had.
bool Joint::bodyRows(Vector3& block, const RigidBody* body, const Vector3& point) {
    RigidBody* a = first();
    RigidBody* b = second();
    if (!a || !b || !body) return false;
    const Vector3* own = body == a ? &pointA : body == b ? &pointB : nullptr;
    if (!own) return false;
    Matrix34 P, V;
    if (!body->positionResponse(P, *own, point) || !body->velocityResponse(V, *own, point)) return false;
    block = vec::add(block, vec::madd(vec::rotate(P, normal), vec::rotate(V, normal), 0.2f));
    return true;
}

bool Joint::coupling(Vector3& block, WorldElement* other) {
    RigidBody* a = first();
    RigidBody* b = second();
    if (!other) return false;
    bool any = false;
    if (a) any = other->bodyRows(block, a, pointA) || any;
    if (b) {
        // bodyRows adds to what it is given, so B's share is gathered from zero and then
        // subtracted, because the normal acts on B the opposite way.
        Vector3 part{};
        if (other->bodyRows(part, b, pointB)) {
            block = vec::sub(block, part);
            any = true;
        }
    }
    return any;
}
