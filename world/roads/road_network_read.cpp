// Reading a road network image (the layout and the checks are in road_network.h). The counts are
// checked against the image before anything is allocated: each record has a fixed least size, so
// a count that the bytes cannot hold is refused at once. Records are then read in file order into
// their pools, references resolved to pointers into the pools as they are met; the checks that
// need the whole network (lane chains, the span index) run after the last lane.
#include "world/roads/road_network.h"

#include "runtime/core/byteorder.h"

#include <cmath>
#include <vector>

namespace {

// Five u32 fields: the network id and the four element counts.
constexpr std::size_t kHeaderBytes = 20;
constexpr std::size_t kLinkBytes = 5;
// The 12 bytes are fromLink 1, toLink 1, priority 2, reserved 4 and turnSignal 4; the path segment
// follows them.
constexpr std::size_t kConnectionBytes = 12 + kPathSegmentBytes;
// The least record sizes: a crossing without links or connections, a road and a lane without
// path segments.
constexpr std::uint64_t kLeastCrossing = 4 + 4 + 12 + 4;
// Three references (12), two points (24), the route group and the path's segment count: 44 bytes
// for a road with an empty path.
constexpr std::uint64_t kLeastRoad = 12 + 24 + 4 + 4;
// The fixed fields up to the class mask add up to 85 bytes, and the path's segment count adds 4,
// so a lane takes at least 89. A field added to the lane record has to be added here too.
constexpr std::uint64_t kLeastLane = 85 + 4;

// A cursor over the image that fills the network as it goes. Every reading method returns false on
// the first fault, and callers pass that straight up, so nothing is read after a failure and the
// fault keeps the place where reading stopped.
class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size, RoadNetwork& net, RoadNetworkFault& fault)
        : data_(data), size_(size), net_(net), fault_(fault) {}

    bool read();

private:
    // Returns false so that a check can record its fault and leave in one statement. This form is
    // for faults found after the cursor has moved past the field or record to blame.
    bool fail(const char* what, std::size_t offset) {
        fault_.what = what;
        fault_.offset = offset;
        return false;
    }
    bool fail(const char* what) { return fail(what, at_); }
    // Cannot wrap below zero, because at_ moves only after has() has confirmed the bytes. Any new
    // reading method must keep that order.
    std::size_t left() const { return size_ - at_; }
    // Takes 64 bits so that a u32 count times a record size reaches the comparison without
    // wrapping.
    bool has(std::uint64_t n) const { return n <= left(); }

    // Fields; each checks that its bytes are there.
    bool u8(std::uint8_t* v);
    bool u16(std::uint16_t* v);
    bool u32(std::uint32_t* v);
    bool i32(std::int32_t* v);
    bool f32(float* v);
    bool vec(Vector3* v);
    bool flag(std::uint8_t* v, const char* what);

    // References of the kinds they must have; 0 gives null unless the reference is required.
    bool lane(TrafficLane** out, bool required, const char* what);
    bool road(RoadSegment** out);
    bool crossing(RoadElement** out);

    bool segment(PathSegment* s);
    bool path(RoadPath* p);
    bool crossingRecord(RoadElement& c);
    bool roadRecord(RoadSegment& r);
    bool laneRecord(TrafficLane& l, std::uint32_t index);
    // The lane's link at the crossing of one of its ends: -1, or a link of that crossing that
    // names the lane and whose direction says it starts (incoming 0) or ends (1) there.
    bool checkLink(const TrafficLane& l, const RoadElement* c, std::int32_t link, std::uint8_t incoming,
                   std::size_t offset);
    bool checkChains();
    bool checkSpans();

    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
    RoadNetwork& net_;
    RoadNetworkFault& fault_;
    std::uint32_t nc_ = 0, nl_ = 0, nr_ = 0, nn_ = 0;
    std::vector<std::size_t> laneAt_;  // each lane record's offset, for the later checks' faults
};

bool Reader::u8(std::uint8_t* v) {
    if (!has(1)) return fail("the file ends inside a record");
    *v = data_[at_++];
    return true;
}

bool Reader::u16(std::uint16_t* v) {
    if (!has(2)) return fail("the file ends inside a record");
    *v = readU16(data_ + at_);
    at_ += 2;
    return true;
}

