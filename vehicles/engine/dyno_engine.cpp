/*
 * Simulates the gas in one cylinder over a four-stroke cycle and turns the work done into torque
 * and power tables over engine speed. calculate checks the description, then has a table built:
 * for each speed the derived values are set, the cylinder is reset and whole cycles are stepped
 * until the mean pressure settles. A nitro charge gets a second table of its own. The geometry
 * must already be up to date when calculate is called, since the checks read it. The tables can
 * then be interpolated directly or copied into a drivetrain's curves.
 */
#include "vehicles/engine/dyno_engine.h"

#include "runtime/core/error.h"
#include "vehicles/drivetrain/drivetrain.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kFourPi = 12.566371f;           // rad, one cycle of the crank
constexpr float kStepFraction = 0.004329f;      // of a cycle: 231 steps
// A cycle takes two turns of the crank, so 6000 rpm is 50 cycles per second.
constexpr float kCyclesPerRpm = 0.00833333f;    // cycles per second per rpm (1/120)
constexpr float kRevsPerSecondPerRpm = 0.0166667f;
constexpr float kFrictionPerRpm3 = 0.00000002f; // W per rpm^3
constexpr float kWattsToHp = 0.001341f;
constexpr float kTemperatureBase = 293.15f;     // K
constexpr float kGammaMinusOne = 0.3f;          // of the charge: pressure goes with volume^-1.3
constexpr float kFlowScale = 1000.0f;           // 1/(m^2 s): a step moves dt x area x this of the way
constexpr float kLbPerKgHour = 3600.0f * 2.2f;  // specific fuel consumption in lb/(hp h)

bool finite(float v) { return std::isfinite(v); }
bool positive(float v) { return std::isfinite(v) && v > 0.0f; }
bool notNegative(float v) { return std::isfinite(v) && v >= 0.0f; }
// Excludes 0 and includes max; infinity and non-numbers fail in positive.
bool within(float v, float max) { return positive(v) && v <= max; }

// A speed-dependent timing: min below rpm0, min + increment above rpm0 + span, linear between;
// min alone when the span is not positive.
float timingAt(float min, float increment, float rpm0, float span, float rpm) {
    if (!(span > 0.0f)) return min;
    float u = (rpm - rpm0) / span;
    if (u < 0.0f) return min;
    if (u > 1.0f) return min + increment;
    return min + u * increment;
}

// Open between the two cycle times (s); a window whose open time is not before its close time
// wraps past the end of the cycle.
bool inWindow(float t, float open, float close) {
    // Both ends are exclusive. With open 0.9 and close 0.1 in a cycle of 1, the times 0.95 and
    // 0.05 are inside and 0.5 is not.
    if (open < close) return open < t && t < close;
    return t > open || t < close;
}

// What a valve opens onto: the pressure (Pa), density (kg/m^3), temperature (K) and energy (J/kg)
// of the gas that comes in from it.
struct Reservoir {
    float pressure, density, temperature, energy;
};

// One step of flow through a valve of an area (m^2) toward a reservoir, on the cylinder's
// pressure p, volume v, mass m, temperature temp and energy h: the mass (kg) that came in, 0 when
// gas went out.

float flowThrough(float area, float dt, const Reservoir& r, float& p, float v, float& m, float& temp, float& h) {
    // Held at 1 so that a long step or a large area brings the cylinder to the reservoir's
    // pressure but not past it.
    const float k = std::min(dt * area * kFlowScale, 1.0f);
    // With k = 0.25, a cylinder at 200 kPa moves to 175 kPa toward a reservoir at 100 kPa. Its gas
    // would then fill 1.143 times the cylinder, so 14.3 % of the mass leaves.
    const float p1 = p + (r.pressure - p) * k;
    if (!(p1 > 0.0f)) return 0.0f;  // a reservoir at no pressure: nothing to flow
    // The volume the cylinder's gas takes at the new pressure: less than the cylinder, gas came
    // in (the reservoir's pressure is then above the cylinder's); more, the part beyond the
    // cylinder went out.
    const float v1 = v * p / p1;
    float in = 0.0f;
    if (v1 < v) {
        in = (p1 / r.pressure) * r.density * (v - v1);
        // Temperature and energy are averages weighted by mass, so they must be worked out before
        // m grows. An empty cylinder that gains nothing would otherwise divide by 0. Gas that
        // leaves changes neither, as both are values of the gas that stays.
        if (m + in > 0.0f) {
            temp = (in * r.temperature + temp * m) / (m + in);
            h = (in * r.energy + h * m) / (m + in);
        }
        m += in;
    } else {
        // More can leave in one step than the cylinder holds: none is left then, never less.
        m = std::max(m - m * (v1 - v) / v, 0.0f);
    }
    p = p1;
    return in;
}

}  // namespace

