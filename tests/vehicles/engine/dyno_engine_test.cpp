// The dyno engine against what its cycle gives by hand: two fixture engines whose cycles reduce to
// closed forms (a pure pumping loop, and an ideal constant-volume cycle), the convergence of the
// cycles at each speed, the speed-dependent values, the table lookups, and descriptions that
// cannot make a cycle: refused with a line in "error.log", or clamped, never a non-number.
#include "vehicles/engine/dyno_engine.h"

#include "tests/vehicles/vehicles_fixture.h"
#include "vehicles/drivetrain/drivetrain.h"

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr double kPa = 101325.0;    // Pa, intake (ambient) pressure
constexpr double kPe = 111457.5;    // Pa, exhaust pressure
constexpr double kBoreRadius = 0.04, kCrankRadius = 0.04;
const double kVd = M_PI * kBoreRadius * kBoreRadius * 2.0 * kCrankRadius;  // m^3, 4.021239e-4

class DynoEngineTest : public VehicleTest {};

// Valves that pin the cylinder to the intake or exhaust pressure within each step while open
// (the flow step takes min(dt x area x 1000, 1) of the difference) and seal it while closed.
void pinnedValves(DynoEngine& e, float inOpen, float inClose, float outOpen, float outClose) {
    e.intake.areaClosed = e.exhaust.areaClosed = 0.0f;
    e.intake.areaOpen = e.exhaust.areaOpen = 1.0e6f;
    e.intake.base = inOpen;
    e.intake.duration = inClose - inOpen;
    e.exhaust.base = outOpen;
    e.exhaust.duration = outClose - outOpen;
}

void describe(DynoEngine& e, const std::function<void(DynoEngine&)>& change = {}) {
    e.setDefaults();
    if (change) change(e);
    e.updateMixture();
    e.updateGeometry();
}

// Speed (rpm), torque (N m) and net power (W) of one table entry, and the gross power that the
// power's tolerance is taken of.
struct Expected {
    double rpm, torque, power, gross;
};

// The cycle's results for a mean effective pressure: torque = Vd x mep x cylinders / 8, gross
// power = Vd x (rpm / 60) x mep x cylinders, net = gross - rpm^3 x 2e-8.
Expected fromMep(double rpm, double mep, double cylinders) {
    const double gross = kVd * (rpm / 60.0) * mep * cylinders;
    return {rpm, kVd * mep * cylinders * 0.125, gross - rpm * rpm * rpm * 2e-8, gross};
}

void expectTables(const DynoEngine& e, const std::vector<Expected>& expected, double tolerance) {
    ASSERT_EQ(e.torqueTable[0].size(), expected.size() + 1);
    EXPECT_EQ(e.torqueTable[0][0], 0.0f);
    EXPECT_EQ(e.powerTable[0][0], 0.0f);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const Expected& x = expected[i];
        EXPECT_DOUBLE_EQ(static_cast<double>(i + 1) * e.tableStep[0], x.rpm);
        EXPECT_NEAR(e.torqueTable[0][i + 1], x.torque, std::fabs(x.torque) * tolerance) << x.rpm << " rpm";
        EXPECT_NEAR(e.powerTable[0][i + 1], x.power, std::fabs(x.gross) * tolerance) << x.rpm << " rpm";
    }
}

// A pumping loop: no fuel energy; the intake pins the cylinder to 101325 Pa on the down stroke
// of the first turn (cycle 0 to 0.25), the exhaust to 111457.5 Pa on its up stroke (0.25 to
// 0.5), and the second turn is sealed. A charge at the wall's 353.15 K in a cylinder of
// compression ratio 1.1 loses next to no heat, so the sealed turn gives back what it takes, and
// the work of a cycle is (Pa - Pe) x Vd: mep = -10132.5 Pa, torque = -0.50931 N m per cylinder at
// every speed, net power = -0.50931 x 8 x rpm / 60 - rpm^3 x 2e-8 (-743.73 W at 3000 rpm).
TEST_F(DynoEngineTest, APumpingLoopCostsThePressureDifferenceOverTheStroke) {
    DynoEngine e;
    describe(e, [](DynoEngine& d) {
        d.boreRadius = kBoreRadius;
        d.crankRadius = kCrankRadius;
        d.clearanceVolume = 0.004f;
        d.cylinders = 1.0f;
        d.mixtureEnergy = 0.0f;
        d.intakeTemperature = 353.15f;
        d.maxFuelRate = d.maxAirRate = 0.0f;
        pinnedValves(d, 0.0f, 0.25f, 0.25f, 0.5f);
    });
    DynoSummary s;
    ASSERT_TRUE(e.calculate(6.0f, 6000.0f, 1.0f, 1.0f, &s));
    EXPECT_EQ(s.step, 1000);
    std::vector<Expected> expected;
    for (double rpm : {1000.0, 2000.0, 3000.0, 4000.0, 5000.0}) expected.push_back(fromMep(rpm, kPa - kPe, 1.0));
    EXPECT_NEAR(expected[2].torque, -0.50931, 1e-5);
    EXPECT_NEAR(expected[2].power, -743.73, 0.01);
    expectTables(e, expected, 0.003);

    // Nothing positive to find: the maxima stay at 0.
    EXPECT_EQ(s.maxTorque, 0.0f);
    EXPECT_EQ(s.rpmMaxTorque, 0.0f);
    EXPECT_EQ(s.maxHp, 0.0f);
    EXPECT_EQ(s.rpmMaxHp, 0.0f);
    EXPECT_FLOAT_EQ(s.displacement, static_cast<float>(kVd));
    EXPECT_NEAR(s.compression, (kVd + 0.004) / 0.004, 1e-5);
    EXPECT_EQ(e.lastCycles, 2) << "the first cycle is already the steady one";
}

