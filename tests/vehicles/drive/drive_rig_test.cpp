// The drive and control numerics on the real physics: a 1,000 kg box on four wheel suspensions
// over flat ground, driven each step as a car drives itself (control, engine, wheels, clutch,
// brakes, tyres). The test stands in for the car's event handler: it hands each strut its touch of
// the ground before the step.
#include "framework/config_settings.h"
#include "framework/objects/game_object.h"
#include "physics/contact/joint.h"
#include "physics/elements/wheel_suspension.h"
#include "physics/physics_fixture.h"
#include "vehicles/drive/car_step.h"
#include "vehicles/drivetrain/drivetrain.h"

#include <cmath>

namespace {

constexpr float kDt = 0.02f;
constexpr float kMass = 1000.0f;
constexpr float kRadius = 0.3f;
constexpr float kStrut = 0.59f;  // radius + travel 0.22 + static compression 0.07

class DriveRigTest : public PhysicsTest {
protected:
    void SetUp() override {
        PhysicsTest::SetUp();
        surface.friction = 1.0f;
        ground = body(world.createShape(0.0f, kGeometryBox, 100.0f, 0.5f, 400.0f, nullptr), {0, -0.5f, 0});
        ground->geometry()->materials = &surface;
        ground->geometry()->materialCount = 1;
        makeCar(0.0f);
    }

    // A new car standing at x (the last one stays where it is, forgotten).
    void makeCar(float x) {
        const float k = kMass * 9.81f / 4.0f / 0.07f;
        chassis = world.createBody(world.createShape(kMass, kGeometryBox, 0.8f, 0.25f, 2.0f, nullptr),
                                   {x, 0.25f + kStrut - 0.07f, 0}, nullptr);
        const float xs[4] = {0.72f, -0.72f, 0.72f, -0.72f}, zs[4] = {1.25f, 1.25f, -1.2f, -1.2f};
        for (int i = 0; i < 4; ++i) {
            elements[i] = new WheelSuspension;
            elements[i]->create(ResourceRef(), chassis, {xs[i], -0.25f, zs[i]}, nullptr, kStrut, 0.0f);
            elements[i]->setSuspension(k, 3000.0f, kStrut, kStrut + 0.03f, 0.0f, 2100.0f, kRadius);
            WheelDrive& w = wheels[i];
            w = WheelDrive{};
            w.position = {xs[i], -0.25f, zs[i]};
            w.steerShare = zs[i] > 0.0f ? 1.0f : 0.0f;
            w.driveValue = w.driveWeight = zs[i] > 0.0f ? 1.0f : 0.0f;
            w.brakeShare = w.brakeWorn = 1.0f;
            w.handbrakeShare = w.handbrakeWorn = zs[i] > 0.0f ? 0.0f : 1.0f;
            w.springRate = k;
            w.damping = 3000.0f;
            w.reboundDamping = 2100.0f;
            w.restLength = kStrut;
            w.upperLimit = kStrut + 0.03f - kRadius;
            w.lowerLimit = -1.0f;
            w.tyre.radius = kRadius;
            const float tyre[TyreRecord::kValues] = {1.4f, 0.0f, 1.0f, 0.0f, 15.2f, 0.0f, 0.0f, 0.0f, -1.0f,
                                                     0.0f, 0.0f, 8000.0f, 1.0f, 0.015f, 0.4f, 0.0f, 0.0f};
            for (int v = 0; v < TyreRecord::kValues; ++v) w.record.values[v] = tyre[v];
        }
        car = CarDriveState{};
        car.flags = kCarEngineRunning | kCarAutomatic | kCarAutoClutch | kCarNoWear;
        car.torqueScale1 = d.torqueScale1;
        car.torqueScale2 = d.torqueScale2;
        d.clutchStrength = 2500.0f;
        upshifts = 0;
    }

    // The ground under each strut's top, offered as its touch.
    void touches() {
        for (WheelSuspension* e : elements) {
            RigidBody* strut = e->strutBody();
            const BodyState& s = strut->currentState();
            const Vector3 top = vec::add(s.position, vec::rotate(s.rotation, e->mount));
            const Vector3 at{top.x, 0.0f, top.z};
            Joint j;
            j.init(strut, ground, nullptr, nullptr, nullptr, vec::rotateT(s.rotation, vec::sub(at, s.position)),
                   vec::sub(at, ground->currentState().position), {0, 1, 0}, 0.0f, 0.0f);
            j.face = &face;
            e->onContact(&j);
            j.detach();
        }
    }

