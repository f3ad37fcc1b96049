// Growing bounds of the bot path planner: an arc of headings and a circle on the ground.
#pragma once

#include "runtime/math/vector.h"

#include <type_traits>

// The headings lo to hi in radians; hi may pass 2 pi so that the arc can cross heading 0.
struct AngleRange {
    float lo, hi;

    // Widens the range by the interval from..to (from <= to, given any whole number of turns off)
    // when the two touch or overlap, also across the 0 / 2 pi seam; an interval apart from the
    // range, or one that is not finite, changes nothing.
    void include(float from, float to);
};

// A circle on the ground (centre.a = x, centre.b = z, metres) that grows to enclose the circles
// given to it, and the largest radius among them.
struct BoundCircle {
    Vector2 centre;
    float radius;
    float largestIncluded;

    // Grows to the smallest circle that encloses this one and the given circle. Centres closer than
    // 1 mm count as the same: the radius becomes the larger one.
    void include(const Vector2& c, float r);
};

static_assert(std::is_trivial_v<AngleRange> && std::is_trivial_v<BoundCircle>);
