/*
 * Builds, joins and queries chains of straight and Hermite pieces. The append calls make a segment
 * with makeLine or makeCurve, stamp its route attributes and keep the path's ends, directions and
 * total length in step with the array; code that edits the array directly has to do that itself.
 * Distance queries go through segmentAt and locate, which turn a path distance into a segment and
 * a distance on it, and then ask that segment. Point queries try the segments one after another
 * and keep the answer with the smallest absolute lateral.
 */
#include "world/roads/road_path.h"

#include "runtime/core/byteorder.h"

#include <cmath>

namespace {

// Iteration limits: a curve's length settles in a few passes and a projection in a few dozen
// steps; the limits only keep values far outside any map from looping for long.
constexpr int kArcPasses = 64;
constexpr int kProjectSteps = 256;
// One measuring pass evaluates the curve 101 times, so passes times chords bounds the cost of
// makeCurve.
constexpr int kArcChords = 100;

Vector3 make(float x, float y, float z) { return Vector3{x, y, z}; }
Vector3 sum(const Vector3& a, const Vector3& b) { return make(a.x + b.x, a.y + b.y, a.z + b.z); }
Vector3 diff(const Vector3& a, const Vector3& b) { return make(a.x - b.x, a.y - b.y, a.z - b.z); }
Vector3 times(const Vector3& v, float s) { return make(v.x * s, v.y * s, v.z * s); }
Vector3 negated(const Vector3& v) { return make(-v.x, -v.y, -v.z); }
Vector3 unit(Vector3 v) {
    v.normalize();
    return v;
}
float flatDistance(float x, float z, const Vector3& p) { return std::hypot(x - p.x, z - p.z); }

// The horizontal unit of (x, z), left as it is when not longer than the threshold.
void flatUnit(float* x, float* z, float threshold) {
    // The threshold keeps a nearly vertical direction from being divided by almost nothing; such a
    // vector keeps its tiny length.
    const float len = std::sqrt(*x * *x + *z * *z);
    if (len > threshold) {
        *x /= len;
        *z /= len;
    }
}

Vector3 readVector(const std::uint8_t* p) { return make(readF32(p), readF32(p + 4), readF32(p + 8)); }

// The route attributes of segments that no route set.
void defaultAttributes(PathSegment& s) {
    // halfWidth is left alone here: read() clears it itself, and the append calls set it through
    // setAttributes.
    s.speedFactor = 1.0f;
    s.routeFlag = 1;
    s.endSpeedLimit = s.startSpeedLimit = kNoSpeedLimit;
    s.routeMark = 0;
}

// Has to run after makeLine or makeCurve, because both end by writing the defaults over these
// fields.
void setAttributes(PathSegment& s, float halfWidth, float speedFactor, std::int32_t routeFlag, float endSpeedLimit,
                   float startSpeedLimit, std::int32_t routeMark) {
    s.halfWidth = halfWidth;
    s.speedFactor = speedFactor;
    s.routeFlag = routeFlag;
    s.endSpeedLimit = endSpeedLimit;
    s.startSpeedLimit = startSpeedLimit;
    s.routeMark = routeMark;
}

}  // namespace

// ---- Segments ---------------------------------------------------------------------------------

Vector3 PathSegment::derivative(float t) const {
    // Derivatives of the basis functions in pointAt, by the parameter t and not by distance. At t
    // = 0 the result is startTangent and at t = 1 endTangent, so its size is about the segment's
    // length and callers normalise it.
    const float d00 = 6 * t * t - 6 * t, d01 = 6 * t - 6 * t * t;
    const float d10 = 3 * t * t - 4 * t + 1, d11 = 3 * t * t - 2 * t;
    return make(d00 * start.x + d01 * end.x + d10 * startTangent.x + d11 * endTangent.x,
                d00 * start.y + d01 * end.y + d10 * startTangent.y + d11 * endTangent.y,
                d00 * start.z + d01 * end.z + d10 * startTangent.z + d11 * endTangent.z);
}

