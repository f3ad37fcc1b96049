/*
 * Connects the script class DynoData to the engine simulation. The natives find their engine
 * through a handle kept in the object's "ptr" field: newNative stores it, deleteNative clears it,
 * and the others look it up on each call. calcDyno copies the script's fields into the engine,
 * runs the calculation and writes the summary back; getTorque and getHP then read the tables that
 * stay in the engine. An object without an engine can still run calcDyno: a temporary engine does
 * the work and its tables go into the script's own arrays, while the two getters return 0.
 */
#include "vehicles/engine/dyno_natives.h"

#include "runtime/core/handles.h"
#include "vehicles/engine/dyno_engine.h"
#include "vm/jvm.h"
#include "vm/objects/field_api.h"
#include "vm/objects/instance.h"

#include <cmath>
#include <memory>

namespace {

constexpr float kBaseIntakeTemperature = 293.15f;  // K

bool hasField(Instance* self, const char* name) { return vm_check_field(self, name, nullptr) != 0; }

// A number field, float or int; a missing one is a script error (the field API's).
float number(Instance* self, const char* name) {
    if (vm_check_field(self, name, "I") == 1) return static_cast<float>(vm_get_int_field(self, name));
    return vm_get_float_field(self, name);
}

void setNumber(Instance* self, const char* name, float value) {
    if (vm_check_field(self, name, "I") == 1) {
        // Results are finite and below the speed limit; the int is truncated as a C cast would.
        const float clamped = std::isfinite(value) ? std::fmax(std::fmin(value, 2147483520.0f), -2147483520.0f) : 0.0f;
        vm_set_int_field(self, name, static_cast<std::int32_t>(clamped));
    } else {
        vm_set_float_field(self, name, value);
    }
}

// Null for a missing object, one without an int "ptr", and a handle that no longer names a dyno
// engine, so callers need only one test.
DynoEngine* engineOf(Instance* self) {
    if (!self || vm_check_field(self, "ptr", "I") != 1) return nullptr;
    return handles().get<DynoEngine>(static_cast<Handle>(vm_get_int_field(self, "ptr")));
}

void readValve(Instance* self, DynoValve& v, const char* closedArea, const char* openArea, const char* open, const char* close) {
    v.areaClosed = number(self, closedArea);
    v.areaOpen = number(self, openArea);
    v.base = number(self, open);
    // The script gives a closing time but the engine keeps a length: opening at 0.5 and closing at
    // 0.75 gives 0.25.
    v.duration = number(self, close) - v.base;
    v.increment = 0.0f;
    v.range = 0.0f;
}

// Overwrites only what the script describes. Rod length, pressures, wall temperature and the like
// keep the values of setDefaults, which therefore has to run first.
void readDescription(Instance* self, DynoEngine& e) {
    e.crankRadius = number(self, "stroke") * 0.5f;
    e.boreRadius = number(self, "bore") * 0.5f;
    e.clearanceVolume = number(self, "Vmin");
    e.cylinders = number(self, "cylinders");
    e.burnTime = number(self, "time_burn");
    // Optional field: without it the default intake temperature stays. A factor of 1.1 gives about
    // 322.5 K.
    if (hasField(self, "intercooling")) e.intakeTemperature = kBaseIntakeTemperature * number(self, "intercooling");
    e.mixtureEnergy = number(self, "mixture_H");
    readValve(self, e.intake, "in_min", "in_max", "time_in_open", "time_in_close");
    readValve(self, e.exhaust, "out_min", "out_max", "time_out_open", "time_out_close");
    e.sparkMin = number(self, "time_spark_min");
    e.sparkIncrement = number(self, "time_spark_inc");
    e.sparkRpm0 = number(self, "time_spark_RPM0");
    e.sparkRpm1 = number(self, "time_spark_RPM1");
    e.turboRpmMul = number(self, "rpm_turbo_mul");
    e.turboRpmOpt = number(self, "rpm_turbo_opt");
    e.turboRange = number(self, "rpm_turbo_range");
    e.turboMaxPressure = number(self, "P_turbo_max");
    // Without a waste gate value the limit equals the full boost, so it must be read after
    // turboMaxPressure.
    e.turboWastePressure = hasField(self, "P_turbo_waste") ? number(self, "P_turbo_waste") : e.turboMaxPressure;
    e.mixtureRatio = number(self, "mixture_ratio");
    e.maxFuelRate = number(self, "max_fuel_consumption");
    e.maxAirRate = number(self, "max_air_consumption");
    e.rpmLimit = number(self, "RPM_limit");
}

// Entry i of the array field = table entry i, negatives as 0, as far as both reach.
void writeTable(Instance* self, const char* name, const std::vector<float>& table) {
    Instance* array = vm_get_array_field(self, name, "[F");
    if (!array) return;
    // The shorter side sets the count: an array of 100 with a table of 80 gets entries 0 to 79,
    // and its last 20 keep their old contents.
    const int n = std::min(array->arrayLength(), static_cast<int>(table.size()));
    for (int i = 0; i < n; ++i) vm_set_float_array_element(array, i, std::fmax(table[static_cast<std::size_t>(i)], 0.0f));
}

NativeResult tableAt(CallInfo* call, bool power) {
    Instance* self = nullptr;
    float rpm = 0.0f, unused = 0.0f;
    // The script signature passes two floats; the second is parsed but has no effect on the
    // result.
    call->parseParameters(&self, &rpm, &unused);
    const DynoEngine* engine = engineOf(self);
    if (!engine) return NativeResult(0.0f);
    return NativeResult(power ? engine->powerAt(rpm) : engine->torqueAt(rpm));
}

}  // namespace

