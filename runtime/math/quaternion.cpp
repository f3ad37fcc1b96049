/*
 * Implements quaternion arithmetic, conversion to and from Euler angles and matrices, and
 * interpolation. Results are worked out in double and mostly written through store, whose
 * arguments are evaluated before the target changes, so operands may be the target itself.
 * Interpolation has two steps: SlerpArc::between measures the arc, then slerp weighs the two ends
 * with it, which lets a caller reuse one arc for many values of t.
 */
#include "runtime/math/quaternion.h"

#include "runtime/math/matrix.h"
#include "runtime/math/vector.h"

#include <cmath>

namespace {

void store(Quaternion& q, double x, double y, double z, double w) {
    q.x = static_cast<float>(x);
    q.y = static_cast<float>(y);
    q.z = static_cast<float>(z);
    q.w = static_cast<float>(w);
}

double dot4(const Quaternion& a, const Quaternion& b) {
    return double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z + double(a.w) * b.w;
}

}  // namespace

void Quaternion::set(const Vector3& v, float nw) {
    x = v.x;
    y = v.y;
    z = v.z;
    w = nw;
}

void Quaternion::identity() { store(*this, 0.0, 0.0, 0.0, 1.0); }

void Quaternion::scale(float s) { setScaled(*this, s); }

void Quaternion::add(const Quaternion& q) { setSum(*this, q); }

void Quaternion::setScaled(const Quaternion& q, float s) {
    store(*this, double(q.x) * s, double(q.y) * s, double(q.z) * s, double(q.w) * s);
}

void Quaternion::setSum(const Quaternion& a, const Quaternion& b) {
    store(*this, double(a.x) + b.x, double(a.y) + b.y, double(a.z) + b.z, double(a.w) + b.w);
}

void Quaternion::normalize() {
    double len = std::sqrt(dot4(*this, *this));
    // Only a length of exactly 0 is caught; any other length is divided out, however small.
    if (len == 0.0) {
        identity();
        return;
    }
    store(*this, x / len, y / len, z / len, w / len);
}

void Quaternion::invert() { setInverse(*this); }

void Quaternion::setInverse(const Quaternion& q) {
    double len2 = dot4(q, q);
    // Dividing by the squared length makes this a true inverse for lengths other than 1: (0, 0, 0,
    // 2) gives w = 2 / 4 = 0.5, and 2 * 0.5 = 1. For a unit quaternion it is just the conjugate.
    store(*this, -q.x / len2, -q.y / len2, -q.z / len2, q.w / len2);
}

void Quaternion::setProduct(const Quaternion& a, const Quaternion& b) {
    double ax = a.x, ay = a.y, az = a.z, aw = a.w;
    double bx = b.x, by = b.y, bz = b.z, bw = b.w;
    store(*this,
          aw * bx + ax * bw + ay * bz - az * by,
          aw * by - ax * bz + ay * bw + az * bx,
          aw * bz + ax * by - ay * bx + az * bw,
          aw * bw - ax * bx - ay * by - az * bz);
}

// The product of the half-angle quaternions (-sin a/2, 0, 0, cos a/2), (0, -sin b/2, 0, cos b/2)
// and (0, 0, -sin c/2, cos c/2), written out.
void Quaternion::fromEuler(float a, float b, float c) {
    double sa = std::sin(0.5 * a), ca = std::cos(0.5 * a);
    double sb = std::sin(0.5 * b), cb = std::cos(0.5 * b);
    double sc = std::sin(0.5 * c), cc = std::cos(0.5 * c);
    // With a = pi/2 and b = c = 0 this stores (-0.7071, 0, 0, 0.7071), a turn of -pi/2 about x.
    store(*this,
          ca * sb * sc - sa * cb * cc,
          -ca * sb * cc - sa * cb * sc,
          sa * sb * cc - ca * cb * sc,
          ca * cb * cc + sa * sb * sc);
}

