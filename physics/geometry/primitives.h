// Collision primitives: bounding-box growth and the entry fractions of a segment into a box and a
// sphere. Fractions run from 0 to 1; -1.0 is a miss.
#pragma once

#include "runtime/math/vector.h"

// min = min(min, centre - radius), max = max(max, centre + radius), per axis.
void growBoxBySphere(Vector3& min, Vector3& max, const Vector3& centre, float radius);
// The box of half extents (hx, hy, hz) about the origin; the segment runs from q (fraction 0) to
// p (fraction 1). The fraction at which it enters the box, 0 when q is inside, -1.0 on a miss. An
// axis along which the segment does not move limits nothing once it passed the quick rejection.
float segmentBoxFraction(const Vector3& p, const Vector3& q, float hx, float hy, float hz);
// The segment from origin to F = origin + length x direction (a unit vector), travelled from F back
// toward origin: the fraction of that way at which it first enters the sphere, 0 when F is inside,
// -1.0 on a miss.
float intersectRaySphere(const Vector3& origin, const Vector3& direction, float length, const Vector3& centre,
                         float radius);
