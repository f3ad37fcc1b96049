// Car objects made from a car definition: what creation builds (root, chassis, struts, wheel
// bodies, drive values), placing a car anew on its wheels, its end, and the car driven on the real
// physics by the world's control and drive passes.
#include "tests/vehicles/types/type_fixture.h"

#include "physics/body/rigid_body.h"
#include "physics/elements/wheel_suspension.h"
#include "framework/handles/handle_ops.h"
#include "physics/instance/handle_ops_physics.h"
#include "runtime/containers/event_args.h"
#include "tests/vehicles/car/car_text.h"
#include "vehicles/car/car_instance.h"
#include "vehicles/drivetrain/drivetrain.h"

#include <array>
#include <cmath>
#include <string>

namespace {

class CarInstanceTest : public VehicleTypeTest {
protected:
    void SetUp() override {
        VehicleTypeTest::SetUp();
        s.floor(0.0f, 300.0f);
    }
    void TearDown() override {
        for (GameInstanceNode* o : cars_) {
            gameWorld().removeFromList(scene::refTo(o), kWantsControl);
            gameWorld().removeFromList(scene::refTo(o), kWantsDrive);
        }
        VehicleTypeTest::TearDown();
    }

    // A car of the definition at the creation text, in the world's control and drive lists.
    CarInstance* make(const std::string& text, const char* at = "0,0,0,0,0,0") {
        if (!type_) type_ = car(text);
        GameInstanceNode* o = spawn(at);
        CarInstance* c = o ? static_cast<CarInstance*>(o->payload.nativeInstance) : nullptr;
        if (!c) return nullptr;
        scene::Scene::file(o);
        gameWorld().addToList(scene::refTo(o), kWantsControl);
        gameWorld().addToList(scene::refTo(o), kWantsDrive);
        cars_.push_back(o);
        return c;
    }
    // One frame: every car's control step, then one world step with their drive steps.
    void frame(int n = 1) {
        for (int i = 0; i < n; ++i) {
            for (GameInstanceNode* o : cars_) gameWorld().controlObject(scene::kStep, scene::refTo(o));
            scene::Scene::frame();
        }
    }

    static const BodyState& motion(const CarInstance* c) { return c->topBody()->currentState(); }
    static float speed(const CarInstance* c) { return vec::length(motion(c).velocity); }
    // The heading: the frame's turn about y.
    static float yaw(const CarInstance* c) {
        const Matrix34& r = motion(c).rotation;
        return std::atan2(r.at(0, 2), r.at(2, 2));
    }
    // Sets the car rolling forward at v, wheels turning with it.
    static void roll(CarInstance* c, float v) {
        RigidBody* top = c->topBody();
        const Vector3 forward = vec::neg(vec::column(top->currentState().rotation, 2));
        for (BodyState& st : top->states) st.velocity = vec::scale(forward, v);
        for (int i = 0; i < c->wheelCount(); ++i) c->wheelDrive[static_cast<std::size_t>(i)].tyre.omega = -v / 0.3f;
        top->wake();
    }
    static void drive(CarInstance* c, float throttle, float brake = 0.0f, float steer = 0.0f) {
        DriverInputs in;
        in.throttle = throttle;
        in.brake = brake;
        in.steer = steer;
        setDriverInputs(c, in);
    }

