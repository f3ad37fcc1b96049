/*
 * Computes forces, motion averages and wear for one car step as plain functions over values passed
 * in; driveCar in car_step.cpp applies the forces to the bodies. The force functions keep no
 * state. updateMotion advances the smoothed values and odometers in CarDriveState, and the part
 * wear functions then read those, so it has to run first in a step. Parts either wear by a
 * quantity of the car or mirror a wear record held by the car or a wheel, which bindPartWear must
 * have filled beforehand.
 */
#include "vehicles/drive/body_forces.h"

#include <cmath>

namespace {

Vector3 add(const Vector3& a, const Vector3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vector3 sub(const Vector3& a, const Vector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vector3 scale(const Vector3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vector3 cross(const Vector3& a, const Vector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// Uses the 3 by 3 part of the matrix, stored by rows; elements 3, 7 and 11 are left out, so this
// suits directions and not points.
Vector3 rotate(const Matrix34& m, const Vector3& v) {
    return {m.m[0] * v.x + m.m[1] * v.y + m.m[2] * v.z, m.m[4] * v.x + m.m[5] * v.y + m.m[6] * v.z,
            m.m[8] * v.x + m.m[9] * v.y + m.m[10] * v.z};
}

}  // namespace

Vector3 dragForce(const Vector3& v, float c, const Vector3& r, const Matrix34& inverseInertia, float inverseMass,
                  float dt) {
    const float v2 = dot(v, v);
    // Written as negated comparisons so that a NaN also ends in no force.
    if (!(c > 0.0f) || !(v2 > 1.0f)) return Vector3{};
    const Vector3 n = scale(v, 1.0f / std::sqrt(v2));
    Vector3 f = scale(n, -v2 * c);
    // The impulse that stops the point: k v, k the point's effective mass along n.
    const float response = dot(n, cross(rotate(inverseInertia, cross(r, n)), r)) + inverseMass;
    // Without a usable response or time step no stopping impulse can be formed, and the force goes
    // out uncapped.
    if (!(response > 0.0f) || !(dt > 0.0f)) return f;
    const Vector3 p = scale(v, 1.0f / response);
    const Vector3 half = scale(p, 0.5f);
    const Vector3 q = add(scale(f, dt), half);
    const float q2 = dot(q, q);
    // Keeps the impulse within the sphere that has 0 and -p at opposite ends. With p of 10 along
    // the motion, a drag impulse of -14 gives q = -9, is cut to -5 and comes out as -10, which
    // just stops the point; an impulse of -4 gives q = 1 and passes unchanged.
    if (q2 > dot(p, p) / 4.0f) {
        const float s = std::sqrt(dot(half, half)) / std::sqrt(q2);
        f = scale(sub(scale(q, s), half), 1.0f / dt);
    }
    return f;
}

bool liftForce(const Vector3& v, float mass, const Vector3& g, Vector3& force) {
    if (!(v.y < 0.5f)) return false;
    // With gravity at -9.81 a mass of 1000 gets 19620 N up, half of which cancels its weight. The
    // force is written only when the answer is true.
    force = {-2.0f * mass * g.x - 10.0f * v.x, -2.0f * mass * g.y, -2.0f * mass * g.z - 10.0f * v.z};
    return true;
}

Vector3 pushForce(float mass, float steerInput, float maxSteer) {
    const float a = steerInput * maxSteer;
    // No steering gives a push straight along -z, the body's forward direction.
    return {mass * 20.0f * std::sin(a), 0.0f, -mass * 20.0f * std::cos(a)};
}

bool airSteeringTorque(const float t[3], float pitch, float yaw, Vector3& torque) {
    // Compares the squared length, so the turn vector must be longer than 0.1.
    if (!(t[0] * t[0] + t[1] * t[1] + t[2] * t[2] > 0.01f)) return false;
    if (!(std::fabs(pitch) > 0.01f) && !(std::fabs(yaw) > 0.01f)) return false;
    // Yaw input drives two axes, y and z, while pitch drives x alone.
    torque = {pitch * t[0], yaw * t[1], yaw * t[2]};
    return true;
}

bool updateMotion(CarDriveState& car, const Vector3& velocity, const Vector3& other, float stateDelta,
                  const Vector3& angular, float internalDamage, float dt) {
    if (!(dt > 0.00001f)) return false;
    // The blend is per call, whatever dt is: from rest at a steady 10 m/s it gives 2, then 3.6.
    car.smoothedSpeed = 0.8f * car.smoothedSpeed + 0.2f * std::sqrt(dot(velocity, velocity));
    // This blend does follow dt: 0.01 s moves the averages 5 percent of the way, and from 0.2 s on
    // the new value replaces the old.
    const float f = std::fmin(1.0f, 5.0f * dt);
    if (stateDelta > 0.0001f) {
        const Vector3 a = scale(sub(velocity, other), 1.0f / stateDelta);
        car.smoothedAcceleration = add(car.smoothedAcceleration, scale(sub(a, car.smoothedAcceleration), f));
    }
    car.smoothedAngularVelocity = add(car.smoothedAngularVelocity, scale(sub(angular, car.smoothedAngularVelocity), f));
    car.engineRevolutions += std::fabs(car.engineSpeed) * dt;
    car.shaftRevolutions += std::fabs(car.shaftSpeed) * dt;
    car.distance += dt * car.smoothedSpeed;
    // The odometers above have advanced by now, so a car without wear still gains distance but no
    // mileage or chassis wear.
    if (car.flags & kCarNoWear) return false;
    if (!(car.smoothedSpeed > 0.01f) && !(std::fabs(car.engineSpeed) > 0.01f) && !(std::fabs(car.shaftSpeed) > 0.01f))
        return false;
    bool invalid = false;
    addWear(car.chassisWear, internalDamage * car.smoothedSpeed * dt, invalid);
    car.mileage += dt * car.smoothedSpeed;
    return true;
}

WearRecord* boundWear(CarDriveState& car, WheelDrive* wheels, int count, std::uint32_t kind) {
    // Splits the kind: 0x00020006 means the brake, kind 6, of wheel 2.
    const std::uint32_t k = kind & 0xffff;
    const int wheel = static_cast<int>(kind >> 16);
    switch (k) {
        case kWearTyre:
        case kWearBrake:
        case kWearSuspension:
            if (wheel >= count) return nullptr;
            return k == kWearTyre ? &wheels[wheel].tyreWear
                   : k == kWearBrake ? &wheels[wheel].brakeWear
                                     : &wheels[wheel].suspensionWear;
        case kWearEngine: return &car.engineWear;
        case kWearClutch: return &car.clutchWear;
        case kWearGearbox: return &car.gearboxWear;
        case kWearCooling: return &car.coolingDamage;
        default: return nullptr;
    }
}

std::uint32_t bindPartWear(const PartWear& part, CarDriveState& car, WheelDrive* wheels, int count) {
    WearRecord* bound = boundWear(car, wheels, count, part.kind);
    if (!bound) return 0;
    // The part's values overwrite the car's, so this belongs to fitting a part; later the wear
    // flows the other way in updatePartWear.
    bound->wear = part.wear;
    bound->rate = part.rate;
    const std::uint32_t k = part.kind & 0xffff;
    return k == kWearClutch || k == kWearGearbox || k == kWearCooling ? k : 0;
}

bool updatePartWear(PartWear& part, CarDriveState& car, WheelDrive* wheels, int count, float internalDamage, float dt,
                    bool& invalid) {
    // A part already at 1 leaves here, so the true answer for reaching it is not repeated on later
    // steps.
    if (part.wear >= 1.0f) return false;
    const float k = internalDamage * dt;
    // Stays negative for bound kinds, whose wear is copied from the car's record and must not be
    // advanced a second time below.
    float quantity = -1.0f;
    switch (part.kind & 0xffff) {
        case kWearEngineTurns: quantity = std::fabs(car.engineSpeed); break;
        case kWearDistance: quantity = car.smoothedSpeed; break;
        case kWearShaftTurns: quantity = std::fabs(car.shaftSpeed); break;
        case kWearEngineWork: quantity = std::fabs(car.enginePower * car.engineSpeed); break;
        default: {
            const WearRecord* bound = boundWear(car, wheels, count, part.kind);
            if (!bound) return false;
            part.wear = bound->wear;
        }
    }
    if (quantity >= 0.0f) {
        const float increment = k * quantity;
        if (increment > 0.0f) part.wear += increment * part.rate;
    }
    const WearCheck c = applyWearRule(part.wear);
    if (c == WearCheck::Invalid) invalid = true;
    return c == WearCheck::Worn;
}
