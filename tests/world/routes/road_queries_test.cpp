// Road queries and route finding on the small city: nearest crossings and lanes, the inside of a
// crossing, routes on one road, in one crossing, round a road left out of routes and past turns,
// the start direction, snapping to a road, the traffic round a point and closing lanes along a
// route.
#include "tests/world/routes/route_fixture.h"

#include <deque>
#include <set>
#include <vector>

namespace {

using Queries = RouteNetwork;

// Whether any point of the route, sampled every metre, lies within 4 m of the road's middle
// stretch.
bool routeUsesRoad(const RoadPath& route, const RoadSegment& road) {
    // The last 10 m at both ends of the road are left out, so a route that merely passes through
    // one of its crossings doesn't count as using it. On a 113 m road only the stretch from 10 to
    // 103 m counts.
    for (float d = 0.0f; d < route.length; d += 1.0f) {
        const Vector3 p = route.centerAt(d);
        float along = 0.0f, lateral = 0.0f;
        if (road.path.projectStrict(p.x, p.z, &along, &lateral) && along > 10.0f && along < road.path.length - 10.0f &&
            std::fabs(lateral) < 4.0f)
            return true;
    }
    return false;
}

TEST_F(Queries, NearestCrossingByRadiusAndLevel) {
    RoadNetworkDescription net = cityRoadNetwork(smallCity());
    net.crossings[4].position.y = 5.0f;  // the middle crossing, one level up
    // The two heights bracket the level limit for a point at y = 0: 4.9 m still counts as the same
    // level, 5 m no longer does.
    net.crossings[8].position.y = 4.9f;
    load(net);
    struct Case {
        Vector3 point;
        // A distance to look for, not a limit: the rows fit the crossing whose distance differs
        // least from r. From crossing 0 with r = 100, crossing 0 is off by 100, crossing 1 by 20
        // and crossing 4 by 69.7, so 1 wins; with r = 170, crossing 4 is off by only 0.3.
        float r;
        bool sameLevel;
        int expected;  // crossing number, -1 none
    };
    const Case cases[] = {
        {{-115.0f, 0.0f, -120.0f}, 0.0f, true, 0},
        {{-120.0f, 0.0f, -120.0f}, 100.0f, false, 1},  // 120 m off, tied with crossing 3: the first
        {{-120.0f, 0.0f, -120.0f}, 170.0f, false, 4},  // 169.7 m off
        {{0.0f, 0.0f, 0.0f}, 0.0f, false, 4},
        {{0.0f, 0.0f, 0.0f}, 0.0f, true, 1},  // 5 m above is another level
        {{120.0f, 0.0f, 120.0f}, 0.0f, true, 8},  // 4.9 m is not
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "(" << k.point.x << ", " << k.point.z << ") r " << k.r << " same level " << k.sameLevel);
        const RoadElement* c = nearestCross(*tm, k.point, k.r, k.sameLevel);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c, &tm->network.crossings[static_cast<std::uint32_t>(k.expected)]);
    }
    // A manager without a network has no crossing to offer, so both queries must give a plain
    // negative answer.
    TrafficManager empty;
    EXPECT_EQ(nearestCross(empty, Vector3{0, 0, 0}, 0.0f, false), nullptr);
    EXPECT_FALSE(inCrossing(empty, Vector3{0, 0, 0}, false));
}

TEST_F(Queries, InsideACrossingIsStrictlyWithinSevenTenthsOfItsRadius) {
    loadCity();
    const RoadElement& c = crossing(1, 1);
    ASSERT_GT(c.radius, 3.0f);
    // The comparison is strict: a point exactly on this edge is outside, and one a centimetre
    // nearer the centre is inside.
    const float edge = 0.7f * c.radius;
    EXPECT_FALSE(inCrossing(*tm, Vector3{edge, 0.0f, 0.0f}, true));
    EXPECT_TRUE(inCrossing(*tm, Vector3{0.0f, 0.0f, edge - 0.01f}, true));
    EXPECT_FALSE(inCrossing(*tm, Vector3{0.0f, 6.0f, 0.0f}, true)) << "a crossing of another level is not nearest";
}

