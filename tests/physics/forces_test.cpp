// External forces: drag, gravity, the buoyancy and drag of water, and the submerged volume.
#include "physics/forces/water_probe.h"
#include "physics/physics_fixture.h"

#include <cmath>

namespace {

class ForcesTest : public PhysicsTest {
protected:
    PhysicsShape* cube(float mass, float half = 0.5f, bool feelsWater = true) {
        PhysicsShape* s = world.createShape(mass, kGeometryBox, half, half, half, nullptr);
        if (feelsWater) s->flags |= kShapeFeelsWater;
        return s;
    }
    // Still water below y = 0, with the given buoyancy factor.
    void water(float buoyancy = 300.0f) {
        const Vector3 up{0, 1, 0}, surface{0, 0, 0}, still{0, 0, 0};
        world.setWater(buoyancy, 550.0f, &up, &surface, &still);
        world.waterOn = 1;
    }
};

TEST_F(ForcesTest, LinearDragIsHalfAPercentOfTheMassPerMetreASecond) {
    world.gravityOn = 0;
    RigidBody* b = world.createBody(cube(1000.0f, 0.5f, false), {}, nullptr);
    b->currentState().velocity = {10, 0, 0};
    world.applyForces(b);
    EXPECT_VEC_NEAR(b->currentState().force, -50.0f, 0.0f, 0.0f, 1e-3f);
    EXPECT_FALSE(b->nextState().flags & kStateUpToDate);
}

TEST_F(ForcesTest, GravityActsUnlessSwitchedOffForTheWorldOrTheBody) {
    RigidBody* b = world.createBody(cube(2.0f, 0.5f, false), {}, nullptr);
    world.applyForces(b);
    EXPECT_NEAR(b->currentState().force.y, -2.0f * 9.81f, 1e-4f);
    b->currentState().force = {};
    b->flags |= kBodyNoGravity;
    world.applyForces(b);
    EXPECT_NEAR(b->currentState().force.y, 0.0f, 0.0f);
    b->flags &= ~kBodyNoGravity;
    world.gravityOn = 0;
    world.applyForces(b);
    EXPECT_NEAR(b->currentState().force.y, 0.0f, 0.0f);
}

TEST_F(ForcesTest, ASubmergedBodyAtRestIsBuoyedByItsVolume) {
    water();
    world.gravityOn = 0;
    RigidBody* b = world.createBody(cube(100.0f), {0, -2, 0}, nullptr);
    world.applyForces(b);
    EXPECT_NEAR(b->currentState().force.y, 1.0f * 300.0f * 9.81f, 0.01f);
    EXPECT_VEC_NEAR(b->currentState().torque, 0.0f, 0.0f, 0.0f, 1e-3f);
}

TEST_F(ForcesTest, NoWaterBeyondALimitPlane) {
    water();
    world.gravityOn = 0;
    EXPECT_EQ(world.addWaterLimit({10, 0, 0}, {1, 0, 0}), 0);  // water only where x < 10
    RigidBody* inside = world.createBody(cube(100.0f), {9, -2, 0}, nullptr);
    RigidBody* beyond = world.createBody(cube(100.0f), {11, -2, 0}, nullptr);
    world.applyForces(inside);
    world.applyForces(beyond);
    EXPECT_GT(inside->currentState().force.y, 0.0f) << "its bounding sphere reaches over the plane";
    EXPECT_EQ(beyond->currentState().force.y, 0.0f);
    // A new surface drops the limits.
    water();
    EXPECT_EQ(world.waterLimitCount, 0);
}

TEST_F(ForcesTest, WaterStopsACompoundsSlowMotionOnceHoweverManyPartsAreIn) {
    water(0.0f);  // drag only
    world.gravityOn = 0;
    // Light parts: the drag impulse of each would carry more than the root's energy.
    RigidBody* root = world.createBody(cube(0.1f, 0.5f, false), {0, -3, 0}, nullptr);
    world.createAttachedBody(root, cube(0.1f), {2, -3, 0}, nullptr);
    world.createAttachedBody(root, cube(0.1f), {-2, -3, 0}, nullptr);
    world.rebuildCompound(root);
    root->currentState().velocity = {0, 1, 0};
    // The parts move with the root from the first step on; in the second the water stops the
    // root's motion within the step, once, rather than once per part (which drives it back).
    world.step(0.02f);
    EXPECT_NEAR(root->currentState().velocity.y, 1.0f, 0.01f);
    world.step(0.02f);
    EXPECT_NEAR(root->currentState().velocity.y, 0.0f, 0.01f);
}

TEST_F(ForcesTest, StoppingACompoundInWaterSetsItTurningNeither) {
    water(0.0f);  // drag only
    world.gravityOn = 0;
    // One light part in the water, off the compound's centre: its drag impulse would carry more
    // than the root's energy, so the drag stops the root, and must not spin it instead.
    RigidBody* root = world.createBody(cube(0.1f, 0.5f, false), {0, -3, 0}, nullptr);
    world.createAttachedBody(root, cube(0.1f), {2, -3, 0}, nullptr);
    world.createAttachedBody(root, cube(0.1f, 0.5f, false), {-2, -3, 0}, nullptr);
    world.rebuildCompound(root);
    root->currentState().velocity = {0, 1, 0};
    // The parts move with the root from the first step on; the second stops it.
    world.step(0.02f);
    world.step(0.02f);
    const BodyState& c = root->currentState();
    EXPECT_NEAR(vec::length(c.velocity), 0.0f, 0.01f);
    EXPECT_NEAR(vec::length(c.angularVelocity), 0.0f, 0.01f);
}

TEST_F(ForcesTest, SubmergedVolumeOfABoxCutByTheSurface) {
    PhysicsShape* s = cube(8.0f, 1.0f, false);
    WaterProbe& probe = waterProbe();
    struct Case {
        float surface, volume, centroid;
    };
    for (const Case& c : {Case{0.5f, 6.0f, -0.25f}, Case{2.0f, 8.0f, 0.0f}, Case{-1.5f, 0.0f, 0.0f}}) {
        SCOPED_TRACE(c.surface);
        probe.setPlane({0, 1, 0}, {0, c.surface, 0});
        probe.measure(s->getGeometry(), {}, {});
        EXPECT_NEAR(probe.volume, c.volume, 1e-4f);
        EXPECT_VEC_NEAR(probe.centroid, 0.0f, c.centroid, 0.0f, 1e-4f);
        EXPECT_VEC_NEAR(probe.dragForce, 0.0f, 0.0f, 0.0f, 0.0f);
    }
    // Water rising past drags along its flow.
    probe.setPlane({0, 1, 0}, {0, 2, 0});
    probe.measure(s->getGeometry(), {0, 1, 0}, {});
    EXPECT_GT(probe.dragForce.y, 0.0f);
}

}  // namespace
