// The car keywords over small definitions, a group at a time: wheels and what attaches to them,
// steering, engine, gearbox and sounds, seats and cameras, gauges, and the values only stored;
// then the lines refused with the file and line named.
#include "tests/vehicles/types/type_fixture.h"

#include <cmath>

namespace {

// Adds nothing to the base fixture. It gives these tests their own group name, while the helpers
// that define and load types come from VehicleTypeTest.
class CarKeywords : public VehicleTypeTest {};

TEST_F(CarKeywords, TheTableHoldsThePartKeywordsThenTheCarsOwn) {
    // The table has no stored length; an entry named "eof" ends it and is not counted. Entries 0
    // to 27 are the part keywords and 28 to 103 the car's own, so a keyword added to either group
    // shifts the positions checked here.
    const CfgKeyword* k = CarType::keywords();
    int n = 0;
    while (strCompare(k[n].keyword, "eof", true) != 0) ++n;
    EXPECT_EQ(n, 104);
    EXPECT_STREQ(k[0].keyword, "click");
    EXPECT_STREQ(k[27].keyword, "flap");
    EXPECT_STREQ(k[28].keyword, "camera");
    EXPECT_STREQ(k[103].keyword, "notify");
    // "trigger" must not be accepted in a car definition, so the whole table is searched for it.
    for (int i = 0; i < n; ++i) EXPECT_STRNE(k[i].keyword, "trigger");
}

TEST_F(CarKeywords, Wheels) {
    // Node 0x10 is the 16 that the render lines name in decimal.
    addNode(0x10, U_TROBJECT);
    // Each "type" line starts a new wheel and the lines after it fill that wheel, so their order
    // is what is tested. The three "type" lines give three wheels, and the leading friction line
    // finds none to change.
    CarType* c = car(
        "friction 9 9\n"  // before any wheel: nothing
        "type 25 sphere 0.32 0 0\n"
        "friction 1.1 0.9\nspring 0.2 0.05 0.3\n"
        "render 16 0 0 0 0 0 0\n"  // before the wheel line: not attached
        "wheel 0.8 0.3 1.3 0 0 0 1 0 0.6\n"
        "render 16 0 0 0 0 0 0\n"
        "wheelbones\nbonepos 0 0.5 0\nwheeldeform 0.5\n"
        "arm 0.4 0 0.1 0 1 0 0\n"
        "hub 0.2 1 0 0 0 1 0 0 0 0.05\n"
        "instant_center 0 0 5 7 0 0 99 99\n"
        "type 20 box 0.3 0.3 0.1\n"
        "wheel -0.8 0.3 -1.2 0 0 0 0 1\n"
        "render 16 0 0 0 0 0 0\n"
        "type 20 sphere 0.3\n"
        "wheel -0.8 0.3 -1.2 0 0 0 0 1 -1 3\n");
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->wheelCount, 3);
    const CarWheelDef& w = c->wheels[0];
    ASSERT_NE(w.shape(), nullptr);
    EXPECT_EQ(w.shape()->getGeometry()->kind, kGeometrySphere);
    EXPECT_EQ(w.shape()->flags & kShapeDeletedWithBody, 0u);
    // The mass is stored inverted: 25 becomes 0.04.
    EXPECT_FLOAT_EQ(w.shape()->inverseMass, 1.0f / 25.0f);
    EXPECT_FLOAT_EQ(w.radius, 0.32f);
    EXPECT_FLOAT_EQ(w.friction[0], 1.1f);
    EXPECT_FLOAT_EQ(w.staticCompression, 0.05f);
    EXPECT_FLOAT_EQ(w.position.z, 1.3f);
    EXPECT_FLOAT_EQ(w.steerShare, 1.0f);
    // The line gives a brake share of 0.6, stored as 60. The two other wheels end up with a share
    // of 1, stored as 100.
    EXPECT_FLOAT_EQ(w.brakeShare, 0.6f * 100.0f) << "times the default brake power";
    EXPECT_FLOAT_EQ(w.handbrakeShare, 0.0f) << "a steered wheel's absent handbrake share is 0";
    EXPECT_FLOAT_EQ(w.bearingFriction, 27.0f);
    ASSERT_NE(w.bone(), nullptr);
    EXPECT_FLOAT_EQ(w.bone()->getGeometry()->dimension1, 0.1f);
    EXPECT_TRUE(w.bone()->flags & kShapeNoCollision);
    EXPECT_FLOAT_EQ(w.bonePosition.y, 0.5f);
    EXPECT_FLOAT_EQ(w.deformFactor, 0.5f);
    EXPECT_FLOAT_EQ(w.armLength, 0.4f);
    // The arm line holds the length 0.4, then the pivot 0 0.1 0, then the axis. The pivot is added
    // to the wheel's position: 0.3 plus 0.1 is 0.4.
    EXPECT_FLOAT_EQ(w.armPivot.y, 0.4f) << "the pivot is relative to the wheel";
    EXPECT_FLOAT_EQ(w.armAxis.x, 1.0f);
    EXPECT_FLOAT_EQ(w.hubLength, 0.2f);
    EXPECT_FLOAT_EQ(w.hubVectors[1].y, 1.0f);
    // The hub point is also moved to the wheel's position: 1.3 plus 0.05.
    EXPECT_FLOAT_EQ(w.hubPoint.z, 1.35f);
    // Both centres are offsets from the wheel at 0.8, 0.3, 1.3. The first has z 5 and lands at
    // 6.3; the second has x 7 and lands at 7.8. The two 99s must not reach any field.
    EXPECT_FLOAT_EQ(w.instantCentres[0].z, 6.3f);
    EXPECT_FLOAT_EQ(w.instantCentres[1].x, 7.8f);
    EXPECT_FLOAT_EQ(w.instantCentres[1].z, 1.3f) << "two values past the sixth are not read";

