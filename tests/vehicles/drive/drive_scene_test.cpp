// Cars on the real physics through the whole path: their struts' touches of a flat mesh ground
// come to the wheels through the game type's event handler, the drive step runs in the world
// step's drive pass, the control step before each step.
#include "runtime/core/sync.h"
#include "tools/drive_scenes.h"
#include "vehicles/drive/driver_inputs.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

class DriveSceneTest : public ::testing::Test {
protected:
    void SetUp() override {
        initSemaphoreTable();
        physicsWorld().init();
        s.start();
        s.floor(0.0f, 200.0f);
        native = new scene::DriveCarType;  // the game type's node deletes it
        type = scene::Scene::type("car", native);
    }
    void TearDown() override {
        for (const auto& [id, car] : native->cars) gameWorld().removeFromList(car.body->owner, kWantsDrive);
        s.stop();
        physicsWorld().shutdown();
    }
    scene::DriveCarType::Car& car() { return native->cars.begin()->second; }

    scene::Scene s;
    scene::DriveCarType* native = nullptr;
    GameType* type = nullptr;
};

TEST_F(DriveSceneTest, ACarStandsLevelAndSleeps) {
    scene::driveCar(s, *native, type, 0.0f, 0.0f);
    car().state.flags &= ~kCarEngineRunning;
    int asleepAt = -1;
    for (int i = 0; i < 300 && asleepAt < 0; ++i) {
        native->frame();
        if (car().body->isAsleep()) asleepAt = i;
    }
    ASSERT_GE(asleepAt, 0);
    for (int i = 0; i < 20; ++i) native->frame();
    EXPECT_TRUE(car().body->isAsleep()) << "nothing wakes it";
    const BodyState& b = car().body->currentState();
    EXPECT_GT(b.rotation.at(1, 1), std::cos(0.0175f));
    EXPECT_NEAR(b.position.y, scene::DriveCarType::kRide, 0.03f);
    EXPECT_LT(std::hypot(b.position.x, b.position.z), 0.02f);
    EXPECT_TRUE(car().state.flags & kCarResting);
}

TEST_F(DriveSceneTest, FullThrottleAcceleratesAndShiftsUp) {
    scene::driveCar(s, *native, type, 0.0f, 0.0f);
    for (int i = 0; i < 50; ++i) native->frame();
    car().inputs.throttle = 1.0f;
    for (int i = 0; i < 500; ++i) native->frame();
    const BodyState& b = car().body->currentState();
    EXPECT_GT(-b.velocity.z, 15.0f);
    EXPECT_GE(car().state.gear, 3);
    EXPECT_GE(car().upshifts, 3);
    EXPECT_LT(std::fabs(b.position.x), 0.5f);
}

// The car rolling at speed along its driving direction (-z: forward gears turn the wheels
// backwards about x, which rolls the car toward -z), wheels turning with it.
void roll(scene::DriveCarType::Car& car, float speed) {
    for (int b = 0; b < 2; ++b) car.body->states[b].velocity = {0.0f, 0.0f, -speed};
    for (WheelDrive& w : car.wheels) w.tyre.omega = -speed / scene::DriveCarType::kRadius;
    car.body->wake();
}

float yawOf(const RigidBody* b) {
    const Matrix34& r = b->currentState().rotation;
    return std::atan2(r.at(0, 2), r.at(2, 2));
}

