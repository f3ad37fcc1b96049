// The Chassis and Vehicle natives from the car's own script, and from objects whose peer is unset,
// forged or left over from a car that is gone.
#include "tests/vehicles/car/car_scripts.h"

#include "framework/world/game_world.h"
#include "physics/body/rigid_body.h"
#include "physics/elements/wheel_suspension.h"
#include "physics/physics_world.h"
#include "physics/shape/physics_shape.h"
#include "resources/runtime_nodes.h"
#include "vehicles/drivetrain/drivetrain.h"
#include "vm/objects/field_api.h"

#include <cstdio>

namespace {

// Runs the Chassis and Vehicle natives from small script bodies on a spawned car, then checks both
// the text they log and the values they leave in the car's records. SetUp starts the world with
// the bodies, spawns the car and gives it a drivetrain of its own; the tests set fields from C++,
// run bodies by number through runLog and compare. Some runs build on what an earlier one stored,
// so their order matters. One body works through a second Chassis object whose ptr is a number
// passed in, which lets a test aim the natives at a peer that names no car.
class ChassisNatives : public CarScripts {
protected:
    void SetUp() override {
        CarScripts::SetUp();
        // A body's place in this list is the number runLog takes, from 0 for the torque line to 12
        // for the borrowed peer. A body put in between shifts the numbers used by the tests below;
        // a and b are the two integers given to the run.
        start({
            "World.log(\"torque \" + getTorque(2000.0, 0.0) + \" \" + getTorque(2000.0, 1.0) + \" \" + getTorque(2000.0, 0.5));",
            "setTorque(100.0);",
            "World.log(\"mass \" + (getMass() > 999.99 && getMass() < 1000.01) + \" wheels \" + getWheels());",
            "Vector3 cm = getCM(); Vector3 lo = getMin(); Vector3 hi = getMax(); World.log(\"box \" + cm.x + \" \" + cm.y + \" \" + "
            "cm.z + \" \" + lo.x + \" \" + lo.y + \" \" + lo.z + \" \" + hi.x + \" \" + hi.y + \" \" + hi.z);",
            "World.log(\"horn \" + getHorn() + \" crime \" + hasCrime());",
            "setHornSFX(null, 0.7, 2); setHornSFX(null, 0.9, 4); setHornSFX(null, 0.9, -1); ResourceRef r = new ResourceRef(); "
            "r.newNative(); r.set(a); setHornSFX(r, 0.5, 1); setNitroSFX(r, 1.0);",
            "setCooling(-1.0, 20.0, -5.0); setMileage(1234.5); World.log(\"mileage \" + getMileage()); setSfxExhaustMinVol(0.25); "
            "setSteerWheelRadius(0.3); setAckermann(2.5); forceUpdate();",
            "setSteerWheel(0.35, 0.05);",
            "World.log(\"buck \" + setBuck(a, 0, 1.0, 0.5, 0.01, 0.5) + \" \" + setBuck(b, 0, 1.0, 0.5, 0.01, 0.5));",
            "World.log(\"change \" + setBuck(a, 1, 2.0, 0.3, 0.02, 0.4) + \" \" + setBuck(a, 7, 2.0, 0.3, 0.02, 0.4) + \" \" + "
            "setBuck(b, 1, 2.0, 0.3, 0.0, 0.0) + \" \" + setBuck(a, 1, 0.0, 0.3, 0.0, 0.0));",
            "String before = getWheelDamage(0); setWheelDamage(0, \"0.1,0.2,0.3,0.1,0,0,0.05,1,1,0.2\"); String d = "
            "getWheelDamage(0); setWheelDamage(0, d); World.log(\"damage [\" + before + \"] \" + d + \" again \" + getWheelDamage(0) "
            "+ \" far \" + (getWheelDamage(4) == null) + \" \" + (getWheelDamage(-1) == null)); setWheelDamage(7, \"1,1,1\");",
            "setWheelDamage(0, \"\"); World.log(\"restored [\" + getWheelDamage(0) + \"]\"); Vector3 p = getWheelPos(0); Vector3 q = "
            "getWheelPos(9); World.log(\"pos \" + p.x + \" \" + p.y + \" \" + p.z + \" \" + q.x + \" \" + q.y + \" \" + q.z);",
            "Chassis x = new Chassis(); x.ptr = a; Vehicle v = x; Vector3 m = x.getMin(); World.log(\"peer \" + x.getTorque(2000.0, 1.0) "
            "+ \" \" + x.getMass() + \" \" + m.x + \" \" + x.getWheels() + \" \" + (x.getWheelDamage(0) == null) + \" \" + "
            "x.getMileage() + \" \" + v.getHorn() + \" \" + v.hasCrime() + \" \" + x.setBuck(1, 5, 1.0, 1.0, 0.0, 0.0) + \" \" + "
            "x.setBuck(1, 0, 1.0, 1.0, 0.0, 0.0)); x.setCooling(1.0, 1.0, 1.0); x.setWheelDamage(0, \"1,1,1,0,0,0\"); "
            "x.setTorque(5.0); x.forceUpdate(); x.setMileage(3.0); x.setHornSFX(null, 1.0, 0);",
        });
        // A fatal assertion inside start returns from start alone, so SetUp has to stop here
        // itself before it spawns into a world that did not come up.
        ASSERT_FALSE(HasFatalFailure());
        node_ = spawnCar();
        car = carIn(node_);
        ASSERT_NE(car, nullptr);
        // The car's own drivetrain, so that what the natives write stays with this car.
        if (!car->ownDrivetrain) {
            // ownDrivetrain owns the clone, while drivetrain is the plain pointer the car reads
            // through, so both have to change together.
            car->ownDrivetrain.reset(car->drivetrain->clone());
            car->drivetrain = car->ownDrivetrain.get();
        }
        gWorldLog.clear();
    }
    // Clears the log first, so the result holds this run's lines alone, joined by line breaks with
    // none at the end. A body that logs nothing gives an empty string.
    std::string runLog(std::size_t i, std::int32_t a = 0, std::int32_t b = 0) {
        gWorldLog.clear();
        run(node_, i, a, b);
        std::string s;
        for (const std::string& l : gWorldLog) s += (s.empty() ? "" : "\n") + l;
        return s;
    }

