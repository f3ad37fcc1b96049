// The DynoData natives on script objects: an object's own engine behind its handle, a temporary
// engine that fills the object's arrays, the results written back, a forged or stale handle taken
// as no engine, a missing field as a script error, and a refused description.
#include "vehicles/engine/dyno_natives.h"

#include "framework/natives_fixture.h"
#include "support/files.h"
#include "vehicles/engine/dyno_engine.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The objects handed to Probe.keep, in call order. A null argument is stored too, so an index here
// matches the position of the keep call in the script.
std::vector<Instance*> gKept;

// A script's locals are gone once main() returns, so a kept object is made a root here and C++ can
// read its fields afterwards. TearDown releases the same root, once for each entry that is not
// null.
NativeResult probeKeep(CallInfo* call) {
    Instance* object = nullptr;
    call->parseParameters(nullptr, &object);
    if (object) call->jvm->retainRoot(object);
    gKept.push_back(object);
    return NativeResult();
}

// The engine description with the model's defaults; `extra` adds fields, `without` drops one.
std::string dynoClass(const std::string& extra = "", const std::string& without = "") {
    // The spacing of these strings matters, because a field is dropped by searching for its name
    // with a space on both sides. The array fields end in a semicolon straight after the name, so
    // `without` cannot drop them.
    const char* fields[] = {
        "float stroke = 0.10635f;", "float bore = 0.098f;", "float Vmin = 0.0001f;", "int cylinders = 4;",
        "float time_burn = 0.003f;", "float mixture_H = 1000000.0f;", "float in_min = 0.005f;",
        "float out_min = 0.005f;", "float in_max = 0.8f;", "float out_max = 0.8f;", "float time_in_open = 0.001f;",
        "float time_in_close = 0.25f;", "float time_out_open = 0.75f;", "float time_out_close = 0.99f;",
        "float time_spark_min = 0.48f;", "float time_spark_inc = -0.05f;", "float time_spark_RPM0 = 2000.0f;",
        "float time_spark_RPM1 = 5000.0f;", "float rpm_turbo_mul = 20.0f;", "float rpm_turbo_opt = 85000.0f;",
        "float rpm_turbo_range = 30000.0f;", "float P_turbo_max = 0.0f;", "float mixture_ratio = 14.0f;",
        "float max_fuel_consumption = 100.0f;", "float max_air_consumption = 100.0f;", "float maxRPM = 0.0f;",
        "float RPM_limit = 9000.0f;", "float nitro_H = 1.0f;", "float nitro_cooling = 1.0f;",
        "int table_stepsize = -1;", "float torque = -1.0f;", "float torque2 = -1.0f;", "float Displacement = -1.0f;",
        "float Compression = -1.0f;", "float maxTorque = -1.0f;", "float RPM_maxTorque = -1.0f;",
        "float maxHP = -1.0f;", "float RPM_maxHP = -1.0f;", "float[] torquetable;", "float[] HPtable;",
        "float[] torquetable2;",
    };
    std::string source = "class DynoData extends Native {\n";
    for (const char* f : fields) {
        // The spaces keep one name from matching another: " torque " is found in "float torque =
        // -1.0f;" but not in the torque2 line. A name that matches nothing leaves the class whole,
        // with no error.
        if (!without.empty() && std::string(f).find(" " + without + " ") != std::string::npos) continue;
        source += std::string("    ") + f + "\n";
    }
    // `extra` goes in as it stands, so it must hold complete declarations, each with its own
    // semicolon and newline.
    source += extra;
    source += "    native void newNative();\n"
              "    native void deleteNative();\n"
              "    native float calcDyno(float steps);\n"
              "    native float getTorque(float rpm, float unused);\n"
              "    native float getHP(float rpm, float unused);\n"
              "}\n";
    return source;
}