Vector3 PathSegment::pointAt(float s) const {
    // A line's startTangent is a 3-D unit vector, so s counts metres along the slope, not on the
    // map.
    if (!curved) return sum(start, times(startTangent, s));
    // Distance maps linearly to the parameter: s = length / 2 gives t = 0.5 even where the curve
    // bends unevenly, so equal steps in s are only roughly equal steps on the curve. The division
    // needs a length other than 0.
    const float t = s / length;
    const float t2 = t * t, t3 = t2 * t;
    const float h00 = 2 * t3 - 3 * t2 + 1, h01 = 3 * t2 - 2 * t3, h10 = t3 - 2 * t2 + t, h11 = t3 - t2;
    return make(h00 * start.x + h01 * end.x + h10 * startTangent.x + h11 * endTangent.x,
                h00 * start.y + h01 * end.y + h10 * startTangent.y + h11 * endTangent.y,
                h00 * start.z + h01 * end.z + h10 * startTangent.z + h11 * endTangent.z);
}

Vector3 PathSegment::tangentAt(float s) const {
    if (!curved) return startTangent;
    return unit(derivative(s / length));
}

Vector3 PathSegment::normalAt(float s) const {
    // A line keeps its ready-made normal in endTangent; only a curve has to derive one.
    if (!curved) return endTangent;
    const Vector3 d = derivative(s / length);
    Vector3 n = make(-d.z, 0.0f, d.x);
    const float flat = std::sqrt(d.x * d.x + d.z * d.z);
    // A vertical direction has no horizontal normal: n stays zero, and offsetPointAt then returns
    // the centre point whatever the lateral.
    if (flat != 0.0f) n = times(n, 1.0f / flat);
    return n;
}

Vector3 PathSegment::offsetPointAt(float s, float lateral) const {
    return sum(pointAt(s), times(normalAt(s), lateral));
}

void PathSegment::makeLine(const Vector3& a, const Vector3& b) {
    start = a;
    end = b;
    curved = 0;
    const Vector3 d = diff(b, a);
    startTangent = unit(d);
    // For a line towards +x this gives the normal +z.
    endTangent = unit(make(-d.z, 0.0f, d.x));
    length = d.length();
    flatLength = std::sqrt(d.x * d.x + d.z * d.z);
    defaultAttributes(*this);
}

void PathSegment::makeCurve(const Vector3& a, const Vector3& b, const Vector3& directionA, const Vector3& directionB) {
    start = a;
    end = b;
    curved = 1;
    const Vector3 chord = unit(diff(b, a));
    const Vector3 da = unit(directionA), db = unit(directionB);
    startTangent = da;
    endTangent = db;
    const float l = diff(a, b).length();
    // The tangents are still unit vectors here, so k0 and k1 both come to 1 / sqrt(l): the longer
    // the chord, the less the end directions stretch the first estimate.
    const float k0 = std::sqrt(startTangent.length() / l), k1 = std::sqrt(endTangent.length() / l);
    // (1 + cos) / 2 is the squared cosine of half the angle between an end direction and the
    // chord. The test before each root keeps a value rounded below zero from turning into NaN.
    const float c0 = (1.0f + da.dot(chord)) * 0.5f, c1 = (1.0f + db.dot(chord)) * 0.5f;
    const float s0 = c0 > 0.0f ? std::sqrt(c0) : 0.0f, s1 = c1 > 0.0f ? std::sqrt(c1) : 0.0f;
    // First estimate of the length. With l = 100 and both directions at right angles to the chord,
    // k is 0.1 and s0 and s1 are 0.707, each factor is 0.971 and the estimate is about 106.
    // Directions along the chord leave it at l.
    length = l / ((1.0f - k0 * (1.0f - s0)) * (1.0f - k1 * (1.0f - s1)));
    startTangent = times(startTangent, length);
    endTangent = times(endTangent, length);
    // The tangents should be as long as the arc, but the arc depends on the tangents. Each pass
    // measures the arc, rescales the tangents by the same ratio and stops once the length changed
    // by at most 1 %.
    for (int pass = 0; pass < kArcPasses; ++pass) {
        const float old = length;
        measureArc();
        // Leaves before dividing by a zero or NaN old length, or scaling the tangents by a result
        // that is not finite.
        if (!(old != 0.0f) || !std::isfinite(length)) break;
        startTangent = times(startTangent, length / old);
        endTangent = times(endTangent, length / old);
        if (std::fabs((length - old) / old) <= 0.01f) break;
    }
    flatLength = length;
    defaultAttributes(*this);
}

void PathSegment::measureArc() {
    // With length at 1, pointAt's distance argument is the curve parameter itself, so the loop can
    // step it from 0 to 1. The real length goes in only after the last call.
    length = 1.0f;
    float total = 0.0f;
    Vector3 last = pointAt(0.0f);
    for (int i = 1; i <= kArcChords; ++i) {
        const Vector3 p = pointAt(static_cast<float>(i) / kArcChords);
        total += diff(p, last).length();
        last = p;
    }
    length = total;
}

