/*
 * Serialises a road network description into a byte string and computes the geometry its records
 * carry. writeRoadNetwork passes the header, crossings, roads and lanes through one Out buffer,
 * whose size before each record is that record's file offset. lineSegment and curveSegment derive
 * lengths and tangents from end points, with the curve mathematics in Hermite, which fillSpanRows
 * also uses to find how far a lane reaches in x. The writer stores the fields as they stand, so
 * fillSpanRows has to run after the paths are set and before writing if the span rows are to match
 * them.
 */
#include "tools/road_network_writer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

namespace {

// Append-only, with no padding or alignment between fields, so bytes.size() is the offset of the
// next field.
class Out {
public:
    void u8(std::uint8_t v) { bytes.push_back(static_cast<char>(v)); }
    // Keeps the low 16 bits only: 0x12345 is written as 45 23.
    void u16(std::uint32_t v) {
        u8(static_cast<std::uint8_t>(v));
        u8(static_cast<std::uint8_t>(v >> 8));
    }
    void u32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) u8(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    void f32(float f) {
        std::uint32_t v = 0;
        // Copies the float's bit pattern, so the value is stored exactly and not converted to an
        // integer.
        std::memcpy(&v, &f, sizeof v);
        u32(v);
    }
    void vec(const Vector3& v) {
        f32(v.x);
        f32(v.y);
        f32(v.z);
    }
    // A segment takes 57 bytes: four vectors of 12, two floats and the flag byte. Changing the
    // order or a width shifts everything after it.
    void segment(const PathSegmentRecord& s) {
        vec(s.start);
        vec(s.end);
        vec(s.startTangent);
        vec(s.endTangent);
        f32(s.length);
        f32(s.flatLength);
        u8(s.curved);
    }
    void path(const std::vector<PathSegmentRecord>& p) {
        u32(static_cast<std::uint32_t>(p.size()));
        for (const PathSegmentRecord& s : p) segment(s);
    }
    // Both lists carry their count first. A link takes 5 bytes and a connection 69, so a crossing
    // with neither takes 24.
    void crossing(const CrossingRecord& c) {
        u32(static_cast<std::uint32_t>(c.links.size()));
        for (const CrossLinkRecord& l : c.links) {
            u32(l.lane);
            u8(l.incoming);
        }
        u32(static_cast<std::uint32_t>(c.connections.size()));
        for (const CrossConnectionRecord& k : c.connections) {
            u8(k.fromLink);
            u8(k.toLink);
            u16(k.priority);
            u32(k.reserved);
            u32(k.turnSignal);
            segment(k.path);
        }
        vec(c.position);
        u32(c.tag);
    }

    std::string bytes;
};

// The Hermite curve's point and derivative at parameter t.
struct Hermite {
    // t0 and t1 are the derivatives at the two ends, so their lengths shape the curve as well as
    // their directions.
    Vector3 p0, p1, t0, t1;

    Vector3 derivative(double t) const {
        // The derivatives of the four weights in point. At t = 0 only d10 is 1 and the result is
        // t0; at t = 1 only d11 is 1 and it is t1.
        const double d00 = 6 * t * t - 6 * t, d01 = -d00, d10 = 3 * t * t - 4 * t + 1, d11 = 3 * t * t - 2 * t;
        auto c = [&](float a, float b, float c0, float c1) { return static_cast<float>(d00 * a + d01 * b + d10 * c0 + d11 * c1); };
        return Vector3{c(p0.x, p1.x, t0.x, t1.x), c(p0.y, p1.y, t0.y, t1.y), c(p0.z, p1.z, t0.z, t1.z)};
    }
    Vector3 point(double t) const {
        const double t2 = t * t, t3 = t2 * t;
        // The weights of the two points and two tangents. At t = 0.5 they are 0.5, 0.5, 0.125 and
        // -0.125.
        const double h00 = 2 * t3 - 3 * t2 + 1, h01 = 3 * t2 - 2 * t3, h10 = t3 - 2 * t2 + t, h11 = t3 - t2;
        auto c = [&](float a, float b, float c0, float c1) { return static_cast<float>(h00 * a + h01 * b + h10 * c0 + h11 * c1); };
        return Vector3{c(p0.x, p1.x, t0.x, t1.x), c(p0.y, p1.y, t0.y, t1.y), c(p0.z, p1.z, t0.z, t1.z)};
    }
    // The arc length: 5-point Gauss-Legendre on each of 16 equal parts of [0, 1].
    double arcLength() const {
        static const double kNodes[5] = {0.0, -0.5384693101056831, 0.5384693101056831, -0.9061798459386640,
                                         0.9061798459386640};
        // The weights add up to 2, the width of the rule's own interval [-1, 1]; multiplying by h
        // scales them to one part.
        static const double kWeights[5] = {0.5688888888888889, 0.4786286704993665, 0.4786286704993665,
                                           0.2369268850561891, 0.2369268850561891};
        constexpr int kParts = 16;
        double total = 0.0;
        for (int part = 0; part < kParts; ++part) {
            // a is where the part starts and h is half its width, so a + h is its middle and the
            // nodes spread to both sides of it.
            const double a = static_cast<double>(part) / kParts, h = 0.5 / kParts;
            for (int k = 0; k < 5; ++k) {
                const Vector3 d = derivative(a + h + h * kNodes[k]);
                // The length of the derivative is the speed along the curve, and its integral over
                // t is the arc length.
                total += kWeights[k] * h * std::sqrt(double(d.x) * d.x + double(d.y) * d.y + double(d.z) * d.z);
            }
        }
        return total;
    }
};

// The x extent of a path: its segments' end points, and points along its curves.
void xExtent(const std::vector<PathSegmentRecord>& path, float* lo, float* hi) {
    bool first = true;
    auto take = [&](float x) {
        if (first || x < *lo) *lo = x;
        if (first || x > *hi) *hi = x;
        first = false;
    };
    for (const PathSegmentRecord& s : path) {
        take(s.start.x);
        take(s.end.x);
        if (!s.curved) continue;
        const Hermite h{s.start, s.end, s.startTangent, s.endTangent};
        // A curve can bulge past its end points, so 31 points between them are taken as well, in
        // steps of 1/32.
        for (int i = 1; i < 32; ++i) take(h.point(i / 32.0).x);
    }
    // A path with no segments has the extent 0 to 0.
    if (first) *lo = *hi = 0.0f;
}

}  // namespace