class DynoNativesTest : public NativesTest {
protected:
    // The base SetUp comes first since it provides the vm used here, and the natives are
    // registered before any test compiles a class that declares them. A failed ASSERT in SetUp
    // makes the test framework skip the test body.
    void SetUp() override {
        NativesTest::SetUp();
        registerDynoNatives(*vm);
        vm->registerNative("LProbe;", "keep", "(LObject;)V", probeKeep);
        ASSERT_NE(compile("Probe", "class Probe {\n    static native void keep(Object o);\n}\n"), nullptr);
        gKept.clear();
    }
    // The engines go first, while the roots still hold the objects whose "ptr" is read, and the
    // base TearDown comes last because releaseRoot needs the vm.
    void TearDown() override {
        // The engines the scripts kept (the game's DynoData frees its own when it goes).
        for (Instance* o : gKept) {
            if (!o) continue;
            // Tests also keep plain float arrays, which have no "ptr", so the field is looked for
            // before it is read.
            if (vm_check_field(o, "ptr", "I") == 1) {
                // A zero, stale or forged handle gives null here and is skipped. Two objects may
                // carry the same handle: the first one removes it from the table, so the second
                // finds nothing and the engine is deleted once.
                if (DynoEngine* e = DynoEngine::fromHandle(static_cast<Handle>(vm_get_int_field(o, "ptr")))) {
                    handles().remove(e->handle);
                    delete e;
                }
            }
            vm->releaseRoot(o);
        }
        gKept.clear();
        NativesTest::TearDown();
    }
    // Runs main() with the body given; the fatal error's text or "".
    std::string run(const std::string& dyno, const std::string& body) {
        if (!compile("DynoData", dyno)) return "DynoData did not compile";
        Class* c = compile("Use", "class Use {\n    static void main() {\n" + body + "    }\n}\n");
        if (!c) return "Use did not compile";
        return runMain(c);
    }
    static float f(Instance* o, const char* name) { return vm_get_float_field(o, name); }
    // Copies the array into a vector so that it can be compared by index. The array is used
    // without a null check, so the script must have set it.
    static std::vector<float> elements(Instance* array) {
        std::vector<float> v;
        for (int i = 0; i < array->arrayLength(); ++i) v.push_back(vm_get_float_array_element(array, i));
        return v;
    }
    // The same description in C++, built the same way.
    static void reference(DynoEngine& e, float steps, float nitroH, DynoSummary* s, float intakeTemperature = 293.15f) {
        e.setDefaults();
        e.intakeTemperature = intakeTemperature;
        e.rpmLimit = 9000.0f;
        e.updateMixture();
        e.updateGeometry();
        ASSERT_TRUE(e.calculate(steps, 0.0f, nitroH, 1.0f, s));
    }
};

TEST_F(DynoNativesTest, AnObjectsOwnEngineKeepsTheTablesAndAnswersTheSpeeds) {
    // newNative is called twice to show that the second call keeps the first engine's handle. The
    // answers leave the script in a float array because Probe.keep takes an object, not a number.
    ASSERT_EQ(run(dynoClass(), "        DynoData d = new DynoData();\n"
                               "        d.newNative();\n"
                               "        int first = d.ptr;\n"
                               "        d.newNative();\n"
                               "        Out.print(first == d.ptr ? \"same\" : \"other\");\n"
                               "        Out.print(\"r=\" + d.calcDyno(20.0f));\n"
                               "        float[] r = new float[5];\n"
                               "        r[0] = d.getTorque(2020.0f, 0.0f);\n"
                               "        r[1] = d.getHP(2020.0f, 0.0f);\n"
                               "        r[2] = d.getTorque(1000.0f, 0.0f);\n"
                               "        r[3] = d.getTorque(-5.0f, 0.0f);\n"
                               "        r[4] = d.getHP(7676.0f, 0.0f);\n"
                               "        Probe.keep(d);\n"
                               "        Probe.keep(r);\n"),
              "");
    // Floats print with three decimals and each print ends its line, so a calcDyno result of 0
    // appears as "r=0.000".
    EXPECT_EQ(gPrinted, "same\nr=0.000\n");
    ASSERT_EQ(gKept.size(), 2u);
    Instance* d = gKept[0];
    const DynoEngine* engine = DynoEngine::fromHandle(static_cast<Handle>(vm_get_int_field(d, "ptr")));
    ASSERT_NE(engine, nullptr);

    DynoEngine ref;
    DynoSummary s;
    reference(ref, 20.0f, 1.0f, &s);
    // Exact equality is meant: both engines run the same calculation on the same inputs, so every
    // entry should agree to the last bit.
    EXPECT_EQ(engine->torqueTable[0], ref.torqueTable[0]);
    EXPECT_EQ(engine->powerTable[0], ref.powerTable[0]);
    // The top speed of 8081.2 over 20 steps is 404.06, cut down to the whole number 404.
    EXPECT_EQ(engine->tableStep[0], 404);
    // nitro_H is 1 here, so there is no second set. The next test raises it to 1.5 and gets one.
    EXPECT_FALSE(engine->hasTable(1));
    const std::vector<float> r = elements(gKept[1]);
    // 5 times 404 is 2020, so this speed falls right on an entry and no interpolation comes in.
    EXPECT_FLOAT_EQ(r[0], ref.torqueTable[0][5]) << "2020 rpm is entry 5";
    EXPECT_FLOAT_EQ(r[1], ref.powerTable[0][5]);
    // 1000 / 404 is about 2.48, between entries 2 and 3, so the expected value comes from the
    // reference engine's own lookup.
    EXPECT_FLOAT_EQ(r[2], ref.torqueAt(1000.0f));
    EXPECT_EQ(r[3], 0.0f);
    // 7676 is 19 times 404, the speed of entry 19 itself, and the answer expected there is already
    // 0.
    EXPECT_EQ(r[4], 0.0f) << "past the last entry";

    // The script left maxRPM at 0, which asks for the default top speed. calcDyno stores the speed
    // it used back in the field.
    EXPECT_NEAR(f(d, "maxRPM"), 8081.2f, 0.01f) << "the default written back";
    EXPECT_FLOAT_EQ(f(d, "Displacement"), s.displacement);
    EXPECT_FLOAT_EQ(f(d, "Compression"), s.compression);
    EXPECT_FLOAT_EQ(f(d, "maxTorque"), s.maxTorque);
    EXPECT_FLOAT_EQ(f(d, "RPM_maxTorque"), s.rpmMaxTorque);
    EXPECT_FLOAT_EQ(f(d, "maxHP"), s.maxHp);
    EXPECT_FLOAT_EQ(f(d, "RPM_maxHP"), s.rpmMaxHp);
    // The checks above only compare two results with each other. This one makes sure that they are
    // not both zero or both the -1 the script started with.
    EXPECT_GT(s.maxHp, 100.0f);
    // The object's arrays and step are for a temporary engine only.
    EXPECT_EQ(vm_get_int_field(d, "table_stepsize"), -1);
    EXPECT_EQ(f(d, "torque"), -1.0f);
}