    // One frame of one sub-step: control, then the drive, then the physics step.
    void frame(float throttle, float brake, float steer = 0.0f) {
        touches();
        const CarBodies bodies{chassis, elements, 4};
        DriverInputs in;
        in.throttle = throttle;
        in.brake = brake;
        in.steer = steer;
        const ControlResult r = controlCar(car, d, wheels, bodies, CarStepType{}, &in, settings, time, kDt);
        upshifts += r.shifts.up;
        DriveContext ctx;
        ctx.dt = kDt;
        ctx.now = time;
        ctx.chassisSpeed = vec::length(chassis->currentState().velocity);
        DriveEvents events;
        driveCar(car, d, wheels, bodies, CarStepType{}, nullptr, 0, ctx, events);
        world.step(kDt);
        time += kDt;
    }

    // The car moving at speed along its driving direction (sign s of z), wheels rolling.
    void rolling(float speed) {
        for (int b = 0; b < 2; ++b) chassis->states[b].velocity = {0.0f, 0.0f, drivingSign * speed};
        for (WheelDrive& w : wheels) w.tyre.omega = drivingSign * speed / kRadius;
        chassis->wake();
    }

    EngineSettings settings;
    CollisionGeometry surface;
    PhysicsFace face;
    RigidBody* ground = nullptr;
    RigidBody* chassis = nullptr;
    WheelSuspension* elements[4] = {};
    WheelDrive wheels[4];
    Drivetrain d;
    CarDriveState car;
    float time = 0.0f;
    int upshifts = 0;
    // Forward gears drive the car toward -z of its frame (the tyre's forward axis is +z: a wheel
    // rolling toward +z turns positively, and the engine's positive turn drives it the other way).
    float drivingSign = -1.0f;
};

TEST_F(DriveRigTest, TheCarStandsLevelOnFlatGroundAndSleeps) {
    car.flags &= ~kCarEngineRunning;
    int asleepAt = -1;
    for (int i = 0; i < 300 && asleepAt < 0; ++i) {
        frame(0.0f, 0.0f);
        if (chassis->isAsleep()) asleepAt = i;
    }
    ASSERT_GE(asleepAt, 0) << "never slept";
    const BodyState& s = chassis->currentState();
    // Level: the up axis within 1 degree of vertical; standing on its springs at their static length.
    EXPECT_GT(s.rotation.at(1, 1), std::cos(0.0175f));
    EXPECT_NEAR(s.position.y, 0.25f + kStrut - 0.07f, 0.03f);
    EXPECT_LT(std::hypot(s.position.x, s.position.z), 0.02f) << "it did not creep away";
}

TEST_F(DriveRigTest, FullThrottleFromRestAcceleratesAndShiftsUp) {
    for (int i = 0; i < 50; ++i) frame(0.0f, 0.0f);  // settle
    for (int i = 0; i < 500; ++i) frame(1.0f, 0.0f);
    const BodyState& s = chassis->currentState();
    const float forward = drivingSign * s.velocity.z;
    EXPECT_GT(forward, 15.0f) << "10 s of full throttle";
    EXPECT_GE(car.gear, 3);
    EXPECT_GE(upshifts, 3);
    EXPECT_LT(std::fabs(s.position.x), 0.5f) << "straight";
}

TEST_F(DriveRigTest, AFullBrakeFrom20MetresPerSecondStopsStraight) {
    for (int i = 0; i < 50; ++i) frame(0.0f, 0.0f);
    car.flags &= ~(kCarEngineRunning | kCarAutomatic | kCarAutoClutch);
    // Brakes strong enough to hold the tyres at their grip: their impulse 4 B dt 50 J per step
    // beats the ground's 2.8 r Fx dt 50 J at every load the tyres carry (B > 0.21 x 2,500 N).
    d.brakePower = 600.0f;
    rolling(20.0f);
    const float z0 = chassis->currentState().position.z;
    int stoppedAt = -1;
    for (int i = 0; i < 500 && stoppedAt < 0; ++i) {
        frame(0.0f, 1.0f);
        if (vec::length(chassis->currentState().velocity) < 0.1f) stoppedAt = i;
    }
    ASSERT_GE(stoppedAt, 0) << "never stopped";
    const BodyState& s = chassis->currentState();
    const float distance = std::fabs(s.position.z - z0);
    // No tyre grips beyond friction 1: at least v^2 / 2g = 20.4 m. Tyres held anywhere from the
    // peak to a lock give at least 0.85 of it (the formula at slip 1), 24 m, and the pedal takes
    // 0.2 s to go down: at most 30 m.
    EXPECT_GT(distance, 20.4f);
    EXPECT_LT(distance, 30.0f);
    EXPECT_LT(std::fabs(s.position.x), 0.3f) << "in a straight line";
    const float yaw = std::atan2(s.rotation.at(0, 2), s.rotation.at(2, 2));
    EXPECT_LT(std::fabs(yaw), 0.05f);
}

TEST_F(DriveRigTest, OnALowFrictionSurfaceABSKeepsSteeringWhereLockedWheelsSlideStraight) {
    // Ice-like ground (friction 0.3), 15 m/s, full brake with the wheels turned half way.
    surface.friction = 0.3f;
    d.brakePower = 600.0f;
    float turned[2] = {};
    for (int abs = 0; abs < 2; ++abs) {
        if (abs) makeCar(20.0f);
        for (int i = 0; i < 50; ++i) frame(0.0f, 0.0f);
        car.flags &= ~(kCarEngineRunning | kCarAutomatic | kCarAutoClutch);
        if (abs) {
            car.flags |= kCarAbs;
            d.abs = 1.0f;
        }
        rolling(15.0f);
        for (int i = 0; i < 75; ++i) frame(0.0f, 1.0f, 0.5f);
        const Matrix34& r = chassis->currentState().rotation;
        turned[abs] = std::fabs(std::atan2(r.at(0, 2), r.at(2, 2)));
    }
    EXPECT_LT(turned[0], 0.1f) << "locked wheels hold no side force";
    EXPECT_GT(turned[1], 3.0f * turned[0] + 0.1f) << "with ABS the car turns while it brakes";
}

// The circle through three points of the plane (x, z).
float circumradius(const Vector3& a, const Vector3& b, const Vector3& c) {
    const float ab = std::hypot(a.x - b.x, a.z - b.z), bc = std::hypot(b.x - c.x, b.z - c.z);
    const float ca = std::hypot(c.x - a.x, c.z - a.z);
    const float area2 = std::fabs((b.x - a.x) * (c.z - a.z) - (c.x - a.x) * (b.z - a.z));
    return ab * bc * ca / (2.0f * area2);
}

TEST_F(DriveRigTest, AConstantSteerAtLowSpeedDrivesTheCircleOfTheSteeringGeometry) {
    // Ackermann on the wheelbase: the unsteered axle's middle turns about a centre on its line at
    // L / tan(max steer x input). At 3 m/s the tyres' slip angles (lateral load over the cornering
    // stiffness p4 Fz) are a few thousandths of a radian against a steer of 0.21: within 5 %.
    d.ackermannBase = 2.45f;
    const float steer = 0.3f;
    const float expected = 2.45f / std::tan(d.maxSteerAngle * steer);
    for (int i = 0; i < 50; ++i) frame(0.0f, 0.0f);
    const Vector3 axle{0.0f, -0.25f, -1.2f};
    Vector3 points[3];
    for (int i = 0; i < 900; ++i) {
        const float v = vec::length(chassis->currentState().velocity);
        frame(std::fmax(0.0f, std::fmin(1.0f, (3.0f - v) * 0.5f)), 0.0f, steer);
        if (i >= 500 && (i - 500) % 150 == 0 && (i - 500) / 150 < 3)
            chassis->localToWorld(&axle, points[(i - 500) / 150]);
    }
    const float speed = vec::length(chassis->currentState().velocity);
    EXPECT_NEAR(speed, 3.0f, 0.5f);
    EXPECT_NEAR(circumradius(points[0], points[1], points[2]), expected, 0.05f * expected);
}

}  // namespace
