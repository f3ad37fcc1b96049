// A car's variables update from its own script: the script's engine, gearbox, sound, nitro and
// drag values and the dyno's torque curves go into the car's own drivetrain, the wheels' wear is
// cleared, and a suspended or script-less car takes only the AI assist.
#include "tests/vehicles/car/car_scripts.h"

#include "physics/shape/physics_shape.h"
#include "runtime/core/handles.h"
#include "vehicles/drivetrain/drivetrain.h"
#include "vehicles/engine/dyno_engine.h"
#include "vm/objects/field_api.h"

#include <cmath>

namespace {

// The values the car's class declares; updatevariables fills the array and the vector and logs.
const char* const kValues =
    "  float engine_inertia = 3.5; float starter_torque = 80.0; float engine_friction_fwd = 0.002;\n"
    "  float engine_friction_rev = 0.05; float engine_rpm_idle = 1000.0; float engine_mass = 80.0;\n"
    "  float[] ratio; int gears = 5; float rearend_ratio = 3.9; float maxRPM = 7500.0; float RPM_limit = 7200.0;\n"
    "  float ClutchF = 900.0; int SFX_trans_fwd; int SFX_trans_rev = 0; int SFX_ignition;\n"
    "  float rpm_trans_fwd = 1500.0; float rpm_trans_rev = 900.0; int sfx_starter_rpm = 250;\n"
    "  float tank_nitro = 2.0; float consumption_nitro = 0.5; Vector3 drag_center; float C_drag = 0.4;\n"
    "  int suspend_update;\n"
    "  void updatevariables() {\n"
    "    World.log(\"updatevariables\");\n"
    "    ratio = new float[3]; ratio[0] = 0.0; ratio[1] = 3.1; ratio[2] = 1.9;\n"
    "    drag_center = new Vector3(); drag_center.x = 0.1; drag_center.y = 0.2; drag_center.z = -0.3;\n"
    "  }\n";

// Runs the update of one car and compares the car with the values its script holds. The torque
// curves come from an engine model the fixture owns, so the expected numbers can be worked out by
// hand. Each test calls make first, since the pointers below stay null until then.
class CarVariables : public CarScripts {
protected:
    // The handle table holds the address of engine_, a member of this fixture, so the entry has to
    // go before the fixture does. The handle is still 0 if make stopped early, and then there is
    // nothing to remove.
    void TearDown() override {
        if (engineHandle_) handles().remove(engineHandle_);
        CarScripts::TearDown();
    }
    // The car of a class with the values (or without), its own drivetrain behind a dyno engine.
    void make(bool values, const std::string& line = "forceUpdate();") {
        // Method m0 runs the line under test and m1 suspends the script. Without the values the
        // class has no suspend_update field, so m1 gets an empty body.
        start({line, values ? "suspend_update = 1;" : ""}, carText(kSeatsAndCameras), values ? kValues : "");
        // A fatal failure returns only from the function it happens in, so make checks after
        // start, and each test checks again after make.
        ASSERT_FALSE(HasFatalFailure());
        node_ = spawnCar();
        car_ = carIn(node_);
        ASSERT_NE(car_, nullptr);
        type_ = static_cast<CarType*>(partOf(node_).type);
        // A car may share its type's drivetrain. The clone keeps the writes below, and those of
        // the update, away from the type; drivetrain is a plain pointer into what ownDrivetrain
        // owns, so both are set together.
        if (!car_->ownDrivetrain) {
            car_->ownDrivetrain.reset(car_->drivetrain->clone());
            car_->drivetrain = car_->ownDrivetrain.get();
        }
        // Torque samples 2500 rpm apart: 0 at rest, 100 at 2500 and 150 at 5000. Between samples
        // the curve is linear, so 3750 rpm gives 125 and 1250 rpm gives 50. Only table 0 is
        // filled; the nitro curve is expected to fall back on it.
        engine_.torqueTable[0] = {0.0f, 100.0f, 150.0f};
        engine_.tableStep[0] = 2500;
        engine_.rpmMaxMep = 5000.0f;
        engineHandle_ = handles().add(&engine_, DynoEngine::kHandleKind);
        car_->drivetrain->dyno = engineHandle_;
        // Drops whatever was logged while the car was made, so the tests see only the lines of
        // their own updates.
        gWorldLog.clear();
    }

