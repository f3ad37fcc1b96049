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
        // With F held the velocity grows linearly and its stages are exact (v, v + dv/2 twice,
        // v + dv): their weighted sum is h (v + dv/2), the exact parabola.
        const Vector3 vh = vec::madd(c.velocity, dv, 0.5f);
        n.position = vec::madd(c.position, vh, h);
        n.velocity = vec::add(c.velocity, dv);
        // With w held the orientation's stages are powers of A = k (w, 0)*, k = h/2, and
        // A^2 = -k^2 |w|^2: the step 1 + A + A^2/2 + A^3/6 + A^4/24 is
        // (1 - a/2 + a^2/24) + (1 - a/6) A with a = k^2 |w|^2. The same polynomial with a handful
        // of roundings instead of the stages' forty; the unit length below takes the rest.
        const float k = 0.5f * h;
        const float a = k * k * vec::length2(w);
        const Quaternion& q0 = c.orientation;
        const Quaternion wq = vec::qmulVector(w, q0);
        const float c0 = 1.0f - a * (0.5f - a * (1.0f / 24.0f)), c1 = k * (1.0f - a * (1.0f / 6.0f));
        n.orientation = {c0 * q0.x + c1 * wq.x, c0 * q0.y + c1 * wq.y, c0 * q0.z + c1 * wq.z, c0 * q0.w + c1 * wq.w};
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