    EXPECT_EQ(c->wheels[1].shape()->getGeometry()->kind, kGeometryBox);
    // This line stops after eight values, so both shares take their defaults. The handbrake is
    // scaled by 200 where the brake is scaled by 100, so a share of 1 is stored as 200.
    EXPECT_FLOAT_EQ(c->wheels[1].handbrakeShare, 200.0f) << "an unsteered wheel's absent handbrake share is 1";
    EXPECT_FLOAT_EQ(c->wheels[1].brakeShare, 100.0f);
    // "wheelbones" was given for the first wheel alone, and later wheels do not inherit it.
    EXPECT_EQ(c->wheels[1].bone(), nullptr);
    EXPECT_FLOAT_EQ(c->wheels[2].brakeShare, 100.0f) << "a negative share is 1";
    // The share of 3 is not limited to 1: 3 times 200 is 600.
    EXPECT_FLOAT_EQ(c->wheels[2].handbrakeShare, 600.0f);

    // Render lines after a wheel's "wheel" line attach to that wheel.
    ASSERT_EQ(c->bodyCount, 3);
    // This render line stood after "type" but before "wheel". The "wheel" line is what lets bodies
    // attach, so it stays a plain body of the car.
    EXPECT_EQ(c->bodies[0].flags & (kPartBodyOnWheel | kPartBodyOnSteering), 0u);
    // Wheel 0 adds nothing to the shifted index bits, so the flag stands alone. The next body
    // carries index 1 because its line came before the third "type".
    EXPECT_EQ(c->bodies[1].flags, kPartBodyOnWheel);
    EXPECT_EQ(c->bodies[2].flags, (1u << kPartBodyIndexShift) | kPartBodyOnWheel);
}

