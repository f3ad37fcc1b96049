/*
 * Checks conversion between yaw, pitch, roll angles and matrices, and from a direction to angles.
 * The matrix is yaw about Y times pitch about X times roll about Z, so roll acts first on a column
 * vector. Angles are compared directly where they are unique; elsewhere they are turned back into
 * a matrix and the matrices are compared.
 */
#include "runtime/math/math_test_support.h"

#include <cmath>
#include <numbers>

namespace {

using mathtest::mul;
using mathtest::near3;
using mathtest::near34;
using mathtest::rotX;
using mathtest::rotY;
using mathtest::rotZ;

constexpr double kPi = std::numbers::pi;

Matrix34 fromYpr(const Ypr& a) {
    Matrix34 m;
    m.fromYpr(a);
    return m;
}

Ypr anglesOf(const Matrix34& m) {
    Ypr a;
    a.fromMatrix(m);
    return a;
}

TEST(YprFromMatrix, GivesBackTheAnglesForPitchesInsideTheQuarterTurn) {
    // Pitch stays inside ±pi/2 and yaw and roll inside ±pi, so each orientation has just one set
    // of angles. The rolls of ±pi/2 bring element 1,1, which is cos p cos r, close to 0.
    const Ypr cases[] = {
        {0.3f, 0.5f, 0.7f}, {0, 0, 0}, {-3.0f, 1.5f, 2.9f}, {2.0f, -1.5f, -3.1f},
        {1.0f, 0.2f, float(kPi / 2)}, {-0.4f, -0.8f, -float(kPi / 2)}, {3.1f, 0.1f, 1.7f}, {-1.9f, 1.0f, -2.2f},
    };
    for (const Ypr& c : cases) {
        Ypr a = anglesOf(fromYpr(c));
        EXPECT_NEAR(a.y, c.y, 2e-6) << c.y << " " << c.p << " " << c.r;
        EXPECT_NEAR(a.p, c.p, 2e-6) << c.y << " " << c.p << " " << c.r;
        EXPECT_NEAR(a.r, c.r, 2e-6) << c.y << " " << c.p << " " << c.r;
    }
}

TEST(YprFromMatrix, PitchPastTheQuarterTurnGivesAnEquivalentOrientation) {
    // (y, p, r) and (y + pi, pi - p, r + pi) are the same orientation, so a pitch of 2.0 comes
    // back as about 1.14 with yaw and roll half a turn away. Only the matrices can be compared.
    const Ypr cases[] = {{0.3f, 2.0f, 0.7f}, {-1.0f, -2.5f, 2.0f}, {2.5f, 3.0f, -0.5f}};
    for (const Ypr& c : cases) {
        Matrix34 m = fromYpr(c);
        Ypr a = anglesOf(m);
        // The slack is needed because pi/2 rounded to float is slightly larger than pi/2.
        EXPECT_LE(std::fabs(a.p), kPi / 2 + 1e-6);
        EXPECT_TRUE(near34(fromYpr(a), m, 2e-6)) << c.y << " " << c.p << " " << c.r;
    }
}

// Row 1 is exactly (cos p, 0, -sin p) here; the pitch must still come from -m12 against cos p.
TEST(YprFromMatrix, ExactQuarterRollKeepsThePitch) {
    const double pitches[] = {0.5, -1.2, 0.05};
    for (double p : pitches) {
        Matrix34 m = mul(rotY(0.8), mul(rotX(p), rotZ(0.0, 1.0)));
        // Guards the premise: a roll built from an angle would leave a tiny nonzero value here and
        // miss the exact case.
        ASSERT_EQ(m.at(1, 1), 0.0f);
        Ypr a = anglesOf(m);
        EXPECT_NEAR(a.y, 0.8, 1e-6) << p;
        EXPECT_NEAR(a.p, p, 1e-6) << p;
        EXPECT_NEAR(a.r, kPi / 2, 1e-6) << p;
    }
}

// With cos p exactly 0 only yaw - roll (looking up) or yaw + roll (looking down) is fixed; the
// result carries it in yaw, and turning it back must rebuild the same matrix.
TEST(YprFromMatrix, VerticalThirdAxisRebuildsTheMatrix) {
    const double turns[][2] = {{0.0, 0.0}, {0.7, 0.0}, {0.0, 0.7}, {1.2, -0.5}, {-2.8, 2.1}, {3.0, 3.0}};
    for (double sp : {1.0, -1.0}) {
        for (const auto& t : turns) {
            // The exact cosine of 0 makes both elements checked below vanish, so yaw cannot be
            // read from the third column. For yaw 1.2 and roll -0.5, the result carries 1.7 in yaw
            // looking up and 0.7 looking down.
            Matrix34 m = mul(rotY(t[0]), mul(rotX(0.0, sp), rotZ(t[1])));
            ASSERT_EQ(m.at(0, 2), 0.0f);
            ASSERT_EQ(m.at(2, 2), 0.0f);
            Ypr a = anglesOf(m);
            EXPECT_NEAR(a.p, sp * kPi / 2, 1e-7) << sp << " " << t[0] << " " << t[1];
            EXPECT_EQ(a.r, 0.0f);
            EXPECT_TRUE(near34(fromYpr(a), m, 1e-6)) << sp << " " << t[0] << " " << t[1];
        }
    }
}

TEST(YprFromDirection, SpecialDirections) {
    struct Case { Vector3 d; float y, p; };
    // Yaw 0 looks along -Z and positive yaw turns towards -X, so +X gives -pi/2. Vertical
    // directions take yaw 0, and the zero vector gives the same angles as straight down. In the
    // last case the rise is 1 over a horizontal length of sqrt(2), a pitch of about 0.615.
    const Case cases[] = {
        {{0, 0, -1}, 0, 0},
        {{0, 0, 0}, 0, float(-kPi / 2)},
        {{0, 3, 0}, 0, float(kPi / 2)},
        {{0, -0.5f, 0}, 0, float(-kPi / 2)},
        {{1, 0, 0}, float(-kPi / 2), 0},
        {{-1, 0, 1}, float(3 * kPi / 4), 0},
        {{-1, 1, -1}, float(kPi / 4), float(std::atan(1 / std::sqrt(2.0)))},
    };
    for (const Case& c : cases) {
        // Starting from 9 shows that all three angles are written, roll included.
        Ypr a{9, 9, 9};
        a.fromDirection(c.d);
        EXPECT_NEAR(a.y, c.y, 1e-6) << c.d.x << " " << c.d.y << " " << c.d.z;
        EXPECT_NEAR(a.p, c.p, 1e-6) << c.d.x << " " << c.d.y << " " << c.d.z;
        EXPECT_EQ(a.r, 0.0f);
    }
}

TEST(YprFromDirection, TurnsMinusZOntoTheDirection) {
    const Vector3 dirs[] = {{1, 2, 3}, {-4, 0.5f, 1}, {0.1f, -5, -0.2f}, {3, 0, -3}, {0, 1, 0}, {0, -2, 0}};
    for (const Vector3& d : dirs) {
        Ypr a;
        a.fromDirection(d);
        Vector3 ahead, unit = d;
        // This is what the angles mean: their matrix must carry -Z onto the direction. The length
        // of d must not matter, so only its unit vector is compared.
        ahead.rotate(fromYpr(a), Vector3{0, 0, -1});
        unit.normalize();
        EXPECT_TRUE(near3(ahead, unit, 1e-6)) << d.x << " " << d.y << " " << d.z;
    }
}

}  // namespace
