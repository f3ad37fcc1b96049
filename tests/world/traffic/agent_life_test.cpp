// The agents' life on the writer's city: made in free room, pooled and reused, moved by lane
// events while nobody sees them, halted off a crossing, changing lanes round a standing car,
// braking for obstacles, and materialised with cars from a stand-in car side: one new car a frame
// nearest the viewer first, parked and reused by car type, driven every frame.
#include "framework/handles/handle_ops.h"
#include "runtime/core/handles.h"
#include "tests/objects/object_fixture.h"
#include "tests/world/traffic/stand_in_cars.h"
#include "tools/city_layout.h"
#include "world/traffic/traffic_agent.h"
#include "world/traffic/traffic_cars.h"
#include "world/traffic/traffic_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// The tests' frame time in seconds; loops written as 30 x seconds count on it, so 30 * 120 frames
// are two minutes.
constexpr float kStep = 1.0f / 30.0f;

class AgentLife : public ObjectTest {
protected:
    void SetUp() override {
        ObjectTest::SetUp();
        installTrafficCars(&cars);
        // The event heap test draws its lanes and delays from std::rand; the fixed seed gives it
        // the same draws on each run.
        std::srand(1);
    }
    void TearDown() override {
        // The manager goes first, while the pieces bound to its roads and the installed car side
        // still exist; the scene of the base class goes last.
        tm.reset();
        pieces.clear();
        installTrafficCars(nullptr);
        ObjectTest::TearDown();
    }

    // Builds the city as a road file image in memory and loads it the way a file would be. A
    // second call replaces the manager, so agents, closed lanes and bindings of the earlier one
    // are gone and bindPieces() has to be called again.
    void loadCity(int lanes = 1, float spacing = 200.0f) {
        CityLayout layout;
        layout.columns = layout.rows = 3;
        layout.lanes = lanes;
        layout.spacing = spacing;
        layout.groundSize = 4.0f * spacing;
        layout.lights = CityLayout::Lights::None;
        const std::string image = writeRoadNetwork(cityRoadNetwork(layout));
        tm = std::make_unique<TrafficManager>();
        ASSERT_TRUE(tm->load(reinterpret_cast<const std::uint8_t*>(image.data()), image.size(), "city.roads"));
        tm->start(0.0f);
    }
    // A visual piece for every road and crossing, so that materialised agents get cars.
    void bindPieces() {
        // The references are held through unique_ptr so that each stays at its address while the
        // vector grows; the vector keeps them until TearDown.
        const auto piece = [this] {
            pieces.emplace_back(std::make_unique<ResourceRef>());
            pieces.back()->set(createGameInstanceNode(scene::refTo(s.world), ResourceRef(), "", "piece"));
            return *pieces.back();
        };
        for (RoadSegment& r : tm->network.roads) r.bind(piece());
        for (RoadCross& c : tm->network.crossings) c.bind(piece());
    }
    ResourceRef carType() {
        pieces.emplace_back(std::make_unique<ResourceRef>());
        pieces.back()->set(createGameInstanceNode(scene::refTo(s.world), ResourceRef(), "", "car type"));
        return *pieces.back();
    }
    // A frame as the ground runs it; lanes listed (all when on) are kept active.
    void frame(bool allActive, const Vector3* viewer = nullptr, int budget = 1) {
        // The clock moves before anything runs, and the spawn queue comes after the manager's
        // frame, so cars are handed out by where the agents are now. budget is the number of cars
        // this frame may give; a negative one, as some tests pass to processSpawnQueue, empties
        // the queue. With allActive off the lanes are left as they are, not switched off.
        now += kStep;
        tm->now = now;
        if (allActive)
            for (TrafficLane& l : tm->network.lanes) l.activate();
        tm->frame(now);
        tm->processSpawnQueue(budget, viewer);
    }
    // Null when the road has no open lane or no room left. The agents start with 1 m before the
    // front axle and 3 m behind it, which the occupancy figures further down rely on.
    TrafficAgent* make(RoadSegment* road) {
        TrafficAgent* a = TrafficAgent::create(road, 1.0f, 2.6f, 3.0f, 1.0f);
        return a;
    }
    // The cast holds while the agent is on a lane. On a connection the element is the crossing, so
    // the result may then be compared with a lane but not followed.
    static TrafficLane* laneOf(const TrafficAgent* a) { return static_cast<TrafficLane*>(a->currentTrack.element); }
    // An agent on that lane of its road (made again until the road's random lane is that one).
    TrafficAgent* makeOn(TrafficLane* lane) {
        // The unwanted agent is released before the next is made; otherwise the rejected ones
        // would fill the road and make() would return null. The loop also ends on null, which is
        // passed on to the caller.
        TrafficAgent* a = make(lane->road);
        while (a && laneOf(a) != lane) a->release(), a = make(lane->road);
        return a;
    }

    StandInCars cars;
    std::unique_ptr<TrafficManager> tm;
    // Declared after tm, so by member order the pieces would be destroyed before the manager;
    // TearDown resets tm explicitly to get the other order.
    std::vector<std::unique_ptr<ResourceRef>> pieces;
    // Seconds since the test began. Code that advances it without frame() must copy it to tm->now
    // as well, or the manager works with the old time.
    float now = 0.0f;
};