TEST_F(CarKeywords, SteeringAndTheBodiesThatFollowIt) {
    addNode(0x10, U_TROBJECT);
    // The "body" line takes index 0, so the steering wheel becomes body 1 and the render line
    // after it body 2, which points back to 1.
    CarType* c = car(
        "body 0 0.5 0 0 0 0 1000 box 0.8 0.4 2\n"
        "steering 0 0.9 0.4 0 -0.3 0 1 ball 0.1\n"
        "render 16 0 0 0 0 0 0\n"
        "sw_radius 18\nmaxsteer 0.6\n");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->steeringBody, 1);
    EXPECT_NEAR(c->steeringWheelAngles.p, -0.3f, 1e-5f);
    ASSERT_EQ(c->bodyCount, 3);
    EXPECT_EQ(c->bodies[2].flags, (1u << kPartBodyIndexShift) | kPartBodyOnSteering);
    // The radius is given in hundredths: 18 becomes 0.18. The second value is absent and reads as
    // 0.
    EXPECT_FLOAT_EQ(c->drivetrain->steeringWheelRadius, 0.18f);
    EXPECT_FLOAT_EQ(c->drivetrain->steeringWheelSecond, 0.0f);
    EXPECT_FLOAT_EQ(c->drivetrain->maxSteerAngle, 0.6f);
    EXPECT_FLOAT_EQ(c->drivetrain->ackermannBase, 2.0f);
}

TEST_F(CarKeywords, EngineAndGearbox) {
    // The checks are lambdas that capture nothing, so they convert to plain function pointers and
    // a case stays one line of the table.
    struct Case {
        const char* line;
        void (*check)(const Drivetrain&);
    } cases[] = {
        {"rpm_idle 900", [](const Drivetrain& d) { EXPECT_NEAR(d.idleSpeed, 94.24778f, 1e-4f); }},
        {"rpm_idle", [](const Drivetrain& d) { EXPECT_NEAR(d.idleSpeed, 83.77584f, 1e-4f); }},
        {"drag 0.35",
         [](const Drivetrain& d) {
             // The coefficient is the value times 1.116: 0.35 gives 0.3906. The bare keyword below
             // gives 0.3348, the same factor on 0.3.
             EXPECT_NEAR(d.dragCoefficient, 0.3906f, 1e-5f);
             EXPECT_EQ(d.dragCentre.z, 0.0f);
         }},
        {"drag", [](const Drivetrain& d) { EXPECT_NEAR(d.dragCoefficient, 0.3348f, 1e-5f); }},
        {"ratios 5 3.5 2.1 1.4 1.0 0.8",
         [](const Drivetrain& d) {
             // The first number is the count, and the ratios go in from entry 1. Entries 0 and 7
             // are not forward gears of this line and must hold 0 and -6.
             EXPECT_EQ(d.gearCount, 5);
             EXPECT_FLOAT_EQ(d.ratios[1], 3.5f);
             EXPECT_FLOAT_EQ(d.ratios[5], 0.8f);
             EXPECT_FLOAT_EQ(d.ratios[7], -6.0f);
             EXPECT_FLOAT_EQ(d.ratios[0], 0.0f);
         }},
        {"torque 7 500:0.2 1000:0.5 2000:0.8 3000:1 4000:0.95 5000:0.8 6500:0",
         [](const Drivetrain& d) {
             ASSERT_EQ(d.torqueCurve.size(), 7u);
             // 2500 lies halfway between the points 2000:0.8 and 3000:1, so the result is 0.9. The
             // line changes the first curve only.
             EXPECT_FLOAT_EQ(d.torqueAt(2500.0f), 0.9f);
             EXPECT_FLOAT_EQ(d.torque2At(2500.0f), 0.88f) << "the second curve stays";
         }},
        {"enginepower 250 12 0.001",
         [](const Drivetrain& d) {
             // The one power value sets both torque scales. The line stops after the forward
             // friction, so the reverse friction and the driveline inertia must show their
             // defaults.
             EXPECT_FLOAT_EQ(d.torqueScale1, 250.0f);
             EXPECT_FLOAT_EQ(d.torqueScale2, 250.0f);
             EXPECT_FLOAT_EQ(d.engineInertia, 12.0f);
             EXPECT_FLOAT_EQ(d.frictionForward, 0.001f);
             EXPECT_FLOAT_EQ(d.frictionReverse, 0.03f);
             EXPECT_FLOAT_EQ(d.drivelineInertia, 1000.0f);
         }},
        {"rearendratio 3.9", [](const Drivetrain& d) { EXPECT_FLOAT_EQ(d.finalDriveRatio, 3.9f); }},
        {"clutch", [](const Drivetrain& d) { EXPECT_FLOAT_EQ(d.clutchStrength, 500.0f); }},
        {"skid 1 2", [](const Drivetrain& d) { EXPECT_FLOAT_EQ(d.skidValues[3], 0.5f); }},
        {"skid 1 2 0.7", [](const Drivetrain& d) { EXPECT_FLOAT_EQ(d.skidValues[3], 0.7f); }},
        {"rollbar 0 1 15000",
         [](const Drivetrain& d) {
             ASSERT_EQ(d.rollBarCount, 1);
             EXPECT_FLOAT_EQ(d.rollBars[0].damping, 500.0f);
         }},
    };
    // The counter is raised before use, so the first case gets id 2. The loading loop starts from
    // 1 again, and both loops must walk the table in the same order or a check would meet another
    // case's car.
    std::uint32_t local = 1;
    for (const Case& c : cases) define(std::string(c.line) + "\n", ++local, "car");
    local = 1;
    for (const Case& c : cases) {
        // All cases run the same statements, so a failure would not tell which one it was. The
        // trace adds the definition line to the message.
        SCOPED_TRACE(c.line);
        CarType* t = loadType<CarType>(++local);
        ASSERT_NE(t, nullptr);
        c.check(*t->drivetrain);
    }
    // The second curve keeps the defaults: 0.9 at 4500.
    EXPECT_FLOAT_EQ(Drivetrain().torque2At(4500.0f), 0.9f);
}

