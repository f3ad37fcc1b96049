// The dyno engine: one cylinder of a four-stroke engine simulated through whole cycles in small
// crank steps, which gives the torque and power an engine makes at each speed of a ladder.
//
// A script describes the engine in a DynoData object (geometry, valve and spark timing, turbo,
// mixture); calcDyno copies that into this record and builds the tables. For each speed of the
// ladder the cylinder starts from a fresh charge at top dead centre and runs cycles until the
// mean effective pressure of one cycle agrees with the remembered one within 5 %, at most eleven
// cycles; between turns the remembered value moves 60 % of the way to the new one. A cycle is 231
// crank steps of 1/231 of the cycle's time; each step moves the piston, compresses or expands the
// gas (pressure with exponent 1.3, temperature 0.3), burns the charge between the spark and the
// end of the burn, lets gas through the open valves toward the intake and exhaust pressures, and
// loses heat to the wall. The work of the cycle gives mean effective pressure, torque and power.
//
// Set 0 is the engine as described, set 1 the same engine on nitro (more energy per kilogram of
// charge, a cooler charge). A car copies set 0's torque table into its first torque curve and set
// 1's (or set 0's) into its second when its scripts push engine data (applyDynoCurves).
//
// Descriptions are checked before they are simulated. One that cannot make a cycle (no bore,
// stroke or clearance volume, a crank longer than its connecting rod, non-numbers, negative flow
// areas or energies), that lies beyond the limits below (a bore above 10 m, a compression ratio
// above 1000, ...), with an engine speed range below 1 rpm or above kMaxRpm, or with fewer than
// one table step is refused: a line in "error.log" names the value and the tables stay empty. A
// table that would hold more than kMaxTableEntries entries gets a coarser step. Within the limits
// the cycle's numbers stay finite; should one still come out as a non-number or an infinity, the
// whole build is refused, so a table never holds one.
//
// Units: lengths m, areas m^2, volumes m^3, pressures Pa, temperatures K, densities kg/m^3,
// masses kg, energies J/kg, times s, crank angles rad, engine speeds rpm (ω in rad/s), torque
// N m, power W. Valve, spark and burn times given "as fractions" are fractions of a cycle (two
// crank turns); the crank angle starts at 0 at top dead centre.
#pragma once

#include "runtime/core/handle_kinds.h"
#include "runtime/core/handles.h"

#include <cstdint>
#include <vector>

class Drivetrain;

// A valve: flow areas closed and open, and the cycle fractions it opens and closes at. The open
// time moves by `increment` over `range` rpm of engine speed (calcDyno keeps both 0: fixed).
struct DynoValve {
    float areaClosed = 0.005f;  // m^2 (scaled: the flow step takes dt x area x 1000)
    float areaOpen = 0.8f;
    float base = 0.0f;          // open time at low speed, cycle fraction
    float duration = 0.0f;      // close - open, cycle fraction
    float increment = 0.0f;     // cycle fraction added over the range
    float range = 0.0f;         // rpm
    float openTime = 0.0f;      // at the current speed, cycle fractions
    float closeTime = 0.0f;
};

// What calcDyno writes back to its script object from set 0.
struct DynoSummary {
    int step = 0;                // rpm between table entries ("table_stepsize")
    bool maxRpmDefaulted = false;  // maxRpm came from the stroke, not the script
    float maxRpm = 0.0f;         // rpm
    float displacement = 0.0f;   // m^3, all cylinders
    float compression = 0.0f;    // compression ratio
    float maxTorque = 0.0f;      // N m, at the largest mean effective pressure
    float rpmMaxTorque = 0.0f;   // rpm
    float maxHp = 0.0f;          // hp of the largest net power
    float rpmMaxHp = 0.0f;       // rpm
    bool nitroSet = false;       // set 1 was built
};

class DynoEngine {
public:
    static constexpr HandleKind kHandleKind = kHandleDynoEngine;
    static constexpr int kSets = 2;
    static constexpr int kMaxTurns = 10;                   // cycles after the first, per speed
    static constexpr float kConvergence = 0.05f;           // relative change of the mean effective pressure
    static constexpr float kMaxRpm = 1000000.0f;           // a description beyond it is refused
    static constexpr int kMaxTableEntries = 16384;         // a finer step is made coarser
    static constexpr float kNitroThreshold = 1.0001f;      // nitro factors above it build set 1
    static constexpr int kMaxStepsPerCycle = 1000;         // a cycle takes 232; a guard, never reached
    // The largest description simulated: within these the cycle's numbers stay far inside float.
    static constexpr float kMaxBore = 10.0f;               // m
    static constexpr float kMaxCylinders = 1000.0f;
    static constexpr float kMaxBurnTime = 10.0f;           // s
    static constexpr float kMaxIntakeTemperature = 10000.0f;  // K
    static constexpr float kMaxEnergy = 1.0e9f;            // J/kg
    static constexpr float kMaxBoost = 1000.0f;            // atmospheres
    static constexpr float kMaxMixtureRatio = 1.0e6f;
    static constexpr float kMaxCompression = 1000.0f;

