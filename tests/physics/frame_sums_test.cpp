// The contacts' frame sums (normalImpulse, normalForce, frictionForce): they add up over the steps
// of a frame and start again from zero with the next frame's first step, on every contact the
// relaxation touched, on the copies or on the joints.
#include "physics/contact/contact_sweeps.h"
#include "physics/scene_fixture.h"

#include <vector>

namespace {

using FrameSumsTest = SceneTest;

bool allSumsZero(PhysicsWorld& world) {
    for (ListLink* l = world.contacts.first(); l; l = l->next()) {
        const auto* j = static_cast<const Joint*>(l);
        if (j->normalImpulse != 0.0f || j->normalForce != 0.0f || j->frictionForce != 0.0f) return false;
    }
    return true;
}

float loadOn(PhysicsWorld& world) {
    float sum = 0.0f;
    for (ListLink* l = world.contacts.first(); l; l = l->next()) sum += static_cast<const Joint*>(l)->normalForce;
    return sum;
}

// A stack that settles and sleeps, then a box that slides off the ground and parts from it: a
// frame after the last relaxation finds every sum back at zero.
TEST_F(FrameSumsTest, ANewFrameStartsEveryContactsSumsAtZero) {
    for (const bool packed : {true, false}) {
        SCOPED_TRACE(packed ? "on the copies" : "on the joints");
        ContactSweeps::enabled = packed;
        s.box("ground", {20, 0.5f, 20}, 0.0f, {0, -0.5f, 0});
        std::vector<RigidBody*> boxes;
        for (int i = 0; i < 3; ++i)
            boxes.push_back(s.box("crate", {0.25f, 0.25f, 0.25f}, 10.0f, {0.0f, 0.27f + 0.52f * static_cast<float>(i), 0.0f}));
        float most = 0.0f;
        bool asleep = false;
        for (int i = 0; i < 400 && !asleep; ++i) {
            scene::Scene::frame();
            most = std::fmax(most, loadOn(world));
            asleep = true;
            for (RigidBody* b : boxes) asleep = asleep && b->isAsleep();
        }
        ASSERT_TRUE(asleep);
        EXPECT_GT(most, 100.0f) << "the stack's weight was carried";
        scene::Scene::frame();
        EXPECT_GT(world.contactCount, 0);
        EXPECT_TRUE(allSumsZero(world)) << "nothing relaxed since the frame began";

        // Thrown off the stack: contacts made, relaxed and dropped within the frames.
        boxes[2]->wake();
        for (BodyState& st : boxes[2]->states) st.velocity = {4.0f, 1.0f, 0.0f};
        for (int i = 0; i < 200; ++i) scene::Scene::frame();
        for (int i = 0; i < 400; ++i) {
            scene::Scene::frame();
            if (boxes[2]->isAsleep()) break;
        }
        ASSERT_TRUE(boxes[2]->isAsleep());
        scene::Scene::frame();
        EXPECT_TRUE(allSumsZero(world));
        s.stop();
        world.shutdown();
        world.init();
        s.start();
    }
    ContactSweeps::enabled = true;
}

// Two steps in one frame: the second adds to what the first left.
TEST_F(FrameSumsTest, TheStepsOfOneFrameAddUp) {
    s.box("ground", {20, 0.5f, 20}, 0.0f, {0, -0.5f, 0});
    RigidBody* box = s.box("crate", {0.25f, 0.25f, 0.25f}, 10.0f, {0.0f, 0.27f, 0.0f});
    scene::Scene::run(5);
    ASSERT_FALSE(box->isAsleep());
    world.markNewFrame();
    world.step(scene::kStep);
    const float one = loadOn(world);
    world.step(scene::kStep);
    const float two = loadOn(world);
    EXPECT_NEAR(one, 98.1f, 10.0f) << "a frame of one step carries the box's weight";
    EXPECT_NEAR(two, 2.0f * one, 10.0f);
    world.markNewFrame();
    world.step(scene::kStep);
    EXPECT_NEAR(loadOn(world), one, 10.0f);
}

}  // namespace