    GameInstanceNode* node_ = nullptr;
    CarInstance* car = nullptr;
};

TEST_F(ChassisNatives, TorqueMassAndBox) {
    Drivetrain& d = *car->drivetrain;
    // A flat second curve makes the sums easy: 0.8 x 100 = 80 at throttle 0, 2 x 10 = 20 at
    // throttle 1, and half of each, 40 + 10 = 50, at 0.5.
    d.torque2Curve = {{0.0f, 2.0f}, {8000.0f, 2.0f}};
    car->drive.torqueScale1 = 100.0f;
    car->drive.torqueScale2 = 10.0f;
    // At 2000 rpm the first curve is 0.8: throttle 0 gives it alone, 1 the second alone.
    EXPECT_EQ(runLog(0), "torque 80.000 20.000 50.000");

    // Half wear costs little, 1 - 0.6 x 0.25 = 0.85, but full wear drops to 0.1 instead of
    // following that curve to 0.4, and wear beyond 1 stays at 0.1.
    const struct {
        float wear, factor;
    } wears[] = {{0.0f, 1.0f}, {0.5f, 0.85f}, {1.0f, 0.1f}, {3.0f, 0.1f}};
    for (const auto& w : wears) {
        car->drive.engineWear.wear = w.wear;
        runLog(1);
        // The drivetrain keeps the unworn 100 and the drive state takes the worn figure, so
        // running the body again at another wear does not compound the factors.
        EXPECT_FLOAT_EQ(d.torqueScale1, 100.0f) << w.wear;
        EXPECT_FLOAT_EQ(d.torqueScale2, 100.0f);
        EXPECT_FLOAT_EQ(car->drive.torqueScale1, 100.0f * w.factor) << w.wear;
        EXPECT_FLOAT_EQ(car->drive.torqueScale2, 100.0f * w.factor);
    }

    EXPECT_EQ(runLog(2), "mass 1 wheels 4");
    // The centre of mass "center 0 -0.12 0"; the box of 0.85 x 0.3 x 1.95 about it, less 0.1 a side
    // (its bounding box carries the geometry's margin of 0.05).
    float v[9] = {};
    ASSERT_EQ(std::sscanf(runLog(3).c_str(), "box %f %f %f %f %f %f %f %f %f", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6],
                          &v[7], &v[8]),
              9);
    // In height, for example: -0.12 - 0.3 - 0.05 + 0.1 = -0.37 below and -0.12 + 0.3 + 0.05 - 0.1
    // = 0.13 above. The tolerance leaves room for the three decimals of the logged text.
    const float expected[9] = {0.0f, -0.12f, 0.0f, -0.8f, -0.37f, -1.9f, 0.8f, 0.13f, 1.9f};
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(v[i], expected[i], 2e-3f) << i;
}

