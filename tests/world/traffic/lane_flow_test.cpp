// Lanes that continue without a crossing: a fork hands its agents to the successor with more
// room, only within braking time, and a car drives through it without stopping; a merge lane
// posts its agents on the lane it joins, where the traffic keeps behind them, and its agents
// keep behind the traffic they join.
#include "resources/resource_engine.h"
#include "support/error_capture.h"
#include "support/file_layer.h"
#include "tools/road_network_writer.h"
#include "world/traffic/traffic_agent.h"
#include "world/traffic/traffic_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

namespace {

constexpr float kFrame = 1.0f / 30.0f;

// Lanes run from where their traffic finishes to where it starts. The fork: lane 0 (100 m,
// from z 100 down to z 0) goes on into lane 1 (straight on, 100 m) or lane 2 (off to the side,
// 100 m). The merge: lane 3 (main, z 200 down to z 0 at x 100) and lane 4 beside it (2.5 m off,
// z 160 down to z 60), which starts at no crossing and joins lane 3.
enum { kFork, kStraight, kBranch, kMain, kMerge, kLanes };

RoadNetworkDescription forkAndMerge() {
    RoadNetworkDescription d;
    d.networkId = 3;
    d.roads.resize(kLanes);
    d.lanes.resize(kLanes);
    const Vector3 ends[kLanes][2] = {
        {{0, 0, 0}, {0, 0, 100}},       {{0, 0, -100}, {0, 0, 0}},         {{60, 0, -80}, {0, 0, 0}},
        {{100, 0, 0}, {100, 0, 200}},   {{102.5f, 0, 60}, {102.5f, 0, 160}},
    };
    for (std::size_t i = 0; i < kLanes; ++i) {
        RoadRecord& r = d.roads[i];
        r.firstLane = d.laneRef(i);
        r.path = {lineSegment(ends[i][1], ends[i][0])};
        LaneRecord& l = d.lanes[i];
        l.road = d.roadRef(i);
        l.endA = ends[i][1];
        l.endB = ends[i][0];
        l.speedLimit = 20.0f;
        l.path = {lineSegment(ends[i][0], ends[i][1])};
    }
    d.lanes[kFork].successorA = d.laneRef(kStraight);
    d.lanes[kFork].successorB = d.laneRef(kBranch);
    d.lanes[kMerge].sideA = d.laneRef(kMain);
    d.lanes[kMerge].speedLimit = 10.0f;
    d.fillSpanRows();
    return d;
}

class LaneFlow : public ::testing::Test {
protected:
    void SetUp() override {
        startFileLayer();
        resourceEngine().init();
        load(forkAndMerge());
    }
    void TearDown() override {
        for (auto& a : agents_)
            if (a->owner) a->owner->removeAgent(a.get());
        agents_.clear();
        tm.reset();
        resourceEngine().deinit();
        stopFileLayer();
    }

    void load(const RoadNetworkDescription& d) {
        const std::string image = writeRoadNetwork(d);
        tm = std::make_unique<TrafficManager>();
        ASSERT_TRUE(tm->load(reinterpret_cast<const std::uint8_t*>(image.data()), image.size(), "flow.roads"));
        tm->start(0.0f);
    }
    TrafficLane* lane(int i) { return &tm->network.lanes[static_cast<std::uint32_t>(i)]; }

    // An agent on the lane, remaining metres from its end (front 1.5 m, rear 2.5 m); on an active
    // lane it is materialised.
    TrafficAgent* place(int on, float remaining, float desiredSpeed, float speed) {
        agents_.push_back(std::make_unique<TrafficAgent>());
        TrafficAgent* a = agents_.back().get();
        TrafficLane* l = lane(on);
        a->frontLength = 1.5f;
        a->rearLength = 2.5f;
        a->acceleration = 3.0f;
        a->desiredSpeed = desiredSpeed;
        a->speed = speed;
        a->remaining = remaining;
        a->currentTrack = TrafficTrack{l, &l->path, nullptr, -1};
        a->stepTime = tm->now;
        l->insertAgent(a);
        return a;
    }
    // Steps the agents for the given time, every lane on; the lanes hand over their agents.
    void run(float seconds, const std::function<void()>& each = {}) {
        for (float end = tm->now + seconds; tm->now < end;) {
            tm->now += kFrame;
            for (TrafficLane& l : tm->network.lanes) l.activate();
            for (auto& a : agents_) a->step();
            for (TrafficLane& l : tm->network.lanes) l.update();
            if (each) each();
        }
    }

