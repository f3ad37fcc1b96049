// Matrix34 (a 3x3 rotation or general 3x3 on column vectors) and Matrix44 (the device's row-vector
// 4x4). See maths.h for the shared conventions.
#pragma once

#include <type_traits>

struct Vector3;
struct Ypr;
struct Quaternion;
struct Matrix44;

// Three rows of four floats; row i, column j is m[i * 4 + j] and the fourth float of each row is 0.
// Every operation that fills the matrix writes the padding as 0. Arguments may alias this.
struct Matrix34 {
    float m[12];

    float at(int i, int j) const { return m[i * 4 + j]; }
    float& at(int i, int j) { return m[i * 4 + j]; }

    void zero();
    void identity();

    // Row or column i, 0 to 2; other indices are ignored.
    void setRow(int i, const Vector3& v);
    void setColumn(int i, const Vector3& v);
    void getRow(int i, Vector3& v) const;
    void getColumn(int i, Vector3& v) const;

    // Sum of the squared differences of the nine elements.
    float distanceSquared(const Matrix34& o) const;

    // Element i, j is (-1)^(i+j) times the minor of o at i, j; not transposed.
    void setCofactors(const Matrix34& o);
    void setTranspose(const Matrix34& o);
    // adjugate / determinant; a singular o gives infinities or NaNs.
    void setInverse(const Matrix34& o);
    // Gram-Schmidt on the columns of o, keeping the direction of column 0 and the plane of
    // columns 0 and 1. A zero column stays unscaled.
    void setOrthonormal(const Matrix34& o);

    void scale(float s);
    void add(const Matrix34& o);
    void setProduct(const Matrix34& a, const Matrix34& b);  // this = a b
    void preMultiply(const Matrix34& o);                    // this = o this
    void postMultiply(const Matrix34& o);                   // this = this o

    // Ry(yaw) Rx(pitch) Rz(roll).
    void fromYpr(const Ypr& ypr);
    // The rotation of the unit quaternion q.
    void fromQuaternion(const Quaternion& q);
    // The right-handed rotation by angle about the axis, normalised when it is not of length 1.
    // An axis shorter than 1e-3 leaves the matrix as it was.
    void fromAxisAngle(float ax, float ay, float az, float angle);
    // The transpose of o's upper-left 3x3: the rotation of a device world matrix.
    void fromMatrix44(const Matrix44& o);
};

// 16 floats in rows, row-vector layout (v' = v M); row 3 holds the translation.
struct Matrix44 {
    float m[16];

    float at(int i, int j) const { return m[i * 4 + j]; }
    float& at(int i, int j) { return m[i * 4 + j]; }

    void zero();
    void scale(float s);
    void transpose();
    void setIdentity();

    // (-1)^(row+col) times the 3x3 minor of o without that row and column.
    static float cofactor(const Matrix44& o, int row, int col);
    float determinant() const;
    // adjugate / determinant; o may be this; a singular o gives infinities or NaNs.
    void setInverse(const Matrix44& o);

    // The world matrix of an object with rotation r at position (metres): rows 0 to 2 are r's
    // columns, row 3 the position times 10 (render units).
    void fromMatrix34(const Matrix34& r, const Vector3& position);
};

static_assert(sizeof(Matrix34) == 48 && std::is_standard_layout_v<Matrix34> && std::is_trivial_v<Matrix34>);
static_assert(sizeof(Matrix44) == 64 && std::is_standard_layout_v<Matrix44> && std::is_trivial_v<Matrix44>);
