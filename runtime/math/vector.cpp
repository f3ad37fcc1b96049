/*
 * Implements the arithmetic of the 3D vector and the 2D ground vector, plus an arc cosine that
 * tolerates rounding. Sums and products are taken in double and rounded once on storing.
 * Operations that mix components finish all three results before writing any, so a vector may be
 * both input and output.
 */
#include "runtime/math/vector.h"

#include "runtime/math/matrix.h"

#include <cmath>
#include <numbers>

void Vector3::set(float nx, float ny, float nz) {
    x = nx;
    y = ny;
    z = nz;
}

void Vector3::setXYZ(float nx, float ny, float nz) { set(nx, ny, nz); }

// Returns this vector, so the call can be used inside a larger expression.
Vector3& Vector3::setCopy(float nx, float ny, float nz) {
    set(nx, ny, nz);
    return *this;
}

Vector3& Vector3::setCopy(const Vector3& v) {
    set(v.x, v.y, v.z);
    return *this;
}

void Vector3::zero() { set(0.0f, 0.0f, 0.0f); }

void Vector3::add(const Vector3& v) {
    x = static_cast<float>(double(x) + v.x);
    y = static_cast<float>(double(y) + v.y);
    z = static_cast<float>(double(z) + v.z);
}

void Vector3::sub(const Vector3& a, const Vector3& b) {
    set(static_cast<float>(double(a.x) - b.x), static_cast<float>(double(a.y) - b.y),
        static_cast<float>(double(a.z) - b.z));
}

void Vector3::scale(const Vector3& v, float s) {
    set(static_cast<float>(double(v.x) * s), static_cast<float>(double(v.y) * s),
        static_cast<float>(double(v.z) * s));
}

void Vector3::cross(const Vector3& a, const Vector3& b) {
    // Each result needs components of both inputs, so writing x early would corrupt y and z when a
    // or b is this vector.
    double cx = double(a.y) * b.z - double(a.z) * b.y;
    double cy = double(a.z) * b.x - double(a.x) * b.z;
    double cz = double(a.x) * b.y - double(a.y) * b.x;
    set(static_cast<float>(cx), static_cast<float>(cy), static_cast<float>(cz));
}

void Vector3::rotate(const Matrix34& m, const Vector3& v) {
    double r[3];
    for (int i = 0; i < 3; ++i)
        r[i] = double(m.at(i, 0)) * v.x + double(m.at(i, 1)) * v.y + double(m.at(i, 2)) * v.z;
    set(static_cast<float>(r[0]), static_cast<float>(r[1]), static_cast<float>(r[2]));
}

// Takes the dot products with the columns of m, which multiplies by the transpose. That undoes
// rotate only when m is a pure rotation: with a uniform scale of 2 in m, the round trip returns
// the vector 4 times as long.
void Vector3::rotateInverse(const Matrix34& m, const Vector3& v) {
    double r[3];
    for (int j = 0; j < 3; ++j)
        r[j] = double(m.at(0, j)) * v.x + double(m.at(1, j)) * v.y + double(m.at(2, j)) * v.z;
    set(static_cast<float>(r[0]), static_cast<float>(r[1]), static_cast<float>(r[2]));
}

void Vector3::addScaled(const Vector3& v, float s) {
    x = static_cast<float>(x + double(v.x) * s);
    y = static_cast<float>(y + double(v.y) * s);
    z = static_cast<float>(z + double(v.z) * s);
}

void Vector3::setSumScaled(const Vector3& a, const Vector3& b, float s) {
    set(static_cast<float>(a.x + double(b.x) * s), static_cast<float>(a.y + double(b.y) * s),
        static_cast<float>(a.z + double(b.z) * s));
}

void Vector3::negate() { set(-x, -y, -z); }

void Vector3::setNegated(const Vector3& v) { set(-v.x, -v.y, -v.z); }

void Vector3::normalize() {
    double len = std::sqrt(double(x) * x + double(y) * y + double(z) * z);
    // A zero vector stays zero, so callers cannot assume length 1 afterwards.
    if (len <= 0.0) return;
    set(static_cast<float>(x / len), static_cast<float>(y / len), static_cast<float>(z / len));
}

// The squares are taken in double: a component of 1e30 squares to 1e60, which a float could not
// hold.
float Vector3::length() const { return static_cast<float>(std::sqrt(double(x) * x + double(y) * y + double(z) * z)); }

float Vector3::dot(const Vector3& v) const { return static_cast<float>(double(x) * v.x + double(y) * v.y + double(z) * v.z); }

float Vector3::distanceSquared(const Vector3& v) const {
    double dx = double(x) - v.x, dy = double(y) - v.y, dz = double(z) - v.z;
    return static_cast<float>(dx * dx + dy * dy + dz * dz);
}

float Vector2::dot(const Vector2& o) const { return static_cast<float>(double(a) * o.a + double(b) * o.b); }

// The sign tells the side: (1, 0) with (0, 1) gives 1, and the swapped pair gives -1.
float Vector2::cross(const Vector2& o) const { return static_cast<float>(double(a) * o.b - double(b) * o.a); }

float safeAcos(float x) {
    // The dot product of two unit vectors can round to just above 1, where acos would return NaN.
    // The clamped ends give 0 and pi. A NaN input fails both tests and comes out as NaN.
    if (x > 1.0f) return 0.0f;
    if (x < -1.0f) return static_cast<float>(std::numbers::pi);
    return static_cast<float>(std::acos(double(x)));
}