    CarType* type_ = nullptr;
    std::vector<GameInstanceNode*> cars_;
};

TEST_F(CarInstanceTest, CreationHangsTheChassisOnARootWithAStrutAndWheelBodyPerWheel) {
    CarInstance* c = make(carText());
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->wheelCount(), 4);
    RigidBody* root = c->topBody();
    ASSERT_NE(root, nullptr);
    EXPECT_NE(root, c->chassisBody()) << "a root above the chassis";
    EXPECT_EQ(c->chassisBody()->parent, root);
    EXPECT_EQ(root->node.node(), c->rootNode.node());
    EXPECT_STREQ(c->rootNode.node()->alias, "car_root");
    EXPECT_TRUE(root->isAsleep()) << "a new car sleeps";
    const float chassisMass = 1.0f / c->chassisBody()->getShape()->inverseMass;
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const CarWheel& w = c->wheel(i);
        const WheelDrive& d = c->wheelDrive[static_cast<std::size_t>(i)];
        ASSERT_NE(w.element(), nullptr);
        EXPECT_EQ(w.element()->strutBody()->attachmentRoot(), root);
        EXPECT_FLOAT_EQ(w.strutLength, 0.3f + 0.22f + 0.07f);
        EXPECT_NEAR(d.springRate, chassisMass * 9.81f / 4.0f / 0.07f, 0.01f * d.springRate);
        EXPECT_FLOAT_EQ(d.damping, d.springRate * 0.035f);
        EXPECT_FLOAT_EQ(d.reboundDamping, 0.7f * d.damping);
        EXPECT_FLOAT_EQ(d.upperLimit, 0.32f);
        EXPECT_FLOAT_EQ(d.record.values[13], 0.015f);
        RigidBody* wheel = PhysicsRef::bodyOf(w.wheelBody);
        ASSERT_NE(wheel, nullptr);
        EXPECT_STREQ(w.wheelBody.node()->alias, "wheelbone");
        EXPECT_EQ(wheel->flags & (kBodyKeepsMass | kBodyNoCollision), kBodyKeepsMass | kBodyNoCollision);
        EXPECT_EQ(w.hubBody.node(), nullptr) << "no bone shape, no hub";
        // The wheel body hangs radius above the strut's end, under its mount.
        Vector3 mount, centre;
        root->localToWorld(&w.mount, mount);
        wheel->localToWorld(nullptr, centre);
        EXPECT_NEAR(centre.x, mount.x, 1e-3f);
        EXPECT_NEAR(centre.z, mount.z, 1e-3f);
        EXPECT_NEAR(mount.y - centre.y, 0.22f, 1e-3f);
    }
    EXPECT_TRUE(c->wheelDrive[0].steerShare > 0.0f && c->wheel(0).mount.z < 0.0f) << "steered wheels in front, at -z";
    EXPECT_EQ(c->drive.flags & (kCarSemiAutomatic | kCarAutoClutch | kCarEngineRunning),
              kCarSemiAutomatic | kCarAutoClutch | kCarEngineRunning);
    EXPECT_FLOAT_EQ(c->drive.heatCapacity, 320000.0f);
    EXPECT_FLOAT_EQ(c->wearRate, 1e-8f);
    EXPECT_EQ(c->wearKind, 3u);
    EXPECT_NE(c->drivetrain, nullptr);
    EXPECT_EQ(errorLog(), "");
}

TEST_F(CarInstanceTest, WithoutADriverTheEngineIsOffAndWithoutWheelsThePartBodyIsTheTop) {
    struct Case {
        const char* name;
        std::string text;
        bool running;
        int wheels;
    };
    const Case cases[] = {{"nodriver", carText("nodriver\n"), false, 4}, {"no wheels", carText("driver 0 1\n", 0), true, 0}};
    std::uint32_t local = 10;
    for (const Case& k : cases) define(k.text, ++local, "car");
    local = 10;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        loadType<CarType>(++local);
        GameInstanceNode* o = spawn("0,1,0,0,0,0", local);
        auto* c = static_cast<CarInstance*>(o->payload.nativeInstance);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ((c->drive.flags & kCarEngineRunning) != 0, k.running);
        EXPECT_EQ(c->wheelCount(), k.wheels);
        if (k.wheels == 0) {
            EXPECT_EQ(c->topBody(), c->chassisBody());
            EXPECT_EQ(c->rootNode.node(), nullptr);
        }
        gameWorld().queueDestroy(scene::refTo(o));
        gameWorld().processPending();
    }
}

TEST_F(CarInstanceTest, DestructionLeavesNoBodyOrElementBehind) {
    const int bodiesBefore = physicsWorld().bodyCount;
    const int elementsBefore = physicsWorld().elementCount;
    CarInstance* c = make(carText());
    ASSERT_NE(c, nullptr);
    EXPECT_GT(physicsWorld().bodyCount, bodiesBefore);
    EXPECT_EQ(physicsWorld().elementCount, elementsBefore + 4);
    GameInstanceNode* o = cars_.back();
    gameWorld().removeFromList(scene::refTo(o), kWantsControl);
    gameWorld().removeFromList(scene::refTo(o), kWantsDrive);
    cars_.pop_back();
    gameWorld().queueDestroy(scene::refTo(o));
    gameWorld().processPending();
    EXPECT_EQ(physicsWorld().bodyCount, bodiesBefore);
    EXPECT_EQ(physicsWorld().elementCount, elementsBefore);
}

// reCreate as the setters send it: as many values as given, the rest 0.
std::uint32_t place(CarType* type, CarInstance* c, std::initializer_list<float> values, int indicator = 0, bool withIndicator = false) {
    std::vector<EventArg> list(values.begin(), values.end());
    std::string types(values.size(), 'f');
    if (withIndicator) {
        list.emplace_back(indicator);
        types += 'd';
    }
    EventArgs args;
    args.packList(types.c_str(), list);
    return type->reCreateCar(c, args);
}