TEST_F(AgentLife, NewAgentsTakeOnlyFreeRoom) {
    loadCity();
    RoadSegment* road = &tm->network.roads[0];
    // An empty lane: anywhere between the front length and the length less the rear length.
    for (int i = 0; i < 50; ++i) {
        // Released at the end of each round, so every one of the 50 finds the road empty and the
        // whole range of places is open to it.
        TrafficAgent* a = make(road);
        ASSERT_NE(a, nullptr);
        const TrafficLane* lane = laneOf(a);
        EXPECT_EQ(lane->road, road);
        // remaining runs from the front axle to the lane's end, so it falls as the agent drives.
        // With 1 m in front and 3 m behind, a place in an empty lane lies between 1 m and the
        // length less 3 m, and no part of the car hangs over either end.
        EXPECT_GE(a->remaining, a->frontLength);
        EXPECT_LE(a->remaining, lane->path.length - a->rearLength);
        EXPECT_EQ(a->owner, lane);
        a->release();
    }
    EXPECT_EQ(tm->liveAgents(), 0u);

    // Filled up: no two cars overlap, the lanes count their footprints.
    std::vector<TrafficAgent*> all;
    // Ends when the road refuses an agent. The cap of 1000 turns a road that never fills into a
    // failure of the next check instead of an endless loop.
    for (TrafficAgent* a; all.size() < 1000 && (a = make(road));) all.push_back(a);
    ASSERT_LT(all.size(), 1000u) << "the road fills";
    // The bar is one car per 10 m on two lanes: for lanes of 190 m, more than 2 x 19 = 38 cars.
    // Cars of 4 m placed with much wasted room would miss it.
    EXPECT_GT(all.size(), 2u * static_cast<std::size_t>(road->firstLane->path.length / 10.0f)) << "and fills well";
    for (TrafficLane* l = road->firstLane; l; l = l->nextLane) {
        float footprints = 0.0f;
        for (const TrafficAgent* a = l->firstAgent; a; a = a->next) {
            footprints += a->footprint();
            // prev is the agent ahead, the one with less remaining. With it at 20 m its rear end
            // is at 23 m; an agent at 24.5 m has its front end at 23.5 m, which leaves a gap of
            // 0.5 m. The small negative bound allows for rounding.
            if (const TrafficAgent* ahead = a->prev) {
                EXPECT_GE(a->remaining - a->frontLength - (ahead->remaining + ahead->rearLength), -1e-3f);
                EXPECT_GE(a->remaining, ahead->remaining) << "the list runs from the end back";
            }
        }
        // occupied is kept up as agents come and go, so it can differ from a fresh sum by
        // rounding; the tolerance is for that.
        EXPECT_NEAR(l->occupied, footprints, 1e-2f);
    }
    for (TrafficAgent* a : all) a->release();
    for (TrafficLane* l = road->firstLane; l; l = l->nextLane) {
        EXPECT_EQ(l->firstAgent, nullptr);
        EXPECT_NEAR(l->occupied, 0.0f, 1e-2f);
    }

    // No open lane.
    for (TrafficLane* l = road->firstLane; l; l = l->nextLane) l->closed = 1;
    EXPECT_EQ(make(road), nullptr);
    EXPECT_EQ(tm->liveAgents(), 0u) << "a refused agent goes back to the pool";
}

// Two ways of holding an agent are tried: a handle, looked up at each use, and a NeighbourSlot, a
// raw pointer with the id the agent had when it was noted. Both have to turn stale on release and
// stay so when the pool reuses the slot.
TEST_F(AgentLife, AReleasedAgentIsStaleToWhoeverHeldIt) {
    loadCity();
    TrafficAgent* a = make(&tm->network.roads[0]);
    ASSERT_NE(a, nullptr);
    const Handle h = a->handle();
    EXPECT_EQ(handles().get<TrafficAgent>(h), a);
    NeighbourSlot watched{a->id, a, 0, 0.0f};
    EXPECT_TRUE(watched.valid());
    a->release();
    EXPECT_FALSE(watched.valid());
    EXPECT_EQ(handles().get<TrafficAgent>(h), nullptr);
    EXPECT_EQ(a->owner, nullptr);
    a->release();  // a second time does nothing
    TrafficAgent* b = make(&tm->network.roads[1]);
    // Asserted because the next checks mean little otherwise: only when the same address is in use
    // again does the id alone tell the new agent from the old one.
    ASSERT_EQ(b, a) << "the pool gives the slot out again";
    EXPECT_FALSE(watched.valid()) << "with a new id";
    EXPECT_NE(b->handle(), h);
    b->release();
}

// There are no agents here, so a lane event that runs books no further one and the heap has to
// drain. Delays go up to 9.99 s and 340 frames last 11.3 s, so the last event falls due inside the
// loop.
TEST_F(AgentLife, TheEventHeapRunsEachLaneEventWhenItFallsDue) {
    loadCity();
    std::vector<std::pair<float, TrafficLane*>> events;
    for (int i = 0; i < 200; ++i) {
        TrafficLane* lane = &tm->network.lanes[static_cast<std::size_t>(std::rand()) % tm->network.lanes.count];
        const float delay = static_cast<float>(std::rand() % 1000) / 100.0f;
        tm->scheduleEvent(delay, lane);
        // The lane's count is raised by hand to match the event just put on the heap; running the
        // event lowers it, which is what the loop below follows.
        ++lane->pendingEvents;
        events.emplace_back(delay, lane);
    }
    for (int f = 0; f < 340; ++f) {
        frame(false);
        for (TrafficLane& l : tm->network.lanes) {
            int due = 0;
            // now was 0 when the events were booked, so a delay is also the time it falls due. An
            // event due exactly at the frame's time still counts as pending; it has to have run
            // only once its time is less than now.
            for (const auto& [time, lane] : events) due += lane == &l && !(time < now) ? 1 : 0;
            ASSERT_EQ(l.pendingEvents, due) << "at " << now;
        }
    }
    EXPECT_TRUE(tm->eventHeap.empty());
}

// No lane is activated in this test, so lane events alone can move the agents. One agent per road
// on the twelve roads of the city gives the more than ten asked for.
TEST_F(AgentLife, UnseenAgentsFlowByLaneEvents) {
    loadCity();
    std::vector<TrafficAgent*> agents;
    std::map<TrafficAgent*, const TrafficElement*> start;
    for (RoadSegment& r : tm->network.roads)
        if (TrafficAgent* a = make(&r)) agents.push_back(a), start[a] = a->owner;
    ASSERT_GT(agents.size(), 10u);
    for (int f = 0; f < 30 * 120; ++f) frame(false);
    int moved = 0;
    for (TrafficAgent* a : agents) {
        EXPECT_EQ(a->materialised, 0);
        ASSERT_NE(a->owner, nullptr);
        moved += a->owner != start[a] ? 1 : 0;
    }
    EXPECT_EQ(moved, static_cast<int>(agents.size())) << "every agent left its first lane within two minutes";
    EXPECT_EQ(tm->liveAgents(), agents.size());
    EXPECT_TRUE(tm->activeAgents.empty()) << "nobody sees them: nobody steps them each frame";
}