NativeResult nativeDynoNewNative(CallInfo* call) {
    Instance* self = nullptr;
    call->parseParameters(&self);
    // A second call keeps the engine already held; replacing "ptr" here would lose the only link
    // to it.
    if (!self || vm_get_int_field(self, "ptr") != 0) return NativeResult();
    auto engine = std::make_unique<DynoEngine>();
    const Handle handle = handles().add(engine.get(), DynoEngine::kHandleKind);
    // Without a handle the object stays without an engine; calcDyno then works on a temporary one.
    if (!handle) return NativeResult();
    engine->handle = handle;
    // The object owns the engine from here through its handle, and deleteNative frees it. Until
    // this point the unique_ptr does, so the early return above leaks nothing.
    engine.release();
    vm_set_int_field(self, "ptr", static_cast<std::int32_t>(handle));
    return NativeResult();
}

NativeResult nativeDynoDeleteNative(CallInfo* call) {
    Instance* self = nullptr;
    call->parseParameters(&self);
    DynoEngine* engine = engineOf(self);
    if (!engine) return NativeResult();
    // The handle goes before the memory, so a drivetrain that still keeps it looks up null instead
    // of a freed engine.
    handles().remove(engine->handle);
    delete engine;
    // Zero lets newNative create an engine for this object again.
    vm_set_int_field(self, "ptr", 0);
    return NativeResult();
}

NativeResult nativeDynoCalcDyno(CallInfo* call) {
    Instance* self = nullptr;
    float steps = 0.0f;
    call->parseParameters(&self, &steps);
    if (!self) return NativeResult(0.0f);

    std::unique_ptr<DynoEngine> temporary;
    DynoEngine* engine = engineOf(self);
    if (!engine) {
        temporary = std::make_unique<DynoEngine>();
        engine = temporary.get();
    }
    // The engine may hold the description of an earlier calcDyno. Resetting first keeps optional
    // fields that are now absent from inheriting old values; the two updates follow the reading
    // because they derive from it.
    engine->setDefaults();
    readDescription(self, *engine);
    engine->updateMixture();
    engine->updateGeometry();
    const float maxRpm = number(self, "maxRPM");
    const float nitroEnergy = number(self, "nitro_H");
    const float nitroCooling = number(self, "nitro_cooling");

    DynoSummary s;
    // A refused description leaves the script's result fields as they were. The return value is 0
    // here and on success alike, so it does not tell them apart.
    if (!engine->calculate(steps, maxRpm, nitroEnergy, nitroCooling, &s)) return NativeResult(0.0f);

    // Written only when the script's value was not above 0 and the stroke supplied one; a speed
    // set by the script is left untouched.
    if (s.maxRpmDefaulted) setNumber(self, "maxRPM", s.maxRpm);
    // The temporary engine is destroyed on return, so its tables must be copied out now. With a
    // lasting engine these fields and arrays are not touched.
    if (temporary) {
        setNumber(self, "table_stepsize", static_cast<float>(s.step));
        setNumber(self, "torque", 1.0f);
        writeTable(self, "torquetable", engine->torqueTable[0]);
        writeTable(self, "HPtable", engine->powerTable[0]);
    }
    setNumber(self, "Displacement", s.displacement);
    setNumber(self, "Compression", s.compression);
    setNumber(self, "maxTorque", s.maxTorque);
    setNumber(self, "RPM_maxTorque", s.rpmMaxTorque);
    setNumber(self, "maxHP", s.maxHp);
    setNumber(self, "RPM_maxHP", s.rpmMaxHp);
    if (temporary && s.nitroSet) {
        setNumber(self, "torque2", 1.0f);
        writeTable(self, "torquetable2", engine->torqueTable[1]);
    }
    return NativeResult(0.0f);
}

NativeResult nativeDynoGetTorque(CallInfo* call) { return tableAt(call, false); }
NativeResult nativeDynoGetHP(CallInfo* call) { return tableAt(call, true); }

void registerDynoNatives(JVM& vm) {
    vm.registerNative("LDynoData;", "newNative", "()V", nativeDynoNewNative);
    vm.registerNative("LDynoData;", "deleteNative", "()V", nativeDynoDeleteNative);
    // The signature lists only the script's arguments; the object itself comes first in
    // parseParameters without appearing here.
    vm.registerNative("LDynoData;", "calcDyno", "(F)F", nativeDynoCalcDyno);
    vm.registerNative("LDynoData;", "getTorque", "(FF)F", nativeDynoGetTorque);
    vm.registerNative("LDynoData;", "getHP", "(FF)F", nativeDynoGetHP);
}