TEST_F(Queries, NearestLaneWritesItsProjection) {
    loadCity();
    // Along is measured from the path's start, so x = -60 gives 60 - 3.5 = 56.5. The lane's centre
    // lies at z = -120 + 1.75 = -118.25, which leaves 0.25 m to the side; the sign is left open.
    float along = -1.0f, lateral = -1.0f;
    // Road 0's lane toward crossing (1, 0) runs 1.75 m on the +z side; its path starts at x = -3.5.
    const TrafficLane* lane = nearestLane(*tm, Vector3{-60.0f, 0.0f, -118.0f}, &along, &lateral);
    ASSERT_NE(lane, nullptr);
    EXPECT_EQ(lane, &tm->network.lanes[0]);
    EXPECT_NEAR(along, 56.5f, 1e-3f);
    EXPECT_NEAR(std::fabs(lateral), 0.25f, 1e-3f);
    // Both outputs are optional. At z = -122 the point is on the other side of the road's middle,
    // so the opposite lane is nearest.
    EXPECT_EQ(nearestLane(*tm, Vector3{-60.0f, 0.0f, -122.0f}, nullptr, nullptr), &tm->network.lanes[1]);
    // One point is far away in the plane, the other is right above the lane but 6 m up. In both
    // cases the outputs must keep the -1 they were given.
    for (const Vector3& away : {Vector3{1000.0f, 0.0f, 1000.0f}, Vector3{-60.0f, 6.0f, -118.0f}}) {
        along = lateral = -1.0f;
        EXPECT_EQ(nearestLane(*tm, away, &along, &lateral), nullptr);
        EXPECT_EQ(along, -1.0f);
        EXPECT_EQ(lateral, -1.0f);
    }
}

TEST_F(Queries, ARouteOnOneRoadStartsAtTheCrossingBeyondTheGoal) {
    loadCity();
    struct Case {
        float fromAlong, toAlong;
        int firstI;  // the crossing the route begins at: road 0's A (0, 0) or B (1, 0)
    };
    for (const Case& k : {Case{30.0f, 80.0f, 0}, Case{80.0f, 30.0f, 1}}) {
        SCOPED_TRACE(testing::Message() << "from " << k.fromAlong << " to " << k.toAlong);
        // onRoad measures from the road's B end, so 30 m is x = -33.5 and 80 m is x = -83.5. Going
        // from 30 to 80 heads for crossing A, which therefore lies beyond the goal.
        const Vector3 from = onRoad(0, k.fromAlong), to = onRoad(0, k.toAlong);
        float cost = -1.0f;
        const std::unique_ptr<RoadPath> route = findRoute(*tm, from, to, false, false, &cost);
        ASSERT_NE(route, nullptr);
        // The cost counts what is driven by way of crossings, so a trip that stays on one road
        // costs nothing, whatever its length.
        EXPECT_EQ(cost, 0.0f);
        EXPECT_LT(flatDistance(route->startPoint, crossing(k.firstI, 0).position), 1e-3f);
        EXPECT_NEAR(route->length, 3.5f + 113.0f, 1e-3f) << "the line from the crossing, then the whole road";
        // A route is stored from the goal back to the start. In the first case it begins at x =
        // -120, so the goal at x = -83.5 projects to 36.5 m and the start at x = -33.5 to 86.5 m,
        // 50 m apart.
        float sTo = 0.0f, sFrom = 0.0f, lateral = 0.0f;
        route->project(to.x, to.z, &sTo, &lateral);
        route->project(from.x, from.z, &sFrom, &lateral);
        EXPECT_LT(sTo, sFrom) << "the goal comes first";
        EXPECT_NEAR(sFrom - sTo, 50.0f, 1e-3f);
        for (const PathSegment& s : route->segments) EXPECT_EQ(s.halfWidth, 3.5f);
    }
}

