/*
 * Checks how two bounds grow: an interval of angles that takes in another one modulo a full turn,
 * and a circle that takes in other circles. The table tests start from a fresh bound per case,
 * call include and compare the result, while one circle test keeps a single bound through many
 * calls to show that earlier circles stay inside.
 */
#include "runtime/math/bounds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace {

constexpr double kTurn = 2 * std::numbers::pi;

TEST(AngleRange, IncludeTable) {
    struct Case { float lo, hi, from, to; double expectLo, expectHi; const char* what; };
    // An interval is first shifted by whole turns to where it meets the range: -5.5 to -5 becomes
    // about 0.78 to 1.28, which overlaps 1 to 2 and lowers the start to 0.78. Intervals that stay
    // apart change nothing, but touching ends do join.
    const Case cases[] = {
        {1, 2, 1.5f, 3, 1, 3, "overlaps the high end"},
        {1, 2, -5.5f, -5, -5.5 + kTurn, 2, "a turn below, overlaps the low end"},
        {1, 2, 0.5f, 1.5f, 0.5, 2, "overlaps the low end"},
        {1, 2, 0.5f, 2.5f, 0.5, 2.5, "encloses the range"},
        {1, 2, 1.2f, 1.8f, 1, 2, "inside the range"},
        {1, 2, 3, 4, 1, 2, "apart above"},
        {1, 2, 0.1f, 0.9f, 1, 2, "apart below"},
        {1, 2, 2, 2.5f, 1, 2.5, "touches the high end"},
        {1, 2, 0.5f, 1, 0.5, 2, "touches the low end"},
        {0.5f, 1, 6.0f, 6.9f, 6.0, 1 + kTurn, "crosses the seam below the range"},
        {6.0f, 6.5f, 0.2f, 0.5f, 6.0, 0.5 + kTurn, "crosses the seam above the range"},
        {1, 2, 1.5f - float(2 * kTurn), 3 - float(2 * kTurn), 1, 3, "two turns below"},
    };
    for (const Case& c : cases) {
        AngleRange r{c.lo, c.hi};
        r.include(c.from, c.to);
        EXPECT_NEAR(r.lo, c.expectLo, 2e-6) << c.what;
        EXPECT_NEAR(r.hi, c.expectHi, 2e-6) << c.what;
    }
}

TEST(AngleRange, HugeOrNonFiniteIntervalsReturnAndChangeNothing) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    // No number of turns brings an infinite or NaN end near the range, so the call must return and
    // leave both ends exactly as they were.
    const float bad[][2] = {{-inf, 1}, {-inf, -inf}, {nan, 1}, {1, nan}, {0.5f, inf}};
    for (const auto& b : bad) {
        AngleRange r{1, 2};
        r.include(b[0], b[1]);
        EXPECT_EQ(r.lo, 1.0f) << b[0] << " " << b[1];
        EXPECT_EQ(r.hi, 2.0f) << b[0] << " " << b[1];
    }
    AngleRange r{1, 2};
    r.include(-1e30f, -1e30f);  // reduces in one step; the interval is lost in rounding but finite
    EXPECT_TRUE(std::isfinite(r.lo) && std::isfinite(r.hi));
}

bool encloses(const BoundCircle& b, float x, float z, float r) {
    return std::hypot(double(x) - b.centre.a, double(z) - b.centre.b) + r <= b.radius + 1e-5;
}

TEST(BoundCircle, IncludeGrowsToTheSmallestEnclosingCircle) {
    struct Case { float cx, cz, r, nx, nz, nr, ex, ez, er; const char* what; };
    // For circles apart, the radius is half of the distance plus both radii, and the centre moves
    // by the growth: (4 + 1 + 1) / 2 = 3, moved 3 - 1 = 2. With centres under 1 mm apart the
    // centre stays put.
    const Case cases[] = {
        {0, 0, 1, 4, 0, 1, 2, 0, 3, "two apart"},
        {0, 0, 1, 0, -3, 2, 0, -2, 3, "apart, unequal"},
        {0, 0, 5, 1, 1, 2, 0, 0, 5, "already inside"},
        {0, 0, 1, 1, 0, 5, 1, 0, 5, "encloses the bound"},
        {2, 2, 1, 2, 2, 3, 2, 2, 3, "same centre, larger"},
        {2, 2, 3, 2.0005f, 2, 1, 2, 2, 3, "within 1 mm, smaller"},
    };
    for (const Case& c : cases) {
        BoundCircle b{{c.cx, c.cz}, c.r, c.r};
        b.include(Vector2{c.nx, c.nz}, c.nr);
        EXPECT_NEAR(b.centre.a, c.ex, 1e-5) << c.what;
        EXPECT_NEAR(b.centre.b, c.ez, 1e-5) << c.what;
        EXPECT_NEAR(b.radius, c.er, 1e-5) << c.what;
        EXPECT_TRUE(encloses(b, c.cx, c.cz, c.r)) << c.what;
        EXPECT_TRUE(encloses(b, c.nx, c.nz, c.nr)) << c.what;
    }
}

TEST(BoundCircle, GrowsOverManyCirclesAndKeepsTheLargestRadius) {
    const float circles[][3] = {{3, 1, 0.5f}, {-2, 4, 1.5f}, {0, -6, 0.2f}, {1, 1, 4}, {10, 0, 1}, {-1, 2, 0.3f}};
    BoundCircle b{{0, 0}, 0, 0};
    for (const auto& c : circles) b.include(Vector2{c[0], c[1]}, c[2]);
    for (const auto& c : circles) EXPECT_TRUE(encloses(b, c[0], c[1], c[2])) << c[0] << " " << c[1];
    // The largest radius comes from the fourth circle, not the last, and is kept apart from the
    // radius of the bound itself.
    EXPECT_EQ(b.largestIncluded, 4.0f);
}

}  // namespace
