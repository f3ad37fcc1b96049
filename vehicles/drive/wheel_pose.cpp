/*
 * Places a wheel's linkage by closed formulas, with no iteration and no state kept between calls.
 * The solves share one pattern: measure the vectors, leave with false while the outputs are still
 * untouched, then write the rotation and after it the wheel point. In the two hub solves the point
 * is moved with the rotation just written, so that order matters.
 */
#include "vehicles/drive/wheel_pose.h"

#include <cmath>

namespace {

Vector3 add(const Vector3& a, const Vector3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vector3 sub(const Vector3& a, const Vector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vector3 scale(const Vector3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float length(const Vector3& a) { return std::sqrt(dot(a, a)); }
Vector3 cross(const Vector3& a, const Vector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
Vector3 rotate(const Matrix34& m, const Vector3& v) {
    return {m.m[0] * v.x + m.m[1] * v.y + m.m[2] * v.z, m.m[4] * v.x + m.m[5] * v.y + m.m[6] * v.z,
            m.m[8] * v.x + m.m[9] * v.y + m.m[10] * v.z};
}
float sign(float v) { return v > 0.0f ? 1.0f : v < 0.0f ? -1.0f : 0.0f; }
// A value that is not a number also gives 0, because the comparison fails.
float rootOf(float v) { return v > 0.0f ? std::sqrt(v) : 0.0f; }
// acos that gives 0 from 1 up and pi from -1 down; asin held at +-pi/2 likewise.
float arcCos(float c) { return c >= 1.0f ? 0.0f : c <= -1.0f ? 3.14159265f : std::acos(c); }
float arcSin(float c) { return c >= 1.0f ? 1.57079633f : c <= -1.0f ? -1.57079633f : std::asin(c); }
Matrix34 product(const Matrix34& a, const Matrix34& b) {
    Matrix34 r;
    r.setProduct(a, b);
    return r;
}

}  // namespace

// An angle that is not finite gives the identity too, which catches a non-number that arcCos or
// arcSin let through.
Matrix34 rotationAbout(const Vector3& axis, float angle) {
    Matrix34 r;
    r.identity();
    const float l = length(axis);
    if (l > 0.0f && std::isfinite(angle)) r.fromAxisAngle(axis.x / l, axis.y / l, axis.z / l, angle);
    return r;
}

bool solidAxlePose(Vector3& w, const Vector3& q, float axleLength, Matrix34& W) {
    const Vector3 a = sub(q, w);
    const float la = length(a);
    if (!(la > 0.0f)) return false;
    // The axle's roll is its angle to the level (the complement of its angle to the vertical): a
    // level axle leaves the wheel upright, and the wheel's spin axis lies along the axle.
    const Vector3 c{-a.x * a.z, 0.0f, a.x * a.x};
    // c is level and at right angles to the axle. For an axle of a = (1.5, 0.1, 0) it points along
    // z and the roll is asin(0.1 / 1.503), about 0.067 rad. With a.x at 0 there is no such line
    // and W stays as given.
    if (length(c) > 0.0f) W = rotationAbout(c, arcSin(sign(a.x) * a.y / la));
    // Without a length of its own the axle is as long as the wheels are apart.
    if (axleLength > 0.0f) w = add(w, scale(a, (la - axleLength) * 0.5f / la));
    return true;
}

bool swingingArmPose(Vector3& w, const Vector3& pivot, const Vector3& axis, float armLength, Matrix34& W) {
    const float lx = length(axis);
    if (!(lx > 0.0f)) return false;
    const Vector3 x = scale(axis, 1.0f / lx);
    const Vector3 d = sub(w, pivot);
    const float h = dot(d, x);
    const float rho = rootOf(dot(d, d) - h * h);
    if (!(rho > 1e-6f)) return false;  // on the axis: no arm angle
    const float t = rootOf(rho * rho - d.y * d.y);
    const float s = sign(dot(Vector3{x.z, 0.0f, -x.x}, d));
    // For an axis along x and d = (0, 0.3, 0.4), rho is 0.5, t is 0.4 and s is -1, so the turn is
    // -0.64 rad. An armLength of 0.45 then scales the radial part by 0.9, to (0, 0.27, 0.36).
    W = rotationAbout(x, s * std::atan2(d.y, t));
    const Vector3 radial = sub(d, scale(x, h));
    w = add(add(pivot, scale(x, h)), scale(radial, armLength / rho));
    return true;
}

bool hubLinkPose(Vector3& w, Matrix34& R, const Matrix34& steer, const Vector3& hubPoint, const Vector3& h1,
                 const Vector3& h2, float hubLength) {
    const Vector3 D = sub(w, hubPoint);
    const float lD = length(D);
    const Vector3 v = sub(h2, h1);
    const float lv = length(v);
    if (!(lD > 0.0f) || !(lv > 0.0f)) return false;
    // Law of cosines for the angle at the wheel point. Sides lD = 0.5 and lv = 0.4 with a
    // hubLength of 0.3 give 0.8; e then runs 0.32 toward the hub point and 0.24 across.
    const float cosG = (lD * lD + lv * lv - hubLength * hubLength) / (2.0f * lv * lD);
    // Above 1 the link is shorter than the difference of the other two sides.
    if (cosG > 1.0f || !std::isfinite(cosG)) return false;
    Vector3 across{D.z, 0.0f, -D.x};
    const float la = length(across);
    if (la > 0.0f) across = scale(across, 1.0f / la);
    // A unit vector, since across is level and at right angles to D. Its y is not negative, so of
    // the two triangles with these sides the upper one is taken.
    const Vector3 n = scale(cross(D, across), 1.0f / lD);
    const float alpha = lv * cosG;
    const Vector3 e = add(scale(D, -alpha / lD), scale(n, rootOf(lv * lv - alpha * alpha)));
    const Vector3 k = cross(v, e);
    if (length(k) > 0.0f) R = product(steer, product(rotationAbout(k, arcCos(dot(v, e) / (lv * lv))), R));
    w = sub(w, rotate(R, h1));
    return true;
}

bool steeringAxisPose(Vector3& w, Matrix34& R, const Vector3& hubPoint, const Vector3& h1, const Vector3& axis,
                      float steerAngle) {
    const float lg = length(axis);
    const float m = length(h1);
    if (!(lg > 0.0f) || !(m > 0.0f)) return false;
    const Vector3 g = scale(axis, 1.0f / lg);
    const Vector3 D = sub(hubPoint, w);
    const float lD2 = dot(D, D);
    if (!(lD2 > 0.0f)) return false;
    const float c = dot(h1, g) / m;
    // Discriminant for the point on the axis, tau from its start, that makes e as long as D. With
    // h1 square to the axis, m = 0.3 and a distance of 0.5, it is 0.16 and tau is -0.4 or 0.4. At
    // 0 or below the solve gives up.
    const float disc = m * m * (c * c - 1.0f) + lD2;
    if (!(disc > 0.0f)) return false;
    const float low = c * m - std::sqrt(disc);
    // The negative root is preferred. The roots multiply to m * m - lD2, so low is negative
    // whenever the hub point is farther away than h1 is long.
    const float tau = low < 0.0f ? low : c * m + std::sqrt(disc);
    const Vector3 e = sub(scale(g, tau), h1);
    const Vector3 k = cross(e, D);
    if (length(k) > 0.0f) R = product(rotationAbout(D, steerAngle), rotationAbout(k, arcCos(dot(e, D) / lD2)));
    w = sub(w, rotate(R, h1));
    return true;
}
