// The contact damage numerics: how hard a blow dents (k1, k2 and the dent vector), the alpha and
// projection of its decal, what a dent does to a wheel it reaches, and the health step that
// wrecks a car once when its condition runs out.
//
// e is the contact's strength times the car's damage multiplier; "deformation" the setting that
// scales all deformation (0 when Config lacks it: no dents, health still falls).
#pragma once

#include "runtime/math/matrix.h"
#include "runtime/math/vector.h"

struct Matrix44;

struct DentStrength {
    float k1 = 0.0f;  // the dent's depth factor
    float k2 = 0.0f;  // its radius
    Vector3 dent{};   // k1 x the contact normal, in the struck body's frame
};
DentStrength dentStrength(float e, float deformation, float typeFactor, const Vector3& normal);

// The decal's alpha: k1 x 637.5 truncated, at most 255; below 4 nothing is painted (-1).
int decalAlpha(float k1);
// The decal's projection for a dent at p along dent with radius k2: a square of side 3 k2 centred
// on p, seen along the dent; the render scale of the world matrix is taken out again.
Matrix44 decalProjection(const Vector3& p, const Vector3& dent, float k2);

// A wheel reached by a dent of weight delta (0..1): bent amount, bearing friction (definition's
// value plus 200 per unit of bend and blow), steer share and wobble.
struct WheelBend {
    float bent = 0.0f;
    float bearingFriction = 27.0f;
    float steerShare = 0.0f;
    float wobbleAmplitude = 0.0f;
};
void bendWheel(WheelBend& wheel, float delta, float definitionBearing);

// The health step: condition -= scale / resistance x e while above 0; true when this call
// brought it to 0 (the wreck, once). A resistance of 0 or less takes the whole condition.
bool healthStep(float& condition, float damageScale, float damageResistance, float e);

class RigidBody;

// The health step on the car's bodies: on the wreck the root of the chassis tree gets an upward
// push of its own weight's size (the last jolt) and is woken. True on the wreck.
bool damageHealth(float& condition, float damageScale, float damageResistance, float e, RigidBody* chassis);