bool PathSegment::betweenPlanes(float x, float z, float* a0, float* a1) const {
    // The end tangent is negated so that both distances grow towards the inside of the segment.
    // Only x and z count, so height never affects acceptance.
    float u0x = startTangent.x, u0z = startTangent.z;
    float u1x = -endTangent.x, u1z = -endTangent.z;
    flatUnit(&u0x, &u0z, 1e-5f);
    flatUnit(&u1x, &u1z, 1e-5f);
    *a0 = u0x * (x - start.x) + u0z * (z - start.z);
    *a1 = u1x * (x - end.x) + u1z * (z - end.z);
    return *a0 >= 0.0f && *a1 >= 0.0f;
}

float PathSegment::nearestOnCurve(float x, float z, float a0, float a1) const {
    // First guess: split the length in the ratio of the plane distances. With a0 = 30, a1 = 10 and
    // length = 40 the search starts at s = 30. When both are 0 it starts at the beginning.
    float s = a0 + a1 > 0.0f ? a0 * length / (a0 + a1) : 0.0f;
    float f = 1.0f, previous = 0.0f;
    for (int step = 0; step < kProjectSteps; ++step) {
        const Vector3 c = pointAt(s), t = tangentAt(s);
        // How far the point lies ahead of (positive) or behind (negative) the current curve point,
        // measured along the tangent. At the nearest point this is about 0, and until then it
        // serves as the step in metres.
        const float e = (x - c.x) * t.x + (z - c.z) * t.z;
        if (!(std::fabs(e) >= 0.01f)) break;  // near enough, or not a number
        // A change of sign means the last step overshot, so steps shrink by a tenth each time; the
        // 22nd reversal brings f below 0.1 and ends the search. previous starts at 0, so the first
        // step never counts as a reversal.
        if (e * previous < 0.0f) {
            f *= 0.9f;
            if (f < 0.1f) break;
        }
        previous = e;
        const float next = s + f * e;
        // Steps past an end are clamped to it. Wanting to leave again from that same end means no
        // better point lies on the segment, so the search stops there.
        if (next < 0.0f) {
            if (s == 0.0f) break;
            s = 0.0f;
        } else if (next > length) {
            if (s == length) break;
            s = length;
        } else {
            s = next;
        }
    }
    return s;
}

bool PathSegment::projectCurve(float x, float z, float* along, Vector3* point, float* lateral) const {
    float a0 = 0.0f, a1 = 0.0f;
    // A refusal leaves the outputs unwritten.
    if (!betweenPlanes(x, z, &a0, &a1)) return false;
    const float s = nearestOnCurve(x, z, a0, a1);
    const Vector3 c = pointAt(s), n = normalAt(s);
    *along = s;
    *point = c;
    *lateral = n.x * (x - c.x) + n.z * (z - c.z);
    return true;
}

bool PathSegment::project(float x, float z, float* along, float* lateral) const {
    if (!curved) {
        float ux = startTangent.x, uz = startTangent.z;
        flatUnit(&ux, &uz, 1e-5f);
        // a is a horizontal distance and is stretched to the slope for the result: with flatLength
        // 40 and length 50, a = 20 gives along = 25.
        const float a = ux * (x - start.x) + uz * (z - start.z);
        if (a < 0.0f || a > flatLength) return false;
        // A line without horizontal extent holds only its start point.
        *along = flatLength > 0.0f ? a / flatLength * length : 0.0f;
        *lateral = endTangent.x * (x - start.x) + endTangent.z * (z - start.z);
        return true;
    }
    Vector3 c;
    return projectCurve(x, z, along, &c, lateral);
}

bool PathSegment::projectHeight(float x, float z, float* height, float* lateral) const {
    if (!curved) {
        const float flat = std::sqrt(startTangent.x * startTangent.x + startTangent.z * startTangent.z);
        // The line's horizontal length, rebuilt from the unit direction. Checking it first also
        // protects the divisions by flat and h below.
        const float h = flat * length;
        // A vertical or empty line has no horizontal extent to stand on.
        if (!(h > 0.0f)) return false;
        const float ux = startTangent.x / flat, uz = startTangent.z / flat;
        const float a = ux * (x - start.x) + uz * (z - start.z);
        // Inside the line the height is blended by a / h: from y = 10 to y = 14, a quarter of the
        // way gives 11.
        if (a < 0.0f || a > h) return false;
        *height = (1.0f - a / h) * start.y + (a / h) * end.y;
        *lateral = std::fabs(ux * (z - start.z) - uz * (x - start.x));
        return true;
    }
    float along = 0.0f;
    Vector3 c;
    if (!projectCurve(x, z, &along, &c, lateral)) return false;
    *height = c.y;
    return true;
}

