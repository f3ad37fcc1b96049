/*
 * Implements the 3x3 and 4x4 matrix arithmetic and the conversions from angles, quaternions and
 * axes. The 3x3 calculations mostly load their operands into double arrays, compute there and
 * round in store. Both inverses divide a transposed cofactor matrix by the determinant. The two
 * matrix types hold a rotation transposed to each other, so converting either way swaps row and
 * column indices.
 */
#include "runtime/math/matrix.h"

#include "runtime/math/quaternion.h"
#include "runtime/math/vector.h"
#include "runtime/math/ypr.h"

#include <cmath>

namespace {

// Every Matrix34 operation works on a double copy and stores once, so that arguments may alias the
// result and rounding to float happens only at the end.
struct D33 {
    double e[3][3];
};

D33 load(const Matrix34& m) {
    D33 d;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) d.e[i][j] = m.at(i, j);
    return d;
}

void store(Matrix34& m, const D33& d) {
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) m.at(i, j) = static_cast<float>(d.e[i][j]);
        // Writes the padding too, so a matrix whose memory was never set ends up fully defined.
        m.at(i, 3) = 0.0f;
    }
}

D33 product(const D33& a, const D33& b) {
    D33 r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r.e[i][j] = a.e[i][0] * b.e[0][j] + a.e[i][1] * b.e[1][j] + a.e[i][2] * b.e[2][j];
    return r;
}

// (-1)^(i+j) times the minor at i, j; the cyclic index order carries the sign.
D33 cofactors(const D33& a) {
    D33 c;
    for (int i = 0; i < 3; ++i) {
        int i1 = (i + 1) % 3, i2 = (i + 2) % 3;
        for (int j = 0; j < 3; ++j) {
            int j1 = (j + 1) % 3, j2 = (j + 2) % 3;
            // For i = 0, j = 1 the indices are rows 1, 2 and columns 2, 0, which gives a12 a20 -
            // a10 a22. That is the minor a10 a22 - a12 a20 already negated.
            c.e[i][j] = a.e[i1][j1] * a.e[i2][j2] - a.e[i1][j2] * a.e[i2][j1];
        }
    }
    return c;
}

void normalizeInPlace(double v[3]) {
    double len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // A zero vector is left as it is, because dividing by its length would fill it with NaNs.
    if (len <= 0.0) return;
    for (int k = 0; k < 3; ++k) v[k] /= len;
}

// out must be a different array from a and b, since its elements are written while the inputs are
// still being read.
void crossInto(const double a[3], const double b[3], double out[3]) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

bool validIndex(int i) { return i >= 0 && i < 3; }

}  // namespace

void Matrix34::zero() {
    for (float& e : m) e = 0.0f;
}

void Matrix34::identity() {
    zero();
    // With four floats to a row the diagonal sits at 0, 5 and 10.
    m[0] = m[5] = m[10] = 1.0f;
}

void Matrix34::setRow(int i, const Vector3& v) {
    if (!validIndex(i)) return;
    // Only the three elements change; the row's padding float keeps its value.
    at(i, 0) = v.x;
    at(i, 1) = v.y;
    at(i, 2) = v.z;
}

void Matrix34::setColumn(int i, const Vector3& v) {
    if (!validIndex(i)) return;
    at(0, i) = v.x;
    at(1, i) = v.y;
    at(2, i) = v.z;
}

void Matrix34::getRow(int i, Vector3& v) const {
    if (!validIndex(i)) return;
    v.set(at(i, 0), at(i, 1), at(i, 2));
}

void Matrix34::getColumn(int i, Vector3& v) const {
    if (!validIndex(i)) return;
    v.set(at(0, i), at(1, i), at(2, i));
}

float Matrix34::distanceSquared(const Matrix34& o) const {
    double sum = 0.0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double d = double(at(i, j)) - o.at(i, j);
            sum += d * d;
        }
    return static_cast<float>(sum);
}

void Matrix34::setCofactors(const Matrix34& o) { store(*this, cofactors(load(o))); }

void Matrix34::setTranspose(const Matrix34& o) {
    D33 a = load(o), t;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) t.e[i][j] = a.e[j][i];
    store(*this, t);
}

