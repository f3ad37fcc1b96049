// The contact joint's own operations: making, releasing, relaxing, and the constraint-row
// operations of the dense solve (which nothing in this engine feeds: contacts are relaxed).
#include "physics/contact/joint.h"

#include "physics/geometry/vec.h"
#include "physics/physics_world.h"
#include "physics/world/face_shape.h"

#include <algorithm>
#include <cmath>

Joint::~Joint() {
    unlinkFromFirst();
    if (number_) handles().remove(number_);
}

CollisionGeometry* Joint::secondGeometry() const {
    if (FaceShape* f = faceShape.owner<FaceShape>()) return &f->geometry;
    const RigidBody* b = second();
    return b ? b->geometry() : nullptr;
}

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

int Joint::detach() {
    unlinkFromFirst();
    bodyA.unlink();
    bodyB.unlink();
    faceShape.unlink();
    target.destroy();
    solution.destroy();
    return 1;
}

int Joint::usesBody(const RigidBody* body) { return body && (body == first() || body == second()) ? 1 : 0; }

int Joint::isValid() {
    if (!first() || !second()) return 0;
    if ((flags & kJointOnFace) && !faceShape.owner()) return 0;
    return 1;
}

void Joint::linkToFirst(RigidBody* a) {
    unlinkFromFirst();
    if (!a) return;
    chainBody_ = a;
    nextOfA_ = a->firstContact;
    if (nextOfA_) nextOfA_->prevOfA_ = &nextOfA_;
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
    if (!number_) number_ = handles().add(this, kHandleKind);
    return number_;
}

Joint* Joint::ofNumber(Handle number) { return handles().get<Joint>(number); }

void Joint::feelInNext(RigidBody* root, const Vector3& J, const Vector3& p) {
    BodyState& n = root->nextState();
    const BodyState& c = root->currentState();
    n.velocity = vec::madd(n.velocity, J, root->getShape()->inverseMass);
    n.angularVelocity = vec::add(n.angularVelocity, vec::rotate(c.worldInverseInertia, vec::cross(vec::rotate(c.rotation, p), J)));
}

float Joint::inverseMassAlong(const RigidBody* root, const Vector3& p, const Vector3& dir) {
    const BodyState& c = root->currentState();
    const Vector3 r = vec::rotate(c.rotation, p);
    const Vector3 turn = vec::rotate(c.worldInverseInertia, vec::cross(r, dir));
    return root->getShape()->inverseMass + vec::dot(vec::cross(turn, r), dir);
}

namespace {
// m/s: a change of the contact's speed below this leaves the relaxation settled (well below the
// sleep test's speeds, and what a pass's integration would undo anyway).
constexpr float kSettled = 0.003f;
// m: a separation push below this too.
constexpr float kSettledPush = 1e-4f;
// m/s: an approach that wakes a sleeping body (the speed from which contacts rebound).
constexpr float kWakeSpeed = 0.2f;
// m: the most of a deep overlap between two moving bodies that one relaxation corrects. A blow
// that drives one box far into another would otherwise throw both by the whole depth in one step,
// into their neighbours, and a pile kicked so never settles. Against a body that does not move
// (the ground, a sleeper) the whole depth is taken at once, so that nothing is driven through it.
constexpr float kMovingPushLimit = 0.03f;
// A light body that rests on what does not move, pressed into it by a body this many times its
// mass, is held as the ground would be: relaxed in turns, the two would need hundreds of sweeps to
// carry the heavy one's weight into the ground, and meanwhile they drive the light one through it.
constexpr float kHeldUnderRatio = 8.0f;

// Whether root rests on the ground (as of this step or the last) and a push along dir drives it
// into it.
bool pressedIntoGround(const RigidBody* root, const Vector3& dir, int stepNo) {
    return root->groundStep >= stepNo - 1 && vec::dot(dir, root->groundNormal) < -0.5f;
}

float massOf(const RigidBody* root) {
    const float m1 = root->getShape()->inverseMass;
    return m1 > 0.0f ? 1.0f / m1 : INFINITY;
}
}  // namespace