// Fields are read one by one at their packed offsets, since PathSegment has another layout in
// memory. Any nonzero byte at 56 makes the segment a curve.
void PathSegment::read(const std::uint8_t* p) {
    start = readVector(p);
    end = readVector(p + 12);
    startTangent = readVector(p + 24);
    endTangent = readVector(p + 36);
    length = readF32(p + 48);
    flatLength = readF32(p + 52);
    curved = p[56];
    // The record carries no half width, so it stays 0 until setHalfWidth or a direct write
    // supplies one.
    halfWidth = 0.0f;
    defaultAttributes(*this);
}

// ---- Paths ------------------------------------------------------------------------------------

void RoadPath::init() {
    freeSegments();
    startPoint = endPoint = startDirection = endDirection = make(0.0f, 0.0f, 0.0f);
}

void RoadPath::freeSegments() {
    // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
    std::vector<PathSegment>().swap(segments);
    length = 0.0f;
}

void RoadPath::read(const std::uint8_t* p) {
    const std::uint32_t count = readU32(p);
    segments.assign(count, PathSegment{});
    length = 0.0f;
    for (std::uint32_t i = 0; i < count; ++i) {
        // Record i starts after the count: record 2 is at 4 + 2 * 57 = 118.
        segments[i].read(p + 4 + i * kPathSegmentBytes);
        length += segments[i].length;
    }
    // front() and back() must not be called on an empty vector.
    if (segments.empty()) {
        startPoint = endPoint = startDirection = endDirection = make(0.0f, 0.0f, 0.0f);
        return;
    }
    const PathSegment& first = segments.front();
    const PathSegment& last = segments.back();
    startPoint = first.start;
    startDirection = unit(first.startTangent);
    endPoint = last.end;
    // A straight segment holds its normal in endTangent, so its direction has to come from
    // startTangent.
    endDirection = unit(last.curved ? last.endTangent : negated(last.startTangent));
}

// Leaves an empty path that remembers where and in which direction it begins, ready for
// appendCurveTo.
void RoadPath::reset(const Vector3& point, const Vector3& direction) {
    freeSegments();
    startPoint = endPoint = point;
    startDirection = endDirection = unit(direction);
}

// The reference holds only until the next append, which may move the array.
PathSegment& RoadPath::grow() {
    segments.emplace_back();
    return segments.back();
}

// The vectors come in by reference and grow() may move the array, so they must not refer into this
// path's own segments.
void RoadPath::appendCurve(const Vector3& p0, const Vector3& p1, const Vector3& d0, const Vector3& d1, float halfWidth,
                           float speedFactor, std::int32_t routeFlag, float endSpeedLimit, float startSpeedLimit,
                           std::int32_t routeMark) {
    // Asked before grow(), after which the path is never empty.
    const bool first = segments.empty();
    PathSegment& s = grow();
    s.makeCurve(p0, p1, d0, d1);
    setAttributes(s, halfWidth, speedFactor, routeFlag, endSpeedLimit, startSpeedLimit, routeMark);
    length += s.length;
    if (first) {
        startPoint = p0;
        // makeCurve scaled the tangents to the arc length, so they are normalised again for the
        // path's directions.
        startDirection = unit(s.startTangent);
    }
    endPoint = p1;
    endDirection = unit(s.endTangent);
}

// Starts at endPoint with endDirection as the start direction, so an earlier append, read() or
// reset() must have set both.
void RoadPath::appendCurveTo(const Vector3& p1, const Vector3& d1, float halfWidth, float speedFactor,
                             std::int32_t routeFlag, float endSpeedLimit, float startSpeedLimit,
                             std::int32_t routeMark) {
    const Vector3 from = endPoint, direction = endDirection;
    appendCurve(from, p1, direction, d1, halfWidth, speedFactor, routeFlag, endSpeedLimit, startSpeedLimit, routeMark);
}