TEST_F(AgentLife, AFailedHandOverRetriesInASecond) {
    loadCity();
    TrafficLane* lane = &tm->network.lanes[0];
    RoadElement* end = lane->endCrossing();
    ASSERT_NE(end, nullptr);
    TrafficAgent* a = make(lane->road);
    while (a && laneOf(a) != lane) {
        a->release();
        a = make(lane->road);
    }
    ASSERT_NE(a, nullptr);
    // With every lane that leads away from the crossing closed, the agent has nowhere to go and
    // the hand-over must fail.
    for (const CrossLink& l : end->links)
        if (!l.incoming) l.lane->closed = 1;
    // 0.005 s from the end at 10 m/s.
    a->remaining = a->frontLength + 0.025f;
    // Drops the events booked for the agent's old place. The heap and the lane's count are cleared
    // together, since a count without its event would not match the heap; scheduleFirst() then
    // books the lane again from the new remaining.
    tm->eventHeap.clear();
    lane->pendingEvents = 0;
    lane->scheduleFirst();
    // The first frame runs the event and fails; the second must not try again at once.
    frame(false);
    frame(false);
    EXPECT_EQ(a->owner, lane) << "no exit open";
    // A copy is popped, so the manager's own heap keeps the retry for the second half of the test.
    auto heap = tm->eventHeap;
    ASSERT_FALSE(heap.empty());
    const TrafficManager::LaneEvent retry = heap.pop();
    EXPECT_TRUE(heap.empty()) << "one event";
    EXPECT_EQ(retry.lane, lane);
    // The failure was one frame ago, so of the one second 1 - 1/30 = 0.967 s is left.
    EXPECT_NEAR(retry.time - now, 1.0f - kStep, 1e-3f) << "retried a second after the failed hand-over";
    for (const CrossLink& l : end->links) l.lane->closed = 0;
    // The retry is 29 frames away; 31 frames pass it with two to spare.
    for (int f = 0; f < 31; ++f) frame(false);
    EXPECT_NE(a->owner, lane) << "handed over at the retry";
}

TEST_F(AgentLife, AHaltedCrossingClearsItsLanesAndTakesNoneUntilItsTime) {
    loadCity();
    bindPieces();
    const ResourceRef type = carType();
    RoadCross* c = &tm->network.crossings[0];
    std::vector<TrafficAgent*> agents;
    for (RoadSegment& r : tm->network.roads)
        for (int i = 0; i < 3; ++i)
            if (TrafficAgent* a = make(&r)) a->carType = type, a->refreshCar(), agents.push_back(a);
    // One car a frame: 40 frames are enough for the at most 36 agents of twelve roads.
    for (int f = 0; f < 40; ++f) frame(true);
    int near = 0, carsNear = 0;
    for (TrafficAgent* a : agents) {
        // Near means on the crossing itself or on a lane linked to it, incoming or outgoing.
        // halt() has to remove exactly these agents, so they are counted before it is called.
        const bool onIt = a->owner == c || std::any_of(c->links.begin(), c->links.end(), [a](const CrossLink& l) { return a->owner == l.lane; });
        near += onIt ? 1 : 0;
        carsNear += onIt && a->car.node() ? 1 : 0;
    }
    ASSERT_GT(near, 0);
    const std::size_t live = tm->liveAgents();
    const std::size_t parked = tm->parkedCount();
    c->halt(5.0f);
    EXPECT_EQ(tm->liveAgents(), live - static_cast<std::size_t>(near));
    EXPECT_EQ(tm->parkedCount(), parked + static_cast<std::size_t>(carsNear)) << "their cars are parked";
    EXPECT_EQ(c->firstAgent, nullptr);
    for (const CrossLink& l : c->links) EXPECT_EQ(l.lane->firstAgent, nullptr);

    // An agent at the stop line waits out the halt.
    const CrossLink* in = nullptr;
    for (const CrossLink& l : c->links)
        if (l.incoming) in = &l;
    ASSERT_NE(in, nullptr);
    TrafficAgent* a = nullptr;
    // The road's random lane may be the one leading away, so agents are made again until one is on
    // the incoming lane.
    while (!a || laneOf(a) != in->lane) {
        if (a) a->release();
        a = make(in->lane->road);
        ASSERT_NE(a, nullptr);
    }
    // Puts the front end of the car exactly at the lane's end, where it would ask for the
    // crossing.
    a->remaining = a->frontLength;
    EXPECT_FALSE(in->lane->handOver(a, 0.0f, in->lane->endLink));
    now += 5.0f;
    tm->now = now;
    // frame() adds its own step to the five seconds, so the crossing is asked just after the halt
    // has run out rather than at its last moment.
    frame(true);
    // Being taken shows in two ways: the agent has been given its next track while still on the
    // lane, or it has already left the lane.
    EXPECT_TRUE(a->nextTrack.element != nullptr || a->owner != in->lane) << "after the halt it is taken";
}