// Sets the description only. Bore, volumes and compression ratio keep their former values until
// updateGeometry runs.
void DynoEngine::setDefaults() {
    crankRadius = 0.053175f;
    boreRadius = 0.049f;
    rodLength = 0.15f;
    clearanceVolume = 0.0001f;
    cylinders = 4.0f;
    burnTime = 0.003f;
    burnShortening = 0.00005f;
    airDensity = 1.2929f;
    specificHeat = 712.0f;
    ambientPressure = 101325.0f;
    exhaustPressure = 111457.5f;
    intakeTemperature = kTemperatureBase;
    backflowTemperature = kTemperatureBase;
    wallTemperature = 353.15f;
    heatTransferTime = 95.0f;
    mixtureEnergy = 1000000.0f;
    backflowEnergy = 0.0f;
    intake = DynoValve{};
    intake.base = 0.001f;
    // Written as closing time less opening time, in fractions of a cycle: the intake is open over
    // about the first quarter, the exhaust over most of the last.
    intake.duration = 0.25f - 0.001f;
    exhaust = DynoValve{};
    exhaust.base = 0.75f;
    exhaust.duration = 0.99f - 0.75f;
    // Just before 0.5, where the piston is back at the top after compression. The negative
    // increment moves the spark earlier as speed rises.
    sparkMin = 0.48f;
    sparkIncrement = -0.05f;
    sparkRpm0 = 2000.0f;
    sparkRpm1 = 5000.0f;
    turboRpmMul = 20.0f;
    turboRpmOpt = 85000.0f;
    turboBand = 0.0f;
    turboRange = 30000.0f;
    turboMaxPressure = 0.0f;
    turboWastePressure = 3.0f;
    mixtureRatio = 14.0f;
    maxFuelRate = 100.0f;
    maxAirRate = 100.0f;
    // The speed at which the crank pin moves at 45 m/s: for this crank radius 846 rad/s, or about
    // 8081 rpm.
    maxRpm = 45.0f / crankRadius * 30.0f / kPi;
    rpmLimit = 10000.0f;
    // The consumption limits read the last cycle's rates: a new description starts without them.
    fuelRate = 0.0f;
    airRate = 0.0f;
}

// A mixture ratio of 14 makes 14/15 of the charge air and 1/15 fuel, so the two fractions add up
// to 1. Densities scale with pressure from airDensity at 101325 Pa; temperature plays no part in
// them.
void DynoEngine::updateMixture() {
    airFraction = mixtureRatio / (mixtureRatio + 1.0f);
    fuelFraction = 1.0f / (mixtureRatio + 1.0f);
    ambientDensity = ambientPressure / 101325.0f * airDensity;
    exhaustDensity = exhaustPressure / 101325.0f * airDensity;
}

// The default dimensions give a piston area of 0.00754 m^2, a swept volume of 0.000802 m^3, a
// compression ratio of 9.02 and a displacement of about 3.2 litres.
void DynoEngine::updateGeometry() {
    bore = 2.0f * boreRadius;
    stroke = 2.0f * crankRadius;
    pistonArea = kPi * boreRadius * boreRadius;
    sweptVolume = pistonArea * stroke;
    maxVolume = sweptVolume + clearanceVolume;
    compressionRatio = maxVolume / clearanceVolume;
    displacement = sweptVolume * cylinders;
    ambientDensity = ambientPressure / 101325.0f * airDensity;
    exhaustDensity = exhaustPressure / 101325.0f * airDensity;
}