    DynoEngine() { setDefaults(); }
    DynoEngine(const DynoEngine&) = delete;
    DynoEngine& operator=(const DynoEngine&) = delete;

    // The engine of a handle (a DynoData's "ptr"), null for 0, a stale handle or another kind.
    // A car's drivetrain keeps the handle, not the address: the script may free the engine.
    static DynoEngine* fromHandle(Handle h) { return handles().get<DynoEngine>(h); }
    Handle handle = 0;  // while a DynoData holds the engine

    // --- the model's steps --------------------------------------------------------------------
    void setDefaults();
    // Air and fuel fractions of the charge and the ambient and exhaust densities.
    void updateMixture();
    void updateGeometry();
    // Speed-dependent values at the current engine speed: timing, intake charge, turbo,
    // consumption limits, burn length.
    void updateDerived();
    // Piston position and cylinder volume at the crank angle.
    void placePiston();
    void resetCycle();
    void stepCrank(int steps);
    void simulateCycle();
    // Fills the current set's tables with entries every `step` rpm up to maxRpm; step at least 1.
    void buildTable(int step);

    // The engine's boost for the turbo sound at an engine speed (rpm): 0 without a turbo.
    float turboFactor(float rpm) const;
    // What the description does not allow, or null when it can be simulated.
    const char* checkDescription() const;
    // The integer step (rpm) of a table up to maxRpm in `steps` steps: maxRpm / steps, at least 1,
    // and coarse enough for kMaxTableEntries entries. 0 for a number of steps below 1 or NaN.
    static int tableStepFor(float maxRpm, float steps);
    // The whole calculation once the description is set (setDefaults, its fields, updateMixture,
    // updateGeometry): maxRpm from the script's value (not above 0: from the stroke), set 0 with
    // maxRpm / steps rpm between entries, set 1 at the same step when nitroEnergy or nitroCooling
    // exceeds kNitroThreshold (mixture energy x nitroEnergy, intake at 293.15 K x nitroCooling;
    // else set 1 is emptied). False, with an "error.log" line and both sets empty, when it is
    // refused.
    bool calculate(float steps, float scriptMaxRpm, float nitroEnergy, float nitroCooling, DynoSummary* summary);

    // A table of a set at an engine speed (rpm), linear between entries: 0 below 0 rpm, for a
    // non-number and at or past the last entry. getTorque and getHP read set 0.
    float torqueAt(float rpm, int set = 0) const { return tableAt(torqueTable[set], tableStep[set], rpm); }
    float powerAt(float rpm, int set = 0) const { return tableAt(powerTable[set], tableStep[set], rpm); }
    static float tableAt(const std::vector<float>& table, int step, float rpm);
    bool hasTable(int set) const { return !torqueTable[set].empty(); }
    void clearTables();

    // --- engine description -------------------------------------------------------------------
    float crankRadius;        // m ("stroke" x 0.5)
    float boreRadius;         // m ("bore" x 0.5)
    float rodLength;          // m
    float clearanceVolume;    // m^3 ("Vmin")
    float cylinders;          // count ("cylinders")
    float burnTime;           // s ("time_burn")
    float burnShortening;     // fraction of burnTime per rpm, at most 0.9 in all
    float airDensity;         // kg/m^3 at 101325 Pa
    float specificHeat;       // J/(kg K) of the charge
    float ambientPressure;    // Pa
    float exhaustPressure;    // Pa
    float intakeTemperature;  // K (293.15 x "intercooling")
    float backflowTemperature;  // K, gas flowing back from the exhaust
    float wallTemperature;    // K
    float heatTransferTime;   // s: the fraction dt / this of the temperature difference squared is lost per step
    float mixtureEnergy;      // J/kg of fresh charge ("mixture_H")
    float backflowEnergy;     // J/kg
    DynoValve intake;         // "in_min", "in_max", "time_in_open", "time_in_close"
    DynoValve exhaust;        // "out_min", "out_max", "time_out_open", "time_out_close"
    float sparkMin;           // cycle fraction ("time_spark_min")
    float sparkIncrement;     // cycle fraction over the range ("time_spark_inc")
    float sparkRpm0;          // rpm ("time_spark_RPM0")
    float sparkRpm1;          // rpm ("time_spark_RPM1")
    float turboRpmMul;        // turbo speed per engine speed ("rpm_turbo_mul")
    float turboRpmOpt;        // turbo speed of full boost, rpm ("rpm_turbo_opt")
    float turboBand;          // rpm of turbo speed about the optimum with full boost
    float turboRange;         // rpm of turbo speed over which the boost falls to 0 ("rpm_turbo_range")
    float turboMaxPressure;   // boost, in atmospheres above the intake pressure ("P_turbo_max")
    float turboWastePressure; // boost the waste gate allows ("P_turbo_waste")
    float mixtureRatio;       // kg of air per kg of fuel ("mixture_ratio")
    float maxFuelRate;        // kg/s of all cylinders, not above 0: no limit ("max_fuel_consumption")
    float maxAirRate;         // kg/s ("max_air_consumption")
    float maxRpm;             // rpm, top of the ladder ("maxRPM")
    float rpmLimit;           // rpm, kept for the scripts ("RPM_limit")