TEST_F(CarKeywords, Sounds) {
    // The nodes are 0x41 to 0x54, and the text names them in decimal: 65 is 0x41 and 75 is 0x4B.
    for (std::uint32_t n = 1; n <= 20; ++n) addNode(0x40 + n, U_SOUND);
    std::string text =
        "sfx_engine_up 65 2000 100 3000 0.5\n"
        "sfx_engine_down 66 4000 1 9000 0.2 0.9\n"
        "sfx_exhaust 67\n"
        "sfx_gearbox_fwd 68 1200\nsfx_gearbox_rev 69\n"
        "sfx_wreck 70\nsfx_gearchange 71 72\n"
        "sfx_horn 73 0.8 6\nsfx_horn 74 0.5 -1\nsfx_horn 75\n";
    // With the line above this makes 18 exhaust lines, two more than fit. The extra ones are
    // dropped and the car still loads.
    for (int i = 0; i < 17; ++i) text += "sfx_exhaust 67 1000\n";
    CarType* c = car(text);
    ASSERT_NE(c, nullptr);
    const Drivetrain& d = *c->drivetrain;
    // A car with no accepted line has one default item, as the last test shows. The count is still
    // 1 here and the item is the line's own, so the default was replaced and not added to.
    ASSERT_EQ(d.engineUpSounds.count, 1);
    const SfxItem& up = d.engineUpSounds.items[0];
    EXPECT_EQ(up.sound.node(), packNode(0x41, U_SOUND));
    // The second value is the engine speed at which the sound plays at its own pitch, stored as
    // its inverse: 1 / 2000 is 0.0005.
    EXPECT_FLOAT_EQ(up.pitch, 0.0005f);
    EXPECT_FLOAT_EQ(up.rangeMin, 100.0f);
    EXPECT_FLOAT_EQ(up.rangeMax, 3000.0f);
    EXPECT_FLOAT_EQ(up.volumeAtMin, 0.5f);
    EXPECT_FLOAT_EQ(up.volumeAtMax, 1.0f);
    EXPECT_FLOAT_EQ(d.engineDownSounds.items[0].volumeAtMax, 0.9f);
    EXPECT_EQ(d.exhaustSounds.count, 16) << "a table holds 16 items";
    // This item has no values after the sound, so it shows the defaults: a reference speed of 1000
    // and an upper limit of a million.
    EXPECT_FLOAT_EQ(d.exhaustSounds.items[0].pitch, 0.001f);
    EXPECT_FLOAT_EQ(d.exhaustSounds.items[0].rangeMax, 1000000.0f);
    EXPECT_EQ(d.transmissionForwardSound.node(), packNode(0x44, U_SOUND));
    EXPECT_FLOAT_EQ(d.transmissionForwardRpm, 1200.0f);
    EXPECT_FLOAT_EQ(d.transmissionReverseRpm, 1000.0f);
    EXPECT_EQ(d.wreckSound.node(), packNode(0x46, U_SOUND));
    EXPECT_EQ(d.gearChangeSounds[1].node(), packNode(0x48, U_SOUND));
    // The number 6 ends up in entry 2, as it would when wrapped at four entries.
    EXPECT_EQ(d.hornSounds[2].node(), packNode(0x49, U_SOUND)) << "horn 6 is entry 2";
    EXPECT_FLOAT_EQ(d.hornVolumes[2], 0.8f);
    EXPECT_EQ(d.hornSounds[1].node(), packNode(0x4B, U_SOUND)) << "a negative horn number is ignored; the default is 1";
    EXPECT_EQ(d.hornSounds[3].node(), nullptr) << "horn 2 was given";
}

