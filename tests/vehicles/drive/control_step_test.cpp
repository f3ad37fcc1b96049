// The control step's numerics: manual and automatic shifting with their timers, the automatic
// clutch, the aids' thresholds (ABS, ASR, ESP, cruise, steer help), the horn, steering feedback,
// the Ackermann steer angles and the wake rule of a resting car.
#include "vehicles/drive/control_step.h"

#include "framework/config_settings.h"
#include "vehicles/drivetrain/drivetrain.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr float kRpm = 0.1047198f;

TEST(ManualShift, StepsThroughTheGearsOncePerPress) {
    Drivetrain d;  // four forward gears
    struct Case {
        int gear;
        float request;
        int after;
        float shiftTime;  // -1: none started
    } cases[] = {
        {0, -1.0f, 7, 10.3f},  // down from neutral: reverse
        {7, -1.0f, 7, -1.0f},  // down in reverse: nothing
        {7, 1.0f, 0, 10.2f},   // up from reverse: neutral
        {4, 1.0f, 4, -1.0f},   // up at the top: nothing
        {2, 1.0f, 3, 10.3f},   {3, -1.0f, 2, 10.2f},
        {2, 0.05f, 2, -1.0f},  // within the dead band
    };
    for (const Case& c : cases) {
        CarDriveState car;
        car.gear = c.gear;
        ShiftEvents events;
        manualShift(car, d, c.request, 10.0f, events);
        EXPECT_EQ(car.gear, c.after) << c.gear << " " << c.request;
        EXPECT_FLOAT_EQ(car.shiftTime, c.shiftTime) << c.gear << " " << c.request;
    }
}

TEST(ManualShift, AHeldRequestShiftsOnceUntilItReturns) {
    Drivetrain d;
    CarDriveState car;
    car.gear = 1;
    ShiftEvents events;
    for (float r : {1.0f, 1.0f, 0.5f}) manualShift(car, d, r, 0.0f, events);
    EXPECT_EQ(car.gear, 2);
    EXPECT_EQ(events.up, 1);
    manualShift(car, d, 0.11f, 0.0f, events);  // not back within 0.1
    EXPECT_EQ(car.gear, 2);
    manualShift(car, d, 0.1f, 0.0f, events);
    manualShift(car, d, 1.0f, 0.0f, events);
    EXPECT_EQ(car.gear, 3);
    EXPECT_EQ(events.up, 2);
}

TEST(ShiftTimers, HoldTheClutchDuringAShiftAndBringTheHandBack) {
    CarDriveState car;
    ShiftEvents events;
    car.shiftTime = 1.3f;
    setGearStick(car, true, 1.0f, events);
    EXPECT_FLOAT_EQ(car.handTimer1, 1.5f);
    EXPECT_FLOAT_EQ(car.handTimer2, 2.0f);
    car.throttle = 1.0f;
    car.clutch = 0.0f;
    updateShiftTimers(car, 1.1f, events);
    EXPECT_EQ(car.clutch, 1.0f);
    EXPECT_EQ(car.throttle, 0.0f);
    car.clutch = 0.0f;
    car.throttle = 1.0f;
    updateShiftTimers(car, 1.6f, events);
    EXPECT_EQ(car.shiftTime, -1.0f);
    EXPECT_EQ(car.clutch, 0.0f);
    EXPECT_EQ(car.handTimer1, -1.0f);
    EXPECT_FALSE(events.handsBack);
    updateShiftTimers(car, 2.0f, events);
    EXPECT_TRUE(events.handsBack);
    events = ShiftEvents{};
    updateShiftTimers(car, 3.0f, events);
    EXPECT_FALSE(events.handsBack) << "only once";

    setGearStick(car, false, 5.0f, events);
    EXPECT_FLOAT_EQ(car.handTimer2, 5.3f);
    EXPECT_FLOAT_EQ(car.handTimer1, 5.7f);
}