TEST_F(ChassisNatives, SoundsCoolingMileageAndSteeringValues) {
    Drivetrain& d = *car->drivetrain;
    // getHorn answers for the horn that hornState selects, so the sound at index 2 is the one
    // released and bound again here.
    car->drive.hornState = 2;
    d.hornSounds[2].release();
    car->drive.obstacleValue = 7.5f;
    EXPECT_EQ(runLog(4), "horn 0 crime 7.500");
    car->drive.obstacleValue = -1.0f;
    d.hornSounds[2].set(node(carType_));
    EXPECT_EQ(runLog(4), "horn 1 crime -1.000") << "nothing ahead";

    ResourceNode* sound = createRuntimeNode(ResourceRef(), U_SOUND, 0, "beep", nullptr, 0);
    const ResourceNode* horn2 = d.hornSounds[2].node();
    // A marker value: an index of -1 taken as 0 would overwrite it with 0.9.
    d.hornVolumes[0] = 0.3f;
    runLog(5, static_cast<std::int32_t>(sound->id));
    EXPECT_FLOAT_EQ(d.hornVolumes[2], 0.7f) << "a null sound still sets the volume";
    EXPECT_EQ(d.hornSounds[2].node(), horn2);
    EXPECT_FLOAT_EQ(d.hornVolumes[0], 0.3f) << "indexes 4 and -1 change nothing";
    EXPECT_EQ(d.hornSounds[1].node(), sound);
    EXPECT_FLOAT_EQ(d.hornVolumes[1], 0.5f);
    EXPECT_EQ(d.nitroSound.node(), sound);

    // Set by hand so that the forceUpdate at the end of the body has a pending update to clear.
    car->drive.flags |= kCarVariablesPending;
    EXPECT_EQ(runLog(6), "mileage 1234.500");
    // The body passes -1, 20 and -5: a negative first value becomes 10, a negative third becomes
    // 0, and the second is stored as given.
    EXPECT_FLOAT_EQ(d.cooling[0], 10.0f);
    EXPECT_FLOAT_EQ(d.cooling[1], 20.0f);
    EXPECT_FLOAT_EQ(d.cooling[2], 0.0f);
    EXPECT_FLOAT_EQ(d.exhaustMinVolume, 0.25f);
    EXPECT_FLOAT_EQ(d.steeringWheelRadius, 0.3f);
    EXPECT_FLOAT_EQ(d.ackermannBase, 2.5f);
    EXPECT_FALSE(car->drive.flags & kCarVariablesPending) << "forceUpdate ran the update";
    // The two-value setter replaces the radius of 0.3 that the body before it stored.
    runLog(7);
    EXPECT_FLOAT_EQ(d.steeringWheelRadius, 0.35f);
    EXPECT_FLOAT_EQ(d.steeringWheelSecond, 0.05f);
}

TEST_F(ChassisNatives, TorqueModulatorsOnlyForInstalledPartsAndByTheirHandles) {
    GameInstanceNode* part = spawn(riderType_, "engine");
    GameInstanceNode* loose = spawn(riderType_, "loose");
    // Being listed here is what sets part apart from loose; both are spawned from the same type.
    car->installedParts.append(new ObjectRefNode(part));
    const auto p = static_cast<std::int32_t>(part->id), q = static_cast<std::int32_t>(loose->id);
    // A fixed clock gives nextToggle a known value, as a new modulator's first toggle is due at
    // the current physics time.
    physicsWorld().time = 4.0f;
    EXPECT_EQ(runLog(8, p, q), "buck 1 0") << "a part not installed gets nothing";
    ASSERT_EQ(car->torqueModulators.list.size(), 1u);
    const TorqueModulator& m = car->torqueModulators.list[0];
    EXPECT_EQ(m.id, p);
    EXPECT_EQ(m.on, 1);
    EXPECT_FLOAT_EQ(m.nextToggle, 4.0f);
    EXPECT_FLOAT_EQ(m.duty, 0.5f);
    // Changed by its handle; an unknown handle or another part's id finds nothing; a = 0 deletes.
    EXPECT_EQ(runLog(9, p, q), "change 1 7 1 0");
    EXPECT_TRUE(car->torqueModulators.list.empty());
    EXPECT_EQ(runLog(8, p, q), "buck 2 0") << "handles are not given twice";
}

