// The AI driver's control values as tables: the gear gate, the throttle and brake caps, steering
// at a standstill, the standing start, the reversing recovery, the rolled car, the drive layout,
// and a toy car stuck against a wall that reverses out and drives on.
#include "tests/world/ai/recording_link.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Runs the static functions of BotAI on a BotDriver and a BotCarState, then checks the axis values
// left in the driver and the texts collected by a RecordingLink. Most tests walk a table of rows.
// The same bot, state and link serve a whole test, so a row must set again whatever an earlier row
// may have changed, above all the lever, the brake axes and the recorded commands. The last test
// closes the loop instead: a small car model feeds its gear and speed into drive() and moves by
// the controls that come back.
class Driver : public ::testing::Test {
protected:
    // A layout other than 0 counts as already detected, so drive() skips the detection and its
    // commands; the layout test sets it back to 0 to get them.
    void SetUp() override {
        bot.link = &link;
        bot.engineRunning = 1;
        bot.driveLayout = 4;
        state.dt = 1.0f / 30.0f;
        state.maxRpm = 7000.0f;
        for (BotWheelState& w : state.wheels) {
            w.load = 1.0f;
            w.grip = 1.0f;
        }
    }
    float axis(int id) { return bot.axis(id); }

    // bot keeps a pointer to link. Members are destroyed in reverse order, so link must stay
    // declared before bot to outlive it.
    RecordingLink link;
    BotDriver bot;
    BotCarState state;
};

// The lever works in pulses: shiftGate reads the value it left last time and answers a pushed
// lever with 0, a released one with a new push. In gear 2 with goal -1, a lever at 0 goes to -127
// and one at -127 goes back to 0. It returns false while a shift is still needed and true once the
// car may be driven in its present gear.
TEST_F(Driver, TheGearGatePulsesTheLeverTowardTheWantedDirection) {
    struct Case {
        int gear;
        float goal, speed, leverBefore;
        bool drives;
        float lever;
    };
    // Gear 7 is reverse and 0 is neutral. With goal 0 in gear 3 the speed decides: at 0.5 the
    // lever moves toward neutral, at 5 the gear stays in and the gate lets the caller brake.
    const Case cases[] = {
        {0, 10.0f, 0.0f, 0.0f, false, 127.0f},  // out of neutral: one pulse
        {0, 10.0f, 0.0f, 127.0f, false, 0.0f},  // then released
        {7, 10.0f, 0.0f, 0.0f, false, 127.0f},  // up out of reverse
        {2, -1.0f, 0.0f, 0.0f, false, -127.0f},
        {2, -1.0f, 0.0f, -127.0f, false, 0.0f},
        {3, 0.0f, 0.5f, 0.0f, false, -127.0f},  // a stop: down toward neutral
        {7, 0.0f, 0.5f, 0.0f, false, 127.0f},   // from reverse the other way
        {3, 0.0f, 0.5f, -127.0f, false, 0.0f},
        {3, 0.0f, 5.0f, 0.0f, true, 0.0f},      // still moving: brake in gear
        {7, -1.0f, 0.0f, 0.0f, true, 0.0f},
        {2, 10.0f, 3.0f, 127.0f, true, 0.0f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "gear " << k.gear << " goal " << k.goal << " lever " << k.leverBefore);
        state.gear = k.gear;
        state.speed = k.speed;
        bot.axis(kAxisGearLever) = k.leverBefore;
        EXPECT_EQ(BotAI::shiftGate(bot, state, k.goal), k.drives);
        EXPECT_EQ(axis(kAxisGearLever), k.lever);
    }
}

// With the engine off the gate returns false and holds throttle, brake and clutch at 127. Once it
// runs, a pending flag means "take the time at the next chance": the gate copies the link's clock
// into both start times and clears the flags.
TEST_F(Driver, TheGateStartsAStoppedEngineAndStampsThePendingClocks) {
    state.gear = 1;
    bot.engineRunning = 0;
    EXPECT_FALSE(BotAI::shiftGate(bot, state, 10.0f));
    EXPECT_EQ(axis(kAxisThrottle), 127.0f);
    EXPECT_EQ(axis(kAxisBrake), 127.0f);
    EXPECT_EQ(axis(kAxisClutch), 127.0f);
    bot.engineRunning = 1;
    bot.recoveryClockPending = bot.stuckClockPending = true;
    link.clock = 12.5f;
    EXPECT_TRUE(BotAI::shiftGate(bot, state, 10.0f));
    EXPECT_EQ(bot.recoveryStart, 12.5f);
    EXPECT_EQ(bot.stuckSince, 12.5f);
    EXPECT_FALSE(bot.recoveryClockPending || bot.stuckClockPending);
}

