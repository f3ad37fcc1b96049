// The body-force step's numerics: air drag that cannot reverse the motion of its point within one
// step, the driver assist forces (lift, push, air steering), the smoothed motion values and the
// odometers, and the wear of the chassis and of the installed parts by their wear kinds.
//
// A part's wear kind (low 16 bits; the high 16 bits a wheel index) says what wears it: kinds 2, 3,
// 4 and 14 wear the part by engine turns, distance, driveshaft turns and engine work; kinds 5 to 10
// and 12 tie the part to a wear value of the car or one of its wheels (bindPartWear copies the
// part's value and rate into the car's, and from then on the part copies the car's back); other
// kinds do not wear. A part whose wear reaches 1 hears "updateDamage" once.
//
// Vectors are world-frame unless named; units m, s, kg, N, N m, rad/s.
#pragma once

#include "runtime/math/matrix.h"
#include "vehicles/drive/drive_state.h"

#include <cstdint>

// Wear kinds.
inline constexpr std::uint32_t kWearEngineTurns = 2;
inline constexpr std::uint32_t kWearDistance = 3;
inline constexpr std::uint32_t kWearShaftTurns = 4;
inline constexpr std::uint32_t kWearTyre = 5;
inline constexpr std::uint32_t kWearBrake = 6;
inline constexpr std::uint32_t kWearSuspension = 7;
inline constexpr std::uint32_t kWearEngine = 8;
inline constexpr std::uint32_t kWearClutch = 9;
inline constexpr std::uint32_t kWearGearbox = 10;
inline constexpr std::uint32_t kWearCooling = 12;
inline constexpr std::uint32_t kWearEngineWork = 14;

// The drag force on a body at a point moving at v (the point's velocity relative to the air),
// with r the point's offset from the centre of mass and the body's world inverse inertia and
// inverse mass: -|v|^2 C v/|v| above 1 m/s, else nothing; never more than the impulse that stops
// the point in dt.
Vector3 dragForce(const Vector3& v, float dragCoefficient, const Vector3& r, const Matrix34& inverseInertia,
                  float inverseMass, float dt);

// Lift: while the lift point rises slower than 0.5 m/s, twice the weight up and a damping of the
// horizontal motion; pointVelocity is the point's velocity, gravity the world's.
bool liftForce(const Vector3& pointVelocity, float mass, const Vector3& gravity, Vector3& force);
// Push, in the body frame: 20 m/s^2 along the steered direction.
Vector3 pushForce(float mass, float steerInput, float maxSteer);
// Air steering torque in the body frame from the type's turn vector; false when it does nothing.
bool airSteeringTorque(const float turn[3], float pitchInput, float yawInput, Vector3& torque);

// The smoothed speed, acceleration and angular velocity, the odometers, the chassis wear and the
// mileage of one step. otherVelocity and stateDelta are the body's other state buffer and the
// time between the two (no acceleration when that is 0.0001 s or less). Returns true when the
// parts should wear this step (the car moves, wear is on).
bool updateMotion(CarDriveState& car, const Vector3& velocity, const Vector3& otherVelocity, float stateDelta,
                  const Vector3& angularVelocity, float internalDamage, float dt);

// A part's wear values.
struct PartWear {
    std::uint32_t kind = 0;
    float wear = 0.0f;
    float rate = 0.0f;
};

// The car value a wear kind is bound to; null for kinds that wear on their own or not at all, and
// for a wheel index at or beyond the count.
WearRecord* boundWear(CarDriveState& car, WheelDrive* wheels, int wheelCount, std::uint32_t kind);
// Copies the part's wear and rate into the car value of its kind. Returns the kind when the car's
// reference to the part of that kind (clutch 9, gearbox 10, cooling 12) is to name this part, else 0.
std::uint32_t bindPartWear(const PartWear& part, CarDriveState& car, WheelDrive* wheels, int wheelCount);
// One part's wear step; true when its wear reached 1 in this call ("updateDamage"). invalid is set
// when the rule found a bad value.
bool updatePartWear(PartWear& part, CarDriveState& car, WheelDrive* wheels, int wheelCount, float internalDamage,
                    float dt, bool& invalid);
