// The world step: carried-over time, the passes, the integrator's exact free fall and its speed
// limits.
#include "physics/physics_fixture.h"

#include <cmath>

namespace {

class StepTest : public PhysicsTest {
protected:
    RigidBody* sphere(float mass, Vector3 at = {}) {
        return world.createBody(world.createShape(mass, kGeometrySphere, 0.5f, 0, 0, nullptr), at, nullptr);
    }
};

TEST_F(StepTest, TimeBelowTheSmallestStepIsCarriedOver) {
    EXPECT_EQ(world.step(0.00004f), 0);
    EXPECT_EQ(world.time, 0.0f);
    EXPECT_NEAR(world.pending, 0.00004f, 1e-9f);
    EXPECT_EQ(world.step(0.00007f), 1);
    EXPECT_NEAR(world.time, 0.00011f, 1e-9f);
    EXPECT_EQ(world.pending, 0.0f);
}

TEST_F(StepTest, AnEmptyWorldRunsOnePass) {
    EXPECT_EQ(world.step(0.02f), 1);
    EXPECT_EQ(world.passCount, 1);
}

TEST_F(StepTest, FreeFallFollowsTheParabolaExactly) {
    RigidBody* b = sphere(1.0f, {0, 10, 0});
    const float h = 0.02f;
    ASSERT_EQ(world.step(h), 1);
    EXPECT_NEAR(b->currentState().position.y, 10.0f - 0.5f * 9.81f * h * h, 1e-6f);
    EXPECT_NEAR(b->currentState().velocity.y, -9.81f * h, 1e-6f);
}

TEST_F(StepTest, LinearSpeedIsLimitedTo150) {
    world.gravityOn = 0;
    RigidBody* b = sphere(1.0f);
    b->currentState().velocity = {0, 0, 200};
    world.step(0.02f);
    EXPECT_NEAR(vec::length(b->currentState().velocity), 150.0f, 1e-3f);
}

TEST_F(StepTest, AngularSpeedIsClampedToTwentyRadiansASecond) {
    world.gravityOn = 0;
    struct Case {
        float spin, expected;
    };
    // The shape's angular drag takes 2 % a step first; what is left above 20 rad/s is clamped to
    // 20, not scaled below it.
    for (const Case& c : {Case{10.0f, 9.8f}, Case{40.0f, 20.0f}, Case{400.0f, 20.0f}}) {
        SCOPED_TRACE(c.spin);
        RigidBody* b = sphere(2.0f);
        b->currentState().setAngularVelocity({0, c.spin, 0});
        world.step(0.02f);
        EXPECT_NEAR(vec::length(b->currentState().angularVelocity), c.expected, 1e-3f);
        world.deleteBody(b);
    }
}

TEST_F(StepTest, AWokenBodyCannotSleepForAWhile) {
    world.gravityOn = 0;
    RigidBody* b = sphere(1.0f);
    b->sleep();
    b->wake();
    int steps = 0;
    while (!b->isAsleep() && steps < 1000) {
        world.step(0.02f);
        ++steps;
    }
    // The smoothed force decays from 100000 N by 0.9 a step to below 0.1 N.
    EXPECT_EQ(steps, 132);
}

}  // namespace