    // --- derived (updateMixture, updateGeometry) ----------------------------------------------
    float airFraction = 0.0f;     // of the fresh charge's mass
    float fuelFraction = 0.0f;
    float ambientDensity = 0.0f;  // kg/m^3 (ρ0)
    float exhaustDensity = 0.0f;  // kg/m^3 (ρe)
    float bore = 0.0f;            // m
    float stroke = 0.0f;          // m
    float pistonArea = 0.0f;      // m^2
    float sweptVolume = 0.0f;     // m^3 of one cylinder (Vd)
    float maxVolume = 0.0f;       // m^3 (Vmax)
    float compressionRatio = 0.0f;
    float displacement = 0.0f;    // m^3 of all cylinders

    // --- cycle state --------------------------------------------------------------------------
    float rpm = 0.0f;             // rpm
    float omega = 0.0f;           // rad/s
    float crankPinSpeed = 0.0f;   // m/s
    float cycleTime = 0.0f;       // s (Tc, two crank turns)
    float dt = 0.0f;              // s
    float time = 0.0f;            // s into the cycle
    float theta = 0.0f;           // rad, 0 at top dead centre, up to 4π
    float pistonX = 0.0f;         // m, crank axis to piston pin
    float volume = 0.0f;          // m^3
    float mass = 0.0f;            // kg
    float pressure = 0.0f;        // Pa
    float temperature = 0.0f;     // K
    float energy = 0.0f;          // J/kg of the charge not yet burnt
    float burn = 0.0f;            // progress 0 to 1
    float sparkTime = 0.0f;       // cycle fraction
    float burnLength = 0.0f;      // s
    float intakeArea = 0.0f;      // m^2, as open or closed at this step
    float exhaustArea = 0.0f;
    float intakePressure = 0.0f;  // Pa, of the charge at the intake
    float intakeChargeTemperature = 0.0f;  // K
    float intakeChargeDensity = 0.0f;      // kg/m^3
    float intakeChargeEnergy = 0.0f;       // J/kg
    int cycleCount = 0;
    float work = 0.0f;            // J of the running cycle
    float fuelMass = 0.0f;        // kg taken in this cycle
    float airMass = 0.0f;         // kg
    float heatLost = 0.0f;        // K of temperature lost to the wall this cycle

    // --- results at the current speed ---------------------------------------------------------
    float meanEffectivePressure = 0.0f;  // Pa
    float torque = 0.0f;          // N m
    float grossPower = 0.0f;      // W
    float frictionLoss = 0.0f;    // W
    float netPower = 0.0f;        // W
    float horsepower = 0.0f;      // hp
    float fuelRate = 0.0f;        // kg/s of all cylinders
    float airRate = 0.0f;         // kg/s
    float volumetricEfficiency = 0.0f;
    float specificFuelConsumption = 0.0f;  // lb/(hp h); 0 while the engine makes no power
    float heatLossRate = 0.0f;    // K/s
    int lastCycles = 0;           // cycles simulated at the last speed of the ladder
    std::int64_t cyclesSimulated = 0;  // every cycle this engine has run, for measurements

    // --- tables and maxima --------------------------------------------------------------------
    int tableSet = 0;             // the set buildTable fills
    std::vector<float> torqueTable[kSets];  // N m, entry i at i x tableStep rpm
    std::vector<float> powerTable[kSets];   // W (net)
    int tableStep[kSets] = {0, 0};          // rpm
    float maxGrossPower = 0.0f, rpmMaxGrossPower = 0.0f;  // W, rpm
    float maxNetPower = 0.0f, rpmMaxNetPower = 0.0f, maxHorsepower = 0.0f;
    float maxMeanEffectivePressure = 0.0f, torqueAtMaxMep = 0.0f, rpmMaxMep = 0.0f;  // Pa, N m, rpm
};

// The part of a car's engine update that takes the dyno: both torque curves at the engine's
// table speeds (curve 2 from the nitro set, or set 0 again), the peak speed at the largest mean
// effective pressure; without tables one point (0, 0), and without an engine also peak 0.
void applyDynoCurves(Drivetrain& drivetrain, const DynoEngine* engine);
