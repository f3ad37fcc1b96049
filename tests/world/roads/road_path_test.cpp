// Road paths against values worked out by hand from their formulas: distances along a path and
// their normalisation, the curve construction, projections strict and lenient, heights, and
// appending paths forward and reversed.
#include "runtime/core/byteorder.h"
#include "tools/road_network_writer.h"
#include "world/roads/road_path.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

Vector3 v(float x, float y, float z) { return Vector3{x, y, z}; }

// The tolerance applies to each coordinate separately, not to the distance between the points. A
// tolerance of 0 demands equal values, which the tests use where a value should be copied or
// negated without rounding.
void expectNear(const Vector3& got, const Vector3& want, float tolerance, const std::string& what) {
    EXPECT_NEAR(got.x, want.x, tolerance) << what;
    EXPECT_NEAR(got.y, want.y, tolerance) << what;
    EXPECT_NEAR(got.z, want.z, tolerance) << what;
}

// A path of one straight segment with half width 0, speed factor 1, route flag 1, no speed limits
// and route mark 0, for tests that look only at geometry.
RoadPath line(const Vector3& a, const Vector3& b) {
    RoadPath p;
    p.appendLine(a, b, 0.0f, 1.0f, 1, kNoSpeedLimit, kNoSpeedLimit, 0);
    return p;
}

// Two lines along x: 60 m, then 40 m.
RoadPath twoLines() {
    // The second line starts exactly where the first ends, so distances run on without a gap and
    // the boundary lies at 60.
    RoadPath p = line(v(0, 0, 0), v(60, 0, 0));
    p.appendLine(v(60, 0, 0), v(100, 0, 0), 0.0f, 1.0f, 1, kNoSpeedLimit, kNoSpeedLimit, 0);
    return p;
}

// A quarter turn from (0, 0, 0) heading +x to (10, 0, 10) heading +z.
RoadPath quarterTurn() {
    // The two directions are at right angles and already of unit length. The curve's length is not
    // given but found by appendCurve, which is why the tests compare it with kQuarterLength.
    RoadPath p;
    p.appendCurve(v(0, 0, 0), v(10, 0, 10), v(1, 0, 0), v(0, 0, 1), 0.0f, 1.0f, 1, kNoSpeedLimit, kNoSpeedLimit, 0);
    return p;
}

// The curve's length, found by the construction: a first estimate of 14.7325 from the chord and
// the half angles, then two passes of 100 chords (15.4519, 15.5512), the second within 1 %.
constexpr float kQuarterLength = 15.5512f;

// Negative distances are brought into the path once, while distances past the end are left alone.
// So -10 becomes 90, which is 30 into the second line, and -100 becomes 100, the end and not the
// start. 130 stays 130 and lies 130 - 60 = 70 along the 40 m line.
TEST(RoadPathDistance, DistancesAreNormalisedAndWalkTheSegments) {
    const RoadPath p = twoLines();
    ASSERT_FLOAT_EQ(p.length, 100.0f);
    struct Case {
        float d;
        int segment;
        float onSegment;
        float x;
    } cases[] = {
        {30.0f, 0, 30.0f, 30.0f},
        {60.0f, 1, 0.0f, 60.0f},     // a boundary belongs to the next segment
        {-10.0f, 1, 30.0f, 90.0f},   // counts back from the end
        {-250.0f, 0, 50.0f, 50.0f},  // 100 + (-250 - 100 x trunc(-2.5))
        {-100.0f, 1, 40.0f, 100.0f},
        {130.0f, 1, 70.0f, 130.0f},  // past the end: the last line, extrapolated
    };
    for (const Case& c : cases) {
        // locate() replaces the distance by the one within the segment it returns, so it gets a
        // copy and c.d stays usable for centerAt().
        float d = c.d;
        EXPECT_EQ(p.locate(&d), c.segment) << c.d;
        EXPECT_FLOAT_EQ(d, c.onSegment) << c.d;
        expectNear(p.centerAt(c.d), v(c.x, 0, 0), 1e-4f, "centre at " + std::to_string(c.d));
    }
}

// The normal is (-z, 0, x) of the direction, so a path heading +x has +z as its positive side.
// pointAt() moves the centre point along that normal by the signed offset.
TEST(RoadPathDistance, LateralOffsetsLieOnTheNormalSide) {
    const RoadPath p = twoLines();
    expectNear(p.normalAt(20.0f), v(0, 0, 1), 1e-6f, "the normal of a line heading +x is +z");
    expectNear(p.pointAt(20.0f, 2.5f), v(20, 0, 2.5f), 1e-5f, "a positive offset");
    expectNear(p.pointAt(20.0f, -2.5f), v(20, 0, -2.5f), 1e-5f, "a negative offset");
    expectNear(p.directionAt(70.0f), v(1, 0, 0), 1e-6f, "direction");
}