// A script's car on a halted crossing's lane goes to a new agent near the crossing, which keeps its
// speeds, offset and colour; with no open lane there the car is told it has no agent.
TEST_F(AgentLife, AHaltedCrossingHandsAScriptsCarToANewAgent) {
    // The second round loads the city afresh, so nothing of the first one's halt or agents carries
    // over.
    for (const bool open : {true, false}) {
        SCOPED_TRACE(open ? "open lanes" : "every lane closed");
        loadCity();
        bindPieces();
        RoadCross* c = &tm->network.crossings[0];
        TrafficAgent* a = make(c->links[0].lane->road);
        ASSERT_NE(a, nullptr);
        ResourceRef car;
        // The agent gets a car but no car type; that is what marks the car as a script's, to be
        // handed on rather than parked.
        car.set(createGameInstanceNode(scene::refTo(s.world), ResourceRef(), "", "script car"));
        a->car = car;
        cars.tellAgent(car, a);
        a->desiredSpeed = 7.0f;
        a->acceleration = 0.9f;
        a->lateral = 0.4f;
        a->variant = 123;
        a->refreshCar();
        // The pool may give the same slot to the new agent, so a pointer could not tell the two
        // apart; the handle can.
        const Handle old = a->handle();
        // Closed only after the agent was made, because make() refuses a road without open lanes.
        if (!open)
            for (const CrossLink& l : c->links) l.lane->closed = 1;
        c->halt(5.0f);
        EXPECT_EQ(handles().get<TrafficAgent>(old), nullptr) << "the old agent left";
        TrafficAgent* next = cars.agentOf[car.id()];
        if (!open) {
            EXPECT_EQ(next, nullptr);
            EXPECT_EQ(tm->liveAgents(), 0u);
            continue;
        }
        ASSERT_NE(next, nullptr) << "a new agent drives the car";
        EXPECT_EQ(tm->liveAgents(), 1u);
        EXPECT_NE(next->handle(), old);
        EXPECT_EQ(next->car.id(), car.id());
        EXPECT_FALSE(next->carType.node()) << "still a script's car, never parked";
        EXPECT_EQ(next->desiredSpeed, 7.0f);
        EXPECT_EQ(next->acceleration, 0.9f);
        EXPECT_EQ(next->lateral, 0.4f);
        EXPECT_EQ(next->variant, 123);
        const auto* lane = laneOf(next);
        ASSERT_NE(lane, nullptr);
        EXPECT_TRUE(std::any_of(c->links.begin(), c->links.end(), [lane](const CrossLink& l) { return l.lane == lane; }))
            << "on a road of the crossing";
        EXPECT_EQ(cars.parentOf[car.id()], tm->carContainer.id()) << "unseen, under the car container";
        EXPECT_TRUE(cars.destroyed.empty());
        next->release();
    }
}

TEST_F(AgentLife, AnAgentChangesLanesRoundAStalledObject) {
    loadCity(2, 400.0f);
    TrafficLane* lane = nullptr;
    // A lane with a neighbour to move into, long enough for an agent at 280 m from its end; the
    // last one that fits is used.
    for (TrafficLane& l : tm->network.lanes)
        if (l.startLink >= 0 && (l.sideA || l.sideB) && l.path.length > 300.0f) lane = &l;
    ASSERT_NE(lane, nullptr);
    TrafficLane* side = lane->sideA ? lane->sideA : lane->sideB;
    for (TrafficLane& l : tm->network.lanes) l.activate();
    TrafficAgent* mover = make(lane->road);
    ASSERT_NE(mover, nullptr);
    // create() chose the lane and place at random, so the agent is taken off, given its track and
    // distance by hand and inserted again. remaining is set before insertAgent() because the
    // lane's list is in order of it.
    mover->owner->removeAgent(mover);
    mover->currentTrack = TrafficTrack{lane, &lane->path, nullptr, -1};
    mover->remaining = 280.0f;
    mover->desiredSpeed = mover->speed = 12.0f;
    mover->acceleration = 2.0f;
    mover->stepTime = mover->poseTime = mover->syncTime = now;
    lane->insertAgent(mover);
    ObstacleRecord stalled;
    stalled.flag = 1;
    stalled.radius = 1.0f;
    // pointAt measures from the lane's end as remaining does, so the object stands 130 m ahead of
    // the agent, about 11 s at 12 m/s. The loop allows 30 s.
    stalled.position = lane->path.pointAt(150.0f, 0.0f);
    stalled.postOn(lane);
    bool posted = false;
    for (int f = 0; f < 30 * 30 && laneOf(mover) == lane; ++f) {
        frame(true);
        // The posting on the neighbour lane lasts only for part of the change, so it is gathered
        // over the frames instead of being checked at the end.
        posted |= mover->intrusion.element == side;
        if (laneOf(mover) == lane) {
            ASSERT_GT(mover->remaining - mover->frontLength, 150.0f + stalled.radius) << "never into it";
        }
    }
    ASSERT_EQ(laneOf(mover), side) << "it changed lanes";
    EXPECT_TRUE(posted) << "posting itself on the lane it moved into";
    EXPECT_EQ(mover->owner, side);
    EXPECT_EQ(mover->approach, lane) << "watching the lane it left";
    EXPECT_EQ(mover->laneChange, 0);
    EXPECT_LT(std::fabs(mover->lateral), 1.75f) << "measured from its new lane";
    // The lane's list links the record itself, a local of this test, so it is taken off before the
    // record goes out of scope.
    stalled.unpost();
    mover->release();
}

TEST_F(AgentLife, ObstaclesAheadAreFollowedOrHitPredicted) {
    loadCity(1, 400.0f);
    bindPieces();
    const ResourceRef type = carType();
    TrafficLane* lane = &tm->network.lanes[0];
    for (TrafficLane& l : tm->network.lanes) l.activate();
    struct Case {
        float speed;
        float ahead;   // m from the front axle to the obstacle's centre
        bool impact;
        const char* what;
    };
    // In the second case the centre is 4 m from the front axle; less 1 m of front and 1 m of
    // radius, 2 m are left, which 15 m/s covers in 0.13 s.
    for (const Case& k : {Case{10.0f, 60.0f, false, "room to stop: it stops behind it"}, Case{15.0f, 4.0f, true, "too close: an impact"}}) {
        SCOPED_TRACE(k.what);
        TrafficAgent* a = makeOn(lane);
        a->carType = type;
        a->desiredSpeed = a->speed = k.speed;
        a->remaining = 300.0f;
        a->stepTime = a->poseTime = a->syncTime = now;
        a->refreshCar();
        frame(true);  // its car
        ASSERT_TRUE(a->car.node());
        ObstacleRecord o;
        o.flag = 1;
        o.radius = 1.0f;
        // Measured from remaining after the frame that brought the car, as the agent has moved
        // during it.
        o.position = lane->path.pointAt(a->remaining - k.ahead, 0.0f);
        o.postOn(lane);
        cars.impacts.clear();
        // Where the front axle would be with the car touching the obstacle. At 299.7 m remaining
        // and 60 m ahead: 299.7 - 60 + 1 + 1 = 241.7 m. A standing car keeps 1 m off, so it should
        // come to rest near 242.7 m.
        const float stopAt = a->remaining - k.ahead + o.radius + a->frontLength;
        for (int f = 0; f < 30 * 15; ++f) frame(true);
        if (k.impact) {
            EXPECT_FALSE(cars.impacts.empty());
            if (!cars.impacts.empty()) {
                EXPECT_EQ(cars.impacts.front(), a->car.id());
            }
        } else {
            EXPECT_TRUE(cars.impacts.empty());
            EXPECT_NEAR(a->speed, 0.0f, 1e-3f);
            EXPECT_NEAR(a->remaining, stopAt + 1.0f, 0.3f) << "the desired gap of a standing car before the obstacle";
        }
        // Both leave before the next case, which uses the same lane again.
        o.unpost();
        a->release();
    }
}