TEST_F(Driver, ThrottleCapsByLevelAndLoad) {
    struct Case {
        float level, load;
        float throttle;
        const char* transmission;
    };
    // The first row caps at 128 - 14 = 114; the fourth, with little load on the wheels, at 160 -
    // 50 = 110.
    const Case cases[] = {
        {0.25f, 1.0f, 114.0f, "transmission 5"},  // 128 - ftol(0.5 x 28)
        {0.5f, 1.0f, 127.0f, "transmission 5"},
        {0.75f, 1.0f, 127.0f, "transmission 5"},
        {0.5f, 0.1f, 110.0f, "transmission 5"},  // ftol(0.4 x 400 - 50)
        {0.5f, 0.0f, 0.0f, "transmission 0"},   // airborne
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "level " << k.level << " load " << k.load);
        bot.aiLevel = k.level;
        for (BotWheelState& w : state.wheels) w.load = k.load;
        state.gear = 2;
        state.speed = 5.0f;
        link.car.clear();
        BotAI::driveForward(bot, state, 0.0f, 30.0f);
        EXPECT_EQ(axis(kAxisThrottle), k.throttle);
        // The clutch opens only as the throttle nears zero: 110 gives 127 - 1100, held to 0, while
        // the airborne row with throttle 0 gives the full 127.
        EXPECT_EQ(axis(kAxisClutch), std::max(127.0f - 10.0f * k.throttle, 0.0f));
        EXPECT_EQ(axis(kAxisBrake), 0.0f);
        ASSERT_FALSE(link.car.empty());
        EXPECT_EQ(link.car.back(), k.transmission);
    }
}

// What the front slip takes off the first brake goes to the second, so each row adds up to 127. A
// slide of 4 gives fa = 0.2 and 0.15 x 423.3 = 63.5, cut to 63: the brakes get 64 and 63. A slide
// of 8 would take off 148, so the first brake is held at 0 and the second gets all 127.
TEST_F(Driver, BrakingSplitsWhatTheFrontWheelsCannotTake) {
    state.gear = 3;
    state.speed = 20.0f;
    state.velocityDir = state.forward;
    struct Case {
        float frontSlide;  // lateral contact velocity of each front wheel, m/s
        float brake, second;
    };
    // Full braking wish B0 = 127; front slip fa = slide / 20 holds b1 at 127 - ftol((fa - 0.05) x 423.3).
    for (const Case& k : {Case{0.0f, 127.0f, 0.0f}, Case{4.0f, 64.0f, 63.0f}, Case{8.0f, 0.0f, 127.0f}}) {
        SCOPED_TRACE(testing::Message() << "front slide " << k.frontSlide);
        state.wheels[0].contactVelocity.x = state.wheels[1].contactVelocity.x = k.frontSlide;
        BotAI::driveForward(bot, state, 0.0f, 0.0f);
        EXPECT_EQ(axis(kAxisThrottle), 0.0f);
        EXPECT_EQ(axis(kAxisBrake), k.brake);
        EXPECT_EQ(axis(kAxisSecondBrake), k.second);
    }
}

// A demand of 0.3 is held to q = 0.36, and -169.33 x 0.36 = -60.96. A demand of 1 would give
// -203.2 and stops at -127. Zero demand must give 0, not a NaN from 0 / 0.
TEST_F(Driver, AtAStandstillTheSteeringIsBoundedByTheDemand) {
    state.gear = 1;
    state.speed = 0.0f;
    state.velocityDir = Vector3{0.0f, 0.0f, 0.0f};
    struct Case {
        float demand, steer;
    };
    // q is infinite (or 0 / 0) and held to 1.2 |a|; axis 1 = -169.33 q within G = H = 127.
    for (const Case& k : {Case{0.3f, -60.96f}, Case{-0.3f, 60.96f}, Case{0.0f, 0.0f}, Case{1.0f, -127.0f}}) {
        SCOPED_TRACE(testing::Message() << "demand " << k.demand);
        // This angle lives in bot and outlasts the row, so it is cleared to keep one row's
        // steering out of the next.
        bot.prevSteerAngle = 0.0f;
        BotAI::driveForward(bot, state, k.demand, 10.0f);
        EXPECT_NEAR(axis(kAxisSteer), k.steer, 0.01f);
    }
}

