// GroundRef's traffic natives from scripts on the default city: agents of a car type on random
// roads (with cars parked for them) or at the crossing nearest a point, a script's car handed to
// an agent and taken back by its handle, the agent's notify byte and behaviour, a crossing halted,
// and all traffic removed. The default data's car type stands in as a plain type here, and the
// traffic's cars are stand-ins that keep what they were told.
#include "tests/framework/script_api/ground_world.h"
#include "tests/world/traffic/stand_in_cars.h"
#include "world/ground/ground_type.h"
#include "world/routes/route_finder.h"
#include "world/traffic/traffic_agent.h"
#include "world/traffic/traffic_manager.h"

#include <cmath>
#include <set>
#include <sstream>
#include <vector>

namespace {

// Ties scripts to the C++ side of the traffic. Each test runs natives through probe on the city of
// the default data, then reads the TrafficManager behind that ground and the record in cars. The
// traffic made by one probe is still there for the next, so later steps of a test build on earlier
// ones.
class GroundTrafficNatives : public GroundWorld {
protected:
    void SetUp() override {
        GroundWorld::SetUp();
        installTrafficCars(&cars);
    }
    void TearDown() override {
        // The pointer to cars is withdrawn before the world is torn down. cars is a member and
        // lives until after TearDown, so the traffic must not hold it beyond that.
        installTrafficCars(nullptr);
        GroundWorld::TearDown();
    }
    // Goes from the resource to its node, from there to the native ground and its manager. It
    // gives null when the node or its native instance is absent, so callers assert first. The
    // ground owns the manager, and the raw pointer is good as long as that ground stays loaded.
    static TrafficManager* cityTraffic() {
        ResourceRef city;
        city.bindTyped(resourceEngine().idOf("world.rpk", 20), U_IGAME);
        auto* node = static_cast<GameInstanceNode*>(city.node());
        auto* g = node ? static_cast<GroundInstance*>(node->payload.nativeInstance) : nullptr;
        return g ? g->trafficManager.get() : nullptr;
    }
    // Every agent on the network.
    static std::vector<TrafficAgent*> agents(TrafficManager& tm) {
        // Agents are reached through the lanes' linked lists, so the order is by lane and not by
        // age, and an agent not linked into a lane is not counted.
        std::vector<TrafficAgent*> all;
        for (TrafficLane& l : tm.network.lanes)
            for (TrafficAgent* a = l.firstAgent; a; a = a->next) all.push_back(a);
        return all;
    }

