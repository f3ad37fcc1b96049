/*
 * Turns a walkway's letter text into geometry and answers position queries on it.
 * decodeWalkwayLetters makes bytes of the letters, readWalkwayData runs a Reader over them to fill
 * a WalkwayData, and Walkway::build makes edges, borders, links and the area from that. The first
 * two steps report the reason and place of a failure through WalkwayFault. WalkEdge::distance and
 * Walkway::pointToWorld then work on the built form and rely on build having dropped edges of
 * almost no length.
 */
#include "world/pedestrians/walkway.h"

#include "runtime/core/byteorder.h"

#include <cmath>

namespace {

constexpr std::size_t kLengthBytes = 4;
constexpr std::size_t kHeaderBytes = 24;
constexpr std::size_t kStraightBytes = 16 + 4;
// A straight edge is the smallest record: 4 bytes of kind plus 20 bytes of fields. Multiplied by
// the edge count, it bounds the edge vector before it is resized.
constexpr std::size_t kLeastEdge = 4 + kStraightBytes;
constexpr std::size_t kSegmentBytes = 24;
// Beyond this a coordinate is no place in a city, and curves built on it overflow, m.
constexpr float kFarthest = 1.0e6f;

class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size, WalkwayFault& fault) : data_(data), size_(size), fault_(fault) {}

    bool read(WalkwayData& out);

private:
    bool fail(const char* what) {
        fault_.what = what;
        fault_.offset = at_;
        return false;
    }
    // at_ moves only after a check, so it never passes size_ and the subtraction cannot wrap. n
    // has 64 bits so that a 32-bit count times a record size does not overflow.
    bool has(std::uint64_t n) const { return n <= size_ - at_; }
    bool u32(std::uint32_t* v, const char* what) {
        if (!has(4)) return fail(what);
        *v = readU32(data_ + at_);
        at_ += 4;
        return true;
    }
    bool i32(std::int32_t* v, const char* what) {
        std::uint32_t u = 0;
        if (!u32(&u, what)) return false;
        *v = static_cast<std::int32_t>(u);
        return true;
    }
    bool f32(float* v) {
        if (!has(4)) return fail("the data ends inside a record");
        const float f = readF32(data_ + at_);
        if (!std::isfinite(f) || std::fabs(f) > kFarthest) return fail("a number that is not finite or out of range");
        *v = f;
        at_ += 4;
        return true;
    }
    bool vec(Vector3* v) { return f32(&v->x) && f32(&v->y) && f32(&v->z); }
    bool edge(WalkwayEdgeData& e);

    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
    WalkwayFault& fault_;
};

bool Reader::edge(WalkwayEdgeData& e) {
    if (!u32(&e.kind, "the data ends inside a record")) return false;
    if (e.kind == static_cast<std::uint32_t>(kKindPathEdge)) {
        std::uint32_t segments = 0;
        if (!u32(&segments, "the data ends inside a record")) return false;
        // Checked before the vectors grow, so a damaged count cannot ask for huge memory. Two
        // segments need 24 + 2 * 24 + 20 = 92 bytes: start and direction, the segments, then the
        // straight fields that follow in every edge.
        if (!has(24 + static_cast<std::uint64_t>(segments) * kSegmentBytes + kStraightBytes))
            return fail("a border's segment count runs past the end");
        if (!vec(&e.start) || !vec(&e.startDirection)) return false;
        e.ends.resize(segments);
        e.directions.resize(segments);
        Vector3 from = e.start;
        for (std::uint32_t i = 0; i < segments; ++i) {
            if (!vec(&e.ends[i]) || !vec(&e.directions[i])) return false;
            Vector3 d;
            d.sub(e.ends[i], from);
            if (!(d.length() > 0.0f)) return fail("a border segment of no length");
            from = e.ends[i];
        }
    } else if (!has(kStraightBytes)) {
        return fail("the data ends inside a record");
    }
    return f32(&e.x0) && f32(&e.z0) && f32(&e.x1) && f32(&e.z1) && i32(&e.neighbourId, "the data ends inside a record");
}