// Starting from 0.5, far above either target, the urge has to fall within five seconds to a level
// set by the desired speed: ten times higher for an agent that wants to stand than for one that
// wants 10 m/s. The check is within 1% of it.
TEST_F(AgentLife, TheRandomUrgeSettlesAtItsRate) {
    loadCity();
    TrafficLane* lane = &tm->network.lanes[0];
    struct Case {
        float desired;
        float urge;
    };
    for (const Case& k : {Case{10.0f, 0.001f}, Case{0.0f, 0.01f}}) {
        TrafficAgent* a = make(lane->road);
        lane->activate();
        a->setMaterialised(true);
        a->desiredSpeed = k.desired;
        a->changeUrge = 0.5f;
        // The agent is stepped directly at 60 steps a second, without the manager's frame, so lane
        // events and the spawn queue take no part.
        for (int f = 0; f < 60 * 5; ++f) {
            now += 1.0f / 60.0f;
            tm->now = now;
            a->step();
        }
        EXPECT_NEAR(a->changeUrge, k.urge, k.urge * 0.01f);
        a->release();
    }
}

TEST_F(AgentLife, APoseAfterAJumpReseatsBothAxles) {
    loadCity(1, 400.0f);
    TrafficLane* lane = &tm->network.lanes[0];
    lane->activate();
    TrafficAgent* a = makeOn(lane);
    a->desiredSpeed = 10.0f;
    a->speed = 10.0f;
    a->remaining = 200.0f;
    a->poseTime = a->stepTime = now;
    for (int f = 0; f < 60; ++f) {
        now += kStep;
        tm->now = now;
        a->updatePose();
        // The rear axle follows the front one, and each update has to keep it a wheelbase away.
        EXPECT_NEAR(std::hypot(a->rearX - a->front.x, a->rearZ - a->front.z), a->wheelbase, 1e-3f);
    }
    a->remaining -= 40.0f;  // a jump
    now += kStep;
    tm->now = now;
    a->updatePose();
    // The rear axle is farther from the lane's end, so its place is remaining plus the wheelbase.
    // After a jump of 40 m it can't be reached by trailing behind the front axle, so it must be
    // set on the lane anew.
    const Vector3 rear = lane->path.pointAt(a->remaining + a->wheelbase, a->lateral);
    EXPECT_NEAR(a->rearX, rear.x, 1e-2f);
    EXPECT_NEAR(a->rearZ, rear.z, 1e-2f);
    a->release();
}

