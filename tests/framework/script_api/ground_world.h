// The default world with the physics and the world's types, for the GroundRef natives' tests.
#pragma once

#include "physics/instance/physics_instance.h"
#include "physics/physics_world.h"
#include "physics/service/physics_service.h"
#include "tests/framework/script_api/default_world.h"
#include "world/roads/current_route.h"
#include "world/world.h"

class GroundWorld : public DefaultWorld {
protected:
    void SetUp() override {
        physicsWorld().init();
        registerPhysicsInstanceNodes();  // a loaded ground's body goes with its node
        DefaultWorld::SetUp();
        gameWorld().setPhysics(&physicsService());
        registerWorldTypes();
    }
    void TearDown() override {
        clearCurrentRoute();
        DefaultWorld::TearDown();  // the world's objects go while their types are still there
        registerWorldTypes(false);
        physicsWorld().shutdown();
    }
};
