// Walkway data: letters to bytes, the records to edges, borders and area, and every kind of damage
// refused with its fault; the geometry queries on the edges and on plane and strip walkways.
#include "tests/world/pedestrians/walkway_fixture.h"
#include "runtime/core/byteorder.h"

#include <cmath>

namespace {

TEST(WalkwayLetters, PairsDecodeHighNibbleFirstAndBadLettersAreRefused) {
    struct Case {
        const char* letters;
        bool ok;
        std::vector<std::uint8_t> bytes;
        std::size_t faultAt;
    };
    const Case cases[] = {
        {"BA", true, {0x10}, 0},
        {"AP", true, {0x0F}, 0},
        {"PPAAB", true, {0xFF, 0x00}, 0},  // a last single letter is ignored
        {"", true, {}, 0},
        {"AQ", false, {}, 1},
        {"ABa", true, {0x01}, 0},  // only the single last letter: never read
        {"ABaB", false, {}, 2},
        {"AB B", false, {}, 2},
        {"ABB ", false, {}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.letters);
        std::vector<std::uint8_t> out;
        WalkwayFault fault;
        EXPECT_EQ(decodeWalkwayLetters(c.letters, &out, &fault), c.ok);
        if (c.ok) EXPECT_EQ(out, c.bytes);
        else EXPECT_EQ(fault.offset, c.faultAt) << fault.what;
    }
    // The shared buffer's bound: 10000 bytes decode, one more does not.
    std::string letters(2 * kWalkwayBytesMax, 'A');
    std::vector<std::uint8_t> out;
    EXPECT_TRUE(decodeWalkwayLetters(letters.c_str(), &out, nullptr));
    EXPECT_EQ(out.size(), kWalkwayBytesMax);
    letters += "AB";
    WalkwayFault fault;
    EXPECT_FALSE(decodeWalkwayLetters(letters.c_str(), &out, &fault));
    EXPECT_EQ(fault.what, "more than 10000 bytes");
}

TEST(WalkwayData, ASquareReadsBackEdgeByEdgeNewestFirstWithItsSignedArea) {
    WalkwayRecord square = squareWalkway(7, 10.0f, 3.0f, -4.0f);
    square.edges[1].neighbour = 9;
    square.edges[1].kind = 22;
    square.links = {7, 9};
    Walkway w;
    buildWalkway(w, square);
    ASSERT_EQ(w.edges.size(), 4u);
    EXPECT_FALSE(w.isStrip());
    EXPECT_FLOAT_EQ(w.area, 100.0f);
    EXPECT_EQ(w.originX, 3.0f);
    EXPECT_EQ(w.originZ, -4.0f);
    // The last edge of the file comes first: (0,10) -> (0,0), a wall, left normal (1, 0).
    const WalkEdge& first = *w.edges[0];
    EXPECT_EQ(first.x0, 0.0f);
    EXPECT_EQ(first.z0, 10.0f);
    EXPECT_EQ(first.kind(), kKindWall);
    EXPECT_FLOAT_EQ(first.normalX, 1.0f);
    EXPECT_FLOAT_EQ(first.normalZ, 0.0f);
    EXPECT_EQ(w.edges[2]->kind(), kKindPortal);
    EXPECT_EQ(w.edges[2]->neighbourId, 9);
    ASSERT_EQ(w.links.size(), 2u);
    EXPECT_EQ(w.links[1].walkwayId, 9);

    // The same square with every edge reversed is inside out.
    for (WalkEdgeRecord& e : square.edges) {
        std::swap(e.x0, e.x1);
        std::swap(e.z0, e.z1);
    }
    Walkway reversed;
    buildWalkway(reversed, square);
    EXPECT_FLOAT_EQ(reversed.area, -100.0f);

    // An edge shorter than 0.1 mm is dropped.
    WalkEdgeRecord speck;
    speck.x0 = speck.x1 = 5.0f;
    speck.z0 = 5.0f;
    speck.z1 = 5.00005f;
    square.edges.push_back(speck);
    Walkway dropped;
    buildWalkway(dropped, square);
    EXPECT_EQ(dropped.edges.size(), 4u);
}

TEST(WalkwayData, TwoBorderPathsMakeAStripWhoseAreaAndHeightsComeFromThem) {
    Walkway w;
    buildWalkway(w, stripWalkway(4.0f, 30.0f, 1.0f, 3.0f));
    ASSERT_TRUE(w.isStrip());
    // List order: south, west (border A, heading south from z 30), north, east (border B).
    EXPECT_EQ(w.borderA->startPoint.z, 30.0f);
    EXPECT_EQ(w.borderB->endPoint.z, 30.0f);
    EXPECT_NEAR(w.borderA->length, 30.0f, 0.01f);
    // |A's start - B's end| x (30 + 30) x 0.5: A starts at (0, 1, 30), B ends at (4, 3, 30).
    EXPECT_NEAR(w.area, std::sqrt(20.0f) * 30.0f, 0.05f);
    // Heights blend by the lateral distances to the borders; x and z stay as given.
    const Vector3 quarter = w.pointToWorld(1.0f, 12.0f);
    EXPECT_EQ(quarter.x, 1.0f);
    EXPECT_EQ(quarter.z, 12.0f);
    EXPECT_NEAR(quarter.y, 1.5f, 1e-4f);
    // A third path edge makes it a plane again.
    WalkwayRecord three = stripWalkway(4.0f, 30.0f, 1.0f, 3.0f);
    three.edges[1].kind = 23;
    three.edges[1].start = Vector3{4.0f, 0.0f, 30.0f};
    three.edges[1].startDirection = Vector3{-1.0f, 0.0f, 0.0f};
    three.edges[1].ends = {Vector3{0.0f, 0.0f, 30.0f}};
    three.edges[1].directions = {Vector3{-1.0f, 0.0f, 0.0f}};
    three.slopeX = 0.5f;
    three.height = 2.0f;
    three.originX = 10.0f;
    Walkway plane;
    buildWalkway(plane, three);
    EXPECT_FALSE(plane.isStrip());
    const Vector3 p = plane.pointToWorld(2.0f, 5.0f);
    EXPECT_EQ(p.x, 12.0f);
    EXPECT_EQ(p.y, 3.0f);
    EXPECT_EQ(p.z, 5.0f);
}

// Puts a u32 at a byte offset of the data (the length field counts: data starts at 4).
std::string patched(std::string bytes, std::size_t at, std::uint32_t v) {
    putU32LE(bytes.data() + at, v);
    return bytes;
}

TEST(WalkwayData, DamagedDataIsRefusedWithItsFaultAndEveryTruncationToo) {
    WalkwayRecord strip = stripWalkway(4.0f, 30.0f, 0.0f, 0.0f);
    const std::string good = writeWalkwayBytes(strip);
    // Offsets: 4 length, 20 floats, edge count at 24; the first edge (a border) at 28: kind,
    // segment count at 32, start at 36.
    struct Case {
        const char* name;
        std::string bytes;
        const char* fault;
    };
    const float nan = std::nanf("");
    std::string nanOrigin = good, farStart = good, sameEnd = good;
    putF32LE(nanOrigin.data() + 4, nan);
    putF32LE(farStart.data() + 36, 2.0e6f);
    // The first border's segment ends where it starts.
    putF32LE(sameEnd.data() + 60, 4.0f);
    putF32LE(sameEnd.data() + 64, 0.0f);
    putF32LE(sameEnd.data() + 68, 0.0f);
    const Case cases[] = {
        {"header only", good.substr(0, 20), "the data is shorter than its header"},
        {"huge edge count", patched(good, 24, 0x10000000u), "the edge count runs past the end"},
        {"edge count one too many", patched(good, 24, 5), "the data ends inside a record"},
        {"huge segment count", patched(good, 32, 0xFFFFFFFFu), "a border's segment count runs past the end"},
        {"huge link count", patched(good, good.size() - 8, 0x40000000u), "the link count runs past the end"},
        {"no link count", good.substr(0, good.size() - 8), "the link count is missing"},
        {"not a number", nanOrigin, "a number that is not finite or out of range"},
        {"a start 2000 km away", farStart, "a number that is not finite or out of range"},
        {"a segment of no length", sameEnd, "a border segment of no length"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WalkwayData data;
        WalkwayFault fault;
        EXPECT_FALSE(readWalkwayData(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size(), &data,
                                     &fault));
        EXPECT_EQ(fault.what, c.fault);
        EXPECT_TRUE(data.edges.empty()) << "refused whole";
    }
    for (std::size_t n = 0; n < good.size(); ++n) {
        WalkwayData data;
        EXPECT_FALSE(readWalkwayData(reinterpret_cast<const std::uint8_t*>(good.data()), n, &data, nullptr)) << n;
    }
    WalkwayData data;
    // Bytes after the links are not read; the length field is not trusted.
    const std::string longer = patched(good, 0, 3) + "tail";
    ASSERT_TRUE(readWalkwayData(reinterpret_cast<const std::uint8_t*>(longer.data()), longer.size(), &data, nullptr));
    EXPECT_EQ(data.edges.size(), 4u);
    EXPECT_EQ(data.links, std::vector<std::int32_t>{1});
}

TEST(WalkwayGeometry, AStraightEdgeAnswersItsNearestPointAndABorderPointsOutward) {
    Walkway w;
    buildWalkway(w, squareWalkway(1, 10.0f));
    const WalkEdge& south = *w.edges[3];  // (0,0) -> (10,0), normal (0, 1)
    struct Case {
        float px, pz;
        float squared, dx, dz;
    };
    const Case cases[] = {
        {-3.0f, 4.0f, 25.0f, 3.0f, -4.0f},  // before p0: to p0
        {4.0f, 2.0f, 4.0f, 0.0f, -2.0f},    // over the segment: -h n
        {4.0f, -2.0f, 4.0f, 0.0f, -2.0f},   // behind it, -h n all the same
        {13.0f, 4.0f, 25.0f, -3.0f, -4.0f}, // past p1: to p1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.px << "," << c.pz);
        float dx = 0.0f, dz = 0.0f;
        EXPECT_FLOAT_EQ(south.distance(c.px, c.pz, &dx, &dz), c.squared);
        EXPECT_FLOAT_EQ(dx, c.dx);
        EXPECT_FLOAT_EQ(dz, c.dz);
    }
    Walkway strip;
    buildWalkway(strip, stripWalkway(4.0f, 30.0f, 0.0f, 0.0f));
    // From inside the strip, 1 m from border B at x = 4: the direction points at the border.
    float dx = 0.0f, dz = 0.0f;
    const WalkEdge& east = *strip.edges[3];
    ASSERT_EQ(east.kind(), kKindPathEdge);
    EXPECT_NEAR(east.distance(3.0f, 10.0f, &dx, &dz), 1.0f, 1e-4f);
    EXPECT_NEAR(dx, 1.0f, 1e-4f);
    EXPECT_NEAR(dz, 0.0f, 1e-4f);
}

}  // namespace
