// The car and part type records: what construction and load set before the definition, what load
// completes after it (slots in the main body's frame, default sounds and horns, brake shares), and
// what destroy takes back.
#include "tests/vehicles/types/type_fixture.h"

#include <cmath>
#include <memory>

namespace {

class VehicleTypes : public VehicleTypeTest {};

TEST_F(VehicleTypes, APartTypeWithoutDefinitionLoadsEmpty) {
    // The packs are written before the type is created because the factory itself binds nodes by
    // number. Without them the references would have no node to compare with.
    writeNumberedPack("part.rpk", U_TROBJECT, {30});
    writeNumberedPack("decals.rpk", U_TEXTURE, {11});
    writeNumberedPack("sound.rpk", U_SOUND, {11});
    // An empty text and "-" both count as having no definition. A part type accepts that and loads
    // with nothing in it, whereas a car type ends in a fatal error.
    for (const char* text : {"", "-"}) {
        // Created through the factory directly, so the record belongs to this test and is deleted
        // at the end of each round.
        std::unique_ptr<PartType> t(static_cast<PartType*>(PartType::create(text, nullptr)));
        t->load();
        // The load counts as done even though there was nothing to read.
        EXPECT_EQ(t->loadCount, 1) << text;
        EXPECT_EQ(t->bodyCount, 0) << text;
        EXPECT_EQ(t->slotCount, 0) << text;
        EXPECT_EQ(t->category, 0) << text;
        EXPECT_EQ(t->boltObject.node(), numberedNode("part.rpk", 30, U_TROBJECT)) << "the factory binds the bolt object";
        EXPECT_EQ(t->decalTexture.node(), numberedNode("decals.rpk", 11, U_TEXTURE));
        EXPECT_EQ(t->material.contactSound.node(), numberedNode("sound.rpk", 11, U_SOUND));
        EXPECT_FLOAT_EQ(t->internalDamageLimit, 1.0e7f);
        EXPECT_FLOAT_EQ(t->damageResistance, 1.0f);
        EXPECT_FLOAT_EQ(t->skinOffset.y, 0.4f);
    }
    // The car is created but not loaded, since loading it without a definition would be fatal. The
    // factory alone is enough to show that no bolt object is bound.
    std::unique_ptr<Gametype> c(CarType::create("", nullptr));
    EXPECT_EQ(static_cast<CarType*>(c.get())->boltObject.node(), nullptr) << "a car has no bolt object";
}

TEST_F(VehicleTypes, SlotsAreKeptInTheMainBodysFrame) {
    // The first slot stands before the body line and the second after it. Both must end up in the
    // body's frame, so the conversion has to wait until the whole definition is read. The body
    // sits at (1, 0, 0), turned a quarter turn about the y axis.
    PartType* t = part(
        "slot 1 0 2  0 0 0  7\n"
        "body 1 0 0  1.5707963 0 0  10 ball 0.5\n"
        "slot 1 1 0  1.5707963 0 0  8\n");
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->slotCount, 2);
    auto* first = static_cast<PartSlot*>(t->slots.first());
    auto* second = static_cast<PartSlot*>(first->next());
    // (0, 0, 2) from the body, whose x axis points along -z: along its axes that is (-2, 0, 0).
    EXPECT_NEAR(first->position.x, -2.0f, 1e-5f);
    EXPECT_NEAR(first->position.y, 0.0f, 1e-5f);
    EXPECT_NEAR(first->position.z, 0.0f, 1e-5f);
    EXPECT_EQ(first->slotId, 7);
    // Relative to the body the second slot lies at (0, 1, 0). The turn is about y, so that offset
    // stays as it is.
    EXPECT_NEAR(second->position.y, 1.0f, 1e-5f);
    // The second slot turns with the body: its rotation relative to it is the identity.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(second->rotation.at(i, j), i == j ? 1.0f : 0.0f, 1e-5f) << i << j;
    // The first slot has no turn of its own, so seen from the body it holds the opposite of the
    // body's turn. For a rotation matrix that inverse is the transpose.
    Matrix34 back;
    back.setTranspose(t->bodies[0].orientation);
    EXPECT_NEAR(first->rotation.at(0, 2), back.at(0, 2), 1e-5f) << "the first slot holds the inverse turn";
}