// Works from rpm and the description, so it must run after each change of speed and before
// resetCycle, which fills the cylinder from the charge values set here.
void DynoEngine::updateDerived() {
    updateMixture();

    // With the default timing 3500 rpm is halfway from 2000 to 5000, which puts the spark at 0.48
    // - 0.025 = 0.455 of the cycle.
    sparkTime = timingAt(sparkMin, sparkIncrement, sparkRpm0, sparkRpm1 - sparkRpm0, rpm);
    for (DynoValve* v : {&intake, &exhaust}) {
        v->openTime = timingAt(v->base, v->increment, 0.0f, v->range, rpm);
        v->closeTime = v->openTime + v->duration;
    }

    intakePressure = ambientPressure;
    intakeChargeTemperature = intakeTemperature;
    intakeChargeDensity = ambientDensity;
    intakeChargeEnergy = mixtureEnergy;

    if (turboRpmMul > 0.0f && turboRange > 0.0f) {
        // Distance of the turbo's speed from its best one. Boost is full inside turboBand and
        // falls in a line to nothing at turboRange: with the defaults 3500 rpm turns the turbo at
        // 70000, 15000 short, and f is 0.5.
        float e = std::fabs(rpm * turboRpmMul - turboRpmOpt);
        float f = 1.0f;
        if (e >= turboBand) f = turboRange > turboBand ? std::max(0.0f, 1.0f - (e - turboBand) / (turboRange - turboBand)) : 0.0f;
        float p = std::min(f * turboMaxPressure, turboWastePressure);
        // The pressure rise is split evenly between temperature and density, so pressure still
        // equals their product up to a constant. A boost p of 0.44 gives k = 1.2: pressure times
        // 1.44, the other two times 1.2.
        float k = std::sqrt(p + 1.0f);
        intakePressure *= k * k;
        intakeChargeTemperature *= k;
        intakeChargeDensity *= k;
    }

    // fuelRate comes from the last cycle simulated, which during a table build belongs to the
    // speed before this one. A rate of 125 against a limit of 100 cuts the energy to 80 %; the air
    // limit below cuts the intake pressure in the same way.
    if (maxFuelRate > 0.0f && fuelRate > maxFuelRate) intakeChargeEnergy = mixtureEnergy * maxFuelRate / fuelRate;
    if (maxAirRate > 0.0f && airRate > maxAirRate) intakePressure *= maxAirRate / airRate;

    // At the default shortening 6000 rpm takes off 30 %, so 0.003 s becomes 0.0021 s. The cap of
    // 0.9 leaves a tenth of burnTime at high speed, which matters because stepCrank divides by
    // this length.
    burnLength = (1.0f - std::min(rpm * burnShortening, 0.9f)) * burnTime;
}

namespace {

// Piston pin distance from the crank axis (m) at a crank angle; the root never goes below 0.
float pistonAt(float r, float rod, float theta) {
    float s = r * std::sin(theta);
    return r * std::cos(theta) + std::sqrt(std::max(rod * rod - s * s, 0.0f));
}

}  // namespace

void DynoEngine::placePiston() {
    pistonX = pistonAt(crankRadius, rodLength, theta);
    // At theta 0 the pin is at rodLength + crankRadius and only clearanceVolume is left; half a
    // turn later the whole stroke is added, which makes maxVolume.
    volume = (rodLength + crankRadius - pistonX) * pistonArea + clearanceVolume;
}

// Starts at the top of the stroke with the clearance volume full of fresh charge. This state is
// artificial, which is why buildTable runs further cycles before it accepts a result.
void DynoEngine::resetCycle() {
    theta = 0.0f;
    placePiston();
    mass = volume * intakeChargeDensity;
    pressure = intakePressure;
    temperature = intakeChargeTemperature;
    energy = intakeChargeEnergy;
    time = 0.0f;
    burn = 0.0f;
    intakeArea = 0.0f;
    exhaustArea = 0.0f;
    work = 0.0f;
    fuelMass = 0.0f;
    airMass = 0.0f;
    heatLost = 0.0f;
}

