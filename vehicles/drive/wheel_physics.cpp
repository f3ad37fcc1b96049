/*
 * Moves one wheel's values between its suspension element and the drive step, and puts the tyre's
 * force on the car. A snapshot of the element is read, the drive step's answer is written back,
 * and the tyre step turns load, surface and ground speed into a force. Strut length and ground
 * body together decide whether the wheel is down; without contact no force results.
 */
#include "vehicles/drive/wheel_physics.h"

#include "physics/body/rigid_body.h"
#include "physics/elements/wheel_suspension.h"
#include "physics/geometry/vec.h"
#include "physics/shape/collision_geometry.h"
#include "physics/shape/physics_shape.h"

#include <cmath>

namespace {

const CollisionGeometry* surfaceOf(const WheelSuspension* s) { return s->material.owner<CollisionGeometry>(); }

// At maxLength the strut is fully extended, so a ground body alone does not count as contact.
bool touching(const WheelSuspension* s) { return s->length < s->maxLength && s->groundBody(); }

}  // namespace

SuspensionView viewOf(const WheelSuspension* s) {
    SuspensionView v;
    if (!s || !s->strutBody()) return v;
    v.present = true;
    v.touching = touching(s);
    // Looked up only while touching, so a wheel in the air keeps the view's default friction even
    // if the element still holds a material.
    const CollisionGeometry* surface = v.touching ? surfaceOf(s) : nullptr;
    v.onSurface = surface != nullptr;
    if (surface) v.surfaceFriction = surface->friction;
    v.load = v.touching ? s->suspensionForce : 0.0f;
    v.normalForce = vec::length(s->normalForce);
    v.damperWork = s->damperWork;
    v.extensionRate = s->velocity;
    v.length = s->length;
    v.maxLength = s->maxLength;
    v.stiffness = s->stiffness;
    v.bumpDamping = s->bumpDamping;
    v.reboundDamping = s->reboundDamping;
    return v;
}

void applyView(WheelSuspension* s, const SuspensionView& v) {
    if (!s) return;
    s->extraLoad = v.extraLoad;
    if (v.resuspend)
        s->setSuspension(v.setting[0], v.setting[1], v.setting[2], v.setting[3], v.setting[4], v.setting[5],
                         v.setting[6]);
}

Vector3 contactVelocity(const WheelSuspension* s, float radius, float omega) {
    if (!s || !touching(s)) return Vector3{};
    RigidBody* wheel = s->strutBody();
    if (!wheel) return Vector3{};
    Vector3 ground, body;
    s->getGroundVelocity(&ground);
    const Vector3 at = s->getContactPoint();
    wheel->getPointVelocity(&at, body);
    Vector3 v = vec::rotateT(wheel->currentState().rotation, vec::sub(ground, body));
    // The ground runs backward under a rolling wheel: at 10 m/s forward v.z is -10, and a radius
    // of 0.3 m at 33.3 rad/s adds 10, which leaves no slip.
    v.z += radius * omega;
    return v;
}

Vector3 applyTyre(WheelSuspension* s, WheelDrive& w, const ContactPatch& patch, float dt) {
    TyreState& t = w.tyre;
    RigidBody* wheel = s ? s->strutBody() : nullptr;
    const CollisionGeometry* surface = s ? surfaceOf(s) : nullptr;
    if (!wheel || !touching(s) || !surface) {
        tyreOffGround(t);
        return Vector3{};
    }
    // Written as a negation so that a load that is not a number also ends here. Unlike the branch
    // above, this exit leaves the tyre state as it was.
    if (!(s->suspensionForce > 0.0f)) return Vector3{};
    t.wornFriction = w.friction[0];  // the first friction value, as worn
    const Matrix34& R = wheel->currentState().rotation;
    TyreContact contact;
    contact.load = s->suspensionForce;
    contact.normal = vec::unit(vec::rotateT(R, s->groundNormal));
    Vector3 ground, body;
    s->getGroundVelocity(&ground);
    const Vector3 at = s->getContactPoint();
    wheel->getPointVelocity(&at, body);
    contact.groundSpeed = vec::rotateT(R, vec::sub(ground, body)).z;
    contact.surfaceFriction = surface->friction;
    contact.surfaceRollingResistance = surface->rollingResistance;
    const TyreForce f = tyreForceStep(contact, w.record, t, dt);
    if (!f.acts) return Vector3{};

    // The force into the world by the wheel body's rotation, then into the root body's frame.
    Vector3 point = at;
    // Only the point where the force acts is shifted; the velocities above were sampled at the
    // unshifted contact point.
    point.x += tyreContactShift(contact.normal.x, patch.a, patch.b, patch.c);
    RigidBody* root = wheel->carryUp(point);
    const Vector3 world = vec::rotate(R, f.force);
    Vector3 local = vec::rotateT(root->currentState().rotation, world);
    const float len = std::fmin(s->length, s->maxLength);
    const Vector3 p{w.position.x, w.position.y + t.radius - len, w.position.z};
    local = jackingForce(local, p, w.upperCentre, w.lowerCentre);
    // One bad component drops the whole force before it can reach the root body.
    if (!std::isfinite(local.x) || !std::isfinite(local.y) || !std::isfinite(local.z)) return Vector3{};
    root->addLocalForce(local, &point);
    root->markStaleAndWake();
    return local;
}