TEST_F(Queries, ARouteInOneCrossingIsALineFromTheGoalToTheStart) {
    loadCity();
    // Both points are less than 1 m from the centre of crossing (1, 1), well within its inner
    // seven tenths, so no road takes part in the route. In these tests the first flag of findRoute
    // goes with a start in a crossing and the second with a goal in one.
    const Vector3 from{0.5f, 0.0f, 0.0f}, to{-0.5f, 0.0f, 0.5f};
    const std::unique_ptr<RoadPath> route = findRoute(*tm, from, to, true, true);
    ASSERT_NE(route, nullptr);
    ASSERT_EQ(route->segmentCount(), 1);
    EXPECT_LT(flatDistance(route->startPoint, to), 1e-6f);
    EXPECT_LT(flatDistance(route->endPoint, from), 1e-6f);
    // With no road to take values from, the line gets fixed ones: half a width of 1 m instead of a
    // road's 3.5 m, and no speed limit at either end.
    const PathSegment& s = route->segments[0];
    EXPECT_EQ(s.halfWidth, 1.0f);
    EXPECT_EQ(s.speedFactor, 1.0f);
    EXPECT_EQ(s.routeFlag, 1);
    EXPECT_EQ(s.startSpeedLimit, kNoSpeedLimit);
    EXPECT_EQ(s.endSpeedLimit, kNoSpeedLimit);
    EXPECT_EQ(s.routeMark, 0);
}

TEST_F(Queries, ARoadOfARouteGroupIsNeverDriven) {
    RoadNetworkDescription net = cityRoadNetwork(smallCity());
    net.roads[1].routeGroup = 1;  // (1, 0) - (2, 0)
    load(net);
    // Round it to crossing (2, 0): a detour by (1, 1) and (2, 1).
    float cost = 0.0f;
    std::unique_ptr<RoadPath> route = findRoute(*tm, onRoad(0, 10.0f), crossing(2, 0).position, false, true, &cost);
    ASSERT_NE(route, nullptr);
    EXPECT_FALSE(routeUsesRoad(*route, road(1)));
    EXPECT_TRUE(routeUsesRoad(*route, road(8)));  // (1, 0) - (1, 1)
    // 10 m to crossing (1, 0), then three roads of 113 m, each entered by a right angle that costs
    // 30: 10 + 3 x 143 = 439.
    EXPECT_NEAR(cost, 10.0f + 3.0f * (113.0f + 30.0f), 1e-2f);
    // A goal nearest the road: its crossing A is the goal, and the route begins there.
    route = findRoute(*tm, onRoad(6, 50.0f), onRoad(1, 60.0f), false, false);
    ASSERT_NE(route, nullptr);
    EXPECT_LT(flatDistance(route->startPoint, crossing(1, 0).position), 1e-3f);
    EXPECT_FALSE(routeUsesRoad(*route, road(1)));
}

