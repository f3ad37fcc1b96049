// One body stepped alone (the game camera): its object is controlled and driven, the body forced,
// integrated and its node refitted, without contacts, elements or pairs and without the world's
// clock.
#include "physics/event_fixture.h"

#include "physics/narrow/node_bounds.h"

#include <cmath>
#include <string>

namespace {

class SingleBodyStepTest : public EventTest {};

TEST_F(SingleBodyStepTest, AStepTooShortDoesNothing) {
    GameInstanceNode* camera = hearing("camera");
    RigidBody* b = box(camera, {0.1f, 0.1f, 0.1f}, 1.0f, {0, 5, 0});
    // Unlike the world's step, which saves up a time too short to simulate, stepObject drops it:
    // it returns 0, and repeated tiny calls never add up to a step.
    for (float dt : {0.0f, 0.00009f}) {
        SCOPED_TRACE(dt);
        EXPECT_EQ(world.stepObject(dt, b), 0);
        EXPECT_TRUE(listener->calls.empty());
        EXPECT_FLOAT_EQ(b->currentState().position.y, 5.0f);
        EXPECT_EQ(world.pending, 0.0f) << "nothing is carried over either";
    }
}

TEST_F(SingleBodyStepTest, TheBodyIsControlledForcedDrivenAndIntegratedOutsideTheWorldsClock) {
    GameInstanceNode* camera = hearing("camera");
    RigidBody* b = box(camera, {0.1f, 0.1f, 0.1f}, 1.0f, {0, 5, 0});
    // Without drag one step is the plain parabola, 0.5 * 9.81 * 0.02 * 0.02 = 0.00196 m down,
    // which lets the tolerances below be tight.
    b->getShape()->linearDrag = 0.0f;
    // A leftover other than zero shows that the step neither spends the world's saved time nor
    // adds to it.
    world.pending = 0.00005f;
    const float h = 0.02f;
    const int steps = world.stepCounter;
    ASSERT_EQ(world.stepObject(h, b), 1);
    EXPECT_EQ(std::string(listener->calls.begin(), listener->calls.end()), "cd") << "control, then drive";
    const BodyState& c = b->currentState();
    EXPECT_NEAR(c.position.y, 5.0f - 0.5f * 9.81f * h * h, 1e-6f);
    EXPECT_NEAR(c.velocity.y, -9.81f * h, 1e-5f);
    EXPECT_FLOAT_EQ(c.time, h) << "the body's own time moves on";
    EXPECT_EQ(world.time, 0.0f);
    EXPECT_EQ(world.pending, 0.00005f);
    EXPECT_EQ(world.stepCounter, steps);
    // The object's node follows its body.
    Vector3 centre, half;
    ASSERT_TRUE(boundBox(camera->bound, centre, half));
    EXPECT_NEAR(centre.y, c.position.y, 0.2f);
    EXPECT_GE(half.y, 0.1f);
}

TEST_F(SingleBodyStepTest, NoContactOrPairTakesPart) {
    GameInstanceNode* camera = hearing("camera");
    GameInstanceNode* floor = hearing("floor");
    ground(floor);
    RigidBody* b = box(camera, {0.1f, 0.1f, 0.1f}, 1.0f, {0, 0.1f, 0});  // standing on the ground
    // Twenty steps of 0.02 s make 0.4 s of fall, about 0.78 m without drag, so from 0.1 the box
    // ends near -0.68; the limit of -0.5 leaves room for the shape's drag.
    for (int i = 0; i < 20; ++i) world.stepObject(0.02f, b);
    EXPECT_LT(b->currentState().position.y, -0.5f) << "it falls through: a single body meets nothing";
    EXPECT_EQ(world.contactCount, 0);
    EXPECT_EQ(world.pairCount, 0);
    EXPECT_TRUE(listener->heard.empty());
}

}  // namespace
