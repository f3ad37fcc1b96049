// The linkage solves of the wheel poses: their answers on plain layouts, and in layouts with no
// real answer the pose they were given, never a non-number.
#include "vehicles/drive/wheel_pose.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

bool finite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
bool finite(const Matrix34& m) {
    for (float f : m.m)
        if (!std::isfinite(f)) return false;
    return true;
}
Matrix34 identity() {
    Matrix34 m;
    m.identity();
    return m;
}
void expectSame(const Vector3& a, const Vector3& b) {
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.y, b.y);
    EXPECT_EQ(a.z, b.z);
}

TEST(WheelPose, ASwingingArmCarriesTheWheelOntoItsCircle) {
    Vector3 w{0.5f, -0.1f, 0.2f};
    Matrix34 W = identity();
    ASSERT_TRUE(swingingArmPose(w, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 2.0f}, 0.4f, W));
    EXPECT_NEAR(std::hypot(w.x, w.y), 0.4f, 1e-6f);
    EXPECT_NEAR(w.z, 0.2f, 1e-6f);
    EXPECT_NEAR(w.y / w.x, -0.2f, 1e-6f) << "along the same radius";
    // W turns about z by atan2(-0.1, 0.5).
    const float a = std::atan2(-0.1f, 0.5f);
    EXPECT_NEAR(W.at(1, 0), std::sin(a), 1e-6f);
    EXPECT_NEAR(W.at(0, 0), std::cos(a), 1e-6f);
}

TEST(WheelPose, AWheelOnTheArmAxisOrAnArmWithoutAxisKeepsItsPose) {
    Matrix34 W = identity();
    W.at(0, 1) = 0.25f;  // some earlier pose
    const Matrix34 before = W;
    struct Case {
        Vector3 w, axis;
    } cases[] = {{{0.0f, 0.0f, 0.7f}, {0.0f, 0.0f, 1.0f}}, {{0.3f, 0.1f, 0.0f}, {0.0f, 0.0f, 0.0f}}};
    for (const Case& c : cases) {
        Vector3 w = c.w;
        EXPECT_FALSE(swingingArmPose(w, {0.0f, 0.0f, 0.0f}, c.axis, 0.4f, W));
        expectSame(w, c.w);
        EXPECT_EQ(W.m[1], before.m[1]);
    }
    // A tilted axis with rho^2 < d.y^2 (rounding) holds the square root at 0.
    Vector3 w{0.0f, 0.3f, 0.3f};
    EXPECT_TRUE(swingingArmPose(w, {0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 1.0f}, 0.4f, W));
    EXPECT_TRUE(finite(w));
    EXPECT_TRUE(finite(W));
}

// The axle rolls the wheel by its angle to the level, about the level line across the axle, so a
// wheel across the car (spin axis x) spins about the axle and stands square to it, whichever side
// it is on and however the axle lies in plan.
TEST(WheelPose, ASolidAxleRollsTheWheelOntoTheAxleLine) {
    struct Case {
        Vector3 w, q;
    } cases[] = {
        {{0.7f, 0.0f, 0.0f}, {-0.7f, 0.0f, 0.0f}},   // level
        {{0.7f, 0.0f, 0.0f}, {-0.7f, 0.1f, 0.0f}},   // the other wheel raised
        {{-0.7f, 0.1f, 0.0f}, {0.7f, 0.0f, 0.0f}},   // seen from the raised one
        {{0.7f, -0.2f, 0.3f}, {-0.7f, 0.1f, -0.2f}}, // at a slant in plan too
    };
    for (const Case& c : cases) {
        Vector3 w = c.w;
        Matrix34 W = identity();
        ASSERT_TRUE(solidAxlePose(w, c.q, 0.0f, W));
        ASSERT_TRUE(finite(W));
        expectSame(w, c.w);  // no length of its own: the wheel stays
        const Vector3 a{c.q.x - c.w.x, c.q.y - c.w.y, c.q.z - c.w.z};
        const float la = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z), lh = std::hypot(a.x, a.z);
        // W carries the axle's level direction onto the axle, about the level line across it.
        const Vector3 level{a.x / lh, 0.0f, a.z / lh}, across{-a.z / lh, 0.0f, a.x / lh};
        const Vector3 moved{W.at(0, 0) * level.x + W.at(0, 2) * level.z, W.at(1, 0) * level.x + W.at(1, 2) * level.z,
                            W.at(2, 0) * level.x + W.at(2, 2) * level.z};
        EXPECT_NEAR(moved.x, a.x / la, 1e-5f) << "case " << c.q.y;
        EXPECT_NEAR(moved.y, a.y / la, 1e-5f) << "case " << c.q.y;
        EXPECT_NEAR(moved.z, a.z / la, 1e-5f) << "case " << c.q.y;
        EXPECT_NEAR(W.at(0, 0) * across.x + W.at(0, 2) * across.z, across.x, 1e-5f) << "case " << c.q.y;
        EXPECT_NEAR(W.at(2, 0) * across.x + W.at(2, 2) * across.z, across.z, 1e-5f) << "case " << c.q.y;
        // The roll is the axle's own slope, not its angle to the vertical: the wheel stays upright.
        EXPECT_NEAR(W.at(1, 1), lh / la, 1e-5f) << "case " << c.q.y;
    }
}

