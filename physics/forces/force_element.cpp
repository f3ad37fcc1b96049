/*
 * Turns an element's settings into forces on the free body that carries it. apply takes copies of
 * the point and axis up the attachment chain, reads the point's velocity there, and lets the kind
 * choose what the force is made from. The element itself is not changed, so one may serve several
 * bodies.
 */
#include "physics/forces/force_element.h"

#include "physics/body/rigid_body.h"
#include "physics/shape/physics_shape.h"
#include "runtime/math/matrix.h"

#include <cmath>

namespace {

// The free body at the top of body's attachment chain, with point and axis carried from body's
// frame into that body's frame through every attachment on the way.
RigidBody* freeBodyOf(RigidBody* body, Vector3& point, Vector3& axis) {
    // Each turn moves one frame up. The point is rotated before the offset is added, since the
    // offset is in the parent's frame; the axis is a direction and takes no offset.
    while (body->attachment && body->parent && (body->flags & kBodyAttached)) {
        const BodyAttachment& a = *body->attachment;
        point.rotate(a.matrix, point);
        point.add(a.offset);
        axis.rotate(a.matrix, axis);
        body = body->parent;
    }
    return body;
}

float sign(float x) { return x > 0.0f ? 1.0f : x < 0.0f ? -1.0f : 0.0f; }

}  // namespace

float ForceElement::curve(float x) const {
    if (!(exponent > 0.0f) || exponent == 1.0f) return x;
    // The sign is set apart because pow of a negative base with a fractional exponent is not a
    // number. With exponent 2, 50 becomes 25, -50 becomes -25 and 100 stays 100.
    return sign(x) * std::pow(std::fabs(x) * 0.01f, exponent) * 100.0f;
}

float ForceElement::apply(RigidBody* body, float input) const {
    if (!body) return 0.0f;
    Vector3 p = point;
    Vector3 a = axis;
    body = freeBodyOf(body, p, a);
    const BodyState& state = body->currentState();

    Vector3 vp;
    body->getPointVelocity(&p, vp);
    Vector3 vl;
    // The axis is in the body's frame, so the world velocity is turned into it before the two are
    // compared.
    vl.rotateInverse(state.rotation, vp);
    float along = vl.dot(a);

    switch (kind & 0xFFFFu) {
    case kDrag: {
        Vector3 f;
        f.scale(state.velocity, -0.05f);
        Vector3 at{0.0f, 0.0f, 0.1f};
        body->addForceAtBodyPoint(f, &at);
        return 0.0f;
    }
    case kWorldForce: {
        Vector3 f;
        f.scale(vp, gain);
        body->addForceAtBodyPoint(f, &p);
        return 0.0f;
    }
    case kCrossDamping: {
        Vector3 across = vl;
        across.addScaled(a, -along);
        Vector3 f;
        f.scale(across, gain);
        body->addLocalForce(f, &p);
        return 0.0f;
    }
    case kAxial: {
        // An exponent below 1 is steep near zero: at 0.5, a speed of 0.0001 would come out as 0.1.
        // Such small speeds skip the curve.
        float l = std::fabs(along) > 0.0001f ? curve(along) : along;
        // f has the sign of the speed when gain is positive, so it takes a negative gain to slow
        // the body. With gain -2 and secondGain 0.5, a speed of -10 gives +10.
        float f = l * (l > 0.0f ? 1.0f : secondGain) * gain;
        Vector3 force;
        force.scale(a, f);
        body->addLocalForce(force, &p);
        return std::fabs(f);
    }
    case kLift: {
        Vector3 parallel;
        parallel.scale(a, along);
        Vector3 across = vl;
        across.addScaled(a, -along);
        Vector3 damping;
        damping.scale(parallel, gain);
        body->addLocalForce(damping, &p);
        float squared = across.dot(across);
        Vector3 lift;
        // The square drops the direction of the cross flow, so the sign of secondGain alone
        // decides which way along the axis it pushes: 20 m/s across with 0.5 gives 200 N.
        lift.scale(a, squared * secondGain);
        body->addLocalForce(lift, &p);
        return 0.0f;
    }
    case kInput: {
        float x = curve(input);
        float f = x * (x > 0.0f ? 1.0f : secondGain) * gain;
        Vector3 force;
        force.scale(a, f);
        body->addLocalForce(force, &p);
        return std::fabs(f);
    }
    default:
        return 0.0f;
    }
}
