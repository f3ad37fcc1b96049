// Inline vector arithmetic for the physics engine's inner loops (the runtime's Vector3 operations
// are out of line and round through double at every call). Float in, float out.
#pragma once

#include "runtime/math/matrix.h"
#include "runtime/math/quaternion.h"
#include "runtime/math/vector.h"

#include <cmath>

namespace vec {

inline Vector3 make(float x, float y, float z) { return Vector3{x, y, z}; }
inline Vector3 add(const Vector3& a, const Vector3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vector3 sub(const Vector3& a, const Vector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vector3 scale(const Vector3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline Vector3 neg(const Vector3& a) { return {-a.x, -a.y, -a.z}; }
// a + s b
inline Vector3 madd(const Vector3& a, const Vector3& b, float s) { return {a.x + s * b.x, a.y + s * b.y, a.z + s * b.z}; }
inline float dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vector3 cross(const Vector3& a, const Vector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float length2(const Vector3& a) { return dot(a, a); }
inline float length(const Vector3& a) { return std::sqrt(dot(a, a)); }
// a / |a|; a zero vector stays zero.
inline Vector3 unit(const Vector3& a) {
    float l = length(a);
    return l > 0.0f ? scale(a, 1.0f / l) : a;
}
inline float component(const Vector3& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }
inline void setComponent(Vector3& v, int axis, float value) {
    if (axis == 0)
        v.x = value;
    else if (axis == 1)
        v.y = value;
    else
        v.z = value;
}
inline Vector3 axis(int i, float value = 1.0f) {
    Vector3 v{};
    setComponent(v, i, value);
    return v;
}
inline Vector3 min(const Vector3& a, const Vector3& b) {
    return {std::fmin(a.x, b.x), std::fmin(a.y, b.y), std::fmin(a.z, b.z)};
}
inline Vector3 max(const Vector3& a, const Vector3& b) {
    return {std::fmax(a.x, b.x), std::fmax(a.y, b.y), std::fmax(a.z, b.z)};
}

// M v and M^T v.
inline Vector3 rotate(const Matrix34& m, const Vector3& v) {
    return {m.m[0] * v.x + m.m[1] * v.y + m.m[2] * v.z, m.m[4] * v.x + m.m[5] * v.y + m.m[6] * v.z,
            m.m[8] * v.x + m.m[9] * v.y + m.m[10] * v.z};
}
inline Vector3 rotateT(const Matrix34& m, const Vector3& v) {
    return {m.m[0] * v.x + m.m[4] * v.y + m.m[8] * v.z, m.m[1] * v.x + m.m[5] * v.y + m.m[9] * v.z,
            m.m[2] * v.x + m.m[6] * v.y + m.m[10] * v.z};
}
inline Vector3 column(const Matrix34& m, int j) { return {m.m[j], m.m[4 + j], m.m[8 + j]}; }
// M^T M' without the fourth column.
inline Matrix34 transposeTimes(const Matrix34& a, const Matrix34& b) {
    Matrix34 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r.m[4 * i + j] = a.m[i] * b.m[j] + a.m[4 + i] * b.m[4 + j] + a.m[8 + i] * b.m[8 + j];
    return r;
}

// ---- Quaternions {x, y, z, w} ----

// a * b (Hamilton): as rotations, b first, then a.
inline Quaternion qmul(const Quaternion& a, const Quaternion& b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}
// (w, 0) * q for a vector w: the derivative of an orientation turning at w is 1/2 of it.
inline Quaternion qmulVector(const Vector3& w, const Quaternion& q) {
    return {w.x * q.w + w.y * q.z - w.z * q.y, w.y * q.w - w.x * q.z + w.z * q.x,
            w.z * q.w + w.x * q.y - w.y * q.x, -w.x * q.x - w.y * q.y - w.z * q.z};
}
// a + s b
inline Quaternion qmadd(const Quaternion& a, const Quaternion& b, float s) {
    return {a.x + s * b.x, a.y + s * b.y, a.z + s * b.z, a.w + s * b.w};
}
// Unit length; a zero quaternion becomes the identity.
inline Quaternion qunit(const Quaternion& q) {
    const float l2 = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    if (!(l2 > 0.0f)) return {0.0f, 0.0f, 0.0f, 1.0f};
    const float k = 1.0f / std::sqrt(l2);
    return {q.x * k, q.y * k, q.z * k, q.w * k};
}
// The rotation matrix of a unit quaternion (Matrix34::fromQuaternion's layout).
inline Matrix34 qmatrix(const Quaternion& q) {
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    return Matrix34{{1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y - z * w), 2.0f * (x * z + y * w), 0.0f,
                     2.0f * (x * y + z * w), 1.0f - 2.0f * (x * x + z * z), 2.0f * (y * z - x * w), 0.0f,
                     2.0f * (x * z - y * w), 2.0f * (y * z + x * w), 1.0f - 2.0f * (x * x + y * y), 0.0f}};
}
// R I R^T for a rotation R and a body-frame matrix I.
inline Matrix34 similar(const Matrix34& r, const Matrix34& inertia) {
    Matrix34 t{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            t.m[4 * i + j] = r.m[4 * i] * inertia.m[j] + r.m[4 * i + 1] * inertia.m[4 + j] + r.m[4 * i + 2] * inertia.m[8 + j];
    Matrix34 out{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            out.m[4 * i + j] = t.m[4 * i] * r.m[4 * j] + t.m[4 * i + 1] * r.m[4 * j + 1] + t.m[4 * i + 2] * r.m[4 * j + 2];
    return out;
}

}  // namespace vec