TEST_F(Queries, TurnsCostInOrderOfTheirAngle) {
    loadCity(CityLayout::Lights::Inner);  // (1, 1) has lights
    // From 10 m before crossing (1, 0) on road 0, heading +x: straight on costs nothing, a right
    // angle 30, and of two routes of equal roads the one with fewer turns wins.
    struct Case {
        int goalI, goalJ;
        float cost;
        int via;  // a road the route takes
    };
    // Arriving at the goal crossing adds no turn. The way to (1, 2) goes straight through the
    // lights of (1, 1) and pays nothing for them: 10 + 30 + 226 = 266. For (2, 1) the way by (2,
    // 0) also costs 266, while the one by (1, 1) turns twice and would cost 296.
    const Case cases[] = {
        {2, 0, 10.0f + 113.0f, 1},
        {1, 1, 10.0f + 30.0f + 113.0f, 8},
        {1, 2, 10.0f + 30.0f + 2.0f * 113.0f, 9},
        {2, 1, 10.0f + 2.0f * 113.0f + 30.0f, 10},  // by (2, 0), one turn; by (1, 1) it is two
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "to (" << k.goalI << ", " << k.goalJ << ")");
        float cost = 0.0f;
        const std::unique_ptr<RoadPath> route =
            findRoute(*tm, onRoad(0, 10.0f), crossing(k.goalI, k.goalJ).position, false, true, &cost);
        ASSERT_NE(route, nullptr);
        EXPECT_NEAR(cost, k.cost, 1e-2f);
        EXPECT_TRUE(routeUsesRoad(*route, road(k.via)));
        EXPECT_LT(flatDistance(route->startPoint, crossing(k.goalI, k.goalJ).position), 1e-3f);
    }
}

class IsolatedCorner : public RouteNetwork {
protected:
    // Crossing (2, 0) reached only by roads left out of routes.
    void SetUp() override {
        RouteNetwork::SetUp();
        RoadNetworkDescription net = cityRoadNetwork(smallCity());
        // The corner crossing (2, 0) has just two roads, 1 from (1, 0) and 10 from (2, 1). Both
        // have to be in a route group, or a detour would still reach it.
        net.roads[1].routeGroup = 1;
        net.roads[10].routeGroup = 1;
        load(net);
    }
};

TEST_F(IsolatedCorner, NoRouteMeansNoPathNoDirectionAndAllLanesOpen) {
    const Vector3 from = onRoad(0, 60.0f), to = crossing(2, 0).position;
    EXPECT_EQ(findRoute(*tm, from, to, false, true), nullptr);
    // Starts out nonzero, so the zeros below prove that startDirection writes its output even when
    // it finds no route.
    Vector3 out{1.0f, 1.0f, 1.0f};
    startDirection(*tm, &out, from, to);
    EXPECT_EQ(out.x, 0.0f);
    EXPECT_EQ(out.y, 0.0f);
    EXPECT_EQ(out.z, 0.0f);
    // Every lane is closed beforehand to show that haltPath opens all lanes again before it looks
    // for a route, and leaves them open when there is none.
    for (TrafficLane& l : tm->network.lanes) l.closed = 1;
    haltPath(*tm, from, to);
    for (const TrafficLane& l : tm->network.lanes) EXPECT_EQ(l.closed, 0);
}

TEST_F(Queries, StartDirectionPointsAwayFromTheGoal) {
    loadCity();
    struct Case {
        Vector3 from, to;
        Vector3 away;
    };
    // The direction follows the stored route, which runs from the goal to the start, so a car that
    // wants to reach the goal has to drive against it. On road 0 with the goal at larger x the
    // result is -x; on road 8 with the goal at larger z it is -z.
    const Case cases[] = {
        {onRoad(0, 60.0f), crossing(2, 0).position, {-1.0f, 0.0f, 0.0f}},
        {onRoad(0, 60.0f), crossing(0, 0).position, {1.0f, 0.0f, 0.0f}},
        {onRoad(8, 30.0f), crossing(2, 2).position, {0.0f, 0.0f, -1.0f}},  // on road (1, 0) - (1, 1)
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "to (" << k.to.x << ", " << k.to.z << ")");
        Vector3 out{0.0f, 0.0f, 0.0f};
        startDirection(*tm, &out, k.from, k.to);
        EXPECT_NEAR(out.dot(k.away), 1.0f, 1e-3f);
    }
}

