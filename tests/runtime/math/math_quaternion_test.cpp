/*
 * Checks quaternion conversion, product, inverse, normalising and slerp, mostly against rotation
 * matrices built by hand or quaternions computed directly from axis and angle. The helpers turn
 * angles or an axis into a quaternion and a quaternion into a matrix, so most tests build, operate
 * and compare. Comparisons go through sameRotation, which ignores the overall sign, so tests that
 * care about the sign check a component as well. A tolerance of 0 marks results that must match
 * exactly, mainly when the destination is also an argument.
 */
#include "runtime/math/math_test_support.h"

#include <cmath>
#include <numbers>

namespace {

using mathtest::identity34;
using mathtest::isRotation;
using mathtest::mul;
using mathtest::near34;
using mathtest::rotX;
using mathtest::rotY;
using mathtest::rotZ;
using mathtest::sameRotation;

constexpr double kPi = std::numbers::pi;

Matrix34 matrixOf(const Quaternion& q) {
    Matrix34 m;
    m.fromQuaternion(q);
    return m;
}

Quaternion euler(float a, float b, float c) {
    Quaternion q;
    q.fromEuler(a, b, c);
    return q;
}

Quaternion aboutAxis(double ax, double ay, double az, double angle) {
    // The axis need not be unit length, since dividing by len normalises it, but it must not be
    // zero. The work is done in double and narrowed to float once, at the end.
    double len = std::sqrt(ax * ax + ay * ay + az * az), s = std::sin(angle / 2) / len;
    return Quaternion{float(ax * s), float(ay * s), float(az * s), float(std::cos(angle / 2))};
}

struct EulerCase { float a, b, c; };
// Every b lies inside ±pi/2 and every a and c inside ±pi, the range where the angles of a rotation
// are unique, so toEuler can be asked for the same numbers back.
const EulerCase kEuler[] = {
    {0, 0, 0}, {0.3f, 0.5f, 0.7f}, {-2.9f, 1.5f, 3.0f}, {3.1f, -1.5f, -3.1f},
    {1.0f, -0.3f, 2.0f}, {-0.6f, 0.9f, -1.7f}, {2.2f, 0.01f, 0.4f},
};

TEST(QuaternionEuler, FromEulerIsTheInverseOfZThenYThenX) {
    for (const EulerCase& e : kEuler) {
        Quaternion q = euler(e.a, e.b, e.c);
        // Inverting a product reverses its order and negates each angle, so this is the inverse of
        // rotZ(c) rotY(b) rotX(a).
        Matrix34 expect = mul(rotX(-e.a), mul(rotY(-e.b), rotZ(-e.c)));
        EXPECT_TRUE(near34(matrixOf(q), expect, 1e-6)) << e.a << " " << e.b << " " << e.c;
        EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0, 1e-6);
    }
}

TEST(QuaternionEuler, ToEulerGivesBackTheAnglesAtAnyScale) {
    for (const EulerCase& e : kEuler) {
        // A nonzero factor leaves the rotation unchanged, so the angles must not move. The factors
        // 3 and 0.2 catch code that assumes unit length, and -1 catches code that depends on the
        // sign.
        for (float scale : {1.0f, -1.0f, 3.0f, 0.2f}) {
            Quaternion q = euler(e.a, e.b, e.c);
            q.scale(scale);
            // 9 is outside the range of angles, so an output left unwritten shows up.
            float a = 9, b = 9, c = 9;
            q.toEuler(&a, &b, &c);
            EXPECT_NEAR(a, e.a, 2e-6) << e.a << " " << e.b << " " << e.c << " x" << scale;
            EXPECT_NEAR(b, e.b, 2e-6) << e.a << " " << e.b << " " << e.c << " x" << scale;
            EXPECT_NEAR(c, e.c, 2e-6) << e.a << " " << e.b << " " << e.c << " x" << scale;
        }
    }
    float b = 9;
    // Each output pointer may be null on its own; the remaining one is still filled in.
    euler(0.1f, 0.2f, 0.3f).toEuler(nullptr, &b, nullptr);
    EXPECT_NEAR(b, 0.2, 1e-6);
    float a = 9, c = 9;
    // A zero quaternion describes no rotation; the result must be three exact zeros, not NaN.
    Quaternion{0, 0, 0, 0}.toEuler(&a, &b, &c);
    EXPECT_EQ(a, 0.0f);
    EXPECT_EQ(b, 0.0f);
    EXPECT_EQ(c, 0.0f);
}

