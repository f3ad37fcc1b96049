// Vehicle force elements: simple aerodynamic and control forces that car and part definitions
// attach to a vehicle's bodies, applied once per physics step. Each acts on the free body at the
// top of its body's attachment chain, at the element's point carried into that body's frame:
//   1 drag, -0.05 × the body's velocity, at the body point (0, 0, 0.1)
//   2 a world force, gain × the point's velocity
//   3 damping across the axis, gain × the point's velocity less its part along the axis
//   4 a force along the axis from the point's speed along it, through a response curve
//   5 damping along the axis, and a lift along it from the squared speed across it
//   6 a force along the axis from an input value, through the same curve
// Units: metres, seconds, newtons; velocities in m/s, the body frame's axes as the body has them.
// The code that applies elements (the vehicles) links the physics, whose bodies they act on.
#pragma once

#include "runtime/math/vector.h"

#include <cstdint>

class RigidBody;

struct ForceElement {
    enum Kind : std::uint32_t { kDrag = 1, kWorldForce = 2, kCrossDamping = 3, kAxial = 4, kLift = 5, kInput = 6 };

    std::uint32_t kind = 0;       // the kind in the low 16 bits
    Vector3 point{0, 0, 0};       // m, in the frame of the body the element is defined on
    Vector3 axis{0, 0, 1};        // unit, in that frame
    float gain = 0.0f;
    float secondGain = 0.0f;      // kinds 4 and 6: for values not above 0; kind 5: of the squared cross speed
    float exponent = 0.0f;        // kinds 4 and 6: a response curve when above 0 and not 1

    // Applies the element's force to body for its current state (input: kind 6's value); the
    // absolute force factor for kinds 4 and 6, else 0.
    float apply(RigidBody* body, float input = 0.0f) const;
    // sign(x) × (|x| × 0.01)^exponent × 100 when the curve is on (0 stays 0), else x.
    float curve(float x) const;
};

// What the vehicle code holds per element and step: the element, the body it acts on and the
// input value.
struct ForceApplier {
    const ForceElement* element = nullptr;
    RigidBody* body = nullptr;
    float input = 0.0f;

    float apply() const { return element && body ? element->apply(body, input) : 0.0f; }
};