    ErrorCapture capture;
    std::unique_ptr<TrafficManager> tm;
    std::vector<std::unique_ptr<TrafficAgent>> agents_;
};

TEST_F(LaneFlow, AForkHandsOverToTheSuccessorWithMoreRoomWithinBrakingTime) {
    // The agent wants 12 m/s: braking time 12 / 6 = 2 s. Room = length x capacity - occupied,
    // needed 4 m (rear + front).
    enum Want { kNone = -1, kA = kStraight, kB = kBranch };
    struct Case {
        const char* what;
        float occupiedA, occupiedB;
        bool hasA, hasB;
        float timeToEnd;
        bool active;
        int want;
    } cases[] = {
        {"A has more room", 30.0f, 50.0f, true, true, 1.0f, true, kA},
        {"equal room goes to B", 10.0f, 10.0f, true, true, 1.0f, true, kB},
        {"B has more room", 50.0f, 10.0f, true, true, 1.0f, true, kB},
        {"A has no more than it needs", 96.0f, 90.0f, true, true, 1.0f, true, kB},
        {"neither has room", 97.0f, 99.0f, true, true, 1.0f, true, kNone},
        {"one successor is taken full or not", 100.0f, 0.0f, true, false, 1.0f, true, kA},
        {"farther than the braking time", 0.0f, 0.0f, true, true, 2.5f, true, kNone},
        {"an unseen lane waits for the end", 0.0f, 0.0f, true, true, 0.5f, false, kNone},
        {"an unseen lane at its end", 30.0f, 50.0f, true, true, 0.0f, false, kA},
    };
    TrafficLane* fork = lane(kFork);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        fork->successorA = k.hasA ? lane(kStraight) : nullptr;
        fork->successorB = k.hasB ? lane(kBranch) : nullptr;
        lane(kStraight)->occupied = k.occupiedA;
        lane(kBranch)->occupied = k.occupiedB;
        fork->setActive(k.active);
        TrafficAgent* a = place(kFork, 10.0f, 12.0f, 12.0f);
        ASSERT_EQ(a->materialised != 0, k.active);
        ASSERT_FLOAT_EQ(a->targetSpeed(), 12.0f);
        const bool handed = fork->handOver(a, k.timeToEnd, -1);
        EXPECT_EQ(handed, k.want != kNone);
        if (k.want != kNone && k.active) {
            EXPECT_EQ(a->nextTrack.element, lane(k.want)) << "a seen agent drives on into it";
            EXPECT_EQ(a->owner, fork);
        } else if (k.want != kNone) {
            EXPECT_EQ(a->currentTrack.element, lane(k.want)) << "an unseen one moves there at once";
            EXPECT_EQ(a->owner, lane(k.want));
            EXPECT_FLOAT_EQ(a->remaining, 100.0f - a->rearLength);
        } else {
            EXPECT_EQ(a->nextTrack.element, nullptr);
            EXPECT_EQ(a->owner, fork);
        }
        a->owner->removeAgent(a);
        fork->setActive(false);
    }
}

TEST_F(LaneFlow, ACarDrivesThroughAForkWithoutStopping) {
    TrafficAgent* a = place(kFork, 60.0f, 12.0f, 12.0f);
    float slowest = a->speed;
    run(12.0f, [&] { slowest = std::min(slowest, a->speed); });
    ASSERT_TRUE(a->currentTrack.element == lane(kStraight) || a->currentTrack.element == lane(kBranch));
    EXPECT_EQ(a->previousTrack.element, lane(kFork));
    // Before the hand-over it slows for the end of the road it knows, but never stops there.
    EXPECT_GT(slowest, 5.0f);
    EXPECT_LT(a->remaining, 100.0f - 40.0f);
    EXPECT_FLOAT_EQ(lane(kFork)->occupied, 0.0f);
}

TEST_F(LaneFlow, AMergingCarIsSeenByTheTrafficItJoins) {
    // The merging car stands at the end of its lane (z 61.5 on the main lane).
    TrafficAgent* merger = place(kMerge, 1.5f, 8.0f, 0.0f);
    EXPECT_EQ(merger->approach, lane(kMain)) << "a lane starting at no crossing joins its side lane";
    EXPECT_FLOAT_EQ(merger->targetSpeed(), (20.0f + 8.0f) * 0.5f) << "half way to the limit of the lane it joins";
    TrafficAgent* coming = place(kMain, 190.0f, 12.0f, 12.0f);
    float closest = 1e9f;
    run(25.0f, [&] {
        closest = std::min(closest, coming->remaining - coming->frontLength - (merger->intrusion.along + merger->rearLength));
    });
    ASSERT_EQ(merger->intrusion.element, lane(kMain)) << "posted on the main lane";
    EXPECT_NEAR(merger->intrusion.along, 61.5f, 0.01f);
    EXPECT_FLOAT_EQ(merger->intrusion.radius, merger->rearLength);
    EXPECT_EQ(merger->intrusion.flag, 0);
    EXPECT_LT(coming->speed, 0.1f);
    EXPECT_GT(closest, 0.5f) << "it kept behind the merging car";
    EXPECT_NEAR(coming->remaining, 61.5f + 2.5f + 1.5f + 1.0f, 1.0f) << "stopped at the desired gap behind its rear";

    // Gone from its lane, it is off the main lane too.
    lane(kMerge)->removeAgent(merger);
    merger->intrusion.unpost();
    EXPECT_EQ(lane(kMain)->obstacles, nullptr);
}

TEST_F(LaneFlow, AMergingCarKeepsBehindTheTrafficAheadOnTheLaneItJoins) {
    // A car stands on the main lane at z 120; the merging car comes from z 150 (remaining 90).
    TrafficAgent* standing = place(kMain, 120.0f, 0.0f, 0.0f);
    TrafficAgent* merger = place(kMerge, 90.0f, 8.0f, 8.0f);
    float closest = 1e9f;
    run(20.0f, [&] {
        if (merger->intrusion.along > -0.5f)
            closest = std::min(closest, merger->intrusion.along - merger->frontLength - (standing->remaining + standing->rearLength));
    });
    EXPECT_LT(merger->speed, 0.1f);
    EXPECT_GT(closest, 0.5f) << "it never drove up into the standing car";
    EXPECT_NEAR(merger->intrusion.along, 120.0f + 2.5f + 1.5f + 1.0f, 1.0f) << "at the desired gap, measured on the main lane";
    EXPECT_GT(merger->remaining, 30.0f) << "short of its own lane's end";
}

}  // namespace