// A constant-volume cycle with compression ratio 4 (Vmin = Vd / 3), charge energy 712000 J/kg
// and specific heat 712 J/(kg K), so the burn raises the temperature by 1000 K:
// - the exhaust (cycle 0.75 to 1) pins the up stroke to Pe; the cylinder's gas, more than twice
//   Pe when it opens, all leaves in the first step, so no residual gas is left;
// - the sealed down stroke expands the gas at Pe from Vmin to Vmax:
//   W1 = Pe Vmin (1 - CR^-0.3) / 0.3;
// - the intake, open only about bottom dead centre (0.245 to 0.255), fills the cylinder at Pa
//   with fresh charge at 293.15 K, at a volume that barely changes;
// - compression to Vmin: P2 = Pa CR^1.3, T2 = 293.15 CR^0.3 = 444.3 K,
//   W2 = -Pa Vmax (CR^0.3 - 1) / 0.3;
// - the spark at top dead centre (0.5) burns it within two or three steps: P3 = P2 (T2 + 1000) / T2;
// - expansion to Vmax: W3 = P3 Vmin (1 - CR^-0.3) / 0.3; the exhaust stroke W4 = -Pe Vd.
// mep = (W1 + W2 + W3 + W4) / Vd = 453361 Pa; four cylinders: torque 91.154 N m. The speeds are
// high so that the wall takes little heat (the fraction dt / 95 of the difference squared per
// step); the burn then lasts 0.1 x time_burn.
TEST_F(DynoEngineTest, AConstantVolumeCycleGivesItsWorkByHand) {
    const double vmin = kVd / 3.0, vmax = kVd + vmin, cr = vmax / vmin;
    const double p2 = kPa * std::pow(cr, 1.3), t2 = 293.15 * std::pow(cr, 0.3);
    const double p3 = p2 * (t2 + 712000.0 / 712.0) / t2;
    const double w = kPe * vmin * (1.0 - std::pow(cr, -0.3)) / 0.3 - kPa * vmax * (std::pow(cr, 0.3) - 1.0) / 0.3 +
                     p3 * vmin * (1.0 - std::pow(cr, -0.3)) / 0.3 - kPe * kVd;
    const double mep = w / kVd;
    ASSERT_NEAR(mep, 453361.0, 5.0);
    ASSERT_GT(p3 / std::pow(cr, 1.3), 2.0 * kPe) << "the fixture needs a blow-down";

    DynoEngine e;
    describe(e, [&](DynoEngine& d) {
        d.boreRadius = kBoreRadius;
        d.crankRadius = kCrankRadius;
        d.clearanceVolume = static_cast<float>(vmin);
        d.mixtureEnergy = 712000.0f;
        d.burnTime = 0.00018f;
        d.sparkMin = 0.5f;
        d.sparkIncrement = 0.0f;
        d.maxFuelRate = d.maxAirRate = 0.0f;
        pinnedValves(d, 0.245f, 0.255f, 0.75f, 1.0f);
    });
    DynoSummary s;
    ASSERT_TRUE(e.calculate(4.0f, 80000.0f, 1.0f, 1.0f, &s));
    EXPECT_EQ(s.step, 20000);
    std::vector<Expected> expected;
    for (double rpm : {20000.0, 40000.0, 60000.0}) expected.push_back(fromMep(rpm, mep, 4.0));
    EXPECT_NEAR(expected[0].torque, 91.154, 0.001);
    expectTables(e, expected, 0.01);

    EXPECT_EQ(e.lastCycles, 3) << "the first cycle starts from a cylinder without the blow-down";
    EXPECT_FLOAT_EQ(s.compression, 4.0f);
    EXPECT_FLOAT_EQ(s.displacement, static_cast<float>(4.0 * kVd));
}