// The two roots of a contact as the relaxation reads and changes them: each side's lever to the
// contact point in the current state (forces, torques, inertia) and in the next (the point's
// velocity), worked out once per relaxation.
struct Joint::Sides {
    struct Side {
        RigidBody* root;
        bool active;
        float m1 = 0.0f;
        Vector3 r{}, rn{};
        BodyState* c;
        BodyState* n;

        float turnAlongNormal = 0.0f;  // the turning part of the inverse mass along the normal

        // The levers from the poses (lever), or as kept from earlier in the round.
        void place(RigidBody* body, bool moves, Lever& lever, bool kept, const Vector3& p, const Vector3& normal) {
            root = body;
            active = moves;
            c = &body->currentState();
            n = &body->nextState();
            if (!kept) {
                lever.r = vec::rotate(c->rotation, p);
                lever.rn = vec::rotate(n->rotation, p);
                lever.turn = turning(lever.r, normal);
            }
            r = lever.r;
            rn = lever.rn;
            turnAlongNormal = lever.turn;
            if (moves) m1 = body->getShape()->inverseMass;
        }
        Vector3 velocity() const { return vec::add(n->velocity, vec::cross(n->angularVelocity, rn)); }
        float turning(const Vector3& lever, const Vector3& dir) const {
            const Vector3 turn = vec::rotate(c->worldInverseInertia, vec::cross(lever, dir));
            return vec::dot(vec::cross(turn, lever), dir);
        }
        float inverseMass(const Vector3& dir) const { return m1 + turning(r, dir); }
        // A force over the step of h at the point, felt in the next state at once.
        void apply(const Vector3& F, float h) {
            ++root->relaxVersion;
            c->force = vec::add(c->force, F);
            c->torque = vec::add(c->torque, vec::cross(r, F));
            const Vector3 J = vec::scale(F, h);
            n->velocity = vec::madd(n->velocity, J, m1);
            n->angularVelocity = vec::add(n->angularVelocity, vec::rotate(c->worldInverseInertia, vec::cross(r, J)));
        }
    };
    Side a, b;

    Vector3 dv() const { return vec::sub(a.velocity(), b.velocity()); }
    float inverseMass(const Vector3& dir) const {
        return (a.active ? a.inverseMass(dir) : 0.0f) + (b.active ? b.inverseMass(dir) : 0.0f);
    }
    float inverseMassAlongNormal() const {
        return (a.active ? a.m1 + a.turnAlongNormal : 0.0f) + (b.active ? b.m1 + b.turnAlongNormal : 0.0f);
    }
    // F on A's root, -F on B's.
    void push(const Vector3& F, float h) {
        if (a.active) a.apply(F, h);
        if (b.active) b.apply(vec::neg(F), h);
    }
};