TEST_F(CarKeywords, SeatsAndCameras) {
    // "controller" and "driver" each add a seat, and "ext_camera" changes the seat added last. The
    // leading one has no seat to change and must not turn up in seat 0.
    CarType* c = car(
        "ext_camera 90 1,1,1 0,0,-2 0,-3,-8 2\n"  // before any seat: nothing
        "camera 0.3 1.0 0.2 0 0 0 75\n"
        "camera 0 2 -5 0 0.1 0\n"
        "controller 0 1\n"
        "driver 1 -1 0\n"
        "ext_camera 90 1,2,3 0,0,-2 0,-3,-8 2\n"
        "seat 0 0.1 0 0 0.2 0\n"
        "pedals 0 -0.2 0.5 0.1 0 0\n");
    ASSERT_NE(c, nullptr);
    const Drivetrain& d = *c->drivetrain;
    ASSERT_EQ(d.cameraCount, 2);
    EXPECT_FLOAT_EQ(d.cameras[0].fieldOfView, 75.0f);
    // The field of view is the seventh value of a camera line and is 100 when left out.
    EXPECT_FLOAT_EQ(d.cameras[1].fieldOfView, 100.0f);
    EXPECT_FLOAT_EQ(d.cameras[1].angles.y, 0.1f);
    ASSERT_EQ(c->seatCount, 2);
    // The count covers every number on the line, and the camera slots it does not reach hold -1.
    // "controller 0 1" fills two, so slot 2 is -1.
    EXPECT_EQ(c->seats[0].intsRead, 2);
    EXPECT_EQ(c->seats[0].cameras[1], 1);
    EXPECT_EQ(c->seats[0].cameras[2], -1);
    EXPECT_EQ(c->seats[1].intsRead, 3);
    EXPECT_EQ(c->driverSeat, 1) << "the seat \"driver\" defines is the driver's";
    // The second "ext_camera" belongs to seat 1, so seat 0 keeps its default view.
    EXPECT_FLOAT_EQ(c->seats[0].fieldOfView, 100.0f);
    EXPECT_FLOAT_EQ(c->seats[0].cameraDistance, 0.0f) << "no Config here: the distance setting is 0";
    EXPECT_FLOAT_EQ(c->seats[0].cameraOffset.y, -1.0f);
    EXPECT_FLOAT_EQ(c->seats[0].cameraOffset.z, -10.0f);
    EXPECT_FLOAT_EQ(c->seats[1].externalVector.z, 3.0f);
    EXPECT_FLOAT_EQ(c->seats[1].cameraOffset.z, -8.0f);
    EXPECT_FLOAT_EQ(c->seats[1].fieldOfView, 90.0f);

    // The first camera placed the driver; "seat" and "pedals" moved the seat and pedals after it.
    EXPECT_FLOAT_EQ(d.poseTargets[kPoseSeat].position.y, 0.1f);
    EXPECT_FLOAT_EQ(d.poseTargets[kPoseSeat].angles.y, 0.2f);
    // The pedals line gives the middle pedal's place, and the outer two stand 0.1 to each side of
    // it. That puts x at -0.1, 0 and 0.1.
    EXPECT_FLOAT_EQ(d.poseTargets[kPoseFirstPedal].position.x, -0.1f);
    EXPECT_FLOAT_EQ(d.poseTargets[kPoseFirstPedal + 2].position.x, 0.1f);
    EXPECT_FLOAT_EQ(d.poseTargets[kPoseFirstPedal + 1].position.z, 0.5f);
    EXPECT_FLOAT_EQ(d.poseTargets[kPoseFirstPedal + 1].angles.x, 0.1f);
    // Neither "seat" nor "pedals" moves the shifter, so it stays where the first camera put it:
    // 0.2 less 0.3.
    EXPECT_FLOAT_EQ(d.poseTargets[kPoseShifter].position.z, -0.1f);
}