TEST_F(Driver, TheStandingStartRunsUntilTheCarIsAway) {
    struct Case {
        int gear;
        float speed, rpm, nitro, brake;
        bool goesOn;
        float lever, clutch;
    };
    // 6000 of the fixture's 7000 rpm is about 0.86, over the 0.8 limit, so in the second, fourth
    // and fifth rows speed and nitro decide: 2 m/s is too slow, 6 m/s is enough without nitro but
    // not with it.
    const Case cases[] = {
        {0, 0.0f, 2000.0f, 0.0f, 0.0f, true, 127.0f, 80.0f},
        {1, 2.0f, 6000.0f, 0.0f, 0.0f, true, 0.0f, 40.0f},
        {1, 2.0f, 6000.0f, 0.5f, 0.0f, true, 127.0f, 40.0f},  // with nitro it starts in second
        {2, 6.0f, 6000.0f, 0.0f, 0.0f, false, 0.0f, 0.0f},    // away: over 0.8 of the top speed, above 5 m/s
        {2, 6.0f, 6000.0f, 0.5f, 0.0f, true, 0.0f, 0.0f},     // with nitro only above 12 m/s
        {1, 0.0f, 2000.0f, 0.0f, 10.0f, false, 0.0f, 0.0f},   // braking ends it
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "gear " << k.gear << " speed " << k.speed << " nitro " << k.nitro);
        state.gear = k.gear;
        state.speed = k.speed;
        state.rpm = k.rpm;
        state.nitroFill = k.nitro;
        state.shiftLever = 0.0f;
        // Rows that end the start clear this flag, so it is set again for each row.
        bot.launching = true;
        bot.axis(kAxisBrake) = k.brake;
        bot.axis(kAxisSecondBrake) = 0.0f;
        bot.axis(kAxisGearLever) = 0.0f;
        link.car.clear();
        BotAI::launch(bot, state);
        EXPECT_EQ(bot.launching, k.goesOn);
        ASSERT_EQ(link.car.size(), 1u);
        EXPECT_EQ(link.car[0], k.goesOn ? "transmission 2" : "transmission 5");
        // For a start that has ended, the lever and clutch columns are only fillers and are not
        // checked.
        if (!k.goesOn) continue;
        EXPECT_EQ(axis(kAxisGearLever), k.lever);
        EXPECT_EQ(axis(kAxisClutch), k.clutch);
        EXPECT_EQ(axis(kAxisThrottle), 127.0f);
        EXPECT_EQ(axis(kAxisNitro), 127.0f);
        EXPECT_EQ(axis(kAxisBrake), 0.0f);
    }
}

// recoveryState 5 means reversing out and 7 means done. The steering has the opposite sign to
// forward driving: 0.3 x 169.33 = 50.8. A small demand ends by time alone, even at speed 2; a
// demand of 1 goes on at 2.5 s while the car still moves and ends once it is down to 0.5.
TEST_F(Driver, ReversingOutEndsByTimeAndSpeed) {
    state.gear = 7;
    struct Case {
        float demand, speed, since;
        bool ends;
        float steer;
    };
    const Case cases[] = {
        {0.3f, 2.0f, 0.2f, false, 50.8f}, {0.3f, 2.0f, 0.4f, true, 50.8f},  // a small demand: 0.3 s
        {1.0f, 2.0f, 2.5f, false, 127.0f}, {1.0f, 0.5f, 2.5f, true, 127.0f},  // else standing after 2 s
        {-1.0f, 0.5f, 1.5f, false, -127.0f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "demand " << k.demand << " speed " << k.speed << " after " << k.since);
        state.speed = k.speed;
        bot.recoveryState = 5;
        bot.recoveryStart = 10.0f;
        link.clock = 10.0f + k.since;
        link.car.clear();
        BotAI::reverseOut(bot, state, k.demand);
        EXPECT_NEAR(axis(kAxisSteer), k.steer, 0.01f);
        EXPECT_EQ(bot.recoveryState, k.ends ? 7 : 5);
        // Reversing uses a throttle of 64; the call that ends it swaps throttle for full brake at
        // once.
        EXPECT_EQ(axis(kAxisThrottle), k.ends ? 0.0f : 64.0f);
        EXPECT_EQ(axis(kAxisBrake), k.ends ? 127.0f : 0.0f);
        EXPECT_EQ(axis(kAxisClutch), 0.0f);
        ASSERT_EQ(link.car.size(), 1u);
        EXPECT_EQ(link.car[0], "ai_cheat 1.00000 1.00000 1.00000 1.00000 1.00000");
    }
    state.gear = 2;  // not yet in reverse: the lever goes down first
    link.car.clear();
    BotAI::reverseOut(bot, state, 0.3f);
    EXPECT_EQ(axis(kAxisGearLever), -127.0f);
    EXPECT_TRUE(link.car.empty());
}