// The first segment covers 0 to 10 and the second 10 to 30. Each query first finds the segment for
// its distance, and at exactly 10 the second one answers.
TEST(RoadPathDistance, AttributesComeFromTheSegmentThere) {
    RoadPath p;
    p.appendLine(v(0, 0, 0), v(10, 0, 0), 3.5f, 0.5f, 2, 20.0f, 10.0f, 7);
    p.appendLine(v(10, 0, 0), v(30, 0, 0), 1.75f, 0.8f, 3, 5.0f, 5.0f, 9);
    EXPECT_FLOAT_EQ(p.segmentValueAt(5.0f), 3.5f);
    EXPECT_FLOAT_EQ(p.segmentValueAt(10.0f), 1.75f);
    EXPECT_FLOAT_EQ(p.speedFactorAt(2.0f), 0.5f);
    EXPECT_EQ(p.routeFlagAt(15.0f), 3);
    EXPECT_EQ(p.routeMarkAt(1.0f), 7);
    // appendLine() takes the end limit before the start limit: of the 20 and 10 passed above, 10
    // applies at distance 0.
    EXPECT_FLOAT_EQ(p.speedLimitAt(0.0f), 10.0f) << "the start limit at the start";
    // A quarter of the way along the 10 m segment: 10 + 0.25 * (20 - 10) = 12.5.
    EXPECT_FLOAT_EQ(p.speedLimitAt(2.5f), 12.5f) << "interpolated toward the end limit";
    EXPECT_FLOAT_EQ(p.speedLimitAt(20.0f), 5.0f);
    // Sets the half width of both segments, replacing the 3.5 and 1.75 they were appended with.
    p.setHalfWidth(7.0f);
    EXPECT_FLOAT_EQ(p.segmentValueAt(5.0f), 7.0f);
    EXPECT_FLOAT_EQ(p.segmentValueAt(25.0f), 7.0f);
}

// The directions have lengths 2 and 5 on purpose: only where they point counts, and both tangents
// are rescaled to the curve's length of 10. With equal tangents along the chord the cubic reduces
// to 10 * t, so distance 2.5 gives t = 0.25 and x = 2.5.
TEST(PathSegmentCurve, DirectionsAlongTheChordMakeAStraightRunningCubic) {
    PathSegment s;
    s.makeCurve(v(0, 0, 0), v(10, 0, 0), v(2, 0, 0), v(5, 0, 0));
    EXPECT_NEAR(s.length, 10.0f, 1e-4f) << "the chord length";
    expectNear(s.startTangent, v(10, 0, 0), 1e-3f, "T0 = chord direction x length");
    expectNear(s.endTangent, v(10, 0, 0), 1e-3f, "T1");
    expectNear(s.pointAt(2.5f), v(2.5f, 0, 0), 1e-4f, "a point a quarter along");
    EXPECT_FLOAT_EQ(s.flatLength, s.length);
    EXPECT_EQ(s.curved, 1);
}

TEST(PathSegmentCurve, AQuarterTurnGetsItsRefinedArcLength) {
    const RoadPath p = quarterTurn();
    const PathSegment& s = p.segments[0];
    // The tolerance is far smaller than the step between the two passes, about 0.1, so the check
    // also fixes after which pass the refinement stops. The first pass changed the estimate by
    // about 5 %, the second by less than 1 %.
    EXPECT_NEAR(s.length, kQuarterLength, 2e-3f);
    EXPECT_FLOAT_EQ(p.length, s.length);
    expectNear(s.startTangent, v(kQuarterLength, 0, 0), 3e-3f, "T0 along the start direction, scaled by the length");
    // Because the tangents are scaled by the length, an error in it would also move the curve's
    // middle. That point is the mean of the ends plus (T0 - T1) / 8: x = 5 + 15.5512 / 8 = 6.9439
    // and z = 5 - 1.9439 = 3.0561.
    expectNear(s.endTangent, v(0, 0, kQuarterLength), 3e-3f, "T1");
    // The cubic at t = 0.5 with those tangents.
    expectNear(s.pointAt(0.5f * s.length), v(6.9439f, 0, 3.0561f), 2e-3f, "the curve's middle");
    expectNear(s.pointAt(s.length), v(10, 0, 10), 1e-4f, "the end point");
    expectNear(s.tangentAt(0.0f), v(1, 0, 0), 1e-5f, "unit tangent at the start");
    expectNear(s.tangentAt(s.length), v(0, 0, 1), 1e-5f, "unit tangent at the end");
    expectNear(s.normalAt(s.length), v(-1, 0, 0), 1e-5f, "(-z, 0, x) of the end direction");
    // Extrapolated past the end: the cubic beyond t = 1, not the end point.
    const Vector3 beyond = s.pointAt(1.2f * s.length);
    // At t = 1.2 the cubic gives z of about 13.1, so the bound of 10.5 clearly rules out a result
    // held at the end point, where z is 10.
    EXPECT_GT(beyond.z, 10.5f);
    expectNear(p.startDirection, v(1, 0, 0), 1e-6f, "start direction");
    expectNear(p.endDirection, v(0, 0, 1), 1e-6f, "a curve's end direction is its end tangent");
}