void Matrix34::setInverse(const Matrix34& o) {
    D33 a = load(o), c = cofactors(a), r;
    // Expansion along row 0, reusing the cofactors that the inverse needs anyway.
    double det = a.e[0][0] * c.e[0][0] + a.e[0][1] * c.e[0][1] + a.e[0][2] * c.e[0][2];
    // The swapped indices of c turn the cofactor matrix into the adjugate.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r.e[i][j] = c.e[j][i] / det;
    store(*this, r);
}

void Matrix34::setOrthonormal(const Matrix34& o) {
    D33 a = load(o);
    double c0[3] = {a.e[0][0], a.e[1][0], a.e[2][0]};
    double c1[3] = {a.e[0][1], a.e[1][1], a.e[2][1]};
    double c2[3];
    normalizeInPlace(c0);
    // The order matters: c2 needs the original c1, and c1 is then rebuilt at right angles to both.
    // Columns (1, 0, 0) and (1, 1, 0) give c2 = (0, 0, 1) and c1 = (0, 1, 0). Column 2 of o is
    // never read, so a mirrored o still gives a right-handed result. Parallel columns 0 and 1, in
    // exact arithmetic, leave c2 and c1 zero.
    crossInto(c0, c1, c2);
    normalizeInPlace(c2);
    crossInto(c2, c0, c1);
    normalizeInPlace(c1);
    D33 r;
    for (int i = 0; i < 3; ++i) {
        r.e[i][0] = c0[i];
        r.e[i][1] = c1[i];
        r.e[i][2] = c2[i];
    }
    store(*this, r);
}

void Matrix34::scale(float s) {
    D33 a = load(*this);
    for (auto& row : a.e)
        for (double& e : row) e *= s;
    store(*this, a);
}

void Matrix34::add(const Matrix34& o) {
    D33 a = load(*this), b = load(o);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) a.e[i][j] += b.e[i][j];
    store(*this, a);
}

void Matrix34::setProduct(const Matrix34& a, const Matrix34& b) { store(*this, product(load(a), load(b))); }

// On column vectors the left factor acts last, so o is applied after the rotation already held;
// postMultiply applies it before.
void Matrix34::preMultiply(const Matrix34& o) { store(*this, product(load(o), load(*this))); }

void Matrix34::postMultiply(const Matrix34& o) { store(*this, product(load(*this), load(o))); }

void Matrix34::fromYpr(const Ypr& ypr) {
    double sy = std::sin(double(ypr.y)), cy = std::cos(double(ypr.y));
    double sp = std::sin(double(ypr.p)), cp = std::cos(double(ypr.p));
    double sr = std::sin(double(ypr.r)), cr = std::cos(double(ypr.r));
    // The view direction is minus column 2, (-sin y cos p, sin p, -cos y cos p). A yaw of pi/2
    // therefore turns it from -z to -x, and a positive pitch raises it.
    D33 r = {{
        {sy * sp * sr + cy * cr, sy * sp * cr - cy * sr, sy * cp},
        {cp * sr, cp * cr, -sp},
        {cy * sp * sr - sy * cr, cy * sp * cr + sy * sr, cy * cp},
    }};
    store(*this, r);
}

void Matrix34::fromQuaternion(const Quaternion& q) {
    double x = q.x, y = q.y, z = q.z, w = q.w;
    // Nothing divides by the length here, so q has to be normalised beforehand. For q = (0, 0,
    // 0.7071, 0.7071) the first two rows come out as (0, -1, 0) and (1, 0, 0), a quarter turn that
    // takes x to y.
    D33 r = {{
        {1.0 - 2.0 * (y * y + z * z), 2.0 * (x * y - z * w), 2.0 * (x * z + y * w)},
        {2.0 * (x * y + z * w), 1.0 - 2.0 * (x * x + z * z), 2.0 * (y * z - x * w)},
        {2.0 * (x * z - y * w), 2.0 * (y * z + x * w), 1.0 - 2.0 * (x * x + y * y)},
    }};
    store(*this, r);
}

