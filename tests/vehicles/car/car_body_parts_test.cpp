// What the drive step does with a car's parts on the real physics: a wing pushes with its input and
// adds to the drag value, a moving slot turns the part on it with its input, and the installed
// parts wear: by distance, or as copies of the car value their kind ties them to.
#include "tests/vehicles/car/car_fixture.h"

#include <cmath>

namespace {

using CarBodyParts = CarWithParts;

constexpr int kMovingSlot = 3;  // index of slot 12
constexpr int kClutchSlot = 4;  // index of slot 13

TEST_F(CarBodyParts, AWingPushesWithItsInputAndAddsToTheDragValue) {
    ASSERT_NE(car_->wings.first(), nullptr);
    auto* wing = static_cast<CarWing*>(car_->wings.first());
    frame(60);
    setDriverInputs(car_, DriverInputs{});  // brakes off
    car_->topBody()->wake();
    frame();
    EXPECT_EQ(car_->drive.dragValue, 0.0f) << "at rest and without input, nothing";
    wing->control = 1.0f;
    frame();
    EXPECT_NEAR(car_->drive.dragValue, 800.0f, 1.0f);
    frame(30);
    EXPECT_LT(car_->topBody()->currentState().velocity.z, -0.1f) << "800 N forward (toward -z)";
    EXPECT_EQ(errorLog(), "");
}

TEST_F(CarBodyParts, AMovingSlotTurnsItsPartWithItsInput) {
    GameInstanceNode* mirror = fit(5, 12);
    SlotState& slot = car_->slot(kMovingSlot);
    // The car announced its own moving slot to itself when it was made ("add_mslot").
    auto* moving = static_cast<CarMovingSlot*>(car_->movingSlots.first());
    ASSERT_NE(moving, nullptr);
    EXPECT_EQ(moving->slot, &slot);
    EXPECT_EQ(moving->slotDef, type_->findSlotDef(12));
    EXPECT_EQ(moving->next(), nullptr) << "once";
    const auto turn = [&] {
        Matrix34 r;
        r.setTranspose(chassis()->getRotation());
        r.postMultiply(compoundOf(mirror)->getRotation());
        return std::atan2(r.at(0, 2), r.at(2, 2));
    };
    const Vector3 at = inChassis(compoundOf(mirror));
    car_->topBody()->wake();
    frame(2);
    EXPECT_NEAR(turn(), 0.0f, 1e-3f);
    moving->control = 0.5f;
    frame(2);
    EXPECT_NEAR(std::fabs(turn()), 0.5f, 1e-2f) << "the move angle (1 rad) times the input";
    EXPECT_TRUE(slot.flags & kSlotOwnPose);
    EXPECT_GT(vec::length(vec::sub(inChassis(compoundOf(mirror)), at)), 0.05f) << "its off-centre body swings round";
    moving->control = 0.0f;
    frame(2);
    EXPECT_NEAR(turn(), 0.0f, 1e-3f);
    EXPECT_NEAR(vec::length(vec::sub(inChassis(compoundOf(mirror)), at)), 0.0f, 0.01f);
    removeMovingSlot(car_, &slot, type_->findSlotDef(12));
    EXPECT_EQ(car_->movingSlots.first(), nullptr);
    EXPECT_EQ(errorLog(), "");
}

TEST_F(CarBodyParts, PartsWearByDistanceOrAsCopiesOfTheCarValueTheirKindNames) {
    engineSettings().internalDamage = 1.0f;
    GameInstanceNode* clutch = make(6);
    record(clutch)->wear = 0.25f;
    install(clutch, carNode_, carNode_, 13);
    ASSERT_EQ(record(clutch)->partState, kPartInstalled);
    EXPECT_EQ(record(clutch)->wearKind, 9u) << "the slot's damage mode";
    EXPECT_FLOAT_EQ(car_->drive.clutchWear.wear, 0.25f) << "joining ties the part to the car's clutch";
    EXPECT_EQ(car_->clutchPart.node(), clutch);
    GameInstanceNode* mirror = fit(5, 12);
    EXPECT_EQ(record(mirror)->wearKind, 3u) << "the car's own kind: distance";
    record(mirror)->wearRate = 0.1f;

    frame(60);
    car_->drive.flags &= ~kCarNoWear;
    car_->drive.clutchWear.wear = 0.5f;
    frame(10);
    EXPECT_EQ(record(mirror)->wear, 0.0f) << "parked: nothing wears";
    EXPECT_EQ(car_->drive.mileage, 0.0f);
    EXPECT_FLOAT_EQ(record(clutch)->wear, 0.25f);
    shove(5.0f);
    frame(10);
    EXPECT_FLOAT_EQ(record(clutch)->wear, 0.5f) << "a copy of the car's clutch wear";
    EXPECT_GT(record(mirror)->wear, 0.0f);
    EXPECT_LT(record(mirror)->wear, 0.1f * 0.2f * 5.0f * 1.01f) << "rate x distance, at most 5 m/s for 0.2 s";
    record(mirror)->wearRate = 100.0f;
    frame(10);
    EXPECT_EQ(record(mirror)->wear, 1.0f) << "held at 1";
    EXPECT_GT(car_->drive.mileage, 0.0f);
    engineSettings().internalDamage = 0.0f;
    EXPECT_EQ(errorLog(), "");
}

}  // namespace
