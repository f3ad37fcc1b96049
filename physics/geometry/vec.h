// Inline vector arithmetic for the physics engine's inner loops (the runtime's Vector3 operations
// are out of line and round through double at every call). Float in, float out.
#pragma once

#include "runtime/math/matrix.h"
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

}  // namespace vec
