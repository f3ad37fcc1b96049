// A car's hinged parts and the damage blows do to it, on the real physics: a door on a hinged
// slot is shut when it joins, swings open when the car is hit beside it and latches when closed;
// a hard blow bends the wheel it reaches, moves the slots there and knocks a loose part off, costs
// health, and the car is wrecked once when the health runs out.
#include "tests/vehicles/car/car_fixture.h"

#include "physics/elements/wheel_suspension.h"
#include "physics/shape/physics_shape.h"

#include <cmath>

namespace {

using CarDamage = CarWithParts;

TEST_F(CarDamage, ADoorHitBesideItSwingsOpenAndLatchesWhenClosed) {
    GameInstanceNode* door = fit(2, 7);
    ASSERT_EQ(car_->flapCount, 1) << "a hinged slot gives its part a flap";
    FlapState& flap = car_->flaps[0];
    EXPECT_EQ(flap.flags, kFlapLocked) << "shut as it joins";
    EXPECT_EQ(car_->slot(0).flap, &flap);
    EXPECT_NEAR(flap.radius, 0.5f, 1e-3f);
    // The hinge is in its slot's frame: both were given at the same height.
    EXPECT_NEAR(flap.hinge.y, car_->slot(0).position.y, 1e-5f);
    RigidBody* body = compoundOf(door);
    frame(60);
    const Vector3 shut = inChassis(body);
    shove(3.0f);
    frame(20);
    EXPECT_LT(vec::length(vec::sub(inChassis(body), shut)), 1e-3f) << "a latched door stays shut when the car moves";

    // A blow at the door's slot springs it (and dents the slot in); the car, thrown to +x, leaves
    // the door behind: it opens.
    const Vector3 slotBefore = car_->slot(0).position;
    hit(Vector3{-0.9f, 0.0f, 0.0f}, Vector3{-1.0f, 0.0f, 0.0f}, 0.2f);
    EXPECT_EQ(flap.flags & kFlapLocked, 0u);
    EXPECT_TRUE(body->flags & kBodyReportOnly);
    shove(4.0f);
    float widest = 0.0f;
    for (int i = 0; i < 30; ++i) {
        frame();
        widest = std::fmax(widest, flap.angle);
    }
    EXPECT_GT(widest, 0.5f);
    EXPECT_LE(widest, 1.2f + 0.1f) << "no further than the hinge lets it";
    EXPECT_TRUE(std::isfinite(car_->topBody()->currentState().position.y));

    // Closing: the door goes back onto its slot, where the dent left it, and is held there.
    command(door, "flap_toggle");
    EXPECT_EQ(flap.flags, kFlapLocked);
    EXPECT_FALSE(body->flags & kBodyReportOnly);
    const Vector3 dent = vec::sub(car_->slot(0).position, slotBefore);
    EXPECT_GT(dent.x, 0.05f) << "pushed in";
    const Vector3 closed = inChassis(body);
    EXPECT_NEAR(closed.x, shut.x + dent.x, 0.02f);
    EXPECT_NEAR(closed.z, shut.z + dent.z, 0.02f);
    shove(-4.0f);
    frame(30);
    EXPECT_LT(vec::length(vec::sub(inChassis(body), closed)), 1e-3f) << "latched";

    // Opening: toward 95 % of the range; the part's flap answers 1 while it was shut, 2 when free.
    EXPECT_EQ(typeOf(door)->flap(record(door), 1), 1);
    EXPECT_EQ(flap.flags, kFlapOpening);
    frame(150);
    EXPECT_NEAR(flap.angle, 0.95f * 1.2f, 0.1f);
    EXPECT_EQ(typeOf(door)->flap(record(door), 0), 2) << "mode 0 only asks";
    EXPECT_EQ(typeOf(door)->flap(record(door), 3), 2);
    EXPECT_EQ(flap.flags, kFlapLocked);
    EXPECT_EQ(errorLog(), "");
}

TEST_F(CarDamage, TheDriversLiftAndARepairFreeAndShutTheFlaps) {
    GameInstanceNode* left = fit(2, 7);
    fit(3, 8);
    ASSERT_EQ(car_->flapCount, 2);
    DriverInputs in;
    in.lift = 1.0f;
    setDriverInputs(car_, in);
    frame();
    EXPECT_EQ(car_->flaps[0].flags & kFlapLocked, 0u);
    EXPECT_EQ(car_->flaps[1].flags & kFlapLocked, 0u);
    releaseDriverInputs(car_);
    EXPECT_EQ(type_->repairPart(car_), car_->slotCount());
    EXPECT_EQ(car_->flaps[0].flags, kFlapLocked);
    EXPECT_EQ(car_->flaps[1].flags, kFlapLocked);
    EXPECT_EQ(typeOf(left)->flap(record(left), 0), 1);
}

TEST_F(CarDamage, ARemovedDoorTakesItsFlapAndTheLastOneMovesIntoItsPlace) {
    GameInstanceNode* left = fit(2, 7);
    GameInstanceNode* right = fit(3, 8);
    ASSERT_EQ(car_->flapCount, 2);
    RigidBody* rightBody = compoundOf(right);
    ASSERT_TRUE(unlockFlap(car_->flaps[0]));
    command(left, "remove 0 " + id(carNode_));
    EXPECT_NE(record(left)->partState, kPartInstalled);
    EXPECT_FALSE(compoundOf(left)->flags & kBodyReportOnly) << "a freed door that goes answers contacts again";
    ASSERT_EQ(car_->flapCount, 1);
    EXPECT_EQ(car_->flaps[0].partBody.owner<RigidBody>(), rightBody);
    EXPECT_EQ(car_->slot(0).flap, nullptr);
    EXPECT_EQ(car_->slot(1).flap, &car_->flaps[0]) << "the slot follows its moved state";
    EXPECT_EQ(car_->flaps[1].partBody.owner(), nullptr);
    EXPECT_EQ(typeOf(right)->flap(record(right), 0), 1);
    command(right, "remove 0 " + id(carNode_));
    EXPECT_EQ(car_->flapCount, 0);
    EXPECT_EQ(car_->slot(1).flap, nullptr);
    EXPECT_EQ(errorLog(), "");
}

TEST_F(CarDamage, AHardBlowBendsAWheelKnocksAPartOffCostsHealthAndTheCarIsWreckedOnce) {
    GameInstanceNode* bumper = fit(4, 11);
    typeOf(bumper)->damageScale = 1.0f;
    frame(60);
    // Wheel 1 is the front one at -x.
    CarWheel& w = car_->wheel(1);
    const WheelDrive& d = car_->wheelDrive[1];
    const Vector3 mount = w.mount;
    const Vector3 strutAt = w.element()->strutBody()->attachment->offset;
    const float share = d.steerShare;
    const Vector3 wheelAt = inChassis(w.element()->strutBody());
    const Vector3 slotAt = car_->slot(2).position;

    // An impact text's blow (index >= 0) only costs health: 12 is the car's resistance.
    hit(wheelAt, Vector3{-1.0f, 0.0f, 0.0f}, 0.6f, 0);
    EXPECT_NEAR(car_->condition, 1.0f - 0.6f / 12.0f, 1e-5f);
    EXPECT_EQ(w.bent, 0.0f);
    EXPECT_EQ(record(bumper)->partState, kPartInstalled);

    car_->topBody()->wake();  // as the body that strikes it does
    hit(vec::add(wheelAt, Vector3{-0.2f, 0.0f, -0.2f}), Vector3{-0.7071f, 0.0f, -0.7071f}, 2.4f);
    EXPECT_NEAR(car_->condition, 1.0f - 3.0f / 12.0f, 1e-5f);
    EXPECT_NEAR(car_->drive.health, car_->condition, 1e-6f);
    SCOPED_TRACE("the wheel");
    EXPECT_GT(w.bent, 0.0f);
    EXPECT_GT(d.bearingFriction, 27.0f);
    EXPECT_LT(d.steerShare, share * 0.9f);
    EXPECT_GT(d.wobbleAmplitude, 0.0f);
    EXPECT_TRUE(w.state & kWheelOwnPose);
    EXPECT_GT(vec::length(vec::sub(w.mount, mount)), 0.01f) << "pushed in";
    EXPECT_GT(w.mount.x, mount.x) << "toward the middle";
    const Vector3 strutShift = vec::sub(w.element()->strutBody()->attachment->offset, strutAt);
    // The struts sit in the root's frame, whose origin follows the compound's centre of mass when the
    // bumper goes.
    EXPECT_NEAR(vec::length(vec::sub(strutShift, vec::sub(w.mount, mount))), 0.0f, 0.05f) << "the strut went with it";
    SCOPED_TRACE("the slot and its part");
    EXPECT_TRUE(car_->slot(2).flags & kSlotOwnPose);
    EXPECT_GT(vec::length(vec::sub(car_->slot(2).position, slotAt)), 0.01f);
    EXPECT_EQ(record(bumper)->partState, kPartFree) << "knocked off";
    EXPECT_EQ(car_->slot(2).part.node(), nullptr);
    const float bumperY = compoundOf(bumper)->currentState().position.y;
    frame(30);
    EXPECT_LT(compoundOf(bumper)->currentState().position.y, bumperY - 0.05f) << "it falls";
    const BodyState& st = car_->topBody()->currentState();
    EXPECT_TRUE(std::isfinite(st.position.x) && std::isfinite(st.position.y) && std::isfinite(st.position.z));

    // The wreck: the blow that takes the last health jolts the car up by its weight, once.
    RigidBody* root = car_->topBody();
    const float weight = 1.0f / root->getShape()->inverseMass;
    root->currentState().force = Vector3{};
    hit(wheelAt, Vector3{-1.0f, 0.0f, 0.0f}, 9.0f, 0);
    EXPECT_EQ(car_->condition, 0.0f);
    EXPECT_NEAR(root->currentState().force.y, weight, 1e-3f * weight);
    root->currentState().force = Vector3{};
    hit(wheelAt, Vector3{-1.0f, 0.0f, 0.0f}, 9.0f, 0);
    EXPECT_EQ(car_->condition, 0.0f);
    EXPECT_EQ(root->currentState().force.y, 0.0f) << "no second wreck";
    frame();
    EXPECT_EQ(car_->drive.throttle, 0.0f);
    EXPECT_EQ(errorLog(), "");
}

TEST_F(CarDamage, DrivenIntoAWallTheCarIsDentedAndKnocksItsBumperOff) {
    GameInstanceNode* bumper = fit(4, 11);
    typeOf(bumper)->damageScale = 1.0f;
    s.box("wall", Vector3{4.0f, 1.5f, 0.3f}, 0.0f, Vector3{0.0f, 1.5f, -9.0f});
    frame(60);
    setDriverInputs(car_, DriverInputs{});
    RigidBody* top = car_->topBody();
    for (BodyState& st : top->states) st.velocity = Vector3{0.0f, 0.0f, -15.0f};
    for (int i = 0; i < car_->wheelCount(); ++i) car_->wheelDrive[static_cast<std::size_t>(i)].tyre.omega = -15.0f / 0.3f;
    top->wake();
    frame(120);
    EXPECT_LT(car_->condition, 0.95f) << "the contacts cost health";
    bool bent = false;
    for (int i = 0; i < car_->wheelCount(); ++i) bent |= car_->wheel(i).bent > 0.0f;
    EXPECT_TRUE(bent) << "a front wheel is bent";
    EXPECT_TRUE(car_->slot(2).flags & kSlotOwnPose) << "the front slot is dented";
    EXPECT_EQ(record(bumper)->partState, kPartFree) << "the bumper came off";
    EXPECT_GT(top->currentState().position.z, -9.0f + 0.3f) << "the wall held";
    EXPECT_TRUE(std::isfinite(top->currentState().position.y));
    EXPECT_EQ(errorLog(), "");
}

TEST_F(CarDamage, WithoutTheDeformationSettingABlowOnlyCostsHealth) {
    engineSettings().deformation = 0.0f;
    GameInstanceNode* bumper = fit(4, 11);
    typeOf(bumper)->damageScale = 1.0f;
    const Vector3 wheelAt = inChassis(car_->wheel(1).element()->strutBody());
    hit(wheelAt, Vector3{-1.0f, 0.0f, 0.0f}, 1.2f);
    EXPECT_NEAR(car_->condition, 0.9f, 1e-5f);
    EXPECT_EQ(car_->wheel(1).bent, 0.0f);
    EXPECT_EQ(car_->slot(2).flags & kSlotOwnPose, 0u);
    EXPECT_EQ(record(bumper)->partState, kPartInstalled);
    // A joint that touches nothing of the car does nothing at all.
    Joint other;
    type_->contact(car_, &other, 5.0f, -1);
    type_->contact(car_, nullptr, 5.0f, 0);
    EXPECT_NEAR(car_->condition, 0.9f, 1e-5f);
}

}  // namespace
