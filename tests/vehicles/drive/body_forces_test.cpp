// The body-force numerics: drag with its stopping limit, the assist forces, the smoothed motion and
// odometers, and the part wear kinds with their bindings to the car.
#include "vehicles/drive/body_forces.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Fills the three diagonal slots of the 3x4 matrix, which lie five apart because each row has four
// entries. The drag tests pass it as the inverse inertia: 0 means the body cannot be turned, so
// only the inverse mass counts, and 1 makes each axis turn freely enough to matter.
Matrix34 diagonal(float k) {
    Matrix34 m{};
    m.m[0] = m.m[5] = m.m[10] = k;
    return m;
}

float length(const Vector3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

TEST(Drag, GrowsWithTheSquareOfTheSpeedFromOneMetrePerSecond) {
    const Matrix34 none = diagonal(0.0f);
    const Vector3 centre{0.0f, 0.0f, 0.0f};
    // Just under 1 m/s there is no drag at all, and on the next line a zero coefficient gives none
    // at any speed.
    EXPECT_EQ(length(dragForce({0.0f, 0.0f, 0.99f}, 0.4f, centre, none, 1.0f / 1000.0f, 0.02f)), 0.0f);
    EXPECT_EQ(length(dragForce({0.0f, 0.0f, 20.0f}, 0.0f, centre, none, 1.0f / 1000.0f, 0.02f)), 0.0f);
    // 0.4 x 10^2 = 40 N and 0.4 x 20^2 = 160 N, against the motion. Stopping 1000 kg from 10 m/s
    // within 0.02 s would take 500,000 N, so the stopping limit plays no part here.
    const Vector3 f10 = dragForce({0.0f, 0.0f, 10.0f}, 0.4f, centre, none, 1.0f / 1000.0f, 0.02f);
    const Vector3 f20 = dragForce({0.0f, 0.0f, 20.0f}, 0.4f, centre, none, 1.0f / 1000.0f, 0.02f);
    EXPECT_FLOAT_EQ(f10.z, -40.0f);
    EXPECT_FLOAT_EQ(f20.z, -160.0f);
    EXPECT_EQ(f20.x, 0.0f);
}

TEST(Drag, NeverReversesThePointWithinAStep) {
    // 1 kg at 10 m/s with a huge coefficient: the impulse is held at the one that stops it.
    const Vector3 v{3.0f, 0.0f, 4.0f};
    // The speed is 5 m/s, so unlimited drag would be 1000 x 25 = 25,000 N, an impulse of 500 N s
    // over the step, where 5 N s already stops 1 kg.
    const Vector3 f = dragForce(v, 1000.0f, {0.0f, 0.0f, 0.0f}, diagonal(0.0f), 1.0f, 0.02f);
    // Force times step is the impulse; at 1 kg it must equal the velocity with its sign turned.
    EXPECT_NEAR(f.x * 0.02f, -3.0f, 1e-4f);
    EXPECT_NEAR(f.z * 0.02f, -4.0f, 1e-4f);
    // Off the centre of mass the point also turns the body, so less impulse stops it.
    const Vector3 r{0.0f, 0.0f, 2.0f};
    const Vector3 side{5.0f, 0.0f, 0.0f};
    const Vector3 g = dragForce(side, 1000.0f, r, diagonal(1.0f), 1.0f, 0.02f);
    // Effective inverse mass along x: 1 + |r|^2 x 1 = 5; the stopping impulse is 5 / 5 = 1.
    EXPECT_NEAR(g.x * 0.02f, -1.0f, 1e-4f);
}

TEST(AssistForces, LiftPushAndAirSteering) {
    const Vector3 gravity{0.0f, -9.81f, 0.0f};
    Vector3 f{};
    // Upward the force is twice the weight, 2 x 1000 x 9.81, and does not shrink for the 0.4 m/s
    // the body already rises. Sideways it damps the motion, here by 10 N per m/s.
    ASSERT_TRUE(liftForce({1.0f, 0.4f, -2.0f}, 1000.0f, gravity, f));
    EXPECT_FLOAT_EQ(f.x, -10.0f);
    EXPECT_FLOAT_EQ(f.y, 19620.0f);
    EXPECT_FLOAT_EQ(f.z, 20.0f);
    EXPECT_FALSE(liftForce({0.0f, 0.5f, 0.0f}, 1000.0f, gravity, f)) << "rising at 0.5 m/s it stops";

    // Forward is -z, and the push is 20 N per kg. Full steering input turns it by the whole 0.6
    // rad, hence the sine below.
    const Vector3 p = pushForce(1000.0f, 0.0f, 0.6f);
    EXPECT_FLOAT_EQ(p.z, -20000.0f);
    EXPECT_FLOAT_EQ(p.x, 0.0f);
    const Vector3 q = pushForce(1000.0f, 1.0f, 0.6f);
    EXPECT_FLOAT_EQ(q.x, 20000.0f * std::sin(0.6f));

    const float turn[3] = {2.0f, 3.0f, 0.5f};
    Vector3 t{};
    // The first input drives x alone (2 x 0.5); the second drives both y (3 x -1) and z (0.5 x
    // -1).
    ASSERT_TRUE(airSteeringTorque(turn, 0.5f, -1.0f, t));
    EXPECT_FLOAT_EQ(t.x, 1.0f);
    EXPECT_FLOAT_EQ(t.y, -3.0f);
    EXPECT_FLOAT_EQ(t.z, -0.5f);
    // The products here are only 0.01, 0.03 and 0.005, and with the small strengths below 0.05
    // each; both calls report that there is no torque.
    EXPECT_FALSE(airSteeringTorque(turn, 0.005f, 0.01f, t));
    const float small[3] = {0.05f, 0.05f, 0.05f};
    EXPECT_FALSE(airSteeringTorque(small, 1.0f, 1.0f, t));
}

TEST(Motion, OdometersRunWhileMovingAndStandStillWhenParked) {
    CarDriveState car;
    // With a rate of 1 the chassis wear equals the metres driven, so it can be compared with the
    // mileage directly.
    car.chassisWear.rate = 1.0f;
    const Vector3 still{0.0f, 0.0f, 0.0f};
    for (int i = 0; i < 10; ++i) EXPECT_FALSE(updateMotion(car, still, still, 0.02f, still, 1.0f, 0.02f));
    EXPECT_EQ(car.mileage, 0.0f);
    EXPECT_EQ(car.chassisWear.wear, 0.0f);

    const Vector3 moving{0.0f, 0.0f, 10.0f};
    EXPECT_TRUE(updateMotion(car, moving, moving, 0.02f, still, 1.0f, 0.02f));
    // One step takes the smoothed speed a fifth of the way from 0 to 10. The odometers run on that
    // smoothed value, 2 x 0.02 = 0.04 m, not on the true 0.2 m.
    EXPECT_FLOAT_EQ(car.smoothedSpeed, 2.0f);
    EXPECT_FLOAT_EQ(car.distance, 0.04f);
    EXPECT_FLOAT_EQ(car.mileage, 0.04f);
    EXPECT_FLOAT_EQ(car.chassisWear.wear, 0.04f);
    // Acceleration from the two state buffers, eased by 5 dt.
    const Vector3 faster{0.0f, 0.0f, 10.2f};
    // The raw acceleration is (10.2 - 10) / 0.02 = 10, and the easing share is 5 x 0.02 = 0.1. The
    // earlier calls passed equal velocities, so the smoothed value starts from 0.
    updateMotion(car, faster, moving, 0.02f, {0.0f, 1.0f, 0.0f}, 1.0f, 0.02f);
    EXPECT_NEAR(car.smoothedAcceleration.z, 10.0f * 0.1f, 1e-4f);
    EXPECT_FLOAT_EQ(car.smoothedAngularVelocity.y, 0.1f);
    // Buffers at the same time give no acceleration.
    const float a = car.smoothedAcceleration.z;
    updateMotion(car, faster, moving, 0.0f, still, 1.0f, 0.02f);
    // Compared exactly: the old value is kept, not eased toward zero.
    EXPECT_EQ(car.smoothedAcceleration.z, a);
    // Without wear the odometers still count, the mileage does not.
    CarDriveState free;
    free.flags = kCarNoWear;
    // The result is false although the car moves: it follows the wear and mileage, not the motion.
    EXPECT_FALSE(updateMotion(free, moving, moving, 0.02f, still, 1.0f, 0.02f));
    EXPECT_GT(free.distance, 0.0f);
    EXPECT_EQ(free.mileage, 0.0f);
}

TEST(PartWear, WearsByItsKind) {
    CarDriveState car;
    // Negative, yet the table expects growth: turns count by magnitude, and engine work is 30 x
    // 100 = 3000.
    car.engineSpeed = -100.0f;
    car.smoothedSpeed = 20.0f;
    car.shaftSpeed = 50.0f;
    car.enginePower = 30.0f;
    WheelDrive wheels[2];
    // Each expected value is the starting wear plus step x quantity x rate, for distance 0.1 +
    // 0.02 x 20 x 0.001 = 0.1004. The bare numbers at the end are kinds that leave the wear alone.
    struct Case {
        std::uint32_t kind;
        float expected;
    } cases[] = {
        {kWearEngineTurns, 0.1f + 0.02f * 100.0f * 0.001f}, {kWearDistance, 0.1f + 0.02f * 20.0f * 0.001f},
        {kWearShaftTurns, 0.1f + 0.02f * 50.0f * 0.001f},   {kWearEngineWork, 0.1f + 0.02f * 3000.0f * 0.001f},
        {11, 0.1f},  {13, 0.1f},  {0, 0.1f},
    };
    for (const Case& c : cases) {
        PartWear p{c.kind, 0.1f, 0.001f};
        bool invalid = false;
        EXPECT_FALSE(updatePartWear(p, car, wheels, 2, 1.0f, 0.02f, invalid)) << c.kind;
        EXPECT_NEAR(p.wear, c.expected, 1e-6f) << c.kind;
        EXPECT_FALSE(invalid);
    }
}

TEST(PartWear, BoundKindsFollowTheCarAndAWheelBeyondTheCountKeepsItsWear) {
    CarDriveState car;
    WheelDrive wheels[2];
    // The upper 16 bits of the kind hold the wheel index, so this part belongs to wheel 1.
    PartWear tyre{kWearTyre | (1u << 16), 0.3f, 0.002f};
    EXPECT_EQ(bindPartWear(tyre, car, wheels, 2), 0u);
    EXPECT_EQ(wheels[1].tyreWear.wear, 0.3f);
    EXPECT_EQ(wheels[1].tyreWear.rate, 0.002f);
    EXPECT_EQ(wheels[0].tyreWear.wear, 0.0f);
    // Binding copied the part's wear and rate into the wheel; from then on the wheel's record
    // leads and the update copies its wear back.
    wheels[1].tyreWear.wear = 0.5f;
    bool invalid = false;
    updatePartWear(tyre, car, wheels, 2, 1.0f, 0.02f, invalid);
    EXPECT_EQ(tyre.wear, 0.5f);

    // Index 2 is the first one past two wheels. Despite the rate of 1 its wear must stay, as there
    // is no record to read from.
    PartWear lost{kWearBrake | (2u << 16), 0.3f, 1.0f};
    EXPECT_EQ(bindPartWear(lost, car, wheels, 2), 0u);
    updatePartWear(lost, car, wheels, 2, 1.0f, 0.02f, invalid);
    EXPECT_EQ(lost.wear, 0.3f);

    struct Ref {
        std::uint32_t kind;
        WearRecord* record;
        // What binding returns: clutch, gearbox and cooling give back their own kind, the others
        // 0.
        std::uint32_t reference;
    } refs[] = {
        {kWearEngine, &car.engineWear, 0},   {kWearClutch, &car.clutchWear, kWearClutch},
        {kWearGearbox, &car.gearboxWear, kWearGearbox}, {kWearCooling, &car.coolingDamage, kWearCooling},
        {kWearSuspension, &wheels[0].suspensionWear, 0},
    };
    for (const Ref& r : refs) {
        EXPECT_EQ(bindPartWear({r.kind, 0.25f, 0.5f}, car, wheels, 2), r.reference) << r.kind;
        EXPECT_EQ(r.record->wear, 0.25f) << r.kind;
        EXPECT_EQ(r.record->rate, 0.5f) << r.kind;
    }
    // Distance wear has no record on the car; the part accumulates it itself, so there is nothing
    // to refer to.
    EXPECT_EQ(bindPartWear({kWearDistance, 0.25f, 0.5f}, car, wheels, 2), 0u);
}

TEST(PartWear, ReachingFullWearIsToldOnce) {
    CarDriveState car;
    car.smoothedSpeed = 20.0f;
    WheelDrive wheels[1];
    PartWear worn{kWearDistance, 0.999f, 1.0f};
    bool invalid = false;
    // 0.999 + 0.02 x 20 x 1 would be 1.399; the wear is held at 1 and only the step that gets
    // there returns true.
    EXPECT_TRUE(updatePartWear(worn, car, wheels, 1, 1.0f, 0.02f, invalid));
    EXPECT_EQ(worn.wear, 1.0f);
    EXPECT_FALSE(updatePartWear(worn, car, wheels, 1, 1.0f, 0.02f, invalid));
    // A copied wear that reaches 1 counts the same.
    PartWear engine{kWearEngine, 0.2f, 1.0f};
    // Set on the car's record, without binding first: the update alone carries it over to the
    // part.
    car.engineWear.wear = 1.0f;
    EXPECT_TRUE(updatePartWear(engine, car, wheels, 1, 1.0f, 0.02f, invalid));
    EXPECT_FALSE(updatePartWear(engine, car, wheels, 1, 1.0f, 0.02f, invalid));
    // A negative rate would wear a part backwards: the rule holds it and says so.
    PartWear backwards{kWearDistance, 0.0001f, -1.0f};
    // The step would take 0.4 from 0.0001, so the wear is held at 0 and the flag is raised.
    EXPECT_FALSE(updatePartWear(backwards, car, wheels, 1, 1.0f, 0.02f, invalid));
    EXPECT_TRUE(invalid);
    EXPECT_EQ(backwards.wear, 0.0f);
}

}  // namespace
