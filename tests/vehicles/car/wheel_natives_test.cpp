// The WheelRef and SfxTable natives from a car's script: the wheels and sound tables Chassis hands
// out, what each setter stores in the car's records, the bounds of indexes and of the table, and a
// WheelRef that outlived its car or carries a forged number.
#include "tests/framework/world_fixture.h"

#include "framework/handles/handle_ops.h"
#include "framework/objects/script_calls.h"
#include "physics/elements/wheel_suspension.h"
#include "physics/service/physics_service.h"
#include "physics/shape/physics_shape.h"
#include "tests/vehicles/car/car_text.h"
#include "vehicles/car/car_instance.h"
#include "vehicles/drivetrain/drivetrain.h"
#include "vehicles/parts/part_natives.h"

#include <string>

namespace {

// Compiles the content folder's wheel and sound table scripts beside a small Chassis and a Racer,
// and lets the Racer's script tune a car through the objects that getWheel and getSfxTable hand
// out. The test spawns a racer, sets brake wear from C++, runs probe and compares the log and the
// car's records with the arguments the script passed. It then spawns a second racer, destroys the
// first and runs stale on the second, to use a WheelRef whose car has gone.
std::string contentSource(const char* name) {
    return WorldData::readSource(std::filesystem::path(VELMORA_CONTENT_DIR) / "scripts" / "src" / (std::string(name) + ".java"));
}

// Declares just the two natives that hand out the objects under test; their own classes come from
// the content folder.
const char* const kChassisSource =
    "class Chassis extends Part {\n"
    "  native WheelRef getWheel(int i);\n"
    "  native SfxTable getSfxTable(int i);\n"
    "}\n";

// The static kept belongs to the class and not to one racer, so the WheelRef that probe stores
// there can still be reached by stale when another racer runs it after the first has gone.
const char* const kRacerSource =
    "class Racer extends Chassis {\n"
    "  static WheelRef kept;\n"
    "  Racer(int id) { }\n"
    "  void probe() {\n"
    "    World.log(\"null \" + (getWheel(-1) == null) + \" \" + (getWheel(4) == null) + \" \" + (getSfxTable(3) == null) + \" \" + (getSfxTable(-1) == null));\n"
    "    WheelRef w = getWheel(0);\n"
    "    World.log(\"front \" + w.getRadius() + \" \" + w.getDrive() + \" \" + w.getSteer() + \" \" + getWheel(2).getSteer());\n"
    "    w.setDamping(2000.0);\n"
    "    w.setPacejka(16, 7.5);\n"
    "    w.setPacejka(17, 9.0);\n"
    "    w.setPacejka(-1, 9.0);\n"
    "    w.setBrake(100.0);\n"
    "    getWheel(1).setBrake(100.0);\n"
    "    getWheel(1).setHBrake(40.0);\n"
    "    w.setRadius(0.375);\n"
    "    w.setDrive(0.25);\n"
    "    w.setWidth(0.3);\n"
    "    getWheel(2).setHub(0.0, 1.0, 2.0, 3.0, 0.0, 0.0, 2.0, 0.5, 0.5, 0.5);\n"
    "    getWheel(3).setHub(0.5, 1.0, 2.0, 3.0, 0.0, 0.0, 2.0, 0.5, 0.5, 0.5);\n"
    "    getWheel(3).setOppWheel(2);\n"
    "    getWheel(2).setOppWheel(9);\n"
    "    World.log(\"after \" + w.getRadius() + \" \" + w.getDrive() + \" \" + w.getBrake());\n"
    "    kept = w;\n"
    "    SfxTable t = getSfxTable(0);\n"
    "    t.clear();\n"
    "    ResourceRef none = new ResourceRef();\n"
    "    for (int i = 0; i < 17; i++) t.addItem(none, 2000.0, 100.0, 250.0, 0.5, 1.0);\n"
    "    World.log(\"items \" + t.getItems() + \" \" + getSfxTable(1).getItems());\n"
    "    Vector3 lower = new Vector3();\n"
    "    lower.y = -0.125;\n"
    "    WheelRef rear = getWheel(3);\n"
    "    rear.setPos(lower);\n"
    "    Vector3 p = rear.getPos();\n"
    "    World.log(\"pos \" + p.x + \" \" + p.y + \" \" + p.z);\n"
    "    rear.setPos(null);\n"
    "    World.log(\"back \" + rear.getPos().y);\n"
    "  }\n"
    "  void stale() {\n"
    "    World.log(\"stale \" + kept.getRadius() + \" \" + (kept.getYpr() == null));\n"
    "    kept.setRadius(1.0);\n"
    "    WheelRef forged = new WheelRef();\n"
    "    forged.ptr = 123456;\n"
    "    forged.setDamping(1.0, 2.0);\n"
    "    World.log(\"forged \" + forged.getDrive() + \" \" + (forged.getYpr() == null));\n"
    "  }\n"
    "}\n";

class WheelNatives : public WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        registerVehicleTypes();
        // The Racer type's text names this file as its definition, so it has to exist before a car
        // of that type is loaded.
        writeWholeFile("racer.cfg", carText());
        addType("Vector3", "class Vector3 { float x; float y; float z; }\n");
        addType("Ypr", "class Ypr { float y; float p; float r; }\n");
        addType("Part", contentSource("Part"));
        addType("Config", contentSource("Config"));
        addType("WheelRef", contentSource("WheelRef"));
        addType("SfxTable", contentSource("SfxTable"));
        addType("Chassis", kChassisSource);
        racer_ = addType("Racer", kRacerSource, "native car racer.cfg\n");
        // The hook and the physics have to be in place before startWorld, whose start-up calls on
        // them.
        gameWorld().hooks.registerPartNatives = registerPartNatives;
        installPhysics(world());
        startWorld();
        gWorldLog.clear();
    }
    void TearDown() override {
        WorldTest::TearDown();
        registerVehicleTypes(false);
    }
    // A script error arrives as an exception; the failure is recorded with the error log's text
    // and the test goes on. The node has to be a GameInstanceNode.
    static void call(ResourceNode* o, const char* method) {
        try {
            callObjectScript(&dynamic_cast<GameInstanceNode*>(o)->payload, method);
        } catch (...) {
            ADD_FAILURE() << method << ": " << readWholeFile("error.log");
        }
    }

    std::uint32_t racer_ = 0;
};