void RoadPath::appendLine(const Vector3& p0, const Vector3& p1, float halfWidth, float speedFactor,
                          std::int32_t routeFlag, float endSpeedLimit, float startSpeedLimit, std::int32_t routeMark) {
    const bool first = segments.empty();
    PathSegment& s = grow();
    s.makeLine(p0, p1);
    setAttributes(s, halfWidth, speedFactor, routeFlag, endSpeedLimit, startSpeedLimit, routeMark);
    length += s.length;
    if (first) {
        startPoint = p0;
        startDirection = s.startTangent;
    }
    endPoint = p1;
    endDirection = negated(s.startTangent);
}

void RoadPath::appendPath(const RoadPath& other, bool reversed) {
    // other may be this path: what is taken of it is copied before anything is appended.
    const std::vector<PathSegment> added = other.segments;
    const Vector3 otherStart = other.startPoint, otherEnd = other.endPoint;
    const Vector3 otherStartDirection = other.startDirection, otherEndDirection = other.endDirection;
    const float otherLength = other.length;
    const Vector3 join = reversed ? other.endPoint : other.startPoint;
    const Vector3 joinDirection = reversed ? negated(other.endDirection) : other.startDirection;
    if (!segments.empty()) {
        // The limit is a squared distance: gaps up to about 3 cm are left as they are, wider ones
        // get a connecting curve.
        if (endPoint.distanceSquared(join) > 0.001f) {
            const PathSegment& last = segments.back();
            // Taken by value because appendCurve may move the array that last refers into. The
            // connection gets the narrower width and the lower speed factor of its two neighbours.
            float halfWidth = last.halfWidth, speedFactor = last.speedFactor;
            if (!added.empty()) {
                halfWidth = std::fmin(halfWidth, added.front().halfWidth);
                speedFactor = std::fmin(speedFactor, added.front().speedFactor);
            }
            const Vector3 from = endPoint, direction = endDirection;
            appendCurve(from, join, direction, joinDirection, halfWidth, speedFactor, 1, kNoSpeedLimit, kNoSpeedLimit, 0);
        }
    } else {
        // Without segments there is nothing to connect from: the joined end replaces any point set
        // by reset().
        startPoint = join;
        startDirection = joinDirection;
    }
    segments.reserve(segments.size() + added.size());
    if (!reversed) {
        segments.insert(segments.end(), added.begin(), added.end());
    } else {
        for (auto it = added.rbegin(); it != added.rend(); ++it) {
            // Running a Hermite curve backwards swaps its tangents and negates both. A line
            // negates its direction and its normal, so on either kind a positive lateral moves to
            // the other side of the road.
            PathSegment s = *it;
            std::swap(s.start, s.end);
            if (s.curved) {
                const Vector3 t0 = s.startTangent;
                s.startTangent = negated(s.endTangent);
                s.endTangent = negated(t0);
            } else {
                s.startTangent = negated(s.startTangent);
                s.endTangent = negated(s.endTangent);
            }
            segments.push_back(s);
        }
    }
    endPoint = reversed ? otherStart : otherEnd;
    endDirection = reversed ? negated(otherStartDirection) : otherEndDirection;
    // A connecting curve was already counted by appendCurve, so only the other path's length is
    // added.
    length += otherLength;
}

int RoadPath::locate(float* distance) const {
    const int count = segmentCount();
    float d = *distance;
    // With length 100, d = -250 leaves the remainder -50 and becomes 50. An exact multiple such as
    // -100 becomes 100, the end and not the start. The test for 0 avoids dividing by an empty
    // path's length.
    if (d < 0.0f) d = length != 0.0f ? length + (d - length * std::trunc(d / length)) : length + d;
    int i = 0;
    // With segments of 30 and 20, d = 30 gives segment 1 at 0, and d = 60 gives segment 1 at 30,
    // past its end. The last segment is never stepped over, and without segments the loop does not
    // run.
    while (i < count - 1 && d >= segments[static_cast<std::size_t>(i)].length) {
        d -= segments[static_cast<std::size_t>(i)].length;
        ++i;
    }
    *distance = d;
    return i;
}

const PathSegment* RoadPath::segmentAt(float* d) const {
    if (segments.empty()) return nullptr;
    return &segments[static_cast<std::size_t>(locate(d))];
}

// d is this method's own copy; segmentAt reduces it in place, so the second use of d is the
// distance on the segment. The queries below work the same way.
Vector3 RoadPath::centerAt(float d) const {
    const PathSegment* s = segmentAt(&d);
    return s ? s->pointAt(d) : make(0.0f, 0.0f, 0.0f);
}

