// BodyState: one of the two state buffers of a rigid body. The current buffer holds the values at
// the start of the step and collects forces, torques and corrections; the other one is rewritten by
// every integration of the step. Units: metres, seconds, kilograms, newtons, radians; every vector
// is in world coordinates, the position being the body's centre of mass.
#pragma once

#include "runtime/math/matrix.h"
#include "runtime/math/quaternion.h"
#include "runtime/math/vector.h"

#include <cstdint>

// Bits of BodyState::flags.
inline constexpr std::uint32_t kStateUpToDate = 0x1;     // the next state was integrated and nothing changed since
inline constexpr std::uint32_t kStatePairsTested = 0x2;  // the broad phase tested this body's pairs in this pass

struct BodyState {
    Vector3 position;         // m
    Vector3 velocity;         // m/s
    Vector3 correction;       // m, added to the position after integration
    float time;               // s, simulated time of the state
    Vector3 force;            // N, accumulated for this step
    std::uint32_t flags;
    Matrix34 rotation;        // body to world, derived from the orientation
    Vector3 angularVelocity;  // rad/s
    Vector3 angularMomentum;  // kg m^2/s
    Vector3 torque;           // N m, accumulated for this step
    Quaternion orientation;   // kept unit length
    Matrix34 worldInverseInertia;  // R I^-1 R^T, 1/(kg m^2)

    // Zero vectors and time, identity rotation and orientation, a zero inertia matrix.
    void reset();
    // angularVelocity = w and angularMomentum = W^-1 w. A singular W (a body that cannot turn about
    // some axis) takes no momentum about that axis rather than an infinite one.
    void setAngularVelocity(const Vector3& w);
};
