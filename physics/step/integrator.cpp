// The state integrator: from a body's current state to its next over h seconds, with the force,
// torque and angular velocity of the current state held for the whole step. Ordinary bodies take
// a classical fourth-order Runge-Kutta step over position, velocity, orientation and angular
// momentum (so a constant force gives the exact parabola); simple bodies (no rotation dynamics)
// one explicit step, and simple explicit ones position and velocity only.
//
// The tail keeps the state sane: the position correction of the contacts, a unit orientation, the
// angular drag, the world inverse inertia, a turning speed of at most 20 rad/s and a speed of at
// most 150 m/s.
#include "physics/body/rigid_body.h"
#include "physics/geometry/vec.h"
#include "physics/shape/physics_shape.h"

#include <cmath>

namespace {

constexpr float kMaxSpeed2 = 22500.0f;      // (150 m/s)^2
constexpr float kTurnLimitFactor = 0.0025f;  // 1 / (20 rad/s)^2

}  // namespace

void RigidBody::integrateState(const BodyState& c, BodyState& n, float h) const {
    const PhysicsShape* shape = getShape();
    const float m1 = shape ? shape->inverseMass : 0.0f;
    const Vector3 dv = vec::scale(c.force, h * m1);
    const Vector3& w = c.angularVelocity;
    if ((flags & kBodySimple) && shape && (shape->flags & kShapeExplicit)) {
        n.position = vec::madd(c.position, c.velocity, h);
        n.velocity = vec::add(c.velocity, dv);
        n.time = c.time + h;
        return;
    }
    if (flags & kBodySimple) {
        n.position = vec::madd(c.position, c.velocity, h);
        n.velocity = vec::add(c.velocity, dv);
        n.orientation = vec::qmadd(c.orientation, vec::qmulVector(w, c.orientation), 0.5f * h);
        n.angularMomentum = vec::madd(c.angularMomentum, c.torque, h);
    } else {
        // The velocity grows linearly, so its stages are exact: v, v + dv/2, v + dv/2, v + dv.
        const Vector3 v1 = c.velocity, v2 = vec::madd(c.velocity, dv, 0.5f), v4 = vec::add(c.velocity, dv);
        n.position = vec::madd(c.position, vec::add(vec::add(v1, v4), vec::scale(v2, 4.0f)), h / 6.0f);
        n.velocity = v4;
        const float k = 0.5f * h;
        const Quaternion& q0 = c.orientation;
        const Quaternion k1 = vec::qmulVector(w, q0);
        const Quaternion k2 = vec::qmulVector(w, vec::qmadd(q0, k1, 0.5f * k));
        const Quaternion k3 = vec::qmulVector(w, vec::qmadd(q0, k2, 0.5f * k));
        const Quaternion k4 = vec::qmulVector(w, vec::qmadd(q0, k3, k));
        Quaternion q = vec::qmadd(q0, k1, k / 6.0f);
        q = vec::qmadd(q, k2, k / 3.0f);
        q = vec::qmadd(q, k3, k / 3.0f);
        n.orientation = vec::qmadd(q, k4, k / 6.0f);
        n.angularMomentum = vec::madd(c.angularMomentum, c.torque, h);
    }

    n.position = vec::add(n.position, c.correction);
    n.orientation = vec::qunit(n.orientation);
    n.rotation = vec::qmatrix(n.orientation);
    if (shape && shape->angularDrag < 0.0f) n.angularMomentum = vec::scale(n.angularMomentum, 1.0f + m1 * shape->angularDrag * h * 100.0f);
    n.time = c.time + h;
    n.worldInverseInertia = shape ? vec::similar(n.rotation, shape->inverseInertia) : Matrix34{};
    Vector3 turn = vec::rotate(n.worldInverseInertia, n.angularMomentum);
    const float s = kTurnLimitFactor * vec::length2(turn);
    if (s > 1.0f) {
        // Scaled back to the limit of 20 rad/s, not below it.
        n.angularMomentum = vec::scale(n.angularMomentum, 1.0f / std::sqrt(s));
        turn = vec::rotate(n.worldInverseInertia, n.angularMomentum);
    }
    n.angularVelocity = turn;
    const float v2 = vec::length2(n.velocity);
    if (v2 > kMaxSpeed2) n.velocity = vec::scale(n.velocity, 150.0f / std::sqrt(v2));
}