// Each step runs in a fixed order: close a finished cycle, move the piston, compress or expand,
// burn, let gas through the valves, lose heat to the wall, then add up the work. Every stage works
// on the pressure and temperature left by the one before.
void DynoEngine::stepCrank(int steps) {
    const Reservoir inlet{intakePressure, intakeChargeDensity, intakeChargeTemperature, intakeChargeEnergy};
    const Reservoir outlet{exhaustPressure, exhaustDensity, backflowTemperature, backflowEnergy};
    for (int n = 0; n < steps; ++n) {
        // Kept from before the step, because the gas law, the burn progress and the work all need
        // the change across it.
        const float v0 = volume, p0 = pressure, t0 = temperature, b0 = burn;

        time += dt;
        if (time >= cycleTime) {
            ++cycleCount;
            // The remainder is carried over instead of starting at 0, so time stays in line with
            // theta. The work of the step that crosses the boundary counts toward the new cycle.
            time -= cycleTime;
            const float w = work;  // J
            work = 0.0f;
            const float vd = sweptVolume;  // Vmax - Vmin
            meanEffectivePressure = w / vd;
            torque = vd * meanEffectivePressure * cylinders * 0.125f;
            grossPower = vd * (rpm * kRevsPerSecondPerRpm) * meanEffectivePressure * cylinders;
            // Grows with the cube of speed: 4320 W at 6000 rpm.
            frictionLoss = rpm * rpm * rpm * kFrictionPerRpm3;
            netPower = grossPower - frictionLoss;
            horsepower = netPower * kWattsToHp;
        }

        theta += dt * omega;
        if (theta > kFourPi) theta -= kFourPi;
        placePiston();

        // Adiabatic: pressure with volume^-1.3, temperature with volume^-0.3.
        const float ratio = v0 / volume;
        // Halving the volume gives a ratio of 2: temperature rises by 2^0.3 = 1.23 and pressure by
        // 2.46.
        const float heating = std::pow(ratio, kGammaMinusOne);  // ratio^1.3 = ratio x ratio^0.3
        pressure = p0 * ratio * heating;
        temperature = t0 * heating;

        // Valve times are fractions of a cycle and become seconds here. A closed valve may still
        // have an area, so gas can leak through it; the flow below depends on the area alone.
        intakeArea = inWindow(time, intake.openTime * cycleTime, intake.closeTime * cycleTime) ? intake.areaOpen : intake.areaClosed;
        exhaustArea = inWindow(time, exhaust.openTime * cycleTime, exhaust.closeTime * cycleTime) ? exhaust.areaOpen : exhaust.areaClosed;

        // The burn runs for burnLength from the spark (a spark time outside the cycle is taken
        // modulo the cycle); its progress is the time since the spark, also where the burn runs
        // on into the next cycle.
        const float s = (sparkTime - std::floor(sparkTime)) * cycleTime;
        // An end past the cycle is wrapped so that inWindow sees a window crossing the boundary.
        // In a cycle of 0.02 s, a spark at 0.019 s with a burn of 0.0021 s ends at 0.0011 s; at
        // 0.0005 s the time since the spark is 0.0015 s and burn is 0.71.
        float e = s + burnLength;
        if (e > cycleTime) e -= cycleTime;
        if (inWindow(time, s, e)) {
            float since = time - s;
            if (since < 0.0f) since += cycleTime;
            burn = since / burnLength;
        } else {
            // On the first step after the window the rest of the charge burns at once, so the full
            // energy is released whatever the step size. A burn that had not begun stays at 0.
            burn = b0 > 0.0f ? 1.0f : 0.0f;
        }
        if (burn > 0.0f) {
            // Only the share burnt in this step heats the gas: a tenth of 1000000 J/kg at a
            // specific heat of 712 adds 140 K. The volume is fixed here, so pressure rises in the
            // same proportion.
            const float t1 = temperature + (burn - b0) * energy / specificHeat;
            pressure *= t1 / temperature;
            temperature = t1;
            if (burn >= 1.0f) {
                // The charge is spent. Energy returns only with gas that flows in, so the next
                // burn depends on the intake.
                burn = 0.0f;
                energy = 0.0f;
            }
        }

        if (intakeArea > 0.0f) {
            // Gas pushed back out through the intake returns 0, so it is not taken off the air and
            // fuel totals.
            const float in = flowThrough(intakeArea, dt, inlet, pressure, volume, mass, temperature, energy);
            airMass += in * airFraction;
            fuelMass += in * fuelFraction;
        }
        // The returned mass is dropped: exhaust that flows back is not fresh charge, though it
        // does dilute the energy in the cylinder.
        if (exhaustArea > 0.0f) flowThrough(exhaustArea, dt, outlet, pressure, volume, mass, temperature, energy);

        const float c = std::min(dt / heatTransferTime, 1.0f);
        const float dT = temperature - wallTemperature;
        // Loss grows with the square of the difference and keeps its sign, so gas colder than the
        // wall is warmed. For 500 K and c = 0.001 it is 250 K. The next line stops it at the wall
        // temperature, which a large c would overshoot.
        float q = c * dT * std::fabs(dT);
        if (c * std::fabs(dT) > 1.0f) q = dT;
        heatLost += q;
        pressure *= (temperature - q) / temperature;
        temperature -= q;

        // Mean pressure over the step times the change in volume, so compression takes work away
        // and expansion gives it back.
        work += (p0 + pressure) * 0.5f * (volume - v0);
    }
}