// A car with two driven wheels on the ground, moving in gear.
struct Gearbox {
    Drivetrain d;
    CarDriveState car;
    WheelDrive wheels[2];
    SuspensionView views[2];
    ShiftEvents events;
    Gearbox() {
        car.flags = kCarEngineRunning;
        for (int i = 0; i < 2; ++i) {
            wheels[i].driveValue = wheels[i].driveWeight = 1.0f;
            wheels[i].brakeShare = 1.0f;
            views[i].present = views[i].touching = true;
            views[i].load = 3000.0f;
        }
    }
    void inGear(int gear, float engineRpm) {
        car.gear = gear;
        car.gearRatio = d.ratios[gear];
        car.shaftSpeed = engineRpm * kRpm / (car.gearRatio * d.finalDriveRatio);
        car.freeEngineSpeed = engineRpm * kRpm;
        car.engineSpeed = car.freeEngineSpeed;
    }
    void automatic(float now = 0.0f) { autoTransmission(car, d, wheels, views, 2, now, events); }
};

TEST(TryShift, UpWhenTheNextGearPullsBetterOrNearTheLimit) {
    Gearbox g;
    g.d.torqueCurve = {{0.0f, 1.0f}, {10000.0f, 1.0f}};  // flat: the lower gear always pulls better
    g.inGear(2, 5000.0f);
    EXPECT_EQ(tryUpshift(g.car, g.d, 5000.0f, 1.0f, g.car.freeEngineSpeed, 0.0f, g.events), 0);
    // Near the limit (0.95 x 7000) it shifts anyway.
    EXPECT_EQ(tryUpshift(g.car, g.d, 6700.0f, 1.0f, g.car.freeEngineSpeed, 0.0f, g.events), 1);
    EXPECT_EQ(g.car.gear, 3);
    EXPECT_FLOAT_EQ(g.car.shiftTime, 0.3f);
    // A falling curve: at 5000 rpm in 2nd (2.7) gives 0.5; in 3rd at 2778 rpm 1.0 x 1.5 beats 0.5 x 2.7.
    g.d.torqueCurve = {{0.0f, 1.0f}, {3000.0f, 1.0f}, {5000.0f, 0.5f}, {10000.0f, 0.0f}};
    g.car.handTimer1 = -1.0f;
    g.inGear(2, 5000.0f);
    EXPECT_EQ(tryUpshift(g.car, g.d, 5000.0f, 0.5f, g.car.freeEngineSpeed, 0.0f, g.events), 1);
    // Not while the hand is still busy, nor at the top gear, nor with the clutch slipping.
    Gearbox busy;
    busy.inGear(2, 6900.0f);
    busy.car.handTimer1 = 0.5f;
    EXPECT_EQ(tryUpshift(busy.car, busy.d, 6900.0f, 0.0f, busy.car.freeEngineSpeed, 0.0f, busy.events), 0);
    Gearbox top;
    top.inGear(4, 6900.0f);
    EXPECT_EQ(tryUpshift(top.car, top.d, 6900.0f, 0.0f, top.car.freeEngineSpeed, 0.0f, top.events), 0);
    Gearbox slipping;
    slipping.inGear(2, 6900.0f);
    EXPECT_EQ(tryUpshift(slipping.car, slipping.d, 6900.0f, 0.0f, slipping.car.freeEngineSpeed * 0.5f, 0.0f,
                         slipping.events),
              0);
}

TEST(TryShift, DownWhenTheLowerGearPullsMoreThanAFifteenthBetter) {
    Gearbox g;
    g.d.torqueCurve = {{0.0f, 1.0f}, {10000.0f, 1.0f}};
    g.inGear(3, 2000.0f);  // 2nd would turn 3600 rpm: 2.7 > 1.15 x 1.5
    EXPECT_EQ(tryDownshift(g.car, g.d, 2000.0f, 1.0f, 0.0f, g.events), 1);
    EXPECT_EQ(g.car.gear, 2);
    EXPECT_FLOAT_EQ(g.car.shiftTime, 0.2f);
    Gearbox high;
    high.d.torqueCurve = {{0.0f, 1.0f}, {10000.0f, 1.0f}};
    high.inGear(3, 4000.0f);  // 2nd would turn 7200 rpm, over 0.95 x 7000
    EXPECT_EQ(tryDownshift(high.car, high.d, 4000.0f, 1.0f, 0.0f, high.events), 0);
    Gearbox first;
    first.inGear(1, 1000.0f);
    EXPECT_EQ(tryDownshift(first.car, first.d, 1000.0f, 1.0f, 0.0f, first.events), 0);
}