TEST_F(CarInstanceTest, PlacingAnewLevelsTheCarOnItsFourWheelsAndSetsTheIndicators) {
    CarInstance* c = make(carText());
    ASSERT_NE(c, nullptr);
    // Twelve values: pose and motion only.
    std::uint32_t flags = place(type_, c, {10, 5, -3, 0.5f, 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(flags & (kCarIndicatorLeft | kCarIndicatorRight), 0u);
    EXPECT_EQ(c->drive.steerInput, 0.0f);
    EXPECT_TRUE(c->topBody()->isAsleep());
    // The wheels' contact points rest on the ground given by the position's height.
    const CarWheel& w = c->wheel(0);
    Vector3 foot = w.mount;
    const float sag = 1.0f / c->chassisBody()->getShape()->inverseMass * 9.81f / 4.0f / c->wheelDrive[0].springRate;
    foot.y -= 0.59f - sag;
    Vector3 world;
    c->topBody()->localToWorld(&foot, world);
    EXPECT_NEAR(world.y, 5.0f, 0.01f);
    EXPECT_NEAR(yaw(c), 0.5f, 1e-4f);
    const struct {
        int indicator;
        std::uint32_t bits;
    } indicators[] = {{-1, kCarIndicatorLeft}, {1, kCarIndicatorRight}, {0, 0u}};
    for (const auto& k : indicators) {
        flags = place(type_, c, {10, 5, -3, 0.5f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, k.indicator, true);
        EXPECT_EQ(flags & (kCarIndicatorLeft | kCarIndicatorRight), k.bits) << k.indicator;
    }
}

TEST_F(CarInstanceTest, ARolledDistancePastHalfATurnWrapsTheWheelAngleOnce) {
    CarInstance* c = make(carText());
    ASSERT_NE(c, nullptr);
    const float pi = 3.14159265f;
    place(type_, c, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.3f * 3.0f});  // 3 rad
    EXPECT_NEAR(c->wheel(0).rollAngle, 3.0f, 1e-5f);
    const std::uint32_t flags = place(type_, c, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.3f * 1.0f});  // 4 rad
    EXPECT_NEAR(c->wheel(0).rollAngle, 4.0f - 2.0f * pi, 1e-5f);
    EXPECT_TRUE(flags & kCarWheelPoseDirty);
}

TEST_F(CarInstanceTest, WithThreeWheelsTheCentreOfMassOffsetPlacesTheCar) {
    CarInstance* c = make(carText("driver 0 1\ncenter 0 -0.12 0.5\n", 3));
    ASSERT_NE(c, nullptr);
    place(type_, c, {0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    Vector3 at;
    GameRef::getPos(c->rootNode, &at);
    EXPECT_NEAR(at.y, 2.0f - 0.12f, 1e-3f);
    EXPECT_NEAR(at.z, 0.5f, 1e-3f);
}

// ---- On the real physics ----

TEST_F(CarInstanceTest, ACarStandsLevelAndSleeps) {
    CarInstance* c = make(carText(), "0,0.25,0,0,0,0");
    ASSERT_NE(c, nullptr);
    c->drive.flags &= ~kCarEngineRunning;
    c->topBody()->wake();
    // The body may fall asleep while its wheels still creep: their rim speed is a slip that the
    // tyres answer, and that wakes it once more. Then it stays.
    int lastAwake = -1;
    for (int i = 0; i < 400; ++i) {
        frame();
        if (!c->topBody()->isAsleep()) lastAwake = i;
    }
    EXPECT_LT(lastAwake, 300) << "asleep for the last 100 frames";
    EXPECT_TRUE(c->topBody()->isAsleep());
    EXPECT_GT(motion(c).rotation.at(1, 1), std::cos(0.0175f)) << "level within a degree";
    EXPECT_LT(std::hypot(motion(c).position.x, motion(c).position.z), 0.05f);
    EXPECT_TRUE(c->drive.flags & kCarResting);
}

// How far each wheel's contact point stands above the ground at y = 0, were its spring carrying its
// share of the chassis: the mount less the strut's length less the sag.
std::array<float, 4> footHeights(const CarInstance* c) {
    std::array<float, 4> h{};
    const float weight = 1.0f / c->chassisBody()->getShape()->inverseMass * 9.81f;
    for (int i = 0; i < 4; ++i) {
        const WheelDrive& d = c->wheelDrive[static_cast<std::size_t>(i)];
        Vector3 foot = c->wheel(i).mount;
        foot.y -= c->wheel(i).strutLength - weight / 4.0f / d.springRate;
        Vector3 world;
        c->topBody()->localToWorld(&foot, world);
        h[static_cast<std::size_t>(i)] = world.y;
    }
    return h;
}

TEST_F(CarInstanceTest, ACarPutDownAsleepRestsOnItsWheelsAndStaysAtThatHeightOnceDriven) {
    CarInstance* c = make(carText(), "0,0.25,0,0,0,0");
    ASSERT_NE(c, nullptr);
    c->drive.flags = (c->drive.flags & ~kCarSemiAutomatic) | kCarAutomatic | kCarNoWear;
    ASSERT_TRUE(c->topBody()->isAsleep());
    place(type_, c, {30, 0, 0, 0, 0, 0});
    ASSERT_TRUE(c->topBody()->isAsleep());
    const struct {
        const char* when;
        float throttle, brake;
        int frames;
    } stages[] = {{"put down", 0.0f, 0.0f, 0}, {"woken", 0.0f, 0.0f, 50}, {"rolling", 0.4f, 0.0f, 150},
                  {"stopped", 0.0f, 1.0f, 200}};
    for (const auto& k : stages) {
        if (k.frames) c->topBody()->wake();
        drive(c, k.throttle, k.brake);
        frame(k.frames);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(footHeights(c)[static_cast<std::size_t>(i)], 0.0f, 0.02f) << k.when << " wheel " << i;
    }
    EXPECT_LT(motion(c).position.z, -5.0f) << "it drove";
    EXPECT_LT(speed(c), 0.1f);
}

TEST_F(CarInstanceTest, FullThrottleInTheAutomaticAcceleratesForwardAndShiftsUp) {
    // Front-driven on grip 0.6: 160 N m through 14.0 : 1 in first (7.9 : 1 in second) asks the
    // front tyres for 7.5 kN (4.2 kN) where they hold 0.6 x their 5.1 kN share less the transfer
    // m a h / L (CG 0.74 m up, wheelbase 2.45 m): the wheels spin, and the car gains at most
    // mu g b / (L + mu h) = 2.44 m/s^2. The automatic goes up only while the drive slip is below
    // 0.2, with the engine past where the next gear gives more wheel torque (the curve puts that
    // at 6240 rpm in first, 6150 in second; it gives nothing from 6800): so the car's speed at the
    // shift lies between the gear's speed at that point / 1.2 and its speed at 6800 rpm.
    CarInstance* c = make(carText(), "0,0.25,0,0,0,0");
    ASSERT_NE(c, nullptr);
    c->drive.flags = (c->drive.flags & ~kCarSemiAutomatic) | kCarAutomatic | kCarNoWear;
    frame(50);
    drive(c, 1.0f);
    const float rpmToSpeed = 3.14159265f / 30.0f * 0.3f / c->drivetrain->finalDriveRatio;
    const struct {
        float ratio, shiftRpm;
    } gears[] = {{3.45f, 6240.0f}, {1.95f, 6150.0f}};
    const float seconds = 13.0f;
    int gear = c->drive.gear, shifts = 0;
    for (int i = 0; i < static_cast<int>(seconds * 50.0f); ++i) {
        frame();
        if (c->drive.gear == gear) continue;
        if (c->drive.gear == gear + 1 && gear >= 1 && gear <= 2) {
            const auto& g = gears[gear - 1];
            const float v = -motion(c).velocity.z;
            EXPECT_GT(v, g.shiftRpm * rpmToSpeed / g.ratio / 1.2f) << "into " << c->drive.gear;
            EXPECT_LT(v, 6800.0f * rpmToSpeed / g.ratio) << "into " << c->drive.gear;
            ++shifts;
        }
        gear = c->drive.gear;
    }
    EXPECT_EQ(shifts, 2) << "first to second to third";
    EXPECT_GE(c->drive.gear, 3);
    EXPECT_LT(-motion(c).velocity.z, 2.44f * seconds) << "forward is -z";
    EXPECT_GT(-motion(c).velocity.z, gears[1].shiftRpm * rpmToSpeed / gears[1].ratio / 1.2f) << "past second";
    EXPECT_LT(std::fabs(motion(c).position.x), 0.5f);
}

TEST_F(CarInstanceTest, AFullBrakeFrom20MetresPerSecondStopsStraight) {
    CarInstance* c = make(carText(), "0,0.25,0,0,0,0");
    ASSERT_NE(c, nullptr);
    c->drive.flags &= ~(kCarEngineRunning | kCarSemiAutomatic | kCarAutoClutch);
    c->drive.flags |= kCarNoWear;
    frame(50);
    roll(c, 20.0f);
    drive(c, 0.0f, 1.0f);
    const float z0 = motion(c).position.z;
    int stoppedAt = -1;
    for (int i = 0; i < 500 && stoppedAt < 0; ++i) {
        frame();
        if (speed(c) < 0.1f) stoppedAt = i;
    }
    ASSERT_GE(stoppedAt, 0) << "never stopped";
    // Ground grip 0.6: at least v^2 / (2 x 0.6 g) = 34 m; the tyre formula at a lock still gives
    // 0.85 of its peak and the pedal takes 0.2 s to go down: at most 45 m.
    const float distance = std::fabs(motion(c).position.z - z0);
    EXPECT_GT(distance, 34.0f);
    EXPECT_LT(distance, 45.0f);
    EXPECT_LT(std::fabs(motion(c).position.x), 0.3f) << "in a straight line";
    EXPECT_LT(std::fabs(yaw(c)), 0.05f);
}

TEST_F(CarInstanceTest, OnLowFrictionABSKeepsSteeringWhereLockedWheelsSlideStraight) {
    // Tyres of friction 0.5 on the ground's 0.6: 0.3, icy. 15 m/s, full brake, wheels half turned.
    float turned[2] = {};
    for (int abs = 0; abs < 2; ++abs) {
        CarInstance* c = make(carText(), abs ? "20,0.25,0,0,0,0" : "-20,0.25,0,0,0,0");
        ASSERT_NE(c, nullptr);
        for (int i = 0; i < 4; ++i) c->wheelDrive[static_cast<std::size_t>(i)].friction[0] = 0.5f;
        c->drive.flags &= ~(kCarEngineRunning | kCarSemiAutomatic | kCarAutoClutch);
        c->drive.flags |= kCarNoWear;
        if (abs) c->drive.flags |= kCarAbs;
        c->drivetrain->abs = 1.0f;
        frame(50);
        roll(c, 15.0f);
        drive(c, 0.0f, 1.0f, 0.5f);
        frame(75);
        turned[abs] = std::fabs(yaw(c));
        drive(c, 0.0f);
    }
    EXPECT_LT(turned[0], 0.1f) << "locked wheels hold no side force";
    // The side grip of 0.3 g at about 13 m/s turns the car at most 0.23 rad/s, 0.34 rad in the
    // 1.5 s; braking takes its share of the grip.
    EXPECT_GT(turned[1], 0.12f) << "with ABS the car turns while it brakes";
    EXPECT_GT(turned[1], 3.0f * turned[0]);
}

// The circle through three points of the ground (x, z).
float circumradius(const Vector3& a, const Vector3& b, const Vector3& c) {
    const float ab = std::hypot(a.x - b.x, a.z - b.z), bc = std::hypot(b.x - c.x, b.z - c.z);
    const float ca = std::hypot(c.x - a.x, c.z - a.z);
    const float area2 = std::fabs((b.x - a.x) * (c.z - a.z) - (c.x - a.x) * (b.z - a.z));
    return ab * bc * ca / (2.0f * area2);
}

TEST_F(CarInstanceTest, AConstantSteerAtLowSpeedDrivesTheCircleOfTheSteeringGeometry) {
    // Ackermann on the wheelbase: the unsteered axle's middle turns about a centre on its line at
    // L / tan(max steer x input); at 3 m/s the tyres' slip angles are a few thousandths of a radian
    // against a steer of 0.19: within 5 %.
    CarInstance* c = make(carText(), "0,0.25,0,0,0,0");
    ASSERT_NE(c, nullptr);
    c->drive.flags = (c->drive.flags & ~kCarSemiAutomatic) | kCarAutomatic | kCarNoWear;
    const float steer = 0.3f;
    const float wheelbase = c->wheel(2).mount.z - c->wheel(0).mount.z;
    const float expected = wheelbase / std::tan(c->drivetrain->maxSteerAngle * steer);
    frame(50);
    Vector3 axle = vec::scale(vec::add(c->wheel(2).mount, c->wheel(3).mount), 0.5f);
    Vector3 points[3];
    for (int i = 0; i < 900; ++i) {
        drive(c, std::fmax(0.0f, std::fmin(1.0f, (3.0f - speed(c)) * 0.5f)), 0.0f, steer);
        frame();
        if (i >= 500 && (i - 500) % 150 == 0 && (i - 500) / 150 < 3) c->topBody()->localToWorld(&axle, points[(i - 500) / 150]);
    }
    EXPECT_NEAR(speed(c), 3.0f, 0.5f);
    EXPECT_NEAR(circumradius(points[0], points[1], points[2]), expected, 0.05f * expected);
}

}  // namespace