void DynoEngine::simulateCycle() {
    fuelMass = 0.0f;
    airMass = 0.0f;
    heatLost = 0.0f;
    cycleCount = 0;
    // Steps singly so that it stops right after the cycle closes. The limit ends the loop if time
    // cannot reach cycleTime, for example when dt is not a number.
    for (int n = 0; cycleCount == 0 && n < kMaxStepsPerCycle; ++n) stepCrank(1);
    ++cyclesSimulated;
    fuelRate = fuelMass / cycleTime * cylinders;
    airRate = airMass / cycleTime * cylinders;
    // Charge drawn in, compared with the swept volume filled at airDensity.
    volumetricEfficiency = (airMass + fuelMass) / (sweptVolume * airDensity);
    specificFuelConsumption = horsepower > 0.0f ? fuelRate * kLbPerKgHour / horsepower : 0.0f;
    heatLossRate = heatLost / cycleTime;
}

// Writes into the set chosen by tableSet, with entry i holding the speed i * step. The gas state
// and the peak values are shared by both sets, so a second build overwrites the peaks of the
// first.
void DynoEngine::buildTable(int step) {
    step = std::max(step, 1);
    maxGrossPower = rpmMaxGrossPower = 0.0f;
    maxNetPower = rpmMaxNetPower = maxHorsepower = 0.0f;
    maxMeanEffectivePressure = torqueAtMaxMep = rpmMaxMep = 0.0f;

    // Clamped before the cast, since a float outside the range of int has no defined conversion.
    const float top = std::isfinite(maxRpm) ? std::clamp(maxRpm, 0.0f, kMaxRpm) : 0.0f;
    const int count = static_cast<int>(top) / step;
    std::vector<float>& torques = torqueTable[tableSet];
    std::vector<float>& powers = powerTable[tableSet];
    torques.assign(static_cast<std::size_t>(std::max(count, 0)), 0.0f);
    powers.assign(torques.size(), 0.0f);
    tableStep[tableSet] = step;

    // Entry 0 stays at 0, because a speed of 0 would make the cycle infinitely long. A top of 8081
    // with a step of 100 gives 80 entries, the last at 7900 rpm.
    for (int i = 1; i < count; ++i) {
        rpm = static_cast<float>(i * step);
        theta = 0.0f;
        time = 0.0f;
        // At 6000 rpm the cycle lasts 0.02 s and omega is 628 rad/s, which together make the 4 pi
        // that theta wraps at.
        cycleTime = 1.0f / (rpm * kCyclesPerRpm);
        omega = rpm * Drivetrain::kRpmToRadPerSecond;
        crankPinSpeed = omega * crankRadius;
        updateDerived();
        dt = cycleTime * kStepFraction;
        resetCycle();
        simulateCycle();
        lastCycles = 1;
        // Each turn compares one more cycle with the remembered pressure, which moves 60 % of the
        // way toward each new value until two agree within 5 %.
        for (int turn = 0; turn < kMaxTurns; ++turn) {
            const float remembered = meanEffectivePressure;
            simulateCycle();
            ++lastCycles;
            const float now = meanEffectivePressure;
            if (std::fabs(remembered - now) < kConvergence * std::fabs(now)) break;
            // Remembered 800 kPa and a new 1000 kPa give 920 kPa to compare with next. The blend
            // steers only this test and the recorded mean pressure; the gas in the cylinder
            // carries on unaffected.
            meanEffectivePressure = 0.4f * remembered + 0.6f * now;
        }

        if (grossPower > maxGrossPower) {
            maxGrossPower = grossPower;
            rpmMaxGrossPower = rpm;
        }
        // The peaks start at 0, so an engine whose friction always exceeds its output reports no
        // net power and no speed for it.
        if (netPower > maxNetPower) {
            maxNetPower = netPower;
            rpmMaxNetPower = rpm;
            maxHorsepower = netPower * kWattsToHp;
        }
        if (meanEffectivePressure > maxMeanEffectivePressure) {
            maxMeanEffectivePressure = meanEffectivePressure;
            torqueAtMaxMep = torque;
            rpmMaxMep = rpm;
        }
        torques[static_cast<std::size_t>(i)] = torque;
        powers[static_cast<std::size_t>(i)] = netPower;
    }
    // From here these members hold the peaks of the table, not the values at the last speed.
    torque = torqueAtMaxMep;
    grossPower = maxGrossPower;
    netPower = maxNetPower;
}

