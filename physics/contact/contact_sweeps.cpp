/*
 * Relaxes a list of contacts on packed copies of the contacts and their root bodies. load copies
 * everything in, sweep relaxes the copies in order, and store writes the results back; in between,
 * the roots and joints still hold their old values. Contacts that share a root share one copy, so
 * a push from one is seen by the next. A contact that must wake a sleeper stops the sweep for the
 * caller to handle, and sidesAfterWake brings the cached sides up to date.
 */
#include "physics/contact/contact_sweeps.h"

#include "physics/contact/relax_rules.h"
#include "physics/physics_world.h"

#include <cmath>

namespace {

using Body = ContactSweeps::Body;
using Contact = ContactSweeps::Contact;
using Terms = ContactSweeps::Terms;
using lanes::Lanes;
using lanes::Vec;

// What the roots' flags, fixed over a load, make of a contact.
enum : std::uint8_t {
    kTakesPart = 1,     // a side is awake and neither only reports
    kSleeper = 2,       // a side sleeps: an approach wakes it (to the joints), else it stays put
    kActiveA = 4,       // the sides that take part
    kActiveB = 8,
    kLightA = 16,       // the side that may be held under the other, pressed into the ground
    kLightB = 32,
    kOnFixed = 64,      // one side takes part, the other cannot move: it marks the ground
};

// Returns 0 for a contact that needs no work. The light bits need both sides active and the fixed
// bit exactly one, so relax can test them as alternatives. A sleeping partner gives the sleeper
// bit but not the fixed bit, since it can move and must not count as ground.
std::uint8_t sidesOf(const Body& A, const Body& B) {
    if (!(((A.canMove && !A.asleep) || (B.canMove && !B.asleep)) && !A.reportOnly && !B.reportOnly)) return 0;
    const bool activeA = A.canMove && !A.asleep, activeB = B.canMove && !B.asleep;
    std::uint8_t sides = kTakesPart;
    if ((A.canMove && A.asleep) || (B.canMove && B.asleep)) sides |= kSleeper;
    if (activeA) sides |= kActiveA;
    if (activeB) sides |= kActiveB;
    if (activeA && activeB) {
        if (A.mass * relax::kHeldUnderRatio < B.mass) sides |= kLightA;
        if (B.mass * relax::kHeldUnderRatio < A.mass) sides |= kLightB;
    } else if (activeA != activeB && !(activeA ? B : A).canMove) {
        sides |= kOnFixed;
    }
    return sides;
}

// d^T T d for the turning part T: t the diagonal, x the off-diagonal (xy, xz, yz).
float quadratic(const Vec& t, const Vec& x, const Vec& d) {
    // T is symmetric, so three off-diagonal terms are enough and each counts twice. With t
    // (2,3,4), x (1,0,0) and d (1,1,0) the diagonal gives 5 and the cross terms 1, so the result
    // is 7.
    const Lanes diagonal = t.v * d.v * d.v;
    const Lanes across = x.v * __builtin_shufflevector(d.v, d.v, 0, 0, 1, 3) * __builtin_shufflevector(d.v, d.v, 1, 2, 2, 3);
    // Both sums at once, lane 0 the diagonal's and lane 1 the rest's, each as (0 + 1) + 2.
    const Lanes low = __builtin_shufflevector(diagonal, across, 0, 4, 1, 5);
    const Lanes high = __builtin_shufflevector(diagonal, across, 2, 6, 3, 7);
    const Lanes sums = (low + __builtin_shufflevector(low, low, 2, 3, 2, 3)) + high;
    return sums[0] + 2.0f * sums[1];
}

// A side's push: its root's next velocities, its version and the force summed for the root.
void apply(Body& body, Vec& pushed, const Vec* response, const Vec& F, float h) {
    // Raised with every push, so that a contact which recorded the old number can tell that this
    // body has changed since.
    ++body.version;
    pushed = lanes::add(pushed, F);
    const Vec J = lanes::scale(F, h);
    body.velocity = lanes::madd(body.velocity, J, body.m1);
    body.angularVelocity = lanes::add(body.angularVelocity, lanes::columns(response, J));
}

// The two sides as relax_rules.h's steps use them, with the responses of those that take part.
struct PackedSides {
    Body& A;
    Body& B;
    Contact& c;
    const Terms* terms;
    bool activeA, activeB;