TEST_F(Queries, AlignToRoadSnapsToTheCentreLineFacingTheFartherEnd) {
    loadCity();
    struct Case {
        Vector3 point;
        Vector3 snapped, direction;
    };
    // Road 0's path runs from x = -3.5 (its crossing B end) to x = -116.5.
    const Case cases[] = {
        {{-100.0f, 0.0f, -118.0f}, {-100.0f, 0.0f, -120.0f}, {1.0f, 0.0f, 0.0f}},  // past the middle: toward B
        {{-20.0f, 0.0f, -121.5f}, {-20.0f, 0.0f, -120.0f}, {-1.0f, 0.0f, 0.0f}},
    };
    for (const Case& k : cases) {
        Vector3 p = k.point, d{0.0f, 0.0f, 0.0f};
        ASSERT_TRUE(alignToRoad(*tm, &p, &d));
        EXPECT_LT(flatDistance(p, k.snapped), 1e-3f);
        EXPECT_NEAR(d.dot(k.direction), 1.0f, 1e-5f);
    }
    // Without a road near the point the call fails and leaves the point as it was. The direction
    // output may be null.
    Vector3 far{1000.0f, 0.0f, 1000.0f};
    EXPECT_FALSE(alignToRoad(*tm, &far, nullptr));
    EXPECT_EQ(far.x, 1000.0f);
}

class Traffic : public RouteNetwork {
protected:
    // Puts a hand-made agent on a lane, with remaining as the distance left to the lane's end. Its
    // lengths, position and track are filled in before insertAgent links it, so the lane never
    // holds a half-made agent.
    TrafficAgent& place(TrafficLane& lane, float remaining) {
        TrafficAgent& a = agents.emplace_back();
        a.frontLength = 1.5f;
        a.rearLength = 2.5f;
        a.remaining = remaining;
        a.currentTrack = TrafficTrack{&lane, &lane.path, nullptr, -1};
        lane.insertAgent(&a);
        return a;
    }
    void removeAgents() {
        // The lanes hold plain pointers to these agents, so each must be unlinked through its
        // owner before clear destroys it.
        for (TrafficAgent& a : agents) a.owner->removeAgent(&a);
        agents.clear();
    }
    void TearDown() override {
        // Comes before the base class's teardown, while the lanes the agents have to be unlinked
        // from still exist.
        removeAgents();
        RouteNetwork::TearDown();
    }
    // A deque, because adding at its end doesn't move the elements already there; a vector could
    // reallocate and leave the lanes with dangling pointers.
    std::deque<TrafficAgent> agents;
};

TEST_F(Traffic, DensityAndSideRoundAPoint) {
    loadCity();
    // Road 0's lanes: 0 on the negative lateral side of the road's path, 1 on its positive side.
    TrafficLane& lane0 = tm->network.lanes[0];
    TrafficLane& lane1 = tm->network.lanes[1];
    const RoadPath& route = road(0).path;
    const Vector3 point = onRoad(0, 50.0f);
    // The same point has a different distance on each lane, since the two lanes run in opposite
    // directions. A lane's path starts where its traffic finishes, so the projected distance is
    // also the agent's remaining distance.
    auto alongOf = [&](const TrafficLane& lane) {
        float s = 0.0f, l = 0.0f;
        lane.path.project(point.x, point.z, &s, &l);
        return s;
    };
    struct Case {
        int onLane0, onLane1;
        float density, side;
    };
    // One car counts 0.5 here and the density is capped at 1, which is why nine cars give no more
    // than two. The side is the balance of the two lanes and points away from the cars: those on
    // lane 0, at negative lateral, give +1, and equal numbers cancel out.
    const Case cases[] = {{0, 0, 0.0f, 0.0f}, {1, 0, 0.5f, 1.0f}, {0, 1, 0.5f, -1.0f}, {1, 1, 1.0f, 0.0f}, {9, 0, 1.0f, 1.0f}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.onLane0 << " and " << k.onLane1 << " cars");
        for (int i = 0; i < k.onLane0 + k.onLane1; ++i) {
            TrafficLane& lane = i < k.onLane0 ? lane0 : lane1;
            place(lane, alongOf(lane) + 0.1f * static_cast<float>(i));
        }
        // Preset to a value no case expects, so that an output left unwritten shows up, also in
        // the case without cars.
        float side = 7.0f;
        EXPECT_NEAR(trafficAt(*tm, point, 5.0f, route, &side), k.density, 1e-5f);
        EXPECT_NEAR(side, k.side, 1e-5f);
        removeAgents();
    }
    // A car 20 m away is not counted.
    place(lane0, alongOf(lane0) + 20.0f);
    float side = 7.0f;
    EXPECT_EQ(trafficAt(*tm, point, 5.0f, route, &side), 0.0f);
    EXPECT_EQ(side, 0.0f);
}