TEST_F(AgentLife, MovingObjectsPostThemselvesOnTheLanesTheyAreNear) {
    loadCity(1, 200.0f);
    RoadSegment* road = nullptr;
    for (RoadSegment& r : tm->network.roads)
        if (r.crossingA && r.crossingB) road = &r;
    ASSERT_NE(road, nullptr);
    TrafficLane* lane = road->firstLane;
    const ResourceRef object = carType();  // any game object
    // Finds the record of a registered object, the one with flag 1; records with another flag on
    // the same element are passed over.
    const auto recordOn = [&](const TrafficElement* e) -> const ObstacleRecord* {
        for (const ObstacleRecord* r = e->obstacles; r; r = r->next)
            if (r->flag == 1) return r;
        return nullptr;
    };
    const Vector3 n = lane->path.normalAt(80.0f);
    const Vector3 t = lane->path.directionAt(80.0f);
    const Vector3 end = lane->path.endPoint;
    const Vector3 endDirection = lane->path.endDirection;
    struct Case {
        Vector3 at;
        float radius;
        bool posted;
        float along;  // -1: near the lane but not on it
        const char* what;
    };
    const Vector3 mid = lane->path.pointAt(80.0f, 0.0f);
    const auto off = [&](float lateral) { return Vector3{mid.x + lateral * n.x, mid.y, mid.z + lateral * n.z}; };
    // The limit is the radius plus 2 m. A radius of 1 m gives 3 m, so 2.9 m is posted and 3.1 m is
    // not; a radius of 1.5 m gives 3.5 m and takes in the same 3.1 m.
    const Case cases[] = {
        {off(0.0f), 1.0f, true, 80.0f, "on the centre line"},
        {off(2.9f), 1.0f, true, 80.0f, "less than 2 m beyond its radius"},
        {off(3.1f), 1.0f, false, 0.0f, "2 m or more beyond its radius"},
        {off(3.1f), 1.5f, true, 80.0f, "a larger object"},
        {Vector3{end.x - 6.0f * endDirection.x, end.y, end.z - 6.0f * endDirection.z}, 1.0f, true, -1.0f,
         "past the lane's end, within 10 m of it"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        RoadInfo info;
        // Path directions point away from the lane's end while traffic drives towards it, hence
        // the minus sign; the record's speed comes out as +5.
        const Vector3 velocity{-5.0f * t.x, 0.0f, -5.0f * t.z};  // along the traffic at 5 m/s
        tm->registerObstacle(road, object, k.at, velocity, k.radius, &info);
        const ObstacleRecord* r = recordOn(lane);
        ASSERT_EQ(r != nullptr, k.posted);
        if (r) {
            EXPECT_NEAR(r->along, k.along, 0.05f);
            EXPECT_FLOAT_EQ(r->radius, k.radius);
            if (k.along >= 0.0f) {
                EXPECT_NEAR(r->speed, 5.0f, 1e-3f);
            }
        }
        // Picks out the one case that lies on the centre line, by its distance from mid. There the
        // info also has to name the lane and give the travel direction, the reverse of the path's.
        if (r && k.along >= 0.0f && std::fabs(k.at.x - mid.x) + std::fabs(k.at.z - mid.z) < 1e-3f) {
            EXPECT_NE(info.lane, 0u) << "the lane it is on";
            EXPECT_NEAR(info.along, 80.0f, 0.05f);
            EXPECT_NEAR(info.direction.x * t.x + info.direction.z * t.z, -1.0f, 1e-3f) << "the travel direction";
        }
        EXPECT_NE(info.crossing, 0u);
        // Each case ends without records, so the next one's result can't come from this object's
        // earlier posting.
        tm->unregisterObstacle(object);
        EXPECT_EQ(recordOn(lane), nullptr) << "unregistered";
        EXPECT_EQ(tm->obstacleOwners(), 0u);
    }

    // Far from every lane: no records, no owner.
    tm->registerObstacle(road, object, Vector3{mid.x + 60.0f * n.x, 0.0f, mid.z + 60.0f * n.z}, Vector3{}, 1.0f, nullptr);
    EXPECT_EQ(tm->obstacleOwners(), 0u);
    // An object that went is cleaned up.
    ResourceRef gone = carType();
    tm->registerObstacle(road, gone, mid, Vector3{}, 1.0f, nullptr);
    ASSERT_EQ(tm->obstacleOwners(), 1u);
    // Queueing alone leaves the node in place; processPending() carries the destruction out. The
    // object is deliberately not unregistered, so its records are left for cleanupObstacles() to
    // find.
    gameWorld().queueDestroy(gone);
    gameWorld().processPending();
    ASSERT_FALSE(gone.node());
    tm->cleanupObstacles();
    EXPECT_EQ(tm->obstacleOwners(), 0u);
    EXPECT_EQ(recordOn(lane), nullptr);
}

// ---- Cars ---------------------------------------------------------------------------------------

TEST_F(AgentLife, CarsComeOneAFrameNearestTheViewerFirst) {
    loadCity();
    bindPieces();
    const ResourceRef type = carType();
    // The lanes are on before the agents are made, so each agent is materialised at once and joins
    // the queue for a car.
    for (TrafficLane& l : tm->network.lanes) l.activate();
    std::vector<TrafficAgent*> agents;
    for (RoadSegment& r : tm->network.roads)
        if (TrafficAgent* a = make(&r)) a->carType = type, a->refreshCar(), agents.push_back(a);
    ASSERT_EQ(tm->spawnQueue.size(), agents.size());
    for (bool withViewer : {true, false}) {
        SCOPED_TRACE(withViewer ? "with a viewer" : "without one");
        const Vector3 viewer = agents[agents.size() / 2]->front;
        std::vector<TrafficAgent*> order;
        for (const auto& e : tm->spawnQueue) order.push_back(e.agent);
        if (withViewer) {
            // Nearest at the time of the frame, as the queue measures it.
            std::stable_sort(order.begin(), order.end(), [&](TrafficAgent* x, TrafficAgent* y) {
                const auto d = [&](TrafficAgent* t) { return t->currentTrack.pointAt(t->remaining, t->lateral).distanceSquared(viewer); };
                return d(x) < d(y);
            });
        }
        const std::size_t before = cars.created.size();
        for (int f = 0; f < 3; ++f) {
            std::vector<float> dist;
            // The steps of frame() are written out here because the expected order has to be taken
            // between them: after the agents moved and before the queue hands out a car.
            now += kStep;
            tm->now = now;
            tm->frame(now);
            // Without a viewer the queue's own order stands and its first entry gets the car. With
            // one, the stable sort keeps that order among agents equally far away.
            order.clear();
            for (const auto& e : tm->spawnQueue) order.push_back(e.agent);
            if (withViewer)
                std::stable_sort(order.begin(), order.end(), [&](TrafficAgent* x, TrafficAgent* y) {
                    const auto d = [&](TrafficAgent* t) { return t->currentTrack.pointAt(t->remaining, t->lateral).distanceSquared(viewer); };
                    return d(x) < d(y);
                });
            ASSERT_FALSE(order.empty());
            tm->processSpawnQueue(1, withViewer ? &viewer : nullptr);
            ASSERT_EQ(cars.created.size(), before + static_cast<std::size_t>(f) + 1) << "one a frame";
            EXPECT_EQ(cars.agentOf[cars.created.back()], order.front());
            EXPECT_TRUE(order.front()->car.node());
            EXPECT_EQ(cars.parentOf[cars.created.back()], order.front()->currentPiece()->id()) << "under its piece";
        }
    }
    // A negative budget has no limit: the agents left after the two rounds of three all get their
    // cars now.
    tm->processSpawnQueue(-1, nullptr);
    EXPECT_TRUE(tm->spawnQueue.empty());
    for (TrafficAgent* a : agents) EXPECT_TRUE(a->car.node());
}

TEST_F(AgentLife, ParkedCarsWaitForTheNextAgentOfTheirType) {
    loadCity();
    bindPieces();
    const ResourceRef typeA = carType(), typeB = carType();
    TrafficLane* lane = &tm->network.lanes[0];
    lane->activate();
    // Needs the lane to be active, as an unseen agent gets no car; the queue is emptied at once so
    // that the agent comes back with its car.
    const auto withCar = [&](const ResourceRef& type) {
        TrafficAgent* a = makeOn(lane);
        a->carType = type;
        a->refreshCar();
        tm->processSpawnQueue(-1, nullptr);
        return a;
    };
    TrafficAgent* a = withCar(typeA);
    ASSERT_TRUE(a->car.node());
    // The id is kept because the agent lets go of the car when it is parked.
    const std::uint32_t carA = a->car.id();
    // Its lane goes out of sight: the car is parked out of the way under the container.
    lane->setActive(false);
    frame(false);
    EXPECT_EQ(a->materialised, 0);
    EXPECT_FALSE(a->car.node());
    EXPECT_EQ(tm->parkedCount(), 1u);
    EXPECT_EQ(cars.parentOf[carA], tm->carContainer.id());
    // While parked the car belongs to the manager's observer instead of an agent, and lies 10 km
    // below the ground.
    EXPECT_EQ(cars.agentOf[carA], &tm->observer);
    EXPECT_NEAR(cars.placedAt[carA].y, -10000.0f, 1e-3f);
    a->release();

    lane->activate();
    const std::size_t made = cars.created.size();
    // Made while the car of the other type is still parked, so the pool has to go by type and not
    // give out whatever is there.
    TrafficAgent* b = withCar(typeB);
    EXPECT_EQ(cars.created.size(), made + 1) << "another type: a new car";
    TrafficAgent* c = withCar(typeA);
    EXPECT_EQ(c->car.id(), carA) << "the parked car of its type";
    EXPECT_EQ(cars.created.size(), made + 1);
    EXPECT_EQ(cars.agentOf[carA], c);
    EXPECT_EQ(tm->parkedCount(), 0u);

    // Cars not worth keeping are destroyed instead.
    cars.worthValue = 50;
    // Noted before the lane goes off, since both agents lose their cars then.
    const std::uint32_t carB = b->car.id();
    lane->setActive(false);
    frame(false);
    EXPECT_NE(std::find(cars.destroyed.begin(), cars.destroyed.end(), carB), cars.destroyed.end());
    EXPECT_NE(std::find(cars.destroyed.begin(), cars.destroyed.end(), carA), cars.destroyed.end());
    EXPECT_EQ(tm->parkedCount(), 0u);
    b->release(), c->release();
}

TEST_F(AgentLife, ACarFollowsItsAgentEveryFrame) {
    loadCity(1, 400.0f);
    bindPieces();
    const ResourceRef type = carType();
    TrafficCarBox box;
    box.wheelbase = 2.8f;
    box.axleRatio = 0.5f;
    box.min = Vector3{-0.9f, 0.0f, -2.3f};
    box.max = Vector3{0.8f, 1.4f, 2.1f};
    cars.box = &box;
    TrafficLane* lane = &tm->network.lanes[0];
    lane->activate();
    TrafficAgent* a = makeOn(lane);
    a->carType = type;
    a->desiredSpeed = 10.0f;
    a->remaining = 250.0f;
    a->refreshCar();
    frame(true);
    ASSERT_TRUE(a->car.node());
    // Still the size the agent was made with, 1 + 3 m; the later check looks for the change to the
    // car's own.
    const float occupied = lane->occupied;
    for (int f = 0; f < 90; ++f) frame(true);
    // g = (1 - axle ratio) x wheelbase
    EXPECT_FLOAT_EQ(a->wheelbase, 2.8f);
    // g is 0.5 x 2.8 = 1.4 m. The box reaches 2.3 m towards its front, the negative z side, and
    // 2.1 m to its rear, so the front length is 0.9 m and the rear length 3.5 m. The lane's
    // occupancy grows by 4.4 - 4.0 = 0.4 m.
    EXPECT_NEAR(a->frontLength, 2.3f - 1.4f, 1e-4f);
    EXPECT_NEAR(a->rearLength, 2.1f + 1.4f, 1e-4f);
    // The box is not symmetric: of 0.9 m and 0.8 m to the sides, the larger is taken.
    EXPECT_FLOAT_EQ(a->halfWidth, 0.9f);
    EXPECT_NEAR(lane->occupied, occupied + (0.9f + 3.5f) - (1.0f + 3.0f), 1e-3f) << "the lane takes the car's own size";
    const TrafficCarPose& pose = cars.driven[a->car.id()];
    // The unit vector from the front axle to the rear one; at an axle ratio of 0.5 the car's
    // position lies halfway along, 1.4 m behind the front axle.
    const float bx = (a->rearX - a->front.x) / a->wheelbase, bz = (a->rearZ - a->front.z) / a->wheelbase;
    EXPECT_NEAR(pose.position.x, a->front.x + 0.5f * a->wheelbase * bx, 1e-2f);
    EXPECT_NEAR(pose.position.z, a->front.z + 0.5f * a->wheelbase * bz, 1e-2f);
    EXPECT_NEAR(std::hypot(pose.velocity.x, pose.velocity.z), a->speed, 1e-2f);
    EXPECT_LT(pose.velocity.x * bx + pose.velocity.z * bz, 0.0f) << "forward is away from the rear";
    // The distance rolled in one frame, negative going forward: at 10 m/s about -0.33 m.
    EXPECT_NEAR(pose.rolled, -kStep * a->speed, 1e-3f);
    a->release();
}

TEST_F(AgentLife, ACarShowsItsTurnAndPitchesWithItsAcceleration) {
    loadCity(1, 200.0f);
    bindPieces();
    const ResourceRef type = carType();
    TrafficLane* lane = &tm->network.lanes[0];
    TrafficAgent* a = makeOn(lane);
    a->carType = type;
    a->desiredSpeed = 10.0f;
    a->acceleration = 3.0f;
    a->pitchFactor = 0.05f;  // 3 m/s2 asks for 0.15, more than the 0.06 allowed
    a->remaining = 60.0f;
    a->refreshCar();
    // Only a connection over a crossing carries a turn signal; a lane gives 0.
    const auto signalOf = [](const TrafficTrack& t) {
        return t.isConnection() ? static_cast<const RoadElement*>(t.element)->connections[static_cast<std::size_t>(t.index)].turnSignal : 0;
    };
    float pitch = 0.0f, highest = 0.0f;
    int frames = 0, signalled = 0;
    for (int f = 0; f < 30 * 40; ++f) {
        const TrafficTrack before = a->nextTrack;
        frame(true);
        if (!a->car.node() || !cars.driven.count(a->car.id())) continue;
        const TrafficCarPose& pose = cars.driven[a->car.id()];
        // The lane hands the agent on after its car was driven: a turn taken this frame shows
        // from the next one.
        if (before.element == a->nextTrack.element && before.index == a->nextTrack.index) {
            // The order of precedence: the turn to come, then the turn being driven, then a lane
            // change.
            int want = signalOf(a->nextTrack);
            if (want == 0) want = signalOf(a->currentTrack);
            if (want == 0) want = a->laneChange;
            ASSERT_EQ(pose.indicator, want) << "frame " << f;
            signalled += want != 0 ? 1 : 0;
        }
        // The first frame with a car has no earlier pitch to compare with, so it only supplies the
        // starting value.
        if (frames++ > 0) {
            // The wanted pitch is the acceleration times the factor, held to the limit: 3 x 0.05 =
            // 0.15 becomes 0.06.
            const float p = std::clamp(a->accelerationNow * a->pitchFactor, -a->maxPitch, a->maxPitch);
            // The pitch covers 2 x 1/30 = 1/15 of what is left each frame: from 0 towards 0.06 the
            // first step is 0.004. The min keeps a long frame from overshooting.
            ASSERT_NEAR(pose.pitch, pitch + std::min(2.0f * kStep, 1.0f) * (p - pitch), 1e-5f) << "frame " << f;
        }
        pitch = pose.pitch;
        highest = std::max(highest, pitch);
    }
    EXPECT_GT(signalled, 0) << "it took a turn with its indicator on";
    // At 1/15 a frame, 0.04 of 0.06 is passed after some 16 frames of full acceleration, about
    // half a second.
    EXPECT_GT(highest, 0.04f) << "pitched up to near the limit while speeding up";
    EXPECT_LE(highest, a->maxPitch);
    a->release();
}

// start() is called with agents already in place. It must count their footprints into the lanes
// again, or new agents would be put on top of them, and book the lanes' events anew.
TEST_F(AgentLife, StartingAgainKeepsTheRoomOfTheAgentsOnTheLanes) {
    loadCity();
    std::vector<TrafficAgent*> made;
    for (int i = 0; i < 12; ++i)
        if (TrafficAgent* a = make(&tm->network.roads[static_cast<std::uint32_t>(i % 4)])) made.push_back(a);
    ASSERT_GE(made.size(), 8u);
    // The events booked while the agents were made are dropped along with the lanes' counts, so
    // what is found after start() is its own work.
    tm->eventHeap.clear();
    for (TrafficLane& l : tm->network.lanes) l.pendingEvents = 0;
    tm->start(now);
    int lanesWithAgents = 0;
    for (TrafficLane& l : tm->network.lanes) {
        float footprints = 0.0f;
        for (const TrafficAgent* a = l.firstAgent; a; a = a->next) footprints += a->footprint();
        EXPECT_FLOAT_EQ(l.occupied, footprints);
        // One event however many agents the lane holds, as it is for the first of them.
        EXPECT_EQ(l.pendingEvents, l.firstAgent ? 1 : 0) << "the first agent moves on by a lane event";
        lanesWithAgents += l.firstAgent ? 1 : 0;
    }
    EXPECT_EQ(tm->eventHeap.size(), static_cast<std::size_t>(lanesWithAgents));
    for (TrafficAgent* a : made) a->release();
}

TEST_F(AgentLife, TheCountersFollowLanesAgentsAndCars) {
    loadCity();
    bindPieces();
    const ResourceRef type = carType();
    // A copy, while the lambda below reads the live counters by reference. Only differences are
    // compared, so whatever the counters stood at before this test does not matter.
    const TrafficCounters before = trafficCounters();
    const auto expect = [&](int lanes, int materialised, int inUse, int requests, int parked, const char* when) {
        const TrafficCounters& now = trafficCounters();
        EXPECT_EQ(now.activeLanes - before.activeLanes, lanes) << when;
        EXPECT_EQ(now.materialisedAgents - before.materialisedAgents, materialised) << when;
        EXPECT_EQ(now.carsInUse - before.carsInUse, inUse) << when;
        EXPECT_EQ(now.carRequests - before.carRequests, requests) << when;
        EXPECT_EQ(now.carsParked - before.carsParked, parked) << when;
    };
    TrafficLane* lane = &tm->network.lanes[0];
    const auto wantingACar = [&] {
        TrafficAgent* w = makeOn(lane);
        w->carType = type;
        w->refreshCar();
        return w;
    };
    TrafficAgent* a = wantingACar();
    expect(0, 0, 0, 0, 0, "unseen");
    lane->activate();
    // An agent counts as using a car from the moment it is queued; the request count rises only
    // when a new car is made.
    expect(1, 1, 1, 0, 0, "seen: queued for a car");
    tm->processSpawnQueue(1, nullptr);
    ASSERT_TRUE(a->car.node());
    expect(1, 1, 1, 1, 0, "with a new car");
    lane->setActive(false);
    expect(0, 0, 0, 1, 1, "out of sight: its car parked");
    lane->activate();
    tm->processSpawnQueue(1, nullptr);
    ASSERT_TRUE(a->car.node());
    // carsParked does not fall when the car is taken out again, unlike parkedCount(), which the
    // parking test sees back at 0.
    expect(1, 1, 1, 1, 1, "seen again: the parked car, no new request");
    // Removes the agents but leaves lanes as they are, so the active lane still counts.
    tm->removeAllTraffic();
    expect(1, 0, 0, 1, 1, "all traffic gone, the lane still on");

    // An agent still waiting for its car when the traffic goes leaves no car in use behind.
    wantingACar();
    expect(1, 1, 1, 1, 1, "another queued");
    // The queued agent was already counted as using a car, so its removal has to take that back
    // though no car came; the request count stays at 1.
    tm->removeAllTraffic();
    expect(1, 0, 0, 1, 1, "gone before its car came");
    lane->setActive(false);
    expect(0, 0, 0, 1, 1, "and off");
}

}  // namespace