TEST_F(CarKeywords, TheFirstCameraPlacesTheDriver) {
    // The second camera sits far away at 5 5 5, so its influence on the pose would show at once.
    // "nodriver" follows "driver 0" to show that it undoes the choice.
    CarType* c = car("camera 0.3 1.0 0.2 0 0 0\ncamera 5 5 5 0 0 0\ndriver 0\nnodriver\n");
    ASSERT_NE(c, nullptr);
    const PoseTarget* p = c->drivetrain->poseTargets;
    EXPECT_FLOAT_EQ(p[kPoseSeat].position.x, 0.3f);
    // With the camera at height 1.0 the seat is 0.55 below it, the pedals 0.65 below and the
    // shifter 1.1 below.
    EXPECT_FLOAT_EQ(p[kPoseSeat].position.y, 0.45f);
    EXPECT_FLOAT_EQ(p[kPoseSeat].position.z, 0.0f);
    EXPECT_FLOAT_EQ(p[kPoseSeat].angles.y, 0.3f);
    EXPECT_FLOAT_EQ(p[kPoseFirstPedal].position.x, 0.2f);
    EXPECT_FLOAT_EQ(p[kPoseFirstPedal + 1].position.y, 0.35f);
    EXPECT_FLOAT_EQ(p[kPoseFirstPedal + 2].position.z, -0.6f);
    EXPECT_FLOAT_EQ(p[kPoseShifter].position.y, -0.1f);
    EXPECT_EQ(c->driverSeat, -1) << "\"nodriver\"";
}