TEST_F(Traffic, InACrossingTheCarsAtItsStopLinesCount) {
    loadCity();
    RoadElement& c = crossing(1, 0);
    TrafficLane* in = nullptr;
    // Any lane that leads into the crossing will do; the loop ends up with the last one.
    for (const CrossLink& l : c.links)
        if (l.incoming) in = l.lane;
    ASSERT_NE(in, nullptr);
    TrafficAgent& waiting = place(*in, 1.0f);
    float side = 0.0f;
    EXPECT_EQ(trafficAt(*tm, c.position, 5.0f, road(0).path, &side), 0.0f) << "without a next track it is not entering";
    // Only the presence of a next track matters here, so the lane itself serves as one. The car
    // then counts as about to enter, and for a radius below 5 m its share is above 1 and is cut to
    // 1.
    waiting.nextTrack = TrafficTrack{in, &in->path, nullptr, -1};
    EXPECT_EQ(trafficAt(*tm, c.position, 5.0f, road(0).path, &side), 1.0f) << "1 / (radius x 0.2) is above 1";
}

TEST_F(Queries, HaltingAPathClosesItsCrossingsAndTheLanesThatOnlyLeadIntoThem) {
    loadCity();
    const Vector3 from = onRoad(0, 60.0f), to = crossing(2, 2).position;
    haltPath(*tm, from, to);
    // The search is repeated after the halt to learn which crossings the route passes. This relies
    // on findRoute paying no heed to closed lanes, since those along the route are closed by now.
    const std::unique_ptr<RoadPath> route = findRoute(*tm, from, to, false, true);
    ASSERT_NE(route, nullptr);
    // The route's start and the end of each of its segments are mapped to their nearest crossing,
    // and the set drops the repeats. This rebuilds the halted crossings without asking haltPath
    // for them.
    std::set<const RoadElement*> halted{nearestCross(*tm, route->startPoint, 0.0f, true)};
    for (const PathSegment& s : route->segments) halted.insert(nearestCross(*tm, s.end, 0.0f, true));
    int open = 0;
    for (const TrafficLane& lane : tm->network.lanes) {
        const bool atRoute = halted.count(lane.startCrossing()) || halted.count(lane.endCrossing());
        // Closing spreads backwards: a lane away from the route stays open only if some turn at
        // its end leads into an open lane. A lane with no such turn, or with no crossing at its
        // end, is expected to be closed.
        bool leadsOpen = false;  // a turn at its end into an open lane
        if (const RoadElement* x = lane.endCrossing())
            for (const CrossConnection& k : x->connections)
                if (k.fromLink == lane.endLink && !x->links[k.toLink].lane->closed) leadsOpen = true;
        SCOPED_TRACE(testing::Message() << "lane " << (&lane - tm->network.lanes.begin()));
        if (atRoute)
            EXPECT_EQ(lane.closed, 1);
        else
            EXPECT_EQ(lane.closed, leadsOpen ? 0 : 1);
        open += lane.closed ? 0 : 1;
    }
    // Guards against a halt that closes the whole city, which would satisfy the checks in the loop
    // as well.
    EXPECT_GT(open, 0);
}

