// The tyre model: how a wheel's slip and load become the force the ground puts on the car.
//
// Three pieces, run for every wheel once per physics step after the drivetrain and the brakes
// have moved the wheel speeds: the slip (wheelSlip), a relaxed form that creeps toward its steady
// value while the car is slow and the direct ratio and angle from 10.1 m/s up, blended between;
// the magic formula (pacejkaForce) on the combined slip; and the tyre step (tyreForceStep), which
// derates the load, scales the force into its lateral and longitudinal shares, feeds the
// longitudinal share back into the wheel's speed without letting it flip the slip's sign within
// one step, and gives the force in the wheel body's frame. Applying it to the car (its frame, the
// contact patch, the jacking of the instant centres) is the car's; tyreContactShift and
// jackingForce are the arithmetic of those last steps.
//
// Frames: the wheel body's frame has x lateral, y up and z forward; contact velocities are the
// ground's velocity relative to the wheel at the contact, so a car rolling forward sees a negative
// forward ground speed and a rim speed -r w of the same sign. Units: m, s, rad, N, rad/s.
//
// Nothing here produces a non-number from finite inputs: a zero shape term, a zero or negative
// load, a zero maximum load and a contact normal along the forward axis all give defined values.
#pragma once

#include "runtime/math/vector.h"

// The 17 magic-formula and load coefficients of a tyre, by index.
struct TyreRecord {
    static constexpr int kValues = 17;
    static constexpr int kShape = 0, kPeak = 2, kStiffness = 4, kMaxLoad = 11, kSlipRatioWeight = 12,
                         kRollingResistance = 13, kLoadSmoothing = 14, kLoadReference = 15, kLoadSensitivity = 16;
    float values[kValues] = {};
};

// The coefficients of the self-aligning force, shared by all wheels.
extern const float kAligningRecord[11];

// D sin(C atan(Bx - E(Bx - atan Bx))) on the first 11 coefficients, with the peak D = Fz(p1 Fz + p2);
// 0 when C (p1 Fz + p2) is 0.
float pacejkaForce(const float* record, float slip, float load);
// The same, held at 0 from below; a non-number also gives 0.
float pacejkaForceClamped(const float* record, float slip, float load);

// Updates a wheel's slip ratio and slip angle in place from the rim speed, the forward and lateral
// ground speeds and the step length.
void wheelSlip(float rimSpeed, float groundSpeed, float lateralSpeed, float dt, float& slipRatio, float& slipAngle);

// What the tyre step reads of a wheel's ground contact, in the wheel body's frame.
struct TyreContact {
    float load = 0.0f;                       // N, the suspension's normal load
    Vector3 normal{0.0f, 1.0f, 0.0f};        // the contact normal
    float groundSpeed = 0.0f;                // m/s, forward ground speed relative to the wheel body
    float surfaceFriction = 1.0f;            // the surface's friction factor
    float surfaceRollingResistance = 0.0f;
};

// The wheel values the tyre step reads and writes.
struct TyreState {
    float radius = 0.0f;        // m
    float omega = 0.0f;         // rad/s, positive rolling forward
    float slipRatio = 0.0f;
    float slipAngle = 0.0f;     // rad
    float combinedSlip = 0.0f;
    float aligning = 0.0f;      // signed self-aligning force, for the steering feedback
    Vector3 contactVelocity{};  // (lateral, up, forward), with r w in the forward component
    float wornFriction = 1.0f;  // the tyre's friction times its wear factor
    float rollingResistance = 0.015f;
    float inverseInertia = 0.0f;  // J: 0.1 / the wheel's effective inertia
};

// The force of one tyre step.
struct TyreForce {
    bool acts = false;
    float lateral = 0.0f;       // N, along the lateral axis
    float longitudinal = 0.0f;  // N, along the forward axis, rolling resistance included
    float load = 0.0f;          // N, the derated load the formula saw
    Vector3 force{};            // wheel body frame
};

// A wheel off the ground (or without a surface): no slip and no aligning force.
void tyreOffGround(TyreState& wheel);
// One tyre step of a wheel on the ground. A load of 0 or less changes nothing and gives no force.
TyreForce tyreForceStep(const TyreContact& contact, TyreRecord& tyre, TyreState& wheel, float dt);

// The load the formula sees: the suspension's load limited to the maximum load (hard, or through
// an arctangent by the smoothing weight) and lowered as the normal tilts toward the lateral axis.
// A maximum load of 0 or less carries nothing.
float effectiveTyreLoad(float load, const Vector3& normal, float maxLoad, float smoothing);
// The lateral and forward axes of the contact for normal n (wheel body frame); a normal along the
// forward axis takes the wheel's own lateral axis.
void tyreContactAxes(const Vector3& normal, Vector3& lateral, Vector3& forward);
// The lateral shift of the force's point on a contact patch (a, b, c) for the normal's lateral
// component nx: c - t a with t = nx / b held to [-1, 1]; 0 when b is 0.
float tyreContactShift(float nx, float a, float b, float c);

// The jacking of the suspension's instant centres: force (root frame) gains a vertical share for
// each active centre that lies more than 0.1 m beside (first, on x) or before (second, on z) the
// wheel's contact p. The first centre is active while its z is below 1000, the second while its
// x is.
Vector3 jackingForce(const Vector3& force, const Vector3& p, const Vector3& upperCentre, const Vector3& lowerCentre);