    // Both pointers look into the running world, which owns the node and its car.
    GameInstanceNode* node_ = nullptr;
    CarInstance* car_ = nullptr;
    CarType* type_ = nullptr;
    // Registered by address, so it must stay in place for as long as the handle is in the table.
    DynoEngine engine_;
    Handle engineHandle_ = 0;
};

TEST_F(CarVariables, AnUpdateTakesTheScriptsValuesIntoTheCarsOwnDrivetrain) {
    make(true);
    ASSERT_FALSE(HasFatalFailure());
    CarDriveState& s = car_->drive;
    // The state is put off its expected result first, so that a value the update fails to touch
    // shows up: nitro above the tank of 2, a sounding horn, and wear on the engine and on wheel 1.
    s.engineWear.wear = 0.5f;
    s.nitroLeft = 5.0f;
    s.hornState = 2;
    // Read before the update, which changes both but keeps their product, the heat loss.
    const float capacity = s.heatCapacity, cooling = s.coolingCoefficient;
    WheelDrive& w = car_->wheelDrive[1];
    w.tyreWear = WearRecord{0.3f, 2.0f};
    w.brakeWear = WearRecord{0.2f, 1.0f};
    w.suspensionWear = WearRecord{0.1f, 1.0f};
    // Moves the tyre record off its present value, so that taking the type's default again can be
    // seen.
    w.record.values[0] += 1.0f;
    const float typeInertia = type_->drivetrain->engineInertia;
    // The script's ratio array has only the entries 0 to 2, so the reverse ratio has to survive
    // the update.
    const float reverse = car_->drivetrain->ratios[Drivetrain::kReverseGear];

    // forceUpdate does its work inside this call, with no animate pass needed.
    run(node_, 0);
    EXPECT_EQ(gWorldLog, std::vector<std::string>{"updatevariables"}) << "the script's own update ran";
    const Drivetrain& d = *car_->drivetrain;
    // The table copies the results as it is built, so it has to come after the run. The engine's
    // wear of 0.5 counts squared: 1 - 0.6 * 0.25 = 0.85. The 80 kg engine gives 640000, which is
    // 8000 per kg.
    const struct {
        const char* name;
        float got, want;
    } values[] = {
        {"engine inertia", d.engineInertia, 3.5f},
        {"torque scale 1", d.torqueScale1, 1.0f},
        {"torque scale 2", d.torqueScale2, 1.0f},
        {"starter torque", d.starterTorque, 80.0f},
        {"friction forward", d.frictionForward, 0.002f},
        {"friction reverse", d.frictionReverse, 0.05f},
        {"idle, rad/s", d.idleSpeed, 1000.0f * Drivetrain::kRpmToRadPerSecond},
        {"heat capacity of 80 kg", s.heatCapacity, 640000.0f},
        {"cooling keeps its heat loss", s.coolingCoefficient, capacity * cooling / 640000.0f},
        {"torque factor by the engine's wear", s.torqueScale1, 1.0f - 0.6f * 0.25f},
        {"curve at 3750 rpm", d.torqueAt(3750.0f), 125.0f},
        {"nitro curve, the first again", d.torque2At(1250.0f), 50.0f},
        {"peak speed", d.peakRpm, 5000.0f},
        {"first gear", d.ratios[1], 3.1f},
        {"second gear", d.ratios[2], 1.9f},
        {"reverse beyond the array", d.ratios[Drivetrain::kReverseGear], reverse},
        {"gears", static_cast<float>(d.gearCount), 5.0f},
        {"final drive", d.finalDriveRatio, 3.9f},
        {"max rpm", d.maxRpm, 7500.0f},
        {"rpm limit", d.rpmLimit, 7200.0f},
        {"clutch", d.clutchStrength, 900.0f},
        {"transmission forward rpm", d.transmissionForwardRpm, 1500.0f},
        {"transmission reverse rpm", d.transmissionReverseRpm, 900.0f},
        {"starter rpm, an int field", d.starterRpm, 250.0f},
        {"nitro tank", d.nitroTank, 2.0f},
        {"nitro left held to the tank", s.nitroLeft, 2.0f},
        {"nitro consumption", d.nitroConsumption, 0.5f},
        {"drag centre", d.dragCentre.z, -0.3f},
        {"drag coefficient", d.dragCoefficient, 0.4f},
        {"horn", static_cast<float>(s.hornState), 0.0f},
        {"tyre wear", w.tyreWear.wear + w.tyreWear.rate, 0.0f},
        {"brake wear", w.brakeWear.wear + w.brakeWear.rate, 0.0f},
        {"suspension wear", w.suspensionWear.wear + w.suspensionWear.rate, 0.0f},
        {"tyre record from the type's", w.record.values[0], type_->defaultTyre.values[0]},
        {"the type's drivetrain is left alone", type_->drivetrain->engineInertia, typeInertia},
    };
    // The tolerance grows with the expected value: about 0.64 for the heat capacity of 640000, but
    // 1e-6 where 0 is expected.
    for (const auto& v : values) EXPECT_NEAR(v.got, v.want, 1e-6f * (1.0f + std::fabs(v.want))) << v.name;
    // SFX_trans_fwd is declared without a value, so it reads as 0.
    EXPECT_EQ(d.transmissionForwardSound.node(), nullptr) << "sound id 0 unbinds";
    EXPECT_FALSE(s.flags & kCarVariablesPending);
}

// A suspended script is not asked and gives nothing; the AI assist still applies. A class without
// the values keeps the drivetrain's, but an update without a dyno engine leaves no torque curve.
TEST_F(CarVariables, ASuspendedOrValuelessScriptGivesNothingButTheAssistStillApplies) {
    make(true);
    ASSERT_FALSE(HasFatalFailure());
    // Has to run before the update, which looks at the field when it starts.
    run(node_, 1);  // suspend_update = 1
    Drivetrain& d = *car_->drivetrain;
    // Taken before the update as the base for the checks: the inertia must not become the script's
    // 3.5, and the torque scale must come out at twice this one.
    const float inertia = d.engineInertia, scale = d.torqueScale1;
    car_->aiAssist[0] = 2.0f;
    for (int i = 1; i < kCarAiAssists; ++i) car_->aiAssist[i] = -1.0f;
    gWorldLog.clear();
    run(node_, 0);
    EXPECT_TRUE(gWorldLog.empty()) << "the script is not asked";
    EXPECT_EQ(d.engineInertia, inertia);
    EXPECT_FLOAT_EQ(d.torqueScale1, 2.0f * scale) << "the assist's torque factor";
}

TEST_F(CarVariables, AClassWithoutTheValuesKeepsTheDrivetrains) {
    make(false);
    ASSERT_FALSE(HasFatalFailure());
    Drivetrain& d = *car_->drivetrain;
    const float inertia = d.engineInertia, ratio = d.ratios[1], tank = d.nitroTank;
    // Takes away the engine make put there. engineHandle_ keeps its value, so TearDown still
    // removes the table entry.
    d.dyno = 0;
    run(node_, 0);
    EXPECT_EQ(d.engineInertia, inertia);
    EXPECT_EQ(d.ratios[1], ratio);
    EXPECT_EQ(d.nitroTank, tank);
    EXPECT_EQ(d.torqueScale1, 1.0f) << "the scales are the dyno's from now on";
    ASSERT_EQ(d.torqueCurve.size(), 1u) << "no dyno engine: one point at 0";
    EXPECT_EQ(d.torqueAt(3000.0f), 0.0f);
    EXPECT_EQ(d.peakRpm, 0.0f);
}

// "updatevariables" asks for the update; the next animate pass runs it, once.
TEST_F(CarVariables, TheCommandHasTheNextAnimateRunTheUpdate) {
    make(true, "queueEvent(null, 16, \"updatevariables\");");
    ASSERT_FALSE(HasFatalFailure());
    run(node_, 0);
    // The command has arrived by the time run returns, but it only sets the flag; the empty log
    // shows that the script's update has not run yet.
    EXPECT_TRUE(car_->drive.flags & kCarVariablesPending);
    EXPECT_TRUE(gWorldLog.empty());
    type_->animate(car_, 0.02f);
    EXPECT_EQ(gWorldLog, std::vector<std::string>{"updatevariables"});
    EXPECT_FLOAT_EQ(car_->drivetrain->engineInertia, 3.5f);
    // A second pass with the flag already cleared must not log again.
    type_->animate(car_, 0.02f);
    EXPECT_EQ(gWorldLog.size(), 1u) << "once";
}

// The engine part on the engine slot brings the engine model of its script's dyno data: the car's
// update takes its tables as the torque curves, and the part's removal takes the model away.
class CarDyno : public CarScripts {
protected:
    // Called by start before the car's class is added. DynoData goes first because Engine has a
    // field of that type.
    void moreTypes() override {
        addType("DynoData", contentSource("DynoData"));
        // The 77 after attach is the number the car's engine slot lists as compatible; the rim and
        // its slot pair up through 78 in the same way.
        writeWholeFile("engine.cfg", "body 0 0 0  0 0 0  100 box 0.3 0.3 0.3\nslot 0 0 0  0 0 0  1\nattach 77 0\n");
        engineType_ = addType("Engine",
                              "class Engine extends Part {\n  DynoData dynodata;\n"
                              "  Engine(int id) { dynodata = new DynoData(); dynodata.newNative(); dynodata.calcDyno(20.0); }\n"
                              "  void install() { }\n  void remove() { }\n}\n",
                              "native part engine.cfg\n");
        writeWholeFile("rim.cfg", "body 0 0 0  0 0 0  12 sphere 0.3\nslot 0 0 0  0 0 0  1\nattach 78 0\n");
        rimType_ = addType("Rim", "class Rim extends Part {\n  Rim(int id) { }\n  void install() { }\n  void remove() { }\n}\n",
                           "native part rim.cfg\n");
    }
    // The car with the engine slot, a rim slot on its second wheel, and the update's values.
    void startCar() {
        // The slot lines can follow directly because the seats' text ends with a line break. Slot
        // 102 belongs to wheel 1, as 101 + 1, and 401 is the engine slot.
        start({"forceUpdate();"},
              carText(kSeatsAndCameras) + "slot 0 0.5 -1.4  0 0 0  401\ncompatible 77 0\n" +
                  "slot 0 0 0  0 0 0  102\ncompatible 78 0\nslottype 102\n",
              std::string(kValues) + "  void addpart(GameRef p) { }\n  void rempart(GameRef p) { }\n");
    }
    std::uint32_t engineType_ = 0, rimType_ = 0;
};

TEST_F(CarDyno, TheEnginePartsDynoGivesTheCurvesUntilThePartGoes) {
    startCar();
    ASSERT_FALSE(HasFatalFailure());
    GameInstanceNode* node = spawnCar();
    CarInstance* car = carIn(node);
    ASSERT_NE(car, nullptr);
    ASSERT_TRUE(car->ownDrivetrain) << "a car with slots has its own drivetrain";
    GameInstanceNode* engine = spawn(engineType_, "engine", "0,2,0,0,0,0");
    ASSERT_NE(engine, nullptr);
    // The script object keeps the handle of its native engine model in the int field ptr, so the
    // test can compare it with the one the drivetrain gets.
    Instance* dyno = vm_get_instance_field(scriptOf(engine), "dynodata", "LDynoData;");
    ASSERT_NE(dyno, nullptr);
    const auto handle = static_cast<Handle>(vm_get_int_field(dyno, "ptr"));
    ASSERT_NE(DynoEngine::fromHandle(handle), nullptr);

    tell(engine, "install 0 " + id(node) + " 0 " + id(node) + " 401");
    ASSERT_EQ(car->dynoScript.node(), engine) << "installed on the engine slot";
    EXPECT_EQ(car->drivetrain->dyno, handle);
    // Installing only links the model; the curves are copied from its tables by this update.
    run(node, 0);
    const DynoEngine* model = DynoEngine::fromHandle(handle);
    ASSERT_GT(car->drivetrain->torqueCurve.size(), 2u);
    EXPECT_EQ(car->drivetrain->torqueCurve.size(), model->torqueTable[0].size());
    // Exactly on the sample with index 4, so the curve must return that entry without blending.
    // The check above 0 then rules out the flat curve of a car without an engine.
    const float rpm = 4.0f * static_cast<float>(model->tableStep[0]);
    EXPECT_FLOAT_EQ(car->drivetrain->torqueAt(rpm), model->torqueTable[0][4]);
    EXPECT_GT(car->drivetrain->torqueAt(rpm), 0.0f);

    // The link is gone as soon as the part is removed, with no update in between.
    tell(engine, "remove 0 " + id(node));
    EXPECT_EQ(car->dynoScript.node(), nullptr);
    EXPECT_EQ(car->drivetrain->dyno, 0u);
}

// The update finds the part on each wheel's slot (101 + the wheel's index).
TEST_F(CarDyno, TheUpdateFindsThePartOnEachWheelsSlot) {
    startCar();
    ASSERT_FALSE(HasFatalFailure());
    GameInstanceNode* node = spawnCar();
    CarInstance* car = carIn(node);
    ASSERT_NE(car, nullptr);
    GameInstanceNode* rim = spawn(rimType_, "rim", "0,2,0,0,0,0");
    ASSERT_NE(rim, nullptr);
    tell(rim, "install 0 " + id(node) + " 0 " + id(node) + " 102");
    // The wheels' part references are checked after an update both times: the first must fill in
    // wheel 1 alone, and the one after the removal must clear it again.
    run(node, 0);
    EXPECT_EQ(car->wheel(1).part.node(), rim);
    for (int i : {0, 2, 3}) EXPECT_EQ(car->wheel(i).part.node(), nullptr) << i;
    tell(rim, "remove 0 " + id(node));
    run(node, 0);
    EXPECT_EQ(car->wheel(1).part.node(), nullptr) << "gone from the slot";
}

}  // namespace