TEST_F(VehicleTypes, ACarLoadsWithItsDefaultsAndCompletesWhatItsDefinitionLeaves) {
    writeNumberedPack("sound.rpk", U_SOUND, {2, 3, 11, 13, 21, 25, 26});
    writeNumberedPack("cars.rpk", U_TROBJECT, {85, 86, 87, 88, 92, 97, 98, 99, 100});
    writeNumberedPack("frontend.rpk", U_TROBJECT, {35});
    // The definition must exist, because a car without one is fatal, but this line sets none of
    // the checked values. What follows is therefore what construction and load supply by
    // themselves.
    CarType* c = car("name nothing else\n");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->loadCount, 1);
    EXPECT_EQ(c->category, 2);
    EXPECT_FLOAT_EQ(c->damageResistance, 10.0f);
    EXPECT_FLOAT_EQ(c->internalDamageLimit, 1.0e8f);
    // With no body line there is no main body, marked by -1, and its position stays at the origin.
    EXPECT_EQ(c->mainBody, -1);
    EXPECT_FLOAT_EQ(c->mainBodyPosition.x, 0.0f);
    EXPECT_STREQ(c->gearLetters, "NabcdefR");
    EXPECT_EQ(c->frontEndObject.node(), numberedNode("frontend.rpk", 35, U_TROBJECT));
    EXPECT_EQ(c->warningSounds[3].node(), numberedNode("sound.rpk", 13, U_SOUND));
    EXPECT_EQ(c->windSound.node(), numberedNode("sound.rpk", 26, U_SOUND));
    EXPECT_EQ(c->carFlags, 0);
    EXPECT_EQ(c->driverSeat, -1);
    EXPECT_FLOAT_EQ(c->steerHelp[4], 3.15f);
    EXPECT_FLOAT_EQ(c->defaultTyre.values[TyreRecord::kMaxLoad], 8000.0f);
    EXPECT_FLOAT_EQ(c->defaultTyre.values[8], -1.0f);

    // The gauges by the table of defaults.
    const OsdGauge* g = c->gauges;
    EXPECT_EQ(g[kGaugeScreenNitro].mode, 2) << "a number text, not a needle";
    EXPECT_FLOAT_EQ(g[kGaugeCockpitRpm].scale, -0.0005f);
    EXPECT_FLOAT_EQ(g[kGaugeScreenRpm].position.y, -4.36f);
    EXPECT_EQ(g[kGaugeScreenRpm].renderType.node(), numberedNode("cars.rpk", 86, U_TROBJECT));
    EXPECT_STREQ(g[kGaugeSpeedNumber].format, "%03.0f");
    // The cast makes both sides unsigned; the expected value has its top bit set and would not fit
    // a signed 32-bit number.
    EXPECT_EQ(static_cast<std::uint32_t>(g[kGaugeSpeedNumber].textParam), 0xff4fe015u);
    EXPECT_FLOAT_EQ(g[kGaugeMileageNumber].maxValue, 999999.0f);
    EXPECT_FLOAT_EQ(g[kGaugeNitroNumber].scale, 8.0f);
    EXPECT_FLOAT_EQ(g[kGaugeDamage].scale, 1.0f) << "the constructor's value stays";
    EXPECT_EQ(g[kGaugeEmergencyLamp].renderType.node(), numberedNode("cars.rpk", 100, U_TROBJECT));
    // Not every gauge gets a render type from the defaults: this one stays unbound.
    EXPECT_EQ(g[kGaugeCockpitSpeed].renderType.node(), nullptr);

    // One engine-up and one engine-down sound when the definition sets none.
    const Drivetrain& d = *c->drivetrain;
    ASSERT_EQ(d.engineUpSounds.count, 1);
    EXPECT_EQ(d.engineUpSounds.items[0].sound.node(), numberedNode("sound.rpk", 3, U_SOUND));
    EXPECT_FLOAT_EQ(d.engineUpSounds.items[0].pitch, 0.0002f);
    EXPECT_FLOAT_EQ(d.engineUpSounds.items[0].rangeMax, 1000000.0f);
    ASSERT_EQ(d.engineDownSounds.count, 1);
    EXPECT_EQ(d.engineDownSounds.items[0].sound.node(), numberedNode("sound.rpk", 2, U_SOUND));
    EXPECT_FLOAT_EQ(d.engineDownSounds.items[0].pitch, 0.0004f);
    EXPECT_EQ(d.exhaustSounds.count, 0);
    // Horn 3 takes horn 1 when neither 2 nor 3 was given.
    EXPECT_EQ(d.hornSounds[3].node(), numberedNode("sound.rpk", 21, U_SOUND));
    EXPECT_FLOAT_EQ(d.hornVolumes[3], 1.0f);
}