// A line uses the two tangent fields differently from a curve: the first holds the unit direction
// and the second the unit normal. The step is (3, 4, 4), so the flat length is 5 from x and z
// alone, and the normal is (-4, 0, 3) / 5, unaffected by the climb.
TEST(PathSegmentCurve, ALineKeepsItsDirectionAndNormal) {
    PathSegment s;
    s.makeLine(v(1, 0, 1), v(4, 4, 5));
    EXPECT_FLOAT_EQ(s.length, std::sqrt(9.0f + 16.0f + 16.0f));
    EXPECT_FLOAT_EQ(s.flatLength, 5.0f);
    expectNear(s.startTangent, v(3 / s.length, 4 / s.length, 4 / s.length), 1e-6f, "unit direction");
    expectNear(s.endTangent, v(-0.8f, 0, 0.6f), 1e-6f, "the horizontal unit normal");
    EXPECT_EQ(s.curved, 0);
}

// A segment accepts a point that lies between the planes through its ends. At (45, 10) the first
// line is 10 m away and the second 5 m, so the second wins with 50 + 10 = 60. Its normal is -x,
// which makes the lateral +5 there and -2 at x = 52.
TEST(RoadPathProjection, StrictProjectionTakesTheNearestAcceptingSegment) {
    // An L: 50 m along +x, then 50 m along +z.
    RoadPath p = line(v(0, 0, 0), v(50, 0, 0));
    p.appendLine(v(50, 0, 0), v(50, 0, 50), 0.0f, 1.0f, 1, kNoSpeedLimit, kNoSpeedLimit, 0);
    struct Case {
        float x, z;
        float distance, lateral;
        const char* why;
    } cases[] = {
        {30, 5, 30, 5, "beside the first line"},
        {45, 10, 60, 5, "both accept; the second is nearer and counts the first one's length"},
        {40, 10, 40, 10, "a tie goes to the first segment"},
        {52, 30, 80, -2, "the second line's normal is -x"},
    };
    for (const Case& c : cases) {
        float distance = -1.0f, lateral = -1.0f;
        ASSERT_TRUE(p.projectStrict(c.x, c.z, &distance, &lateral)) << c.why;
        EXPECT_NEAR(distance, c.distance, 1e-4f) << c.why;
        EXPECT_NEAR(lateral, c.lateral, 1e-4f) << c.why;
        float d2 = -1.0f, l2 = -1.0f;
        ASSERT_TRUE(p.project(c.x, c.z, &d2, &l2)) << c.why;
        EXPECT_NEAR(d2, c.distance, 1e-4f) << c.why << ": the lenient one agrees where a segment accepts";
        EXPECT_NEAR(l2, c.lateral, 1e-4f) << c.why;
    }
}