bool Reader::u32(std::uint32_t* v) {
    if (!has(4)) return fail("the file ends inside a record");
    *v = readU32(data_ + at_);
    at_ += 4;
    return true;
}

bool Reader::i32(std::int32_t* v) {
    std::uint32_t u = 0;
    if (!u32(&u)) return false;
    *v = static_cast<std::int32_t>(u);
    return true;
}

// The cursor moves only after the finite test, so the fault points at the number itself and not at
// the field behind it.
bool Reader::f32(float* v) {
    if (!has(4)) return fail("the file ends inside a record");
    const float f = readF32(data_ + at_);
    if (!std::isfinite(f)) return fail("a number is not finite");
    *v = f;
    at_ += 4;
    return true;
}

bool Reader::vec(Vector3* v) { return f32(&v->x) && f32(&v->y) && f32(&v->z); }

bool Reader::flag(std::uint8_t* v, const char* what) {
    const std::size_t offset = at_;
    if (!u8(v)) return false;
    return *v <= 1 ? true : fail(what, offset);
}

// Turns a global index into a pool address. With 2 plain crossings, 1 light, 3 roads and 4 lanes,
// first is 7, so 7 to 10 give lanes 0 to 3 and anything else but a permitted 0 is refused. The
// lane's record may still be unread at this point; only its address is taken.
bool Reader::lane(TrafficLane** out, bool required, const char* what) {
    const std::size_t offset = at_;
    std::uint32_t ref = 0;
    if (!u32(&ref)) return false;
    const std::uint64_t first = std::uint64_t{nc_} + nl_ + nr_ + 1;
    if (ref == 0 && !required) {
        *out = nullptr;
        return true;
    }
    if (ref < first || ref - first >= nn_) return fail(what, offset);
    *out = &net_.lanes[static_cast<std::uint32_t>(ref - first)];
    return true;
}

// A lane must have a road: first is at least 1, so reference 0 fails the range test as well.
bool Reader::road(RoadSegment** out) {
    const std::size_t offset = at_;
    std::uint32_t ref = 0;
    if (!u32(&ref)) return false;
    const std::uint64_t first = std::uint64_t{nc_} + nl_ + 1;
    if (ref < first || ref - first >= nr_) return fail("a lane's road is not a road", offset);
    *out = &net_.roads[static_cast<std::uint32_t>(ref - first)];
    return true;
}

bool Reader::crossing(RoadElement** out) {
    const std::size_t offset = at_;
    std::uint32_t ref = 0;
    if (!u32(&ref)) return false;
    if (ref == 0) {
        *out = nullptr;
        return true;
    }
    // Crossings hold the lowest indices and 0 is dealt with above, so the upper bound alone
    // settles the kind.
    if (ref > std::uint64_t{nc_} + nl_) return fail("a road's crossing is not a crossing", offset);
    *out = net_.crossingAt(ref - 1);
    return true;
}

bool Reader::segment(PathSegment* s) {
    const std::size_t offset = at_;
    if (!has(kPathSegmentBytes)) return fail("the file ends inside a path");
    s->read(data_ + at_);
    // Tests the 14 raw floats in the segment's first 56 bytes. This has to come before the length
    // tests below, since a NaN compares false with 0 and would pass as not negative.
    for (std::size_t i = 0; i < 14; ++i)
        if (!std::isfinite(readF32(data_ + at_ + 4 * i))) return fail("a number is not finite", offset + 4 * i);
    at_ += kPathSegmentBytes;
    if (s->length < 0.0f || s->flatLength < 0.0f) return fail("a path segment's length is negative", offset);
    // A straight segment may have length 0; a curved one may not.
    if (s->curved && !(s->length > 0.0f)) return fail("a curved path segment has no length", offset);
    return true;
}

// Goes over the segments twice: the loop checks each one into a throwaway and moves the cursor
// past it, then the path decodes the same bytes itself.
bool Reader::path(RoadPath* p) {
    const std::size_t offset = at_;
    std::uint32_t count = 0;
    if (!u32(&count)) return false;
    if (!has(std::uint64_t{count} * kPathSegmentBytes)) return fail("a path's segment count exceeds the file", offset);
    for (std::uint32_t i = 0; i < count; ++i) {
        PathSegment s;
        if (!segment(&s)) return false;
    }
    // Starts again at the count, not at the cursor. The call is given no size, so it may run only
    // once the count and all segments have been checked.
    p->read(data_ + offset);
    return true;
}

