// Ypr: an orientation as yaw, pitch and roll in radians, the angles of Matrix34::fromYpr.
// See maths.h for the shared conventions.
#pragma once

#include <type_traits>

struct Vector3;
struct Matrix34;

struct Ypr {
    float y;  // yaw about the up axis
    float p;  // pitch about the x axis
    float r;  // roll about the z axis

    // The angles of a rotation, with pitch in [-pi/2, pi/2], so that fromYpr gives m back. When
    // cos pitch is exactly 0 (m02 = m22 = 0) only yaw - roll or yaw + roll is fixed: roll is then 0.
    void fromMatrix(const Matrix34& m);
    // The yaw and pitch that turn -z onto d; roll 0. A vertical or zero d gives yaw 0 and pitch
    // pi/2 when d points up, -pi/2 otherwise.
    void fromDirection(const Vector3& d);
};

static_assert(sizeof(Ypr) == 12 && std::is_standard_layout_v<Ypr> && std::is_trivial_v<Ypr>);