// The largest mean effective pressure brings its torque and speed, the largest net power its
// horsepower and speed; the default engine has both inside its range.
TEST_F(DynoEngineTest, TheMaximaComeFromTheTables) {
    DynoEngine e;
    describe(e);
    DynoSummary s;
    ASSERT_TRUE(e.calculate(20.0f, 0.0f, 1.0f, 1.0f, &s));
    EXPECT_TRUE(s.maxRpmDefaulted);
    EXPECT_NEAR(s.maxRpm, 45.0 / 0.053175 * 30.0 / M_PI, 0.01) << "8081.2 rpm from the stroke";
    EXPECT_EQ(s.step, 404) << "8081.2 / 20, truncated";
    ASSERT_EQ(e.torqueTable[0].size(), 20u);
    std::size_t peakTorque = 0, peakPower = 0;
    for (std::size_t i = 1; i < 20; ++i) {
        if (e.torqueTable[0][i] > e.torqueTable[0][peakTorque]) peakTorque = i;
        if (e.powerTable[0][i] > e.powerTable[0][peakPower]) peakPower = i;
    }
    ASSERT_GT(peakTorque, 1u);
    ASSERT_LT(peakTorque, 19u);
    ASSERT_GT(peakPower, peakTorque);
    EXPECT_FLOAT_EQ(s.maxTorque, e.torqueTable[0][peakTorque]);
    EXPECT_FLOAT_EQ(s.rpmMaxTorque, static_cast<float>(peakTorque * 404));
    EXPECT_FLOAT_EQ(s.maxHp, e.powerTable[0][peakPower] * 0.001341f);
    EXPECT_FLOAT_EQ(s.rpmMaxHp, static_cast<float>(peakPower * 404));
    EXPECT_FLOAT_EQ(e.torque, s.maxTorque);
    EXPECT_FLOAT_EQ(e.netPower, e.powerTable[0][peakPower]);
}

// At each speed the cycles run until one agrees with the remembered mean effective pressure
// within 5 %; the remembered value then moves to 0.4 of itself plus 0.6 of the new one, at most
// ten times. Sealed cylinders: without fuel the charge warms toward the wall a little less each
// cycle and never settles within ten turns; with fuel it settles after a few. The table takes
// the last cycle's torque; the engine keeps the settled or the last blended pressure.
TEST_F(DynoEngineTest, CyclesRunUntilTwoAgreeAndAtMostElevenTimes) {
    struct Case {
        float rpm, energy;
    } cases[] = {{3000.0f, 0.0f}, {6000.0f, 1000000.0f}};
    std::vector<int> counts;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rpm);
        auto sealed = [&](DynoEngine& d) {
            d.intake.areaClosed = d.intake.areaOpen = 0.0f;
            d.exhaust.areaClosed = d.exhaust.areaOpen = 0.0f;
            d.mixtureEnergy = c.energy;
            d.maxRpm = 2.0f * c.rpm;
        };
        // The single speed, cycle by cycle, as the table's ladder starts it.
        DynoEngine twin;
        describe(twin, sealed);
        twin.rpm = c.rpm;
        twin.cycleTime = 1.0f / (c.rpm * 0.00833333f);
        twin.omega = c.rpm * 0.1047198f;
        twin.updateDerived();
        twin.dt = twin.cycleTime * 0.004329f;
        twin.resetCycle();
        std::vector<float> meps, torques;
        for (int i = 0; i < 11; ++i) {
            twin.simulateCycle();
            meps.push_back(twin.meanEffectivePressure);
            torques.push_back(twin.torque);
        }
        // The rule, replayed over those cycles.
        float remembered = meps[0];
        int cycles = 1;
        for (int turn = 0; turn < 10; ++turn) {
            const float now = meps[static_cast<std::size_t>(cycles)];
            ++cycles;
            if (std::fabs(remembered / now - 1.0f) < 0.05f) {
                remembered = now;
                break;
            }
            remembered = 0.4f * remembered + 0.6f * now;
        }
        counts.push_back(cycles);

        DynoEngine e;
        describe(e, sealed);
        e.buildTable(static_cast<int>(c.rpm));
        ASSERT_EQ(e.torqueTable[0].size(), 2u);
        EXPECT_EQ(e.lastCycles, cycles);
        EXPECT_NEAR(e.meanEffectivePressure, remembered, std::fabs(remembered) * 1e-5f);
        EXPECT_NEAR(e.torqueTable[0][1], torques[static_cast<std::size_t>(cycles - 1)], std::fabs(torques[0]) * 1e-5f);
        EXPECT_NEAR(e.maxMeanEffectivePressure, std::max(remembered, 0.0f), std::fabs(remembered) * 1e-5f);
    }
    EXPECT_EQ(counts[0], 11) << "never settled";
    EXPECT_LT(counts[1], 11) << "settled";
    EXPECT_GT(counts[1], 2) << "after blending";
}