TEST_F(VehicleTypes, BrakeSharesAreScaledOncePerLoad) {
    // The sound lines of the definition name local numbers 5 and 6, so these nodes have to be
    // there before the car is defined.
    addNode(5, U_SOUND);
    addNode(6, U_SOUND);
    // The first wheel line ends in brake share 0.5 and handbrake share 2. The second stops before
    // both, which leaves them to the defaults. The brakepower line gives 300 for the brake and 200
    // for the handbrake.
    CarType* c = car(
        "body 0 0.5 0 0 0 0 1000 box 1 0.5 2\n"
        "slot 0 1 0 0 0 0 1\n"
        "type 20 sphere 0.3 0 0\n"
        "wheel 1 0 1.5 0 0 0 1 1 0.5 2\n"
        "type 20 sphere 0.3 0 0\n"
        "wheel -1 0 -1.5 0 0 0 0 1\n"
        "brakepower 300 200\n"
        "sfx_horn 5 0.5 0\n"
        "sfx_horn 6 0.7 2\n"
        "sfx_engine_up 5 900\n");
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->wheelCount, 2);
    // Share times power: 0.5 * 300 = 150 for the brake and 2 * 200 = 400 for the handbrake. The
    // second wheel gets 1 * 300 and 1 * 200.
    EXPECT_FLOAT_EQ(c->wheels[0].brakeShare, 150.0f);
    EXPECT_FLOAT_EQ(c->wheels[0].handbrakeShare, 400.0f);
    EXPECT_FLOAT_EQ(c->wheels[1].brakeShare, 300.0f) << "an absent brake share is 1";
    EXPECT_FLOAT_EQ(c->wheels[1].handbrakeShare, 200.0f) << "an unsteered wheel's absent handbrake share is 1";
    // The powers are now part of the wheels' shares, so they are set back to 1. Left at 300 and
    // 200 they would count twice wherever share and power are multiplied again.
    EXPECT_FLOAT_EQ(c->drivetrain->brakePower, 1.0f);
    EXPECT_FLOAT_EQ(c->drivetrain->handbrakePower, 1.0f);
    EXPECT_EQ(c->carFlags & kCarHasSlots, kCarHasSlots);
    EXPECT_FLOAT_EQ(c->mainBodyPosition.y, 0.5f);
    EXPECT_EQ(c->drivetrain->hornSounds[3].node(), nullptr) << "horn 2 was given: horn 3 stays";
    // The definition brought its own engine sound, so the default one is not added beside it. The
    // pitch is the reciprocal of the number in the line, 1 / 900.
    EXPECT_EQ(c->drivetrain->engineUpSounds.count, 1);
    EXPECT_FLOAT_EQ(c->drivetrain->engineUpSounds.items[0].pitch, 1.0f / 900.0f);
}

TEST_F(VehicleTypes, DestroyDeletesTheShapesAndForgetsTheLoad) {
    // Shapes are counted in the physics world, which may hold others already, so the test compares
    // with the count from before.
    const int before = physicsWorld().shapeCount;
    CarType* c = car(
        "body 0 0 0 0 0 0 1000 box 1 0.5 2\n"
        "type 20 sphere 0.3\nwheelbones\n"
        "slot 0 1 0 0 0 0 1\nbolt 0 0 0 0 0 0 0\nflap 0 0 0 0 0 2 1 0 0\n");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(physicsWorld().shapeCount, before + 3) << "the body, the wheel and its bone";
    ASSERT_NE(c->lastSlot()->flap, nullptr);
    // destroy empties the record but does not delete it, so its fields can still be read below.
    // Pointers to what was freed must be null and the load count 0, as before a load.
    c->destroy();
    EXPECT_EQ(physicsWorld().shapeCount, before);
    EXPECT_EQ(c->loadCount, 0);
    EXPECT_EQ(c->slotCount, 0);
    EXPECT_TRUE(c->slots.isEmpty());
    EXPECT_EQ(c->drivetrain, nullptr);
    EXPECT_EQ(c->wheels[0].shape(), nullptr);
}

TEST_F(VehicleTypes, ACarWithoutDefinitionIsFatal) {
    std::unique_ptr<Gametype> c(CarType::create("", nullptr));
    bool fatal = false;
    // The fixture's error capture turns the program's exit into a FatalExit exception, which lets
    // the test go on and look at the message.
    try {
        c->load();
    } catch (const FatalExit&) {
        fatal = true;
    }
    EXPECT_TRUE(fatal);
    // An assertion that stops the test, because back() on an empty list would be undefined.
    ASSERT_FALSE(capture.boxes.empty());
    EXPECT_EQ(capture.boxes.back().text, "Fatal! Cannot open .cfg file:\r\n ");
}

}  // namespace