    Vec dv() const {
        return lanes::sub(lanes::add(A.velocity, lanes::cross(A.angularVelocity, c.r[0])),
                          lanes::add(B.velocity, lanes::cross(B.angularVelocity, c.r[1])));
    }
    // d^T K d: for a unit d, the inverse mass along it.
    float inverseMass(const Vec& d) const { return terms->m1 * lanes::length2(d) + quadratic(terms->turning, terms->turningCross, d); }
    float inverseMassAlongNormal() const { return terms->alongNormal; }
    // The direction is ignored: terms->response was worked out for the contact normal, so only
    // that direction may be asked for.
    Vec responseAlong(const Vec&) const { return terms->response; }
    void push(const Vec& F, float h) {
        if (activeA) apply(A, c.pushed[0], c.response[0], F, h);
        if (activeB) apply(B, c.pushed[1], c.response[1], lanes::neg(F), h);
    }
    bool bothUpToDate() const { return A.upToDate && B.upToDate; }
};

bool pressedIntoGround(const Body& b, const Vec& dir, int stepNo) {
    // A mark from the step before still counts, since this step's may not have been made yet. The
    // direction must be more than 120 degrees from the ground normal: straight down onto level
    // ground gives -1 and passes, a sideways push gives 0 and does not.
    return b.groundStep >= stepNo - 1 && lanes::dot(dir, b.groundNormal) < -0.5f;
}

// A side's lever and its root's W (by columns) give the angular response (by columns) and the
// turning part of the inverse mass T, alone (its diagonal, then xy, xz, yz) and along the normal.
struct Turning {
    Vec diagonal, across, along;
    float turn;
};

// Each entry of T is one lever dotted with W times another; W must be symmetric, as six products
// fill all nine places. With r (0,2,0) and W the identity the diagonal is (4,0,4): a normal along
// y gives turn 0, one along x gives 4.
Turning workOutArm(Vec* response, const Vec& r, const Vec* W, const Vec& n) {
    // r x the axes.
    const float x = r.v[0], y = r.v[1], z = r.v[2];
    const Vec lever[3] = {{Lanes{0.0f, z, -y, 0.0f}}, {Lanes{-z, 0.0f, x, 0.0f}}, {Lanes{y, -x, 0.0f, 0.0f}}};
    for (int j = 0; j < 3; ++j) response[j] = lanes::columns(W, lever[j]);
    Turning out;
    const float t0 = lanes::dot(lever[0], response[0]), t1 = lanes::dot(lever[1], response[1]),
                t2 = lanes::dot(lever[2], response[2]), t3 = lanes::dot(lever[0], response[1]),
                t4 = lanes::dot(lever[0], response[2]), t5 = lanes::dot(lever[1], response[2]);
    out.diagonal = {Lanes{t0, t1, t2, 0.0f}};
    out.across = {Lanes{t3, t4, t5, 0.0f}};
    const Vec T[3] = {{Lanes{t0, t3, t4, 0.0f}}, {Lanes{t3, t1, t5, 0.0f}}, {Lanes{t4, t5, t2, 0.0f}}};
    out.along = lanes::columns(T, n);
    out.turn = lanes::dot(out.along, n);
    return out;
}

// The terms when one side alone gives way. The response is T n + m1 n, and alongNormal is its part
// along n, which takes n to be of unit length.
Terms alone(const Turning& arm, float m1, const Vec& n) {
    Terms k;
    k.turning = arm.diagonal;
    k.turningCross = arm.across;
    k.m1 = m1;
    k.alongNormal = m1 + arm.turn;
    k.response = lanes::madd(arm.along, n, m1);
    return k;
}

Terms together(const Turning& a, const Turning& b, float m1a, float m1b, const Vec& n) {
    Terms k;
    k.turning = lanes::add(a.diagonal, b.diagonal);
    k.turningCross = lanes::add(a.across, b.across);
    k.m1 = m1a + m1b;
    k.alongNormal = k.m1 + (a.turn + b.turn);
    k.response = lanes::madd(lanes::add(a.along, b.along), n, k.m1);
    return k;
}

}  // namespace

// Needs at least one active side, which kTakesPart ensures, and writes responses only for active
// sides. Normal, levers and inertia stay fixed over a load, so the result is kept until the sides
// change.
void ContactSweeps::workOut(Contact& c) {
    Body& A = bodies_[c.a];
    Body& B = bodies_[c.b];
    const Vec& n = c.normal;
    const bool activeA = (c.sides & kActiveA) != 0, activeB = (c.sides & kActiveB) != 0;
    Turning arm[2]{};
    if (activeA) arm[0] = workOutArm(c.response[0], c.r[0], A.inverseInertia, n);
    if (activeB) arm[1] = workOutArm(c.response[1], c.r[1], B.inverseInertia, n);
    if (activeA && activeB) c.terms = together(arm[0], arm[1], A.m1, B.m1, n);
    else c.terms = activeA ? alone(arm[0], A.m1, n) : alone(arm[1], B.m1, n);
    c.worked = true;
}

