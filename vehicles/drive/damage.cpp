/*
 * Turns one contact into its effects: dentStrength sizes the dent, and its k1, k2 and dent vector
 * feed decalAlpha and decalProjection. The functions share no state and change only what they are
 * passed. A physics body is touched only by damageHealth, once healthStep reports the wreck.
 */
#include "vehicles/drive/damage.h"

#include "physics/body/rigid_body.h"
#include "physics/shape/physics_shape.h"

#include <cmath>

DentStrength dentStrength(float e, float deformation, float typeFactor, const Vector3& n) {
    DentStrength d;
    const float scale = deformation * typeFactor;
    // Depth stops growing at e = 1, the radius only near e = 1.58. With scale 1, e = 0.5 gives k1
    // 0.5 and k2 0.35.
    d.k1 = std::fmin(e, 1.0f) * scale;
    d.k2 = std::fmin(0.6f * e + 0.05f, 1.0f) * scale;
    d.dent = {n.x * d.k1, n.y * d.k1, n.z * d.k1};
    return d;
}

int decalAlpha(float k1) {
    const float a = k1 * 637.5f;
    // The negated test also sends a non-number to -1, before the cast.
    if (!(a >= 4.0f)) return -1;
    return a >= 255.0f ? 255 : static_cast<int>(a);
}

Matrix44 decalProjection(const Vector3& p, const Vector3& dent, float k2) {
    const float r = 3.0f * k2;
    Vector3 d = dent;
    d.normalize();
    Vector3 c;
    c.cross(Vector3{0.0f, 1.0f, 0.0f}, d);
    c.normalize();  // a zero vector stays as it is
    Vector3 e;
    e.cross(c, d);
    Matrix34 R;
    R.setRow(0, c);
    R.setRow(1, e);
    R.setRow(2, d);
    Vector3 t;
    t.rotate(R, Vector3{-p.x, -p.y, -p.z});
    // Moves p to (r/2, r/2), so the square spans 0 to r.
    t.x += r / 2.0f;
    t.y += r / 2.0f;
    Matrix44 m;
    m.fromMatrix34(R, t);
    const float k = r > 0.0f ? 1.0f / (10.0f * r) : 0.0f;
    for (float& v : m.m) v *= k;
    return m;
}

void bendWheel(WheelBend& w, float delta, float definitionBearing) {
    if (!(delta > 0.0f)) return;
    // Bends by a share of what is left: 0.2 with delta 0.5 becomes 0.6. The friction below needs
    // this new value: (0.6 + 0.5) x 200 + 27 = 247.
    w.bent += (1.0f - w.bent) * delta;
    w.bearingFriction = (w.bent + delta) * 200.0f + definitionBearing;
    w.steerShare = (1.0f - delta) * w.steerShare * 0.9f;
    w.wobbleAmplitude += (0.1f - w.wobbleAmplitude) * delta * 0.5f;
}

bool healthStep(float& condition, float scale, float resistance, float e) {
    if (!(condition > 0.0f)) return false;
    condition -= resistance > 0.0f ? scale / resistance * e : condition;
    if (condition > 0.0f) return false;
    condition = 0.0f;
    return true;
}

bool damageHealth(float& condition, float scale, float resistance, float e, RigidBody* chassis) {
    if (!healthStep(condition, scale, resistance, e)) return false;
    RigidBody* root = chassis ? chassis->attachmentRoot() : nullptr;
    const PhysicsShape* shape = root ? root->getShape() : nullptr;
    if (shape && shape->inverseMass > 0.0f) {
        root->nextState().flags &= ~kStateUpToDate;
        root->addForceAtBodyPoint(Vector3{0.0f, 1.0f / shape->inverseMass, 0.0f}, nullptr);
        if (root->isAsleep()) root->wake();
    }
    return true;
}
