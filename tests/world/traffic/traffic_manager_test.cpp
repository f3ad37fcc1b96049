// The traffic manager's side of the network: a damaged file is refused naming it, the set-up at
// start gives roads their width and lanes their limits and crossings their priority level, pieces
// bind by their reference texts, and lanes switch on with their piece and off again without it.
#include "resources/resource_engine.h"
#include "resources/runtime_nodes.h"
#include "support/error_capture.h"
#include "support/file_layer.h"
#include "support/files.h"
#include "tests/world/roads/network_fixture.h"
#include "world/traffic/traffic_manager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// The tests build a small road network in memory, write it out as a file image and give its bytes
// to a traffic manager, then read the manager's network directly to see what it made of them.
// Loading comes first. Starting the manager with a time then works out widths, limits and priority
// levels, and the tests of binding and switching come after that. Each manager is a local of its
// test, so it is gone before the resource engine and the file layer are shut down. The count of
// active lanes is shared outside the manager, so tests compare it with the value read beforehand.
class TrafficManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        startFileLayer();
        resourceEngine().init();
    }
    void TearDown() override {
        resourceEngine().deinit();
        stopFileLayer();
    }

    // The image is a local string freed on return, so tests that read tm.network afterwards also
    // rely on load keeping no pointer into the bytes.
    static bool load(TrafficManager& tm, const RoadNetworkDescription& d, const char* name = "test.roads") {
        const std::string image = writeRoadNetwork(d);
        return tm.load(reinterpret_cast<const std::uint8_t*>(image.data()), image.size(), name);
    }

    ErrorCapture capture;
};

// A road without crossings whose lanes are given by their directions and successor counts; when
// some have successors, one more lane (direction 1, 10 m/s) is their target.
struct LaneSpec {
    std::uint8_t direction;
    // Two or more fill both successor links; one fills only the first.
    int successors;
    float speedLimit;
};
RoadNetworkDescription oneRoad(const std::vector<LaneSpec>& specs) {
    RoadNetworkDescription d;
    d.roads.resize(1);
    bool successors = false;
    for (const LaneSpec& l : specs) successors |= l.successors > 0;
    // The target lane goes behind the given ones, so its index is specs.size() and the given lanes
    // keep their own indices.
    d.lanes.resize(specs.size() + (successors ? 1 : 0));
    d.roads[0].firstLane = d.laneRef(0);
    // The road has two segments, 50 m and 40 m long, so a test can see that a width reaches every
    // segment and not just the first.
    d.roads[0].path = {lineSegment(Vector3{0, 0, 0}, Vector3{0, 0, 50}), lineSegment(Vector3{0, 0, 50}, Vector3{0, 0, 90})};
    for (std::size_t i = 0; i < d.lanes.size(); ++i) {
        LaneRecord& l = d.lanes[i];
        l.road = d.roadRef(0);
        l.path = {lineSegment(Vector3{0, 0, 0}, Vector3{0, 0, 90})};
        if (i + 1 < d.lanes.size()) l.nextLane = d.laneRef(i + 1);
        // The target lane has no spec. It is linked to the road and given its path like the
        // others, but must leave here before specs[i] is read past the end.
        if (i == specs.size()) continue;
        l.direction = specs[i].direction;
        l.speedLimit = specs[i].speedLimit;
        if (specs[i].successors > 0) l.successorA = d.laneRef(specs.size());
        // Both links name the same target lane, because only their number matters to the width.
        if (specs[i].successors > 1) l.successorB = d.laneRef(specs.size());
    }
    if (successors) {
        d.lanes.back().direction = 1;
        d.lanes.back().speedLimit = 10.0f;
    }
    d.fillSpanRows();
    return d;
}

TEST_F(TrafficManagerTest, ADamagedFileIsRefusedNamingIt) {
    TrafficManager tm;
    ASSERT_TRUE(load(tm, smallNetwork()));
    std::string image = writeRoadNetwork(smallNetwork());
    image.resize(image.size() - 3);
    EXPECT_FALSE(tm.load(reinterpret_cast<const std::uint8_t*>(image.data()), image.size(), "world\\city.roads"));
    EXPECT_NE(readWholeFile("error.log").find("world\\city.roads: damaged road network, refused: "), std::string::npos)
        << readWholeFile("error.log");
    // The good load at the top of the test is what gives this check its meaning: without it the
    // lane count would be 0 anyway.
    EXPECT_EQ(tm.network.lanes.count, 0u) << "the network that was there is dropped too";
    EXPECT_EQ(tm.resolveRef("1;7,0", ResourceRef()), nullptr);
}

