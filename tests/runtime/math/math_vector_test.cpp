/*
 * Checks the vector operations on small inputs whose results can be worked out by hand, along with
 * safeAcos. Operations that store into the object they are called on are also run with that object
 * as an argument, and must then give exactly the same result as with a separate destination.
 * Rotations use the hand-built matrices from the support header, and degenerate input such as a
 * zero vector has its own checks.
 */
#include "runtime/math/math_test_support.h"

#include <cmath>
#include <numbers>

namespace {

using mathtest::near3;
using mathtest::rotY;
using mathtest::rotZ;

TEST(Vector3, CrossIsRightHandedAndMayAliasItsArguments) {
    Vector3 x{1, 0, 0}, y{0, 1, 0}, z{0, 0, 1}, r;
    r.cross(x, y);
    EXPECT_TRUE(near3(r, z, 0));
    r.cross(y, z);
    EXPECT_TRUE(near3(r, x, 0));
    r.cross(z, x);
    EXPECT_TRUE(near3(r, y, 0));

    Vector3 a{1, 2, 3}, b{-4, 5, 0.5f};
    Vector3 expect;
    expect.cross(a, b);
    // A cross product that wrote x before computing y and z from it would give a different result
    // here.
    Vector3 left = a, right = b;
    left.cross(left, b);
    right.cross(a, right);
    EXPECT_TRUE(near3(left, expect, 0));
    EXPECT_TRUE(near3(right, expect, 0));
    // The product is (-14, -12.5, 13), perpendicular to both inputs: against a it gives -14 - 25 +
    // 39 = 0.
    EXPECT_NEAR(expect.dot(a), 0.0, 1e-5);
    EXPECT_NEAR(expect.dot(b), 0.0, 1e-5);
}

TEST(Vector3, RotateAndRotateInverseUndoEachOtherAndMayAlias) {
    Matrix34 m = mathtest::mul(rotY(0.7), rotZ(-1.2));
    const Vector3 v{0.3f, -2.0f, 5.0f};
    Vector3 r;
    // A quarter turn about Z takes X to Y. The cosine is only nearly 0 here, so the tolerance is
    // small but not zero.
    r.rotate(rotZ(std::numbers::pi / 2), Vector3{1, 0, 0});
    EXPECT_TRUE(near3(r, Vector3{0, 1, 0}, 1e-7));

    r.rotate(m, v);
    // A rotation keeps the length, and the inverse must bring v back from the rotated vector while
    // overwriting its own input.
    EXPECT_NEAR(r.length(), v.length(), 1e-5);
    Vector3 back = r;
    back.rotateInverse(m, back);
    EXPECT_TRUE(near3(back, v, 1e-5));
    Vector3 again = v;
    again.rotate(m, again);
    EXPECT_TRUE(near3(again, r, 0));
}

TEST(Vector3, ArithmeticAndSubtractAliasing) {
    Vector3 a{1, 2, 3}, b{4, 6, 8};
    Vector3 d;
    d.sub(b, a);
    EXPECT_TRUE(near3(d, Vector3{3, 4, 5}, 0));
    // The difference (3, 4, 5) has squared length 9 + 16 + 25 = 50.
    EXPECT_FLOAT_EQ(d.length(), std::sqrt(50.0f));
    EXPECT_FLOAT_EQ(a.distanceSquared(b), 50.0f);
    EXPECT_FLOAT_EQ(a.dot(b), 40.0f);
    Vector3 self = b;
    self.sub(self, a);
    EXPECT_TRUE(near3(self, d, 0));

    // From here s carries over from step to step. (-2, -4, -6) plus a is (-1, -2, -3), and adding
    // half of b, (2, 3, 4), gives (1, 1, 1). These values are exact in float, hence tolerance 0.
    Vector3 s;
    s.scale(a, -2.0f);
    EXPECT_TRUE(near3(s, Vector3{-2, -4, -6}, 0));
    s.add(a);
    EXPECT_TRUE(near3(s, Vector3{-1, -2, -3}, 0));
    s.addScaled(b, 0.5f);
    EXPECT_TRUE(near3(s, Vector3{1, 1, 1}, 0));
    s.setSumScaled(a, b, 2.0f);
    EXPECT_TRUE(near3(s, Vector3{9, 14, 19}, 0));
    // The destination is both arguments, so each component must be read before it is replaced; the
    // result is s doubled.
    s.setSumScaled(s, s, 1.0f);
    EXPECT_TRUE(near3(s, Vector3{18, 28, 38}, 0));
    s.negate();
    EXPECT_TRUE(near3(s, Vector3{-18, -28, -38}, 0));
    s.setNegated(a);
    EXPECT_TRUE(near3(s, Vector3{-1, -2, -3}, 0));

    Vector3 c;
    // The addresses are compared to show that setCopy returns the object itself and not a copy, so
    // calls can be chained.
    EXPECT_EQ(&c.setCopy(a), &c);
    EXPECT_TRUE(near3(c, a, 0));
    EXPECT_EQ(&c.setCopy(7, 8, 9), &c);
    EXPECT_TRUE(near3(c, Vector3{7, 8, 9}, 0));
    c.setXYZ(1, 1, 2);
    EXPECT_TRUE(near3(c, Vector3{1, 1, 2}, 0));
    c.zero();
    EXPECT_TRUE(near3(c, Vector3{0, 0, 0}, 0));
}

TEST(Vector3, NormalizeGivesUnitLengthAndLeavesZeroAlone) {
    Vector3 v{3, 0, -4};
    v.normalize();
    EXPECT_TRUE(near3(v, Vector3{0.6f, 0, -0.8f}, 1e-7));
    Vector3 tiny{1e-30f, 0, 0};  // squares underflow in float, not in double
    tiny.normalize();
    EXPECT_TRUE(near3(tiny, Vector3{1, 0, 0}, 1e-7));
    // A zero vector has no direction and stays zero, whereas a zero quaternion normalises to the
    // identity.
    Vector3 z{0, 0, 0};
    z.normalize();
    EXPECT_TRUE(near3(z, Vector3{0, 0, 0}, 0));
    EXPECT_FALSE(std::isnan(z.x));
}

TEST(Vector2, DotAndCrossSign) {
    Vector2 a{1, 0}, b{0, 1}, c{2, 3};
    EXPECT_FLOAT_EQ(a.dot(c), 2.0f);
    EXPECT_FLOAT_EQ(c.dot(c), 13.0f);
    EXPECT_FLOAT_EQ(a.cross(b), 1.0f);
    EXPECT_FLOAT_EQ(b.cross(a), -1.0f);
    // 2 * 6 - 3 * 4 = 0; swapping the arguments of a cross product flips its sign, as the two
    // lines above show.
    EXPECT_FLOAT_EQ(c.cross(Vector2{4, 6}), 0.0f);  // parallel
}

TEST(SafeAcos, ClampsOutsideTheDomain) {
    struct Case { float x; double expect; };
    // Rounding can push a computed cosine just past ±1, where a plain acos returns NaN. Anything
    // beyond the ends must give the value at that end, 0 or pi.
    const Case cases[] = {
        {1.0000001f, 0.0}, {5.0f, 0.0}, {-1.0000001f, std::numbers::pi}, {-5.0f, std::numbers::pi},
        {1.0f, 0.0}, {-1.0f, std::numbers::pi}, {0.0f, std::numbers::pi / 2}, {0.5f, std::numbers::pi / 3},
    };
    for (const Case& c : cases) EXPECT_NEAR(safeAcos(c.x), c.expect, 1e-6) << c.x;
}

}  // namespace
