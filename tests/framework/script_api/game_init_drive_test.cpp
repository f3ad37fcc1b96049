// The city's ground as a world of its own, and the default data's car as GameInit puts it on that
// ground, driven end to end in the world run frame by frame: scripted inputs (into first, full
// throttle for 5 s, the brake, then a turn) reach it through the world's control pass, and its
// queries show that it moved, turned and stopped.
#include "physics/body/rigid_body.h"
#include "physics/instance/physics_instance.h"
#include "physics/physics_world.h"
#include "physics/service/physics_service.h"
#include "physics/geometry/vec.h"
#include "platform/input_test_events.h"
#include "runtime/input/input.h"
#include "tests/framework/script_api/default_world.h"
#include "tools/physics_scenes.h"
#include "vehicles/car/car_instance.h"
#include "vehicles/types/part_type.h"
#include "world/world.h"

#include <cmath>

namespace {

// A clock of its own: every reading 5 ms on, some 20 ms a frame whatever the machine's speed.
double steadyClock() {
    static double t = 0.0;
    return t += 0.005;
}

class GameInitDrive : public DefaultWorld {
protected:
    void SetUp() override {
        registerWorldTypes();
        physicsWorld().init();
        registerPhysicsInstanceNodes();
        DefaultWorld::SetUp();
        gameWorld().setPhysics(&physicsService());
        gameWorld().setClock(steadyClock);
        registerVehicleTypes();  // the real car in place of the stand-in
        Input::init();
        gameWorld().hooks.updateInput = [](float seconds) { Input::update(seconds); };
    }
    void TearDown() override {
        stopWorld();
        gameWorld().setPhysics(nullptr);
        gameWorld().setClock(nullptr);
        registerVehicleTypes(false);
        Input::shutdown();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        engineValues() = EngineValues{};
        DefaultWorld::TearDown();
        physicsWorld().shutdown();
        registerWorldTypes(false);
    }

    // GameInit's car: the child of the city's ground that is a car.
    static CarInstance* findCar() {
        ResourceRef city;
        city.bindTyped(resourceEngine().idOf("world.rpk", 20), U_IGAME);
        for (ResourceNode* n = city.node() ? city.node()->firstChild() : nullptr; n; n = n->nextSibling())
        {
            ResourceRef ref;
            ref.set(n);
            if (CarInstance* c = carOf(ref)) return c;
        }
        return nullptr;
    }
    // Frames until the physics has run for seconds more.
    static void runFor(float seconds) {
        GameWorld& world = gameWorld();
        const float end = physicsWorld().time + seconds;
        for (int i = 0; i < 2000 && physicsWorld().time < end && !world.quit; ++i) world.frame();
    }
    static Vector3 position(const CarInstance* c) { return c->topBody()->currentState().position; }
    static float heading(const CarInstance* c) {
        const Matrix34& r = c->topBody()->currentState().rotation;
        return std::atan2(r.at(0, 2), r.at(2, 2));
    }
};

// The city's ground is the root of its world: a body made below it and dropped stays below it
// and comes to rest on its faces, instead of leaving it for the pack's root and falling.
TEST_F(GameInitDrive, ABodyDroppedOnTheLoadedCityGroundRestsOnIt) {
    ASSERT_GE(resourceEngine().registerPack("world.rpk"), 0);
    ResourceRef city;
    ASSERT_TRUE(city.bindTyped(resourceEngine().idOf("world.rpk", 20), U_IGAME));
    ASSERT_NE(city.fetch(kUseLoadNow | 1u, 1.0f, 0.0f, 0.0f), nullptr);
    GameInstanceNode* crate = createGameInstanceNode(city, ResourceRef(), "", "crate");
    ASSERT_NE(crate, nullptr);
    RigidBody* body = scene::Scene::body(crate, physicsWorld().createShape(50.0f, kGeometryBox, 0.5f, 0.5f, 0.5f, nullptr),
                                         Vector3{2.5f, 2.0f, -14.0f});
    body->wake();
    scene::Scene::run(150);
    EXPECT_EQ(crate->parent(), city.node()) << "it stays in the city's world";
    EXPECT_NEAR(body->currentState().position.y, 0.5f, 0.05f) << "on the ground, not through it";
    EXPECT_LT(vec::length(body->currentState().velocity), 0.05f);
    EXPECT_EQ(readWholeFile("error.log"), "");
}

TEST_F(GameInitDrive, TheCarOnTheGroundDrivesTurnsAndStopsOnScriptedInputs) {
    GameWorld& world = gameWorld();
    world.beginRun();
    runFor(1.0f);
    CarInstance* car = findCar();
    ASSERT_NE(car, nullptr) << "GameInit made no car";
    ASSERT_EQ(car->wheelCount(), 4);
    const Vector3 start = position(car);
    const float startHeading = heading(car);
    EXPECT_TRUE(car->topBody()->isAsleep()) << "it stands on the ground: nothing moves it";

    // Into first (the car shifts up from there by itself), then full throttle.
    DriverInputs in;
    in.shift = 1.0f;
    setDriverInputs(car, in);
    runFor(0.4f);
    in.shift = 0.0f;
    in.throttle = 1.0f;
    setDriverInputs(car, in);
    runFor(5.0f);
    const Vector3 afterThrottle = position(car);
    const float driven = std::hypot(afterThrottle.x - start.x, afterThrottle.z - start.z);
    EXPECT_GT(driven, 10.0f) << "5 s of full throttle";
    EXPECT_LT(afterThrottle.z, start.z) << "forward, toward -z";
    // Its centre of mass rides some 0.45 m above the ground (at 0) on its springs.
    EXPECT_GT(afterThrottle.y, 0.25f) << "on its wheels, not sunk through the ground";
    EXPECT_LT(afterThrottle.y, 0.65f) << "on the ground, not flying";

    // The compact's brakes take some 7 s to stop it from the speed it reached.
    in = DriverInputs{};
    in.brake = 1.0f;
    setDriverInputs(car, in);
    runFor(8.0f);
    EXPECT_LT(vec::length(car->topBody()->currentState().velocity), 0.5f) << "the brake stopped it";

    in = DriverInputs{};
    in.throttle = 0.5f;
    in.steer = 1.0f;
    setDriverInputs(car, in);
    runFor(4.0f);
    in = DriverInputs{};
    in.brake = 1.0f;
    setDriverInputs(car, in);
    runFor(8.0f);
    EXPECT_GT(std::fabs(std::remainder(heading(car) - startHeading, 6.2831853f)), 0.5f) << "the turn";
    EXPECT_LT(vec::length(car->topBody()->currentState().velocity), 0.5f) << "and stopped again";
    EXPECT_FALSE(world.quit);
    EXPECT_EQ(readWholeFile("error.log"), "");
}

}  // namespace
