#include "physics/contact/contact_sweeps.h"

#include "physics/contact/relax_rules.h"
#include "physics/physics_world.h"

#include <cmath>

namespace {

using Body = ContactSweeps::Body;
using Arm = ContactSweeps::Arm;
using Both = ContactSweeps::Both;

float quadratic(const float* t, const Vector3& d) {
    return t[0] * d.x * d.x + t[1] * d.y * d.y + t[2] * d.z * d.z + 2.0f * (t[3] * d.x * d.y + t[4] * d.x * d.z + t[5] * d.y * d.z);
}

// A side as relax_rules.h's steps use it, on the copies and the arm's worked-out responses.
struct PackedSide {
    Body* body;
    Arm* arm;
    bool active;
    float m1;

    Vector3 velocity() const { return vec::add(body->velocity, vec::cross(body->angularVelocity, arm->r)); }
    // d^T K d: for a unit d, the inverse mass along it.
    float inverseMass(const Vector3& d) const { return m1 * vec::length2(d) + quadratic(arm->turning, d); }
    void apply(const Vector3& F, float h) {
        ++body->version;
        arm->pushed = vec::add(arm->pushed, F);
        const Vector3 J = vec::scale(F, h);
        body->velocity = vec::madd(body->velocity, J, m1);
        const float* q = arm->response;
        body->angularVelocity = vec::add(body->angularVelocity, {q[0] * J.x + q[1] * J.y + q[2] * J.z, q[3] * J.x + q[4] * J.y + q[5] * J.z,
                                                                 q[6] * J.x + q[7] * J.y + q[8] * J.z});
    }
};

// The two sides; when both take part, their responses summed once a pass (both).
struct PackedSides {
    PackedSide a, b;
    const Both* both;

    Vector3 dv() const { return vec::sub(a.velocity(), b.velocity()); }
    float inverseMass(const Vector3& dir) const {
        if (a.active && b.active) return both->m1 * vec::length2(dir) + quadratic(both->turning, dir);
        return (a.active ? a.inverseMass(dir) : 0.0f) + (b.active ? b.inverseMass(dir) : 0.0f);
    }
    float inverseMassAlongNormal() const {
        if (a.active && b.active) return both->alongNormal;
        return (a.active ? a.m1 + a.arm->turn : 0.0f) + (b.active ? b.m1 + b.arm->turn : 0.0f);
    }
    Vector3 responseAlong(const Vector3& normal) const {
        if (a.active && b.active) return both->response;
        Vector3 k{};
        if (a.active) k = vec::madd(a.arm->turnAlong, normal, a.m1);
        if (b.active) k = vec::add(k, vec::madd(b.arm->turnAlong, normal, b.m1));
        return k;
    }
    void push(const Vector3& F, float h) {
        if (a.active) a.apply(F, h);
        if (b.active) b.apply(vec::neg(F), h);
    }
    bool bothUpToDate() const { return a.body->upToDate && b.body->upToDate; }
};

PackedSide sideOf(Body& b, Arm& arm, bool active) { return {&b, &arm, active, active ? b.m1 : 0.0f}; }

bool pressedIntoGround(const Body& b, const Vector3& dir, int stepNo) {
    return b.groundStep >= stepNo - 1 && vec::dot(dir, b.groundNormal) < -0.5f;
}

// The arm's responses from its lever r and the root's W.
void workOut(Arm& arm, const Matrix34& W, const Vector3& n) {
    const Vector3& r = arm.r;
    // r x the axes.
    const Vector3 lever[3] = {{0.0f, r.z, -r.y}, {-r.z, 0.0f, r.x}, {r.y, -r.x, 0.0f}};
    Vector3 response[3];
    for (int j = 0; j < 3; ++j) response[j] = vec::rotate(W, lever[j]);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) arm.response[3 * i + j] = vec::component(response[j], i);
    arm.turning[0] = vec::dot(lever[0], response[0]);
    arm.turning[1] = vec::dot(lever[1], response[1]);
    arm.turning[2] = vec::dot(lever[2], response[2]);
    arm.turning[3] = vec::dot(lever[0], response[1]);
    arm.turning[4] = vec::dot(lever[0], response[2]);
    arm.turning[5] = vec::dot(lever[1], response[2]);
    const float* t = arm.turning;
    arm.turnAlong = {t[0] * n.x + t[3] * n.y + t[4] * n.z, t[3] * n.x + t[1] * n.y + t[5] * n.z, t[4] * n.x + t[5] * n.y + t[2] * n.z};
    arm.turn = vec::dot(arm.turnAlong, n);
}

}  // namespace