TEST(QuaternionEuler, GimbalLockPutsTheWholeTurnInA) {
    const double bs[] = {kPi / 2, -kPi / 2};
    for (double bq : bs) {
        for (float c0 : {0.0f, 0.3f, -2.0f}) {
            // At b = ±pi/2 the a and c axes line up and only one combination of the two angles is
            // fixed: a - c at +pi/2, a + c at -pi/2. With a = 0.4 and c0 = 0.3 the result is
            // therefore about 0.1 or 0.7 in a and exactly 0 in c, and only the whole rotation can
            // be compared with q.
            Quaternion q = euler(0.4f, float(bq), c0);
            float a, b, c;
            q.toEuler(&a, &b, &c);
            EXPECT_EQ(c, 0.0f) << bq << " " << c0;
            EXPECT_NEAR(b, bq, 1e-6) << bq << " " << c0;
            EXPECT_TRUE(sameRotation(euler(a, b, c), q, 1e-6)) << bq << " " << c0;
        }
    }
}

TEST(QuaternionMatrix, FromMatrixRoundTripsThroughEveryBranch) {
    // rotX(3.0) has trace 1 + 2cos(3), about -0.98, with its largest diagonal element first; the Y
    // and Z cases do the same for the other two. The two cases that use kPi are half turns, where
    // w is about 0 and a formula dividing by w would break down.
    const Matrix34 cases[] = {
        identity34(),
        mul(rotY(0.5), rotX(-0.4)),  // trace > 0
        rotX(3.0),                   // largest diagonal 0
        rotY(-3.0),                  // 1
        rotZ(2.9),                   // 2
        mul(rotX(kPi), rotY(0.1)),
        rotZ(kPi),
        mul(rotY(2.0), mul(rotX(1.3), rotZ(-2.5))),
    };
    for (const Matrix34& m : cases) {
        Quaternion q;
        q.fromMatrix(m);
        EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0, 1e-6);
        EXPECT_TRUE(near34(matrixOf(q), m, 1e-6));
    }
    for (const EulerCase& e : kEuler) {
        Quaternion q = euler(e.a, e.b, e.c), back;
        // The way back may return -q, which gives the same matrix, hence the comparison up to
        // sign.
        back.fromMatrix(matrixOf(q));
        EXPECT_TRUE(sameRotation(back, q, 1e-6)) << e.a << " " << e.b << " " << e.c;
    }
}

TEST(QuaternionProduct, ComposesLikeTheMatricesAndMayAlias) {
    Quaternion i{1, 0, 0, 0}, j{0, 1, 0, 0}, k;
    k.setProduct(i, j);
    // This would also accept -k, so the sign is pinned separately by k.z.
    EXPECT_TRUE(sameRotation(k, Quaternion{0, 0, 1, 0}, 0));
    EXPECT_EQ(k.z, 1.0f);  // Hamilton: ij = k, not -k

    const Quaternion a = aboutAxis(1, 2, -1, 0.8), b = aboutAxis(-0.5, 0, 2, -1.9);
    Quaternion ab;
    ab.setProduct(a, b);
    // The product matches the matrix product in the same order: b turns a column vector first,
    // then a.
    EXPECT_TRUE(near34(matrixOf(ab), mul(matrixOf(a), matrixOf(b)), 1e-6));
    // The destination is the left operand, the right one, then both. A product that stored one
    // component before reading it for the next would differ from ab.
    Quaternion left = a, right = b;
    left.setProduct(left, b);
    right.setProduct(a, right);
    EXPECT_TRUE(sameRotation(left, ab, 0));
    EXPECT_TRUE(sameRotation(right, ab, 0));
    Quaternion sq = a, sqExpect;
    sqExpect.setProduct(a, a);
    sq.setProduct(sq, sq);
    EXPECT_TRUE(sameRotation(sq, sqExpect, 0));
}

TEST(QuaternionInverse, TimesTheQuaternionIsTheIdentityAtAnyLength) {
    const Quaternion q{0.5f, -1.0f, 2.0f, 1.5f};
    Quaternion inv, p, id;
    id.identity();
    // The squared length of q is 7.5, so the conjugate alone would give a product with w = 7.5;
    // the inverse must also divide by 7.5 to reach 1.
    inv.setInverse(q);
    p.setProduct(q, inv);
    EXPECT_TRUE(sameRotation(p, id, 1e-6));
    // sameRotation would accept w = -1 too, so the sign is checked here.
    EXPECT_GT(p.w, 0.0f);
    p.setProduct(inv, q);
    EXPECT_TRUE(sameRotation(p, id, 1e-6));
    Quaternion self = q;
    self.invert();
    EXPECT_TRUE(sameRotation(self, inv, 0));
}