// A step of 0.125 is exact in binary, so 39 steps sum to 4.875 and the 40th reaches 5 with no
// rounding. A step of 1/30 could cross the limit one call early or late.
TEST_F(Driver, ARolledCarGetsNoDrivingAndTellsItsScriptOnceAfterFiveSeconds) {
    state.orientation.r = 1.5f;
    state.dt = 0.125f;
    // A throttle left over from before the roll, so that the zero checked below shows it was
    // cleared.
    bot.axis(kAxisThrottle) = 100.0f;
    for (int i = 0; i < 39; ++i) BotAI::drive(bot, state, 0.2f, 20.0f);
    EXPECT_TRUE(link.self.empty()) << "4.875 s";
    BotAI::drive(bot, state, 0.2f, 20.0f);
    ASSERT_EQ(link.self.size(), 1u);
    EXPECT_EQ(link.self[0], "ai_info_rolled");
    for (int i = 0; i < 20; ++i) BotAI::drive(bot, state, 0.2f, 20.0f);
    EXPECT_EQ(link.self.size(), 1u) << "once an episode";
    // The braced list needs a single element type: unary plus turns the enum constants into int,
    // which kAxisSecondBrake already is.
    for (int id : {+kAxisClutch, +kAxisThrottle, +kAxisBrake, kAxisSecondBrake, +kAxisSteer, +kAxisNitro}) EXPECT_EQ(axis(id), 0.0f);
    EXPECT_TRUE(link.car.empty());
    // One upright call sets the rolled time back to zero, so a later roll counts from the start.
    state.orientation.r = 0.0f;
    BotAI::drive(bot, state, 0.2f, 20.0f);
    EXPECT_EQ(bot.rolledTime, 0.0f);
}

// Layout 0 means not yet detected. drive() is called twice, and the single "abs 0" and at most one
// message show that the second call skips the detection. Types other than 1, 2 and 3 fall back to
// layout 4 with a message.
TEST_F(Driver, TheDriveLayoutIsDetectedOnceWithTheAidsOff) {
    struct Case {
        int type, layout;
        const char* message;
    };
    const Case cases[] = {{0, 4, "Car wheel type: no wheel drive"}, {1, 4, nullptr}, {2, 2, nullptr}, {3, 3, nullptr},
                          {4, 4, "Car wheel type: cross wheel drive"}, {9, 4, "Car wheel type: ???"}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "type " << k.type);
        bot.driveLayout = 0;
        link.driveType = k.type;
        link.car.clear();
        link.messages.clear();
        state.gear = 1;
        BotAI::drive(bot, state, 0.0f, 10.0f);
        BotAI::drive(bot, state, 0.0f, 10.0f);
        EXPECT_EQ(bot.driveLayout, k.layout);
        ASSERT_GE(link.car.size(), 3u);
        EXPECT_EQ(link.car[0], "abs 0");
        EXPECT_EQ(link.car[1], "asr 0");
        EXPECT_EQ(link.car[2], "steerhelp 0");
        EXPECT_EQ(std::count(link.car.begin(), link.car.end(), std::string("abs 0")), 1);
        EXPECT_EQ(link.messages.size(), k.message ? 1u : 0u);
        if (k.message && !link.messages.empty()) {
            EXPECT_EQ(link.messages[0], k.message);
        }
    }
}