TEST(WheelPose, ASolidAxleOfItsOwnLengthCentresTheWheels) {
    Vector3 w{0.7f, 0.0f, 0.0f};
    Matrix34 W = identity();
    ASSERT_TRUE(solidAxlePose(w, {-0.7f, 0.1f, 0.0f}, 1.4f, W));
    const float la = std::hypot(1.4f, 0.1f);
    EXPECT_NEAR(w.x, 0.7f - 1.4f * (la - 1.4f) * 0.5f / la, 1e-6f);
    EXPECT_NEAR(w.y, 0.1f * (la - 1.4f) * 0.5f / la, 1e-6f);
    Vector3 same{0.7f, 0.0f, 0.0f};
    EXPECT_FALSE(solidAxlePose(same, same, 1.4f, W));
    expectSame(same, {0.7f, 0.0f, 0.0f});
}

TEST(WheelPose, AHubTriangleThatCannotCloseKeepsThePose) {
    const Matrix34 steer = identity();
    struct Case {
        Vector3 w;
        float hubLength;
        bool solved;
    } cases[] = {
        {{0.0f, -0.3f, 0.0f}, 0.3f, true},
        {{0.0f, -3.0f, 0.0f}, 0.3f, false},  // too far apart: cos > 1
        {{0.0f, -0.01f, 0.0f}, 5.0f, true},  // cos < -1: held at the straight triangle
        {{0.0f, 0.0f, 0.0f}, 0.3f, false},   // the wheel on the hub point
    };
    for (const Case& c : cases) {
        Vector3 w = c.w;
        Matrix34 R = identity();
        EXPECT_EQ(hubLinkPose(w, R, steer, {0.0f, 0.0f, 0.0f}, {0.0f, 0.1f, 0.0f}, {0.0f, 0.3f, 0.05f}, c.hubLength),
                  c.solved)
            << c.w.y;
        EXPECT_TRUE(finite(w)) << c.w.y;
        EXPECT_TRUE(finite(R)) << c.w.y;
        if (!c.solved) expectSame(w, c.w);
    }
}

TEST(WheelPose, ASteeringAxisTurnsAboutTheHubLine) {
    Vector3 w{0.1f, -0.3f, 0.0f};
    Matrix34 R = identity();
    ASSERT_TRUE(steeringAxisPose(w, R, {0.0f, 0.0f, 0.0f}, {0.0f, 0.1f, 0.0f}, {0.0f, 2.0f, 0.0f}, 0.2f));
    EXPECT_TRUE(finite(w));
    EXPECT_TRUE(finite(R));
    // Rows stay of unit length: a rotation.
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(R.at(i, 0) * R.at(i, 0) + R.at(i, 1) * R.at(i, 1) + R.at(i, 2) * R.at(i, 2), 1.0f, 1e-5f);
    struct Case {
        Vector3 w, h1, g;
    } none[] = {
        {{0.0f, 0.0f, 0.0f}, {0.0f, 0.1f, 0.0f}, {0.0f, 1.0f, 0.0f}},  // wheel on the hub point
        {{0.1f, -0.3f, 0.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}},  // no hub vector
        {{0.1f, -0.3f, 0.0f}, {0.0f, 0.1f, 0.0f}, {0.0f, 0.0f, 0.0f}},  // no axis
        {{0.0f, -0.01f, 0.0f}, {2.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}},  // disc <= 0
    };
    for (const Case& c : none) {
        Vector3 p = c.w;
        Matrix34 r = identity();
        EXPECT_FALSE(steeringAxisPose(p, r, {0.0f, 0.0f, 0.0f}, c.h1, c.g, 0.2f));
        expectSame(p, c.w);
        EXPECT_EQ(r.m[0], 1.0f);
    }
}

TEST(WheelPose, RotationAboutAZeroAxisIsTheIdentity) {
    const Matrix34 r = rotationAbout({0.0f, 0.0f, 0.0f}, 1.0f);
    EXPECT_EQ(r.m[0], 1.0f);
    EXPECT_EQ(r.m[5], 1.0f);
    EXPECT_EQ(r.m[1], 0.0f);
}

}  // namespace
