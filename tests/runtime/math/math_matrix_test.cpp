/*
 * Checks the 3x3 rotation matrices and the 4x4 matrices against independent results: products of
 * single-axis rotations, determinants and identities such as inverse times matrix. Vectors are
 * columns for Matrix34 (v' = M v) and rows for Matrix44 (v' = v M), so going from one to the other
 * transposes the rotation. Many operations are also run with the target as their own source, and a
 * tolerance of 0 there demands the same result as with separate matrices.
 */
#include "runtime/math/math_test_support.h"

#include <cmath>
#include <numbers>

namespace {

using mathtest::identity34;
using mathtest::isRotation;
using mathtest::mul;
using mathtest::near3;
using mathtest::near34;
using mathtest::near44;
using mathtest::rotX;
using mathtest::rotY;
using mathtest::rotZ;
using mathtest::rows34;

constexpr double kPi = std::numbers::pi;

// A well-conditioned matrix that is not a rotation.
const Matrix34 kGeneral = rows34(2.0f, -1.0f, 0.5f, 0.25f, 3.0f, 1.0f, -1.5f, 0.75f, 1.25f);

// Gets the determinant as the triple product (c0 x c1) . c2 of the columns, a route that does not
// use the cofactor code under test.
double det3(const Matrix34& m) {
    Vector3 c0, c1, c2, x;
    m.getColumn(0, c0);
    m.getColumn(1, c1);
    m.getColumn(2, c2);
    x.cross(c0, c1);
    return double(x.x) * c2.x + double(x.y) * c2.y + double(x.z) * c2.z;
}

struct YprCase { float y, p, r; };
const YprCase kAngles[] = {
    {0, 0, 0}, {0.3f, 0.5f, 0.7f}, {-2.5f, 1.2f, 3.0f}, {3.1f, -1.5f, -0.4f}, {1.0f, -0.2f, -2.9f}, {-0.7f, 0.9f, 1.6f},
};

TEST(Matrix34Orientation, FromYprIsYawThenPitchThenRollAboutTheAxes) {
    for (const YprCase& c : kAngles) {
        Matrix34 m;
        m.fromYpr(Ypr{c.y, c.p, c.r});
        // The rightmost factor acts on a vector first, so roll is applied first, then pitch, then
        // yaw.
        Matrix34 expect = mul(rotY(c.y), mul(rotX(c.p), rotZ(c.r)));
        EXPECT_TRUE(near34(m, expect, 1e-6)) << c.y << " " << c.p << " " << c.r;
    }
}

TEST(Matrix34Orientation, ZeroAnglesLookAlongMinusZAndYawTurnsTowardMinusX) {
    Matrix34 m;
    Vector3 ahead;
    m.fromYpr(Ypr{0, 0, 0});
    EXPECT_TRUE(near34(m, identity34(), 0));
    m.fromYpr(Ypr{float(kPi / 2), 0, 0});
    // The untouched view direction is -Z; a quarter turn of yaw takes it to -X.
    ahead.rotate(m, Vector3{0, 0, -1});
    EXPECT_TRUE(near3(ahead, Vector3{-1, 0, 0}, 1e-7));
    m.fromYpr(Ypr{0, float(kPi / 2), 0});  // positive pitch looks up
    ahead.rotate(m, Vector3{0, 0, -1});
    EXPECT_TRUE(near3(ahead, Vector3{0, 1, 0}, 1e-7));
}

TEST(Matrix34AxisAngle, PrincipalAxesMatchTheSingleAxisRotations) {
    const float angles[] = {0.4f, -1.3f, 2.8f};
    for (float a : angles) {
        Matrix34 m;
        m.fromAxisAngle(1, 0, 0, a);
        EXPECT_TRUE(near34(m, rotX(a), 1e-7)) << a;
        m.fromAxisAngle(0, 1, 0, a);
        EXPECT_TRUE(near34(m, rotY(a), 1e-7)) << a;
        m.fromAxisAngle(0, 0, 1, a);
        EXPECT_TRUE(near34(m, rotZ(a), 1e-7)) << a;
        m.fromAxisAngle(0, 2, 0, a);  // normalised before use
        EXPECT_TRUE(near34(m, rotY(a), 1e-7)) << a;
        // The axis is normalised to (0, 0, -1), and a turn by a about -Z is a turn by -a about Z.
        m.fromAxisAngle(0, 0, -0.5f, a);
        EXPECT_TRUE(near34(m, rotZ(-a), 1e-7)) << a;
    }
}

TEST(Matrix34AxisAngle, GeneralAxisKeepsTheAxisAndTurnsRightHanded) {
    Vector3 axis{1, -2, 0.5f};
    const float angle = 0.9f;
    Matrix34 m;
    m.fromAxisAngle(axis.x, axis.y, axis.z, angle);
    EXPECT_TRUE(isRotation(m, 1e-6));
    axis.normalize();
    Vector3 r;
    r.rotate(m, axis);
    EXPECT_TRUE(near3(r, axis, 1e-6));
    // 2 x 1 + 1 x -2 + 0 x 0.5 = 0, so it is at right angles to the axis, and its turn shows the
    // whole angle.
    Vector3 perp{2, 1, 0};  // perpendicular to the axis
    perp.normalize();
    r.rotate(m, perp);
    Vector3 turn;
    turn.cross(perp, r);
    // The dot product gives the cosine, which is the same for both directions of turning. The
    // cross product below must point along the axis with length sin(angle), which settles the
    // direction.
    EXPECT_NEAR(perp.dot(r), std::cos(angle), 1e-6);
    EXPECT_TRUE(near3(turn, Vector3{axis.x * std::sin(angle), axis.y * std::sin(angle), axis.z * std::sin(angle)}, 1e-6));
}

TEST(Matrix34AxisAngle, TooShortAnAxisLeavesTheMatrixAsItWas) {
    Matrix34 m = kGeneral;
    m.fromAxisAngle(0, 0, 0, 1);
    EXPECT_TRUE(near34(m, kGeneral, 0));
    // 9e-4 squared is 8.1e-7, below the limit, while 1.1e-3 squared is 1.21e-6, so the second axis
    // is accepted.
    m.fromAxisAngle(0, 9e-4f, 0, 1);  // squared length below 1e-6
    EXPECT_TRUE(near34(m, kGeneral, 0));
    m.fromAxisAngle(0, 1.1e-3f, 0, 1);
    EXPECT_TRUE(near34(m, rotY(1), 1e-6));
}

TEST(Matrix34Quaternion, FromQuaternionMatchesAxisAngle) {
    struct Case { float ax, ay, az, angle; };
    const Case cases[] = {{1, 0, 0, 0.5f}, {0, 1, 0, -2.0f}, {0, 0, 1, 3.0f}, {1, 2, 3, 1.1f}, {-0.3f, 0.1f, 0.9f, -0.7f}};
    for (const Case& c : cases) {
        Vector3 a{c.ax, c.ay, c.az};
        a.normalize();
        // A quaternion holds half the angle: the axis times its sine in x, y and z, and its cosine
        // last.
        double s = std::sin(c.angle / 2.0);
        Quaternion q{float(a.x * s), float(a.y * s), float(a.z * s), float(std::cos(c.angle / 2.0))};
        Matrix34 fromQ, fromA;
        fromQ.fromQuaternion(q);
        fromA.fromAxisAngle(c.ax, c.ay, c.az, c.angle);
        EXPECT_TRUE(near34(fromQ, fromA, 1e-6)) << c.ax << " " << c.ay << " " << c.az << " " << c.angle;
    }
}

TEST(Matrix34Inverse, InverseTimesMatrixIsIdentityAlsoInPlace) {
    Matrix34 inv, p;
    inv.setInverse(kGeneral);
    p.setProduct(inv, kGeneral);
    EXPECT_TRUE(near34(p, identity34(), 1e-6));
    p.setProduct(kGeneral, inv);
    EXPECT_TRUE(near34(p, identity34(), 1e-6));

    Matrix34 self = kGeneral;
    // Source and target are the same matrix, so the elements must not be overwritten while they
    // are still needed.
    self.setInverse(self);
    EXPECT_TRUE(near34(self, inv, 0));

    // The inverse of a rotation is its transpose, which gives a second check without a product.
    Matrix34 rot = mul(rotY(0.4), rotX(-1.1)), t;
    inv.setInverse(rot);
    t.setTranspose(rot);
    EXPECT_TRUE(near34(inv, t, 1e-6));
}

TEST(Matrix34Inverse, CofactorsTimesTheTransposeGiveTheDeterminant) {
    Matrix34 c, ct, p;
    c.setCofactors(kGeneral);
    ct.setTranspose(c);
    // A matrix times its transposed cofactors is the determinant times the identity, here about
    // 10.16 on the diagonal and 0 elsewhere.
    p.setProduct(kGeneral, ct);
    Matrix34 expect = identity34();
    expect.scale(float(det3(kGeneral)));
    EXPECT_TRUE(near34(p, expect, 1e-5));
    EXPECT_NEAR(c.at(0, 1), -(0.25 * 1.25 - 1.0 * -1.5), 1e-6);  // sign of an odd position

    Matrix34 rot = mul(rotZ(0.8), rotX(0.3));  // a rotation is its own cofactor matrix
    Matrix34 self = rot;
    self.setCofactors(self);
    EXPECT_TRUE(near34(self, rot, 1e-6));
}

TEST(Matrix34Transpose, SwapsRowsAndColumnsInPlace) {
    Matrix34 t = kGeneral;
    t.setTranspose(t);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_EQ(t.at(i, j), kGeneral.at(j, i));
    Vector3 row, col;
    kGeneral.getRow(1, row);
    t.getColumn(1, col);
    EXPECT_TRUE(near3(row, col, 0));
}

TEST(Matrix34Orthonormal, RepairsADriftedRotationKeepingColumnZero) {
    // Small errors are added to three elements so that the columns are no longer of unit length or
    // at right angles.
    Matrix34 drift = mul(rotY(0.6), rotX(0.2));
    drift.at(0, 0) += 0.03f;
    drift.at(1, 1) -= 0.02f;
    drift.at(2, 1) += 0.05f;
    Matrix34 o;
    o.setOrthonormal(drift);
    EXPECT_TRUE(isRotation(o, 1e-6));
    Vector3 c0, d0, c1, d1, c2, d2;
    o.getColumn(0, c0);
    drift.getColumn(0, d0);
    d0.normalize();
    // Column 0 keeps its direction and is only normalised; the other two columns are fitted to it.
    EXPECT_TRUE(near3(c0, d0, 1e-6));
    o.getColumn(2, c2);
    drift.getColumn(1, d1);
    d2.cross(d0, d1);
    d2.normalize();
    EXPECT_TRUE(near3(c2, d2, 1e-6));  // the plane of columns 0 and 1 is kept
    o.getColumn(1, c1);
    // Column 1 may tilt, but it must stay on its old side: a flipped one could still be at right
    // angles to the others.
    EXPECT_GT(c1.dot(d1), 0.0f);

    drift.setOrthonormal(drift);
    EXPECT_TRUE(near34(drift, o, 0));
}

TEST(Matrix34Orthonormal, ZeroColumnsStayUnscaled) {
    Matrix34 z;
    z.zero();
    // A zero column cannot be normalised; dividing by its length would fill the matrix with NaN.
    z.setOrthonormal(z);
    Matrix34 zero;
    zero.zero();
    EXPECT_TRUE(near34(z, zero, 0));
    // Column 0 is scaled from 2 to 1. Its cross product with the zero column is zero, and so the
    // other columns are as well.
    Matrix34 m = rows34(2, 0, 0, 0, 0, 0, 0, 0, 0);  // zero column 1: columns 1 and 2 come out zero
    m.setOrthonormal(m);
    EXPECT_TRUE(near34(m, rows34(1, 0, 0, 0, 0, 0, 0, 0, 0), 0));
}

TEST(Matrix34Product, OrderAndAliasing) {
    const Matrix34 a = mul(rotY(0.5), rotZ(0.1)), b = kGeneral;
    Matrix34 ab;
    ab.setProduct(a, b);
    const Vector3 v{1, -2, 3};
    Vector3 viaProduct, viaSteps;
    viaProduct.rotate(ab, v);
    // The product a b applied to a vector means b first, then a. The second step also reads and
    // writes the same vector.
    viaSteps.rotate(b, v);
    viaSteps.rotate(a, viaSteps);
    EXPECT_TRUE(near3(viaProduct, viaSteps, 1e-5));

    Matrix34 pre = b, post = a, sq = a, sqExpect;
    // Starting from b, preMultiply puts a on the left; starting from a, postMultiply puts b on the
    // right. Both give a b.
    pre.preMultiply(a);
    post.postMultiply(b);
    EXPECT_TRUE(near34(pre, ab, 0));
    EXPECT_TRUE(near34(post, ab, 0));
    sqExpect.setProduct(a, a);
    sq.setProduct(sq, sq);
    EXPECT_TRUE(near34(sq, sqExpect, 0));
}

TEST(Matrix34Elements, RowsColumnsScaleAddAndDistance) {
    Matrix34 m;
    m.zero();
    m.setRow(0, Vector3{1, 2, 3});
    m.setColumn(2, Vector3{7, 8, 9});
    m.setRow(3, Vector3{5, 5, 5});     // out of range: ignored
    m.setColumn(-1, Vector3{5, 5, 5});
    EXPECT_TRUE(near34(m, rows34(1, 2, 7, 0, 0, 8, 0, 0, 9), 0));
    Vector3 v{4, 4, 4};
    // A row out of range leaves the output vector untouched, so the 4s remain.
    m.getRow(5, v);
    EXPECT_TRUE(near3(v, Vector3{4, 4, 4}, 0));
    m.getColumn(0, v);
    EXPECT_TRUE(near3(v, Vector3{1, 0, 0}, 0));

    Matrix34 s = m;
    s.scale(2);
    s.add(m);
    Matrix34 triple = m;
    triple.scale(3);
    EXPECT_TRUE(near34(s, triple, 0));
    EXPECT_FLOAT_EQ(identity34().distanceSquared(rows34(0, 0, 0, 0, 0, 0, 0, 0, 0)), 3.0f);
    // The difference between 3m and m is 2m, so the result is 4 times the sum of squares: 4 x 199
    // = 796.
    EXPECT_FLOAT_EQ(m.distanceSquared(triple), 4.0f * (1 + 4 + 49 + 64 + 81));
}

// v' = v M for the device's row vectors (x, y, z, 1).
Vector3 rowTransform(const Vector3& v, const Matrix44& m) {
    double r[3];
    // The position is in row 3 and is added as it stands. The fourth component is not worked out,
    // so this fits matrices whose last column is 0, 0, 0, 1.
    for (int j = 0; j < 3; ++j) r[j] = v.x * double(m.at(0, j)) + v.y * double(m.at(1, j)) + v.z * double(m.at(2, j)) + m.at(3, j);
    return Vector3{float(r[0]), float(r[1]), float(r[2])};
}

TEST(Matrix44World, FromMatrix34PutsTheRotationTransposedAndThePositionTimesTen) {
    Matrix44 w;
    w.fromMatrix34(identity34(), Vector3{1, 2, 3});
    EXPECT_EQ(w.at(3, 0), 10.0f);
    EXPECT_EQ(w.at(3, 1), 20.0f);
    EXPECT_EQ(w.at(3, 2), 30.0f);
    EXPECT_EQ(w.at(3, 3), 1.0f);

    Matrix34 r;
    r.fromYpr(Ypr{0.3f, -0.6f, 1.4f});
    const Vector3 pos{-4, 0.5f, 12}, local{0.2f, 1, -3};
    w.fromMatrix34(r, pos);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(w.at(i, 3), 0.0f);
    Vector3 expect;
    expect.rotate(r, local);
    expect.addScaled(pos, 1);
    // Expected is 10 x (R local + pos). The matrix scales only the position by ten, so the local
    // point has to be scaled before it goes in.
    expect.scale(expect, 10);
    Vector3 local10;
    local10.scale(local, 10);  // the device sees meshes in render units as well
    EXPECT_TRUE(near3(rowTransform(local10, w), expect, 1e-4));

    Matrix34 back;
    // Reading the rotation back undoes the transpose and drops the position, with no rounding at
    // all.
    back.fromMatrix44(w);
    EXPECT_TRUE(near34(back, r, 0));
}

const Matrix44 kGeneral44 = {{2, -1, 0.5f, 1, 0.25f, 3, 1, -2, -1.5f, 0.75f, 1.25f, 0.5f, 4, 1, -3, 2}};

TEST(Matrix44Inverse, InverseTimesMatrixIsIdentityAlsoInPlace) {
    Matrix44 inv, id;
    id.setIdentity();
    inv.setInverse(kGeneral44);
    Matrix44 p;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            // The product is summed in double, so the error measured is that of the inverse and
            // not of this check.
            double s = 0;
            for (int k = 0; k < 4; ++k) s += double(inv.at(i, k)) * kGeneral44.at(k, j);
            p.at(i, j) = float(s);
        }
    EXPECT_TRUE(near44(p, id, 1e-5));
    Matrix44 self = kGeneral44;
    self.setInverse(self);
    EXPECT_TRUE(near44(self, inv, 0));