// When no segment accepts the point, project() falls back to the nearer end and gives the plain
// distance to it as the lateral, without a side. For (-10, 3) that is sqrt(100 + 9), and for (120,
// -4) sqrt(400 + 16), positive although z is negative.
TEST(RoadPathProjection, OutsideEveryPlaneOnlyTheLenientProjectionAnswers) {
    const RoadPath p = line(v(0, 0, 0), v(100, 0, 0));
    struct Case {
        float x, z;
        float distance, lateral;
    } cases[] = {
        {-10, 3, 0, std::sqrt(109.0f)},     // behind the start: the start point
        {120, -4, 100, std::sqrt(416.0f)},  // beyond the end: the end point, a non-negative distance
    };
    for (const Case& c : cases) {
        float distance = -1.0f, lateral = -1.0f, height = -1.0f;
        EXPECT_FALSE(p.projectStrict(c.x, c.z, &distance, &lateral)) << c.x;
        EXPECT_FALSE(p.heightAt(c.x, c.z, &height, &lateral)) << c.x;
        // This has to be checked before project() below, which does write to the same variables.
        EXPECT_EQ(distance, -1.0f) << "a failed projection writes nothing";
        ASSERT_TRUE(p.project(c.x, c.z, &distance, &lateral)) << c.x;
        EXPECT_NEAR(distance, c.distance, 1e-4f) << c.x;
        EXPECT_NEAR(lateral, c.lateral, 1e-4f) << c.x;
    }
    // A point as near to either end of a segment that refuses it takes the end.
    RoadPath steep = line(v(0, 0, 0), v(0, 0, 10));
    float distance = -1.0f, lateral = -1.0f;
    // The point (5, 25) is about 15.8 m from the line's end and 25.5 m from its start, so the
    // answer is the full length of 10.
    ASSERT_TRUE(steep.project(5.0f, 5.0f + 20.0f, &distance, &lateral));
    EXPECT_FLOAT_EQ(distance, 10.0f);
}

// The queries use the x and z of the reset point itself, so even a point lying exactly on the
// path's ends gets no answer without a segment. The outputs start with distinct values to show
// that they are left untouched.
TEST(RoadPathProjection, APathWithoutSegmentsAnswersNothing) {
    RoadPath p;
    p.reset(v(1, 2, 3), v(0, 0, 2));
    float distance = 7.0f, lateral = 8.0f, height = 9.0f;
    EXPECT_FALSE(p.project(1.0f, 3.0f, &distance, &lateral));
    EXPECT_FALSE(p.projectStrict(1.0f, 3.0f, &distance, &lateral));
    EXPECT_FALSE(p.heightAt(1.0f, 3.0f, &height, &lateral));
    EXPECT_EQ(distance, 7.0f);
    EXPECT_EQ(lateral, 8.0f);
    EXPECT_EQ(height, 9.0f);
    expectNear(p.startDirection, v(0, 0, 1), 0.0f, "reset normalises the direction");
    expectNear(p.endPoint, v(1, 2, 3), 0.0f, "reset puts both ends at the point");
}

// A round trip: a point is built from a distance and a signed offset, and the projection has to
// return both. The tolerances are wider than for lines, 0.05 along the curve and 0.02 across it.
TEST(RoadPathProjection, PointsOnACurveProjectOntoIt) {
    const RoadPath p = quarterTurn();
    const PathSegment& s = p.segments[0];
    for (float share : {0.2f, 0.5f, 0.8f}) {
        const float along = share * s.length;
        for (float offset : {0.0f, 1.5f, -1.5f}) {
            const Vector3 q = s.offsetPointAt(along, offset);
            float distance = -1.0f, lateral = 0.0f;
            ASSERT_TRUE(p.projectStrict(q.x, q.z, &distance, &lateral)) << share << " " << offset;
            EXPECT_NEAR(distance, along, 0.05f) << share << " " << offset;
            EXPECT_NEAR(lateral, offset, 0.02f) << share << " " << offset;
        }
    }
    float distance = 0.0f, lateral = 0.0f;
    // The curve starts at x = 0 heading +x and ends at z = 10 heading +z, so x = -1 lies behind
    // the first plane and z = 11 beyond the second.
    EXPECT_FALSE(p.projectStrict(-1.0f, 5.0f, &distance, &lateral)) << "behind the start plane";
    EXPECT_FALSE(p.projectStrict(5.0f, 11.0f, &distance, &lateral)) << "beyond the end plane";
}

