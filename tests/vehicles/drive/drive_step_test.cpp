// The drive step's numerics: the wear rule, the engine (friction, starter, rev limiter, nitro, heat
// and wear), the wheels' inertia, tyre and suspension wear, the differential, the anti-roll bars,
// the clutch, brakes that stop a wheel exactly, and the wobble of a bent wheel.
#include "vehicles/drive/drive_step.h"

#include "tests/vehicles/vehicles_fixture.h"
#include "vehicles/drivetrain/drivetrain.h"

#include <cmath>
#include <limits>

namespace {

// Calls the wear, engine, wheel, clutch, brake and wobble steps directly, with no physics world
// behind them. The fixtures fill plain structs for the car, drivetrain, wheels and suspension
// views; a step changes them in place, and the checks read the result from the same structs, from
// the returned torque or from the event record. Expected values are worked out from the
// drivetrain's defaults and the context's default step of 0.02 s, so changing such a default moves
// the numbers here. Tests that something happens once run the step again, some after clearing the
// events, so that a second report would show.
constexpr float kRpm = 0.1047198f;  // rad/s per rpm

TEST(WearRule, HoldsValuesBetweenZeroAndOne) {
    struct Case {
        float in, out;
        WearCheck check;
    } cases[] = {
        {0.0f, 0.0f, WearCheck::Ok},      {0.5f, 0.5f, WearCheck::Ok},     {1.0f, 1.0f, WearCheck::Worn},
        {3.0f, 1.0f, WearCheck::Worn},    {-0.1f, 0.0f, WearCheck::Invalid},
        {std::numeric_limits<float>::quiet_NaN(), 0.0f, WearCheck::Invalid},
    };
    // Full wear already counts as Worn at exactly 1, and larger values are pulled back to it. A
    // NaN comes out as 0, which the exact comparison proves, since a NaN compares equal to
    // nothing.
    for (const Case& c : cases) {
        float w = c.in;
        EXPECT_EQ(applyWearRule(w), c.check) << c.in;
        EXPECT_EQ(w, c.out) << c.in;
    }
    struct Factor {
        float wear, k, tyre;
    } factors[] = {{0.0f, 1.0f, 1.0f}, {0.5f, 0.85f, 0.9f}, {0.99f, 0.41194f, 0.60796f}, {1.0f, 0.1f, 0.5f}};
    // Below full wear the factors follow 1 - 0.6 w^2, and 1 - 0.4 w^2 for a tyre: at 0.99 that is
    // 1 - 0.6 x 0.9801 = 0.41194. At 1 they jump down to 0.1 and 0.5 instead of reaching 0.4 and
    // 0.6, so a failure is felt as a step.
    for (const Factor& f : factors) {
        EXPECT_NEAR(wearFactor(f.wear), f.k, 1e-5f) << f.wear;
        EXPECT_NEAR(tyreWearFactor(f.wear), f.tyre, 1e-5f) << f.wear;
    }
}

TEST(WearRule, AddWearReportsTheFailureOnceAndAZeroRateWearsNothing) {
    // The record holds the wear first and its rate second. 0.9 + 0.05 stays under 1 and reports
    // nothing; the next 0.5 is capped at 1, and only that crossing returns true.
    WearRecord r{0.9f, 1.0f};
    bool invalid = false;
    EXPECT_FALSE(addWear(r, 0.05f, invalid));
    EXPECT_TRUE(addWear(r, 0.5f, invalid));
    EXPECT_EQ(r.wear, 1.0f);
    EXPECT_FALSE(addWear(r, 0.5f, invalid)) << "already worn";
    EXPECT_FALSE(addWear(r, -5.0f, invalid)) << "a negative increment is no wear";
    EXPECT_EQ(r.wear, 1.0f);
    WearRecord still{0.2f, 0.0f};
    EXPECT_FALSE(addWear(still, 100.0f, invalid));
    EXPECT_EQ(still.wear, 0.2f);
    // Checked before the negative rate below, because all calls share this flag: the ignored
    // increment of -5 must not have raised it.
    EXPECT_FALSE(invalid);
    WearRecord backwards{0.1f, -1.0f};  // a rate a script made negative
    // Unlike a negative increment, which is ignored, a negative rate raises the flag and leaves
    // the wear at 0.
    addWear(backwards, 1.0f, invalid);
    EXPECT_TRUE(invalid);
    EXPECT_EQ(backwards.wear, 0.0f);
}

class ScriptWearTest : public VehicleTest {};

TEST_F(ScriptWearTest, ANegativeWearFromAScriptIsRefusedWithAnErrorNamingIt) {
    EXPECT_TRUE(checkScriptWear("Part.setWear", 0.25f));
    // The log has to be empty after the accepted value, so the message found below can only come
    // from a refused one.
    EXPECT_EQ(errorLog(), "");
    EXPECT_FALSE(checkScriptWear("Part.setWear", -0.5f));
    EXPECT_FALSE(checkScriptWear("Part.setMaxWear", std::nanf("")));
    EXPECT_TRUE(capture.exits.empty()) << "the game goes on";
    EXPECT_NE(errorLog().find("Invalid wear! (Part.setWear -0.5)"), std::string::npos) << errorLog();
}

TEST(Temperature, RelaxesTowardAmbientAndNeverPastIt) {
    float t = 120.0f;
    relaxTemperature(t, 20.0f, 0.001f, 0.02f);  // 120 - 100 x 0.001 x 100 x 0.02
    EXPECT_FLOAT_EQ(t, 119.8f);
    t = 10.0f;
    // The change grows with the square of the distance to ambient: 10 below gives 10 x 0.001 x 10
    // x 0.02 = 0.002, a hundredth of the 0.2 lost at 100 above. Its sign always points toward
    // ambient.
    relaxTemperature(t, 20.0f, 0.001f, 0.02f);
    EXPECT_FLOAT_EQ(t, 10.002f);
    t = 1000.0f;
    // 980 x 5 x 980 x 0.02 is a drop of about 96,000 degrees, so the result has to stop at ambient
    // instead of overshooting.
    relaxTemperature(t, 20.0f, 5.0f, 0.02f);  // would land far below ambient
    EXPECT_EQ(t, 20.0f);
}

TEST(RevLimiter, CutsTheShareOfTheStepAboveTheLimit) {
    struct Case {
        float rpm, last, factor;
    } cases[] = {
        {5000.0f, 4900.0f, 1.0f}, {6000.0f, 6000.0f, 1.0f},  // at the limit, still all
        {5950.0f, 5850.0f, 0.5f},                            // predicted 6050: half the way
        {6050.0f, 6150.0f, 0.5f},                            // above, predicted 5950
        {6100.0f, 6050.0f, 0.0f},                            // both above
    };
    // The next speed is predicted as rpm plus the last change, and the factor is the share of that
    // coming step below the limit: 5950 after 5850 predicts 6050, and 50 of the 100 rpm lie under
    // 6000. Equal speeds make a step of length zero, which must still give 1 at the limit.
    for (const Case& c : cases) EXPECT_FLOAT_EQ(revLimiterFactor(c.rpm, c.last, 6000.0f), c.factor) << c.rpm;
}

// A running engine on the default drivetrain (10 kg m^2, idle 800 rpm, torque scales 200 and 300).
struct EngineFixture {
    Drivetrain d;
    CarDriveState car;
    DriveContext ctx;
    DriveEvents events;
    EngineFixture() {
        car.flags = kCarEngineRunning;
        // The car carries its own torque scales, and these are what driveEngine lowers when the
        // engine wears out. They must be filled in before the first run.
        car.torqueScale1 = d.torqueScale1;
        car.torqueScale2 = d.torqueScale2;
    }
    float run() { return driveEngine(car, d, nullptr, 0, ctx, events); }
    // Turning steadily at rpm (the last step's too) with the throttle given.
    void turning(float rpm, float throttle = 1.0f) {
        car.throttle = throttle;
        car.engineSpeed = rpm * kRpm;
        // With the last speed equal to this one, the rev limiter sees no change and predicts the
        // same speed, so below the limit it cuts nothing.
        car.lastRpm = rpm;
    }
};

TEST(Engine, OffItNeitherTurnsNorPulls) {
    EngineFixture f;
    f.car.flags = 0;
    f.car.engineSpeed = 300.0f;
    f.car.throttle = 1.0f;
    EXPECT_EQ(f.run(), 0.0f);
    EXPECT_EQ(f.car.engineSpeed, 0.0f);
}

TEST(Engine, FrictionOpposesTheTurnWithinHalfTheInertia) {
    // Turning backwards, friction is square in the speed, 10 x 10 x 0.03 = 3, up to the cap. Since
    // the clutch step turns torque T into a speed change T / inertia, the cap takes at most half
    // the backward speed: 1000 / 10 = 100 of 200. Friction alone therefore cannot reverse the
    // engine.
    struct Case {
        float speed, torque;
    } cases[] = {
        {100.0f, -3.5f},  // -100 x 0.05 x 7000 x 0.0001
        {-10.0f, 3.0f},   // min(100 x 0.03, 50)
        {-100.0f, 300.0f},  // min(300, 500)
        {-200.0f, 1000.0f},  // min(1200, 1000): half the inertia times the speed
    };
    for (const Case& c : cases) {
        EngineFixture f;
        f.d.idleSpeed = 1.0f;  // no governor, no starter
        f.car.engineSpeed = c.speed;
        EXPECT_NEAR(f.run(), c.torque, 1e-3f) << c.speed;
    }
}

TEST(Engine, TheStarterTurnsAStillEngineAndTakesTheThrottle) {
    EngineFixture f;
    f.car.throttle = 1.0f;
    const float t = f.run();
    EXPECT_EQ(f.car.starter, 1);
    EXPECT_FLOAT_EQ(t, f.d.starterTorque);  // no friction at 0, no power: u is 0
    EXPECT_EQ(f.car.enginePower, 0.0f);
    // The starter lets go slightly below idle speed, and the throttle, still at 1, gives power
    // again in that same run.
    f.car.engineSpeed = 0.96f * f.d.idleSpeed;
    f.run();
    EXPECT_EQ(f.car.starter, 0);
    EXPECT_GT(f.car.enginePower, 0.0f);
}

TEST(Engine, PowerIsCutAtTheLimit) {
    EngineFixture f;
    f.d.rpmLimit = 4000.0f;
    f.car.throttle = 1.0f;
    f.car.engineSpeed = 4100.0f * kRpm;
    // Both the last speed and the present one lie above the 4000 limit, so no part of the step is
    // left and the power is exactly 0.
    f.car.lastRpm = 4050.0f;
    f.run();
    EXPECT_EQ(f.car.enginePower, 0.0f);
    f.turning(3000.0f);
    f.run();
    // 2 x curve x scale x throttle.
    EXPECT_NEAR(f.car.enginePower, 2.0f * f.d.torqueAt(3000.0f * kRpm * 9.5493f) * 200.0f, 0.5f);
}

TEST(Engine, NitroAddsTheSecondCurveAndMayOverdrawByOneStep) {
    EngineFixture f;
    f.turning(3000.0f);
    f.run();
    const float plain = f.car.enginePower;
    f.car.nitroInput = 1.0f;
    // The tank is tested before the draw: any positive rest buys a whole step of nitro, so 0.001
    // gives the full 300 / 200 power and leaves the tank negative. The next run finds it below
    // zero, adds nothing and draws nothing.
    f.car.nitroLeft = 0.001f;
    f.run();
    EXPECT_NEAR(f.car.enginePower, plain * 300.0f / 200.0f, 1.0f);
    EXPECT_LT(f.car.nitroLeft, 0.0f);
    const float left = f.car.nitroLeft;
    f.run();
    EXPECT_NEAR(f.car.enginePower, plain, 0.5f) << "an empty tank gives nothing";
    EXPECT_EQ(f.car.nitroLeft, left);
    // Zero consumption switches nitro off instead of making it free: even with 10 left there is no
    // extra power and no draw.
    f.d.nitroConsumption = 0.0f;
    f.car.nitroLeft = 10.0f;
    f.run();
    EXPECT_NEAR(f.car.enginePower, plain, 0.5f);
    EXPECT_EQ(f.car.nitroLeft, 10.0f);
}

TEST(Engine, HeatsAndCoolsOnlyWhenWearIsOn) {
    EngineFixture hot;
    hot.turning(3000.0f);
    hot.run();
    EXPECT_GT(hot.car.engineTemperature, 20.0f);
    EngineFixture cold;
    cold.car.flags |= kCarNoWear;
    // At 6900 of 7000 rpm the wear formula gives a clear amount, so a counter still at 0 shows
    // that the flag held it back.
    cold.turning(6900.0f);
    cold.car.engineTemperature = 150.0f;
    cold.run();
    EXPECT_LT(cold.car.engineTemperature, 150.0f) << "it still relaxes toward ambient";
    EXPECT_EQ(cold.car.engineWear.wear, 0.0f);
    EXPECT_EQ(cold.car.coolingDamage.wear, 0.0f);
}

TEST(Engine, WearDoesNotDependOnItsRateButAZeroRateWearsNothing) {
    float wear[3];
    const float rates[3] = {5e-08f, 1.0f, 0.0f};
    // Rates of 5e-08 and 1 must give the same wear, so here the rate works as a switch: only the
    // zero stops it. The expected step is (6500 / 7000)^16 x 0.0004, about 0.00012.
    for (int i = 0; i < 3; ++i) {
        EngineFixture f;
        f.car.engineWear.rate = rates[i];
        f.turning(6500.0f, 0.0f);  // x = 6500 / 7000
        f.car.engineTemperature = 90.0f;
        f.run();
        wear[i] = f.car.engineWear.wear;
        EXPECT_TRUE(std::isfinite(f.car.torqueScale1));
    }
    // x^16 x (t^2 + 1) x 2 dt x 0.0001 x 100, t = 0 at 90 degrees.
    EXPECT_NEAR(wear[0], std::pow(6500.0f / 7000.0f, 16.0f) * 2.0f * 0.02f * 0.01f, 1e-6f);
    EXPECT_FLOAT_EQ(wear[0], wear[1]);
    EXPECT_EQ(wear[2], 0.0f);
}

TEST(Engine, FailsOnceWhenWornOut) {
    EngineFixture f;
    // One step at 6500 rpm adds at least 0.00012 by the formula in the test above, enough to carry
    // 0.99999 past 1.
    f.car.engineWear.wear = 0.99999f;
    f.turning(6500.0f, 0.0f);
    f.run();
    ASSERT_TRUE(f.events.engineFailed);
    EXPECT_EQ(f.car.engineWear.wear, 1.0f);
    // The 0.1 is the wear factor at full wear, and failure halves the scale once more: 200 becomes
    // 10. A second run must leave it at 10.
    EXPECT_FLOAT_EQ(f.car.torqueScale1, 200.0f * 0.1f * 0.5f);
    EXPECT_FLOAT_EQ(f.car.torqueScale2, 300.0f * 0.1f * 0.5f);
    f.events = DriveEvents{};
    f.run();
    EXPECT_FALSE(f.events.engineFailed);
    EXPECT_FLOAT_EQ(f.car.torqueScale1, 10.0f) << "never undone";
    // This acts on the drivetrain, apart from the car's torque scales: forward friction drops from
    // 0.05 to 0.005 while reverse friction rises from 0.03 to 1.5.
    failEngineFriction(f.d);
    EXPECT_FLOAT_EQ(f.d.frictionForward, 0.005f);
    EXPECT_FLOAT_EQ(f.d.frictionReverse, 1.5f);
}

TEST(Engine, ModulatorsToggleTheThrottleFactor) {
    EngineFixture f;
    f.turning(3000.0f);
    f.run();
    const float plain = f.car.enginePower;
    TorqueModulator m;
    m.throttleFactor = 0.5f;
    m.duty = 0.5f;
    m.baseInterval = 1.0f;
    // A fixed seed makes the random toggle time repeatable. The checks below use bounds instead of
    // one value, because the sequence of rand differs between libraries.
    std::srand(1);
    driveEngine(f.car, f.d, &m, 1, f.ctx, f.events);
    EXPECT_EQ(m.on, 1);
    EXPECT_GT(m.nextToggle, 0.0f);
    EXPECT_LE(m.nextToggle, 0.5f);  // at most (1 - duty) x the interval
    EXPECT_NEAR(f.car.enginePower, plain * 0.5f, 0.5f);
}

// Two driven wheels and two free ones, each with an element touching the ground.
struct WheelFixture {
    Drivetrain d;
    CarDriveState car;
    WheelDrive wheels[4];
    SuspensionView views[4];
    DriveContext ctx;
    DriveEvents events;
    WheelFixture() {
        car.flags = kCarEngineRunning;
        for (int i = 0; i < 4; ++i) {
            WheelDrive& w = wheels[i];
            w.tyre.radius = 0.3f;
            // Two driven wheels of weight 1 make a total weight of 2, so each takes half of
            // whatever the shaft passes on. The shares in the tests below rest on this.
            w.driveWeight = w.driveValue = i < 2 ? 1.0f : 0.0f;
            w.brakeShare = w.brakeWorn = 1.0f;
            w.handbrakeShare = w.handbrakeWorn = i < 2 ? 0.0f : 1.0f;
            w.springRate = 30000.0f;
            w.damping = 3000.0f;
            w.reboundDamping = 2100.0f;
            w.restLength = 0.3f;
            w.upperLimit = 0.32f;
            // The view stands in for the strut in both directions: the steps read load, length and
            // damper work from it, and leave extraLoad, resuspend and the setting array in it as
            // their results.
            SuspensionView& v = views[i];
            v.present = v.touching = v.onSurface = true;
            v.load = 3000.0f;
            v.normalForce = 3000.0f;
            v.length = 0.5f;
            v.maxLength = 0.6f;
            v.stiffness = 30000.0f;
            v.bumpDamping = 3000.0f;
            v.reboundDamping = 2100.0f;
        }
    }
    void wheelsStep() { driveWheels(car, d, wheels, views, 4, ctx, events); }
};

TEST(Wheels, InertiaTakesTheEngineShareOnlyInGearWithTheClutchIn) {
    struct Case {
        int gear;
        float clutch, driven, free;
    } cases[] = {
        {0, 0.0f, 0.1f / 50.0f, 0.1f / 50.0f},
        {1, 1.0f, 0.1f / 50.0f, 0.1f / 50.0f},
        {1, 0.0f, 0.1f / (50.0f + 0.5f * 12.0f * 10.0f), 0.1f / 50.0f},  // w/W x |G| x Ie, G = 3 x 4
    };
    for (const Case& c : cases) {
        WheelFixture f;
        f.car.gear = c.gear;
        f.car.gearRatio = f.d.ratios[c.gear];
        // A clutch of 1 parts engine and wheels, and 0 joins them. Joined in first gear, a driven
        // wheel carries half of 12 x 10 = 60 on top of its own 50, so its inverse inertia falls
        // from 0.1 / 50 to 0.1 / 110.
        f.car.clutch = c.clutch;
        f.wheelsStep();
        EXPECT_FLOAT_EQ(f.wheels[0].tyre.inverseInertia, c.driven) << c.gear << " " << c.clutch;
        EXPECT_FLOAT_EQ(f.wheels[2].tyre.inverseInertia, c.free) << c.gear << " " << c.clutch;
    }
    WheelFixture none;
    none.d.wheelInertia = 0.0f;
    none.wheelsStep();
    EXPECT_EQ(none.wheels[2].tyre.inverseInertia, 0.0f) << "no inertia takes no impulse";
}

TEST(Wheels, ATyreBurstsOnceAtFullWear) {
    WheelFixture f;
    f.wheels[1].tyreWear = {0.999f, 1.0f};
    f.wheels[1].tyre.contactVelocity = {0.0f, 0.0f, 5.0f};  // a sliding tyre heats
    f.wheelsStep();
    // The event masks hold one bit per wheel: wheel 1 is bit 1, value 2.
    ASSERT_EQ(f.events.tyreBurst, 2u);
    EXPECT_FLOAT_EQ(f.wheels[1].tyre.radius, 0.24f);
    EXPECT_FLOAT_EQ(f.wheels[1].restLength, 0.3f) << "the spring is as long as before";
    EXPECT_FLOAT_EQ(f.wheels[1].tyre.rollingResistance, 0.4f);
    EXPECT_FLOAT_EQ(f.wheels[1].friction[0], 0.5f);
    ASSERT_TRUE(f.views[1].resuspend);
    // The strut (spring and tyre, 0.6 m) shortens by the radius lost.
    const float expected[7] = {30000.0f, 3000.0f, 0.54f, 0.56f, -0.76f, 2100.0f, 0.24f};
    for (int i = 0; i < 7; ++i) EXPECT_FLOAT_EQ(f.views[1].setting[i], expected[i]) << i;
    f.events = DriveEvents{};
    // Cleared by hand so that another burst would show. The wear stays at 1, yet the radius must
    // remain 0.24 and not shrink by a fifth again.
    f.views[1].resuspend = false;
    f.wheelsStep();
    EXPECT_EQ(f.events.tyreBurst, 0u);
    EXPECT_FLOAT_EQ(f.wheels[1].tyre.radius, 0.24f);
}

TEST(Wheels, AWornSuspensionWeakensOnce) {
    WheelFixture f;
    f.wheels[2].suspensionWear = {0.9999f, 1.0f};
    f.views[2].damperWork = 10.0f;
    f.wheelsStep();
    ASSERT_EQ(f.events.suspensionFailed, 4u);
    // A failed suspension keeps 0.8 of its spring rate and 0.3 of both dampings: 30000 to 24000,
    // 3000 to 900 and 2100 to 630.
    EXPECT_FLOAT_EQ(f.views[2].setting[0], 24000.0f);
    EXPECT_FLOAT_EQ(f.views[2].setting[1], 900.0f);
    EXPECT_FLOAT_EQ(f.views[2].setting[5], 630.0f);
}

TEST(Wheels, NoWearMeansNoHeatAndNoWear) {
    WheelFixture f;
    f.car.flags |= kCarNoWear;
    for (WheelDrive& w : f.wheels) {
        w.tyre.contactVelocity = {0.0f, 0.0f, 5.0f};
        // Rates of 1 make sure that the flag, and not a zero rate, is what keeps the wear at 0.
        w.tyreWear.rate = w.suspensionWear.rate = 1.0f;
    }
    f.views[0].damperWork = 10.0f;
    f.wheelsStep();
    for (const WheelDrive& w : f.wheels) {
        EXPECT_EQ(w.tyreHeat.temperature, 20.0f);
        EXPECT_EQ(w.tyreWear.wear, 0.0f);
        EXPECT_EQ(w.suspensionWear.wear, 0.0f);
    }
}

TEST(Wheels, TheDifferentialPullsDrivenWheelsTowardTheirMean) {
    WheelFixture f;
    f.d.differentialLock = 1.0f;
    f.wheels[0].tyre.omega = 10.0f;
    f.wheels[1].tyre.omega = 20.0f;
    f.wheelsStep();
    EXPECT_FLOAT_EQ(f.car.shaftSpeed, -15.0f);  // -w c, weighted
    // k = min(1, 0.02 x 50 x 5 x 0.1 x 1) = 0.5 of the way.
    EXPECT_FLOAT_EQ(f.wheels[0].tyre.omega, 12.5f);
    EXPECT_FLOAT_EQ(f.wheels[1].tyre.omega, 17.5f);
    // The contact velocity follows each change of turn at once, 2.5 rad/s x 0.3 m = 0.75 m/s, so
    // that it still matches the wheel's new speed.
    EXPECT_FLOAT_EQ(f.wheels[0].tyre.contactVelocity.z, 2.5f * 0.3f);
    EXPECT_EQ(f.wheels[2].tyre.omega, 0.0f);
}

TEST(Wheels, AntiRollBarsPushTheCompressedSideAndPullTheOther) {
    WheelFixture f;
    f.d.rollBarCount = 3;
    f.d.rollBars[0] = {0, 1, 10000.0f, 500.0f};
    f.d.rollBars[1] = {2, 9, 10000.0f, 500.0f};  // a wheel the car does not have
    f.d.rollBars[2] = {2, 3, 10000.0f, 500.0f};
    f.views[0].length = 0.55f;  // extended
    f.views[1].length = 0.45f;
    f.views[0].extensionRate = 0.2f;
    f.views[3].load = 0.0f;  // off the ground
    f.wheelsStep();
    // The bar's damping times the difference in extension rate plus its stiffness times the
    // difference in length: 100 + 1000 = 1100 N. It is taken from the extended side and added to
    // the compressed one, so the two loads cancel.
    const float force = 0.2f * 500.0f + 0.1f * 10000.0f;
    EXPECT_FLOAT_EQ(f.views[0].extraLoad, -force);
    EXPECT_FLOAT_EQ(f.views[1].extraLoad, force);
    EXPECT_EQ(f.views[2].extraLoad, 0.0f);
    EXPECT_EQ(f.views[3].extraLoad, 0.0f);
}

TEST(Wheels, AStoppedCarIsHeldAndARestingOneOnlyCools) {
    WheelFixture f;
    f.car.flags |= kCarStopped;
    f.wheels[0].tyre.omega = 5.0f;
    f.car.shaftSpeed = 3.0f;
    f.wheelsStep();
    EXPECT_EQ(f.wheels[0].tyre.omega, 0.0f);
    // With an inverse inertia of 0 no impulse can turn the held wheel, and the clutch at 1 keeps
    // the engine from driving it.
    EXPECT_EQ(f.wheels[0].tyre.inverseInertia, 0.0f);
    EXPECT_EQ(f.car.shaftSpeed, 0.0f);
    EXPECT_EQ(f.car.clutch, 1.0f);

    WheelFixture r;
    r.car.flags |= kCarResting;
    r.wheels[0].tyre.omega = 5.0f;
    r.wheels[0].brakeHeat.temperature = 200.0f;
    // The lengths differ, so the bar would push if it were worked out; the zero load below shows
    // that a resting car skips it.
    r.views[0].length = 0.55f;
    r.d.rollBarCount = 1;
    r.d.rollBars[0] = {0, 1, 10000.0f, 500.0f};
    r.wheelsStep();
    EXPECT_EQ(r.wheels[0].tyre.omega, 5.0f);
    EXPECT_LT(r.wheels[0].brakeHeat.temperature, 200.0f);
    EXPECT_EQ(r.views[0].extraLoad, 0.0f);
}

TEST(Clutch, DisengagedItExchangesNothing) {
    WheelFixture f;
    f.car.gear = 1;
    f.car.gearRatio = 4.0f;
    f.car.clutch = 1.0f;
    f.car.engineSpeed = 200.0f;
    f.car.shaftSpeed = 1.0f;
    driveClutch(f.car, f.d, f.wheels, f.views, 4, 100.0f, f.ctx, f.events);
    EXPECT_FLOAT_EQ(f.car.engineSpeed, 210.0f);  // T / Ie
    EXPECT_FLOAT_EQ(f.car.shaftSpeed, 1.0f);
    EXPECT_EQ(f.car.shiftShock, 0.0f);
    EXPECT_EQ(f.wheels[0].tyre.omega, 0.0f);
}

TEST(Clutch, EngagedItMeetsTheShaftAndWearsAsTheSpeedsDiffer) {
    WheelFixture f;
    f.car.gear = 1;
    f.car.gearRatio = 4.0f;
    f.car.clutch = 0.0f;
    f.car.engineSpeed = 200.0f;
    f.car.clutchWear.rate = 1.0f;
    driveClutch(f.car, f.d, f.wheels, f.views, 4, 0.0f, f.ctx, f.events);
    // x = 1000 / 144, a = x / (40 + x); both sides meet 99.9 % of the way at 200 (1 - a).
    const float x = 1000.0f / 144.0f, a = x / (40.0f + x);
    const float m = 200.0f * (1.0f - a);
    EXPECT_NEAR(f.car.engineSpeed, 200.0f + (m - 200.0f) * 0.999f, 1e-3f);
    EXPECT_NEAR(f.car.shaftSpeed * 12.0f, m * 0.999f, 1e-3f);
    // The shaft's change is shared among the driven wheels by their weights.
    EXPECT_NEAR(f.wheels[0].tyre.omega, -f.car.shaftSpeed / 2.0f, 1e-4f);
    EXPECT_NEAR(f.wheels[1].tyre.omega, -f.car.shaftSpeed / 2.0f, 1e-4f);
    EXPECT_GT(f.car.clutchWear.wear, 0.0f);
    EXPECT_NE(f.car.shiftShock, 0.0f);
}

TEST(Clutch, WithoutDriveWeightTheEngineRunsFree) {
    WheelFixture f;
    f.car.gear = 1;
    f.car.gearRatio = 4.0f;
    f.car.engineSpeed = 200.0f;
    // With every weight at 0 the total is 0 as well, and a wheel's share would divide by it. The
    // engine must then take the torque alone, 200 + 100 / 10, and the shaft speed must stay
    // finite.
    for (WheelDrive& w : f.wheels) w.driveWeight = 0.0f;
    driveClutch(f.car, f.d, f.wheels, f.views, 4, 100.0f, f.ctx, f.events);
    EXPECT_FLOAT_EQ(f.car.engineSpeed, 210.0f);
    EXPECT_TRUE(std::isfinite(f.car.shaftSpeed));
    EXPECT_EQ(f.car.shiftShock, 0.0f);
    f.d.engineInertia = 0.0f;
    driveClutch(f.car, f.d, f.wheels, f.views, 4, 100.0f, f.ctx, f.events);
    EXPECT_FLOAT_EQ(f.car.engineSpeed, 210.0f) << "no inertia: no speed from torque";
}

TEST(Brakes, StopAWheelExactlyAndNeverReverseIt) {
    struct Case {
        float omega, impulse, after, contact;
    } cases[] = {
        {10.0f, 4.0f, 6.0f, -1.2f},  {-10.0f, 4.0f, -6.0f, 1.2f},
        {3.0f, 4.0f, 0.0f, -0.9f},   {-3.0f, 4.0f, 0.0f, 0.9f},
        {4.0f, 4.0f, 0.0f, -1.2f},
    };
    // The impulse is cut to what stops the wheel: at 3 only 3 of the 4 are used, so the contact
    // velocity changes by 3 x 0.3 = 0.9 and not 1.2. The result is compared exactly, because the
    // wheel must end at 0 itself.
    for (const Case& c : cases) {
        TyreState t;
        t.radius = 0.3f;
        t.omega = c.omega;
        EXPECT_EQ(brakeWheel(t, c.impulse), c.after) << c.omega;
        EXPECT_FLOAT_EQ(t.contactVelocity.z, c.contact) << c.omega;
    }
}

TEST(Brakes, AFullBrakeStopsEveryWheelAndABrakeWearsOutOnce) {
    WheelFixture f;
    f.car.brake = -1.0f;  // the sign does not matter
    for (WheelDrive& w : f.wheels) {
        w.tyre.omega = 20.0f;
        // driveWheels normally works this out before the brakes run. It is not called here, so the
        // value of a free wheel is set by hand.
        w.tyre.inverseInertia = 0.1f / 50.0f;
    }
    f.wheels[0].brakeWear = {0.99999f, 1.0f};
    for (int step = 0; step < 40; ++step) driveBrakes(f.car, f.d, f.wheels, f.views, 4, f.ctx, f.events);
    for (const WheelDrive& w : f.wheels) EXPECT_EQ(w.tyre.omega, 0.0f);
    EXPECT_EQ(f.events.brakeFailed, 1u);
    EXPECT_FLOAT_EQ(f.wheels[0].bearingFriction, 127.0f);
    // The brake share of 1 times 0.1, the wear factor at full wear, times a further 0.2 for the
    // failure.
    EXPECT_FLOAT_EQ(f.wheels[0].brakeWorn, 0.1f * 0.2f);
    EXPECT_GT(f.wheels[1].brakeHeat.temperature, 20.0f);
}

TEST(Wobble, ABentWheelMovesItsSuspensionWithItsTurn) {
    WheelFixture f;
    f.wheels[0].tyre.omega = 100.0f;  // 2 rad in one step carries the phase past pi
    f.wheels[0].wobbleAmplitude = 0.01f;
    f.wheels[0].wobblePhase = 3.0f;
    driveWobble(f.car, f.wheels, f.views, 4, 0.02f);
    // 3 + 100 x 0.02 = 5 lies past pi, so a full turn is taken off and the phase becomes about
    // -1.283. The offset is then sin(-1.283) x 0.01, about -0.0096, and moves the rest length and
    // the upper limit together.
    const float phase = 5.0f - 2.0f * 3.14159265f;
    EXPECT_NEAR(f.wheels[0].wobblePhase, phase, 1e-5f);
    const float o = std::sin(phase) * 0.01f;
    EXPECT_TRUE(f.views[0].resuspend);
    EXPECT_NEAR(f.views[0].setting[2], o + 0.3f + 0.3f, 1e-6f);
    EXPECT_NEAR(f.views[0].setting[3], o + 0.32f + 0.3f, 1e-6f);
    EXPECT_FALSE(f.views[1].resuspend) << "a still wheel does not wobble";
    EXPECT_TRUE(f.car.flags & kCarWheelPoseDirty);
}

}  // namespace