void Matrix34::fromAxisAngle(float ax, float ay, float az, float angle) {
    double a[3] = {ax, ay, az};
    double len2 = a[0] * a[0] + a[1] * a[1] + a[2] * a[2];
    // The squared length is compared, so 1e-6 stands for a length of 1e-3. The caller's matrix
    // must already hold something usable if the axis can be that short.
    if (len2 < 1e-6) return;
    // An axis already close to unit length skips the square root and the division.
    if (std::fabs(len2 - 1.0) > 1e-6) {
        double len = std::sqrt(len2);
        for (double& e : a) e /= len;
    }
    double c = std::cos(double(angle)), s = std::sin(double(angle)), t = 1.0 - c;
    D33 r = {{
        {c + a[0] * a[0] * t, a[0] * a[1] * t - a[2] * s, a[0] * a[2] * t + a[1] * s},
        {a[1] * a[0] * t + a[2] * s, c + a[1] * a[1] * t, a[1] * a[2] * t - a[0] * s},
        {a[2] * a[0] * t - a[1] * s, a[2] * a[1] * t + a[0] * s, c + a[2] * a[2] * t},
    }};
    store(*this, r);
}

void Matrix34::fromMatrix44(const Matrix44& o) {
    // Only the upper-left 3x3 is read: the translation in row 3 is dropped, while any scale in o
    // carries over.
    D33 r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r.e[i][j] = o.at(j, i);
    store(*this, r);
}

// Matrix44 ------------------------------------------------------------------------------------

namespace {

// The 3x3 minor of o without row and col, in double.
double minor44(const Matrix44& o, int row, int col) {
    double a[3][3];
    // ri and rj advance only past kept rows and columns, closing the gap. Leaving out row 1 puts
    // source rows 0, 2 and 3 into rows 0, 1 and 2.
    for (int i = 0, ri = 0; i < 4; ++i) {
        if (i == row) continue;
        for (int j = 0, rj = 0; j < 4; ++j) {
            if (j == col) continue;
            a[ri][rj++] = o.at(i, j);
        }
        ++ri;
    }
    return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
           a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
}

double cofactor44(const Matrix44& o, int row, int col) {
    double minor = minor44(o, row, col);
    // minor44 keeps rows and columns in their natural order, so the sign has to be applied here,
    // unlike in the cyclic 3x3 version.
    return ((row + col) & 1) ? -minor : minor;
}

double determinant44(const Matrix44& o) {
    double det = 0.0;
    for (int j = 0; j < 4; ++j) det += double(o.at(0, j)) * cofactor44(o, 0, j);
    return det;
}

}  // namespace

void Matrix44::zero() {
    for (float& e : m) e = 0.0f;
}

void Matrix44::scale(float s) {
    for (float& e : m) e = static_cast<float>(double(e) * s);
}

void Matrix44::transpose() {
    // j starts above the diagonal so that each pair is swapped once; a full sweep would swap
    // everything back.
    for (int i = 0; i < 4; ++i)
        for (int j = i + 1; j < 4; ++j) {
            float t = at(i, j);
            at(i, j) = at(j, i);
            at(j, i) = t;
        }
}

void Matrix44::setIdentity() {
    zero();
    m[0] = m[5] = m[10] = m[15] = 1.0f;
}

float Matrix44::cofactor(const Matrix44& o, int row, int col) { return static_cast<float>(cofactor44(o, row, col)); }

float Matrix44::determinant() const { return static_cast<float>(determinant44(*this)); }

void Matrix44::setInverse(const Matrix44& o) {
    double det = determinant44(o);
    // The results wait in r because each cofactor reads many elements of o, which may be this
    // matrix. Writing directly would spoil the later ones.
    double r[16];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) r[i * 4 + j] = cofactor44(o, j, i) / det;
    for (int k = 0; k < 16; ++k) m[k] = static_cast<float>(r[k]);
}

void Matrix44::fromMatrix34(const Matrix34& r, const Vector3& position) {
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) at(i, j) = r.at(j, i);
        at(i, 3) = 0.0f;
    }
    // Position (1, 2, 3) in metres is stored as (10, 20, 30). The rotation rows above are not
    // scaled.
    at(3, 0) = static_cast<float>(double(position.x) * 10.0);
    at(3, 1) = static_cast<float>(double(position.y) * 10.0);
    at(3, 2) = static_cast<float>(double(position.z) * 10.0);
    at(3, 3) = 1.0f;
}
