// The default data's city as GameInit loads it: under its ground stand the traffic lights, each
// bound to the signal of the crossing beside it when it is loaded, and the buildings, with nothing
// in error.log; and GameInit starts the city's traffic.
#include "framework/objects/game_object.h"
#include "framework/objects/game_type.h"
#include "physics/instance/physics_instance.h"
#include "physics/physics_world.h"
#include "resources/resource_engine.h"
#include "tests/framework/script_api/real_physics_world.h"
#include "world/buildings/building_type.h"
#include "world/ground/ground_type.h"
#include "world/lights/traffic_light_type.h"
#include "world/traffic/traffic_agent.h"
#include "world/traffic/traffic_manager.h"
#include "world/world.h"

namespace {

// The native type of a game object.
Gametype* typeOf(ResourceNode* object) {
    auto* payload = dynamic_cast<GameInstancePayload*>(object->fetch(kUseLoadNow | kUseNoUpdate, 1.0f, 0.0f, 0.0f));
    GameTypePayload* type = payload ? gameTypePayloadOf(payload->gameType.node(), kUseLoadNow) : nullptr;
    return type ? type->nativeType : nullptr;
}

class DefaultCityObjects : public WorldTypesWorld {};

TEST_F(DefaultCityObjects, LightsAndBuildingsStandUnderTheGround) {
    GameWorld& world = gameWorld();
    world.beginRun();
    for (int i = 0; i < 5; ++i) world.frame();
    ResourceNode* ground = resourceEngine().getNode(resourceEngine().idOf("world.rpk", 20), U_IGAME);
    ASSERT_NE(ground, nullptr);
    ASSERT_NE(dynamic_cast<GroundType*>(typeOf(ground)), nullptr);
    auto* g = static_cast<GroundInstance*>(static_cast<GameInstanceNode*>(ground)->payload.nativeInstance);
    ASSERT_NE(g, nullptr);
    ASSERT_NE(g->trafficManager, nullptr);
    int lights = 0, bound = 0, buildings = 0;
    for (ResourceNode* n = ground->firstChild(); n; n = n->nextSibling()) {
        if (n->type != U_IGAME) continue;
        // As the scene asks for what it sees.
        Gametype* type = typeOf(n);
        InstanceData* record = static_cast<GameInstanceNode*>(n)->payload.nativeInstance;
        if (record && dynamic_cast<TrafficLightType*>(type)) {
            ++lights;
            bound += static_cast<TrafficLightInstance*>(record)->crossing >= 0 ? 1 : 0;
        } else if (record && dynamic_cast<BuildingType*>(type)) {
            ++buildings;
        }
    }
    // 3 x 3 light crossings inside the ring, four roads into each.
    EXPECT_EQ(lights, 36);
    EXPECT_EQ(bound, lights) << "every light shows a signal";
    EXPECT_EQ(buildings, 8);
    EXPECT_EQ(readWholeFile("error.log"), "");
}

TEST_F(DefaultCityObjects, GameInitStartsTrafficOfTheDefaultCarOnTheCity) {
    GameWorld& world = gameWorld();
    world.beginRun();
    for (int i = 0; i < 5; ++i) world.frame();
    ResourceNode* ground = resourceEngine().getNode(resourceEngine().idOf("world.rpk", 20), U_IGAME);
    ASSERT_NE(ground, nullptr);
    auto* g = static_cast<GroundInstance*>(static_cast<GameInstanceNode*>(ground)->payload.nativeInstance);
    ASSERT_NE(g, nullptr);
    ASSERT_NE(g->trafficManager, nullptr);
    TrafficManager& tm = *g->trafficManager;
    EXPECT_EQ(tm.liveAgents(), 50u);
    int ofTheCar = 0;
    for (TrafficLane& l : tm.network.lanes)
        for (const TrafficAgent* a = l.firstAgent; a; a = a->next)
            ofTheCar += a->carType.id() == resourceEngine().idOf("cars.rpk", 401) ? 1 : 0;
    EXPECT_EQ(ofTheCar, 50) << "every agent drives the compact";
    EXPECT_EQ(readWholeFile("error.log"), "");
}

}  // namespace
