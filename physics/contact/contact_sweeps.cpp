#include "physics/contact/contact_sweeps.h"

#include "physics/contact/relax_rules.h"
#include "physics/physics_world.h"

#include <cmath>

namespace {

using Body = ContactSweeps::Body;

struct PackedRef {
    Body* b;

    Vector3& velocity() const { return b->velocity; }
    Vector3& angularVelocity() const { return b->angularVelocity; }
    const Matrix34& inverseInertia() const { return b->inverseInertia; }
    Vector3& force() const { return b->force; }
    Vector3& torque() const { return b->torque; }
    bool upToDate() const { return b->upToDate; }
    std::uint32_t& version() const { return b->version; }
};

relax::Side<PackedRef> sideOf(Body& b, bool active, const Vector3& r, const Vector3& rn, float turn) {
    relax::Side<PackedRef> s;
    s.body = {&b};
    s.active = active;
    s.m1 = active ? b.m1 : 0.0f;
    s.r = r;
    s.rn = rn;
    s.turnAlongNormal = turn;
    return s;
}

bool pressedIntoGround(const Body& b, const Vector3& dir, int stepNo) {
    return b.groundStep >= stepNo - 1 && vec::dot(dir, b.groundNormal) < -0.5f;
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
    b.inverseInertia = c.worldInverseInertia;
    b.force = c.force;
    b.torque = c.torque;
    b.correction = c.correction;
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
        const bool kept = j->leverRound_ == Joint::relaxRound_ && j->leverRoots_[0] == roots[0] && j->leverRoots_[1] == roots[1];
        for (int k = 0; k < 2; ++k) {
            if (kept) {
                c.r[k] = j->levers_[k].r;
                c.rn[k] = j->levers_[k].rn;
                c.turn[k] = j->levers_[k].turn;
                continue;
            }
            // Out of the first sweep's reach (a side asleep): worked out from the poses as the
            // joint would.
            const relax::Side<PackedRef> s = sideOf(bodies_[k == 0 ? c.a : c.b], false, {}, {}, 0.0f);
            c.r[k] = vec::rotate(roots[k]->currentState().rotation, p[k]);
            c.rn[k] = vec::rotate(roots[k]->nextState().rotation, p[k]);
            c.turn[k] = s.turning(c.r[k], c.normal);
        }
        c.solvedStep = j->solvedStep;
        c.load = j->load;
        c.grip = j->grip;
        c.normalForce = j->normalForce;
        c.frictionForce = j->frictionForce;
        c.seen = e.seen.inRound;
        c.seenA = e.seen.versionA;
        c.seenB = e.seen.versionB;
    }
    return true;
}

int ContactSweeps::relax(std::size_t i) {
    Contact& c = contacts_[i];
    Body& A = bodies_[c.a];
    Body& B = bodies_[c.b];
    bool activeA = A.canMove, activeB = B.canMove;
    int result = 0;
    if (((activeA && !A.asleep) || (activeB && !B.asleep)) && !A.reportOnly && !B.reportOnly) {
        relax::Sides<PackedRef> s{sideOf(A, activeA, c.r[0], c.rn[0], c.turn[0]), sideOf(B, activeB, c.r[1], c.rn[1], c.turn[1])};
        if ((activeA && A.asleep) || (activeB && B.asleep)) {
            if (vec::dot(s.dv(), c.normal) < -relax::kWakeSpeed) return kToJoints;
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

void ContactSweeps::store(std::vector<InReach>& contacts) {
    for (std::size_t k = 0; k < roots_.size(); ++k) {
        RigidBody* r = roots_[k];
        const Body& b = bodies_[k];
        BodyState& c = r->currentState();
        BodyState& n = r->nextState();
        n.velocity = b.velocity;
        n.angularVelocity = b.angularVelocity;
        c.force = b.force;
        c.torque = b.torque;
        c.correction = b.correction;
        if (!b.upToDate) n.flags &= ~kStateUpToDate;
        r->relaxVersion = b.version;
        r->groundStep = b.groundStep;
        r->groundNormal = b.groundNormal;
    }
    for (std::size_t i = 0; i < contacts_.size(); ++i) {
        const Contact& c = contacts_[i];
        Joint* j = contacts[i].joint;
        j->solvedStep = c.solvedStep;
        j->load = c.load;
        j->grip = c.grip;
        j->normalForce = c.normalForce;
        j->frictionForce = c.frictionForce;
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
