// Vector3, the 2-D ground operations and safeAcos. See maths.h for the shared conventions.
#pragma once

#include <type_traits>

struct Matrix34;

// A point or direction; metres in simulation, y up.
struct Vector3 {
    float x, y, z;

    void set(float nx, float ny, float nz);
    void setXYZ(float nx, float ny, float nz);
    Vector3& setCopy(float nx, float ny, float nz);
    Vector3& setCopy(const Vector3& v);
    void zero();

    void add(const Vector3& v);
    void sub(const Vector3& a, const Vector3& b);    // a or b may be this
    void scale(const Vector3& v, float s);
    void cross(const Vector3& a, const Vector3& b);  // a or b may be this
    void rotate(const Matrix34& m, const Vector3& v);         // this = M v; v may be this
    void rotateInverse(const Matrix34& m, const Vector3& v);  // this = Mt v; v may be this
    void addScaled(const Vector3& v, float s);
    // this = a + s b (a or b may be this).
    void setSumScaled(const Vector3& a, const Vector3& b, float s);
    void negate();
    void setNegated(const Vector3& v);
    // Scales to length 1; a zero vector stays as it is.
    void normalize();

    float length() const;
    float dot(const Vector3& v) const;
    float distanceSquared(const Vector3& v) const;
};

// A ground position or direction; callers pass x in a and z in b.
struct Vector2 {
    float a, b;

    float dot(const Vector2& o) const;
    // a * o.b - b * o.a: positive when o lies counter-clockwise of this in the (a, b) plane.
    float cross(const Vector2& o) const;
};

// acos that takes rounding just past +-1: 0 above 1, pi below -1.
float safeAcos(float x);

static_assert(sizeof(Vector3) == 12 && std::is_standard_layout_v<Vector3> && std::is_trivial_v<Vector3>);
static_assert(sizeof(Vector2) == 8 && std::is_standard_layout_v<Vector2> && std::is_trivial_v<Vector2>);