bool Reader::read(WalkwayData& out) {
    if (!has(kLengthBytes + kHeaderBytes)) return fail("the data is shorter than its header");
    at_ = kLengthBytes;  // the stored length is not trusted: the data runs to its end
    if (!f32(&out.originX) || !f32(&out.originZ) || !f32(&out.slopeX) || !f32(&out.slopeZ) || !f32(&out.height))
        return false;
    std::uint32_t count = 0;
    if (!u32(&count, "the data ends inside a record")) return false;
    if (!has(static_cast<std::uint64_t>(count) * kLeastEdge)) return fail("the edge count runs past the end");
    out.edges.resize(count);
    for (WalkwayEdgeData& e : out.edges)
        if (!edge(e)) return false;
    if (!u32(&count, "the link count is missing")) return false;
    if (!has(static_cast<std::uint64_t>(count) * 4)) return fail("the link count runs past the end");
    out.links.resize(count);
    // Cannot fail, as the bytes of all links were checked above; hence the ignored result and the
    // empty message.
    for (std::int32_t& id : out.links) i32(&id, "");
    return true;
}

int nibble(char c) { return c >= 'A' && c <= 'P' ? c - 'A' : -1; }

}  // namespace

bool decodeWalkwayLetters(const char* letters, std::vector<std::uint8_t>* out, WalkwayFault* fault) {
    WalkwayFault ignored;
    WalkwayFault& f = fault ? *fault : ignored;
    out->clear();
    if (!letters) return true;
    // Each pair makes one byte: "BC" is 1 and 2, so 0x12. On a failure the bytes decoded so far
    // stay in out.
    for (std::size_t i = 0; letters[i] && letters[i + 1]; i += 2) {
        const int high = nibble(letters[i]), low = nibble(letters[i + 1]);
        if (high < 0 || low < 0) {
            f.what = "a letter outside A to P";
            f.offset = high < 0 ? i : i + 1;
            return false;
        }
        // Tested before the push, so exactly the maximum is accepted and one pair more is refused.
        if (out->size() == kWalkwayBytesMax) {
            f.what = "more than 10000 bytes";
            f.offset = i;
            return false;
        }
        out->push_back(static_cast<std::uint8_t>(high << 4 | low));
    }
    return true;
}

bool readWalkwayData(const std::uint8_t* bytes, std::size_t size, WalkwayData* out, WalkwayFault* fault) {
    // Stands in for a null pointer, which is read as size 0 and refused by the header check.
    static const std::uint8_t kNothing[1] = {0};
    WalkwayFault ignored;
    *out = WalkwayData{};
    Reader reader(bytes ? bytes : kNothing, bytes ? size : 0, fault ? *fault : ignored);
    if (reader.read(*out)) return true;
    *out = WalkwayData{};
    return false;
}

// The vector left in dx, dz is not normalised. Along a straight edge it runs against the normal
// whichever side the point is on: for an edge from (0,0) to (10,0) the normal is (0,1), and the
// point (4,3) gives (0,-3) and the result 9.
float WalkEdge::distance(float px, float pz, float* dx, float* dz) const {
    if (path) {
        float s = 0.0f, lateral = 0.0f;
        path->project(px, pz, &s, &lateral);
        const Vector3 c = path->centerAt(s);
        *dx = c.x - px;
        *dz = c.z - pz;
        // Between the ends of a border the vector is likewise turned against the normal. At the
        // ends it is left as it is, since the nearest point there is a corner.
        if (s > 0.0f && s < path->length) {
            const Vector3 n = path->normalAt(s);
            if (n.x * *dx + n.z * *dz > 0.0f) {
                *dx = -*dx;
                *dz = -*dz;
            }
        }
        return lateral * lateral;
    }
    const float ex = x1 - x0, ez = z1 - z0;
    const float length = std::sqrt(ex * ex + ez * ez);
    const float ux = ex / length, uz = ez / length;
    const float ax = x0 - px, az = z0 - pz;
    // At or behind the first point, seen along the edge, the nearest point is that corner.
    if (ax * ux + az * uz >= 0.0f) {
        *dx = ax;
        *dz = az;
        return ax * ax + az * az;
    }
    const float bx = x1 - px, bz = z1 - pz;
    if (bx * ux + bz * uz > 0.0f) {
        const float h = std::fabs(ax * normalX + az * normalZ);
        *dx = -h * normalX;
        *dz = -h * normalZ;
        return h * h;
    }
    *dx = bx;
    *dz = bz;
    return bx * bx + bz * bz;
}