TEST(QuaternionNormalize, UnitLengthAndZeroBecomesIdentity) {
    Quaternion q{0, 3, 0, 4};
    q.normalize();
    EXPECT_TRUE(sameRotation(q, Quaternion{0, 0.6f, 0, 0.8f}, 1e-7));
    // Zero has no direction to keep; identity is the expected result instead of a division by
    // zero.
    Quaternion z{0, 0, 0, 0};
    z.normalize();
    EXPECT_EQ(z.x, 0.0f);
    EXPECT_EQ(z.y, 0.0f);
    EXPECT_EQ(z.z, 0.0f);
    EXPECT_EQ(z.w, 1.0f);
}

TEST(QuaternionComponents, SetScaleAndSum) {
    Quaternion q, r, s;
    q.set(Vector3{1, 2, 3}, 4);
    r.setScaled(q, 0.5f);
    s.setSum(q, r);
    // (1, 2, 3, 4) plus its half is (1.5, 3, 4.5, 6). Adding q and doubling then gives (5, 10, 15,
    // 20). These values are exact in float, so tolerance 0 holds.
    EXPECT_TRUE(sameRotation(s, Quaternion{1.5f, 3, 4.5f, 6}, 0));
    s.add(q);
    s.scale(2);
    EXPECT_TRUE(sameRotation(s, Quaternion{5, 10, 15, 20}, 0));
}

TEST(QuaternionSlerp, QAndMinusQGiveQForEveryT) {
    const Quaternion q = aboutAxis(1, -2, 0.5, 1.3);
    const Quaternion neg{-q.x, -q.y, -q.z, -q.w};
    for (float t : {0.0f, 0.25f, 0.5f, 0.9f, 1.0f}) {
        Quaternion r;
        // The two ends have dot product -1 but are the same rotation. Slerp must flip the second
        // end, so the result keeps the sign of q even at t = 1, which is why components are
        // compared directly.
        r.slerp(q, neg, t);
        EXPECT_NEAR(r.x, q.x, 1e-7) << t;
        EXPECT_NEAR(r.y, q.y, 1e-7) << t;
        EXPECT_NEAR(r.z, q.z, 1e-7) << t;
        EXPECT_NEAR(r.w, q.w, 1e-7) << t;
    }
}

TEST(QuaternionSlerp, FollowsTheShorterArcAtAnEvenRate) {
    struct Case { double from, to, t, expect; };  // angles about one axis
    // From 3 to -3 the short way is forward by 2pi - 6, about 0.283, so halfway is pi and not 0.
    // From 0 to 5 it is back by about 1.283, so halfway is about -0.642.
    const Case cases[] = {
        {0.0, 2.0, 0.25, 0.5},
        {0.0, 2.0, 0.5, 1.0},
        {0.0, 2.0, 1.0, 2.0},
        {0.5, -1.0, 0.0, 0.5},
        {0.0, 5.0, 0.5, (5.0 - 2 * kPi) / 2},  // the short way round goes backwards
        {3.0, -3.0, 0.5, kPi},
    };
    for (const Case& c : cases) {
        Quaternion a = aboutAxis(0.3, 1, -0.2, c.from), b = aboutAxis(0.3, 1, -0.2, c.to), r;
        r.slerp(a, b, float(c.t));
        EXPECT_NEAR(r.x * r.x + r.y * r.y + r.z * r.z + r.w * r.w, 1.0, 1e-6);
        EXPECT_TRUE(sameRotation(r, aboutAxis(0.3, 1, -0.2, c.expect), 1e-6)) << c.from << " " << c.to << " " << c.t;
    }
    Quaternion a = aboutAxis(0, 1, 0, 0.2), b = aboutAxis(0, 1, 0, 0.8), expect;
    expect.slerp(a, b, 0.3f);
    Quaternion self = a;
    self.slerp(self, b, 0.3f);
    EXPECT_TRUE(sameRotation(self, expect, 0));
}

TEST(QuaternionSlerp, NearlyEqualEndsBlendLinearly) {
    // The half angles differ by 0.005, so a.b is cos(0.005), about 1 - 1.25e-5.
    Quaternion a = aboutAxis(0, 0, 1, 0.01), b = aboutAxis(0, 0, 1, 0.02), r;  // 1 - a.b below 1e-4
    r.slerp(a, b, 0.5f);
    EXPECT_NEAR(r.z, (double(a.z) + b.z) / 2, 2e-7);
    EXPECT_NEAR(r.w, (double(a.w) + b.w) / 2, 2e-7);  // a true slerp would be 3e-6 longer
    EXPECT_TRUE(isRotation(matrixOf(r), 1e-5));
}

}  // namespace
