// The physics world as the game world's simulation step drives it: a scripted game object with a
// body falls, and the object drives once per world step.
#include "physics/instance/handle_ops_physics.h"
#include "physics/physics_world.h"
#include "physics/service/physics_service.h"
#include "physics/tree/world_tree.h"
#include "tests/framework/world_fixture.h"

namespace {

// The game world's fixture; WorldTest is the physics world's suite here.
using GameWorldPhysics = WorldTest;

const char* kCrate =
    "class Crate extends GameType {\n"
    "    int drives;\n"
    "    Crate(int id) {\n"
    "    }\n"
    "    int getInfo(int code) {\n"
    "        if (code == 9) return 1;\n"
    "        return 0;\n"
    "    }\n"
    "    void drive() {\n"
    "        drives = drives + 1;\n"
    "    }\n"
    "}\n";

TEST_F(GameWorldPhysics, AScriptedObjectWithABodyFallsInTheGameWorldsSimulationStep) {
    std::uint32_t crate = addType("Crate", kCrate);
    installPhysics(world());
    startWorld();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(physicsWorld().isInitialized()) << "the game world starts the physics world";
    GameInstanceNode* object = spawn(crate, "crate");
    ASSERT_NE(object, nullptr);
    ASSERT_NE(scriptOf(object), nullptr);

    PhysicsWorld& physics = physicsWorld();
    ResourceRef handle;
    PhysicsShape* box = physics.createShape(1.0f, kGeometryBox, 0.5f, 0.5f, 0.5f, nullptr);
    ASSERT_EQ(PhysicsRef::create(handle, refTo(object), box, {0, 10, 0}, nullptr, "body"), 1);
    RigidBody* body = PhysicsRef::bodyOf(handle);
    ASSERT_NE(body, nullptr);

    // Ten frames of 0.05 s: each is simulated in steps of at most 0.02 s.
    for (int i = 0; i < 10; ++i) {
        world().frameTime = 0.05f;
        world().simulate();
    }
    const float t = physics.time;
    EXPECT_NEAR(t, 0.5f, 1e-4f);
    // Free fall (less the shape's light drag) from 10 m.
    EXPECT_NEAR(body->currentState().position.y, 10.0f - 0.5f * 9.81f * t * t, 0.01f);
    EXPECT_NEAR(body->currentState().velocity.y, -9.81f * t, 0.02f);
    EXPECT_EQ(vm_get_int_field(scriptOf(object), "drives"), 30) << "three world steps a frame, one drive each";
    handle.release();
}

TEST_F(GameWorldPhysics, AScriptAsksThePhysicsWorldToRefreshItsObjectsEntries) {
    std::uint32_t pusher = addType("Pusher", "class Pusher extends GameType {\n"
                                             "    Pusher(int id) { }\n"
                                             "    void handleEvent(GameRef sender, int kind, String text) { setActiveCollision(); }\n"
                                             "}\n");
    installPhysics(world());
    startWorld();
    ASSERT_FALSE(HasFatalFailure());
    GameInstanceNode* object = spawn(pusher, "pusher");
    ASSERT_NE(object, nullptr);
    GameRef::setEventMask(refTo(object), 0xFFFFFFFF);
    clearNodeQueue();
    ASSERT_FALSE(object->flags & RIF_UPDATECOLLISION);

    gameWorld().sendEvent(refTo(object), ResourceRef(), kEventText, EventParam::ofText("move"), nullptr);
    EXPECT_TRUE(object->flags & RIF_UPDATECOLLISION) << "the object's node waits for the next world step's refresh";
    world().frameTime = 0.02f;
    world().simulate();
    EXPECT_FALSE(object->flags & RIF_UPDATECOLLISION) << "the world step refreshed it";
}

}  // namespace