// The rotation R of this is the transpose of N = Rz(c) Ry(b) Rx(a), whose row 2 is
// (-sin b, cos b sin a, cos b cos a) and column 0 cos b (cos c, sin c, .). Scaling by 2 / |q|^2
// makes R a rotation for any non-zero q.
void Quaternion::toEuler(float* a, float* b, float* c) const {
    double len2 = dot4(*this, *this);
    // A zero quaternion gets s = 0, which makes R the identity and all the angles 0.
    double s = len2 > 0.0 ? 2.0 / len2 : 0.0;
    double qx = x, qy = y, qz = z, qw = w;
    double r00 = 1.0 - s * (qy * qy + qz * qz), r01 = s * (qx * qy - qz * qw), r02 = s * (qx * qz + qy * qw);
    double r11 = 1.0 - s * (qx * qx + qz * qz), r12 = s * (qy * qz - qx * qw);
    double r21 = s * (qy * qz + qx * qw), r22 = 1.0 - s * (qx * qx + qy * qy);
    // hypot is never negative, which keeps b between -pi/2 and pi/2.
    double cosB = std::hypot(r00, r01);
    double ra, rc;
    if (cosB > 1e-6) {
        // Both arguments carry the same positive factor cos b, which cancels inside atan2. Near
        // cos b = 0 they would be mostly rounding noise, hence the other branch.
        ra = std::atan2(r12, r22);
        rc = std::atan2(r01, r00);
    } else {
        // Only a - c (b = pi/2) or a + c (b = -pi/2) is fixed; row 1 of N gives it either way.
        ra = std::atan2(-r21, r11);
        rc = 0.0;
    }
    if (a) *a = static_cast<float>(ra);
    if (b) *b = static_cast<float>(std::atan2(-r02, cosB));
    if (c) *c = static_cast<float>(rc);
}

void Quaternion::fromMatrix(const Matrix34& m) {
    double e[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) e[i][j] = m.at(i, j);
    double trace = e[0][0] + e[1][1] + e[2][2];
    // For a rotation the trace is 4 w^2 - 1, so a positive one means |w| > 0.5 and s = 2 |w| is
    // well away from 0. The identity has trace 3, giving s = 2 and w = 1.
    if (trace > 0.0) {
        double s = std::sqrt(trace + 1.0), k = 0.5 / s;
        store(*this, (e[2][1] - e[1][2]) * k, (e[0][2] - e[2][0]) * k, (e[1][0] - e[0][1]) * k, 0.5 * s);
        return;
    }
    // w may be near 0 here, so the largest diagonal element picks the largest of x, y and z to
    // divide by. A half turn about x has diagonal (1, -1, -1): i = 0, s = 2 and the result is (1,
    // 0, 0, 0).
    int i = 0;
    if (e[1][1] > e[0][0]) i = 1;
    if (e[2][2] > e[i][i]) i = 2;
    // j and k follow i cyclically, which gives the difference used for w its correct sign.
    int j = (i + 1) % 3, k = (j + 1) % 3;
    double s = std::sqrt(std::fmax(0.0, e[i][i] - e[j][j] - e[k][k] + 1.0));  // >= 1 for a rotation
    double s2 = s != 0.0 ? 0.5 / s : 0.0;
    double q[3];
    q[i] = 0.5 * s;
    q[j] = s2 * (e[j][i] + e[i][j]);
    q[k] = s2 * (e[k][i] + e[i][k]);
    store(*this, q[0], q[1], q[2], s2 * (e[k][j] - e[j][k]));
}

SlerpArc SlerpArc::between(const Quaternion& a, const Quaternion& b) {
    SlerpArc arc;
    double d = dot4(a, b);
    // b and -b are the same rotation, so a negative dot product means that -b is the nearer end.
    if (d < 0.0) {
        d = -d;
        arc.sign = -1.0;
    }
    // Close ends would mean dividing by a sine near 0; the limit corresponds to about 0.014
    // radians. A dot product rounded above 1 also stays linear, so acos never sees it.
    if (1.0 - d > 0.0001) {
        arc.linear = false;
        arc.theta = std::acos(d);
        arc.sinTheta = std::sin(arc.theta);
    }
    return arc;
}

void Quaternion::slerp(const Quaternion& a, const Quaternion& b, float t) { slerp(a, b, t, SlerpArc::between(a, b)); }

void Quaternion::slerp(const Quaternion& a, const Quaternion& b, float t, const SlerpArc& arc) {
    // arc has to belong to this same a and b. For ends with a dot product of 0, t = 0.5 gives both
    // weights as sin(pi/4) / sin(pi/2) = 0.7071.
    double wa = 1.0 - t, wb = t;
    if (!arc.linear) {
        wa = std::sin((1.0 - t) * arc.theta) / arc.sinTheta;
        wb = std::sin(t * arc.theta) / arc.sinTheta;
    }
    // With a sign of -1 the result at t = 1 is -b, the same rotation as b but with opposite
    // components.
    wb *= arc.sign;
    store(*this, wa * a.x + wb * b.x, wa * a.y + wb * b.y, wa * a.z + wb * b.z, wa * a.w + wb * b.w);
}