TEST(AutoTransmission, StartsInFirstAndReversesOnTheBrakeAtAStandstill) {
    Gearbox g;
    g.car.freeEngineSpeed = 4.0f * g.d.idleSpeed;
    g.car.throttle = 1.0f;
    g.automatic();
    EXPECT_EQ(g.car.gear, 1);
    EXPECT_EQ(g.events.up, 1);

    Gearbox r;
    r.car.freeEngineSpeed = 4.0f * r.d.idleSpeed;
    r.car.brake = 1.0f;
    r.automatic();
    EXPECT_EQ(r.car.gear, Drivetrain::kReverseGear);
    EXPECT_EQ(r.car.throttle, 1.0f) << "the brake pedal now drives backwards";
    EXPECT_EQ(r.car.brake, 0.0f);

    Gearbox slow;  // the engine too slow to take a gear
    slow.car.freeEngineSpeed = 2.0f * slow.d.idleSpeed;
    slow.car.throttle = 1.0f;
    slow.automatic();
    EXPECT_EQ(slow.car.gear, 0);

    Gearbox idle;  // standing in gear with the engine near idle: out of gear
    idle.car.gear = 1;
    idle.car.freeEngineSpeed = idle.d.idleSpeed;
    idle.automatic();
    EXPECT_EQ(idle.car.gear, 0);
    EXPECT_EQ(idle.events.down, 1);

    Gearbox held;  // a shift still running: nothing
    held.car.shiftTime = 1.0f;
    held.car.freeEngineSpeed = 4.0f * held.d.idleSpeed;
    held.car.throttle = 1.0f;
    held.automatic();
    EXPECT_EQ(held.car.gear, 0);
}

TEST(AutoTransmission, ShiftsUpUnderThrottleAndPreparesReverseOnTheBrake) {
    Gearbox g;
    g.inGear(1, 6800.0f);
    g.car.throttle = 1.0f;
    g.automatic();
    EXPECT_EQ(g.car.gear, 2);

    Gearbox spin;  // wheels spinning: no shift
    spin.inGear(1, 6800.0f);
    spin.car.throttle = 1.0f;
    spin.wheels[0].tyre.slipRatio = spin.wheels[1].tyre.slipRatio = -0.5f;
    spin.automatic();
    EXPECT_EQ(spin.car.gear, 1);

    Gearbox b;  // braking while rolling forward in gear
    b.inGear(3, 3000.0f);
    b.car.brake = 1.0f;
    b.automatic();
    EXPECT_EQ(b.car.reversePending, 1);
    EXPECT_EQ(b.car.gear, 2) << "and one gear down where the lower one pulls better";

    Gearbox stop;  // stopped with reverse pending: the brake released brings neutral
    stop.car.reversePending = 1;
    stop.car.gear = 2;
    stop.automatic();
    EXPECT_EQ(stop.car.reversePending, 0);
    EXPECT_EQ(stop.car.gear, 0);
}

TEST(SemiAutomatic, ShiftsOnlyBetweenForwardGears) {
    Gearbox g;
    g.inGear(2, 6800.0f);
    semiAutoTransmission(g.car, g.d, g.wheels, g.views, 2, 0.0f, g.events);
    EXPECT_EQ(g.car.gear, 3);
    Gearbox n;
    n.inGear(0, 6800.0f);
    semiAutoTransmission(n.car, n.d, n.wheels, n.views, 2, 0.0f, n.events);
    EXPECT_EQ(n.car.gear, 0);
    Gearbox back;  // rolling backwards in a forward gear: back to first
    back.inGear(3, 2000.0f);
    back.car.shaftSpeed = -back.car.shaftSpeed;
    semiAutoTransmission(back.car, back.d, back.wheels, back.views, 2, 0.0f, back.events);
    EXPECT_EQ(back.car.gear, 1);
}