bool Reader::crossingRecord(RoadElement& c) {
    const std::size_t offset = at_;
    std::uint32_t links = 0;
    if (!u32(&links)) return false;
    if (!has(std::uint64_t{links} * kLinkBytes)) return fail("a crossing's link count exceeds the file", offset);
    // Resized only after the count has been held against the bytes left, so memory stays in
    // proportion to the file.
    c.links.resize(links);
    for (CrossLink& link : c.links)
        if (!lane(&link.lane, true, "a crossing's link is not a lane") || !flag(&link.incoming, "a link's direction is not 0 or 1"))
            return false;
    const std::size_t connectionsAt = at_;
    std::uint32_t connections = 0;
    if (!u32(&connections)) return false;
    if (!has(std::uint64_t{connections} * kConnectionBytes))
        return fail("a crossing's connection count exceeds the file", connectionsAt);
    c.connections.resize(connections);
    for (CrossConnection& k : c.connections) {
        const std::size_t at = at_;
        std::uint32_t signal = 0;
        if (!u8(&k.fromLink) || !u8(&k.toLink) || !u16(&k.priority) || !u32(&k.reserved) || !u32(&signal)) return false;
        k.turnSignal = static_cast<std::int32_t>(signal);
        // Later code indexes links with these numbers unchecked (RoadCross::exitLane). With 4
        // links, 0 to 3 pass; a crossing without links can have no connections.
        if (k.fromLink >= links || k.toLink >= links) return fail("a connection names a link the crossing lacks", at);
        if (!segment(&k.path)) return false;
    }
    return vec(&c.position) && u32(&c.tag);
}

bool Reader::roadRecord(RoadSegment& r) {
    if (!lane(&r.firstLane, false, "a road's first lane is not a lane")) return false;
    if (!crossing(&r.crossingA) || !crossing(&r.crossingB)) return false;
    return vec(&r.pointA) && vec(&r.pointB) && u32(&r.routeGroup) && path(&r.path);
}

bool Reader::laneRecord(TrafficLane& l, std::uint32_t index) {
    // Noted before any field is read, so that the whole-network checks can name this record.
    laneAt_[index] = at_;
    if (!road(&l.road) || !lane(&l.nextLane, false, "a lane's next lane is not a lane")) return false;
    if (!flag(&l.direction, "a lane's direction is not 0 or 1")) return false;
    if (!vec(&l.endA) || !vec(&l.endB)) return false;
    const std::size_t linksAt = at_;
    if (!i32(&l.startLink) || !i32(&l.endLink)) return false;
    if (!f32(&l.spanKey) || !f32(&l.spanReach) || !f32(&l.spanLimit)) return false;
    const std::size_t spanAt = at_;
    if (!u32(&l.spanLane)) return false;
    // A plain 0-based lane number, unlike the references, so it is compared with the lane count
    // directly.
    if (l.spanLane >= nn_) return fail("a span row names a lane the file lacks", spanAt);
    if (!lane(&l.successorA, false, "a lane's successor is not a lane") ||
        !lane(&l.successorB, false, "a lane's successor is not a lane") ||
        !lane(&l.sideA, false, "a lane's side lane is not a lane") || !lane(&l.sideB, false, "a lane's side lane is not a lane"))
        return false;
    if (!f32(&l.laneSpeedLimit) || !f32(&l.capacity) || !u32(&l.classMask) || !path(&l.path)) return false;
    // Crossings and roads come before lanes in the file, so the link lists compared here are
    // already filled. The end link lies 4 bytes after the start link, hence the second offset.
    return checkLink(l, l.startCrossing(), l.startLink, 0, linksAt) &&
           checkLink(l, l.endCrossing(), l.endLink, 1, linksAt + 4);
}