TEST_F(CarKeywords, Gauges) {
    addNode(0x10, U_TROBJECT);
    // Node 88 of this pack is the gear letter's default picture, so it has to exist for that check
    // to find it.
    writeNumberedPack("cars.rpk", U_TROBJECT, {88});
    // The cockpit lines put the position and angles first and the render node last, while the
    // "osd_" lines start with the node. Bare keywords are mixed in to show what an empty line
    // leaves behind.
    CarType* c = car(
        "cockpit_rpm -0.4 0.1 -0.7 0 0 1 16\n"
        "cockpit_speed\n"
        "osd_gauge 16 1 2 3\n"
        "osd_rpmpin 16 0 0 0 1 2\n"
        "osd_gear 16\n"
        "osd_speed 16 0.3 0.9 0 255 %05.1fkm\n"
        "osd_rpm\n"
        "osd_nos 16 0 0 0 1 %1.0f 0.5 2 -1 9\n"
        "osd_abs 16 1 1 1 7 ignored\n");
    ASSERT_NE(c, nullptr);
    const OsdGauge* g = c->gauges;
    EXPECT_FLOAT_EQ(g[kGaugeCockpitRpm].angles.z, 1.0f);
    EXPECT_EQ(g[kGaugeCockpitRpm].renderType.node(), packNode(0x10, U_TROBJECT));
    EXPECT_FLOAT_EQ(g[kGaugeCockpitRpm].scale, 0.0005f) << "the line's default is positive";
    EXPECT_FLOAT_EQ(g[kGaugeCockpitSpeed].scale, 0.02f);
    EXPECT_FLOAT_EQ(g[kGaugeCockpitSpeed].position.x, 0.0f) << "absent values take the defaults";
    EXPECT_FLOAT_EQ(g[kGaugeGeneric].position.z, 3.0f);
    EXPECT_FLOAT_EQ(g[kGaugeScreenRpm].offset, 1.0f);
    EXPECT_FLOAT_EQ(g[kGaugeScreenRpm].scale, 2.0f);
    // The pin line ends after offset 1 and scale 2, so the lower limit is not touched.
    EXPECT_FLOAT_EQ(g[kGaugeScreenRpm].minValue, -0.48f) << "absent values keep theirs";
    ASSERT_NE(g[kGaugeGearLetter].renderType.node(), nullptr);
    // "osd_gear 16" has one value only, so node 16 is not taken and the default picture stays.
    EXPECT_EQ(g[kGaugeGearLetter].renderType.node(), numberedNode("cars.rpk", 88, U_TROBJECT)) << "bound only with two values read";
    EXPECT_STREQ(g[kGaugeSpeedNumber].format, "%05.1fkm") << "eight characters fit";
    EXPECT_EQ(g[kGaugeSpeedNumber].textParam, 255);
    EXPECT_EQ(g[kGaugeSpeedNumber].renderType.node(), packNode(0x10, U_TROBJECT));
    EXPECT_STREQ(g[kGaugeRpmNumber].format, "%4.0f");
    // The numbers after the format are offset, scale, lower limit and upper limit: 0.5, 2, -1 and
    // 9.
    EXPECT_FLOAT_EQ(g[kGaugeNitroNumber].scale, 2.0f);
    EXPECT_FLOAT_EQ(g[kGaugeNitroNumber].maxValue, 9.0f);
    EXPECT_STREQ(g[kGaugeNitroNumber].format, "%1.0f");
    // The lamp takes its parameter from the fifth value. The word after it is accepted and changes
    // nothing.
    EXPECT_EQ(g[kGaugeAbsLamp].textParam, 7);
    EXPECT_EQ(g[kGaugeAbsLamp].mode, 4) << "no keyword changes a mode";
}