// A car against a wall: it does not move forward whatever the throttle; it moves back under
// throttle in reverse; the lever shifts a gear on each pulse.
struct ToyCar {
    // Numbered as the driver expects: 7 is reverse, 0 neutral, 1 to 5 forward.
    int gear = 1;
    // A magnitude, positive in reverse as well.
    float speed = 0.0f;
    float lastLever = 0.0f;
    // Set once reverse speed passes 0.5 and never cleared; from then on the forward gears move the
    // car.
    bool backing = false;

    void step(const BotDriver& bot, float dt) {
        const float lever = bot.netControls[kAxisGearLever];
        // Only the change from 0 to a pushed lever shifts, so a lever held over many steps counts
        // once and the driver must release it between gears. From gear 1 it takes two pulses to
        // reach reverse: 1 to 0, then 0 to 7.
        if (lever != 0.0f && lastLever == 0.0f) {
            if (lever > 0.0f) gear = gear == 7 ? 0 : std::min(gear + 1, 5);
            if (lever < 0.0f) gear = gear == 0 ? 7 : gear == 7 ? 7 : gear - 1;
        }
        lastLever = lever;
        const float throttle = bot.netControls[kAxisThrottle] / 127.0f, brake = bot.netControls[kAxisBrake] / 127.0f;
        if (gear == 7) {
            // At throttle 64 the car gains about 2 m/s each second, so it passes 0.5 on the eighth
            // step of 1/30 s, about 0.27 s, just inside the 0.3 s of reversing.
            speed = std::max(0.0f, speed + (4.0f * throttle - 8.0f * brake) * dt);
            backing = backing || speed > 0.5f;
        } else if (backing && gear >= 1) {
            speed = std::min(15.0f, speed + 4.0f * throttle * dt);  // free of the wall
        } else {
            // Also reached in neutral, so passing through gear 0 stops the car even when it is
            // free of the wall.
            speed = 0.0f;
        }
    }
};

TEST_F(Driver, AStuckCarReversesOutAndDrivesOn) {
    ToyCar car;
    float t = 0.0f;
    const float dt = 1.0f / 30.0f;
    state.dt = dt;
    float stuckAt = -1.0f, reversedAt = -1.0f, doneAt = -1.0f, awayAt = -1.0f;
    // At most 600 steps, 20 s of simulated time. A time of -1 means the event has not happened; t
    // is advanced before its first use, so a recorded time is above 0.
    for (int i = 0; i < 30 * 20 && awayAt < 0.0f; ++i) {
        t += dt;
        link.clock = t;
        state.gear = car.gear;
        state.speed = car.speed;
        // Taken before drive() rewrites the axis, so the state reports the lever as the last step
        // left it.
        state.shiftLever = bot.axis(kAxisGearLever);
        BotAI::drive(bot, state, 0.3f, 10.0f);
        if (stuckAt < 0.0f && bot.recoveryState == 5) stuckAt = t;
        // Gear 7 alone is not enough: a throttle of 64 is what reverseOut() sets while it backs
        // the car.
        if (reversedAt < 0.0f && car.gear == 7 && bot.axis(kAxisThrottle) == 64.0f) reversedAt = t;
        if (doneAt < 0.0f && bot.recoveryState == 7) doneAt = t;
        if (doneAt > 0.0f && car.gear >= 1 && car.gear < 7 && car.speed > 2.0f) awayAt = t;
        // Runs last, so the checks above compare the driver's output with the gear and speed it
        // was given.
        car.step(bot, dt);
    }
    // 3 s stuck under throttle, then the lever down through neutral into reverse, 0.3 s of reversing
    // with a small demand, then forward again.
    EXPECT_NEAR(stuckAt, 3.0f, 0.2f);
    // If a stage never came, its time is still -1 and this chain of asserts stops at the first one
    // missing.
    ASSERT_GT(reversedAt, stuckAt);
    EXPECT_LT(reversedAt - stuckAt, 0.5f);
    ASSERT_GT(doneAt, reversedAt);
    EXPECT_LT(doneAt - reversedAt, 0.5f);
    ASSERT_GT(awayAt, doneAt) << "it goes on forward";
    EXPECT_LT(awayAt - doneAt, 3.0f);
}

}  // namespace
