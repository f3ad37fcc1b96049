// The default world with the physics and the world's types, for the GroundRef natives' tests.
#pragma once

#include "physics/physics_world.h"
#include "physics/service/physics_service.h"
#include "tests/framework/script_api/default_world.h"
#include "world/roads/current_route.h"
#include "world/world.h"

class GroundWorld : public DefaultWorld {
protected:
    void SetUp() override {
        physicsWorld().init();
        DefaultWorld::SetUp();
        gameWorld().setPhysics(&physicsService());
        registerWorldTypes();
    }
    void TearDown() override {
        clearCurrentRoute();
        registerWorldTypes(false);
        DefaultWorld::TearDown();
        physicsWorld().shutdown();
    }
};
