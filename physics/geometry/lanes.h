// Vector3 arithmetic on four float lanes (x, y, z and a spare that stays 0), for loops that keep
// their vectors in registers. Each lane rounds as vec.h's Vector3 arithmetic does, with the same
// association in every sum, so that the two give the same bits; the names are vec.h's, so that a
// rule written once (relax_rules.h) runs on either.
#pragma once

#include "runtime/math/vector.h"

#include <cmath>

namespace lanes {

using Lanes = float __attribute__((vector_size(16)));

struct Vec {
    Lanes v{};
};

inline Vec from(const Vector3& a) { return {Lanes{a.x, a.y, a.z, 0.0f}}; }
inline Vector3 toVector3(const Vec& a) { return {a.v[0], a.v[1], a.v[2]}; }

inline Vec add(const Vec& a, const Vec& b) { return {a.v + b.v}; }
inline Vec sub(const Vec& a, const Vec& b) { return {a.v - b.v}; }
inline Vec scale(const Vec& a, float s) { return {a.v * s}; }
inline Vec neg(const Vec& a) { return {-a.v}; }
// a + s b
inline Vec madd(const Vec& a, const Vec& b, float s) { return {a.v + s * b.v}; }
inline float dot(const Vec& a, const Vec& b) {
    const Lanes m = a.v * b.v;
    return m[0] + m[1] + m[2];
}
inline float length2(const Vec& a) { return dot(a, a); }
inline float length(const Vec& a) { return std::sqrt(dot(a, a)); }
inline Vec cross(const Vec& a, const Vec& b) {
    const Lanes a1 = __builtin_shufflevector(a.v, a.v, 1, 2, 0, 3), b1 = __builtin_shufflevector(b.v, b.v, 2, 0, 1, 3);
    const Lanes a2 = __builtin_shufflevector(a.v, a.v, 2, 0, 1, 3), b2 = __builtin_shufflevector(b.v, b.v, 1, 2, 0, 3);
    return {a1 * b1 - a2 * b2};
}
// The columns c times d: c[0] d.x + c[1] d.y + c[2] d.z, as M d is for M's rows.
inline Vec columns(const Vec* c, const Vec& d) { return {c[0].v * d.v[0] + c[1].v * d.v[1] + c[2].v * d.v[2]}; }

}  // namespace lanes