TEST_F(TrafficManagerTest, RoadsTakeTheirWidthAndLanesTheirLimitsAtStart) {
    struct Case {
        std::vector<LaneSpec> lanes;
        float halfWidth;
        // The added target lane is left out, so this list can be one shorter than the network's
        // lanes.
        std::vector<float> limits;  // of the lanes given, after start
    } cases[] = {
        // Two lanes each way, listed alternately: the first of each direction is 1.1 times faster.
        {{{0, 0, 10}, {1, 0, 20}, {0, 0, 10}, {1, 0, 20}}, 4 * kLaneHalfWidth, {11, 22, 10, 20}},
        // One successor counts 0, two count -1, the target lane 1; lanes with successors keep
        // their limits.
        {{{0, 0, 10}, {0, 1, 10}, {0, 2, 10}}, (1 + 0 - 1 + 1) * kLaneHalfWidth, {10, 10, 10}},
        // Three lanes one way: 1.21, 1.1, 1.0.
        {{{0, 0, 10}, {0, 0, 10}, {0, 0, 10}}, 3 * kLaneHalfWidth, {12.1f, 11, 10}},
    };
    // A lane without successors gains a factor of 1.1 for each lane of its direction listed after
    // it: with three lanes at 10 m/s the first gets 10 * 1.1 * 1.1 = 12.1, the second 11 and the
    // last stays at 10.
    for (const Case& c : cases) {
        TrafficManager tm;
        ASSERT_TRUE(load(tm, oneRoad(c.lanes)));
        tm.start(3.0f);
        const RoadSegment& r = tm.network.roads[0];
        ASSERT_EQ(r.path.segmentCount(), 2);
        for (const PathSegment& s : r.path.segments) EXPECT_FLOAT_EQ(s.halfWidth, c.halfWidth) << c.lanes.size();
        // With a single road in the network, the manager's maximum is that road's half width.
        EXPECT_FLOAT_EQ(tm.maxHalfWidth, c.halfWidth);
        for (std::size_t i = 0; i < c.limits.size(); ++i)
            EXPECT_NEAR(tm.network.lanes[static_cast<std::uint32_t>(i)].laneSpeedLimit, c.limits[i], 1e-4f)
                << "lane " << i << " of " << c.lanes.size();
        const TrafficLane& l = tm.network.lanes[0];
        EXPECT_FLOAT_EQ(l.pathLength, 90.0f);
        // Start stamps the lanes with the time it is given, although none has been switched on
        // yet.
        EXPECT_FLOAT_EQ(l.lastActivated, 3.0f);
    }
}

TEST_F(TrafficManagerTest, CrossingsTakeTheirPriorityLevelAndRadiusAtStart) {
    struct Case {
        std::vector<std::uint16_t> priorities;
        int level;
    } cases[] = {{{10, 15, 19}, 20}, {{10, 30}, 30}, {{35}, 40}, {{}, 0}, {{9, 21}, 20}};
    // The level is not simply the highest priority rounded up: 9 and 21 give 20, while 10 and 30
    // give 30 and 35 alone gives 40. A crossing without connections gets 0.
    for (const Case& c : cases) {
        RoadNetworkDescription d = smallNetwork();
        std::vector<CrossConnectionRecord> turns;
        for (std::uint16_t p : c.priorities) {
            // Each turn is a copy of the fixture's first connection, so the cases differ only in
            // the priorities and in how many there are.
            CrossConnectionRecord k = d.crossings[0].connections[0];
            k.priority = p;
            turns.push_back(k);
        }
        d.crossings[0].connections = turns;
        TrafficManager tm;
        ASSERT_TRUE(load(tm, d));
        tm.start(0.0f);
        const RoadCross& x = tm.network.crossings[0];
        EXPECT_EQ(x.priorityLevel, c.level) << c.priorities.size();
        EXPECT_EQ(x.connectionStates.size(), c.priorities.size());
        // The radius comes from the linked lanes and not from the connections, so it is the same
        // about 6.32 m in every case, the empty one included.
        EXPECT_FLOAT_EQ(x.radius, std::sqrt(6.0f * 6.0f + 2.0f * 2.0f)) << "to the farthest linked lane end";
        const LightCross& lit = tm.network.lightCrossings[0];
        EXPECT_EQ(lit.priorityLevel, 0);
        EXPECT_EQ(lit.phaseCount, 1) << "its incoming lanes are of one road";
        EXPECT_EQ(lit.linkPhase, (std::vector<std::int32_t>{0, -1}));
    }
}