// Follows the same rise and fall around turboRpmOpt as updateDerived, so a change to that shape
// has to be made in both. An engine with no turbo pressure, as setDefaults leaves it, gives 0.
float DynoEngine::turboFactor(float speed) const {
    if (!(turboRpmMul > 0.0f) || !(turboRange > 0.0f) || !(turboMaxPressure > 0.0f) || !(turboWastePressure > 0.0f)) return 0.0f;
    const float full = std::sqrt(std::min(turboMaxPressure, turboWastePressure)) - 1.0f;
    // A boost limit of exactly 1 leaves nothing to divide by: no boost to hear.
    if (std::fabs(full) < 1e-6f) return 0.0f;
    float e = std::fabs(speed * turboRpmMul - turboRpmOpt);
    float f = 1.0f;
    if (e >= turboBand) f = turboRange > turboBand ? std::max(0.0f, 1.0f - (e - turboBand) / (turboRange - turboBand)) : 0.0f;
    float p = std::min(f * turboMaxPressure, turboWastePressure);
    float factor = (std::sqrt(p + 1.0f) - 1.0f) / full;
    return std::isfinite(factor) ? factor : 0.0f;
}

// Returns the text of the first fault found, or null. The comparisons are written so that a
// non-number fails them.
const char* DynoEngine::checkDescription() const {
    if (!within(boreRadius, kMaxBore * 0.5f)) return "\"bore\" is not above 0 and at most 10 m";
    // A crank no longer than the rod keeps the square root in pistonAt real at every angle.
    if (!within(crankRadius, rodLength)) return "\"stroke\" is not above 0 and at most twice the connecting rod (0.3 m)";
    if (!positive(clearanceVolume)) return "\"Vmin\" is not a positive number";
    if (!within(cylinders, kMaxCylinders)) return "\"cylinders\" is not above 0 and at most 1000";
    if (!within(burnTime, kMaxBurnTime)) return "\"time_burn\" is not above 0 and at most 10 s";
    if (!within(intakeTemperature, kMaxIntakeTemperature)) return "\"intercooling\" gives no intake temperature above 0 and at most 10000 K";
    if (!notNegative(mixtureEnergy) || mixtureEnergy > kMaxEnergy) return "\"mixture_H\" is not between 0 and 1e9 J/kg";
    if (!notNegative(intake.areaClosed) || !notNegative(intake.areaOpen)) return "\"in_min\" or \"in_max\" is negative or not a number";
    if (!notNegative(exhaust.areaClosed) || !notNegative(exhaust.areaOpen)) return "\"out_min\" or \"out_max\" is negative or not a number";
    if (!finite(intake.base) || !finite(intake.duration)) return "\"time_in_open\" or \"time_in_close\" is not a number";
    if (!finite(exhaust.base) || !finite(exhaust.duration)) return "\"time_out_open\" or \"time_out_close\" is not a number";
    if (!finite(sparkMin) || !finite(sparkIncrement) || !finite(sparkRpm0) || !finite(sparkRpm1)) return "a spark timing value is not a number";
    if (!finite(turboRpmMul) || !finite(turboRpmOpt) || !finite(turboRange)) return "a turbo speed is not a number";
    if (!notNegative(turboMaxPressure) || !notNegative(turboWastePressure) || turboMaxPressure > kMaxBoost || turboWastePressure > kMaxBoost)
        return "\"P_turbo_max\" or \"P_turbo_waste\" is not between 0 and 1000";
    if (!notNegative(mixtureRatio) || mixtureRatio > kMaxMixtureRatio) return "\"mixture_ratio\" is not between 0 and 1e6";
    if (!finite(maxFuelRate) || !finite(maxAirRate)) return "\"max_fuel_consumption\" or \"max_air_consumption\" is not a number";
    // These values come from updateGeometry. The second test catches a stroke so small beside
    // clearanceVolume that rounding loses it.
    if (!positive(sweptVolume) || !(maxVolume > clearanceVolume)) return "\"Vmin\" leaves no stroke to compress";
    if (!(compressionRatio <= kMaxCompression)) return "the compression ratio is above 1000";
    return nullptr;
}

