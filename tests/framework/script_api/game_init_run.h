// GameInit on the default data in the world run frame by frame, on the real physics with the real
// cars, the player's input read from pushed SDL events, a clock 5 ms a reading; the city's ground
// (world.rpk's object 20) is the world of everything GameInit makes.
#pragma once

#include "framework/objects/game_type.h"
#include "physics/instance/physics_instance.h"
#include "physics/physics_world.h"
#include "physics/service/physics_service.h"
#include "runtime/input/input.h"
#include "tests/framework/script_api/default_world.h"
#include "vehicles/car/car_instance.h"
#include "vehicles/types/part_type.h"
#include "world/world.h"

#include <SDL.h>

#include <string>

class GameInitRun : public DefaultWorld {
protected:
    void SetUp() override {
        registerWorldTypes();
        physicsWorld().init();
        registerPhysicsInstanceNodes();
        DefaultWorld::SetUp();
        gameWorld().setPhysics(&physicsService());
        gameWorld().setClock(steadyClock);
        registerVehicleTypes();
        Input::init();
        gameWorld().hooks.updateInput = [](float seconds) { Input::update(seconds); };
        city.bindTyped(resourceEngine().idOf("world.rpk", 20), U_IGAME);
    }
    void TearDown() override {
        city.release();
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

    static double steadyClock() {
        static double t = 0.0;
        return t += 0.005;
    }
    static void frames(int n) {
        for (int i = 0; i < n && !gameWorld().quit; ++i) gameWorld().frame();
    }
    // The child of the city's ground named name.
    ResourceNode* childNamed(const char* name) const {
        for (ResourceNode* n = city.node() ? city.node()->firstChild() : nullptr; n; n = n->nextSibling())
            if (n->alias && std::string(n->alias) == name) return n;
        return nullptr;
    }
    // GameInit's car: the child of the city's ground that is a car.
    CarInstance* findCar() const {
        for (ResourceNode* n = city.node() ? city.node()->firstChild() : nullptr; n; n = n->nextSibling()) {
            ResourceRef ref;
            ref.set(n);
            if (CarInstance* c = carOf(ref)) return c;
        }
        return nullptr;
    }

    ResourceRef city;
};