TEST_F(WheelNatives, AScriptTunesItsWheelsAndSoundTables) {
    GameInstanceNode* o = nullptr;
    try {
        o = spawn(racer_, "racer", "0,0,0,0,0,0");
    } catch (...) {
        FAIL() << readWholeFile("error.log");
    }
    CarInstance* car = carOf(refTo(o));
    ASSERT_NE(car, nullptr);
    // Set before probe, because setBrake and setHBrake work out the worn figures from the wear at
    // the time of the call.
    car->wheelDrive[0].brakeWear.wear = 0.5f;
    car->wheelDrive[1].brakeWear.wear = 1.0f;
    // Kept from before probe, to show that the indexes outside the record did not reach its first
    // value.
    const float pacejka17 = car->wheelDrive[0].record.values[0];
    call(o, "probe");
    // A true comparison logs as 1. getBrake returns the 100 that was set, not the worn 85. setPos
    // takes an offset from the wheel's own place: a vector with just y at -0.125 keeps x and z,
    // and null takes the offset away.
    EXPECT_EQ(gWorldLog, (std::vector<std::string>{"null 1 1 1 1", "front 0.300 1.000 1.000 0.000",
                                                   "after 0.375 0.250 100.000", "items 16 1",
                                                   "pos -0.720 -0.125 1.200", "back 0.000"}));
    const WheelDrive& d0 = car->wheelDrive[0];
    EXPECT_FLOAT_EQ(d0.damping, 2000.0f);
    // The single damping value goes to the bump side, and rebound takes 0.7 of it: 0.7 x 2000 =
    // 1400.
    EXPECT_FLOAT_EQ(d0.reboundDamping, 1400.0f);
    EXPECT_FLOAT_EQ(d0.record.values[16], 7.5f);
    EXPECT_FLOAT_EQ(d0.record.values[0], pacejka17) << "17 and -1 change nothing";
    EXPECT_FLOAT_EQ(d0.brakeWorn, 85.0f) << "wear 0.5: 1 - 0.6 x 0.25";
    EXPECT_FLOAT_EQ(car->wheelDrive[1].brakeWorn, 10.0f) << "full wear: 0.1";
    // The handbrake wears by the same factor as the brake: 40 x 0.1 = 4.
    EXPECT_FLOAT_EQ(car->wheelDrive[1].handbrakeWorn, 4.0f);
    EXPECT_FLOAT_EQ(d0.driveWeight, 0.25f);
    // Half of the width of 0.3 that the script set.
    EXPECT_FLOAT_EQ(car->fx.wheels[0].markWidth, 0.15f);
    // The radius lengthens the strut and the element takes the new lengths.
    const CarWheel& w0 = car->wheel(0);
    EXPECT_FLOAT_EQ(w0.strutLength, 0.375f + d0.restLength);
    ASSERT_NE(w0.element(), nullptr);
    EXPECT_FLOAT_EQ(w0.element()->restLength, w0.strutLength);
    EXPECT_FLOAT_EQ(w0.element()->bumpDamping, 2000.0f);
    // A hub of length 0 takes a unit second vector and steps back by the first; one of 0.5 keeps both.
    const CarWheel& w2 = car->wheel(2);
    const CarWheel& w3 = car->wheel(3);
    EXPECT_FLOAT_EQ(w2.hubVectors[1].z, 1.0f);
    EXPECT_FLOAT_EQ(w3.hubVectors[1].z, 2.0f);
    // The point 0.5 is taken from the mount, then the first vector (1, 2, 3) is subtracted because
    // the length is 0.
    EXPECT_NEAR(w2.hubPoint.x, 0.5f + w2.mount.x - 1.0f, 1e-5f);
    EXPECT_NEAR(w2.hubPoint.z, 0.5f + w2.mount.z - 3.0f, 1e-5f);
    EXPECT_NEAR(w3.hubPoint.x, 0.5f + w3.mount.x, 1e-5f);
    // The two mounts are equally high, so the heights differ by the 2 that wheel 2 stepped back.
    EXPECT_NEAR(w3.hubPoint.y, w2.hubPoint.y + 2.0f, 1e-5f);
    EXPECT_EQ(w3.linkedWheel, &w2);
    EXPECT_EQ(w2.linkedWheel, nullptr) << "no wheel 9";
    // Sixteen items, the seventeenth refused; the table is the car's up table.
    const SfxTable& up = car->drivetrain->engineUpSounds;
    EXPECT_EQ(up.count, 16);
    // The script's 2000 is stored as its reciprocal.
    EXPECT_FLOAT_EQ(up.items[15].pitch, 1.0f / 2000.0f);
    EXPECT_FLOAT_EQ(up.items[15].rangeMax, 250.0f);
    EXPECT_EQ(up.items[15].sound.node(), nullptr) << "an unbound sound stays unbound";

    // A WheelRef kept past its car's end reads 0 and changes nothing, as a forged one does.
    GameInstanceNode* other = spawn(racer_, "other", "5,0,0,0,0,0");
    CarInstance* second = carOf(refTo(other));
    ASSERT_NE(second, nullptr);
    // The destruction is carried out by processPending, so that call has to come before stale
    // runs.
    refTo(o).destroy();
    gameWorld().processPending();
    gWorldLog.clear();
    call(other, "stale");
    EXPECT_EQ(gWorldLog, (std::vector<std::string>{"stale 0.000 1", "forged 0.000 1"}));
    // stale calls setRadius(1.0) on the kept WheelRef; the second car's first wheel must still
    // have its radius of 0.3.
    EXPECT_FLOAT_EQ(second->wheel(0).radius, 0.3f) << "another car's wheel is not touched";
}

}  // namespace
