// Hinged parts on the bodies: a door on a car body of the physics world swings open when it is
// freed and the car is struck from the side, opens to 95 % of its range when it is opened, and
// stays where it is latched while the car moves on.
#include "physics/physics_fixture.h"
#include "vehicles/drive/flap_step.h"
#include "vehicles/types/part_type.h"

#include <cmath>

namespace {

class FlapBodiesTest : public PhysicsTest {
protected:
    void SetUp() override {
        PhysicsTest::SetUp();
        world.gravityOn = 0;
        def.hingePoint = {0.9f, 0.5f, 0.5f};
        def.hingeAxis = {0.0f, 1.0f, 0.0f};
        def.closedDirection = {0.0f, 0.0f, -1.0f};
        def.params[0] = 0.0f;  // closed
        def.params[1] = 1.2f;  // fully open
        def.params[2] = 0.0f;
        def.params[3] = 1.0f;
        car = world.createBody(world.createShape(1000.0f, kGeometryBox, 0.8f, 0.5f, 2.0f, nullptr), {0, 0, 0}, nullptr);
        door = world.createAttachedBody(car, world.createShape(20.0f, kGeometryBox, 0.05f, 0.4f, 0.45f, nullptr),
                                        {0.9f, 0.5f, 0.05f}, nullptr);
        flap.definition = &def;
        flap.hinge = def.hingePoint;
        flap.carBody.moveTo(car);
        flap.partBody.moveTo(door);
        flap.flags = kFlapLocked;
    }
    // The door's angle about the hinge from its world position (0 closed, toward -x opening).
    float angle() const {
        const Vector3 p = door->currentState().position;
        const Vector3 c = car->currentState().position;
        return std::atan2(-(p.x - c.x - 0.9f), -(p.z - c.z - 0.5f));
    }
    void step(const Vector3& push = {}) {
        if (vec::length2(push) > 0.0f) {
            car->addForceAtBodyPoint(push, nullptr);
            car->markStaleAndWake();
        }
        stepFlaps(&flap, 1, {0.0f, -9.81f, 0.0f}, 0.02f);
        world.step(0.02f);
    }

    FlapDef def;
    FlapState flap;
    RigidBody* car = nullptr;
    RigidBody* door = nullptr;
};

TEST_F(FlapBodiesTest, ALockedDoorStaysShutAndAFreedOneSwingsOpenWhenTheCarIsStruck) {
    for (int i = 0; i < 25; ++i) step({20000.0f, 0.0f, 0.0f});  // 20 m/s^2 sideways, toward +x
    EXPECT_NEAR(angle(), 0.0f, 1e-4f) << "latched";
    ASSERT_TRUE(unlockFlap(flap));
    EXPECT_TRUE(door->flags & kBodyReportOnly);
    float widest = 0.0f;
    for (int i = 0; i < 25; ++i) {
        step({20000.0f, 0.0f, 0.0f});
        widest = std::fmax(widest, angle());
    }
    EXPECT_GT(widest, 0.5f) << "the door lags behind the struck car and swings open";
    EXPECT_LE(widest, 1.2f + 0.05f) << "no further than its hinge allows";
}

TEST_F(FlapBodiesTest, AnOpenedDoorGoesToNinetyFivePercentAndALatchedOneStaysPut) {
    ASSERT_TRUE(unlockFlap(flap));
    flap.flags |= kFlapOpening;
    for (int i = 0; i < 300; ++i) step();
    EXPECT_NEAR(angle(), 0.95f * 1.2f, 0.05f);
    lockFlap(flap);
    EXPECT_FALSE(door->flags & kBodyReportOnly);
    EXPECT_EQ(flap.flags, kFlapLocked);
    const float latched = angle();
    for (int i = 0; i < 50; ++i) step({0.0f, 0.0f, -20000.0f});
    EXPECT_NEAR(angle(), latched, 1e-4f);
    EXPECT_EQ(stepFlaps(&flap, 1, {0.0f, -9.81f, 0.0f}, 0.02f), 0.0f) << "all locked: nothing moves";
}

}  // namespace