// Reads the flags of the packed bodies, so those must be current first. Terms worked out with one
// side active lack the other's share, so a contact whose sides changed is worked out again at its
// next relaxation.
void ContactSweeps::sidesAfterWake() {
    for (Contact& c : contacts_) {
        const std::uint8_t sides = sidesOf(bodies_[c.a], bodies_[c.b]);
        if (sides == c.sides) continue;
        c.sides = sides;
        c.worked = false;
    }
}

// packLoad tells whether the root already has a copy in this load; if so, its slot is reused. The
// slot is an index because bodies_ may move as it grows, and it fits roots_ too, which store
// relies on.
std::int32_t ContactSweeps::placeOf(RigidBody* root) {
    if (root->packLoad == loads_) return root->packSlot;
    root->packLoad = loads_;
    root->packSlot = static_cast<std::int32_t>(bodies_.size());
    const BodyState& c = root->currentState();
    const BodyState& n = root->nextState();
    Body& b = bodies_.emplace_back();
    b.velocity = lanes::from(n.velocity);
    b.angularVelocity = lanes::from(n.angularVelocity);
    b.correction = lanes::from(c.correction);
    for (int j = 0; j < 3; ++j) b.inverseInertia[j] = lanes::from(vec::column(c.worldInverseInertia, j));
    b.canMove = root->canMove();
    if (b.canMove) {
        b.m1 = root->getShape()->inverseMass;
        b.mass = b.m1 > 0.0f ? 1.0f / b.m1 : INFINITY;
    }
    b.version = root->relaxVersion;
    b.groundStep = root->groundStep;
    b.groundNormal = lanes::from(root->groundNormal);
    b.upToDate = (n.flags & kStateUpToDate) != 0;
    b.asleep = root->isAsleep();
    b.reportOnly = (root->flags & kBodyReportOnly) != 0;
    roots_.push_back(root);
    return root->packSlot;
}

bool ContactSweeps::load(const std::vector<InReach>& contacts, int stepNo, float h) {
    // One element of another type refuses the whole list, before any copy or counter has been
    // touched.
    for (const InReach& e : contacts)
        if (e.joint->type != kElementContact) return false;
    // A new number puts the packLoad of roots packed earlier out of date, so their old slots are
    // not reused.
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
        c.sides = sidesOf(bodies_[c.a], bodies_[c.b]);
        c.normal = lanes::from(j->normal);
        c.gap = j->gap;
        c.friction = j->friction;
        c.restitution = j->restitution;
        for (int k = 0; k < 2; ++k) c.r[k] = lanes::from(vec::rotate(roots[k]->currentState().rotation, p[k]));
        c.solvedStep = j->solvedStep;
        c.load = j->load;
        c.grip = lanes::from(j->grip);
        c.normalForce = j->normalForce;
        // The grip's share is taken out so that store can add its new length: a force of 5 with a
        // grip of 3 leaves 2, and a grip grown to 4 is stored as 6.
        c.frictionBase = j->frictionForce - vec::length(j->grip);
        c.seen = e.seen.inRound;
        c.seenA = e.seen.versionA;
        c.seenB = e.seen.versionB;
    }
    return true;
}