namespace {

bool allFinite(const std::vector<float>& table) {
    return std::all_of(table.begin(), table.end(), [](float v) { return std::isfinite(v); });
}

}  // namespace

// The first fault found wins and later checks are skipped. summary is written only on success, so
// on failure the caller's copy is unchanged.
bool DynoEngine::calculate(float steps, float scriptMaxRpm, float nitroEnergy, float nitroCooling, DynoSummary* summary) {
    DynoSummary out;
    const char* fault = checkDescription();
    if (!fault && !(steps >= 1.0f)) fault = "the number of steps is below 1 or not a number";
    if (!fault && !std::isfinite(scriptMaxRpm)) fault = "\"maxRPM\" is not a number";
    if (!fault && (!std::isfinite(nitroEnergy) || !std::isfinite(nitroCooling))) fault = "\"nitro_H\" or \"nitro_cooling\" is not a number";
    const bool nitro = nitroEnergy > kNitroThreshold || nitroCooling > kNitroThreshold;
    // Tests the products before either is applied, so that out-of-range nitro is refused before
    // any table is built.
    if (!fault && nitro &&
        (!notNegative(nitroEnergy) || mixtureEnergy * nitroEnergy > kMaxEnergy || !within(kTemperatureBase * nitroCooling, kMaxIntakeTemperature)))
        fault = "\"nitro_H\" or \"nitro_cooling\" gives an energy or intake temperature out of range";
    if (!fault) {
        out.maxRpmDefaulted = !(scriptMaxRpm > 0.0f);
        maxRpm = out.maxRpmDefaulted ? 45.0f / crankRadius * 30.0f / kPi : scriptMaxRpm;
        if (!(maxRpm >= 1.0f && maxRpm <= kMaxRpm)) fault = "\"maxRPM\" is below 1 rpm or above 1000000 rpm";
    }

    if (!fault) {
        const int step = tableStepFor(maxRpm, steps);
        tableSet = 0;
        buildTable(step);
        if (!allFinite(torqueTable[0]) || !allFinite(powerTable[0])) fault = "the engine's cycle gives no finite torque";

        // Taken before the nitro build, which replaces the peak values these are read from.
        out.step = step;
        out.maxRpm = maxRpm;
        out.displacement = displacement;
        out.compression = compressionRatio;
        out.maxTorque = torqueAtMaxMep;
        out.rpmMaxTorque = rpmMaxMep;
        out.maxHp = maxHorsepower;
        out.rpmMaxHp = rpmMaxNetPower;

        intakeTemperature = kTemperatureBase;
        if (!fault && nitro) {
            mixtureEnergy *= nitroEnergy;
            intakeTemperature *= nitroCooling;
            updateMixture();
            updateGeometry();
            tableSet = 1;
            buildTable(step);
            tableSet = 0;
            if (!allFinite(torqueTable[1]) || !allFinite(powerTable[1])) fault = "the engine's cycle on nitro gives no finite torque";
            out.nitroSet = true;
        } else {
            // A nitro table from an earlier run would otherwise remain beside the new first table.
            torqueTable[1].clear();
            powerTable[1].clear();
            tableStep[1] = 0;
        }
    }

    if (fault) {
        // Drops both sets, so a failure on nitro leaves no first table behind either.
        clearTables();
        logError("DynoData.calcDyno: %s; no dyno tables made", fault);
        return false;
    }
    if (summary) *summary = out;
    return true;
}

