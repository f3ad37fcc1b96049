// The arithmetic of a contact's relaxation, written once for the two forms it runs on: a joint on
// its bodies (joint.cpp) and the packed sweeps of a pass (contact_sweeps.cpp). Ref is a
// side's access to its root: velocity(), angularVelocity() (next state), inverseInertia(),
// force(), torque() (current state), upToDate() and version(). holdEstablished and correct take
// their vector type from what they are given (vec.h's Vector3, or lanes.h's four lanes): the same
// arithmetic, the same bits.
#pragma once

#include "physics/body/body_state.h"
#include "physics/geometry/vec.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>

namespace relax {

// m/s: a change of the contact's speed below this leaves the relaxation settled (well below the
// sleep test's speeds, and what a pass's integration would undo anyway).
inline constexpr float kSettled = 0.003f;
// m: a separation push below this too.
inline constexpr float kSettledPush = 1e-4f;
// m/s: an approach that wakes a sleeping body (the speed from which contacts rebound).
inline constexpr float kWakeSpeed = 0.2f;
// m: the most of a deep overlap between two moving bodies that one relaxation corrects. A blow
// that drives one box far into another would otherwise throw both by the whole depth in one step,
// into their neighbours, and a pile kicked so never settles. Against a body that does not move
// (the ground, a sleeper) the whole depth is taken at once, so that nothing is driven through it.
inline constexpr float kMovingPushLimit = 0.03f;
// m/s: the most that the push out of the 0.03 m band aims at (the speed of a fall of 0.2 m). The
// position correction takes a deep overlap back; a push from its whole depth would throw the body
// out of it as well (a prop measured 3 m deep behind a ground triangle left at 15 m/s).
inline constexpr float kPushOutLimit = 2.0f;
// A light body that rests on what does not move, pressed into it by a body this many times its
// mass, is held as the ground would be: relaxed in turns, the two would need hundreds of sweeps to
// carry the heavy one's weight into the ground, and meanwhile they drive the light one through it.
inline constexpr float kHeldUnderRatio = 8.0f;

// One root as the relaxation reads and changes it, with its lever to the contact point (the
// current state's: where a force turns the body and where the point's speed is read, so that
// what a relaxation works out is what it then reads).
template <class Ref> struct Side {
    Ref body;
    bool active = false;
    float m1 = 0.0f;
    Vector3 r{};
    float turnAlongNormal = 0.0f;  // the turning part of the inverse mass along the normal

    Vector3 velocity() const { return vec::add(body.velocity(), vec::cross(body.angularVelocity(), r)); }
    // (W (r x d)) x r: how a force along d at the point turns the point's speed.
    Vector3 turning(const Vector3& d) const { return vec::cross(vec::rotate(body.inverseInertia(), vec::cross(r, d)), r); }
    // d^T K d: for a unit d, the inverse mass along it.
    float inverseMass(const Vector3& d) const { return m1 * vec::length2(d) + vec::dot(turning(d), d); }
    Vector3 response(const Vector3& d) const { return vec::madd(turning(d), d, m1); }
    // A force over the step of h at the point, felt in the next state at once.
    void apply(const Vector3& F, float h) {
        ++body.version();
        body.force() = vec::add(body.force(), F);
        body.torque() = vec::add(body.torque(), vec::cross(r, F));
        const Vector3 J = vec::scale(F, h);
        body.velocity() = vec::madd(body.velocity(), J, m1);
        body.angularVelocity() = vec::add(body.angularVelocity(), vec::rotate(body.inverseInertia(), vec::cross(r, J)));
    }
};

template <class Ref> struct Sides {
    Side<Ref> a, b;

    Vector3 dv() const { return vec::sub(a.velocity(), b.velocity()); }
    float inverseMass(const Vector3& dir) const {
        return (a.active ? a.inverseMass(dir) : 0.0f) + (b.active ? b.inverseMass(dir) : 0.0f);
    }
    float inverseMassAlongNormal() const {
        return (a.active ? a.m1 + a.turnAlongNormal : 0.0f) + (b.active ? b.m1 + b.turnAlongNormal : 0.0f);
    }
    // How a unit force along the normal on A (and its opposite on B) changes dv over a unit step.
    Vector3 responseAlong(const Vector3& normal) const {
        Vector3 k{};
        if (a.active) k = a.response(normal);
        if (b.active) k = vec::add(k, b.response(normal));
        return k;
    }
    // F on A's root, -F on B's.
    void push(const Vector3& F, float h) {
        if (a.active) a.apply(F, h);
        if (b.active) b.apply(vec::neg(F), h);
    }
    bool bothUpToDate() const { return a.body.upToDate() && b.body.upToDate(); }
};

// An established contact: the normal force that brings the points to the separating speed it
// aims at (the push out of the 0.03 m band and the rebound of a fast approach), and the friction
// that stops their sliding, within friction times that force. Both are kept over the step's
// passes as totals, so that a later pass may take back what an earlier one overdid (never below
// no force, never past the friction cone), and the next step starts from them. C holds the
// contact's normal, gap, friction, restitution, its kept solvedStep, load and grip, and the frame
// sums normalForce and frictionForce; S the two sides (dv, inverseMass, inverseMassAlongNormal,
// responseAlong, push, bothUpToDate, as Sides). The relax result.
//
// The friction works on the sliding the normal change leaves, worked out from the sides' response
// rather than read back from the bodies, and the two go to the bodies as one force.
//
// A C with frictionBase keeps the friction sum as that plus the grip's size (frictionForce grows
// by each change of the grip's size, and by the whole grip that a step starts from), so that a
// relaxation takes no square roots for it.
template <class C> inline constexpr bool kFrictionSumFromGrip = requires(C& c) { c.frictionBase; };

template <class S, class C> int holdEstablished(S& s, C& c, float h, int stepNo) {
    using namespace vec;
    using V = std::remove_cvref_t<decltype(s.dv())>;
    constexpr bool fromGrip = kFrictionSumFromGrip<C>;
    const V normal = c.normal;
    V dv = s.dv();
    // The force that goes to the bodies at the end, and its change to dv so far.
    V F{};
    if (c.solvedStep != stepNo) {
        const bool warm = c.solvedStep == stepNo - 1 && c.load > 0.0f;
        const float held = warm ? c.load : 0.0f;
        V g = warm ? madd(c.grip, normal, -dot(c.grip, normal)) : V{};
        const float g2 = length2(g), limit = c.friction * held;
        if (g2 > limit * limit) g = scale(g, limit / std::sqrt(g2));
        if constexpr (fromGrip) c.frictionBase += length(c.grip);
        c.solvedStep = stepNo;
        c.load = held;
        c.grip = g;
        if (warm) {
            // The warm start goes in before anything is read from the bodies.
            s.push(madd(g, normal, held), h);
            dv = s.dv();
            c.normalForce += held;
            if constexpr (!fromGrip) c.frictionForce += length(g);
        }
    }
    int result = 0;
    const float vn = dot(dv, normal);
    const bool bothUpToDate = s.bothUpToDate();
    // The contact aims at 0.03 m of air: closer it pushes out, farther it lets its load go until
    // the body settles back to it (it never pulls).
    const float pushOut = (0.03f - c.gap) * 10.0f;
    float target = bothUpToDate ? 0.0f : pushOut < kPushOutLimit ? pushOut : kPushOutLimit;
    if (vn < -0.2f) target -= c.restitution * (vn + 0.2f);
    // Parting with no load to let go: nothing to do along the normal, and no friction.
    if (c.load == 0.0f && target <= vn && length2(c.grip) == 0.0f) return result;
    const float K = s.inverseMassAlongNormal();
    if (K > 0.0f) {
        // Never below no force (a comparison: fmax is a library call here).
        const float aimed = c.load + (target - vn) / (K * h);
        const float total = aimed > 0.0f ? aimed : 0.0f;
        const float df = total - c.load;
        if (df != 0.0f) {
            F = scale(normal, df);
            dv = madd(dv, s.responseAlong(normal), df * h);
            c.load = total;
            c.normalForce += df;
            if (std::fabs(df) * K * h > kSettled) result = 1;
        }
    }
    if (c.load <= 0.001f || c.friction <= 0.0f) {
        if (length2(c.grip) > 0.0f) {
            F = sub(F, c.grip);
            if constexpr (!fromGrip) c.frictionForce -= length(c.grip);
            c.grip = V{};
        }
        if (length2(F) > 0.0f) s.push(F, h);
        return result;
    }
    const V vt = madd(dv, normal, -dot(dv, normal));
    const float vt2 = length2(vt);
    // Friction holds the slowest sliding too: left alone it would creep on for ever (below a
    // tenth of the settled speed it is stopped already).
    // The inverse mass along the sliding is q / vt2 (no need to make vt a unit first).
    const float q = vt2 > 0.01f * kSettled * kSettled ? s.inverseMass(vt) : 0.0f;
    if (q > 0.0f) {
        const float qh = q * h;
        V want = madd(c.grip, vt, -vt2 / qh);
        const float w2 = length2(want), limit = c.friction * c.load;
        const bool slips = w2 > limit * limit;
        if (slips) want = scale(want, limit / std::sqrt(w2));
        const V change = sub(want, c.grip);
        // Friction at its limit matters while it still changes the sliding.
        // |change| Kt h > kSettled, with Kt = q / vt2.
        if (length2(change) * qh * qh > kSettled * kSettled * vt2 * vt2) result = slips ? 2 : std::max(result, 1);
        F = add(F, change);
        if constexpr (!fromGrip) c.frictionForce += length(want) - length(c.grip);
        c.grip = want;
    }
    if (length2(F) > 0.0f) s.push(F, h);
    return result;
}

// The position correction that keeps 0.021 m between the shapes: whether each root takes part and
// can move at all, their corrections and versions (ca, va for A); the result with it.
template <class V>
int correct(float gap, const V& normal, bool activeA, bool activeB, bool movesA, bool movesB, V& ca, V& cb, std::uint32_t& va,
            std::uint32_t& vb, int result) {
    using namespace vec;
    if (gap >= 0.021f) return result;
    const float over = 0.021f - gap;
    const float depth = activeA && activeB && !(over < kMovingPushLimit) ? kMovingPushLimit : over;
    const float push = depth - (dot(ca, normal) - dot(cb, normal));
    if (push <= 0.0f) return result;
    if (!activeA) {
        cb = madd(cb, normal, -push);
    } else if (!activeB) {
        ca = madd(ca, normal, push);
    } else {
        ca = madd(ca, normal, push / 2);
        cb = madd(cb, normal, -push / 2);
    }
    // A side that cannot move is not changed: its version stays, so that its other contacts stay
    // settled.
    if (movesA) ++va;
    if (movesB) ++vb;
    if (result == 0 && push > kSettledPush) result = 1;
    return result;
}

}  // namespace relax