// Row i goes into lane i but usually describes another lane, which spanLane names by its 0-based
// index, not by a laneRef. Lanes with extents 5..9, 0..20 and 3..4 give rows with keys 0, 3, 5,
// lanes 1, 2, 0, limits 20, 4, 9 and a reach of 20 in all three.
void RoadNetworkDescription::fillSpanRows() {
    const std::size_t n = lanes.size();
    std::vector<float> lo(n), hi(n);
    for (std::size_t i = 0; i < n; ++i) xExtent(lanes[i].path, &lo[i], &hi[i]);
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Being stable, the sort keeps lanes with equal keys in lane order, so the output is
    // repeatable.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return lo[a] < lo[b]; });
    float reach = 0.0f;
    for (std::size_t row = 0; row < n; ++row) {
        const std::size_t lane = order[row];
        // The first row sets reach outright; starting from 0 would be wrong where all limits are
        // negative.
        reach = row == 0 ? hi[lane] : std::max(reach, hi[lane]);
        lanes[row].spanKey = lo[lane];
        lanes[row].spanLimit = hi[lane];
        lanes[row].spanReach = reach;
        lanes[row].spanLane = static_cast<std::uint32_t>(lane);
    }
}

std::string writeRoadNetwork(const RoadNetworkDescription& network, RoadNetworkLayout* layout) {
    Out out;
    RoadNetworkLayout where;
    // The network id and four counts take 20 bytes, so the first record starts at offset 20.
    out.u32(network.networkId);
    out.u32(static_cast<std::uint32_t>(network.crossings.size()));
    out.u32(static_cast<std::uint32_t>(network.lightCrossings.size()));
    out.u32(static_cast<std::uint32_t>(network.roads.size()));
    out.u32(static_cast<std::uint32_t>(network.lanes.size()));
    for (const CrossingRecord& c : network.crossings) {
        where.crossingAt.push_back(out.bytes.size());
        out.crossing(c);
    }
    for (const CrossingRecord& c : network.lightCrossings) {
        where.lightCrossingAt.push_back(out.bytes.size());
        out.crossing(c);
    }
    for (const RoadRecord& r : network.roads) {
        where.roadAt.push_back(out.bytes.size());
        out.u32(r.firstLane);
        out.u32(r.crossingA);
        out.u32(r.crossingB);
        out.vec(r.pointA);
        out.vec(r.pointB);
        out.u32(r.routeGroup);
        out.path(r.path);
    }
    for (const LaneRecord& l : network.lanes) {
        where.laneAt.push_back(out.bytes.size());
        out.u32(l.road);
        out.u32(l.nextLane);
        out.u8(l.direction);
        out.vec(l.endA);
        out.vec(l.endB);
        // The cast keeps the bits, so the default link of -1 is written as FF FF FF FF.
        out.u32(static_cast<std::uint32_t>(l.startLink));
        out.u32(static_cast<std::uint32_t>(l.endLink));
        out.f32(l.spanKey);
        out.f32(l.spanReach);
        out.f32(l.spanLimit);
        out.u32(l.spanLane);
        out.u32(l.successorA);
        out.u32(l.successorB);
        out.u32(l.sideA);
        out.u32(l.sideB);
        out.f32(l.speedLimit);
        out.f32(l.capacity);
        out.u32(l.classMask);
        out.path(l.path);
    }
    where.size = out.bytes.size();
    if (layout) *layout = where;
    return out.bytes;
}

// From (0, 0, 0) to (3, 4, 0) the length is 5, the flat length 3, the direction (0.6, 0.8, 0) and
// the normal (0, 0, 1).
PathSegmentRecord lineSegment(const Vector3& a, const Vector3& b) {
    PathSegmentRecord s;
    s.start = a;
    s.end = b;
    const double dx = double(b.x) - a.x, dy = double(b.y) - a.y, dz = double(b.z) - a.z;
    const double length = std::sqrt(dx * dx + dy * dy + dz * dz), flat = std::sqrt(dx * dx + dz * dz);
    // A zero length would divide by zero, so the tangent stays at its zero default; the normal
    // does the same for a vertical line, whose flat length is 0.
    if (length > 0.0)
        s.startTangent = Vector3{static_cast<float>(dx / length), static_cast<float>(dy / length), static_cast<float>(dz / length)};
    if (flat > 0.0) s.endTangent = Vector3{static_cast<float>(-dz / flat), 0.0f, static_cast<float>(dx / flat)};
    s.length = static_cast<float>(length);
    s.flatLength = static_cast<float>(flat);
    s.curved = 0;
    return s;
}

PathSegmentRecord curveSegment(const Vector3& a, const Vector3& b, const Vector3& tangentA, const Vector3& tangentB) {
    PathSegmentRecord s;
    s.start = a;
    s.end = b;
    // The tangents are stored as given, not made unit long, because scaling them would change the
    // curve.
    s.startTangent = tangentA;
    s.endTangent = tangentB;
    s.curved = 1;
    s.length = static_cast<float>(Hermite{a, b, tangentA, tangentB}.arcLength());
    s.flatLength = s.length;
    return s;
}