TEST_F(Queries, HaltingAPathClearsTheAgentsOfItsCrossingsAndTheirLanes) {
    loadCity();
    // Gives every road two agents first, so that there is traffic both along the route and away
    // from it.
    for (RoadSegment& r : tm->network.roads)
        for (int i = 0; i < 2; ++i) ASSERT_NE(TrafficAgent::create(&r, 1.0f, 2.6f, 3.0f, 1.0f), nullptr);
    const std::size_t before = tm->liveAgents();
    const Vector3 from = onRoad(0, 60.0f), to = crossing(2, 2).position;
    haltPath(*tm, from, to);
    const std::unique_ptr<RoadPath> route = findRoute(*tm, from, to, false, true);
    ASSERT_NE(route, nullptr);
    std::set<const RoadElement*> halted{nearestCross(*tm, route->startPoint, 0.0f, true)};
    for (const PathSegment& s : route->segments) halted.insert(nearestCross(*tm, s.end, 0.0f, true));
    int kept = 0;
    for (const TrafficLane& lane : tm->network.lanes) {
        SCOPED_TRACE(testing::Message() << "lane " << (&lane - tm->network.lanes.begin()));
        if (halted.count(lane.startCrossing()) || halted.count(lane.endCrossing()))
            EXPECT_EQ(lane.firstAgent, nullptr);
        else
            kept += lane.firstAgent != nullptr;
    }
    // Agents in the middle of a crossing are held by the crossing and not by a lane, so its own
    // list has to be checked too.
    for (const RoadElement* c : halted) EXPECT_EQ(c->firstAgent, nullptr);
    EXPECT_GT(kept, 0) << "lanes away from the route keep theirs";
    EXPECT_LT(tm->liveAgents(), before);
}

