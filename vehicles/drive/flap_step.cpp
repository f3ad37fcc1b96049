/*
 * Swings hinged parts as point masses on a circle about a hinge line that moves with the car.
 * Capturing splits a part's world pose into a mass point on that circle and a rotation and offset
 * relative to it; stepFlap advances the point and rebuilds the pose from those two. A capture
 * therefore has to come before free steps, and unlockFlap makes one as it frees the part.
 * stepFlaps runs the step on the bodies' current states and writes the pose into the part's
 * attachment.
 */
#include "vehicles/drive/flap_step.h"

#include "physics/body/rigid_body.h"
#include "physics/shape/physics_shape.h"
#include "vehicles/types/part_type.h"

#include <cmath>

namespace {

constexpr float kPi = 3.14159265f;

Vector3 add(const Vector3& a, const Vector3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vector3 sub(const Vector3& a, const Vector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vector3 scale(const Vector3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float length(const Vector3& a) { return std::sqrt(dot(a, a)); }
Vector3 unit(const Vector3& a) {
    const float l = length(a);
    return l > 0.0f ? scale(a, 1.0f / l) : a;
}
Vector3 cross(const Vector3& a, const Vector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
Vector3 rotate(const Matrix34& m, const Vector3& v) {
    return {m.m[0] * v.x + m.m[1] * v.y + m.m[2] * v.z, m.m[4] * v.x + m.m[5] * v.y + m.m[6] * v.z,
            m.m[8] * v.x + m.m[9] * v.y + m.m[10] * v.z};
}
Vector3 rotateT(const Matrix34& m, const Vector3& v) {
    return {m.m[0] * v.x + m.m[4] * v.y + m.m[8] * v.z, m.m[1] * v.x + m.m[5] * v.y + m.m[9] * v.z,
            m.m[2] * v.x + m.m[6] * v.y + m.m[10] * v.z};
}
// v turned about the unit axis a by angle (Rodrigues).
Vector3 turn(const Vector3& v, const Vector3& a, float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    return add(add(scale(v, c), scale(cross(a, v), s)), scale(a, dot(a, v) * (1.0f - c)));
}

// The angle of radial vector u from the zero direction Z about A.
float angleOf(const Vector3& u, float radius, const Vector3& A, const Vector3& Z) {
    // Only c is scaled by the radius, because s serves just for its sign. Angles grow from Z
    // toward A x Z: u along A x Z gives c = 0 and s > 0, so +pi/2.
    const float c = dot(u, Z) / radius;
    const float s = dot(u, cross(A, Z));
    // Snapping near the ends keeps rounding from pushing acos outside its domain; an angle within
    // about 0.0045 rad of Z reads as exactly 0.
    if (std::fabs(c) >= 0.99999f) return c > 0.0f ? 0.0f : kPi;
    if (s == 0.0f) return 0.0f;
    return std::acos(c) * (s > 0.0f ? 1.0f : -1.0f);
}

}  // namespace

Vector3 CarMotion::pointVelocity(const Vector3& p) const { return add(velocity, cross(angularVelocity, sub(p, position))); }

Vector3 CarMotion::toWorld(const Vector3& local) const { return add(position, rotate(rotation, local)); }

// The result is a rotation only for a unit axis with the radial perpendicular to it, so callers
// strip the axial part first.
Matrix34 flapFrame(const Vector3& axis, const Vector3& radial) {
    const Vector3 u = unit(radial);
    const Vector3 x = cross(u, axis);
    Matrix34 m{};
    m.setColumn(0, x);
    m.setColumn(1, axis);
    m.setColumn(2, u);
    return m;
}

bool captureFlap(FlapState& f, const CarMotion& car, const Vector3& position, const Matrix34& rotation,
                 const Vector3& velocity) {
    if (!f.definition) return false;
    const Vector3 H = car.toWorld(f.hinge);
    const Vector3 A = unit(rotate(car.rotation, f.definition->hingeAxis));
    Vector3 r = sub(position, H);
    r = sub(r, scale(A, dot(r, A)));
    const float L = length(r);
    // The negated test also rejects a NaN, and it comes before the first write to f.
    if (!(L > 1e-6f)) return false;
    f.radius = L;
    f.mass = add(H, r);
    f.velocity = velocity;
    const Matrix34 frame = flapFrame(A, r);
    Matrix34 ft;
    ft.setTranspose(frame);
    // Transposed frame times rotation, so that stepFlap's new frame times relative gives the
    // part's rotation back.
    f.relative.setProduct(ft, rotation);
    // Held in the part's own axes, which is why stepFlap turns it by the new part rotation.
    f.offset = rotateT(rotation, sub(position, f.mass));
    f.angle = angleOf(r, L, A, unit(rotate(car.rotation, f.definition->closedDirection)));
    return true;
}

float stepFlap(FlapState& f, const CarMotion& car, const Vector3& g, float dt, Vector3& partPosition,
               Matrix34& partRotation) {
    if ((f.flags & kFlapLocked) || !f.definition) return 0.0f;
    const FlapDef& def = *f.definition;
    const float minAngle = def.params[0], maxAngle = def.params[1], drag = def.params[3];
    const float L = f.radius;
    const Vector3 H = car.toWorld(f.hinge);
    const Vector3 vH = car.pointVelocity(H);
    const Vector3 A = unit(rotate(car.rotation, def.hingeAxis));
    const Vector3 Z = unit(rotate(car.rotation, def.closedDirection));
    const float old = f.angle;
    Vector3 V = f.velocity;

    f.mass = add(f.mass, scale(V, dt));
    // The arm is measured from where the hinge will be after dt, so a flap moving along with the
    // car keeps its arm.
    const Vector3 d = sub(sub(f.mass, H), scale(vH, dt));
    const float ld = length(d);
    // The radial, axial and tangential directions are taken as unit vectors.
    Vector3 u;
    if (ld > 0.0f) {
        const Vector3 dn = scale(d, 1.0f / ld);
        V = sub(V, scale(dn, dot(sub(V, vH), dn)));
        u = scale(dn, L);
    } else {
        u = scale(Z, L);
    }
    u = sub(u, scale(A, dot(u, A)));
    const float lu = length(u);
    u = lu > 0.0f ? scale(u, L / lu) : scale(Z, L);

    // This factor applies per call whatever dt is, while the drag below scales with dt.
    V = scale(V, 0.99f);
    V = add(V, scale(g, dt));
    V = scale(V, 1.0f - dt * drag);
    // Gravity and damping have put axial and radial motion back, so both are set to the hinge's
    // again.
    V = sub(V, scale(A, dot(sub(V, vH), A)));
    const Vector3 un = unit(u);
    V = add(sub(V, scale(un, dot(un, V))), scale(un, dot(un, vH)));

    const Vector3 T = unit(cross(u, A));
    // T points toward smaller angles, so q is positive while the flap swings toward larger ones
    // relative to the car.
    const float q = dot(T, sub(car.pointVelocity(add(H, u)), V));
    if (f.friction > 0.0f) V = add(V, scale(T, q * f.friction * dt));

    const float theta = angleOf(u, L, A, Z);
    f.angle = theta;
    if (theta < minAngle) {
        u = turn(u, A, minAngle - theta);
        // Adding 1.1 q along T cancels the swing into the limit and returns a tenth of it: q = -2
        // m/s becomes 0.2 m/s the other way. A flap already moving back is left alone.
        if (q < -0.01f) V = add(V, scale(T, 1.1f * q));
    } else if (theta > maxAngle) {
        u = turn(u, A, maxAngle - theta);
        if (q > 0.01f) V = add(V, scale(T, 1.1f * q));
    }

    if (std::fabs(f.driveStrength) > 0.1f || (f.flags & kFlapOpening)) {
        float k = f.driveStrength;
        float phi = f.target * maxAngle + (1.0f - f.target) * minAngle;
        // Opening overrides strength and target: with limits 0 and 1.2 rad it pulls toward 1.14.
        if (f.flags & kFlapOpening) {
            k = 60.0f;
            phi = 0.05f * minAngle + 0.95f * maxAngle;
        }
        const Vector3 D = add(H, add(scale(Z, L * std::cos(phi)), scale(cross(A, Z), L * std::sin(phi))));
        // The pull changes only the velocity, so it moves the flap from the next step on.
        V = add(V, scale(sub(D, f.mass), k * dt));
    }

    f.mass = add(H, u);
    f.velocity = V;
    partRotation.setProduct(flapFrame(A, u), f.relative);
    partPosition = add(f.mass, rotate(partRotation, f.offset));
    return std::fabs(theta - old);
}

// ---- On the bodies ----

namespace {

CarMotion motionOf(const RigidBody* body) {
    const BodyState& s = body->currentState();
    CarMotion m;
    m.position = s.position;
    m.rotation = s.rotation;
    m.velocity = s.velocity;
    m.angularVelocity = s.angularVelocity;
    return m;
}

}  // namespace

bool captureFlapBodies(FlapState& f) {
    const RigidBody* car = f.carBody.owner<RigidBody>();
    const RigidBody* part = f.partBody.owner<RigidBody>();
    if (!car || !part) return false;
    const BodyState& p = part->currentState();
    Vector3 v;
    part->getPointVelocity(nullptr, v);
    return captureFlap(f, motionOf(car), p.position, p.rotation, v);
}

bool unlockFlap(FlapState& f) {
    if (!(f.flags & kFlapLocked)) return false;
    // The lock is lifted even when the capture fails; the result tells only whether the state was
    // refreshed.
    const bool captured = captureFlapBodies(f);
    f.flags &= ~kFlapLocked;
    if (RigidBody* part = f.partBody.owner<RigidBody>()) part->flags |= kBodyReportOnly;
    return captured;
}

void lockFlap(FlapState& f) {
    if (f.flags & kFlapLocked) return;
    if (RigidBody* part = f.partBody.owner<RigidBody>()) part->flags &= ~kBodyReportOnly;
    // Clearing the opening flag keeps an interrupted opening from resuming at the next unlock.
    f.flags = (f.flags & ~(kFlapOpening | 0x4u)) | kFlapLocked;
}

float stepFlaps(FlapState* flaps, int count, const Vector3& gravity, float dt) {
    float sum = 0.0f;
    for (int i = 0; i < count; ++i) {
        FlapState& f = flaps[i];
        RigidBody* car = f.carBody.owner<RigidBody>();
        RigidBody* part = f.partBody.owner<RigidBody>();
        if ((f.flags & kFlapLocked) || !car || !part) continue;
        Vector3 position;
        Matrix34 rotation;
        sum += stepFlap(f, motionOf(car), gravity, dt, position, rotation);
        // A part without attachment or parent still swings in its state and counts in the sum;
        // only the placing is skipped.
        if (!part->attachment || !part->parent) continue;
        const BodyState& parent = part->parent->currentState();
        BodyAttachment& a = *part->attachment;
        a.offset = rotateT(parent.rotation, sub(position, parent.position));
        Matrix34 pt;
        pt.setTranspose(parent.rotation);
        a.matrix.setProduct(pt, rotation);
        a.rotation.fromMatrix(a.matrix);
        part->placeAttached();
    }
    return sum;
}
