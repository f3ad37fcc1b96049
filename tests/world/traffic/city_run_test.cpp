// Ten simulated minutes of the default city (content/world/city.layout) with 50 traffic agents and
// a viewer driving round it, so that agents materialise with cars near it and park them behind
// it: no two conflicting turns are taken at once on a crossing, no two agents overlap on a lane,
// every agent that can move moves within a minute, and nothing is lost or left over.
#include "tests/objects/object_fixture.h"
#include "tests/world/content/default_layout.h"
#include "tests/world/traffic/stand_in_cars.h"
#include "tools/city_layout.h"
#include "world/traffic/traffic_agent.h"
#include "world/traffic/traffic_manager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

class CityRun : public ObjectTest {
protected:
    void SetUp() override {
        ObjectTest::SetUp();
        installTrafficCars(&cars);
        // A fixed seed repeats the same roads and speeds on every run with the same C library.
        std::srand(7);
    }
    void TearDown() override {
        tm.reset();
        refs.clear();
        installTrafficCars(nullptr);
        ObjectTest::TearDown();
    }
    ResourceRef node(const char* name) {
        // Each reference has its own allocation, so a growing vector never moves it. The caller
        // gets a copy, while the entry here lasts until TearDown.
        refs.emplace_back(std::make_unique<ResourceRef>());
        refs.back()->set(createGameInstanceNode(scene::refTo(s.world), ResourceRef(), "", name));
        return *refs.back();
    }

    StandInCars cars;
    std::unique_ptr<TrafficManager> tm;
    std::vector<std::unique_ptr<ResourceRef>> refs;
};