TEST_F(DynoNativesTest, WithoutAnEngineATemporaryOneFillsTheArrays) {
    // There is no newNative call, so "ptr" stays 0. The three arrays have 20, 8 and 24 elements to
    // cover a length equal to the 20 steps, a shorter one and a longer one. The 5 in the last
    // element marks a place that must not be written.
    ASSERT_EQ(run(dynoClass(), "        DynoData d = new DynoData();\n"
                               "        d.torquetable = new float[20];\n"
                               "        d.HPtable = new float[8];\n"
                               "        d.torquetable2 = new float[24];\n"
                               "        d.torquetable2[23] = 5.0f;\n"
                               "        d.nitro_H = 1.5f;\n"
                               "        d.calcDyno(20.0f);\n"
                               "        Probe.keep(d);\n"),
              "");
    ASSERT_EQ(gKept.size(), 1u);
    Instance* d = gKept[0];
    // The temporary engine must not leave its handle in the object.
    EXPECT_EQ(vm_get_int_field(d, "ptr"), 0);
    DynoEngine ref;
    DynoSummary s;
    reference(ref, 20.0f, 1.5f, &s);

    EXPECT_EQ(vm_get_int_field(d, "table_stepsize"), 404) << "the truncated step";
    EXPECT_EQ(f(d, "torque"), 1.0f);
    EXPECT_EQ(f(d, "torque2"), 1.0f);
    const std::vector<float> torques = elements(vm_get_array_field(d, "torquetable", "[F"));
    const std::vector<float> powers = elements(vm_get_array_field(d, "HPtable", "[F"));
    const std::vector<float> nitro = elements(vm_get_array_field(d, "torquetable2", "[F"));
    ASSERT_EQ(powers.size(), 8u);
    for (std::size_t i = 0; i < 20; ++i) {
        // The engine's tables may hold negative values, but the object's arrays get 0 in their
        // place, so the reference is clamped before comparing.
        EXPECT_FLOAT_EQ(torques[i], std::max(ref.torqueTable[0][i], 0.0f)) << i;
        EXPECT_FLOAT_EQ(nitro[i], std::max(ref.torqueTable[1][i], 0.0f)) << i;
        // HPtable has 8 elements, so the copy stops there and the remaining powers are dropped
        // without an error.
        if (i < 8) {
            EXPECT_FLOAT_EQ(powers[i], std::max(ref.powerTable[0][i], 0.0f)) << i;
        }
    }
    EXPECT_EQ(nitro[23], 5.0f) << "past the table: left as it was";
    EXPECT_FLOAT_EQ(f(d, "maxTorque"), s.maxTorque) << "set 0's, not the nitro set's";
    EXPECT_FLOAT_EQ(f(d, "maxHP"), s.maxHp);
}