TEST_F(DriveSceneTest, AFullBrakeFrom20MetresPerSecondStopsStraight) {
    scene::DriveCarType::Car& c = scene::driveCar(s, *native, type, 0.0f, 0.0f);
    for (int i = 0; i < 50; ++i) native->frame();
    c.state.flags &= ~(kCarEngineRunning | kCarAutomatic | kCarAutoClutch);
    // Brakes strong enough to hold the tyres at their grip: their impulse 4 B dt 50 J per step
    // beats the ground's 2.8 r Fx dt 50 J at every load the tyres carry (B > 0.21 x 2,500 N).
    native->drivetrain.brakePower = 600.0f;
    roll(c, 20.0f);
    c.inputs.brake = 1.0f;
    const float z0 = c.body->currentState().position.z;
    int stoppedAt = -1;
    for (int i = 0; i < 500 && stoppedAt < 0; ++i) {
        native->frame();
        if (vec::length(c.body->currentState().velocity) < 0.1f) stoppedAt = i;
    }
    ASSERT_GE(stoppedAt, 0) << "never stopped";
    const float distance = std::fabs(c.body->currentState().position.z - z0);
    // The mesh ground's faces grip with 0.6: no tyre brakes harder than 0.6 g, at least
    // v^2 / (2 x 0.6 g) = 34 m. Tyres held anywhere from the peak to a lock give at least 0.85 of
    // it (the formula at slip 1), 40 m, and the pedal takes 0.2 s to go down: at most 45 m.
    EXPECT_GT(distance, 34.0f);
    EXPECT_LT(distance, 45.0f);
    EXPECT_LT(std::fabs(c.body->currentState().position.x), 0.3f) << "in a straight line";
    EXPECT_LT(std::fabs(yawOf(c.body)), 0.05f);
}

TEST_F(DriveSceneTest, OnLowFrictionABSKeepsSteeringWhereLockedWheelsSlideStraight) {
    // Tyres of friction 0.5 on the ground's 0.6: 0.3, icy. 15 m/s, full brake, wheels half turned.
    native->drivetrain.brakePower = 600.0f;
    float turned[2] = {};
    for (int abs = 0; abs < 2; ++abs) {
        scene::DriveCarType::Car& c = scene::driveCar(s, *native, type, abs ? 20.0f : -20.0f, 0.0f);
        for (WheelDrive& w : c.wheels) w.friction[0] = 0.5f;
        c.state.flags &= ~(kCarEngineRunning | kCarAutomatic | kCarAutoClutch);
        if (abs) c.state.flags |= kCarAbs;
        native->drivetrain.abs = 1.0f;
        for (int i = 0; i < 50; ++i) native->frame();
        roll(c, 15.0f);
        c.inputs.brake = 1.0f;
        c.inputs.steer = 0.5f;
        for (int i = 0; i < 75; ++i) native->frame();
        turned[abs] = std::fabs(yawOf(c.body));
        c.inputs = DriverInputs{};
    }
    EXPECT_LT(turned[0], 0.1f) << "locked wheels hold no side force";
    EXPECT_GT(turned[1], 3.0f * turned[0] + 0.1f) << "with ABS the car turns while it brakes";
}

// The circle through three points of the ground (x, z).
float circumradius(const Vector3& a, const Vector3& b, const Vector3& c) {
    const float ab = std::hypot(a.x - b.x, a.z - b.z), bc = std::hypot(b.x - c.x, b.z - c.z);
    const float ca = std::hypot(c.x - a.x, c.z - a.z);
    const float area2 = std::fabs((b.x - a.x) * (c.z - a.z) - (c.x - a.x) * (b.z - a.z));
    return ab * bc * ca / (2.0f * area2);
}

TEST_F(DriveSceneTest, AConstantSteerAtLowSpeedDrivesTheCircleOfTheSteeringGeometry) {
    // Ackermann on the wheelbase: the unsteered axle's middle turns about a centre on its line at
    // L / tan(max steer x input). At 3 m/s the tyres' slip angles (lateral load over the cornering
    // stiffness p4 Fz) are a few thousandths of a radian against a steer of 0.21: within 5 %.
    scene::DriveCarType::Car& c = scene::driveCar(s, *native, type, 0.0f, 0.0f);
    native->drivetrain.ackermannBase = 2.45f;
    const float steer = 0.3f;
    const float expected = 2.45f / std::tan(native->drivetrain.maxSteerAngle * steer);
    for (int i = 0; i < 50; ++i) native->frame();
    const Vector3 axle{0.0f, -0.25f, -1.2f};
    Vector3 points[3];
    c.inputs.steer = steer;
    for (int i = 0; i < 900; ++i) {
        const float v = vec::length(c.body->currentState().velocity);
        c.inputs.throttle = std::fmax(0.0f, std::fmin(1.0f, (3.0f - v) * 0.5f));
        native->frame();
        if (i >= 500 && (i - 500) % 150 == 0 && (i - 500) / 150 < 3) c.body->localToWorld(&axle, points[(i - 500) / 150]);
    }
    EXPECT_NEAR(vec::length(c.body->currentState().velocity), 3.0f, 0.5f);
    EXPECT_NEAR(circumradius(points[0], points[1], points[2]), expected, 0.05f * expected);
}