// The height follows the share of the horizontal run: at x = 25 of 100 it is a quarter of the 10 m
// rise, 2.5. The cases at x = 0 and x = 100 show that both end planes still belong to the segment,
// while 100.5 is refused.
TEST(RoadPathHeight, HeightsFollowTheSlopeAndLinesGiveAbsoluteDistances) {
    // Rises 10 m over 100 m of x.
    const RoadPath slope = line(v(0, 0, 0), v(100, 10, 0));
    struct Case {
        float x, z;
        float height, lateral;
    } cases[] = {
        {25, 3, 2.5f, 3},
        {25, -3, 2.5f, 3},  // never negative on a line
        {100, 0, 10, 0},
        {0, 1, 0, 1},
    };
    for (const Case& c : cases) {
        float height = -1.0f, lateral = -1.0f;
        ASSERT_TRUE(slope.heightAt(c.x, c.z, &height, &lateral)) << c.x << " " << c.z;
        EXPECT_NEAR(height, c.height, 1e-4f) << c.x << " " << c.z;
        EXPECT_NEAR(lateral, c.lateral, 1e-4f) << c.x << " " << c.z;
    }
    float height = 0.0f, lateral = 0.0f;
    EXPECT_FALSE(slope.heightAt(100.5f, 0.0f, &height, &lateral));

    // A curve that climbs: its lateral keeps its sign.
    RoadPath climb;
    climb.appendCurve(v(0, 0, 0), v(10, 4, 10), v(1, 0, 0), v(0, 0, 1), 0.0f, 1.0f, 1, kNoSpeedLimit, kNoSpeedLimit, 0);
    const PathSegment& s = climb.segments[0];
    const Vector3 outside = s.offsetPointAt(0.5f * s.length, -2.0f);
    ASSERT_TRUE(climb.heightAt(outside.x, outside.z, &height, &lateral));
    EXPECT_NEAR(lateral, -2.0f, 0.05f);
    // The height is that of the curve's centre line at the projected distance; the sideways offset
    // does not change it.
    EXPECT_NEAR(height, s.pointAt(0.5f * s.length).y, 0.05f);
}

// The end at (10, 0, 0) and the other's start at (20, 0, 10) are about 14 m apart, so a curved
// segment is put between them. It has no attributes of its own and takes the smaller value of its
// two neighbours.
TEST(RoadPathAppend, AppendingAPathJoinsItWithACurveWhenItDoesNotTouch) {
    RoadPath p;
    p.appendLine(v(0, 0, 0), v(10, 0, 0), 3.5f, 0.9f, 1, kNoSpeedLimit, kNoSpeedLimit, 0);
    expectNear(p.endDirection, v(-1, 0, 0), 0.0f, "a line's end direction points back along it");
    RoadPath other;
    other.appendLine(v(20, 0, 10), v(40, 0, 10), 1.75f, 0.6f, 1, kNoSpeedLimit, kNoSpeedLimit, 0);
    p.appendPath(other, false);
    ASSERT_EQ(p.segmentCount(), 3);
    const PathSegment& join = p.segments[1];
    EXPECT_EQ(join.curved, 1);
    expectNear(join.start, v(10, 0, 0), 0.0f, "from the end");
    expectNear(join.end, v(20, 0, 10), 0.0f, "to the other's start");
    EXPECT_FLOAT_EQ(join.halfWidth, 1.75f) << "the smaller half width";
    EXPECT_FLOAT_EQ(join.speedFactor, 0.6f) << "the smaller speed factor";
    EXPECT_NEAR(p.length, 10.0f + join.length + 20.0f, 1e-4f);
    expectNear(p.endPoint, v(40, 0, 10), 0.0f, "end point");
    expectNear(p.endDirection, other.endDirection, 0.0f, "end direction");
    // 5 m past the join lies 5 m into the appended line, at x = 20 + 5 = 25.
    expectNear(p.centerAt(10.0f + join.length + 5.0f), v(25, 0, 10), 1e-3f, "distances run on into the other");
}

// The squared gap is compared with 0.001, so the limit is a distance of about 0.032 m.
TEST(RoadPathAppend, AnEndWithinTheToleranceNeedsNoJoin) {
    RoadPath p = line(v(0, 0, 0), v(10, 0, 0));
    // 0.02 m away: 0.0004 squared, under 0.001.
    const RoadPath other = line(v(10.02f, 0, 0), v(30, 0, 0));
    p.appendPath(other, false);
    EXPECT_EQ(p.segmentCount(), 2);
    // The tolerated gap is not added to the length: 10 + 19.98 = 29.98, although the path now ends
    // at x = 30.
    EXPECT_NEAR(p.length, 10.0f + other.length, 1e-5f);
    // 0.04 m away: 0.0016, over it.
    RoadPath q = line(v(0, 0, 0), v(10, 0, 0));
    q.appendPath(line(v(10.04f, 0, 0), v(30, 0, 0)), false);
    EXPECT_EQ(q.segmentCount(), 3);
}

