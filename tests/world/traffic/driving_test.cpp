// The driving model on a city network: an agent settles at the desired gap behind its leader,
// stops at the end of the road it knows, and a side lane is offered only when the acceptance rules
// let the agent in.
#include "tests/world/traffic/city_fixture.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Puts hand-built agents on the lanes of a loaded city and checks how they drive or which lane
// they are offered. Positions are metres left to the lane's end, so the agent ahead has the
// smaller remaining, and a gap runs from the follower's front to the leader's rear. Tests place
// agents, then advance the clock or query the lane directly, and take the agents off again. Lanes
// are handed raw pointers to agents the test owns, so removal must come before those go out of
// scope.
class Driving : public CityTraffic {
protected:
    // The first lane that starts at a crossing and has a side lane.
    TrafficLane* laneWithSide() {
        // The first match in network order wins. With no match the result is null, so callers must
        // check it before use.
        for (TrafficLane& l : tm->network.lanes)
            if (l.startLink >= 0 && (l.sideA || l.sideB)) return &l;
        return nullptr;
    }
    // An agent placed on the lane, remaining metres from its end; the lane is on, so it is
    // materialised.
    static void place(TrafficAgent& a, TrafficLane* lane, float remaining, float desiredSpeed, float speed = 0.0f) {
        a.frontLength = 1.5f;
        a.rearLength = 2.5f;
        a.acceleration = 3.0f;
        a.desiredSpeed = desiredSpeed;
        a.speed = speed;
        a.materialised = 1;
        a.remaining = remaining;
        a.currentTrack = TrafficTrack{lane, &lane->path, nullptr, -1};
        // Starting from the manager's clock matters for an agent placed in mid-run, which would
        // otherwise carry a step time from before it existed.
        a.stepTime = lane->manager->now;
        lane->setActive(true);
        lane->insertAgent(&a);
    }
    // The shared clock moves before anyone steps, so the agents see the same time within a frame.
    // They step in list order, and smallestGap takes the first as leader and the second as
    // follower, so callers must list them that way.
    void advance(float seconds, const std::vector<TrafficAgent*>& agents, float* smallestGap = nullptr) {
        for (float end = now + seconds; now < end;) {
            now += kFrame;
            tm->now = now;
            for (TrafficAgent* a : agents) a->step();
            if (smallestGap && agents.size() > 1) {
                const TrafficAgent& l = *agents[0];
                const TrafficAgent& f = *agents[1];
                *smallestGap = std::min(*smallestGap, f.remaining - f.frontLength - (l.remaining + l.rearLength));
            }
        }
    }
};

TEST_F(Driving, AFollowerSettlesAtTheDesiredGap) {
    loadCity(CityLayout::Lights::None, 1, 400.0f);
    TrafficLane* lane = &tm->network.lanes[0];
    // The follower starts 375 m from the end, so a shorter lane could not hold it.
    ASSERT_GT(lane->path.length, 380.0f);
    struct Case {
        float leaderSpeed;
        float gapScale;
        // At 5 m/s and scale 1 this is (3 x 0.5 + 1) x 1 = 2.5 m; at 6 m/s and scale 2 it is (4 x
        // 0.5 + 1) x 2 = 6 m. Up to 2 m/s the gap is just the scale.
        float gap;  // (max(v - 2, 0) x 0.5 + 1) x gapScale
    };
    for (const Case& k : {Case{0.0f, 1.0f, 1.0f}, Case{0.0f, 2.5f, 2.5f}, Case{5.0f, 1.0f, 2.5f}, Case{6.0f, 2.0f, 6.0f}}) {
        SCOPED_TRACE(testing::Message() << "leader at " << k.leaderSpeed << " m/s, gap scale " << k.gapScale);
        TrafficAgent leader, follower;
        // A moving leader needs road for the whole run: at 6 m/s it covers 240 m in 40 s and still
        // has 90 m left.
        place(leader, lane, k.leaderSpeed > 0.0f ? 330.0f : 200.0f, k.leaderSpeed, k.leaderSpeed);
        place(follower, lane, 375.0f, 12.0f);
        follower.gapScale = k.gapScale;
        EXPECT_EQ(follower.prev, &leader);
        float smallest = 1e9f;
        advance(40.0f, {&leader, &follower}, &smallest);
        const float gap = follower.remaining - follower.frontLength - (leader.remaining + leader.rearLength);
        EXPECT_NEAR(gap, k.gap, 0.2f);
        EXPECT_NEAR(follower.speed, k.leaderSpeed, 0.05f);
        EXPECT_GT(smallest, k.gap - 0.2f) << "never closer than the desired gap";
        // Both agents are locals of this pass, and the next case needs the lane empty.
        lane->removeAgent(&follower);
        lane->removeAgent(&leader);
    }
}

// A car that cuts in between a follower and the leader it watched becomes the one it follows.
TEST_F(Driving, AFollowerKeepsItsGapToTheNearestItWatches) {
    loadCity(CityLayout::Lights::None, 1, 400.0f);
    TrafficLane* lane = &tm->network.lanes[0];
    TrafficAgent leader, follower, cutIn;
    place(leader, lane, 100.0f, 0.0f);
    place(follower, lane, 300.0f, 10.0f, 10.0f);
    // One second of driving makes the follower watch the far leader first, so what follows tests a
    // real switch.
    advance(1.0f, {&leader, &follower});
    ASSERT_EQ(follower.neighbours[0].agent, &leader);
    // The free gap at the cut-in is 25 - 1.5 - 2.5 = 21 m.
    place(cutIn, lane, follower.remaining - 25.0f, 0.0f);
    ASSERT_EQ(follower.prev, &cutIn);
    float smallest = 1e9f;
    // The old leader is left out because it stands still; the cut-in car comes first so that the
    // gap is measured to it.
    advance(20.0f, {&cutIn, &follower}, &smallest);
    EXPECT_GT(smallest, 0.8f) << "never closer than its desired gap behind the car that cut in";
    EXPECT_NEAR(follower.remaining - follower.frontLength - (cutIn.remaining + cutIn.rearLength), 1.0f, 0.2f);
    lane->removeAgent(&cutIn);
    lane->removeAgent(&follower);
    lane->removeAgent(&leader);
}

