// Quaternion {x, y, z, w}: identity (0, 0, 0, 1), Hamilton product, and the rotation v' = q v q*
// that Matrix34::fromQuaternion writes out. See maths.h for the shared conventions.
#pragma once

#include <type_traits>

struct Vector3;
struct Matrix34;
struct SlerpArc;

struct Quaternion {
    float x, y, z, w;

    void set(const Vector3& v, float nw);
    void identity();

    void scale(float s);
    void add(const Quaternion& q);
    void setScaled(const Quaternion& q, float s);
    void setSum(const Quaternion& a, const Quaternion& b);

    // Divides by the length; a zero quaternion becomes the identity.
    void normalize();
    // The conjugate over the squared length (a zero quaternion gives NaNs).
    void invert();
    void setInverse(const Quaternion& q);
    // this = a * b (Hamilton); as rotations, b first, then a. a or b may be this.
    void setProduct(const Quaternion& a, const Quaternion& b);

    // The rotation Rx(-a) Ry(-b) Rz(-c): the inverse of Rz(c) Ry(b) Rx(a).
    void fromEuler(float a, float b, float c);
    // The angles fromEuler takes, for any non-zero quaternion; b is in [-pi/2, pi/2]. When cos b is at
    // most 1e-6, c is 0 and a carries the whole turn. A zero quaternion gives 0, 0, 0. Null outputs are
    // skipped.
    void toEuler(float* a, float* b, float* c) const;
    // From a rotation, by the trace method.
    void fromMatrix(const Matrix34& m);
    // Spherical interpolation from a (t = 0) to b (t = 1) along the shorter arc; linear when the two are
    // within 0.0001 of each other in their dot product. The result is not normalised. a or b may be this.
    void slerp(const Quaternion& a, const Quaternion& b, float t);
    // The same along an arc worked out once (SlerpArc::between(a, b)), for a search that
    // interpolates between the same two many times.
    void slerp(const Quaternion& a, const Quaternion& b, float t, const SlerpArc& arc);
};

// The arc slerp takes from a to b: the side of the shorter one and its angle.
struct SlerpArc {
    double sign = 1.0;
    double theta = 0.0, sinTheta = 0.0;
    bool linear = true;

    static SlerpArc between(const Quaternion& a, const Quaternion& b);
};

static_assert(sizeof(Quaternion) == 16 && std::is_standard_layout_v<Quaternion> && std::is_trivial_v<Quaternion>);