std::int32_t ContactSweeps::placeOf(RigidBody* root) {
    if (root->packLoad == loads_) return root->packSlot;
    root->packLoad = loads_;
    root->packSlot = static_cast<std::int32_t>(bodies_.size());
    const BodyState& c = root->currentState();
    const BodyState& n = root->nextState();
    Body& b = bodies_.emplace_back();
    b.velocity = n.velocity;
    b.angularVelocity = n.angularVelocity;
    b.correction = c.correction;
    b.inverseInertia = c.worldInverseInertia;
    b.canMove = root->canMove();
    if (b.canMove) {
        b.m1 = root->getShape()->inverseMass;
        b.mass = b.m1 > 0.0f ? 1.0f / b.m1 : INFINITY;
    }
    b.version = root->relaxVersion;
    b.groundStep = root->groundStep;
    b.groundNormal = root->groundNormal;
    b.upToDate = (n.flags & kStateUpToDate) != 0;
    b.asleep = root->isAsleep();
    b.reportOnly = (root->flags & kBodyReportOnly) != 0;
    roots_.push_back(root);
    return root->packSlot;
}

bool ContactSweeps::load(const std::vector<InReach>& contacts, int stepNo, float h) {
    for (const InReach& e : contacts)
        if (e.joint->type != kElementContact) return false;
    ++loads_;
    stepNo_ = stepNo;
    h_ = h;
    bodies_.clear();
    roots_.clear();
    contacts_.clear();
    contacts_.reserve(contacts.size());
    for (const InReach& e : contacts) {
        Joint* j = e.joint;
        Vector3 p[2] = {j->pointA, j->pointB};
        RigidBody* roots[2] = {j->first()->carryUp(p[0], true), j->second()->carryUp(p[1], true)};
        Contact& c = contacts_.emplace_back();
        c.a = placeOf(roots[0]);
        c.b = placeOf(roots[1]);
        c.normal = j->normal;
        c.gap = j->gap;
        c.friction = j->friction;
        c.restitution = j->restitution;
        for (int k = 0; k < 2; ++k) {
            Arm& arm = c.arm[k];
            arm.r = vec::rotate(roots[k]->currentState().rotation, p[k]);
        }
        c.solvedStep = j->solvedStep;
        c.load = j->load;
        c.grip = j->grip;
        c.normalForce = j->normalForce;
        c.frictionBase = j->frictionForce - vec::length(j->grip);
        c.seen = e.seen.inRound;
        c.seenA = e.seen.versionA;
        c.seenB = e.seen.versionB;
    }
    return true;
}