TEST(AutoClutch, FreesTheClutchAsTheEngineFallsTowardIdle) {
    struct Case {
        float free, previous, clutchIn, expected;
    } cases[] = {
        {80.0f, 80.0f, 0.0f, 1.0f},     // at idle: free
        {400.0f, 400.0f, 0.0f, 0.0f},   // above the target: as it is
    };
    for (const Case& c : cases) {
        Gearbox g;
        g.d.clutchStrength = 2000.0f;
        g.car.gear = 1;
        g.car.gearRatio = 4.0f;
        g.car.freeEngineSpeed = c.free;
        g.car.previousFreeEngineSpeed = c.previous;
        g.car.clutch = c.clutchIn;
        g.car.autoClutchPrevious = c.clutchIn;
        autoClutch(g.car, g.d, 0.02f);
        EXPECT_FLOAT_EQ(g.car.clutch, c.expected) << c.free;
    }
    // Driven by the shaft at 2,865 rpm in first (4 x 3 x 25 rad/s), the engine turning with it:
    // the clutch stays in. Only 20 % above the engine's limit does the shaft free it.
    Gearbox driven;
    driven.car.gear = 1;
    driven.car.gearRatio = 4.0f;
    driven.car.shaftSpeed = 25.0f;
    driven.car.freeEngineSpeed = driven.car.previousFreeEngineSpeed = 300.0f;
    autoClutch(driven.car, driven.d, 0.02f);
    EXPECT_EQ(driven.car.clutch, 0.0f);
    driven.car.shaftSpeed = 1.21f * 7000.0f * 3.14159265f / 30.0f / 12.0f;
    autoClutch(driven.car, driven.d, 0.02f);
    EXPECT_EQ(driven.car.clutch, 1.0f);
    // Between idle and the target it slips in proportion.
    Gearbox g;
    g.d.clutchStrength = 2000.0f;
    g.car.gearRatio = 4.0f;
    g.car.freeEngineSpeed = g.car.previousFreeEngineSpeed = 100.0f;
    autoClutch(g.car, g.d, 0.02f);
    const float idle = g.d.idleSpeed;
    const float target = idle + (2000.0f * 3.14159265f / 30.0f - idle) * 0.3f * 0.8f;
    EXPECT_NEAR(g.car.clutch, 1.0f - (100.0f - idle) / (target - idle), 1e-4f);
}

// Four wheels all at one slip ratio.
struct Aids {
    Drivetrain d;
    CarDriveState car;
    WheelDrive wheels[4];
    SuspensionView views[4];
    explicit Aids(float slip) {
        for (int i = 0; i < 4; ++i) {
            wheels[i].tyre.slipRatio = slip;
            wheels[i].brakeShare = 1.0f;
            wheels[i].driveValue = i < 2 ? 1.0f : 0.0f;
            views[i].present = true;
            views[i].load = 3000.0f;
        }
    }
};

