// Builders and comparisons shared by the maths tests. The single-axis rotations are written out
// here by hand so that the library's own builders can be checked against them.
#pragma once

#include "runtime/math/matrix.h"
#include "runtime/math/quaternion.h"
#include "runtime/math/vector.h"
#include "runtime/math/ypr.h"

#include <gtest/gtest.h>

#include <cmath>

namespace mathtest {

// Takes the nine rotation elements row by row and puts a 0 at the end of each row, the padding
// that near34 insists on.
inline Matrix34 rows34(float m00, float m01, float m02, float m10, float m11, float m12, float m20, float m21,
                       float m22) {
    return Matrix34{{m00, m01, m02, 0, m10, m11, m12, 0, m20, m21, m22, 0}};
}

// Right-handed rotations for column vectors, from a given cosine and sine so that exact
// quarter turns (c = 0) can be built.
inline Matrix34 rotX(double c, double s) { return rows34(1, 0, 0, 0, float(c), float(-s), 0, float(s), float(c)); }
// Here the minus sign sits in the lower left, unlike in X and Z. With c = 0 and s = 1 it turns +Z
// onto +X, as a right-handed turn about Y should.
inline Matrix34 rotY(double c, double s) { return rows34(float(c), 0, float(s), 0, 1, 0, float(-s), 0, float(c)); }
inline Matrix34 rotZ(double c, double s) { return rows34(float(c), float(-s), 0, float(s), float(c), 0, 0, 0, 1); }
// std::cos(pi / 2) is about 6e-17 and not 0, so tests that need an exact zero element must call
// the two-argument forms.
inline Matrix34 rotX(double a) { return rotX(std::cos(a), std::sin(a)); }
inline Matrix34 rotY(double a) { return rotY(std::cos(a), std::sin(a)); }
inline Matrix34 rotZ(double a) { return rotZ(std::cos(a), std::sin(a)); }

// Returns a times b; applied to a column vector, b acts first.
inline Matrix34 mul(const Matrix34& a, const Matrix34& b) {
    Matrix34 r;
    r.setProduct(a, b);
    return r;
}

inline Matrix34 identity34() {
    Matrix34 m;
    m.identity();
    return m;
}

// Reports the first element that differs by more than tol. The test is written as not (difference
// <= tol) so that a NaN fails, which a plain "greater than" would let through. The padding must be
// exactly 0 in both matrices, whatever the tolerance.
inline ::testing::AssertionResult near34(const Matrix34& a, const Matrix34& b, double tol) {
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            if (!(std::fabs(double(a.at(i, j)) - b.at(i, j)) <= tol))
                return ::testing::AssertionFailure()
                       << "element " << i << "," << j << ": " << a.at(i, j) << " vs " << b.at(i, j);
        if (a.at(i, 3) != 0.0f || b.at(i, 3) != 0.0f)
            return ::testing::AssertionFailure() << "row " << i << " padding is not 0";
    }
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult near44(const Matrix44& a, const Matrix44& b, double tol) {
    // Walks the flat array and prints the index as row and column, so element 6 is shown as 1,2. A
    // NaN fails here too.
    for (int k = 0; k < 16; ++k)
        if (!(std::fabs(double(a.m[k]) - b.m[k]) <= tol))
            return ::testing::AssertionFailure() << "element " << k / 4 << "," << k % 4 << ": " << a.m[k] << " vs "
                                                 << b.m[k];
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult near3(const Vector3& a, const Vector3& b, double tol) {
    // Success needs all three comparisons to be true, so a NaN falls through to the failure. With
    // tol 0 the components must be equal, though 0 and -0 still match.
    if (std::fabs(double(a.x) - b.x) <= tol && std::fabs(double(a.y) - b.y) <= tol && std::fabs(double(a.z) - b.z) <= tol)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x << ", " << b.y
                                         << ", " << b.z << ")";
}

// Same rotation: q and -q both count.
inline ::testing::AssertionResult sameRotation(const Quaternion& a, const Quaternion& b, double tol) {
    // The sign of the four-component dot product tells whether b must be negated before comparing:
    // (0, 0, 0, 1) against (0, 0, 0, -1) gives d = -1 and passes. Lengths are not normalised, so a
    // scaled copy of a quaternion fails.
    double d = double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z + double(a.w) * b.w;
    double sg = d < 0 ? -1.0 : 1.0;
    if (std::fabs(a.x - sg * b.x) <= tol && std::fabs(a.y - sg * b.y) <= tol && std::fabs(a.z - sg * b.z) <= tol &&
        std::fabs(a.w - sg * b.w) <= tol)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ", " << a.w << ") vs ("
                                         << b.x << ", " << b.y << ", " << b.z << ", " << b.w << ")";
}

inline ::testing::AssertionResult isRotation(const Matrix34& m, double tol) {
    // The transpose times the matrix is the identity exactly when the columns have unit length and
    // are perpendicular to each other.
    Matrix34 t, p;
    t.setTranspose(m);
    p.setProduct(t, m);
    if (!near34(p, identity34(), tol)) return ::testing::AssertionFailure() << "columns are not orthonormal";
    // A mirror passes the first check as well, so the triple product must be +1; diag(1, 1, -1)
    // would give -1.
    Vector3 c0, c1, c2, x;
    m.getColumn(0, c0);
    m.getColumn(1, c1);
    m.getColumn(2, c2);
    x.cross(c0, c1);
    if (std::fabs(x.dot(c2) - 1.0) > tol) return ::testing::AssertionFailure() << "determinant " << x.dot(c2);
    return ::testing::AssertionSuccess();
}

}  // namespace mathtest
