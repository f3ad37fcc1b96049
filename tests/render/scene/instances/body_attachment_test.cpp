// A render instance on a physics body: its bone follows the body through the physics instance's
// update, whether the body moves in a step or is placed anew while it sleeps, and lets go of it
// when detached.
#include "framework/handles/handle_ops.h"
#include "physics/body/rigid_body.h"
#include "physics/instance/handle_ops_physics.h"
#include "physics/instance/physics_instance.h"
#include "physics/physics_world.h"
#include "physics/shape/physics_shape.h"
#include "render/scene/instances/render_instance.h"
#include "render/scene/instances/runtime_creators.h"
#include "render/scene/scene_fixture.h"
#include "render/scene/scene_hooks.h"
#include "resources/handle_ops.h"
#include "resources/resource_engine.h"
#include "resources/typed/typed_node.h"

namespace {

// Ties a render instance's bone to a physics body and compares where the bone is drawn with where
// the body is. SetUp brings up the resource engine and the physics world, then creates the body
// and the instance. From there each frame() runs the resource engine's update queue, through which
// a change of the body reaches the linked instance, and drawnAt() reads the result from the bone
// entry. Moving the body alone is not enough: a test calls frame() before it looks.
class BodyAttachment : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        registerTypedNodes();
        registerRenderInstanceNodes();
        installSceneHooks();
        resourceEngine().init();
        physicsWorld().init();
        registerPhysicsInstanceNodes();
        PhysicsShape* shape = physicsWorld().createShape(10.0f, kGeometryBox, 0.5f, 0.5f, 0.5f, nullptr);
        PhysicsRef::create(body, ResourceRef(), shape, Vector3{1.0f, 2.0f, 3.0f}, nullptr, "box");
        ASSERT_NE(PhysicsRef::bodyOf(body), nullptr);
        // The creator is reached through a hook, so installSceneHooks must have run before this
        // point.
        shown.set(resourceRefHooks().createRenderInstance(ResourceRef(), ResourceRef(), "shown"));
        ASSERT_NE(shown.node(), nullptr);
        bone = RenderRef::getBoneId(shown, "bone00");
        frame();  // the body's first update
    }
    void TearDown() override {
        // Both references are dropped while the resource engine and the physics world that serve
        // them are still up.
        shown.release();
        body.release();
        resourceEngine().deinit();
        physicsWorld().shutdown();
        uninstallSceneHooks();
        renderResourcesInit();
        SceneTest::TearDown();
    }

    static void frame() { resourceEngine().processUpdateQueue(); }
    // Where bone00 is drawn, metres.
    Vector3 drawnAt() const {
        auto* r = dynamic_cast<RenderInstance*>(shown.node()->getPayload(1.0f));
        const BoneEntry* e = r ? r->findBone("bone00") : nullptr;
        // Bone matrices hold ten units to the metre: a drawn height of 2.5 m is stored as 25.
        return e ? Vector3{e->world.at(3, 0) * 0.1f, e->world.at(3, 1) * 0.1f, e->world.at(3, 2) * 0.1f} : Vector3{};
    }
    static void expectAt(const Vector3& p, const Vector3& want, const char* what) {
        EXPECT_NEAR(p.x, want.x, 1e-4f) << what;
        EXPECT_NEAR(p.y, want.y, 1e-4f) << what;
        EXPECT_NEAR(p.z, want.z, 1e-4f) << what;
    }

    ResourceRef body, shown;
    int bone = 0;
};

TEST_F(BodyAttachment, TheBoneFollowsItsBodyAsleepOrAwakeAndStopsWhenDetached) {
    const Vector3 offset{0.0f, 0.5f, 0.0f};
    Matrix34 straight;
    straight.identity();
    RenderRef::attachChild(shown, bone, &body, &offset, &straight);
    frame();
    expectAt(drawnAt(), Vector3{1.0f, 2.5f, 3.0f}, "attached: at the body, the offset above it");
    EXPECT_TRUE(shown.node()->flags & RIF_REGISTEREDUPDATE);

    // Placed anew while nothing steps it, as a car is put down asleep.
    RigidBody* b = PhysicsRef::bodyOf(body);
    // With the body asleep and no physics step before the next frame, only setBodyTransform can
    // have moved the bone.
    b->sleep();
    const Vector3 there{-4.0f, 0.0f, 7.0f};
    GameRef::setBodyTransform(body, &there, nullptr);
    frame();
    expectAt(drawnAt(), Vector3{-4.0f, 0.5f, 7.0f}, "placed while asleep");

    // Moved by the physics step.
    b->wake();
    // Ten steps of 0.02 s make 0.2 s of simulated time. The body starts at height 0, so a height
    // below -0.05 shows that the steps moved it and not the earlier placing.
    for (int i = 0; i < 10; ++i) {
        physicsWorld().step(0.02f);
        frame();
    }
    const Vector3 fallen = b->currentState().position;
    EXPECT_LT(fallen.y, -0.05f) << "the step moved it";
    expectAt(drawnAt(), Vector3{fallen.x, fallen.y + 0.5f, fallen.z}, "after the steps");

    // Attaching a null child is how a bone is detached; the instance then also gives up its
    // registered update.
    RenderRef::attachChild(shown, bone, nullptr, nullptr, nullptr);
    EXPECT_FALSE(shown.node()->flags & RIF_REGISTEREDUPDATE);
    auto* physics = dynamic_cast<PhysicsInstancePayload*>(body.node()->getPayload(1.0f));
    ASSERT_NE(physics, nullptr);
    EXPECT_TRUE(physics->linked.isEmpty()) << "detached: the body no longer refreshes it";
    const Vector3 left = drawnAt();
    // The body had sunk below -0.05 and returns to height 0, far more than the tolerance of 1e-4,
    // so a bone that still followed it would be noticed.
    GameRef::setBodyTransform(body, &there, nullptr);
    frame();
    expectAt(drawnAt(), left, "detached: stays where it was");
}

}  // namespace
