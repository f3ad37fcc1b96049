// The drivetrain record: its curves looked up by engine speed, its default resources bound by
// pack number, and a clone that shares nothing it could change with its original.
#include "vehicles/drivetrain/drivetrain.h"

#include "tests/vehicles/vehicles_fixture.h"

#include <cmath>
#include <memory>

namespace {

// The tests that write resource packs run on this fixture. The curve tests touch no files, so they
// use plain TEST.
class DrivetrainTest : public VehicleTest {};

// A default record gives 0 up to 200 rpm and again from 7000 rpm, so a speed outside the points
// gives no torque instead of extending the end segments. Just below the top end, 6999 rpm still
// gives 0.0004, which the 1e-5 tolerance can tell from 0.
TEST(DrivetrainCurve, LooksUpBetweenItsPoints) {
    Drivetrain d;
    struct Case {
        float rpm, expected;
    } cases[] = {
        {100.0f, 0.0f},  {200.0f, 0.0f}, {850.0f, 0.4f}, {4000.0f, 1.0f},
        {4500.0f, 0.9f}, {6999.0f, 0.0004f}, {7000.0f, 0.0f}, {9000.0f, 0.0f},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(d.torqueAt(c.rpm), c.expected, 1e-5f) << c.rpm << " rpm";
        // Both curves of a default record must give the same values.
        EXPECT_NEAR(d.torque2At(c.rpm), c.expected, 1e-5f) << c.rpm << " rpm, second curve";
    }
}

TEST(DrivetrainCurve, ACurveOfOnePointOrNoneGivesNothing) {
    // The point's value of 5 must not come back even at exactly 1000 rpm, because a lookup needs
    // two points to form an interval.
    std::vector<TorquePoint> one = {{1000.0f, 5.0f}};
    std::vector<TorquePoint> none;
    for (float rpm : {0.0f, 999.0f, 1000.0f, 1001.0f, 20000.0f}) {
        EXPECT_EQ(Drivetrain::curveAt(one, rpm), 0.0f) << rpm;
        EXPECT_EQ(Drivetrain::curveAt(none, rpm), 0.0f) << rpm;
    }
    // Points out of order never give an empty interval to divide by.
    std::vector<TorquePoint> unordered = {{1000.0f, 1.0f}, {3000.0f, 3.0f}, {2000.0f, 2.0f}, {2000.0f, 5.0f}};
    // The step from 3000 back to 2000 has a negative width, and the two points at 2000 have a
    // width of 0. Only finiteness is checked, so the value that an unordered curve gives is left
    // open.
    for (float rpm : {1500.0f, 2000.0f, 2500.0f, 2999.0f})
        EXPECT_TRUE(std::isfinite(Drivetrain::curveAt(unordered, rpm))) << rpm;
}

TEST_F(DrivetrainTest, DefaultsBindTheirSoundsAndParticlesByNumber) {
    // The packs must exist before bindDefaultResources runs, since the nodes are looked up in them
    // by number.
    writeNumberedPack("sound.rpk", U_SOUND, {6, 7, 9, 10, 21, 23, 24, 37});
    writeNumberedPack("particles.rpk", U_TROBJECT, {2});
    Drivetrain d;
    d.bindDefaultResources();
    EXPECT_EQ(d.transmissionForwardSound.node(), numberedNode("sound.rpk", 7, U_SOUND));
    EXPECT_EQ(d.transmissionReverseSound.node(), numberedNode("sound.rpk", 9, U_SOUND));
    EXPECT_EQ(d.ignitionSound.node(), numberedNode("sound.rpk", 10, U_SOUND));
    EXPECT_EQ(d.nitroSound.node(), numberedNode("sound.rpk", 37, U_SOUND));
    EXPECT_EQ(d.hornSounds[1].node(), numberedNode("sound.rpk", 21, U_SOUND));
    // Sound 21 goes to slot 1, so the first horn slot stays unbound.
    EXPECT_EQ(d.hornSounds[0].node(), nullptr);
    EXPECT_EQ(d.gearChangeSounds[0].node(), numberedNode("sound.rpk", 23, U_SOUND));
    EXPECT_EQ(d.gearChangeSounds[1].node(), numberedNode("sound.rpk", 24, U_SOUND));
    EXPECT_EQ(d.effectSound.node(), numberedNode("sound.rpk", 6, U_SOUND));
    EXPECT_EQ(d.turboSound.node(), nullptr);
    // Stops here on a null node, because two unbound references would also pass the equality check
    // that follows.
    ASSERT_NE(d.particleSystems[0].node(), nullptr);
    EXPECT_EQ(d.particleSystems[1].node(), d.particleSystems[0].node());
    // idleSpeed is kept in radians per second, while the curve lookups take rpm.
    EXPECT_NEAR(d.idleSpeed, 800.0f * Drivetrain::kRpmToRadPerSecond, 1e-4f);
    EXPECT_FLOAT_EQ(d.poseTargets[kPoseSeat].position.x, -0.4f);
    EXPECT_FLOAT_EQ(d.poseTargets[kPoseSeat].angles.y, 0.3f);
}

TEST_F(DrivetrainTest, ACloneOwnsItsCurvesAndTablesAndSharesTheNodes) {
    // Sounds 3 to 6 fill the four table items below, and 6 is also the default effectSound.
    // Particle 262 is the one the shared contactParticles reference needs.
    writeNumberedPack("sound.rpk", U_SOUND, {3, 4, 5, 6, 7});
    writeNumberedPack("particles.rpk", U_TROBJECT, {2, 262});
    Drivetrain type;
    type.bindDefaultResources();
    // Pitch and range differ from item to item, so a clone that mixed up indices would fail. Item
    // 2, for example, gets pitch 0.003 and the range 2000 to 4000.
    for (int i = 0; i < 4; ++i) {
        SfxItem& item = type.engineUpSounds.items[i];
        item.sound.set(numberedNode("sound.rpk", static_cast<std::uint32_t>(3 + i), U_SOUND));
        item.pitch = 0.001f * static_cast<float>(i + 1);
        item.rangeMin = 1000.0f * static_cast<float>(i);
        item.rangeMax = 1000.0f * static_cast<float>(i + 2);
        item.volumeAtMin = 0.5f;
        item.volumeAtMax = 0.25f * static_cast<float>(i);
    }
    type.engineUpSounds.count = 4;
    type.engineUpSounds.valueScale = 2.0f;
    type.torqueCurve = {{100.0f, 0.0f}, {2000.0f, 1.5f}, {6000.0f, 0.0f}};
    type.cameraCount = 2;
    type.cameras[1].fieldOfView = 75.0f;
    type.ratios[3] = 1.25f;
    type.cooling[2] = 0.5f;
    type.poseTargets[kPoseShifter].position = {0.0f, -0.1f, -0.1f};
    type.dyno = 0x00100001;  // any engine's handle

    // The caller owns the record that clone returns, and the unique_ptr deletes it.
    std::unique_ptr<Drivetrain> copy(type.clone());
    ASSERT_TRUE(copy);
    ASSERT_EQ(copy->engineUpSounds.count, 4);
    EXPECT_FLOAT_EQ(copy->engineUpSounds.valueScale, 2.0f);
    for (int i = 0; i < 4; ++i) {
        const SfxItem& a = type.engineUpSounds.items[i];
        const SfxItem& b = copy->engineUpSounds.items[i];
        EXPECT_EQ(b.sound.node(), a.sound.node()) << i;
        // The node is shared, but each record has its own reference to it, so releasing one leaves
        // the other bound.
        EXPECT_NE(&b.sound, &a.sound);
        EXPECT_FLOAT_EQ(b.pitch, a.pitch) << i;
        EXPECT_FLOAT_EQ(b.rangeMin, a.rangeMin) << i;
        EXPECT_FLOAT_EQ(b.rangeMax, a.rangeMax) << i;
        EXPECT_FLOAT_EQ(b.volumeAtMin, a.volumeAtMin) << i;
        EXPECT_FLOAT_EQ(b.volumeAtMax, a.volumeAtMax) << i;
    }
    EXPECT_EQ(copy->effectSound.node(), type.effectSound.node());
    EXPECT_EQ(copy->particleSystems[1].node(), type.particleSystems[1].node());
    // 2000 rpm is the middle point of the curve set above, so the lookup must return its value,
    // 1.5.
    EXPECT_FLOAT_EQ(copy->torqueAt(2000.0f), 1.5f);
    EXPECT_EQ(copy->cameraCount, 2);
    EXPECT_FLOAT_EQ(copy->cameras[1].fieldOfView, 75.0f);
    EXPECT_FLOAT_EQ(copy->ratios[3], 1.25f);
    EXPECT_FLOAT_EQ(copy->cooling[2], 0.5f);
    EXPECT_FLOAT_EQ(copy->poseTargets[kPoseShifter].position.z, -0.1f);
    EXPECT_EQ(copy->dyno, 0u) << "a clone starts without the dyno engine";

    // Changing the copy leaves the type's record as it was.
    copy->engineUpSounds.items[2].sound.release();
    copy->engineUpSounds.items[2].pitch = 9.0f;
    copy->engineUpSounds.count = 1;
    copy->torqueCurve[1].value = 3.0f;
    // Growing the copy's curve to four points must leave the original's at three.
    copy->torqueCurve.push_back({7000.0f, 0.0f});
    EXPECT_EQ(type.engineUpSounds.count, 4);
    EXPECT_NE(type.engineUpSounds.items[2].sound.node(), nullptr);
    EXPECT_FLOAT_EQ(type.engineUpSounds.items[2].pitch, 0.003f);
    EXPECT_FLOAT_EQ(type.torqueAt(2000.0f), 1.5f);
    EXPECT_EQ(type.torqueCurve.size(), 3u);

    // The references every car shares are bound by the first clone and kept.
    SharedCarResources& shared = sharedCarResources();
    ASSERT_NE(shared.contactParticles.node(), nullptr);
    EXPECT_EQ(shared.contactParticles.node(), numberedNode("particles.rpk", 262, U_TROBJECT));
    EXPECT_EQ(shared.animateParticles.node(), shared.contactParticles.node());
    EXPECT_EQ(shared.autopilotType.node(), nullptr) << "no vl.rpk here";
}

TEST_F(DrivetrainTest, ATableInitsEmpty) {
    writeNumberedPack("sound.rpk", U_SOUND, {3});
    SfxTable table;
    table.items[0].sound.set(numberedNode("sound.rpk", 3, U_SOUND));
    // The count and scale are set away from their initial values, so that init has something to
    // undo.
    table.count = 1;
    table.valueScale = 0.5f;
    table.init();
    EXPECT_EQ(table.count, 0);
    EXPECT_FLOAT_EQ(table.valueScale, 1.0f);
    // Resetting the count alone is not enough: init must also drop the reference the item held.
    EXPECT_EQ(table.items[0].sound.node(), nullptr);
}

}  // namespace
