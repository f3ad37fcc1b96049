// Road paths: the one curve type of the road network. A RoadPath is a chain of PathSegments, each
// a straight piece or a cubic Hermite curve, with its start and end point and direction and its
// total length. Lanes, roads, the turns through crossings, routes, AI splines and walkways are all
// RoadPaths.
//
// Coordinates are world metres, y up; "horizontal" means the x-z plane. A segment's length is its
// arc length (curves) or 3-D length (lines); distances along a path are measured in it.
//
// Queries by distance d along the path first normalise d: a negative d counts back from the end
// (modulo the length), then d walks the segments; a d at a boundary belongs to the next segment,
// and a d beyond the end is answered by the last segment, extrapolated. Queries by world point
// project (x, z) onto the segments: projectStrict and heightAt take only segments whose start and
// end planes hold the point; project also lets a segment that refuses offer its nearer end point,
// so it answers for any point while the path has a segment.
//
// The distance queries allocate nothing and walk the segment array linearly; building a curve
// (makeCurve) is the only costly operation. A path without segments answers every query with
// zeros (and the projections with false).
//
// File form (inside a road network file, little-endian, packed): u32 segment count N, then N
// segment records of 57 bytes: start, end, startTangent, endTangent (3 x f32 each), length,
// flatLength (f32), curved (u8). The reader in road_network_read.cpp checks the image; read()
// here takes a span that holds the whole path.
#pragma once

#include "runtime/math/vector.h"

#include <cstddef>
#include <cstdint>
#include <vector>

inline constexpr std::size_t kPathSegmentBytes = 57;
// The attributes of segments that no route set: no speed limit, route flag 1.
inline constexpr float kNoSpeedLimit = 10000.0f;

struct PathSegment {
    Vector3 start{0.0f, 0.0f, 0.0f};         // P0
    Vector3 end{0.0f, 0.0f, 0.0f};           // P1
    // Curved: the Hermite tangents T0 and T1 (their length is about the segment's). Straight: the
    // unit direction P0 -> P1 and the horizontal unit normal (-dz, 0, dx) of that direction.
    Vector3 startTangent{0.0f, 0.0f, 0.0f};
    Vector3 endTangent{0.0f, 0.0f, 0.0f};
    float length = 0.0f;                      // m
    float flatLength = 0.0f;                  // m; a curve built here keeps its arc length
    std::uint8_t curved = 0;
    // Route attributes.
    float halfWidth = 0.0f;                   // m, usable lanes x 1.75
    float speedFactor = 1.0f;
    std::int32_t routeFlag = 1;
    float endSpeedLimit = kNoSpeedLimit;      // m/s
    float startSpeedLimit = kNoSpeedLimit;    // m/s
    std::int32_t routeMark = 0;

    // By distance s from the start (not clamped: a curve is extrapolated past its ends).
    Vector3 pointAt(float s) const;
    // The unit direction of travel along the segment.
    Vector3 tangentAt(float s) const;
    // The horizontal unit normal; positive lateral offsets lie on its side.
    Vector3 normalAt(float s) const;
    Vector3 offsetPointAt(float s, float lateral) const;

    void makeLine(const Vector3& a, const Vector3& b);
    void makeCurve(const Vector3& a, const Vector3& b, const Vector3& directionA, const Vector3& directionB);
    // The curve's length as the sum of 100 chords; stores it in length.
    void measureArc();

    // Projects (x, z): false when the point lies outside the segment's start and end planes.
    bool project(float x, float z, float* along, float* lateral) const;
    // The same acceptance; the height of the path at the point and the lateral distance (a line's
    // is never negative, a curve's is signed).
    bool projectHeight(float x, float z, float* height, float* lateral) const;

    // The 57 bytes of a record at p; the route attributes get their defaults.
    void read(const std::uint8_t* p);

private:
    Vector3 derivative(float t) const;
    // The curve parameter of the point nearest (x, z), by the iteration of project.
    float nearestOnCurve(float x, float z, float a0, float a1) const;
    // Whether (x, z) lies between the start and end planes; a0 and a1 are its distances from them.
    bool betweenPlanes(float x, float z, float* a0, float* a1) const;
    // A curve's projection: the distance along it, the nearest point and the signed lateral.
    bool projectCurve(float x, float z, float* along, Vector3* point, float* lateral) const;
};

class RoadPath {
public:
    RoadPath() = default;

    void init();
    void freeSegments();
    // Reads a path image of at least 4 + 57 N bytes (the caller checked its size).
    void read(const std::uint8_t* p);

    void reset(const Vector3& point, const Vector3& direction);
    void appendCurve(const Vector3& p0, const Vector3& p1, const Vector3& d0, const Vector3& d1, float halfWidth,
                     float speedFactor, std::int32_t routeFlag, float endSpeedLimit, float startSpeedLimit,
                     std::int32_t routeMark);
    void appendCurveTo(const Vector3& p1, const Vector3& d1, float halfWidth, float speedFactor, std::int32_t routeFlag,
                       float endSpeedLimit, float startSpeedLimit, std::int32_t routeMark);
    void appendLine(const Vector3& p0, const Vector3& p1, float halfWidth, float speedFactor, std::int32_t routeFlag,
                    float endSpeedLimit, float startSpeedLimit, std::int32_t routeMark);
    void appendPath(const RoadPath& other, bool reversed);

    // The segment that answers distance d, with d reduced to a distance on it; 0 without segments.
    int locate(float* distance) const;
    Vector3 centerAt(float d) const;
    Vector3 pointAt(float d, float lateral) const;
    Vector3 directionAt(float d) const;
    Vector3 normalAt(float d) const;
    float segmentValueAt(float d) const;
    float speedFactorAt(float d) const;
    std::int32_t routeFlagAt(float d) const;
    std::int32_t routeMarkAt(float d) const;
    float speedLimitAt(float d) const;
    void setHalfWidth(float value);

    bool projectStrict(float x, float z, float* distance, float* lateral) const;
    bool project(float x, float z, float* distance, float* lateral) const;
    bool heightAt(float x, float z, float* height, float* lateral) const;

    int segmentCount() const { return static_cast<int>(segments.size()); }

    std::vector<PathSegment> segments;
    Vector3 startPoint{0.0f, 0.0f, 0.0f};
    Vector3 endPoint{0.0f, 0.0f, 0.0f};
    Vector3 startDirection{0.0f, 0.0f, 0.0f};  // unit, the direction of travel at the start
    // Unit: a curved last segment's end tangent, a straight one's reverse direction (pointing back).
    Vector3 endDirection{0.0f, 0.0f, 0.0f};
    float length = 0.0f;

private:
    // The segment for distance d (reduced), or null without segments.
    const PathSegment* segmentAt(float* d) const;
    PathSegment& grow();
};
