// People in the default city as the game runs it: GameInit loads the city's ground, and with it
// the walk objects of its pavements, so that its pedestrian manager fills them at the density the
// manager starts with; the walkers keep to the pavements, off the streets and out of the car, and
// show as figures of the ped type.
#include "framework/objects/game_object.h"
#include "physics/body/rigid_body.h"
#include "physics/instance/physics_instance.h"
#include "physics/physics_world.h"
#include "physics/service/physics_service.h"
#include "runtime/core/handles.h"
#include "tests/framework/script_api/default_world.h"
#include "vehicles/car/car_instance.h"
#include "vehicles/types/part_type.h"
#include "world/pedestrians/pedestrian_manager.h"
#include "world/pedestrians/walkway.h"
#include "world/world.h"

#include <cmath>

namespace {

double steadyClock() {
    static double t = 0.0;
    return t += 0.005;
}

class GameInitWalkers : public DefaultWorld {
protected:
    void SetUp() override {
        registerWorldTypes();
        physicsWorld().init();
        registerPhysicsInstanceNodes();
        DefaultWorld::SetUp();
        gameWorld().setPhysics(&physicsService());
        gameWorld().setClock(steadyClock);
        registerVehicleTypes();
    }
    void TearDown() override {
        stopWorld();
        gameWorld().setPhysics(nullptr);
        gameWorld().setClock(nullptr);
        registerVehicleTypes(false);
        DefaultWorld::TearDown();
        physicsWorld().shutdown();
        registerWorldTypes(false);
    }
    static ResourceRef city() {
        ResourceRef c;
        c.bindTyped(resourceEngine().idOf("world.rpk", 20), U_IGAME);
        return c;
    }
    static PedestrianManager* pedestrians() {
        const ResourceRef c = city();
        return c.node() ? handles().get<PedestrianManager>(static_cast<Handle>(gameWorld().getInfo(c, 61, nullptr)))
                        : nullptr;
    }
    static CarInstance* findCar() {
        const ResourceRef c = city();
        for (ResourceNode* n = c.node() ? c.node()->firstChild() : nullptr; n; n = n->nextSibling()) {
            ResourceRef ref;
            ref.set(n);
            if (CarInstance* car = carOf(ref)) return car;
        }
        return nullptr;
    }
};

TEST_F(GameInitWalkers, TheCityFillsItsPavementsAsTheDensityGives) {
    GameWorld& world = gameWorld();
    world.beginRun();
    for (int i = 0; i < 60 && !world.quit; ++i) world.frame();
    PedestrianManager* pm = pedestrians();
    ASSERT_NE(pm, nullptr) << "the city's ground has no pedestrian manager";
    int walkways = 0;
    for (const Walkway* w = pm->walkways(); w; w = w->next) walkways += w->active ? 1 : 0;
    EXPECT_EQ(walkways, 40) << "every pavement's walk object was loaded with the ground";
    const int expected = static_cast<int>(std::trunc(static_cast<double>(pm->pedestrianDensity) * pm->activeArea()));
    EXPECT_GT(expected, 100);
    EXPECT_EQ(pm->walkerCount(), expected);

    CarInstance* car = findCar();
    ASSERT_NE(car, nullptr);
    const Vector3 at = car->topBody()->currentState().position;
    int figures = 0;
    for (const Walkway* w = pm->walkways(); w; w = w->next) {
        for (const Walker* k = w->walkers; k; k = k->next) {
            figures += k->pedObject.node() ? 1 : 0;
            const Vector3 p = w->pointToWorld(k->x, k->z);
            // The compact is some 4 m long and 1.7 m wide.
            EXPECT_FALSE(std::fabs(p.x - at.x) < 1.0f && std::fabs(p.z - at.z) < 2.2f)
                << "a walker at " << p.x << ", " << p.z << " stands in the car at " << at.x << ", " << at.z;
        }
    }
    EXPECT_GT(figures, 0) << "the walkers show as figures";
    EXPECT_EQ(readWholeFile("error.log"), "");
}

}  // namespace