// A new contact: the rebound impulse of the approach, and friction within the load it gives.
int Joint::strike(Sides& s, const Vector3& pa, const Vector3& pb, float h) {
    const float vn = vec::dot(s.dv(), normal);
    const float c = vn < -0.2f ? -(1.0f + restitution) * (vn + 0.2f) : 0.0f;
    if (c <= 0.0f) return 0;
    const float K = s.inverseMass(normal);
    if (K <= 0.0f) return 0;
    const float lambda = c / K;
    const Vector3 J = vec::scale(normal, lambda);
    ++s.a.root->relaxVersion;
    ++s.b.root->relaxVersion;
    if (s.a.active) {
        s.a.root->addImpulse(J, &pa);
        feelInNext(s.a.root, J, pa);
    }
    if (s.b.active) {
        s.b.root->addImpulse(vec::neg(J), &pb);
        feelInNext(s.b.root, vec::neg(J), pb);
    }
    normalImpulse += lambda;
    int result = c > kSettled ? 1 : 0;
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

// An established contact: the normal force that brings the points to the separating speed it
// aims at (the push out of the 0.03 m band and the rebound of a fast approach), and the friction
// that stops their sliding, within friction times that force. Both are kept over the step's
// passes as totals, so that a later pass may take back what an earlier one overdid (never below
// no force, never past the friction cone), and the next step starts from them.
int Joint::holdEstablished(Sides& s, float h, int stepNo) {
    if (solvedStep != stepNo) {
        const bool warm = solvedStep == stepNo - 1 && load > 0.0f;
        const float held = warm ? load : 0.0f;
        Vector3 g = warm ? vec::madd(grip, normal, -vec::dot(grip, normal)) : Vector3{};
        const float g2 = vec::length2(g), limit = friction * held;
        if (g2 > limit * limit) g = vec::scale(g, limit / std::sqrt(g2));
        solvedStep = stepNo;
        load = held;
        grip = g;
        if (warm) {
            s.push(vec::madd(g, normal, held), h);
            normalForce += held;
            frictionForce += vec::length(g);
        }
    }
    int result = 0;
    const float vn = vec::dot(s.dv(), normal);
    const bool bothUpToDate = (s.a.n->flags & kStateUpToDate) && (s.b.n->flags & kStateUpToDate);
    // The contact aims at 0.03 m of air: closer it pushes out, farther it lets its load go until
    // the body settles back to it (it never pulls).
    float target = !bothUpToDate ? (0.03f - gap) * 10.0f : 0.0f;
    if (vn < -0.2f) target -= restitution * (vn + 0.2f);
    // Parting with no load to let go: nothing to do along the normal, and no friction.
    if (load == 0.0f && target <= vn && vec::length2(grip) == 0.0f) return result;
    const float K = s.inverseMassAlongNormal();
    if (K > 0.0f) {
        const float total = std::fmax(0.0f, load + (target - vn) / (K * h));
        const float df = total - load;
        if (df != 0.0f) {
            s.push(vec::scale(normal, df), h);
            load = total;
            normalForce += df;
            if (std::fabs(df) * K * h > kSettled) result = 1;
        }
    }
    if (load <= 0.001f || friction <= 0.0f) {
        if (vec::length2(grip) > 0.0f) {
            s.push(vec::neg(grip), h);
            frictionForce -= vec::length(grip);
            grip = Vector3{};
        }
        return result;
    }
    const Vector3 after = s.dv();
    const Vector3 vt = vec::madd(after, normal, -vec::dot(after, normal));
    const float vt2 = vec::length2(vt);
    // Friction holds the slowest sliding too: left alone it would creep on for ever (below a
    // tenth of the settled speed it is stopped already).
    if (vt2 <= 0.01f * kSettled * kSettled) return result;
    const float speed = std::sqrt(vt2);
    const Vector3 t = vec::scale(vt, 1.0f / speed);
    const float Kt = s.inverseMass(t);
    if (Kt <= 0.0f) return result;
    Vector3 want = vec::madd(grip, t, -speed / (Kt * h));
    const float w2 = vec::length2(want), limit = friction * load;
    const bool slips = w2 > limit * limit;
    if (slips) want = vec::scale(want, limit / std::sqrt(w2));
    const Vector3 change = vec::sub(want, grip);
    // Friction at its limit matters while it still changes the sliding.
    if (vec::length(change) * Kt * h > kSettled) result = slips ? 2 : std::max(result, 1);
    s.push(change, h);
    frictionForce += vec::length(want) - vec::length(grip);
    grip = want;
    return result;
}

void Joint::seen(const RigidBody* ra, const RigidBody* rb) {
    seenRound_ = relaxRound_;
    seenRootA_ = ra;
    seenRootB_ = rb;
    if (ra) {
        seenA_ = ra->relaxVersion;
        seenB_ = rb->relaxVersion;
    }
}

namespace {
bool quietBody(RigidBody* body, int stepNo) {
    const RigidBody* r = body->contactRoot();
    if (!(r->flags & kBodyDynamic) || !r->canMove() || r->isAsleep()) return true;
    return r->quietStep == stepNo && r->quietVersion == r->relaxVersion;
}
}  // namespace

bool Joint::quietIn(int stepNo) const {
    RigidBody* a = first();
    RigidBody* b = second();
    return a && b && quietBody(a, stepNo) && quietBody(b, stepNo);
}

int Joint::relax() {
    if (type != kElementNewContact && type != kElementContact) return 0;
    RigidBody* a = first();
    RigidBody* b = second();
    if (!a || !b || gap > 0.05f) {
        seen(nullptr, nullptr);
        return 0;
    }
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
    bool activeA = ra->canMove(), activeB = rb->canMove();
    if (!(activeA && !ra->isAsleep()) && !(activeB && !rb->isAsleep())) return 0;
    if (ra->flags & kBodyReportOnly) {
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
    sides.a.place(ra, activeA, levers_[0], kept, pa, normal);
    sides.b.place(rb, activeB, levers_[1], kept, pb, normal);
    // A sleeping body bears what rests on it as the ground would; only a blow wakes it. Were it
    // woken by every touch of a body still settling on it, a stack would never sleep.
    if (((activeA && ra->isAsleep()) || (activeB && rb->isAsleep())) &&
        vec::dot(sides.dv(), normal) >= -kWakeSpeed) {
        activeA = sides.a.active = activeA && !ra->isAsleep();
        activeB = sides.b.active = activeB && !rb->isAsleep();
    }

    PhysicsWorld& world = physicsWorld();
    const int stepNo = world.stepCounter;
    if (activeA && activeB) {
        const float ma = massOf(ra), mb = massOf(rb);
        if (ma * kHeldUnderRatio < mb && pressedIntoGround(ra, normal, stepNo))
            activeA = sides.a.active = false;
        else if (mb * kHeldUnderRatio < ma && pressedIntoGround(rb, vec::neg(normal), stepNo))
            activeB = sides.b.active = false;
    } else if (activeA != activeB && !(activeA ? rb : ra)->canMove()) {
        RigidBody* held = activeA ? ra : rb;
        held->groundStep = stepNo;
        held->groundNormal = activeA ? normal : vec::neg(normal);
    }
    const float h = world.stepLength;
    int result = type == kElementNewContact ? strike(sides, pa, pb, h) : holdEstablished(sides, h, stepNo);
    if (type == kElementNewContact) {
        solvedStep = world.stepCounter;
        load = 0.0f;
        grip = Vector3{};
    }

    if (gap < 0.021f) {
        BodyState& ca = ra->currentState();
        BodyState& cb = rb->currentState();
        const float depth = activeA && activeB ? std::fmin(0.021f - gap, kMovingPushLimit) : 0.021f - gap;
        const float push = depth - (vec::dot(ca.correction, normal) - vec::dot(cb.correction, normal));
        if (push > 0.0f) {
            if (!activeA) {
                cb.correction = vec::madd(cb.correction, normal, -push);
            } else if (!activeB) {
                ca.correction = vec::madd(ca.correction, normal, push);
            } else {
                ca.correction = vec::madd(ca.correction, normal, push / 2);
                cb.correction = vec::madd(cb.correction, normal, -push / 2);
            }
            ++ra->relaxVersion;
            ++rb->relaxVersion;
            if (result == 0 && push > kSettledPush) result = 1;
        }
    }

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
        target.at(0) = 0.0f;
        return;
    }
    Vector3 vA{}, vB{};
    if (a) a->nextPointVelocity(&pointA, vA);
    if (b) b->nextPointVelocity(&pointB, vB);
    const float vn = vec::dot(vec::sub(vA, vB), normal);
    if (type == kElementNewContact) {
        if (vn < -0.2f) target.at(0) = -(1.0f + restitution) * (vn + 0.2f);
        return;
    }
    const bool bothUpToDate = a && b && (a->nextState().flags & kStateUpToDate) && (b->nextState().flags & kStateUpToDate);
    const float bias = gap < 0.03f && !bothUpToDate ? (0.03f - gap) * 10.0f : gap;
    target.at(0) = vn < -0.2f ? bias - (1.0f + restitution) * (vn + 0.4f) : bias;
}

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
        if (a && a->canMove()) a->addForceAtBodyPoint(vec::scale(normal, s / h), &pointA);
        if (b && b->canMove()) b->addForceAtBodyPoint(vec::scale(normal, -s / h), &pointB);
    }
}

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
        Vector3 part{};
        if (other->bodyRows(part, b, pointB)) {
            block = vec::sub(block, part);
            any = true;
        }
    }
    return any;
}