TEST_F(Driving, WithoutANextTrackAnAgentStopsAtTheEndOfItsLane) {
    loadCity(CityLayout::Lights::None);
    TrafficLane* lane = &tm->network.lanes[0];
    for (std::uint8_t materialised : {1, 0}) {
        SCOPED_TRACE(materialised ? "materialised" : "virtual");
        TrafficAgent a;
        place(a, lane, 60.0f, 12.0f, 12.0f);
        // Set after place, which turns it on for every agent.
        a.materialised = materialised;
        float least = 1e9f;
        for (int f = 0; f < 30 * 20; ++f) {
            // One frame per call, so least also catches an overshoot that is later corrected.
            advance(kFrame, {&a});
            least = std::min(least, a.remaining - a.frontLength);
        }
        EXPECT_NEAR(a.remaining - a.frontLength, 0.0f, 1e-3f) << "its front at the end of the lane";
        EXPECT_GT(least, -1e-3f) << "and never past it";
        EXPECT_NEAR(a.speed, 0.0f, 1e-3f);
        EXPECT_EQ(a.owner, lane);
        lane->removeAgent(&a);
    }
}

TEST_F(Driving, ASideLaneIsOfferedOnlyWhenTheAgentFitsIn) {
    loadCity(CityLayout::Lights::None, 2, 200.0f);
    TrafficLane* lane = laneWithSide();
    ASSERT_NE(lane, nullptr);
    TrafficLane* side = lane->sideA ? lane->sideA : lane->sideB;
    // need = 3.5 / 0.3 + 1 + gapScale + frontLength
    const float need = 3.5f / 0.3f + 1.0f + 1.0f + 1.5f;
    struct Other {
        bool onSide;
        // Positive is behind the agent, negative is ahead.
        float offset;  // remaining relative to the changing agent's projection on the side lane
        float speed;
    };
    struct Case {
        float remaining;
        std::vector<Other> others;
        float x;
        bool offered;
        const char* what;
    };
    // need is 11.67 + 1 + 1 + 1.5 = 15.17 m. The side leader at need + 1 = 16.17 m is still
    // refused because its rear is 2.5 m nearer, at 13.67 m. The one at 40 m has its rear at 37.5
    // m, which is beyond need but short of the 50 asked for in the last case.
    const Case cases[] = {
        {100.0f, {}, 0.0f, true, "an empty side lane"},
        {need - 0.5f, {}, 0.0f, false, "too near the end of the lane"},
        {100.0f, {{false, -need + 2.0f, 0.0f}}, 0.0f, false, "the agent ahead stands too near"},
        {100.0f, {{true, 2.0f, 0.0f}}, 0.0f, false, "a car alongside on the side lane"},
        {100.0f, {{true, 12.0f, 10.0f}}, 0.0f, true, "a follower at the agent's speed 12 m behind"},
        {100.0f, {{true, 20.0f, 16.0f}}, 0.0f, false, "a faster follower 20 m behind that could not brake"},
        {100.0f, {{true, 30.0f, 0.0f}}, 0.0f, true, "a follower far enough behind"},
        {100.0f, {{true, -need - 1.0f, 0.0f}}, 0.0f, false, "a leader on the side lane within the room needed"},
        {100.0f, {{true, -40.0f, 0.0f}}, 0.0f, true, "a leader far enough ahead"},
        {100.0f, {{true, -40.0f, 0.0f}}, 50.0f, false, "that leader within the room asked for"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        TrafficAgent a;
        place(a, lane, k.remaining, 10.0f, 10.0f);
        const Vector3 p = a.currentTrack.pointAt(a.remaining, a.lateral);
        float d = 0.0f, lat = 0.0f;
        // The side lane measures its own distance to its end, so offsets there count from d and
        // not from the agent's remaining.
        ASSERT_TRUE(side->path.projectStrict(p.x, p.z, &d, &lat));
        std::vector<std::unique_ptr<TrafficAgent>> others;
        for (const Other& o : k.others) {
            others.push_back(std::make_unique<TrafficAgent>());
            TrafficLane* on = o.onSide ? side : lane;
            place(*others.back(), on, (o.onSide ? d : a.remaining) + o.offset, 10.0f, o.speed);
        }
        EXPECT_EQ(lane->laneChangeTarget(&a, k.x), k.offered ? side : nullptr);
        // The others may be on either lane; owner tells which one to remove each from.
        for (auto& o : others) o->owner->removeAgent(o.get());
        lane->removeAgent(&a);
    }

    // A lane that does not start at a crossing never offers a change.
    TrafficAgent a;
    place(a, lane, 100.0f, 10.0f, 10.0f);
    // The offer must exist first, or the null below would not prove that the start link decides
    // it.
    ASSERT_EQ(lane->laneChangeTarget(&a, 0.0f), side);
    lane->startLink = -1;
    EXPECT_EQ(lane->laneChangeTarget(&a, 0.0f), nullptr);
    lane->removeAgent(&a);
}

}  // namespace
