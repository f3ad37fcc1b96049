// The default world with the world's types and the physics nodes of its objects, and the same on
// the real physics with the real cars. The world is stopped before the types go and before the
// physics shuts down; afterWorldStopped() is the place for what a test started beside it (the
// input), in that order.
#pragma once

#include "physics/instance/physics_instance.h"
#include "physics/physics_world.h"
#include "physics/service/physics_service.h"
#include "tests/framework/script_api/default_world.h"
#include "vehicles/types/part_type.h"
#include "world/world.h"

class WorldTypesWorld : public DefaultWorld {
protected:
    void SetUp() override {
        registerWorldTypes();
        physicsWorld().init();
        registerPhysicsInstanceNodes();
        DefaultWorld::SetUp();
    }
    void TearDown() override {
        stopWorld();
        afterWorldStopped();
        DefaultWorld::TearDown();
        physicsWorld().shutdown();
        registerWorldTypes(false);
    }
    virtual void afterWorldStopped() {}
};

// The game world steps the physics on a clock of its own: every reading 5 ms on, some 20 ms a
// frame whatever the machine's speed.
class RealPhysicsWorld : public WorldTypesWorld {
protected:
    void SetUp() override {
        // The world starts on the physics, as the game main's does: the physics' start installs
        // what names the other object of a collision event for the scripts.
        gameWorld().setPhysics(&physicsService());
        gameWorld().setClock(steadyClock);
        WorldTypesWorld::SetUp();
        registerVehicleTypes();  // the real car in place of the stand-in
    }
    void afterWorldStopped() override {
        gameWorld().setPhysics(nullptr);
        gameWorld().setClock(nullptr);
        registerVehicleTypes(false);
    }

    static double steadyClock() {
        static double t = 0.0;
        return t += 0.005;
    }
};
