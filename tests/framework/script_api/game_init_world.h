// The default data's world on the real physics and the real cars, run frame by frame on a clock
// of its own, as the game main runs it: the city GameInit loads, and the cars in it.
#pragma once

#include "framework/objects/game_type.h"
#include "physics/body/rigid_body.h"
#include "physics/instance/physics_instance.h"
#include "physics/physics_world.h"
#include "physics/service/physics_service.h"
#include "runtime/core/handles.h"
#include "runtime/input/input.h"
#include "tests/framework/script_api/default_world.h"
#include "tools/physics_scenes.h"
#include "vehicles/car/car_instance.h"
#include "vehicles/types/part_type.h"
#include "world/pedestrians/pedestrian_manager.h"
#include "world/world.h"

#include <SDL.h>

#include <cmath>
#include <cstring>
#include <vector>

// A clock of its own: every reading 5 ms on, some 20 ms a frame whatever the machine's speed.
inline double steadyClock() {
    static double t = 0.0;
    return t += 0.005;
}

class GameInitWorld : public DefaultWorld {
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
    // GameInit's cars of a name: the children of the city's ground that are cars ("compact" the
    // player's, "rival" the rivals').
    static std::vector<CarInstance*> findCars(const char* name) {
        std::vector<CarInstance*> cars;
        const ResourceRef city = GameInitWorld::city();
        for (ResourceNode* n = city.node() ? city.node()->firstChild() : nullptr; n; n = n->nextSibling()) {
            ResourceRef ref;
            ref.set(n);
            CarInstance* c = carOf(ref);
            if (c && n->alias && std::strcmp(n->alias, name) == 0) cars.push_back(c);
        }
        return cars;
    }
    static CarInstance* findCar() {
        const std::vector<CarInstance*> cars = findCars("compact");
        return cars.empty() ? nullptr : cars.front();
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