int DynoEngine::tableStepFor(float maxRpm, float steps) {
    if (!(steps >= 1.0f) || !(maxRpm >= 1.0f && maxRpm <= kMaxRpm)) return 0;
    const int top = static_cast<int>(maxRpm);
    // For 8081 rpm and 80 steps this is 101, which gives 80 entries.
    int step = static_cast<int>(std::max(maxRpm / steps, 1.0f));  // steps may be +inf: 0 -> 1
    // Divides rounding up, so the number of entries comes out at or below the limit.
    if (top / step > kMaxTableEntries) step = (top + kMaxTableEntries - 1) / kMaxTableEntries;
    return step;
}

float DynoEngine::tableAt(const std::vector<float>& table, int step, float speed) {
    const int count = static_cast<int>(table.size());
    if (count < 2 || step < 1 || !(speed >= 0.0f)) return 0.0f;
    const float s = static_cast<float>(step);
    // Past the last entry the answer is 0, and leaving here also keeps the division below within
    // the range of int.
    if (speed >= static_cast<float>(count - 1) * s) return 0.0f;
    // The first i >= 1 with i x step > speed.
    int i = static_cast<int>(speed / s) + 1;
    while (i > 1 && static_cast<float>(i - 1) * s > speed) --i;
    while (i < count - 1 && static_cast<float>(i) * s <= speed) ++i;
    // With a step of 100 and a speed of 250, i is 3 and the result lies halfway between entries 2
    // and 3.
    const float a = table[static_cast<std::size_t>(i - 1)];
    const float b = table[static_cast<std::size_t>(i)];
    return a + (b - a) * (speed - static_cast<float>(i - 1) * s) / s;
}

void DynoEngine::clearTables() {
    for (int set = 0; set < kSets; ++set) {
        torqueTable[set].clear();
        powerTable[set].clear();
        tableStep[set] = 0;
    }
}

void applyDynoCurves(Drivetrain& drivetrain, const DynoEngine* engine) {
    // A single point makes curveAt return 0 everywhere, so without an engine or a table the car
    // has no torque.
    drivetrain.torqueCurve.assign(1, TorquePoint{});
    drivetrain.torque2Curve.assign(1, TorquePoint{});
    if (!engine) {
        drivetrain.peakRpm = 0.0f;
        return;
    }
    // Unlike the case of no engine, this leaves peakRpm as it was.
    if (!engine->hasTable(0)) return;
    const std::vector<float>& first = engine->torqueTable[0];
    // Without a nitro table the second curve repeats the first.
    const std::vector<float>& second = engine->hasTable(1) ? engine->torqueTable[1] : first;
    const float step = static_cast<float>(engine->tableStep[0]);
    drivetrain.torqueCurve.resize(first.size());
    drivetrain.torque2Curve.resize(first.size());
    for (std::size_t i = 0; i < first.size(); ++i) {
        const float speed = static_cast<float>(i) * step;
        drivetrain.torqueCurve[i] = {speed, first[i]};
        // One step serves both curves, because calculate builds the two tables with the same one.
        // Entries missing from a shorter second table count as 0.
        drivetrain.torque2Curve[i] = {speed, i < second.size() ? second[i] : 0.0f};
    }
    drivetrain.peakRpm = engine->rpmMaxMep;
}