// Inline: the sweeps below are its callers that count.
inline int ContactSweeps::relax(std::size_t i) {
    ++relaxations;
    Contact& c = contacts_[i];
    Body& A = bodies_[c.a];
    Body& B = bodies_[c.b];
    bool activeA = A.canMove, activeB = B.canMove;
    int result = 0;
    if (((activeA && !A.asleep) || (activeB && !B.asleep)) && !A.reportOnly && !B.reportOnly) {
        if (!c.worked) {
            if (A.canMove) workOut(c.arm[0], A.inverseInertia, c.normal);
            if (B.canMove) workOut(c.arm[1], B.inverseInertia, c.normal);
            if (A.canMove && B.canMove) {
                const Arm& a = c.arm[0];
                const Arm& b = c.arm[1];
                for (int k = 0; k < 6; ++k) c.both.turning[k] = a.turning[k] + b.turning[k];
                c.both.m1 = A.m1 + B.m1;
                c.both.alongNormal = c.both.m1 + (a.turn + b.turn);
                c.both.response = vec::madd(vec::add(a.turnAlong, b.turnAlong), c.normal, c.both.m1);
            }
            c.worked = true;
        }
        PackedSides s{sideOf(A, c.arm[0], activeA), sideOf(B, c.arm[1], activeB), &c.both};
        if ((activeA && A.asleep) || (activeB && B.asleep)) {
            if (vec::dot(s.dv(), c.normal) < -relax::kWakeSpeed) {
                ++handedBack;
                return kToJoints;
            }
            activeA = s.a.active = activeA && !A.asleep;
            activeB = s.b.active = activeB && !B.asleep;
        }
        if (activeA && activeB) {
            if (A.mass * relax::kHeldUnderRatio < B.mass && pressedIntoGround(A, c.normal, stepNo_))
                activeA = s.a.active = false;
            else if (B.mass * relax::kHeldUnderRatio < A.mass && pressedIntoGround(B, vec::neg(c.normal), stepNo_))
                activeB = s.b.active = false;
        } else if (activeA != activeB && !(activeA ? B : A).canMove) {
            Body& held = activeA ? A : B;
            held.groundStep = stepNo_;
            held.groundNormal = activeA ? c.normal : vec::neg(c.normal);
        }
        result = relax::holdEstablished(s, c, h_, stepNo_);
        result = relax::correct(c.gap, c.normal, activeA, activeB, A.canMove, B.canMove, A.correction, B.correction, A.version, B.version, result);
        if (result != 0) {
            // A side that takes part is awake: marking it stale is all its waking does.
            if (activeA) A.upToDate = false;
            if (activeB) B.upToDate = false;
            ++physicsWorld().relaxCount;
        }
    }
    c.seen = result == 0;
    if (c.seen) {
        c.seenA = A.version;
        c.seenB = B.version;
    }
    return result;
}

std::size_t ContactSweeps::sweep(std::size_t from, bool skipSettled, int& changed) {
    results_.resize(contacts_.size());
    for (std::size_t i = from; i < contacts_.size(); ++i) {
        if (skipSettled && settled(i)) {
            results_[i] = kPassedBy;
            continue;
        }
        const int r = relax(i);
        if (r == kToJoints) return i;
        results_[i] = static_cast<std::int8_t>(r);
        changed += r;
    }
    return contacts_.size();
}

void ContactSweeps::store(std::vector<InReach>& contacts) {
    for (std::size_t k = 0; k < roots_.size(); ++k) {
        RigidBody* r = roots_[k];
        const Body& b = bodies_[k];
        BodyState& c = r->currentState();
        BodyState& n = r->nextState();
        n.velocity = b.velocity;
        n.angularVelocity = b.angularVelocity;
        c.correction = b.correction;
        if (!b.upToDate) n.flags &= ~kStateUpToDate;
        r->relaxVersion = b.version;
        r->groundStep = b.groundStep;
        r->groundNormal = b.groundNormal;
    }
    for (std::size_t i = 0; i < contacts_.size(); ++i) {
        const Contact& c = contacts_[i];
        Joint* j = contacts[i].joint;
        for (int k = 0; k < 2; ++k) {
            const Arm& arm = c.arm[k];
            BodyState& state = roots_[k == 0 ? c.a : c.b]->currentState();
            state.force = vec::add(state.force, arm.pushed);
            state.torque = vec::add(state.torque, vec::cross(arm.r, arm.pushed));
        }
        j->solvedStep = c.solvedStep;
        j->load = c.load;
        j->grip = c.grip;
        j->normalForce = c.normalForce;
        j->frictionForce = c.frictionBase + vec::length(c.grip);
        j->seenRound_ = c.seen ? Joint::relaxRound_ : 0;
        if (c.seen) {
            j->seenRootA_ = roots_[c.a];
            j->seenRootB_ = roots_[c.b];
            j->seenA_ = c.seenA;
            j->seenB_ = c.seenB;
        }
        contacts[i].seen = j->seenInRound();
    }
    bodies_.clear();
    roots_.clear();
    contacts_.clear();
}
