// The body operations: points and velocities, accumulation, impulses, placing attached bodies in
// both state buffers, waking and sleeping with the parked elements.
#include "physics/physics_fixture.h"

namespace {

// Checks the operations of a RigidBody one at a time on small trees of free and attached bodies. A
// body keeps two states, current and next, which trade roles at the end of a step; the tests write
// poses and velocities straight into them, call an operation and look at which of them changed.
// Attached bodies take their pose and motion from their parent, so the parent has to be set before
// its children are placed. Sleeping and waking move a free body between two roots of the world and
// mark its subtree along with it.
class BodyOpsTest : public PhysicsTest {
protected:
    // The base setup runs first, before world is asked for shapes. The three unequal box
    // dimensions give a different inertia about each axis, so mixed-up axes show in the results.
    void SetUp() override {
        PhysicsTest::SetUp();
        box = world.createShape(2.0f, kGeometryBox, 1, 0.5f, 0.25f, nullptr);
        part = world.createShape(1.0f, kGeometrySphere, 0.2f, 0, 0, nullptr);
    }
    PhysicsShape* box = nullptr;
    PhysicsShape* part = nullptr;
};

// The turn takes local (1, 0, 0) to (0, 0, -1), and adding the position (1, 2, 3) gives (1, 2, 2).
// A null point stands for the body's origin, while a null direction gives the zero vector.
TEST_F(BodyOpsTest, PointsAndDirectionsGoToTheWorldByTheCurrentPose) {
    const Matrix34 r = rotationOf(0, 1, 0, 1.5707963f);  // x -> -z
    RigidBody* b = body(box, {1, 2, 3}, &r);
    const Vector3 p{1, 0, 0};
    Vector3 out;
    b->localToWorld(&p, out);
    EXPECT_VEC_NEAR(out, 1, 2, 2, 1e-6f);
    b->localToWorld(nullptr, out);
    EXPECT_VEC_NEAR(out, 1, 2, 3, 0);
    b->rotateToWorld(&p, out);
    EXPECT_VEC_NEAR(out, 0, 0, -1, 1e-6f);
    b->rotateToWorld(nullptr, out);
    EXPECT_VEC_NEAR(out, 0, 0, 0, 0);
    // Only the position of the next state is moved; its rotation is still the quarter turn, hence
    // (5, 5, 4).
    b->nextState().position = {5, 5, 5};
    b->nextLocalToWorld(&p, out);
    EXPECT_VEC_NEAR(out, 5, 5, 4, 1e-6f);
}

TEST_F(BodyOpsTest, AnAttachedBodysPointMovesWithItsParentsVelocityAtThatPoint) {
    const Matrix34 r = rotationOf(1, 1, 0, 0.7f);
    RigidBody* parent = body(box, {0, 1, 0}, &r);
    const Matrix34 rc = rotationOf(0, 0, 1, 0.3f);
    RigidBody* child = world.createAttachedBody(parent, part, {2, 1, 0.5f}, &rc);
    BodyState& pc = parent->currentState();
    // Written into the parent alone. The child's own velocities are not set, so the match below
    // shows that its motion comes from the parent.
    pc.velocity = {1, -2, 0.5f};
    pc.angularVelocity = {0.3f, 2, -1};
    const Vector3 p{0.1f, 0.2f, -0.3f};
    Vector3 world, viaChild, viaParent;
    child->localToWorld(&p, world);
    child->getPointVelocity(&p, viaChild);
    // The transpose undoes the parent's rotation, which brings the world point into the parent's
    // frame, where getPointVelocity expects it.
    const Vector3 local = vec::rotateT(pc.rotation, vec::sub(world, pc.position));
    parent->getPointVelocity(&local, viaParent);
    EXPECT_VEC_NEAR(viaChild, viaParent.x, viaParent.y, viaParent.z, 1e-5f);
    child->getPointVelocity(nullptr, viaChild);
    // A null point on the child is the child's origin, and attachment->offset is that same spot in
    // the parent's frame.
    parent->getPointVelocity(&child->attachment->offset, viaParent);
    EXPECT_VEC_NEAR(viaChild, viaParent.x, viaParent.y, viaParent.z, 1e-6f);
}

// The calls add up and nothing is replaced. Force: twice (0, 0, 10), then (1, 0, 0) and the turned
// (0, 1, 0), in all (1, 1, 20). Torque: (10, 0, 0) and (0, 2, 0) from the arms, then 1 about z
// twice, in all (10, 2, 2).
TEST_F(BodyOpsTest, ForcesAndTorquesCollectInTheCurrentState) {
    const Matrix34 r = rotationOf(0, 0, 1, 1.5707963f);  // x -> y
    RigidBody* b = body(box, {}, &r);
    const Vector3 F{0, 0, 10};
    const Vector3 p{1, 0, 0};
    b->addForceAtBodyPoint(F, &p);  // arm (0, 1, 0): torque (10, 0, 0)
    const Vector3 arm{0, 0, 2};
    b->addForceAtBodyPoint(F, &arm);  // parallel arm: no torque
    b->addForceAtOffset({1, 0, 0}, &arm);  // world arm (0, 0, 2) x (1, 0, 0) = (0, 2, 0)
    b->addLocalForce({1, 0, 0}, nullptr);  // world (0, 1, 0)
    b->addLocalTorque({0, 0, 1});
    b->addTorque({0, 0, 1});
    const BodyState& c = b->currentState();
    EXPECT_VEC_NEAR(c.force, 1, 1, 20, 1e-5f);
    EXPECT_VEC_NEAR(c.torque, 10, 2, 2, 1e-5f);
    // Nothing reached the next state or woke anything.
    EXPECT_VEC_NEAR(b->nextState().force, 0, 0, 0, 0);
}

// No step is run between the calls and the checks. With a mass of 2 an impulse of 4 adds a
// velocity of 2, so the second one brings it to 4. Without a point there is no arm and no spin.
TEST_F(BodyOpsTest, AnImpulseChangesTheVelocitiesAtOnce) {
    RigidBody* b = body(box);
    b->addImpulse({4, 0, 0}, nullptr);
    const BodyState& c = b->currentState();
    EXPECT_VEC_NEAR(c.velocity, 2, 0, 0, 1e-6f);
    EXPECT_VEC_NEAR(c.angularVelocity, 0, 0, 0, 0);
    const Vector3 p{0, 1, 0};
    b->addImpulse({4, 0, 0}, &p);  // L = (0, 1, 0) x (4, 0, 0) = (0, 0, -4)
    EXPECT_VEC_NEAR(c.velocity, 4, 0, 0, 1e-6f);
    EXPECT_VEC_NEAR(c.angularMomentum, 0, 0, -4, 1e-6f);
    // The body is not turned, so the shape's own inverse inertia serves as the world one.
    EXPECT_NEAR(c.angularVelocity.z, -4 * box->inverseInertia.at(2, 2), 1e-5f);
}

// The momentum is checked by the way back: multiplied by the world inverse inertia it must give
// the velocity that was set. Mass 0 makes the static body, whose momentum stays exactly 0 whatever
// velocity is asked for.
TEST_F(BodyOpsTest, SetAngularVelocityGivesTheMomentumAndStaysFiniteForAStaticBody) {
    RigidBody* b = body(box);
    b->currentState().setAngularVelocity({1, 2, 3});
    const Vector3 w = vec::rotate(b->currentState().worldInverseInertia, b->currentState().angularMomentum);
    EXPECT_VEC_NEAR(w, 1, 2, 3, 1e-5f);
    RigidBody* s = body(world.createShape(0.0f, kGeometryBox, 1, 1, 1, nullptr));
    s->currentState().setAngularVelocity({1, 2, 3});
    EXPECT_VEC_NEAR(s->currentState().angularMomentum, 0, 0, 0, 0);
}

// A placement made after the step's integration must survive the swap of the state buffers that
// ends the step: the next buffer is placed too, from the parent's next buffer.
TEST_F(BodyOpsTest, PlacingAnAttachedBodyChangesBothStateBuffers) {
    RigidBody* parent = body(box, {0, 0, 0});
    RigidBody* child = world.createAttachedBody(parent, part, {1, 0, 0}, nullptr);
    // The two buffers get different heights, so the child's results tell which parent buffer each
    // was placed from: (11, 0, 0) from the current one, (11, 1, 0) from the next.
    parent->currentState().position = {10, 0, 0};
    parent->nextState().position = {10, 1, 0};
    child->placeAttached();
    EXPECT_VEC_NEAR(child->currentState().position, 11, 0, 0, 1e-6f);
    EXPECT_VEC_NEAR(child->nextState().position, 11, 1, 0, 1e-6f);
    // The end of the step: the next buffers become current.
    parent->current ^= 1;
    // The child's index has to flip together with the parent's, or the two would be read from
    // different ends of the step.
    child->current ^= 1;
    EXPECT_VEC_NEAR(child->currentState().position, 11, 1, 0, 1e-6f);
}

// For a free body the call does nothing, and it does not go down to the children either: the child
// stays at x = 1 though its parent is now at 5.
TEST_F(BodyOpsTest, PlaceAttachedLeavesAFreeBodyAndItsSubtreeAlone) {
    RigidBody* parent = body(box);
    RigidBody* child = world.createAttachedBody(parent, part, {1, 0, 0}, nullptr);
    parent->currentState().position = {5, 0, 0};
    parent->placeAttached();
    EXPECT_VEC_NEAR(child->currentState().position, 1, 0, 0, 0);
}

TEST_F(BodyOpsTest, PlaceAttachedBothTakesTheParentsCurrentPoseIntoBothBuffersDownTheTree) {
    RigidBody* parent = body(box);
    RigidBody* child = world.createAttachedBody(parent, part, {1, 0, 0}, nullptr);
    RigidBody* grandchild = world.createAttachedBody(child, part, {1, 1, 0}, nullptr);
    const Matrix34 r = rotationOf(0, 0, 1, 1.5707963f);
    BodyState& pc = parent->currentState();
    // The parent's next state is left untouched, so a child placed from it would miss the new
    // pose. Expected places: the child's offset (1, 0, 0) turns to (0, 1, 0), giving (0, 6, 0);
    // the grandchild's offset from it, (0, 1, 0), turns to (-1, 0, 0), giving (-1, 6, 0).
    pc.position = {0, 5, 0};
    pc.rotation = r;
    // Rotation and orientation hold the same turn in two forms and have to be set together.
    pc.orientation.fromMatrix(r);
    pc.time = 7.0f;
    parent->placeAttachedBoth();
    for (RigidBody* b : {child, grandchild}) {
        EXPECT_FLOAT_EQ(b->currentState().time, 7.0f);
        EXPECT_VEC_NEAR(b->nextState().position, b->currentState().position.x, b->currentState().position.y,
                        b->currentState().position.z, 0);
        EXPECT_LT(b->nextState().rotation.distanceSquared(r), 1e-10f);
    }
    EXPECT_VEC_NEAR(child->currentState().position, 0, 6, 0, 1e-5f);
    EXPECT_VEC_NEAR(grandchild->currentState().position, -1, 6, 0, 1e-5f);
}

// An element that acts on one body, to see the parked list empty into the element list.
struct OneBodyElement : WorldElement {
    explicit OneBodyElement(const RigidBody* b) : body(b) {}
    // Tells which body the element acts on; wake() brings back the parked elements of the tree it
    // wakes, and one on another body stays parked.
    int usesBody(const RigidBody* b) override { return b == body; }
    const RigidBody* body;
};

TEST_F(BodyOpsTest, SleepingMovesAFreeBodyUnderTheSleepingRootAndStopsIt) {
    RigidBody* b = body(box, {1, 1, 1});
    RigidBody* child = world.createAttachedBody(b, part, {2, 1, 1}, nullptr);
    BodyState& c = b->currentState();
    c.velocity = {1, 0, 0};
    c.angularMomentum = {0, 1, 0};
    c.force = {0, 5, 0};
    c.flags |= kStatePairsTested;
    b->sleep();
    EXPECT_EQ(b->parent, world.sleepingRoot);
    EXPECT_TRUE(b->flags & kBodyAsleep);
    EXPECT_TRUE(child->flags & kBodyAsleep);
    // The child stays attached to its body and gets the asleep flag without being hung under the
    // sleeping root itself.
    EXPECT_EQ(child->parent, b);
    EXPECT_VEC_NEAR(c.velocity, 0, 0, 0, 0);
    EXPECT_VEC_NEAR(c.force, 0, 0, 0, 0);
    EXPECT_FALSE(c.flags & kStatePairsTested);
    // The next state keeps the place but has no velocity, so a later swap of the buffers cannot
    // set the body moving again.
    EXPECT_VEC_NEAR(b->nextState().position, 1, 1, 1, 0);
    EXPECT_VEC_NEAR(b->nextState().velocity, 0, 0, 0, 0);
}

TEST_F(BodyOpsTest, WakingBringsTheTreeBackAndItsParkedElements) {
    RigidBody* b = body(box);
    RigidBody* child = world.createAttachedBody(b, part, {1, 0, 0}, nullptr);
    RigidBody* other = body(box, {9, 0, 0});
    // This element acts on the child, not on the body that is woken, so waking has to look through
    // the whole tree.
    auto* mine = new OneBodyElement(child);
    auto* theirs = new OneBodyElement(other);
    auto* running = new OneBodyElement(other);
    world.addElement(running);
    world.parkedElements.append(mine);
    world.parkedElements.append(theirs);
    // The count takes in parked elements, and appending straight to the list does not raise it.
    world.elementCount += 2;
    b->sleep();
    b->wake();
    EXPECT_EQ(b->parent, world.activeRoot);
    EXPECT_FALSE(b->flags & kBodyAsleep);
    EXPECT_FALSE(child->flags & kBodyAsleep);
    EXPECT_VEC_NEAR(b->smoothedForce, 0, 100000, 0, 0);
    EXPECT_VEC_NEAR(child->smoothedForce, 0, 0, 0, 0);  // attached: the root's force decides
    EXPECT_EQ(world.elements.first(), running);
    // The element that was running keeps its place, and the one brought back goes behind it.
    EXPECT_EQ(world.elements.last(), mine);
    EXPECT_EQ(world.parkedElements.first(), theirs);
    // An awake body is left as it is.
    b->smoothedForce = {};
    b->wake();
    EXPECT_VEC_NEAR(b->smoothedForce, 0, 0, 0, 0);
}

// Sleep goes down the tree, not up: the child is marked but stays with its parent, which remains
// awake.
TEST_F(BodyOpsTest, SleepingABodyUnderARealParentOnlyStopsIt) {
    RigidBody* parent = body(box);
    RigidBody* child = world.createAttachedBody(parent, part, {1, 0, 0}, nullptr);
    child->sleep();
    EXPECT_EQ(child->parent, parent);
    EXPECT_TRUE(child->flags & kBodyAsleep);
    EXPECT_FALSE(parent->flags & kBodyAsleep);
}

}  // namespace