bool Reader::checkLink(const TrafficLane& l, const RoadElement* c, std::int32_t link, std::uint8_t incoming,
                       std::size_t offset) {
    if (link == -1) return true;
    // The null test comes first: a lane end without a crossing can only carry -1.
    if (!c || link < 0 || link >= c->linkCount()) return fail("a lane's link index names no link of its crossing", offset);
    const CrossLink& k = c->links[static_cast<std::size_t>(link)];
    if (k.lane != &l || k.incoming != incoming) return fail("a lane's link at its crossing names another lane", offset);
    return true;
}

// One set of marks serves all roads, so it catches both a chain that loops and a lane shared by
// two chains. For a chain 4, 5, 4 the third step finds lane 4 marked. Each lane is passed at most
// once, which guarantees that the walk ends.
bool Reader::checkChains() {
    std::vector<std::uint8_t> seen(nn_, 0);
    const TrafficLane* lanes = net_.lanes.begin();
    for (const RoadSegment& r : net_.roads) {
        for (const TrafficLane* l = r.firstLane; l; l = l->nextLane) {
            const auto i = static_cast<std::size_t>(l - lanes);
            if (seen[i]) return fail("a lane is reached twice along the roads' lane chains", laneAt_[i]);
            seen[i] = 1;
            if (l->road != &r) return fail("a road's lane chain holds a lane of another road", laneAt_[i]);
        }
    }
    return true;
}

bool Reader::checkSpans() {
    // Starts at the second row, so a network with no lanes or one passes. Equal keys are allowed.
    for (std::uint32_t i = 1; i < nn_; ++i)
        if (net_.lanes[i].spanKey < net_.lanes[i - 1].spanKey)
            return fail("the span rows do not ascend", laneAt_[i]);
    return true;
}

bool Reader::read() {
    if (!u32(&net_.networkId) || !u32(&nc_) || !u32(&nl_) || !u32(&nr_) || !u32(&nn_))
        return fail("the file is shorter than its header", 0);
    // One crossing, one road and two lanes need at least 20 + 24 + 44 + 178 = 266 bytes. The sum
    // is 64-bit, so even the largest counts cannot wrap it.
    const std::uint64_t least = kHeaderBytes + kLeastCrossing * (std::uint64_t{nc_} + nl_) + kLeastRoad * nr_ + kLeastLane * nn_;
    if (least > size_) return fail("the element counts exceed the file", 4);
    // All four pools must exist at full size before the first record is read, because references
    // may point forward and are resolved to addresses at once.
    net_.crossings.allocate(nc_);
    net_.lightCrossings.allocate(nl_);
    net_.roads.allocate(nr_);
    net_.lanes.allocate(nn_);
    laneAt_.assign(nn_, 0);
    for (RoadCross& c : net_.crossings)
        if (!crossingRecord(c)) return false;
    for (LightCross& c : net_.lightCrossings)
        if (!crossingRecord(c)) return false;
    for (RoadSegment& r : net_.roads)
        if (!roadRecord(r)) return false;
    for (std::uint32_t i = 0; i < nn_; ++i)
        if (!laneRecord(net_.lanes[i], i)) return false;
    // The records must use up the image exactly; leftover bytes mean the counts and the contents
    // disagree.
    if (left() != 0) return fail("bytes follow the last lane");
    return checkChains() && checkSpans();
}

}  // namespace

// With 3 plain and 2 light crossings, 3 and 4 give light crossings 0 and 1, and 5 gives null.
RoadElement* RoadNetwork::crossingAt(std::uint32_t i) const {
    if (i < crossings.count) return &crossings[i];
    i -= crossings.count;
    return i < lightCrossings.count ? &lightCrossings[i] : nullptr;
}

// The old contents of out are dropped first, so pointers into them are dead after the call even
// when it fails. A null image is read as an empty one and refused at the header. fault may be
// null, out may not; fault is left untouched on success.
bool readRoadNetwork(const std::uint8_t* image, std::size_t size, RoadNetwork* out, RoadNetworkFault* fault) {
    *out = RoadNetwork{};
    static const std::uint8_t kNothing[1] = {0};
    RoadNetworkFault ignored;
    Reader reader(image ? image : kNothing, image ? size : 0, *out, fault ? *fault : ignored);
    if (reader.read()) return true;
    *out = RoadNetwork{};
    return false;
}