TEST_F(DynoEngineTest, SpeedDependentValuesFollowTheSpeed) {
    DynoEngine e;
    describe(e);
    struct Case {
        float rpm, spark, burn;
    } cases[] = {
        {1000.0f, 0.48f, 0.95f * 0.003f},   // below time_spark_RPM0: time_spark_min
        {3500.0f, 0.455f, 0.825f * 0.003f}, // halfway: min + inc / 2; burn (1 - rpm x 5e-5) x time_burn
        {6000.0f, 0.43f, 0.7f * 0.003f},    // above time_spark_RPM1: min + inc
        {30000.0f, 0.43f, 0.1f * 0.003f},   // the burn shortens by at most 0.9
    };
    for (const Case& c : cases) {
        e.rpm = c.rpm;
        e.updateDerived();
        EXPECT_NEAR(e.sparkTime, c.spark, 1e-6f) << c.rpm;
        EXPECT_NEAR(e.burnLength, c.burn, 1e-8f) << c.rpm;
        EXPECT_FLOAT_EQ(e.intake.openTime, 0.001f);
        EXPECT_FLOAT_EQ(e.intake.closeTime, 0.25f);
        EXPECT_FLOAT_EQ(e.exhaust.openTime, 0.75f);
        EXPECT_FLOAT_EQ(e.exhaust.closeTime, 0.99f);
    }

    // Without boost the intake charge is the ambient one and the turbo is silent.
    e.rpm = 4250.0f;
    e.updateDerived();
    EXPECT_FLOAT_EQ(e.intakePressure, 101325.0f);
    EXPECT_FLOAT_EQ(e.intakeChargeTemperature, 293.15f);
    EXPECT_FLOAT_EQ(e.intakeChargeDensity, 1.2929f);
    EXPECT_EQ(e.turboFactor(4250.0f), 0.0f);

    // Boost p = min(f x P_turbo_max, P_turbo_waste) with f = 1 - |rpm x 20 - 85000| / 30000:
    // pressure x (p + 1), temperature and density x sqrt(p + 1).
    e.turboMaxPressure = 0.5f;
    struct Boost {
        float rpm, p;
    } boosts[] = {{4250.0f, 0.5f}, {5000.0f, 0.25f}, {3500.0f, 0.25f}, {6000.0f, 0.0f}};
    for (const Boost& b : boosts) {
        e.rpm = b.rpm;
        e.updateDerived();
        EXPECT_NEAR(e.intakePressure, 101325.0f * (1.0f + b.p), 0.05f) << b.rpm;
        EXPECT_NEAR(e.intakeChargeTemperature, 293.15f * std::sqrt(1.0f + b.p), 1e-3f) << b.rpm;
        EXPECT_NEAR(e.intakeChargeDensity, 1.2929f * std::sqrt(1.0f + b.p), 1e-5f) << b.rpm;
    }
    e.turboWastePressure = 0.2f;
    e.rpm = 4250.0f;
    e.updateDerived();
    EXPECT_NEAR(e.intakePressure, 101325.0f * 1.2f, 0.05f) << "the waste gate limits the boost";

    // The sound's boost: (sqrt(p + 1) - 1) / (sqrt(min(max, waste)) - 1).
    e.turboMaxPressure = 4.0f;
    e.turboWastePressure = 3.0f;
    EXPECT_NEAR(e.turboFactor(4250.0f), 1.0f / (std::sqrt(3.0f) - 1.0f), 1e-5f);
    EXPECT_NEAR(e.turboFactor(5000.0f), (std::sqrt(3.0f) - 1.0f) / (std::sqrt(3.0f) - 1.0f), 1e-5f);
    e.turboWastePressure = 1.0f;
    EXPECT_EQ(e.turboFactor(4250.0f), 0.0f) << "nothing to divide by";

    // Over the consumption limits, the charge's energy or the intake pressure scales down.
    e.turboMaxPressure = 0.0f;
    e.fuelRate = 200.0f;
    e.airRate = 400.0f;
    e.updateDerived();
    EXPECT_FLOAT_EQ(e.intakeChargeEnergy, 500000.0f);
    EXPECT_FLOAT_EQ(e.intakePressure, 101325.0f * 0.25f);
    e.maxFuelRate = e.maxAirRate = 0.0f;
    e.updateDerived();
    EXPECT_FLOAT_EQ(e.intakeChargeEnergy, 1000000.0f);
    EXPECT_FLOAT_EQ(e.intakePressure, 101325.0f);
}

TEST(DynoTable, LooksUpLinearlyBetweenEntries) {
    const std::vector<float> t = {0.0f, 10.0f, 30.0f, 20.0f};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float rpm, expected;
    } cases[] = {
        {-1.0f, 0.0f}, {0.0f, 0.0f},    {50.0f, 5.0f}, {100.0f, 10.0f}, {150.0f, 20.0f},
        {250.0f, 25.0f}, {299.0f, 20.1f}, {300.0f, 0.0f}, {1e9f, 0.0f},  {nan, 0.0f},
    };
    for (const Case& c : cases) EXPECT_NEAR(DynoEngine::tableAt(t, 100, c.rpm), c.expected, 1e-4f) << c.rpm;
    EXPECT_EQ(DynoEngine::tableAt({}, 100, 50.0f), 0.0f);
    EXPECT_EQ(DynoEngine::tableAt({5.0f}, 100, 0.0f), 0.0f);
    EXPECT_EQ(DynoEngine::tableAt(t, 0, 50.0f), 0.0f);
}