    StandInCars cars;  // what the traffic tells the cars
};

// Script prefix that leaves g on the loaded city and t on the car type. A full id has the pack
// number above the low 16 bits: pack 3 would give 3 * 65536 + 401 = 197009.
const std::string kCity = "GroundRef g = new GroundRef(); g.set(world:20r); g.load();"
                          " int pack = System.openLib(\"cars.rpk\"); GameRef t = new GameRef(); t.set(pack * 65536 + 401);";

TEST_F(GroundTrafficNatives, WithoutAGroundOrHandleTheyAnswerNothing) {
    // The natives that return something must answer 0, and those that return nothing must simply
    // come back. A fatal error in one of them would change the output too.
    EXPECT_EQ(probe("GroundRef g = new GroundRef(); GameRef t = new GameRef(); t.set(system:3r);"
                    " out(\"\" + g.addTrafficN(t, 5, 1.0, 3.0, 2.5) + \" \" + g.addTrafficP(t, new Vector3(0.0, 0.0, 0.0), 5, 1.0, 3.0, 2.5)"
                    " + \" \" + g.addTrafficCar(t, null) + \" \" + g.notifyTrafficCar(0, 5));"
                    " g.remTrafficCar(0); g.setTrafficCarBehaviour(0, 1); g.delTraffic(); g.haltTrafficCross(null, 1.0);"
                    " GroundRef s = new GroundRef(); s.set(system:3r); out(\"\" + s.addTrafficN(t, 5, 1.0, 3.0, 2.5));"),
              "0 0 0 0\n0\n")
        << "an unbound ground, then one without a road network";
}

TEST_F(GroundTrafficNatives, AgentsOfATypeOnRandomRoadsAndAtACrossing) {
    const std::string got = probe(kCity + " Config.current.trafficDensity = 0.1;"
                                          " out(\"\" + g.addTrafficN(t, 5, 1.5, 3.0, 2.5) + \" \" + g.addTrafficN(t, 0, 1.5, 3.0, 2.5));");
    EXPECT_EQ(got, "5 0\n");
    TrafficManager* tm = cityTraffic();
    ASSERT_NE(tm, nullptr);
    EXPECT_EQ(tm->parkedCount(), 2u) << "0.1 x 20 cars parked for them";
    EXPECT_EQ(cars.created.size(), 2u);
    std::vector<TrafficAgent*> made = agents(*tm);
    ASSERT_EQ(made.size(), 5u);
    std::set<int> variants;
    for (const TrafficAgent* a : made) {
        EXPECT_FLOAT_EQ(a->frontLength, 1.5f);
        EXPECT_FLOAT_EQ(a->rearLength, 3.0f);
        EXPECT_FLOAT_EQ(a->wheelbase, 2.5f) << "the plain type answers no wheelbase";
        EXPECT_FLOAT_EQ(a->axleRatio, 0.5f);
        // Speeds are drawn per agent, so the test holds a range: 0.7 to 1.1 times 19.4444 is from
        // 13.61 up to, but not including, 21.39.
        EXPECT_GE(a->desiredSpeed, 0.7f * 19.4444f);
        EXPECT_LT(a->desiredSpeed, 1.1f * 19.4444f);
        EXPECT_GE(a->lateral, -1.0f);
        EXPECT_LT(a->lateral, 1.0f);
        EXPECT_EQ(a->carType.id(), resourceEngine().idOf("cars.rpk", 401));
        EXPECT_FALSE(a->materialised) << "no piece is switched on";
        variants.insert(a->variant);
    }
    // At least two of the five agents differ, so the variant is chosen per agent and not once per
    // call.
    EXPECT_GT(variants.size(), 1u);

    // At the crossing nearest the point: every new agent on a road that ends there.
    EXPECT_EQ(probe(kCity + " out(\"\" + g.addTrafficP(t, new Vector3(3.0, 0.0, -2.0), 3, 1.0, 4.0, 2.6) + \" \" +"
                            " g.addTrafficP(t, null, 3, 1.0, 4.0, 2.6));"),
              "3 0\n");
    // Searched from the origin while the script gave (3, 0, -2). The checks below need both points
    // to have the same nearest crossing.
    const RoadElement* centre = nearestCross(*tm, Vector3{0.0f, 0.0f, 0.0f}, 0.0f, false);
    ASSERT_NE(centre, nullptr);
    int near = 0;
    for (const TrafficAgent* a : agents(*tm)) {
        // The rear length tells the batches apart: 3.0 for the first five agents, 4.0 for these.
        // The exact comparison works because 4.0 has an exact float form and is stored as given.
        if (a->rearLength != 4.0f) continue;
        const RoadSegment* road = static_cast<const TrafficLane*>(a->currentTrack.element)->road;
        EXPECT_TRUE(road->crossingA == centre || road->crossingB == centre);
        EXPECT_FLOAT_EQ(a->wheelbase, 2.6f);
        ++near;
    }
    // Also shows that the loop above really met the three new agents and did not pass for want of
    // any.
    EXPECT_EQ(near, 3);

    EXPECT_EQ(probe(kCity + " g.delTraffic();"), "");
    EXPECT_EQ(tm->liveAgents(), 0u);
    EXPECT_EQ(tm->parkedCount(), 0u);
}

TEST_F(GroundTrafficNatives, AScriptsCarByItsAgentHandle) {
    const std::string got =
        probe(kCity + " GameRef car = new GameRef(); GameRef root = new GameRef(); root.set(" +
              std::to_string(gameWorld().rootObject().id()) +
              "); car.create(root, t, \"0,0,0,0,0,0\", \"mine\"); int h = g.addTrafficCar(car, null);"
              " out(\"\" + (h != 0) + \" \" + g.notifyTrafficCar(h, 200) + \" \" + g.notifyTrafficCar(h, -1));"
              " g.setTrafficCarBehaviour(h, 1); out(\"\" + h + \" \" + car.id());");
    // The first line is fixed text, the second holds two ids that vary. Script ints are signed,
    // and reading into an unsigned variable wraps a negative one back: -65535 becomes 0xFFFF0001.
    std::istringstream lines(got);
    std::string first;
    std::getline(lines, first);
    // The value is kept in one signed byte: 200 - 256 = -56.
    EXPECT_EQ(first, "1 -56 -56") << "a byte of 200 reads back signed; -1 only reads";
    std::uint32_t handle = 0, carId = 0;
    lines >> handle >> carId;
    TrafficManager* tm = cityTraffic();
    ASSERT_NE(tm, nullptr);
    std::vector<TrafficAgent*> all = agents(*tm);
    ASSERT_EQ(all.size(), 1u);
    TrafficAgent* a = all[0];
    EXPECT_EQ(a->handle(), handle);
    EXPECT_EQ(a->car.id(), carId);
    EXPECT_EQ(a->carType.node(), nullptr) << "a script's car";
    EXPECT_EQ(a->behaviour, 1);
    EXPECT_EQ(cars.agentOf[carId], a) << "the car was told its agent";
    // The base speed here is 27.7778, not the 19.4444 of the typed agents, so the lower bound is
    // about 19.44.
    EXPECT_GE(a->desiredSpeed, 0.7f * 27.7778f);
    ASSERT_NE(a->car.node(), nullptr);
    // Climbs until it meets the city's node or runs out of parents. How deep the car hangs below
    // the ground does not matter.
    ResourceNode* up = a->car.node()->parent();
    while (up && up->id != resourceEngine().idOf("world.rpk", 20)) up = up->parent();
    EXPECT_NE(up, nullptr) << "the car moved below the ground";

    // Taken back: the handle names nothing after that, and a second call leaves the car alone.
    EXPECT_EQ(probe(kCity + " g.remTrafficCar(" + std::to_string(handle) + "); g.remTrafficCar(" + std::to_string(handle) +
                    "); out(\"\" + g.notifyTrafficCar(" + std::to_string(handle) + ", -1));"),
              "0\n");
    EXPECT_EQ(tm->liveAgents(), 0u);
    // The operator would add a null entry for an unknown id, but the check before the removal has
    // shown that this entry held the agent.
    EXPECT_EQ(cars.agentOf[carId], nullptr) << "and that it has none";
    ResourceRef car;
    EXPECT_TRUE(car.bindTyped(carId, U_IGAME)) << "the car stays";
}

TEST_F(GroundTrafficNatives, HaltingTheCrossingNearestAPointHoldsItsLanesAndClearsThem) {
    EXPECT_EQ(probe(kCity + " out(\"\" + g.addTrafficP(t, new Vector3(0.0, 0.0, 0.0), 6, 1.0, 4.0, 2.6));"
                            " g.haltTrafficCross(new Vector3(2.0, 0.0, 1.0), 5.0);"),
              "6\n");
    TrafficManager* tm = cityTraffic();
    ASSERT_NE(tm, nullptr);
    RoadElement* centre = nearestCross(*tm, Vector3{0.0f, 0.0f, 0.0f}, 0.0f, false);
    ASSERT_NE(centre, nullptr);
    // Holds because the traffic's clock does not advance between the script's call and this read.
    // The tolerance is for float rounding.
    EXPECT_NEAR(centre->haltUntil, tm->now + 5.0f, 1e-3f);
    for (const CrossLink& l : centre->links) EXPECT_EQ(l.lane->firstAgent, nullptr) << "its lanes cleared";
}

}  // namespace