TEST_F(DynoNativesTest, AFreedStaleOrForgedHandleIsNoEngine) {
    // `stale` copies the handle before deleteNative runs. Deleting clears the field of `d` alone,
    // so the copy still names the freed engine. `forged` holds a number that newNative never gave
    // out.
    ASSERT_EQ(run(dynoClass(), "        DynoData d = new DynoData();\n"
                               "        d.newNative();\n"
                               "        d.calcDyno(10.0f);\n"
                               "        DynoData stale = new DynoData();\n"
                               "        stale.ptr = d.ptr;\n"
                               "        d.deleteNative();\n"
                               "        float[] r = new float[3];\n"
                               "        r[0] = d.getTorque(2000.0f, 0.0f);\n"
                               "        r[1] = stale.getTorque(2000.0f, 0.0f);\n"
                               "        stale.deleteNative();\n"
                               "        DynoData forged = new DynoData();\n"
                               "        forged.ptr = 0x00100001;\n"
                               "        r[2] = forged.getTorque(2000.0f, 0.0f);\n"
                               "        forged.deleteNative();\n"
                               "        forged.calcDyno(10.0f);\n"
                               "        Probe.keep(d);\n"
                               "        Probe.keep(stale);\n"
                               "        Probe.keep(forged);\n"
                               "        Probe.keep(r);\n"),
              "");
    ASSERT_EQ(gKept.size(), 4u);
    EXPECT_EQ(vm_get_int_field(gKept[0], "ptr"), 0);
    const Handle stale = static_cast<Handle>(vm_get_int_field(gKept[1], "ptr"));
    // The second deleteNative found no engine behind the handle, so it freed nothing and left the
    // field unchanged.
    EXPECT_NE(stale, 0u) << "a handle nothing frees twice";
    EXPECT_EQ(DynoEngine::fromHandle(stale), nullptr);
    EXPECT_EQ(vm_get_int_field(gKept[2], "ptr"), 0x00100001) << "not an engine: left alone";
    // 8081.2 over 10 steps is 808.12, cut to 808. The step is written to the object only when a
    // temporary engine did the work, so this shows which path calcDyno took.
    EXPECT_EQ(vm_get_int_field(gKept[2], "table_stepsize"), 808) << "built on a temporary engine";
    // The three speeds were asked through a cleared, a stale and a forged handle, in that order.
    // Each answers 0 and raises no script error.
    for (float v : elements(gKept[3])) EXPECT_EQ(v, 0.0f);
}

TEST_F(DynoNativesTest, OptionalFieldsAreReadWhenTheyExistAndAMissingOneIsAScriptError) {
    ASSERT_EQ(run(dynoClass("    float intercooling = 0.9f;\n    float P_turbo_waste = 0.25f;\n"),
                  "        DynoData d = new DynoData();\n"
                  "        d.newNative();\n"
                  "        d.P_turbo_max = 0.5f;\n"
                  "        d.calcDyno(10.0f);\n"
                  "        Probe.keep(d);\n"),
              "");
    const DynoEngine* engine = DynoEngine::fromHandle(static_cast<Handle>(vm_get_int_field(gKept[0], "ptr")));
    ASSERT_NE(engine, nullptr);
    DynoEngine ref;
    ref.setDefaults();
    // "intercooling" scales the base intake temperature: 293.15 times 0.9 is about 263.8. The
    // steps are written out here because reference() has no way to set the turbo pressures.
    ref.intakeTemperature = 293.15f * 0.9f;
    ref.turboMaxPressure = 0.5f;
    ref.turboWastePressure = 0.25f;
    ref.updateMixture();
    ref.updateGeometry();
    // The summary may be null when only the tables are wanted.
    ASSERT_TRUE(ref.calculate(10.0f, 0.0f, 1.0f, 1.0f, nullptr));
    EXPECT_EQ(engine->torqueTable[0], ref.torqueTable[0]);
    EXPECT_FLOAT_EQ(engine->turboWastePressure, 0.25f);

    // Without "P_turbo_waste" the waste gate opens at the largest boost.
    ASSERT_EQ(run(dynoClass(), "        DynoData d = new DynoData();\n"
                               "        d.newNative();\n"
                               "        d.P_turbo_max = 0.5f;\n"
                               "        d.calcDyno(10.0f);\n"
                               "        Probe.keep(d);\n"),
              "");
    // The first run's object is still at index 0, so the one from this run is the last.
    engine = DynoEngine::fromHandle(static_cast<Handle>(vm_get_int_field(gKept.back(), "ptr")));
    ASSERT_NE(engine, nullptr);
    EXPECT_FLOAT_EQ(engine->turboWastePressure, 0.5f);

    // With "bore" dropped from the class, calcDyno ends the script, and the error text has to name
    // the absent field.
    const std::string error = run(dynoClass("", "bore"), "        DynoData d = new DynoData();\n        d.calcDyno(10.0f);\n");
    EXPECT_NE(error.find("bore"), std::string::npos) << error;
}

