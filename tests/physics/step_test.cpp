// The world step: carried-over time, the passes, the integrator's exact free fall and its speed
// limits.
#include "physics/physics_fixture.h"

#include <array>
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

// The orientation of a body turning at a held w after the four stages c + k1/2, c + k2/2, c + k3,
// c + k1/6 + k2/3 + k3/3 + k4/6 with k = (h/2) (w, 0) S, worked out in double, then made unit.
TEST_F(StepTest, TheOrientationTakesTheFourStageRungeKuttaStep) {
    struct Case {
        Vector3 w;
        Quaternion q;
        float h;
    };
    const float r = 0.5f;  // a quarter turn about a skew axis, as a unit quaternion
    const Case cases[] = {
        {{0, 10, 0}, {0, 0, 0, 1}, 0.02f},
        {{12, -9, 7}, {r, -r, r, r}, 0.02f},
        {{0.001f, 0, -0.002f}, {0.6f, 0, 0, 0.8f}, 0.02f},
        {{0, 0, 0}, {0, 0.6f, 0, 0.8f}, 0.02f},
        // (h/2)^2 |w|^2 = 1: the polynomial's every term counts.
        {{0, 0, 20}, {0, 0.6f, 0, 0.8f}, 0.1f},
        {{11.5f, 11.5f, -11.5f}, {r, r, -r, r}, 0.1f},
    };
    RigidBody* b = sphere(1.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w.x << " " << c.w.y << " " << c.w.z << " h " << c.h);
        BodyState now = b->currentState(), next = b->nextState();
        now.orientation = c.q;
        now.angularVelocity = c.w;
        b->integrateState(now, next, c.h);

        using Q = std::array<double, 4>;
        auto k = [&](const Q& s) {
            const double x = c.w.x, y = c.w.y, z = c.w.z, f = 0.5 * c.h;
            return Q{f * (x * s[3] + y * s[2] - z * s[1]), f * (y * s[3] - x * s[2] + z * s[0]),
                     f * (z * s[3] + x * s[1] - y * s[0]), f * (-x * s[0] - y * s[1] - z * s[2])};
        };
        auto plus = [](const Q& a, const Q& d, double s) {
            return Q{a[0] + s * d[0], a[1] + s * d[1], a[2] + s * d[2], a[3] + s * d[3]};
        };
        const Q q0{c.q.x, c.q.y, c.q.z, c.q.w};
        const Q k1 = k(q0), k2 = k(plus(q0, k1, 0.5)), k3 = k(plus(q0, k2, 0.5)), k4 = k(plus(q0, k3, 1.0));
        Q q = plus(plus(plus(plus(q0, k1, 1.0 / 6), k2, 1.0 / 3), k3, 1.0 / 3), k4, 1.0 / 6);
        const double l = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
        EXPECT_NEAR(next.orientation.x, q[0] / l, 3e-7);
        EXPECT_NEAR(next.orientation.y, q[1] / l, 3e-7);
        EXPECT_NEAR(next.orientation.z, q[2] / l, 3e-7);
        EXPECT_NEAR(next.orientation.w, q[3] / l, 3e-7);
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