TEST(Abs, CutsTheBrakeFromTwiceToSixTimesATenthOfItsSetting) {
    struct Case {
        float setting, slip, brake;
        bool active;
    } cases[] = {
        {1.0f, 0.1f, 1.0f, false}, {1.0f, 0.2f, 1.0f, false}, {1.0f, 0.3f, 0.75f, true},
        {1.0f, 0.4f, 0.5f, true},  {1.0f, 0.6f, 0.0f, true},  {1.0f, 0.9f, 0.0f, true},
        {0.5f, 0.2f, 0.5f, true},  {0.0f, 0.9f, 1.0f, false},  // a setting of 0 does nothing
    };
    for (const Case& c : cases) {
        Aids a(c.slip);
        a.d.abs = c.setting;
        a.car.brake = 1.0f;
        a.car.absPrevious = c.slip - 0.2f * c.setting;  // a steady slip: no prediction term
        applyAbs(a.car, a.d, a.wheels, a.views, 4);
        EXPECT_NEAR(a.car.brake, c.brake, 1e-5f) << c.setting << " at " << c.slip;
        EXPECT_EQ((a.car.flags & kCarAbsActive) != 0, c.active) << c.setting << " at " << c.slip;
    }
    // A rising slip is cut earlier: 0.25 after 0.2 predicts 0.25 + 4 x 0.05.
    Aids rising(0.25f);
    rising.d.abs = 1.0f;
    rising.car.brake = 1.0f;
    rising.car.absPrevious = 0.0f;
    applyAbs(rising.car, rising.d, rising.wheels, rising.views, 4);
    EXPECT_NEAR(rising.car.brake, 1.0f - 0.25f / 0.4f, 1e-5f);
    // Nothing on the ground: the memory is dropped.
    Aids air(0.5f);
    air.d.abs = 1.0f;
    air.car.brake = 1.0f;
    air.car.absPrevious = 0.3f;
    for (SuspensionView& v : air.views) v.load = 0.0f;
    applyAbs(air.car, air.d, air.wheels, air.views, 4);
    EXPECT_EQ(air.car.brake, 1.0f);
    EXPECT_EQ(air.car.absPrevious, 0.0f);
}

TEST(Asr, CutsThrottleAndFreesTheClutchOnSpinningDrivenWheels) {
    struct Case {
        float slip, throttle, clutch;
    } cases[] = {{0.2f, 1.0f, 0.0f}, {0.35f, 0.5f, 0.5f}, {0.5f, 0.0f, 1.0f}};
    for (const Case& c : cases) {
        Aids a(c.slip);
        a.d.asr = 1.0f;
        a.car.throttle = 1.0f;
        a.car.asrPrevious = c.slip - 0.2f;
        a.wheels[2].tyre.slipRatio = a.wheels[3].tyre.slipRatio = 0.0f;  // free wheels do not count
        applyAsr(a.car, a.d, a.wheels, a.views, 4);
        EXPECT_NEAR(a.car.throttle, c.throttle, 1e-5f) << c.slip;
        EXPECT_NEAR(a.car.clutch, c.clutch, 1e-5f) << c.slip;
    }
}

TEST(Esp, BrakesOneSideAgainstAYawErrorAndIsQuietWithoutOne) {
    EngineSettings s;  // steer scale 0, yaw-rate scale 0.25, allowed 0.1, brake and power level 2
    Aids a(0.0f);
    a.d.esp = 1.0f;
    const Vector3 at[4] = {{0.7f, 0.0f, 1.2f}, {-0.7f, 0.0f, 1.2f}, {0.7f, 0.0f, -1.2f}, {-0.7f, 0.0f, -1.2f}};
    for (int i = 0; i < 4; ++i) {
        a.wheels[i].position = at[i];
        a.wheels[i].driveWeight = 0.3f;
    }
    ChassisMotion straight{0.0f, -20.0f, 20.0f, 0.0f, 0.0f};
    applyEsp(a.car, a.d, a.wheels, 4, s, straight);
    for (const WheelDrive& w : a.wheels) {
        EXPECT_EQ(w.extraBrake, 0.0f);
        EXPECT_EQ(w.driveWeight, w.driveValue) << "restored";
    }
    // Sliding sideways at 20 m/s: e = atan2(-5, 20) = -0.245, beyond 0.1.
    ChassisMotion slide{5.0f, -20.0f, 20.6f, 0.0f, 0.0f};
    applyEsp(a.car, a.d, a.wheels, 4, s, slide);
    int braked = 0;
    for (const WheelDrive& w : a.wheels) {
        EXPECT_GE(w.extraBrake, 0.0f);
        EXPECT_LE(w.extraBrake, 1.0f);
        braked += w.extraBrake > 0.0f;
    }
    EXPECT_GT(braked, 0);
    EXPECT_LT(braked, 4);
    // At a standstill turning on the spot there is no direction of travel: nothing, and no NaN.
    for (WheelDrive& w : a.wheels) {
        w.extraBrake = 0.5f;
        w.driveWeight = 0.3f;
        w.tyre.slipRatio = -0.5f;
    }
    ChassisMotion still{0.0f, 0.0f, 0.0f, 3.0f, 0.0f};
    a.car.throttle = 1.0f;
    applyEsp(a.car, a.d, a.wheels, 4, s, still);
    for (const WheelDrive& w : a.wheels) {
        EXPECT_EQ(w.extraBrake, 0.0f);
        EXPECT_EQ(w.driveWeight, w.driveValue);
    }
    EXPECT_EQ(a.car.throttle, 1.0f);
    // In reverse it stays out of the way.
    a.car.gear = Drivetrain::kReverseGear;
    for (WheelDrive& w : a.wheels) w.extraBrake = 0.5f;
    applyEsp(a.car, a.d, a.wheels, 4, s, slide);
    EXPECT_EQ(a.wheels[0].extraBrake, 0.5f);
}