TEST_F(CityRun, TenMinutesOfTheDefaultCity) {
    CityLayout layout;
    std::string error;
    ASSERT_TRUE(readDefaultCityLayout(&layout, &error)) << error;
    const std::string image = writeRoadNetwork(cityRoadNetwork(layout));
    tm = std::make_unique<TrafficManager>();
    ASSERT_TRUE(tm->load(reinterpret_cast<const std::uint8_t*>(image.data()), image.size(), "city.roads"));
    tm->start(0.0f);
    for (RoadSegment& r : tm->network.roads) r.bind(node("road piece"));
    for (RoadCross& c : tm->network.crossings) c.bind(node("crossing piece"));
    for (LightCross& c : tm->network.lightCrossings) c.bind(node("light piece"));
    const ResourceRef types[2] = {node("saloon"), node("van")};

    std::vector<TrafficAgent*> agents;
    // create() may return null for a drawn road, so the number of attempts is capped. If fewer
    // than 50 agents fit, the assertion after the loop fails instead of the loop running on.
    for (int tries = 0; agents.size() < 50 && tries < 1000; ++tries) {
        RoadSegment* road = &tm->network.roads[static_cast<std::size_t>(std::rand()) % tm->network.roads.count];
        if (TrafficAgent* a = TrafficAgent::create(road, 1.0f, 2.6f, 3.0f, 1.0f)) {
            // The remainder is 0 to 49, which gives desired speeds from 10.0 to 14.9.
            a->desiredSpeed = 10.0f + static_cast<float>(std::rand() % 50) / 10.0f;
            a->acceleration = 2.0f;
            // The size is read before the agent is added, so the types alternate from the saloon
            // on and the variants run from 0 to 49.
            a->carType = types[agents.size() % 2];
            a->variant = static_cast<int>(agents.size());
            a->refreshCar();
            agents.push_back(a);
        }
    }
    ASSERT_EQ(agents.size(), 50u);

    constexpr float kFrame = 1.0f / 30.0f;
    constexpr float kSight = 200.0f;
    // Half the distance between the outer columns: 3 columns spaced 120 apart give a radius of
    // 120.
    const float ring = 0.5f * layout.spacing * static_cast<float>(layout.columns - 1);
    std::map<TrafficAgent*, float> lastMoved;
    std::map<TrafficAgent*, float> lastRemaining;
    int crossingFrames = 0, conflicts = 0, overlaps = 0, stuck = 0, materialisedFrames = 0;
    float now = 0.0f;
    for (int f = 0; f < 30 * 600; ++f) {
        now += kFrame;
        // Lanes are activated before frame() is called, so the manager's clock must already show
        // this frame's time.
        tm->now = now;
        // The viewer goes round the city once every two minutes.
        const float angle = now * 2.0f * 3.14159265f / 120.0f;
        const Vector3 viewer{ring * std::cos(angle), 0.0f, ring * std::sin(angle)};
        for (RoadSegment& r : tm->network.roads) {
            const Vector3 mid{(r.pointA.x + r.pointB.x) * 0.5f, 0.0f, (r.pointA.z + r.pointB.z) * 0.5f};
            if (mid.distanceSquared(viewer) < kSight * kSight) r.activateLanes();
        }
        tm->frame(now);
        tm->processSpawnQueue(1, &viewer);

        // The raw pointers in agents are valid only while the manager keeps these agents, so a
        // lost one ends the test before they are read below.
        ASSERT_EQ(tm->liveAgents(), 50u) << "at " << now;
        // Counts one crossing frame for each agent and looks at each pair once, since the inner
        // loop starts behind a. Three agents on one crossing give 3 crossing frames and 3 pairs.
        const auto onCrossing = [&](RoadCross& c) {
            for (TrafficAgent* a = c.firstAgent; a; a = a->next, ++crossingFrames)
                for (TrafficAgent* b = a->next; b; b = b->next)
                    if (turnsConflict(c.connections[static_cast<std::size_t>(a->currentTrack.index)],
                                      c.connections[static_cast<std::size_t>(b->currentTrack.index)]))
                        ++conflicts;
        };
        for (RoadCross& c : tm->network.crossings) onCrossing(c);
        for (LightCross& c : tm->network.lightCrossings) onCrossing(c);
        for (TrafficLane& l : tm->network.lanes)
            for (const TrafficAgent* a = l.firstAgent; a; a = a->next)
                if (a->prev && a->remaining - a->frontLength < a->prev->remaining + a->prev->rearLength - 1e-2f)
                    ++overlaps;
        for (TrafficAgent* a : agents) {
            materialisedFrames += a->materialised;
            // A change of remaining counts as movement even at crawling speed. The count() test
            // starts the clock for an agent seen for the first time, whatever its position.
            if (a->speed > 0.1f || a->remaining != lastRemaining[a] || !lastMoved.count(a)) lastMoved[a] = now;
            lastRemaining[a] = a->remaining;
            // A minute is far longer than any red.
            if (now - lastMoved[a] > 60.0f) {
                // Restarting the clock counts a standing agent once a minute and not once a frame.
                ++stuck;
                lastMoved[a] = now;
            }
        }
    }
    EXPECT_GT(crossingFrames, 30 * 60) << "agents passed the crossings";
    EXPECT_EQ(conflicts, 0);
    EXPECT_EQ(overlaps, 0);
    EXPECT_EQ(stuck, 0) << "agents that stood for a minute";
    // This is 90,000 of the 900,000 agent frames in the run, so a tenth of the traffic must have
    // been materialised on average.
    EXPECT_GT(materialisedFrames, 50 * 30 * 60) << "the viewer saw traffic";
    EXPECT_GT(trafficCounters().carsParked, 0) << "cars were parked behind the viewer";

    // Every car is an agent's, parked, or destroyed; none is left when the traffic goes.
    std::size_t withCar = 0;
    for (TrafficAgent* a : agents) withCar += a->car.node() ? 1 : 0;
    // Checked before the removal, while all three groups can still hold cars; a car that dropped
    // out of them would leave the created count higher than the sum.
    EXPECT_EQ(cars.created.size(), withCar + tm->parkedCount() + cars.destroyed.size());
    EXPECT_LT(cars.created.size(), 50u + 20u) << "parked cars were reused";
    tm->removeAllTraffic();
    EXPECT_EQ(tm->liveAgents(), 0u);
    EXPECT_EQ(tm->parkedCount(), 0u);
    EXPECT_EQ(cars.destroyed.size(), cars.created.size());
    // A lane that still pointed to an agent here would hold a dangling pointer after the removal.
    for (const TrafficLane& l : tm->network.lanes) EXPECT_EQ(l.firstAgent, nullptr);
}

}  // namespace