TEST_F(Queries, ACarJoinsTheTrafficOnlyOnAnOpenLaneItIsAlignedWith) {
    loadCity();
    TrafficLane& lane = *road(0).firstLane;
    const float s = 0.5f * lane.path.length, wheelbase = 2.0f;
    const Vector3 on = lane.path.centerAt(s);
    Vector3 d = lane.path.directionAt(s);
    // The path runs against the traffic, so its direction is negated to get the way a car drives
    // on this lane.
    d = Vector3{-d.x, 0.0f, -d.z};  // the lane's travel
    d.normalize();
    const Vector3 side{-d.z, 0.0f, d.x};
    ResourceRef car;
    struct Case {
        const char* what;
        float degrees, aside;
        bool closed, joins;
    };
    const Case cases[] = {
        {"aligned", 0.0f, 0.0f, false, true},
        {"20 degrees off", 20.0f, 0.3f, false, true},
        {"30 degrees off, 0.5 m beside", 30.0f, 0.5f, false, false},
        {"aligned on a closed lane", 0.0f, 0.0f, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const float a = c.degrees * 3.14159265f / 180.0f;
        const Vector3 h{d.x * std::cos(a) + side.x * std::sin(a), 0.0f, d.z * std::cos(a) + side.z * std::sin(a)};
        // The test point half a wheelbase ahead of the car lies aside of the lane's centre.
        Vector3 q{on.x + side.x * c.aside - h.x * wheelbase * 0.5f, on.y, on.z + side.z * c.aside - h.z * wheelbase * 0.5f};
        const Vector3 before = q;
        lane.closed = c.closed ? 1 : 0;
        // The car moves at 10 m/s along its own heading h. The agent takes only the part along the
        // lane, so at 20 degrees off its speed is 10 x cos 20 = 9.4.
        const Vector3 velocity{h.x * 10.0f, 0.0f, h.z * 10.0f};
        TrafficAgent* agent = joinTraffic(*tm, &q, h, velocity, 3.0f, car, ResourceRef(), 2, 1.5f, wheelbase, 2.5f, 1.0f);
        if (c.joins) {
            ASSERT_NE(agent, nullptr);
            EXPECT_EQ(agent->owner, &lane);
            EXPECT_NEAR(agent->remaining, s, 0.05f);
            EXPECT_NEAR(agent->speed, 10.0f * std::cos(a), 1e-3f);
            EXPECT_EQ(agent->stepTime, 3.0f);
            EXPECT_EQ(agent->variant, 2);
            EXPECT_EQ(q.x, before.x);
            // Takes the agent off the lane again, so the next case finds it empty.
            agent->release();
        } else {
            EXPECT_EQ(agent, nullptr);
            // A refused car gets its point moved one metre in the lane's direction of travel,
            // while a car that joins keeps its point.
            EXPECT_NEAR(q.x - before.x, d.x, 1e-4f) << "one metre along the lane";
            EXPECT_NEAR(q.z - before.z, d.z, 1e-4f);
        }
        lane.closed = 0;
    }
}

TEST_F(Queries, ACarOffTheLanesIsSentTowardOne) {
    loadCity();
    // In the middle of a block, far from any lane: the crossing's exits decide.
    const Vector3 c = crossing(1, 1).position;
    // The point is 8 m from the centre on both axes. The call has to return no agent but move the
    // point onto the centre of some lane, more than 1 m from where it was.
    Vector3 q{c.x + 8.0f, 0.0f, c.z + 8.0f};
    const Vector3 before = q;
    EXPECT_EQ(joinTraffic(*tm, &q, Vector3{1.0f, 0.0f, 0.0f}, Vector3{}, 0.0f, ResourceRef(), ResourceRef(), 0, 1.5f, 2.0f,
                          2.5f, 1.0f),
              nullptr);
    float along = 0.0f, lateral = 10.0f;
    ASSERT_NE(nearestLane(*tm, q, &along, &lateral), nullptr);
    EXPECT_LT(std::fabs(lateral), 0.01f) << "onto a lane's centre";
    EXPECT_GT(flatDistance(q, before), 1.0f);

    RouteNetwork::load(RoadNetworkDescription{});
    Vector3 nowhere{1.0f, 2.0f, 3.0f};
    EXPECT_EQ(joinTraffic(*tm, &nowhere, Vector3{1.0f, 0.0f, 0.0f}, Vector3{}, 0.0f, ResourceRef(), ResourceRef(), 0, 1.5f,
                          2.0f, 2.5f, 1.0f),
              nullptr);
    EXPECT_EQ(nowhere.x, 1.0f);
    EXPECT_EQ(nowhere.z, 3.0f) << "an empty network leaves the point";
}

TEST_F(Queries, AnAgentIsSpawnedAtTheNearestCrossingUnlessItsLanesAreClosed) {
    loadCity();
    RoadElement& c = crossing(1, 1);
    TrafficAgent* a = spawnAgentNear(*tm, c.position, 10.0f, 1.5f, 2.6f, 2.5f, 1.0f);
    ASSERT_NE(a, nullptr);
    // The cast relies on a new agent being owned by a lane and not by a crossing. Either end of
    // that lane's road may be the crossing asked for.
    const RoadSegment* on = static_cast<TrafficLane*>(a->owner)->road;
    EXPECT_TRUE(on->crossingA == &c || on->crossingB == &c);
    // Closes the lanes in both directions, those leading in and those leading out, so nothing is
    // left at this crossing to spawn on.
    for (const CrossLink& link : c.links) link.lane->closed = 1;
    EXPECT_EQ(spawnAgentNear(*tm, c.position, 10.0f, 1.5f, 2.6f, 2.5f, 1.0f), nullptr);
    // Copied before the next load replaces the network, because c refers into the old one.
    const Vector3 at = c.position;
    RouteNetwork::load(RoadNetworkDescription{});
    EXPECT_EQ(spawnAgentNear(*tm, at, 10.0f, 1.5f, 2.6f, 2.5f, 1.0f), nullptr) << "no crossing at all";
}

}  // namespace