TEST(Cruise, EasesTheThrottleFromHalfTheLimitToTheLimit) {
    struct Case {
        float limit, speed, throttle;
    } cases[] = {
        {-1.0f, 50.0f, 1.0f},  // nothing ahead
        {20.0f, 5.0f, 1.0f},   {20.0f, 10.0f, 1.0f}, {20.0f, 15.0f, 0.5f},
        {20.0f, 20.0f, 0.0f},  {20.0f, 25.0f, 0.0f},
    };
    for (const Case& c : cases) {
        CarDriveState car;
        car.throttle = 1.0f;
        car.obstacleValue = c.limit;
        ChassisMotion m;
        m.speed = c.speed;
        applyCruise(car, 0.6f, m);
        EXPECT_FLOAT_EQ(car.throttle, c.throttle) << c.limit << " at " << c.speed;
    }
    // An obstacle's heading within 45 degrees turns the steering toward it.
    CarDriveState car;
    car.flags = kCarObstacle;
    car.obstacleHeading = 0.2f;
    ChassisMotion m;
    applyCruise(car, 0.6f, m);
    EXPECT_NEAR(car.steerInput, 0.2f / 0.6f * 0.7f, 1e-5f);
    EXPECT_FALSE(car.flags & kCarHeadingReversed);
}

TEST(SteerHelp, AtSpeedLeansTowardTheTravelAndAlwaysLimitsTheRate) {
    Drivetrain d;  // steer help 1
    EngineSettings s;
    const float values[6] = {0.0f, 10.0f, 1.0f, 0.5f, 3.15f, 0.0f};
    // Slow (b = 0): the input passes, eased by the rate limit 10 dt.
    CarDriveState slow;
    slow.steerInput = 1.0f;
    ChassisMotion still;
    applySteerHelp(slow, d, values, s, still, 0.0f, 0.02f);
    EXPECT_NEAR(slow.steerInput, 0.2f, 1e-5f);
    // Fast and sliding: beta = atan2(-2, 20) counter-steers with s3 0.5.
    CarDriveState fast;
    ChassisMotion slide{2.0f, -20.0f, 20.1f, 0.0f, 0.0f};
    applySteerHelp(fast, d, values, s, slide, 0.0f, 1.0f);
    EXPECT_NEAR(fast.steerInput, std::atan2(-2.0f, 20.0f) * 0.5f, 1e-5f);
    // A reversal faster than half the old value is held at half of it.
    CarDriveState flick;
    flick.steerInput = -1.0f;
    applySteerHelp(flick, d, values, s, still, 0.8f, 1.0f);
    EXPECT_NEAR(flick.steerInput, -0.4f, 1e-5f);
    // Switched off: untouched.
    CarDriveState off;
    off.flags = kCarNoSteerHelp;
    off.steerInput = 1.0f;
    applySteerHelp(off, d, values, s, still, 0.0f, 0.02f);
    EXPECT_EQ(off.steerInput, 1.0f);
}

