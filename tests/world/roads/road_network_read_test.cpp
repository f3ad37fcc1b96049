// Reading road network files made by the writer: a good file becomes elements whose references
// are pointers into the pools, and a damaged one of any kind is refused whole with what was wrong
// and where.
#include "runtime/core/byteorder.h"
#include "tests/world/roads/network_fixture.h"
#include "world/roads/road_network.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

namespace {

// The size is passed along because an image is binary and contains zero bytes, so no terminator
// could mark its end. The result is the reader's own; on false the fault holds the reason and its
// byte offset.
bool read(const std::string& image, RoadNetwork* net, RoadNetworkFault* fault) {
    return readRoadNetwork(reinterpret_cast<const std::uint8_t*>(image.data()), image.size(), net, fault);
}

// Reads the small network and checks its reference fields as addresses in the pools of net.
// References number the elements from 1 across crossings, light crossings, roads and lanes in that
// order, so here 1 is C, 2 is L, 3 and 4 are the roads and 5 to 7 the lanes; 0 stands for none.
TEST(RoadNetworkRead, AGoodFileBecomesLinkedElements) {
    const RoadNetworkDescription d = smallNetwork();
    RoadNetwork net;
    RoadNetworkFault fault;
    ASSERT_TRUE(read(writeRoadNetwork(d), &net, &fault)) << fault.what << " at " << fault.offset;
    EXPECT_EQ(net.networkId, 7u);
    ASSERT_EQ(net.crossings.count, 1u);
    ASSERT_EQ(net.lightCrossings.count, 1u);
    ASSERT_EQ(net.roads.count, 2u);
    ASSERT_EQ(net.lanes.count, 3u);
    RoadCross& c = net.crossings[0];
    LightCross& l = net.lightCrossings[0];
    RoadSegment& r = net.roads[0];
    // The pointer and the references above it lead into the pools of net, so the address
    // comparisons hold only as long as net is not read into again.
    TrafficLane* lanes = net.lanes.begin();

    EXPECT_EQ(r.firstLane, &lanes[0]);
    EXPECT_EQ(r.crossingA, &c);
    EXPECT_EQ(r.crossingB, &l);
    EXPECT_EQ(r.routeGroup, 2u);
    // The road's line runs between x = 94 and x = 6, so its length is 94 - 6 = 88. Lane 0 lies
    // parallel to it and has the same length.
    EXPECT_FLOAT_EQ(r.path.length, 88.0f);
    EXPECT_FLOAT_EQ(r.pointB.x, 94.0f);
    EXPECT_EQ(net.roads[1].crossingA, nullptr) << "reference 0 is none";
    EXPECT_EQ(net.roads[1].firstLane, &lanes[2]);

    EXPECT_EQ(lanes[0].road, &r);
    EXPECT_EQ(lanes[0].nextLane, &lanes[1]);
    EXPECT_EQ(lanes[1].nextLane, nullptr) << "the last lane of its road";
    EXPECT_EQ(lanes[0].sideA, &lanes[1]);
    EXPECT_EQ(lanes[0].sideB, nullptr);
    // A lane finds its crossings through its road and its direction: lane 0 has direction 0 and
    // runs from crossingA to crossingB, while lane 1 has direction 1 and starts at crossingB.
    EXPECT_EQ(lanes[0].startCrossing(), &c);
    EXPECT_EQ(lanes[0].endCrossing(), &l);
    EXPECT_EQ(lanes[1].startCrossing(), &l);
    // Road S has no crossings, so its lane has no link to name; -1 is the index for none.
    EXPECT_EQ(lanes[2].startLink, -1);
    EXPECT_FLOAT_EQ(lanes[0].laneSpeedLimit, 12.0f);
    EXPECT_FLOAT_EQ(lanes[0].capacity, 0.8f);
    EXPECT_EQ(lanes[0].classMask, 3u);
    EXPECT_FLOAT_EQ(lanes[0].endB.x, 94.0f);
    EXPECT_FLOAT_EQ(lanes[0].path.length, 88.0f);
    // Each lane's record also carries one row of the span table. The rows were filled in by
    // fillSpanRows(), so they are compared with the description and not with numbers written out
    // here.
    for (std::uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(lanes[i].spanKey, d.lanes[i].spanKey) << i;
        EXPECT_EQ(lanes[i].spanLane, d.lanes[i].spanLane) << i;
    }

    ASSERT_EQ(c.linkCount(), 2);
    EXPECT_EQ(c.links[0].lane, &lanes[0]);
    // This is the link's direction byte: 1 because lane 1 ends at C, whereas link 0 has 0 for a
    // lane that starts there.
    EXPECT_EQ(c.links[1].incoming, 1);
    EXPECT_EQ(c.tag, 0x1234u);
    ASSERT_EQ(c.connectionCount(), 1);
    const CrossConnection& k = c.connections[0];
    EXPECT_EQ(k.fromLink, 1);
    EXPECT_EQ(k.toLink, 0);
    EXPECT_EQ(k.priority, 15);
    EXPECT_EQ(k.reserved, 77u);
    // The description's 0xFFFFFFFF comes back as a signed -1.
    EXPECT_EQ(k.turnSignal, -1);
    EXPECT_EQ(k.path.curved, 1);
    EXPECT_FLOAT_EQ(k.path.length, d.crossings[0].connections[0].path.length);
    EXPECT_FLOAT_EQ(l.position.x, 100.0f);
    EXPECT_EQ(l.links[0].lane, &lanes[0]);
    // The turn leads from link 1 to link 0, that is from lane 1 with a limit of 14 to lane 0 with
    // a limit of 12.
    EXPECT_FLOAT_EQ(c.speedLimit(0), 14.0f) << "the larger limit of the turn's two lanes";
}

// With no light crossings the later numbers move up: the crossing is 1, the road 2 and the lane 3.
// A reader that kept a number free for a light crossing would resolve road and lane to the wrong
// elements.
TEST(RoadNetworkRead, WithoutLightCrossingsTheRoadsFollowThePlainOnes) {
    RoadNetworkDescription d;
    d.networkId = 1;
    d.crossings.resize(1);
    d.roads.resize(1);
    d.lanes.resize(1);
    // The 1 says that the lane ends at this crossing. It has to agree with the lane's endLink and
    // the road's crossingB set below, or the reader would refuse the pairing of lane and link.
    d.crossings[0].links = {{d.laneRef(0), 1}};
    d.roads[0].firstLane = d.laneRef(0);
    d.roads[0].crossingB = d.crossingRef(0);
    d.lanes[0].road = d.roadRef(0);
    d.lanes[0].endLink = 0;
    d.lanes[0].path = {lineSegment(Vector3{0, 0, 0}, Vector3{0, 0, 10})};
    ASSERT_EQ(d.roadRef(0), 2u);
    ASSERT_EQ(d.laneRef(0), 3u);
    RoadNetwork net;
    RoadNetworkFault fault;
    ASSERT_TRUE(read(writeRoadNetwork(d), &net, &fault)) << fault.what;
    EXPECT_EQ(net.lightCrossings.count, 0u);
    EXPECT_EQ(net.lanes[0].road, &net.roads[0]);
    EXPECT_EQ(net.lanes[0].endCrossing(), &net.crossings[0]);
    EXPECT_EQ(net.crossings[0].links[0].lane, &net.lanes[0]);

    // net still holds the first network at this point, so a count of 0 after the read also shows
    // that a successful read replaces the earlier contents.
    RoadNetworkDescription empty;
    ASSERT_TRUE(read(writeRoadNetwork(empty), &net, &fault)) << "a network of nothing";
    EXPECT_EQ(net.crossingCount(), 0u);
}

// Damage of every kind, made on the small network's image or its description.
struct Damage {
    // Compared as text with the fault, so it must match the reader's wording exactly.
    const char* what;  // the fault the reader names
    // Changes the description before it is written, for damage that is easier to state in elements
    // than in bytes. Null leaves the good network as it is.
    std::function<void(RoadNetworkDescription&)> describe;
    // Changes the finished bytes, with the layout telling where each record starts. Null leaves
    // them as written.
    std::function<void(std::string&, const RoadNetworkLayout&)> patch;
    std::size_t offset = 0;  // of the fault, from the layout
    // Computes the expected offset from the layout of the case's own image; when it is set, the
    // fixed offset above is ignored.
    std::function<std::size_t(const RoadNetworkLayout&)> at;
};

// Overwrites four bytes in place, so the image keeps its size and the offsets of the layout stay
// valid. The four bytes must lie inside the image.
void put32(std::string& image, std::size_t at, std::uint32_t v) { writeU32(&image[at], v); }
void putF32(std::string& image, std::size_t at, float v) { writeF32(&image[at], v); }

// Offsets inside the records.
constexpr std::size_t kLaneNext = 4, kLaneDirection = 8, kLaneEndA = 9, kLaneStartLink = 33, kLaneEndLink = 37;
// The direction takes a single byte at offset 8, so the fields after it lie at odd offsets and
// have to be patched bytewise.
constexpr std::size_t kLaneSpanKey = 41, kLaneSpanLane = 53, kLaneSuccessorA = 57, kLaneSideB = 69, kLanePath = 85;
constexpr std::size_t kRoadCrossingA = 4, kRoadPath = 40;
// A crossing begins with a 4 byte link count, then 5 bytes for each link: the lane's reference and
// the direction byte. kConnections therefore fits only crossings with two links, as both in the
// small network have: 4 + 2 * 5 = 14.
constexpr std::size_t kFirstLink = 4, kConnections = 4 + 2 * 5;
// Counted from the start of a segment. In a road's or lane's path a 4 byte segment count comes
// first, hence the extra 4 where these are used.
constexpr std::size_t kSegmentLength = 48, kSegmentCurved = 56;

// Each case breaks one thing and expects the exact reason and offset, which also pins where a
// mismatch between two records is reported. With C's first link direction turned to 1, the byte
// itself is valid, so the fault appears at lane 0's start link, which no longer fits it.
TEST(RoadNetworkRead, DamagedFilesAreRefusedWhole) {
    const RoadNetworkDescription good = smallNetwork();
    RoadNetworkLayout at;
    const std::string image = writeRoadNetwork(good, &at);
    const std::uint32_t lane0 = good.laneRef(0), lane1 = good.laneRef(1), road0 = good.roadRef(0);
    // Offset of C's connection count in the good image. The cases using it only patch bytes, so it
    // fits their images too. The first connection follows at conn + 4, and its path, a single
    // segment without a count, 12 bytes later.
    const std::size_t conn = at.crossingAt[0] + kConnections;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Builds the offset function for a field of lane i. The indices are captured by value because
    // the returned function outlives this call.
    auto lane = [](std::size_t i, std::size_t field) {
        return [=](const RoadNetworkLayout& l) { return l.laneAt[i] + field; };
    };
    // Bad references are either numbers of another kind or past the last element: as a link's
    // lane, 3 is a road and 9 is nothing. Cutting one byte off the end is reported at the last
    // lane's segment count, since its only segment no longer fits. A link index of 0xFFFFFFFE is
    // -2, neither a link nor the -1 for none. An oversized count is reported at offset 4, where
    // the counts begin, whichever count it is.
    const Damage cases[] = {
        {"the file is shorter than its header", nullptr, [](std::string& s, auto&) { s.resize(12); }, 0, nullptr},
        {"the element counts exceed the file", nullptr, [](std::string& s, auto&) { put32(s, 16, 0x10000000u); }, 4,
         nullptr},
        {"the element counts exceed the file", nullptr, [](std::string& s, auto&) { put32(s, 4, 0xFFFFFFFFu); }, 4,
         nullptr},
        {"bytes follow the last lane", nullptr, [](std::string& s, auto&) { s += '\0'; }, image.size(), nullptr},
        {"a path's segment count exceeds the file", nullptr, [](std::string& s, auto&) { s.resize(s.size() - 1); }, 0,
         [&](const RoadNetworkLayout& l) { return l.laneAt[2] + kLanePath; }},
        {"a crossing's link count exceeds the file", nullptr,
         [](std::string& s, auto& l) { put32(s, l.crossingAt[0], 0x01000000u); }, 0,
         [](const RoadNetworkLayout& l) { return l.crossingAt[0]; }},
        {"a crossing's link is not a lane", nullptr, [&](std::string& s, auto& l) { put32(s, l.crossingAt[0] + kFirstLink, road0); },
         0, [](const RoadNetworkLayout& l) { return l.crossingAt[0] + kFirstLink; }},
        {"a crossing's link is not a lane", nullptr, [](std::string& s, auto& l) { put32(s, l.crossingAt[0] + kFirstLink, 0); },
         0, [](const RoadNetworkLayout& l) { return l.crossingAt[0] + kFirstLink; }},
        {"a crossing's link is not a lane", nullptr, [](std::string& s, auto& l) { put32(s, l.lightCrossingAt[0] + kFirstLink, 9); },
         0, [](const RoadNetworkLayout& l) { return l.lightCrossingAt[0] + kFirstLink; }},
        {"a link's direction is not 0 or 1", nullptr, [](std::string& s, auto& l) { s[l.crossingAt[0] + kFirstLink + 4] = 2; },
         0, [](const RoadNetworkLayout& l) { return l.crossingAt[0] + kFirstLink + 4; }},
        {"a crossing's connection count exceeds the file", nullptr, [&](std::string& s, auto&) { put32(s, conn, 1000000u); },
         conn, nullptr},
        {"a connection names a link the crossing lacks", nullptr, [&](std::string& s, auto&) { s[conn + 4 + 1] = 2; },
         conn + 4, nullptr},
        {"a connection names a link the crossing lacks", nullptr, [&](std::string& s, auto&) { s[conn + 4] = 7; }, conn + 4,
         nullptr},
        {"a curved path segment has no length", nullptr,
         [&](std::string& s, auto&) { putF32(s, conn + 4 + 12 + kSegmentLength, 0.0f); }, conn + 4 + 12, nullptr},
        {"a number is not finite", nullptr, [&](std::string& s, auto&) { putF32(s, conn + 4 + 12 + 4, nan); },
         conn + 4 + 12 + 4, nullptr},
        {"a number is not finite", nullptr,
         [](std::string& s, auto& l) { putF32(s, l.lightCrossingAt[0] + 4 + 10 + 4, INFINITY); }, 0,
         [](const RoadNetworkLayout& l) { return l.lightCrossingAt[0] + 4 + 10 + 4; }},
        {"a road's first lane is not a lane", nullptr, [](std::string& s, auto& l) { put32(s, l.roadAt[0], 1); }, 0,
         [](const RoadNetworkLayout& l) { return l.roadAt[0]; }},
        {"a road's crossing is not a crossing", nullptr,
         [&](std::string& s, auto& l) { put32(s, l.roadAt[0] + kRoadCrossingA, lane0); }, 0,
         [](const RoadNetworkLayout& l) { return l.roadAt[0] + kRoadCrossingA; }},
        {"a path's segment count exceeds the file", nullptr,
         [](std::string& s, auto& l) { put32(s, l.roadAt[0] + kRoadPath, 0x04000000u); }, 0,
         [](const RoadNetworkLayout& l) { return l.roadAt[0] + kRoadPath; }},
        {"a path segment's length is negative", nullptr,
         [](std::string& s, auto& l) { putF32(s, l.roadAt[1] + kRoadPath + 4 + kSegmentLength, -1.0f); }, 0,
         [](const RoadNetworkLayout& l) { return l.roadAt[1] + kRoadPath + 4; }},
        {"a lane's road is not a road", nullptr, [](std::string& s, auto& l) { put32(s, l.laneAt[0], 2); }, 0,
         lane(0, 0)},
        {"a lane's road is not a road", nullptr, [](std::string& s, auto& l) { put32(s, l.laneAt[1], 0); }, 0, lane(1, 0)},
        {"a lane's next lane is not a lane", nullptr, [](std::string& s, auto& l) { put32(s, l.laneAt[0] + kLaneNext, 8); },
         0, lane(0, kLaneNext)},
        {"a lane's direction is not 0 or 1", nullptr, [](std::string& s, auto& l) { s[l.laneAt[0] + kLaneDirection] = 3; },
         0, lane(0, kLaneDirection)},
        {"a number is not finite", nullptr, [&](std::string& s, auto& l) { putF32(s, l.laneAt[0] + kLaneEndA + 8, nan); }, 0,
         lane(0, kLaneEndA + 8)},
        {"a lane's link index names no link of its crossing", nullptr,
         [](std::string& s, auto& l) { put32(s, l.laneAt[0] + kLaneStartLink, 2); }, 0, lane(0, kLaneStartLink)},
        {"a lane's link index names no link of its crossing", nullptr,
         [](std::string& s, auto& l) { put32(s, l.laneAt[1] + kLaneEndLink, 0xFFFFFFFEu); }, 0, lane(1, kLaneEndLink)},
        {"a lane's link index names no link of its crossing", nullptr,
         [](std::string& s, auto& l) { put32(s, l.laneAt[2] + kLaneStartLink, 0); }, 0, lane(2, kLaneStartLink)},
        {"a lane's link at its crossing names another lane", nullptr,
         [](std::string& s, auto& l) { put32(s, l.laneAt[0] + kLaneStartLink, 1); }, 0, lane(0, kLaneStartLink)},
        {"a lane's link at its crossing names another lane", nullptr,
         [](std::string& s, auto& l) { s[l.crossingAt[0] + kFirstLink + 4] = 1; }, 0, lane(0, kLaneStartLink)},
        {"a span row names a lane the file lacks", nullptr,
         [](std::string& s, auto& l) { put32(s, l.laneAt[1] + kLaneSpanLane, 3); }, 0, lane(1, kLaneSpanLane)},
        {"a lane's successor is not a lane", nullptr,
         [&](std::string& s, auto& l) { put32(s, l.laneAt[2] + kLaneSuccessorA, road0); }, 0, lane(2, kLaneSuccessorA)},
        {"a lane's side lane is not a lane", nullptr, [](std::string& s, auto& l) { put32(s, l.laneAt[1] + kLaneSideB, 100); },
         0, lane(1, kLaneSideB)},
        {"the span rows do not ascend", nullptr,
         [](std::string& s, auto& l) { putF32(s, l.laneAt[2] + kLaneSpanKey, -1000.0f); }, 0, lane(2, 0)},
        {"a curved path segment has no length", nullptr,
         [](std::string& s, auto& l) { s[l.laneAt[2] + kLanePath + 4 + kSegmentCurved] = 1; putF32(s, l.laneAt[2] + kLanePath + 4 + kSegmentLength, 0.0f); },
         0, lane(2, kLanePath + 4)},
        {"a lane is reached twice along the roads' lane chains", nullptr,
         [&](std::string& s, auto& l) { put32(s, l.laneAt[1] + kLaneNext, lane0); }, 0, lane(0, 0)},
        {"a road's lane chain holds a lane of another road",
         [&](RoadNetworkDescription& d) {
             // Road S now starts with lane 0, whose record still names road R. R keeps lane 1
             // alone and lane 0's next lane is cleared, so no lane is reached twice and the fault
             // found is the one about the foreign lane.
             d.roads[0].firstLane = lane1;
             d.lanes[0].nextLane = 0;
             d.roads[1].firstLane = lane0;
         },
         nullptr, 0, lane(0, 0)},
    };
    for (const Damage& c : cases) {
        // A fresh copy, so that a change made by one case does not carry over to the next.
        RoadNetworkDescription d = good;
        if (c.describe) c.describe(d);
        RoadNetworkLayout layout;
        // The layout is recorded before the patch, so it gives the places of the records in the
        // undamaged bytes.
        std::string bytes = writeRoadNetwork(d, &layout);
        if (c.patch) c.patch(bytes, layout);
        RoadNetwork net;
        RoadNetworkFault fault;
        ASSERT_FALSE(read(bytes, &net, &fault)) << c.what;
        EXPECT_EQ(fault.what, c.what);
        EXPECT_EQ(fault.offset, c.at ? c.at(layout) : c.offset) << c.what;
        // No pool may keep elements that were read before the fault was found.
        EXPECT_EQ(net.lanes.count + net.roads.count + net.crossingCount(), 0u) << c.what << ": refused whole";
    }
}

// Tries each length from 0 to one byte short of the whole, so records are also cut in the middle
// of a field. Which fault is named is left open, but there must be one, and its offset may not lie
// beyond the end of the cut file.
TEST(RoadNetworkRead, EveryCutOfAGoodFileIsRefused) {
    const std::string image = writeRoadNetwork(smallNetwork());
    for (std::size_t n = 0; n < image.size(); ++n) {
        RoadNetwork net;
        RoadNetworkFault fault;
        ASSERT_FALSE(read(image.substr(0, n), &net, &fault)) << n;
        EXPECT_FALSE(fault.what.empty()) << n;
        EXPECT_LE(fault.offset, n) << n;
    }
    RoadNetwork net;
    // No data at all is refused like an empty file, and the fault may be null when the caller
    // wants only the result.
    EXPECT_FALSE(readRoadNetwork(nullptr, 0, &net, nullptr));
}

}  // namespace