TEST(DynoTable, StepsAreWholeRpmWithinTheLimits) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float maxRpm, steps;
        int step;
    } cases[] = {
        {8081.2f, 20.0f, 404},   {8081.2f, 9000.0f, 1}, {8081.2f, inf, 1},
        {1e6f, 1e9f, 62},        // 16384 entries at most: 1000000 / 62 = 16129
        {1e6f, 16384.0f, 62},    {100.0f, 1.0f, 100},  {100.0f, 0.5f, 0},
        {100.0f, 0.0f, 0},       {100.0f, -3.0f, 0},   {100.0f, nan, 0},
        {0.5f, 10.0f, 0},        {2e6f, 10.0f, 0},     {nan, 10.0f, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(DynoEngine::tableStepFor(c.maxRpm, c.steps), c.step) << c.maxRpm << " / " << c.steps;
}

// More steps than rpm: a step of 1 rpm.
TEST_F(DynoEngineTest, MoreStepsThanRpmGiveOneRpmSteps) {
    DynoEngine e;
    describe(e);
    DynoSummary s;
    ASSERT_TRUE(e.calculate(100.0f, 40.0f, 1.0f, 1.0f, &s));
    EXPECT_EQ(s.step, 1);
    EXPECT_EQ(e.torqueTable[0].size(), 40u);
    EXPECT_FALSE(e.hasTable(1));
}

TEST_F(DynoEngineTest, NitroBuildsTheSecondSetAndWithoutItTheSecondSetGoes) {
    DynoEngine e;
    describe(e);
    e.intakeTemperature = 293.15f * 0.9f;  // an intercooler: the nitro set goes without it
    DynoSummary s;
    ASSERT_TRUE(e.calculate(10.0f, 6000.0f, 1.5f, 1.0f, &s));
    EXPECT_TRUE(s.nitroSet);
    ASSERT_TRUE(e.hasTable(1));
    EXPECT_EQ(e.tableStep[1], e.tableStep[0]);
    ASSERT_EQ(e.torqueTable[1].size(), e.torqueTable[0].size());
    for (std::size_t i = 2; i < e.torqueTable[0].size(); ++i) EXPECT_GT(e.torqueTable[1][i], e.torqueTable[0][i]) << i;
    EXPECT_FLOAT_EQ(e.mixtureEnergy, 1500000.0f);
    EXPECT_FLOAT_EQ(e.intakeTemperature, 293.15f);
    // The summary is set 0's even though the engine's maxima are now the nitro set's.
    EXPECT_LT(s.maxTorque, e.torqueAtMaxMep);

    describe(e);
    ASSERT_TRUE(e.calculate(10.0f, 6000.0f, 1.0f, 1.0f, &s));
    EXPECT_FALSE(s.nitroSet);
    EXPECT_FALSE(e.hasTable(1)) << "an old nitro set would give the car a curve of another engine";
    EXPECT_TRUE(e.hasTable(0));
}

TEST(DynoCurves, ACarTakesTheTablesAsItsCurves) {
    DynoEngine e;
    e.torqueTable[0] = {0.0f, 100.0f, 150.0f};
    e.tableStep[0] = 500;
    e.rpmMaxMep = 1000.0f;
    Drivetrain d;
    applyDynoCurves(d, &e);
    ASSERT_EQ(d.torqueCurve.size(), 3u);
    ASSERT_EQ(d.torque2Curve.size(), 3u);
    EXPECT_FLOAT_EQ(d.torqueCurve[2].rpm, 1000.0f);
    EXPECT_FLOAT_EQ(d.torqueCurve[2].value, 150.0f);
    EXPECT_FLOAT_EQ(d.torque2Curve[1].value, 100.0f) << "no nitro set: the first again";
    EXPECT_FLOAT_EQ(d.peakRpm, 1000.0f);
    EXPECT_FLOAT_EQ(d.torqueAt(750.0f), 125.0f);

    e.torqueTable[1] = {0.0f, 200.0f, 300.0f};
    applyDynoCurves(d, &e);
    EXPECT_FLOAT_EQ(d.torque2Curve[2].value, 300.0f);
    EXPECT_FLOAT_EQ(d.torqueCurve[2].value, 150.0f);

    e.clearTables();
    d.peakRpm = 3000.0f;
    applyDynoCurves(d, &e);
    ASSERT_EQ(d.torqueCurve.size(), 1u);
    EXPECT_EQ(d.torqueCurve[0].rpm, 0.0f);
    EXPECT_EQ(d.torqueCurve[0].value, 0.0f);
    ASSERT_EQ(d.torque2Curve.size(), 1u);
    EXPECT_FLOAT_EQ(d.peakRpm, 3000.0f);
    applyDynoCurves(d, nullptr);
    EXPECT_EQ(d.torqueCurve.size(), 1u);
    EXPECT_EQ(d.peakRpm, 0.0f);
}

// A car's drivetrain finds its dyno engine by handle, and nothing once the engine is gone.
TEST(DynoCurves, ADrivetrainFindsItsEngineOnlyWhileItLives) {
    auto* e = new DynoEngine;
    e->handle = handles().add(e, DynoEngine::kHandleKind);
    ASSERT_NE(e->handle, 0u);
    Drivetrain d;
    EXPECT_EQ(d.dynoEngine(), nullptr);
    d.dyno = e->handle;
    EXPECT_EQ(d.dynoEngine(), e);
    handles().remove(e->handle);
    delete e;
    EXPECT_EQ(d.dynoEngine(), nullptr);
}

// One crank step across bottom dead centre, where the volume is the same before and after, at
// the wall's temperature and without fuel: only the open intake acts. It moves the pressure the
// fraction k = dt x area x 1000 toward the intake's; gas that comes in is the intake density x
// the volume the cylinder's gas gave up, V (P1 - P0) / P1, at P1 / Pa; gas that goes out
// takes the share (P0 / P1 - 1) of the mass.
TEST_F(DynoEngineTest, AnOpenValveMovesThePressureAndTheMassByTheFlowStep) {
    for (double p0 : {50000.0, 200000.0}) {
        SCOPED_TRACE(p0);
        DynoEngine e;
        describe(e, [](DynoEngine& d) {
            d.mixtureEnergy = 0.0f;
            d.intakeTemperature = 353.15f;
            d.exhaust.areaClosed = d.exhaust.areaOpen = 0.0f;
        });
        e.rpm = 3000.0f;
        e.cycleTime = 0.04f;
        e.omega = 3000.0f * 0.1047198f;
        e.updateDerived();
        e.intake.openTime = 0.0f;
        e.intake.closeTime = 1.0f;
        e.dt = e.cycleTime * 0.004329f;
        e.resetCycle();
        const double step = static_cast<double>(e.dt) * e.omega;
        e.theta = static_cast<float>(M_PI - step / 2.0);
        const double r = 0.053175, rod = 0.15, area = M_PI * 0.049 * 0.049;
        const double x = r * std::cos(M_PI + step / 2.0) + std::sqrt(rod * rod - std::pow(r * std::sin(M_PI + step / 2.0), 2.0));
        const double v = (rod + r - x) * area + 0.0001;
        e.volume = static_cast<float>(v);
        e.pressure = static_cast<float>(p0);
        e.temperature = 353.15f;
        e.mass = 0.0005f;
        e.time = 0.3f * e.cycleTime;
        e.stepCrank(1);

        const double k = static_cast<double>(e.dt) * 0.8 * 1000.0;
        const double p1 = p0 + (kPa - p0) * k;
        const double m1 = p1 > p0 ? 0.0005 + (p1 / kPa) * 1.2929 * (v - v * p0 / p1) : 0.0005 * (1.0 - (p0 / p1 - 1.0));
        EXPECT_NEAR(e.volume, v, v * 1e-6);
        EXPECT_NEAR(e.pressure, p1, p1 * 1e-5);
        EXPECT_NEAR(e.mass, m1, m1 * 1e-5);
        EXPECT_NEAR(e.temperature, 353.15, 1e-3);
        EXPECT_NEAR(e.airMass, p1 > p0 ? (m1 - 0.0005) * 14.0 / 15.0 : 0.0, m1 * 1e-5) << "fresh air counts only coming in";
    }
}

// A burn that starts late in a cycle goes on into the next one and burns the whole charge.
TEST_F(DynoEngineTest, ABurnAcrossTheEndOfACycleBurnsTheWholeCharge) {
    DynoEngine e;
    describe(e, [](DynoEngine& d) {
        d.intake.areaClosed = d.intake.areaOpen = 0.0f;
        d.exhaust.areaClosed = d.exhaust.areaOpen = 0.0f;
        d.sparkMin = 0.97f;
        d.sparkIncrement = 0.0f;
        d.burnTime = 0.004f;  // at 2000 rpm: 0.9 x 0.004 s = 0.06 of a cycle
    });
    e.rpm = 2000.0f;
    e.cycleTime = 0.06f;
    e.omega = 2000.0f * 0.1047198f;
    e.updateDerived();
    e.dt = e.cycleTime * 0.004329f;
    e.resetCycle();
    double raised = 0.0;  // K the burn added, from the energy it used
    while (e.cycleCount == 0 || e.time < 0.05f * e.cycleTime) {
        const float h = e.energy, b = e.burn;
        e.stepCrank(1);
        if (e.burn > b || (b > 0.0f && e.burn == 0.0f)) raised += ((e.burn > b ? e.burn : 1.0f) - b) * h / 712.0;
    }
    EXPECT_EQ(e.energy, 0.0f) << "the charge is burnt";
    EXPECT_EQ(e.burn, 0.0f);
    EXPECT_NEAR(raised, 1000000.0 / 712.0, 1.0);
}

// Gas that leaves faster than the cylinder holds it (a valve opening on a high pressure) leaves
// none behind, never a negative mass.
TEST_F(DynoEngineTest, AValveNeverLetsOutMoreThanTheCylinderHolds) {
    DynoEngine e;
    describe(e, [](DynoEngine& d) {
        d.exhaust.areaOpen = 1.0e6f;
        d.exhaust.base = 0.52f;  // right after the spark
        d.exhaust.duration = 0.2f;
        d.sparkMin = 0.47f;
        d.sparkIncrement = 0.0f;
    });
    e.rpm = 1000.0f;
    e.cycleTime = 0.12f;
    e.omega = 1000.0f * 0.1047198f;
    e.updateDerived();
    e.dt = e.cycleTime * 0.004329f;
    e.resetCycle();
    float lowest = e.mass;
    for (int i = 0; i < 3 * 232; ++i) {
        e.stepCrank(1);
        lowest = std::min(lowest, e.mass);
        ASSERT_TRUE(std::isfinite(e.pressure) && std::isfinite(e.temperature)) << i;
        ASSERT_GT(e.temperature, 0.0f) << i;
    }
    EXPECT_GE(lowest, 0.0f);
    DynoSummary s;
    describe(e, [](DynoEngine& d) {
        d.exhaust.areaOpen = 1.0e6f;
        d.exhaust.base = 0.52f;
        d.exhaust.duration = 0.2f;
    });
    EXPECT_TRUE(e.calculate(10.0f, 6000.0f, 1.0f, 1.0f, &s));
}

// Descriptions that cannot make a cycle are refused whole, naming the value; the rest are
// simulated, and no table ever holds a non-number.
TEST_F(DynoEngineTest, DegenerateDescriptionsAreRefusedOrClampedNeverNonNumbers) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        std::function<void(DynoEngine&)> change;
        float steps, maxRpm, nitroH, nitroCooling;
        const char* refusal;  // null: built
    } cases[] = {
        {"zero bore", [](DynoEngine& d) { d.boreRadius = 0.0f; }, 10, 6000, 1, 1, "\"bore\""},
        {"NaN bore", [nan](DynoEngine& d) { d.boreRadius = nan; }, 10, 6000, 1, 1, "\"bore\""},
        {"infinite bore", [inf](DynoEngine& d) { d.boreRadius = inf; }, 10, 6000, 1, 1, "\"bore\""},
        {"huge bore", [](DynoEngine& d) { d.boreRadius = 1e18f; }, 10, 6000, 1, 1, "\"bore\""},
        {"tiny bore", [](DynoEngine& d) { d.boreRadius = 1e-10f; }, 10, 6000, 1, 1, "\"Vmin\" leaves"},
        {"compression past the limit", [](DynoEngine& d) { d.clearanceVolume = 1e-7f; }, 10, 6000, 1, 1, "compression ratio"},
        {"everything at its limit", [](DynoEngine& d) {
             d.boreRadius = 5.0f;
             d.clearanceVolume = 1.0f;
             d.cylinders = 1000.0f;
             d.mixtureEnergy = 1e9f;
             d.turboMaxPressure = d.turboWastePressure = 1000.0f;
             d.intakeTemperature = 10000.0f;
             d.burnTime = 10.0f;
             d.mixtureRatio = 1e6f;
         }, 4, 1e6f, 1, 1, nullptr},
        {"zero stroke", [](DynoEngine& d) { d.crankRadius = 0.0f; }, 10, 0, 1, 1, "\"stroke\""},
        {"crank past the rod", [](DynoEngine& d) { d.crankRadius = 0.2f; }, 10, 6000, 1, 1, "connecting rod"},
        {"crank as long as the rod", [](DynoEngine& d) { d.crankRadius = 0.15f; }, 10, 6000, 1, 1, nullptr},
        {"no clearance", [](DynoEngine& d) { d.clearanceVolume = 0.0f; }, 10, 6000, 1, 1, "\"Vmin\""},
        {"huge clearance", [](DynoEngine& d) { d.clearanceVolume = 1e30f; }, 10, 6000, 1, 1, "\"Vmin\" leaves"},
        {"no cylinders", [](DynoEngine& d) { d.cylinders = 0.0f; }, 10, 6000, 1, 1, "\"cylinders\""},
        {"negative cylinders", [](DynoEngine& d) { d.cylinders = -4.0f; }, 10, 6000, 1, 1, "\"cylinders\""},
        {"huge cylinders", [](DynoEngine& d) { d.cylinders = 1e38f; }, 10, 6000, 1, 1, "\"cylinders\""},
        {"no burn time", [](DynoEngine& d) { d.burnTime = 0.0f; }, 10, 6000, 1, 1, "\"time_burn\""},
        {"no intake temperature", [](DynoEngine& d) { d.intakeTemperature = 0.0f; }, 10, 6000, 1, 1, "\"intercooling\""},
        {"negative energy", [](DynoEngine& d) { d.mixtureEnergy = -1.0f; }, 10, 6000, 1, 1, "\"mixture_H\""},
        {"huge energy", [](DynoEngine& d) { d.mixtureEnergy = 1e30f; }, 10, 6000, 1, 1, "\"mixture_H\""},
        {"negative valve area", [](DynoEngine& d) { d.intake.areaOpen = -1.0f; }, 10, 6000, 1, 1, "\"in_min\""},
        {"NaN exhaust area", [nan](DynoEngine& d) { d.exhaust.areaClosed = nan; }, 10, 6000, 1, 1, "\"out_min\""},
        {"huge valve areas", [](DynoEngine& d) { d.intake.areaOpen = d.exhaust.areaOpen = 1e30f; }, 10, 6000, 1, 1, nullptr},
        {"NaN valve time", [nan](DynoEngine& d) { d.intake.base = nan; }, 10, 6000, 1, 1, "\"time_in_open\""},
        {"valve times past the cycle", [](DynoEngine& d) { d.exhaust.base = 3.0f; d.intake.duration = -2.0f; }, 10, 6000, 1, 1, nullptr},
        {"NaN spark", [nan](DynoEngine& d) { d.sparkRpm1 = nan; }, 10, 6000, 1, 1, "spark"},
        {"no spark speed range", [](DynoEngine& d) { d.sparkRpm1 = d.sparkRpm0; }, 10, 6000, 1, 1, nullptr},
        {"spark past the cycle", [](DynoEngine& d) { d.sparkMin = 1.5f; }, 10, 6000, 1, 1, nullptr},
        {"negative boost", [](DynoEngine& d) { d.turboMaxPressure = -2.0f; }, 10, 6000, 1, 1, "\"P_turbo_max\""},
        {"huge boost", [](DynoEngine& d) { d.turboMaxPressure = d.turboWastePressure = 1e30f; }, 10, 6000, 1, 1, "\"P_turbo_max\""},
        {"no turbo range", [](DynoEngine& d) { d.turboMaxPressure = 1.0f; d.turboRange = 0.0f; }, 10, 6000, 1, 1, nullptr},
        {"NaN turbo speed", [nan](DynoEngine& d) { d.turboRpmOpt = nan; }, 10, 6000, 1, 1, "turbo"},
        {"negative mixture ratio", [](DynoEngine& d) { d.mixtureRatio = -1.0f; }, 10, 6000, 1, 1, "\"mixture_ratio\""},
        {"tiny consumption limits", [](DynoEngine& d) { d.maxFuelRate = d.maxAirRate = 1e-30f; }, 10, 6000, 1, 1, nullptr},
        {"zero steps", {}, 0, 6000, 1, 1, "steps"},
        {"negative steps", {}, -5, 6000, 1, 1, "steps"},
        {"half a step", {}, 0.5f, 6000, 1, 1, "steps"},
        {"NaN steps", {}, nan, 6000, 1, 1, "steps"},
        {"infinite steps", {}, inf, 50, 1, 1, nullptr},
        {"speed range below 1 rpm", {}, 10, 0.5f, 1, 1, "\"maxRPM\""},
        {"speed range past the limit", {}, 10, 2e6f, 1, 1, "\"maxRPM\""},
        {"infinite speed range", {}, 10, inf, 1, 1, "\"maxRPM\""},
        {"NaN speed range", {}, 10, nan, 1, 1, "\"maxRPM\""},
        {"default speed range of a tiny stroke", [](DynoEngine& d) { d.crankRadius = 1e-5f; }, 10, 0, 1, 1, "\"maxRPM\""},
        {"very high speeds", {}, 4, 900000, 1, 1, nullptr},
        {"NaN nitro", {}, 10, 6000, nan, 1, "\"nitro_H\""},
        {"nitro without cooling", {}, 10, 6000, 2, 0, "\"nitro_H\""},
        {"negative nitro", {}, 10, 6000, -3, 2, "\"nitro_H\""},
        {"huge nitro", {}, 10, 6000, 1e30f, 1e30f, "\"nitro_H\""},
        {"strong nitro", {}, 10, 6000, 100, 3, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::remove("error.log");
        DynoEngine e;
        describe(e, c.change);
        DynoSummary s;
        const bool built = e.calculate(c.steps, c.maxRpm, c.nitroH, c.nitroCooling, &s);
        for (int set = 0; set < DynoEngine::kSets; ++set) {
            for (float v : e.torqueTable[set]) ASSERT_TRUE(std::isfinite(v));
            for (float v : e.powerTable[set]) ASSERT_TRUE(std::isfinite(v));
        }
        if (c.refusal) {
            EXPECT_FALSE(built);
            EXPECT_FALSE(e.hasTable(0));
            EXPECT_FALSE(e.hasTable(1));
            const std::string log = errorLog();
            EXPECT_NE(log.find("DynoData.calcDyno: "), std::string::npos) << log;
            EXPECT_NE(log.find(c.refusal), std::string::npos) << log;
            EXPECT_EQ(e.torqueAt(1000.0f), 0.0f);
        } else {
            EXPECT_TRUE(built) << errorLog();
            EXPECT_TRUE(e.hasTable(0));
            EXPECT_TRUE(std::isfinite(s.maxTorque) && std::isfinite(s.maxHp));
        }
    }
}

}  // namespace