TEST_F(DriveSceneTest, AHardCollisionLowersTheHealthAndAtZeroTheCarIsWreckedOnce) {
    scene::DriveCarType::Car& c = scene::driveCar(s, *native, type, 0.0f, 0.0f);
    native->damageResistance = 0.5f;  // a fragile car: a blow of e costs 2 e
    s.box("wall", {5.0f, 2.0f, 0.5f}, 0.0f, {0.0f, 2.0f, -12.0f});
    for (int i = 0; i < 50; ++i) native->frame();
    c.inputs.throttle = 1.0f;
    float before = c.state.health;
    int hitAt = -1;
    for (int i = 0; i < 600 && hitAt < 0; ++i) {
        native->frame();
        if (c.state.health < before) hitAt = i;
    }
    ASSERT_GE(hitAt, 0) << "never hit the wall";
    for (int i = 0; i < 100; ++i) native->frame();
    EXPECT_EQ(c.state.health, 0.0f);
    EXPECT_EQ(c.wrecks, 1) << "wrecked once, however often it touches the wall after";
    EXPECT_LT(c.state.throttle, 1e-4f) << "a wreck takes no more input: the pedal eases off";
    EXPECT_GT(c.body->currentState().position.z, -12.0f + 0.5f) << "the wall held";
}

// A driver that answers the car's queries from its own values: axes through the query record,
// buttons as value x 127; a forged or unknown axis gets nothing.
class TestDriverType : public Gametype {
public:
    int getInfo(InstanceData*, int code, void* out) override {
        auto* q = static_cast<DriverAxisQuery*>(out);
        if (!q) return 0;
        const auto it = values.find(q->axis);
        if (it == values.end()) return 0;
        if (code == kInfoDriverAxis) {
            q->value = it->second;
            return 1;
        }
        if (code == kInfoDriverButton) return static_cast<int>(it->second * 127.0f);
        return 0;
    }
    std::map<std::int32_t, float> values;
};

TEST_F(DriveSceneTest, ADriversInputsArriveThroughTypedQueries) {
    auto* driverType = new TestDriverType;  // the game type's node deletes it
    driverType->values = {{kAxisSteer, -0.5f}, {kAxisThrottle, 0.75f}, {kAxisBrake, 7.0f},
                          {kAxisHandbrake, std::nanf("")}, {kAxisShift, 1.0f}, {kAxisLift, -1.0f}};
    GameType* t = scene::Scene::type("driver", driverType);
    GameInstanceNode* driver = s.object("driver", nullptr, scene::refTo(t));
    const DriverInputs in = readDriverInputs(scene::refTo(driver));
    EXPECT_FLOAT_EQ(in.steer, -0.5f);
    EXPECT_FLOAT_EQ(in.throttle, 0.75f);
    EXPECT_FLOAT_EQ(in.brake, 1.0f) << "held to the axis range";
    EXPECT_EQ(in.handbrake, 0.0f) << "a non-number is no input";
    EXPECT_FLOAT_EQ(in.shift, 1.0f);
    EXPECT_FLOAT_EQ(in.lift, -1.0f);
    EXPECT_EQ(in.clutch, 0.0f) << "not answered";
    // Something that is no driver answers nothing.
    GameInstanceNode* stone = s.object("stone");
    const DriverInputs none = readDriverInputs(scene::refTo(stone));
    EXPECT_EQ(none.throttle, 0.0f);
    EXPECT_EQ(none.steer, 0.0f);
}

}  // namespace