    Matrix34 r;
    r.fromYpr(Ypr{1, 0.2f, -0.5f});
    Matrix44 w;
    w.fromMatrix34(r, Vector3{3, -1, 2});
    inv.setInverse(w);
    const Vector3 v{0.5f, -7, 2};
    // A point sent through the world matrix and then its inverse must come back to where it began.
    EXPECT_TRUE(near3(rowTransform(rowTransform(v, w), inv), v, 1e-4));
}

TEST(Matrix44Determinant, CofactorExpansionAgreesAlongEveryRowAndColumn) {
    const double det = kGeneral44.determinant();
    EXPECT_NE(det, 0.0);
    for (int k = 1; k < 4; ++k) {
        double alongRow = 0, alongCol = 0;
        for (int j = 0; j < 4; ++j) {
            // cofactor already carries the sign of its position, so the terms are simply added.
            alongRow += double(kGeneral44.at(k, j)) * Matrix44::cofactor(kGeneral44, k, j);
            alongCol += double(kGeneral44.at(j, k)) * Matrix44::cofactor(kGeneral44, j, k);
        }
        EXPECT_NEAR(alongRow, det, 1e-4) << k;
        EXPECT_NEAR(alongCol, det, 1e-4) << k;
    }
    Matrix44 s = kGeneral44;
    s.scale(2);
    // Doubling a 4x4 matrix doubles four rows, so the determinant grows by 2 to the fourth, 16.
    EXPECT_NEAR(s.determinant(), 16 * det, 1e-3);
    Matrix44 t = kGeneral44;
    t.transpose();
    EXPECT_NEAR(t.determinant(), det, 1e-4);
    Matrix44 id;
    id.setIdentity();
    EXPECT_EQ(id.determinant(), 1.0f);
    id.zero();
    EXPECT_EQ(id.determinant(), 0.0f);
}

TEST(Matrix44Transpose, InPlace) {
    Matrix44 t = kGeneral44;
    // Each pair must be swapped just once: swapping over the full square would put the elements
    // back.
    t.transpose();
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_EQ(t.at(i, j), kGeneral44.at(j, i));
}

}  // namespace