TEST_F(CarKeywords, MaterialsWingsAndStoredValues) {
    addNode(0x40, U_SOUND);
    // Node 3 of this pack is the effect that a bare "material" line falls back to.
    writeNumberedPack("system.rpk", U_TROBJECT, {3});
    std::string text =
        "material\n"
        "material 0x50003 64 64 2.5\n"
        "center 0 -0.2\n"
        "turn 1 2\n"
        "steerhelp 0.5 0.6\n"
        "velfactor 3 4\ncheat_control 1 2 3 4 5\nnotify\nname whatever\ndamagedef 1\n"
        "wing 0 0 1 -2 0 0 2 -0.5 1 0.8\n";
    for (int i = 0; i < 17; ++i) text += "wing 1 0 0 0 0 1 0 1 1\n";
    CarType* c = car(text);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->materialCount, 2);
    EXPECT_EQ(c->materials[0].effect.node(), numberedNode("system.rpk", 3, U_TROBJECT));
    // 0x50003 splits into pack 5 and item 3. With no pack 5 loaded the effect ends up as id 0,
    // while the rest of the line is still used.
    EXPECT_EQ(c->materials[1].effect.id(), 0u) << "a car's effect number is a global id: no pack 5 here";
    // The 64 in the line is node 0x40, the sound added at the start.
    EXPECT_EQ(c->materials[1].impactSound.node(), packNode(0x40, U_SOUND));
    EXPECT_FLOAT_EQ(c->materials[1].scale, 2.5f);
    EXPECT_FLOAT_EQ(c->centreOfMass.y, -0.2f);
    // Turn values are stored with the sign reversed: 1 and 2 become -1 and -2, and the absent
    // third one is 0.
    EXPECT_FLOAT_EQ(c->turn[0], -1.0f);
    EXPECT_FLOAT_EQ(c->turn[1], -2.0f);
    EXPECT_FLOAT_EQ(c->turn[2], 0.0f);
    EXPECT_FLOAT_EQ(c->steerHelp[1], 0.6f);
    // The third value is not on the line and defaults to 1.
    EXPECT_FLOAT_EQ(c->steerHelp[2], 1.0f);
    EXPECT_FLOAT_EQ(c->velocityFactors[1], 4.0f);
    EXPECT_FLOAT_EQ(c->cheatControl[4], 5.0f);
    EXPECT_EQ(c->carFlags & kCarNotify, kCarNotify);
    // There are 18 wing lines in all. The two past the limit are dropped and the car is not
    // refused.
    EXPECT_EQ(c->wingCount, 16);
    EXPECT_FLOAT_EQ(c->wings[0].normal.z, 1.0f);
    EXPECT_FLOAT_EQ(c->wings[0].dragArea, -0.5f);
    EXPECT_FLOAT_EQ(c->wings[0].efficiency, 0.8f);
    // The efficiency is the last value of the line, and these wings leave it out.
    EXPECT_FLOAT_EQ(c->wings[1].efficiency, 1.0f);
}

TEST_F(CarKeywords, MalformedLinesAreRefusedWithTheirLine) {
    // Each entry pairs a definition with the message it must log. Limits are tried one step
    // beyond: 65 points, 8 gears, wheel 17, camera 16. In the fifth entry "200" has no colon, so
    // only one point counts. The entry that starts with an empty line shows that such lines are
    // numbered too.
    expectRefusals<CarType>({
        {"torque\n", "line 1: \"torque\": no count"},
        {"torque 65 1:1\n", "line 1: \"torque\": a count of 65; at most 64"},
        {"torque -2\n", "line 1: \"torque\": a count of -2; at most 64"},
        {"torque 3 100:1 200:2\n", "line 1: \"torque\": 2 points for a count of 3"},
        {"torque 2 100:1 200\n", "line 1: \"torque\": 1 points for a count of 2"},
        {"ratios 8 1 1 1 1 1 1 1\n", "line 1: \"ratios\": 8 forward gears; at most 7"},
        {"rollbar 17 0\n", "line 1: \"rollbar\": wheels 17 and 0; wheels are numbered 0 to 15"},
        {"sfx_engine_up 5 0\n", "line 1: \"sfx_engine_up\": a reference engine speed above 0 is needed"},
        {"\ndriver 0 16\n", "line 2: \"driver\": camera 16; cameras are numbered 0 to 15"},
        {"type 20 sphere 0\n", "line 1: \"type\": shape \"sphere\" needs its dimensions above 0"},
        {"type -1 box 1 1 1\n", "line 1: \"type\": a mass below 0"},
        {"type 20\n", "line 1: \"type\": no shape"},
    }, "car", [](const CarType& t, const Refusal&) {
        // Runs on the car loaded from each refused text. The bad line is skipped and the car still
        // loads, so it must look as if the line were not there: the default five-point curve and
        // four gears, with no seat, wheel or roll bar half made.
        const Drivetrain& d = *t.drivetrain;
        EXPECT_EQ(d.torqueCurve.size(), 5u);
        EXPECT_EQ(d.gearCount, 4);
        EXPECT_EQ(d.rollBarCount, 0);
        EXPECT_EQ(t.seatCount, 0);
        EXPECT_EQ(t.wheelCount, 0);
        EXPECT_EQ(d.engineUpSounds.count, 1) << "the default one";
    });
}

}  // namespace
