/*
 * Drops a unit-mass box onto the ground and prints its state on every twentieth of 600 frames, for
 * reading by eye; the test body itself checks nothing.
 */
#include "physics/physics_fixture.h"
#include "physics/scene_fixture.h"

#include <cstdio>

namespace {

class ScratchTest : public PhysicsTest {
protected:
    void SetUp() override {
        PhysicsTest::SetUp();
        s.start();
    }
    void TearDown() override {
        s.stop();
        PhysicsTest::TearDown();
    }
    scene::Scene s;
};

TEST_F(ScratchTest, BoxOnGround) {
    s.box("ground", {20, 0.5f, 20}, 0.0f, {0, -0.5f, 0});
    // The ground's top is at y = 0, so the crate starts with its underside 1.5 m up and rests near
    // y = 0.5.
    RigidBody* b = s.box("crate", {0.5f, 0.5f, 0.5f}, 1.0f, {0, 2.0f, 0});
    for (int i = 0; i < 600; ++i) {
        scene::Scene::frame();
        const BodyState& c = b->currentState();
        if (i % 20 == 0)
            std::printf("%3d y=%.4f w=(%.3f %.3f %.3f) v=(%.3f %.3f %.3f) contacts=%d passes=%d asleep=%d sf=%.3f\n", i, c.position.y, c.angularVelocity.x, c.angularVelocity.y, c.angularVelocity.z, c.velocity.x, c.velocity.y, c.velocity.z,
                        world.contactCount, world.passCount, b->isAsleep() ? 1 : 0, b->smoothedForce.y);
    }
}

}  // namespace