TEST_F(DynoNativesTest, ARefusedDescriptionWritesNothingAndSaysWhy) {
    // The log is searched at the end, so text left by an earlier run could make the checks pass by
    // mistake.
    std::remove("error.log");
    // One good run comes first, so there are tables and results to lose. Then a zero bore and a
    // step count of 0 are refused in turn, with maxTorque set to -1 between them as a marker.
    ASSERT_EQ(run(dynoClass(), "        DynoData d = new DynoData();\n"
                               "        d.newNative();\n"
                               "        d.calcDyno(10.0f);\n"
                               "        d.bore = 0.0f;\n"
                               "        Out.print(\"r=\" + d.calcDyno(10.0f));\n"
                               "        d.maxTorque = -1.0f;\n"
                               "        d.bore = 0.098f;\n"
                               "        d.calcDyno(0.0f);\n"
                               "        Out.print(\"t=\" + d.getTorque(2000.0f, 0.0f));\n"
                               "        Probe.keep(d);\n"),
              "");
    // A refused call returns 0, just as a successful one does, so a script cannot tell them apart
    // by the result. The log and the emptied tables show the difference.
    EXPECT_EQ(gPrinted, "r=0.000\nt=0.000\n");
    Instance* d = gKept[0];
    // The marker was set after the first refusal, so it shows that the call with 0 steps wrote no
    // results.
    EXPECT_EQ(f(d, "maxTorque"), -1.0f);
    const DynoEngine* engine = DynoEngine::fromHandle(static_cast<Handle>(vm_get_int_field(d, "ptr")));
    ASSERT_NE(engine, nullptr);
    // A refusal also drops the tables of the earlier good run, which is why getTorque answered 0
    // above.
    EXPECT_FALSE(engine->hasTable(0));
    const std::string log = readWholeFile("error.log");
    EXPECT_NE(log.find("DynoData.calcDyno: \"bore\" is not above 0"), std::string::npos) << log;
    EXPECT_NE(log.find("DynoData.calcDyno: the number of steps is below 1"), std::string::npos) << log;
}

}  // namespace

namespace {

// The game's own class: its engine goes with the object.
TEST_F(DynoNativesTest, TheGamesDynoDataFreesItsEngineWhenItIsCollected) {
    const std::string source = readSourceFile(std::filesystem::path(VELMORA_CONTENT_DIR) / "scripts" / "src" / "DynoData.java");
    // The object is not passed to Probe.keep, since a root would hold it and the collection below
    // could not take it.
    ASSERT_EQ(run(source, "        DynoData d = new DynoData();\n"
                          "        d.newNative();\n"
                          "        Out.print(\"\" + d.ptr);\n"
                          "        Out.print(\"\" + d.calcDyno(20.0f));\n"
                          "        Out.print(\"\" + (d.getTorque(2020.0f, 0.0f) > 100.0f));\n"),
              "");
    // The first printed line is the handle, which differs from run to run, so it is cut off and
    // parsed. The rest is compared as fixed text, where a true boolean prints as 1.
    const Handle engine = static_cast<Handle>(std::stoul(gPrinted.substr(0, gPrinted.find('\n'))));
    EXPECT_EQ(gPrinted.substr(gPrinted.find('\n')), "\n0.000\n1\n");
    EXPECT_NE(DynoEngine::fromHandle(engine), nullptr) << "alive until collected";
    // The order matters: the collection finds the unreachable object, its finalizer then runs, and
    // the delete list is flushed last. The handle is looked up again only after all three.
    vm->gc();
    vm->runFinalization();
    vm->flushDeleteList();
    EXPECT_EQ(DynoEngine::fromHandle(engine), nullptr);
}

}  // namespace