void Walkway::build(const WalkwayData& data) {
    originX = data.originX;
    originZ = data.originZ;
    slopeX = data.slopeX;
    slopeZ = data.slopeZ;
    height = data.height;
    edges.clear();
    for (const WalkwayEdgeData& d : data.edges) {
        const float ex = d.x1 - d.x0, ez = d.z1 - d.z0;
        const float length = std::sqrt(ex * ex + ez * ez);
        // The chord is tested for path edges too, so a border whose two chord ends coincide is
        // dropped and does not count as a border below.
        if (!(length >= kShortestEdge)) continue;
        auto e = std::make_unique<WalkEdge>();
        e->walkway = this;
        e->x0 = d.x0;
        e->z0 = d.z0;
        e->x1 = d.x1;
        e->z1 = d.z1;
        e->neighbourId = d.neighbourId;
        e->normalX = -ez / length;
        e->normalZ = ex / length;
        if (d.kind == static_cast<std::uint32_t>(kKindPathEdge)) {
            e->path = std::make_unique<RoadPath>();
            e->path->reset(d.start, d.startDirection);
            for (std::size_t i = 0; i < d.ends.size(); ++i)
                e->path->appendCurveTo(d.ends[i], d.directions[i], 0.0f, 1.0f, 1, kNoSpeedLimit, kNoSpeedLimit, 0);
        }
        edges.insert(edges.begin(), std::move(e));
    }
    links.clear();
    for (std::int32_t id : data.links) links.push_back(WalkwayLink{id, nullptr});

    // The borders are plain pointers into paths that the edges own, so they hold only until edges
    // is cleared or rebuilt. Since the list is newest first, borderA is the last path edge of the
    // data.
    borderA = borderB = nullptr;
    int paths = 0;
    for (const auto& e : edges) {
        if (!e->path) continue;
        if (paths == 0) borderA = e->path.get();
        else if (paths == 1) borderB = e->path.get();
        ++paths;
    }
    if (paths != 2) borderA = borderB = nullptr;

    area = 0.0f;
    if (isStrip()) {
        Vector3 across;
        // The borders run in opposite directions, so the start of one lies across from the end of
        // the other. A width of 3 between lengths of 20 and 22 gives 3 * 42 * 0.5 = 63.
        across.sub(borderA->startPoint, borderB->endPoint);
        area = across.length() * (borderA->length + borderB->length) * 0.5f;
    } else {
        // Sums the signed trapezoid under each edge, so the order of the edges does not matter. A
        // square of side 2 walked with its normals inward gives +4, walked the other way -4.
        for (const auto& e : edges) area += 0.5f * (e->z0 + e->z1) * (e->x0 - e->x1);
    }
}

// For a plane x and z are local and the origin is added; for a strip they are used as they are.
// The strip's height blends those of the borders, the nearer one weighing more: 1 from a border at
// height 10 and 3 from one at 14 gives 10 * 3/4 + 14 * 1/4 = 11.
Vector3 Walkway::pointToWorld(float x, float z) const {
    if (!isStrip()) return Vector3{originX + x, slopeX * x + slopeZ * z + height, originZ + z};
    float sa = 0.0f, la = 0.0f, sb = 0.0f, lb = 0.0f;
    borderA->project(x, z, &sa, &la);
    borderB->project(x, z, &sb, &lb);
    const float a = std::fabs(la), b = std::fabs(lb);
    const float ya = borderA->centerAt(sa).y, yb = borderB->centerAt(sb).y;
    // A sum of 0 means the point lies on both borders, where the blend would divide by zero.
    const float y = a + b > 0.0f ? ya * b / (a + b) + yb * a / (a + b) : ya;
    return Vector3{x, y, z};
}