// Reversing takes the segments in the opposite order and turns each one round, so the 20 m line
// comes first and the quarter turn second.
TEST(RoadPathAppend, AReversedPathRunsTheSameCurveBackwards) {
    RoadPath other = quarterTurn();
    other.appendLine(v(10, 0, 10), v(10, 0, 30), 2.0f, 1.0f, 1, kNoSpeedLimit, kNoSpeedLimit, 5);
    RoadPath back;
    back.appendPath(other, true);
    ASSERT_EQ(back.segmentCount(), 2);
    expectNear(back.startPoint, other.endPoint, 0.0f, "an empty path starts at the other's end");
    expectNear(back.startDirection, v(-other.endDirection.x, -other.endDirection.y, -other.endDirection.z), 0.0f,
               "and heads against its end direction");
    expectNear(back.endPoint, v(0, 0, 0), 0.0f, "end point");
    expectNear(back.endDirection, v(-1, 0, 0), 1e-6f, "against the other's start direction");
    EXPECT_FLOAT_EQ(back.length, other.length);
    EXPECT_EQ(back.segments[0].curved, 0);
    EXPECT_EQ(back.segments[0].routeMark, 5) << "attributes travel with their segments";
    expectNear(back.segments[0].startTangent, v(0, 0, -1), 0.0f, "a line's direction is flipped");
    expectNear(back.segments[0].endTangent, v(1, 0, 0), 0.0f, "and its normal");
    // Running a cubic backwards swaps its ends and its tangents and negates the tangents, which
    // leaves the shape unchanged.
    const PathSegment& fore = other.segments[0];
    const PathSegment& turned = back.segments[1];
    expectNear(turned.startTangent, v(-fore.endTangent.x, -fore.endTangent.y, -fore.endTangent.z), 0.0f,
               "T0 = -(the old T1)");
    // The distances 0, 3 and 12 lie on the line, 20 is the boundary, and 27 and the full length
    // lie on the curve, so both kinds of reversed segment are compared with the original.
    for (float d : {0.0f, 3.0f, 12.0f, 20.0f, 27.0f, back.length}) {
        expectNear(back.centerAt(d), other.centerAt(other.length - d), 2e-4f, "the point at " + std::to_string(d));
    }
}

// Source and target are the same object, so appending must copy only the segments present at the
// start and must not be disturbed by its own additions. No join is needed, because the reversed
// copy begins at (10, 0, 0), where the path ends.
TEST(RoadPathAppend, AppendingAPathToItselfDoublesIt) {
    RoadPath p = line(v(0, 0, 0), v(10, 0, 0));
    p.appendPath(p, true);
    ASSERT_EQ(p.segmentCount(), 2) << "the reversed copy starts where the path ends";
    EXPECT_FLOAT_EQ(p.length, 20.0f);
    expectNear(p.endPoint, v(0, 0, 0), 0.0f, "back at the start");
}

TEST(RoadPathFile, APathReadsBackFromItsRecords) {
    RoadNetworkDescription net;
    LaneRecord lane;
    lane.path = {curveSegment(v(0, 0, 0), v(10, 0, 10), v(15, 0, 0), v(0, 0, 15)), lineSegment(v(10, 0, 10), v(10, 0, 30))};
    net.lanes.push_back(lane);
    const std::string image = writeRoadNetwork(net);
    RoadPath p;
    // With no crossings or roads, the lane's record follows directly after the 20 byte header, and
    // its path starts 85 bytes into the record. read() gets no size, so the segment count and the
    // segments must be complete at that address.
    p.read(reinterpret_cast<const std::uint8_t*>(image.data()) + 20 + 85);
    ASSERT_EQ(p.segmentCount(), 2);
    EXPECT_FLOAT_EQ(p.length, lane.path[0].length + 20.0f);
    expectNear(p.startDirection, v(1, 0, 0), 1e-6f, "the first T0, normalised");
    expectNear(p.endDirection, v(0, 0, -1), 1e-6f, "a straight last segment: -T0");
    EXPECT_FLOAT_EQ(p.segments[0].speedFactor, 1.0f);
    EXPECT_EQ(p.segments[0].routeFlag, 1);
    EXPECT_FLOAT_EQ(p.segments[1].endSpeedLimit, kNoSpeedLimit);

    lane.path.pop_back();
    // The description holds its own copy of the lane, so the shortened one has to be stored again
    // before writing. The curve is now the last segment, which changes how the end direction is
    // derived.
    net.lanes[0] = lane;
    const std::string curved = writeRoadNetwork(net);
    p.read(reinterpret_cast<const std::uint8_t*>(curved.data()) + 20 + 85);
    expectNear(p.endDirection, v(0, 0, 1), 1e-6f, "a curved last segment: its T1, normalised");
}

}  // namespace
