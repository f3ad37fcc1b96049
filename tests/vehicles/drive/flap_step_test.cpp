// Hinged parts: a captured flap that does not move stays exactly where it was, the angle reads 0
// and pi along and against the zero direction, an opening door swings to 95 % of its range, and a
// flap past its limit is put back on it and bounces.
#include "vehicles/drive/flap_step.h"

#include "vehicles/types/part_type.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr float kPi = 3.14159265f;

// A door on a vertical hinge at (0.9, 0.75, 0.5) of a car at rest at the origin, closed along -z.
struct Door {
    FlapDef def;
    FlapState flap;
    CarMotion car;
    Matrix34 rotation;
    Vector3 position{0.9f, 0.75f, 0.0f};
    Door(float minAngle, float maxAngle) {
        def.hingePoint = {0.9f, 0.75f, 0.5f};
        def.hingeAxis = {0.0f, 1.0f, 0.0f};
        def.closedDirection = {0.0f, 0.0f, -1.0f};
        def.params[0] = minAngle;
        def.params[1] = maxAngle;
        def.params[2] = 0.0f;   // friction
        def.params[3] = 0.0f;   // air drag
        flap.definition = &def;
        flap.hinge = def.hingePoint;
        rotation.identity();
    }
    bool capture() { return captureFlap(flap, car, position, rotation, Vector3{}); }
    float step(const Vector3& g = {0.0f, 0.0f, 0.0f}) { return stepFlap(flap, car, g, 0.02f, position, rotation); }
};

TEST(Flap, ACapturedFlapAtRestIsPlacedExactlyWhereItWas) {
    Door d(-1.0f, 1.0f);
    d.position = {0.7f, 0.5f, 0.1f};  // off the hinge's plane and turned
    d.rotation.fromAxisAngle(0.0f, 1.0f, 0.0f, 0.3f);
    const Vector3 p = d.position;
    const Matrix34 r = d.rotation;
    ASSERT_TRUE(d.capture());
    EXPECT_NEAR(d.flap.radius, std::hypot(0.2f, 0.4f), 1e-6f);
    EXPECT_EQ(d.step(), 0.0f);
    EXPECT_NEAR(d.position.x, p.x, 1e-5f);
    EXPECT_NEAR(d.position.y, p.y, 1e-5f);
    EXPECT_NEAR(d.position.z, p.z, 1e-5f);
    for (int i = 0; i < 12; ++i) EXPECT_NEAR(d.rotation.m[i], r.m[i], 1e-5f) << i;
}

TEST(Flap, TheAngleReadsZeroAlongAndPiAgainstTheZeroDirection) {
    struct Case {
        Vector3 at;
        float angle;
    } cases[] = {
        {{0.9f, 0.75f, 0.0f}, 0.0f},             // along -z
        {{0.9f, 0.75f, 1.0f}, kPi},              // opposite
        {{0.4f, 0.75f, 0.5f}, kPi / 2.0f},       // along A x Z = -x
        {{1.4f, 0.75f, 0.5f}, -kPi / 2.0f},
    };
    for (const Case& c : cases) {
        Door d(-4.0f, 4.0f);
        d.position = c.at;
        ASSERT_TRUE(d.capture());
        EXPECT_NEAR(d.flap.angle, c.angle, 1e-5f) << c.at.x << " " << c.at.z;
    }
    Door onAxis(-1.0f, 1.0f);
    onAxis.position = {0.9f, 0.2f, 0.5f};
    EXPECT_FALSE(onAxis.capture()) << "on the hinge line there is no radius";
}

TEST(Flap, AnOpeningDoorSwingsToNinetyFivePercentOfItsRange) {
    Door d(0.0f, 1.2f);
    ASSERT_TRUE(d.capture());
    d.flap.flags = kFlapOpening;
    d.def.params[3] = 2.0f;  // some air drag to settle
    float moved = 0.0f;
    for (int i = 0; i < 500; ++i) moved += d.step();
    EXPECT_GT(moved, 1.0f);
    EXPECT_NEAR(d.flap.angle, 0.95f * 1.2f, 0.05f);
    EXPECT_NEAR(std::hypot(d.position.x - 0.9f, d.position.z - 0.5f), 0.5f, 1e-4f) << "on its circle";
    EXPECT_NEAR(d.position.y, 0.75f, 1e-5f);
}

TEST(Flap, PastItsLimitAFlapIsPutBackAndBounces) {
    Door d(-0.5f, 0.5f);
    ASSERT_TRUE(d.capture());
    d.flap.velocity = {-20.0f, 0.0f, 0.0f};  // swinging hard toward +angle
    d.step();
    EXPECT_GT(d.flap.angle, 0.5f) << "the angle read before the limit";
    const float placed = std::atan2(-(d.position.x - 0.9f), -(d.position.z - 0.5f));
    EXPECT_NEAR(placed, 0.5f, 1e-4f);
    // The bounce turned the tangential speed around: it now moves back toward smaller angles.
    const Vector3 u{d.position.x - 0.9f, 0.0f, d.position.z - 0.5f};
    const Vector3 t{-u.z, 0.0f, u.x};  // u x A, the direction of falling angle
    EXPECT_GT(d.flap.velocity.x * t.x + d.flap.velocity.z * t.z, 0.0f);
}

TEST(Flap, ALockedFlapDoesNotMove) {
    Door d(-1.0f, 1.0f);
    ASSERT_TRUE(d.capture());
    d.flap.flags = kFlapLocked;
    d.flap.velocity = {5.0f, 0.0f, 0.0f};
    const Vector3 p = d.position;
    EXPECT_EQ(d.step({0.0f, -9.81f, 0.0f}), 0.0f);
    EXPECT_EQ(d.position.x, p.x);
}

}  // namespace
