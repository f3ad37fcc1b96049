// World elements: springs between bodies and the wheel suspension, stepped by the world.
#include "physics/elements/spring.h"
#include "physics/elements/wheel_suspension.h"
#include "physics/scene_fixture.h"

#include <cmath>
#include <vector>

namespace {

constexpr float kPi = 3.14159265f;

class ElementsTest : public PhysicsTest {
protected:
    RigidBody* staticBox(Vector3 at) { return body(world.createShape(0.0f, kGeometryBox, 10.0f, 0.5f, 10.0f, nullptr), at); }
    RigidBody* ball(float mass, Vector3 at) {
        return world.createBody(world.createShape(mass, kGeometrySphere, 0.2f, 0, 0, nullptr), at, nullptr);
    }
};

TEST_F(ElementsTest, SpringToAStaticBodyPullsOnlyTheMovingSide) {
    world.gravityOn = 0;
    RigidBody* anchor = staticBox({0, 0, 0});
    RigidBody* car = ball(1000.0f, {0, 0, 2});
    auto* spring = new Spring;
    EXPECT_EQ(spring->connect(car, {}, anchor, {0, 0, 1}, 3000.0f, 500.0f, 0.0f), 1);
    EXPECT_EQ(world.elementCount, 1);
    EXPECT_EQ(spring->update(), 1);
    EXPECT_VEC_NEAR(car->currentState().force, 0.0f, 0.0f, -3000.0f, 1e-3f);
    EXPECT_VEC_NEAR(anchor->currentState().force, 0.0f, 0.0f, 0.0f, 0.0f);
}

TEST_F(ElementsTest, SpringBetweenSleepersActsOnlyOnceOneWakes) {
    world.gravityOn = 0;
    RigidBody* a = ball(1.0f, {0, 0, 0});
    RigidBody* b = ball(1.0f, {2, 0, 0});
    a->sleep();
    b->sleep();
    auto* spring = new Spring;
    spring->connect(a, {}, b, {}, 10.0f, 0.0f, 1.0f);
    EXPECT_EQ(spring->update(), 0);
    EXPECT_TRUE(a->isAsleep());
    a->wake();
    EXPECT_EQ(spring->update(), 1);
    EXPECT_FALSE(b->isAsleep()) << "the force wakes the sleeping side";
    EXPECT_VEC_NEAR(b->currentState().force, -10.0f, 0.0f, 0.0f, 1e-4f);
}

TEST_F(ElementsTest, SpringOfADeletedBodyIsDeletedInTheSameStep) {
    RigidBody* a = ball(1.0f, {0, 0, 0});
    RigidBody* b = ball(1.0f, {2, 0, 0});
    auto* spring = new Spring;
    spring->connect(a, {}, b, {}, 10.0f, 0.0f, 1.0f);
    world.deleteBody(b);
    world.step(0.02f);
    EXPECT_EQ(world.elementCount, 0);
    EXPECT_TRUE(world.elements.isEmpty());
}

// A car body of mass m on one wheel at its centre, over a static ground at y = 0; the car's event
// handler would hand the suspension its strut's touches, which the test does each step.
class SuspensionTest : public ElementsTest {
protected:
    void make(float mass, float y, float stiffness, float damping) {
        ground = staticBox({0, -0.5f, 0});
        car = world.createBody(world.createShape(mass, kGeometryBox, 1.0f, 0.2f, 1.0f, nullptr), {0, y, 0}, nullptr);
        wheel = new WheelSuspension;
        ASSERT_EQ(wheel->create(ResourceRef(), car, {0, 0, 0}, nullptr, 1.0f, 0.0f), 1);
        wheel->setSuspension(stiffness, damping, 0.9f, 1.0f, 0.0f, damping, 0.0f);
    }
    // The ground under the mount, offered as a touch of the strut.
    void touch() {
        RigidBody* strut = wheel->strutBody();
        const BodyState& s = strut->currentState();
        const Vector3 world{s.position.x, 0.0f, s.position.z};
        const Vector3 inStrut = vec::rotateT(s.rotation, vec::sub(world, s.position));
        const Vector3 inGround = vec::sub(world, ground->currentState().position);
        Joint j;
        j.init(strut, ground, nullptr, nullptr, nullptr, inStrut, inGround, {0, 1, 0}, 0.0f, 0.0f);
        wheel->onContact(&j);
        j.detach();
    }
    void step() {
        touch();
        world.step(0.02f);
    }
    RigidBody* ground = nullptr;
    RigidBody* car = nullptr;
    WheelSuspension* wheel = nullptr;
};

TEST_F(SuspensionTest, SettingsTakeTheirDefaults) {
    make(100.0f, 0.8f, 800.0f, 200.0f);
    wheel->setSuspension(800.0f, 200.0f, 0.5f, 0.0f, -1.0f, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(wheel->reboundDamping, 140.0f);
    EXPECT_FLOAT_EQ(wheel->maxLength, 0.5f);
    EXPECT_FLOAT_EQ(wheel->minLength, 0.0f);
    EXPECT_FLOAT_EQ(wheel->acceptance, 0.5f);
    wheel->setSuspension(800.0f, 200.0f, 0.5f, 0.7f, 0.1f, 90.0f, 0.3f);
    EXPECT_FLOAT_EQ(wheel->reboundDamping, 90.0f);
    EXPECT_FLOAT_EQ(wheel->acceptance, 0.3f);
    EXPECT_FLOAT_EQ(wheel->setting7, 0.3f);
}

TEST_F(SuspensionTest, WithoutGroundTheWheelHangsAtItsLongest) {
    make(100.0f, 3.0f, 2000.0f, 100.0f);
    world.step(0.02f);
    EXPECT_FLOAT_EQ(wheel->length, 1.0f);
    EXPECT_FLOAT_EQ(wheel->suspensionForce, 0.0f);
}

TEST_F(SuspensionTest, CarOnItsWheelOscillatesWithTheExpectedPeriodAndDamping) {
    const float m = 100.0f, k = 2000.0f, c = 60.0f, g = 9.81f, swing = 0.35f;
    const float rest = 0.9f - m * g / k;  // where the spring carries the car
    make(m, rest + swing, k, c);
    // The damper works with twice its setting.
    const float w0 = std::sqrt(k / m), zeta = 2.0f * c / (2.0f * std::sqrt(k * m)), wd = w0 * std::sqrt(1.0f - zeta * zeta);
    Swing record(swing);
    for (int i = 0; i < 150; ++i) {
        step();
        record.add(car->currentState().position.y - rest, 0.02f);
    }
    const std::vector<float>& crossings = record.crossings;
    const std::vector<float>& peaks = record.peaks;
    ASSERT_GE(crossings.size(), 3u);
    EXPECT_NEAR(crossings[2] - crossings[0], 2.0f * kPi / wd, 0.05f);
    // Each half period the swing falls by exp(-zeta w0 pi / wd); the step, which holds the force of
    // the step's start, gives back a few per cent of it.
    EXPECT_NEAR(peaks[1] / swing, std::exp(-zeta * w0 * kPi / wd), 0.06f);
}

TEST_F(SuspensionTest, MovingGroundIsTakenAwayOnce) {
    world.gravityOn = 0;
    make(100.0f, 0.8f, 2000.0f, 100.0f);
    // The ground rises at 1 m/s under a car at rest: the wheel closes at 1 m/s, not 2.
    RigidBody* lift = world.createBody(world.createShape(1e6f, kGeometryBox, 10.0f, 0.5f, 10.0f, nullptr), {0, -0.5f, 0}, nullptr);
    lift->flags |= kBodyNoGravity;
    lift->currentState().velocity = {0, 1, 0};
    ground = lift;
    touch();
    wheel->update();
    EXPECT_NEAR(wheel->velocity, -1.0f, 1e-4f);
}

TEST_F(SuspensionTest, SleepingWheelAndGroundParkTheSuspensionUntilOneWakes) {
    make(100.0f, 0.8f, 2000.0f, 100.0f);
    car->sleep();
    EXPECT_EQ(wheel->update(), 0);
    EXPECT_TRUE(world.elements.isEmpty());
    EXPECT_FALSE(world.parkedElements.isEmpty());
    car->wake();
    EXPECT_FALSE(world.elements.isEmpty());
    EXPECT_TRUE(world.parkedElements.isEmpty());
}

}  // namespace