TEST_F(TrafficManagerTest, PiecesBindByTheirReferenceText) {
    TrafficManager tm;
    ASSERT_TRUE(load(tm, smallNetwork()));
    tm.start(0.0f);
    ResourceRef piece;
    piece.set(createRuntimeNode(ResourceRef(), U_TROBJECT, 0, "piece", nullptr, 0));
    ASSERT_NE(piece.node(), nullptr);
    struct Case {
        // The number before the semicolon picks the kind of element (1 road, 2 plain crossing, 3
        // light crossing), the next is the network's id and the last the index within that kind.
        const char* text;
        // The cast to BindableElement comes before the conversion to void, since a base part may
        // lie at another address than the whole object and the comparison is by address.
        const void* element;
    } cases[] = {
        {"1;7,0", static_cast<BindableElement*>(&tm.network.roads[0])},
        {"1;7,1", static_cast<BindableElement*>(&tm.network.roads[1])},
        {"2;7,0", static_cast<BindableElement*>(&tm.network.crossings[0])},
        {"3;7,0", static_cast<BindableElement*>(&tm.network.lightCrossings[0])},
        {"1;8,0", nullptr},  // another network
        {"1;7,2", nullptr},  // no such road
        {"3;7,1", nullptr},
        {"2;7,-1", nullptr},
        {"4;7,0", nullptr},
        {"1;7", nullptr},
        {"road", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) EXPECT_EQ(tm.resolveRef(c.text, piece), c.element) << c.text;
    // Resolving a text also binds the piece given with it. The one node serves several elements
    // here, and the refused texts that followed left these bindings alone.
    EXPECT_EQ(tm.network.roads[0].piece.node(), piece.node());
    EXPECT_EQ(tm.network.lightCrossings[0].piece.node(), piece.node());
    EXPECT_EQ(tm.network.roads[0].kind(), kElementRoad);
    EXPECT_EQ(tm.network.crossings[0].kind(), kElementPlainCrossing);
    EXPECT_EQ(tm.network.lightCrossings[0].kind(), kElementLightCrossing);
    tm.network.roads[0].unbind();
    EXPECT_EQ(tm.network.roads[0].piece.node(), nullptr);
    piece.destroy();
}

TEST_F(TrafficManagerTest, LanesSwitchOnWithTheirPieceAndOffHalfASecondAfterIt) {
    TrafficManager tm;
    ASSERT_TRUE(load(tm, smallNetwork()));
    tm.start(10.0f);
    RoadSegment& r = tm.network.roads[0];
    RoadCross& c = tm.network.crossings[0];
    LightCross& l = tm.network.lightCrossings[0];
    const int before = trafficCounters().activeLanes;
    EXPECT_FALSE(c.isActive());

    r.activate();
    EXPECT_EQ(trafficCounters().activeLanes, before + 2);
    // The road has two lanes, so the crossing at either end counts 2.
    EXPECT_EQ(c.activity, 2) << "each active lane counts at both end crossings of its road";
    EXPECT_EQ(l.activity, 2);
    EXPECT_EQ(tm.activeLanes.size(), 2u);
    EXPECT_EQ(tm.activeCrossings.size(), 1u) << "the first activation files the crossing";
    EXPECT_EQ(tm.activeLights.size(), 1u);

    // Only 0.4 s have passed since the start at 10.0, so the lanes stay on.
    tm.frame(10.4f);
    EXPECT_EQ(tm.activeLanes.size(), 2u);
    tm.frame(10.45f);
    // Activation takes no time of its own and counts from the last frame, 10.45. At 10.9 that is
    // 0.45 s ago and the lanes stay; at 10.96 it is 0.51 s and they go.
    r.activate();  // seen again: kept on from now
    tm.frame(10.9f);
    EXPECT_EQ(tm.activeLanes.size(), 2u);
    tm.frame(10.96f);
    EXPECT_TRUE(tm.activeLanes.empty()) << "more than 0.5 s unseen";
    EXPECT_FALSE(tm.network.lanes[0].isActive());
    EXPECT_EQ(trafficCounters().activeLanes, before);
    EXPECT_EQ(c.activity, -1) << "was active";
    // A crossing that has been active once still answers true with no lane on, because -1 differs
    // from the 0 it began with.
    EXPECT_TRUE(c.isActive());

    r.activate();
    // The count restarts from the -1 mark at 2, not at 1, so the mark is never added in.
    EXPECT_EQ(c.activity, 2);
    EXPECT_EQ(tm.activeCrossings.size(), 1u) << "filed once";
    EXPECT_EQ(tm.network.lanes[2].active, 0) << "the other road's lane stays off";
    // Switching off by hand changes the crossing and the shared counter at once, without waiting
    // for the half second or the next frame.
    r.deactivate();
    EXPECT_EQ(c.activity, -1);
    EXPECT_EQ(trafficCounters().activeLanes, before);
    tm.frame(11.0f);
    EXPECT_TRUE(tm.activeLanes.empty());
}

TEST_F(TrafficManagerTest, ClearingTheManagerGivesBackItsActiveLanes) {
    const int before = trafficCounters().activeLanes;
    {
        TrafficManager tm;
        ASSERT_TRUE(load(tm, smallNetwork()));
        tm.start(0.0f);
        tm.network.roads[0].activate();
        EXPECT_EQ(currentTrafficManager(), &tm);
    }
    // The manager went out of scope with its lanes still on, so its destruction must take them off
    // the shared counter.
    EXPECT_EQ(trafficCounters().activeLanes, before);
    EXPECT_EQ(currentTrafficManager(), nullptr);
}

}  // namespace