TEST_F(ChassisNatives, WheelDamageTextsReadBackIntoTheSameState) {
    // Taken before any damage, to compare with the mount after the empty text has restored it.
    const Vector3 home = car->wheel(0).mount;
    // The text read back is fed in again and must come out the same. Indexes 4 and -1 read as
    // null, unlike an undamaged wheel, whose text is empty.
    EXPECT_EQ(runLog(10), "damage [] 0.100,0.200,0.300,0.100,0.000,0.000,0.050,1.000,1.000,0.200 again "
                          "0.100,0.200,0.300,0.100,0.000,0.000,0.050,1.000,1.000,0.200 far 1 1");
    CarWheel& w = car->wheel(0);
    EXPECT_EQ(w.state & kWheelOwnPose, kWheelOwnPose);
    // The tenth number, 0.2, adds 40 to the base friction of 27 and makes 67; the seventh is the
    // wobble amplitude.
    EXPECT_FLOAT_EQ(car->wheelDrive[0].bearingFriction, 0.2f * 200.0f + 27.0f);
    EXPECT_FLOAT_EQ(car->wheelDrive[0].wobbleAmplitude, 0.05f);
    EXPECT_NEAR(w.element()->strutBody()->attachment->offset.z, 0.3f, 1e-5f) << "the strut went with the mount";

    // The empty text: the definition's pose again, and the wheel's place is the definition's.
    EXPECT_EQ(runLog(11), "restored []\npos 0.720 0.300 -1.250 0.000 0.000 0.000");
    EXPECT_EQ(w.state & kWheelOwnPose, 0u);
    EXPECT_FLOAT_EQ(w.mount.z, home.z);
    EXPECT_FLOAT_EQ(car->wheelDrive[0].bearingFriction, 27.0f);
}

TEST_F(ChassisNatives, PeersThatAreUnsetForgedOrStaleFindNoCar) {
    // What the getters give without a car: zeros, a null damage text, -1 for hasCrime, and from
    // setBuck the handle it was passed, here 5 and 0.
    const std::string failed = "peer 0.000 0.000 0.000 0 1 0.000 0 -1.000 5 0";
    EXPECT_EQ(runLog(12, 0), failed) << "unset";
    EXPECT_EQ(runLog(12, 123456), failed) << "forged";
    EXPECT_EQ(runLog(12, static_cast<std::int32_t>(node_->id)), failed) << "a node id is no handle";

    // The peer of a car that went.
    GameInstanceNode* other = spawnCar();
    ASSERT_NE(other, nullptr);
    // Read while the car is alive, since the script object may not outlast it.
    const std::int32_t peer = vm_get_int_field(scriptOf(other), "ptr");
    // Shows that the number is a working peer, so the failure after the destruction comes from the
    // car being gone.
    EXPECT_NE(runLog(12, peer), failed) << "the live car answers";
    gameWorld().queueDestroy(refTo(other));
    gameWorld().processPending();
    EXPECT_EQ(runLog(12, peer), failed) << "stale";
    // The body ends with setters, among them setMileage(3.0); none of them may have reached the
    // car whose script ran it.
    EXPECT_FLOAT_EQ(car->drive.mileage, 0.0f);
}

// A world whose start-up registers no part natives still gives a car's script its Chassis
// natives: the car type registers them, once per machine.
class CarTypeNatives : public CarScripts {};

TEST_F(CarTypeNatives, TheCarTypeRegistersTheVehicleNativesOnce) {
    // Has to come before start, which is when the world would register the part natives.
    worldRegistersNatives = false;
    start({"World.log(\"wheels \" + getWheels() + \" \" + (getMass() > 999.0));"});
    ASSERT_FALSE(HasFatalFailure());
    GameInstanceNode* node = spawnCar();
    ASSERT_NE(node, nullptr);
    run(node, 0);
    EXPECT_EQ(gWorldLog, std::vector<std::string>{"wheels 4 1"});
    const int registered = gameWorld().vm()->natives().count();
    delete CarType::create("", nullptr);
    EXPECT_EQ(gameWorld().vm()->natives().count(), registered) << "a second car type adds nothing";
}

}  // namespace