// Inline: the sweeps below are its callers that count.
[[gnu::always_inline]] inline int ContactSweeps::relax(std::size_t i) {
    Contact& c = contacts_[i];
    Body& A = bodies_[c.a];
    Body& B = bodies_[c.b];
    int result = 0;
    if (c.sides & kTakesPart) {
        if (!c.worked) workOut(c);
        PackedSides s{A, B, c, &c.terms, (c.sides & kActiveA) != 0, (c.sides & kActiveB) != 0};
        // Tested before any push, so the contact is handed back with both bodies as they were. On
        // a slower approach the sleeper stays put: its side is not active, so push skips it.
        if ((c.sides & kSleeper) && lanes::dot(s.dv(), c.normal) < -relax::kWakeSpeed) {
            ++handedBack;
            return kToJoints;
        }
        if (c.sides & (kLightA | kLightB)) {
            // One side held as the ground holds it leaves the other's responses alone.
            const int light = (c.sides & kLightA) && pressedIntoGround(A, c.normal, stepNo_)                  ? 0
                              : (c.sides & kLightB) && pressedIntoGround(B, lanes::neg(c.normal), stepNo_) ? 1
                                                                                                           : -1;
            if (light >= 0) {
                const int other = 1 - light;
                // The responses go to scratch and the terms to held_, so the contact's cached
                // two-sided terms survive for a later relaxation in which the side is no longer
                // held.
                Vec scratch[3];
                const Body& moving = bodies_[other == 0 ? c.a : c.b];
                held_ = alone(workOutArm(scratch, c.r[other], moving.inverseInertia, c.normal), moving.m1, c.normal);
                s.terms = &held_;
                (light == 0 ? s.activeA : s.activeB) = false;
            }
        } else if (c.sides & kOnFixed) {
            // The mark is made whether or not a push follows, so a body resting quietly still
            // counts as supported. The normal is turned to point at the moving side.
            Body& onFixed = s.activeA ? A : B;
            onFixed.groundStep = stepNo_;
            onFixed.groundNormal = s.activeA ? c.normal : lanes::neg(c.normal);
        }
        result = relax::holdEstablished(s, c, h_, stepNo_);
        result = relax::correct(c.gap, c.normal, s.activeA, s.activeB, A.canMove, B.canMove, A.correction, B.correction, A.version,
                                B.version, result);
        if (result != 0) {
            // A side that takes part is awake: marking it stale is all its waking does.
            if (s.activeA) A.upToDate = false;
            if (s.activeB) B.upToDate = false;
        }
    }
    // A relaxation that changed nothing is recorded with both versions, which stay the same until
    // one of the bodies is changed again.
    c.seen = result == 0;
    if (c.seen) {
        c.seenA = A.version;
        c.seenB = B.version;
    }
    return result;
}

// Returns the index where it stopped: the number of contacts when done, or the contact that must
// go to the joints. Resuming from a later index keeps the earlier results, as resize leaves them
// alone.
std::size_t ContactSweeps::sweep(std::size_t from, bool skipSettled, int& changed) {
    results_.resize(contacts_.size());
    std::size_t i = from, relaxed = 0;
    int changes = 0;  // relaxations that changed something
    for (; i < contacts_.size(); ++i) {
        if (skipSettled && settled(i)) {
            results_[i] = kPassedBy;
            continue;
        }
        ++relaxed;
        const int r = relax(i);
        if (r == kToJoints) break;
        results_[i] = static_cast<std::int8_t>(r);
        changed += r;
        changes += r != 0;
    }
    relaxations += relaxed;
    physicsWorld().relaxCount += changes;
    return i;
}

// The list must be the one given to load, in the same order, since entry i receives the result of
// packed contact i.
void ContactSweeps::store(std::vector<InReach>& contacts) {
    for (std::size_t k = 0; k < roots_.size(); ++k) {
        RigidBody* r = roots_[k];
        const Body& b = bodies_[k];
        BodyState& c = r->currentState();
        BodyState& n = r->nextState();
        n.velocity = lanes::toVector3(b.velocity);
        n.angularVelocity = lanes::toVector3(b.angularVelocity);
        c.correction = lanes::toVector3(b.correction);
        if (!b.upToDate) n.flags &= ~kStateUpToDate;
        r->relaxVersion = b.version;
        r->groundStep = b.groundStep;
        r->groundNormal = lanes::toVector3(b.groundNormal);
    }
    for (std::size_t i = 0; i < contacts_.size(); ++i) {
        const Contact& c = contacts_[i];
        Joint* j = contacts[i].joint;
        for (int k = 0; k < 2; ++k) {
            BodyState& state = roots_[k == 0 ? c.a : c.b]->currentState();
            // Forces are added, not assigned, because several contacts may share a root; the
            // torque is the lever crossed with the summed force.
            state.force = vec::add(state.force, lanes::toVector3(c.pushed[k]));
            state.torque = vec::add(state.torque, lanes::toVector3(lanes::cross(c.r[k], c.pushed[k])));
        }
        j->solvedStep = c.solvedStep;
        j->load = c.load;
        j->grip = lanes::toVector3(c.grip);
        j->normalForce = c.normalForce;
        j->frictionForce = c.frictionBase + lanes::length(c.grip);
        // 0 marks the contact as not seen in this round; its recorded roots and versions are then
        // left as they were.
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