Vector3 RoadPath::pointAt(float d, float lateral) const {
    const PathSegment* s = segmentAt(&d);
    return s ? s->offsetPointAt(d, lateral) : make(0.0f, 0.0f, 0.0f);
}

Vector3 RoadPath::directionAt(float d) const {
    const PathSegment* s = segmentAt(&d);
    return s ? s->tangentAt(d) : make(0.0f, 0.0f, 0.0f);
}

Vector3 RoadPath::normalAt(float d) const {
    const PathSegment* s = segmentAt(&d);
    return s ? s->normalAt(d) : make(0.0f, 0.0f, 0.0f);
}

// The value is the segment's half width.
float RoadPath::segmentValueAt(float d) const {
    const PathSegment* s = segmentAt(&d);
    return s ? s->halfWidth : 0.0f;
}

float RoadPath::speedFactorAt(float d) const {
    const PathSegment* s = segmentAt(&d);
    return s ? s->speedFactor : 0.0f;
}

std::int32_t RoadPath::routeFlagAt(float d) const {
    const PathSegment* s = segmentAt(&d);
    return s ? s->routeFlag : 0;
}

std::int32_t RoadPath::routeMarkAt(float d) const {
    const PathSegment* s = segmentAt(&d);
    return s ? s->routeMark : 0;
}

float RoadPath::speedLimitAt(float d) const {
    const PathSegment* s = segmentAt(&d);
    if (!s) return 0.0f;
    // A segment of no length has only its start.
    if (!(s->length != 0.0f)) return s->startSpeedLimit;
    // Linear between the two limits: from 10 to 20 over 40 m, d = 10 gives 12.5. Beyond the path's
    // end f exceeds 1 and the line simply continues.
    const float f = d / s->length;
    return (1.0f - f) * s->startSpeedLimit + f * s->endSpeedLimit;
}

void RoadPath::setHalfWidth(float value) {
    for (PathSegment& s : segments) s.halfWidth = value;
}

bool RoadPath::projectStrict(float x, float z, float* distance, float* lateral) const {
    bool found = false;
    float best = 0.0f, bestDistance = 0.0f, bestLateral = 0.0f, before = 0.0f;
    for (const PathSegment& s : segments) {
        float along = 0.0f, side = 0.0f;
        // Laterals are compared without sign, and a tie keeps the earlier segment.
        if (s.project(x, z, &along, &side) && (!found || std::fabs(side) < best)) {
            found = true;
            best = std::fabs(side);
            // before is the summed length of the segments already passed, which makes the result a
            // distance that locate accepts.
            bestDistance = before + along;
            bestLateral = side;
        }
        before += s.length;
    }
    if (found) {
        *distance = bestDistance;
        *lateral = bestLateral;
    }
    return found;
}

bool RoadPath::project(float x, float z, float* distance, float* lateral) const {
    if (segments.empty()) return false;
    bool found = false;
    float best = 0.0f, bestDistance = 0.0f, bestLateral = 0.0f, before = 0.0f;
    for (const PathSegment& s : segments) {
        float along = 0.0f, side = 0.0f;
        if (!s.project(x, z, &along, &side)) {
            // Here the lateral is the plain distance to the nearer end, never negative, and it
            // competes with the true laterals of the other segments.
            const float toStart = flatDistance(x, z, s.start), toEnd = flatDistance(x, z, s.end);
            along = toStart < toEnd ? 0.0f : s.length;
            side = std::fmin(toStart, toEnd);
        }
        if (!found || std::fabs(side) < best) {
            found = true;
            best = std::fabs(side);
            bestDistance = before + along;
            bestLateral = side;
        }
        before += s.length;
    }
    *distance = bestDistance;
    *lateral = bestLateral;
    return true;
}

// Where segments overlap on the map, as on a bridge, the horizontally closest one decides; height
// plays no part in the choice.
bool RoadPath::heightAt(float x, float z, float* height, float* lateral) const {
    bool found = false;
    float best = 0.0f, bestHeight = 0.0f, bestLateral = 0.0f;
    for (const PathSegment& s : segments) {
        float h = 0.0f, side = 0.0f;
        if (s.projectHeight(x, z, &h, &side) && (!found || std::fabs(side) < best)) {
            found = true;
            best = std::fabs(side);
            bestHeight = h;
            bestLateral = side;
        }
    }
    if (found) {
        *height = bestHeight;
        *lateral = bestLateral;
    }
    return found;
}