TEST(Horn, AdvancesOnPressAndOnRelease) {
    CarDriveState car;
    const float buttons[] = {0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f};
    const int states[] = {0, 1, 1, 2, 2, 3, 0};
    for (int i = 0; i < 7; ++i) {
        advanceHorn(car, buttons[i]);
        EXPECT_EQ(car.hornState, states[i]) << i;
    }
}

TEST(SteeringFeedback, WeighsTheSteeredWheelsByLoad) {
    CarDriveState car;
    car.steerInput = 0.5f;
    WheelDrive w[2];
    SuspensionView v[2];
    for (int i = 0; i < 2; ++i) {
        w[i].steerShare = 1.0f;
        w[i].record.values[TyreRecord::kMaxLoad] = 4000.0f;
        w[i].tyre.slipAngle = -0.06f;
        w[i].tyre.aligning = 100.0f;
        v[i].present = v[i].touching = v[i].onSurface = true;
        v[i].load = 2000.0f;
    }
    w[1].record.values[TyreRecord::kMaxLoad] = 0.0f;  // no maximum load: full weight, no NaN
    const SteeringFeedback f = steeringFeedback(car, 0.6f, w, v, 2, 90.0f);
    EXPECT_NEAR(f.centre, 0.4f, 1e-5f);  // -0.06 / 0.6 + 0.5
    EXPECT_NEAR(f.force, -200.0f / 1.5f, 1e-3f);
    EXPECT_NEAR(f.strength, 0.3f, 1e-5f);
    SuspensionView air[2];
    const SteeringFeedback none = steeringFeedback(car, 0.6f, w, air, 2, 0.0f);
    EXPECT_EQ(none.centre, 0.0f);
    EXPECT_EQ(none.force, 0.0f);
    EXPECT_EQ(none.strength, 1.0f);
}

TEST(Steering, AckermannTurnsTheInnerWheelMore) {
    struct Case {
        float base, input, share, x, angle;
    } cases[] = {
        {0.0f, 0.5f, 1.0f, 0.7f, 0.3f},   // no geometry: max x input x share
        {2.5f, 0.001f, 1.0f, 0.7f, 0.0f},  // within 0.001 rad: straight
        // R = 2.5 / tan 0.3 = 8.0817: atan2(2.5, R + x) and atan2(2.5, R - x).
        {2.5f, 0.5f, 1.0f, 0.7f, 0.2773423f},
        {2.5f, 0.5f, 1.0f, -0.7f, 0.3265457f},
        {2.5f, -0.5f, 1.0f, 0.7f, -0.3265457f},
        {2.5f, 0.5f, 0.5f, 0.7f, 0.1386711f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(steerAngle(0.6f, c.base, c.input, c.share, c.x), c.angle, 1e-5f) << c.base << " " << c.x;
}

TEST(Steering, ARestingCarWakesOnInputOrMotion) {
    struct Case {
        std::uint32_t flags;
        bool awake;
        float throttle, steer;
        int gear, action;
    } cases[] = {
        {0, false, 0.0f, 0.0f, 0, 0},  {0, false, 0.0f, 0.01f, 0, 1},  // not resting: steer on a change
        {kCarResting, false, 0.0f, 0.0f, 0, 0},   {kCarResting, true, 0.0f, 0.0f, 0, 2},
        {kCarResting, false, 0.02f, 0.0f, 0, 2},  {kCarResting, false, 0.0f, 0.005f, 0, 0},
        {kCarResting, false, 0.0f, 0.02f, 0, 2},  {kCarResting, false, 0.0f, 0.0f, 1, 2},
    };
    for (const Case& c : cases) {
        CarDriveState car;
        car.flags = c.flags;
        car.throttle = c.throttle;
        car.steerInput = c.steer;
        car.gear = c.gear;
        EXPECT_EQ(wakeForControl(car, c.awake), c.action) << c.flags << " " << c.throttle << " " << c.steer;
        if (c.action == 2) {
            EXPECT_EQ(car.flags & (kCarResting | kCarWoken), kCarWoken);
        }
    }
}

}  // namespace
