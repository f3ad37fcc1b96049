/*
 * Turns a steering angle and a speed goal into axis values and text commands for the bot's car,
 * one step per call. drive handles a rolled car and recovery first, and only then steers and sets
 * the pedals. Forward and reverse driving both wait for shiftGate, which returns false while it
 * shifts or starts the engine. launch must run after driveForward, because it reads the brakes set
 * there and overwrites the pedals.
 */
#include "world/ai/ai_driver.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr float kPi = 3.14159265f;
// Axis units per radian of steering: 127 over the largest angle, 0.75 rad.
constexpr float kSteerUnits = 169.3333f;
constexpr float kMaxSteer = 0.75f;
// Axis units per unit of wheel slip over 0.3.
constexpr float kSlipUnits = 423.3333f;
constexpr float kRolledRoll = 1.0f;     // rad
constexpr float kRolledEvent = 5.0f;    // s
constexpr float kStuckTime = 3.0f;      // s
constexpr float kNoGoal = 0.0001f;      // m/s

float clampf(float x, float a, float b) { return std::min(std::max(x, a), b); }
// Truncation toward zero; out-of-range values saturate rather than wrap.
int ftol(float x) {
    if (!(x == x)) return 0;
    return static_cast<int>(clampf(x, -2.0e9f, 2.0e9f));
}
int clampi(int x, int a, int b) { return std::min(std::max(x, a), b); }
// A dead zone that never crosses zero.
float dz(float x, float e) {
    const float m = std::max(std::fabs(x) - e, 0.0f);
    return x < 0.0f ? -m : m;
}
// 127 - n, or 0 when that is negative.
int capBelow(int n) { return std::max(127 - n, 0); }

void send(BotDriver& bot, const char* text) {
    if (bot.link) bot.link->sendCar(text);
}
float now(BotDriver& bot) { return bot.link ? bot.link->now() : 0.0f; }

float sumLoads(const BotCarState& s) { return s.wheels[0].load + s.wheels[1].load + s.wheels[2].load + s.wheels[3].load; }
float meanGrip(const BotCarState& s) {
    return 0.25f * (s.wheels[0].grip + s.wheels[1].grip + s.wheels[2].grip + s.wheels[3].grip);
}
float lateralSlip(const BotCarState& s, int w) { return s.wheels[w].contactVelocity.x; }
float forwardSlip(const BotCarState& s, int w) { return s.wheels[w].contactVelocity.z; }

// The layout a wheel-drive type means, with the text the odd ones write.
int layoutOf(int type, const char** text) {
    *text = nullptr;
    // No case returns 0, which drive takes as not yet detected, so its loop makes at most two
    // passes.
    switch (type) {
    case 0:
        *text = "Car wheel type: no wheel drive";
        return 4;
    case 1:
        return 4;
    case 2:
        return 2;
    case 3:
        return 3;
    case 4:
        *text = "Car wheel type: cross wheel drive";
        return 4;
    default:
        *text = "Car wheel type: ???";
        return 4;
    }
}

}  // namespace

namespace BotAI {

bool shiftGate(BotDriver& bot, const BotCarState& state, float v) {
    bot.axis(kAxisClutch) = 0.0f;
    bot.axis(kAxisThrottle) = 127.0f;
    bot.axis(kAxisBrake) = 0.0f;
    bot.axis(kAxisSteer) = 0.0f;
    bot.axis(kAxisNitro) = 0.0f;
    float& lever = bot.axis(kAxisGearLever);
    const int gear = state.gear;
    // Neutral or reverse with forward wanted: the lever alternates between 127 and 0, so each
    // shift gets a fresh pulse.
    if ((gear <= 0 || gear == 7) && v > kNoGoal) {
        lever = lever < 127.0f ? 127.0f : 0.0f;
        return false;
    }
    if (gear < 7 && v < -kNoGoal) {
        lever = lever > -127.0f ? -127.0f : 0.0f;
        return false;
    }
    // A stop goal selects neutral only at 1 m/s or slower; a faster car falls through and can
    // still brake.
    if (gear != 0 && std::fabs(v) <= kNoGoal && std::fabs(state.speed) <= 1.0f) {
        if (lever != 0.0f)
            lever = 0.0f;
        else
            lever = gear == 7 ? 127.0f : -127.0f;  // toward neutral
        return false;
    }
    lever = 0.0f;
    if (bot.engineRunning == 0) {
        // Throttle and brake pressed with the clutch open start the engine.
        bot.axis(kAxisThrottle) = bot.axis(kAxisBrake) = bot.axis(kAxisClutch) = 127.0f;
        return false;
    }
    // The clocks are stamped only once gear and engine are ready, so shifting into reverse does
    // not use up recovery time.
    if (bot.recoveryClockPending) {
        bot.recoveryStart = now(bot);
        bot.recoveryClockPending = false;
    }
    if (bot.stuckClockPending) {
        bot.stuckSince = now(bot);
        bot.stuckClockPending = false;
    }
    return true;
}

void driveForward(BotDriver& bot, const BotCarState& state, float a, float b) {
    if (!shiftGate(bot, state, b)) return;
    const float speed = state.speed, dt = state.dt, wheelbase = state.wheelbase;
    const bool marked = state.routeMark != 0;
    const float lf = std::min(2.0f * bot.aiLevel, 1.0f);
    float floor = 5.0f, m = 0.0f;
    const float sx0 = lateralSlip(state, 0), sx1 = lateralSlip(state, 1), sx2 = lateralSlip(state, 2),
                sx3 = lateralSlip(state, 3);
    switch (bot.driveLayout) {
    case 2:
        floor = 1.0f;
        m = 5.0f * (sx0 + sx1) + sx2 + sx3;
        break;
    case 3:
        floor = 10.0f;
        m = sx0 + sx1 + sx2 + sx3;
        break;
    default:
        floor = 5.0f;
        m = 3.0f * (sx0 + sx1) + sx2 + sx3;
        break;
    }
    const float slide = m / (speed + 1.0f);
    bot.bestGrip = std::max(bot.bestGrip, meanGrip(state));

    const float yawRate = state.angularVelocity.y;
    const float k = 0.4f * speed * 0.036f;
    const float yaw = dz((k * k + 0.2f) * yawRate, 0.05f);
    // Opposite signs mean the car already turns toward the demand. If that outweighs the remaining
    // angle, steering eases off or reverses, by at most 0.1: a = 0.02 with yaw = -0.1 becomes
    // -0.06.
    if (yaw * a <= 0.0f && std::fabs(a) < std::fabs(yaw)) {
        const bool negative = a < 0.0f;
        a = 2.0f * a + yaw;
        a = negative ? std::min(a, 0.1f) : std::max(a, -0.1f);
    }
    a = dz(a, std::max((speed - 10.0f) * 0.0005f, 0.0f));

    // At a standstill the angle is unbounded (or 0 / 0) and the magnitude limits decide.
    float q = a / (2.0f * speed * dt) * wheelbase;
    float mag = std::fabs(q);
    const float lo = 0.2f * std::fabs(a), hi = 1.2f * std::fabs(a);
    // Negated so that a NaN from 0 / 0 also takes lo. With a = 0.1, speed 20, dt 0.02 and
    // wheelbase 2, the raw 0.25 is cut to 0.12.
    if (!(mag >= lo)) mag = lo;
    if (mag > hi) mag = hi;
    q = std::copysign(mag, a);
    const float psi = clampf(q, -kMaxSteer, kMaxSteer);

    const BotWheelState& w0 = state.wheels[0];
    const BotWheelState& w1 = state.wheels[1];
    // Load-weighted front grip as an acceleration; with both wheels in the air the small terms
    // give 1 instead of 0 / 0.
    const float g = ((w0.load * w0.grip + w1.load * w1.grip) * 9.81f + 0.0001f) / (w0.load + w1.load + 0.0001f);
    // Wheelbase over the tightest radius the grip allows: at 20 m/s, g = 9.81 and wheelbase 2,
    // that is 2 / 40.8, about 0.049 rad.
    float maxSteer = clampf(wheelbase / (speed * speed / g + 0.0001f), 0.0f, kMaxSteer);
    if (marked)
        maxSteer *= 4.0f;
    else if (bot.aiMode == 3)
        maxSteer *= 2.0f;
    // Signed angle from heading to travel, positive on the side where a is positive. It widens the
    // limit on that side only, so the car can steer into a slide.
    const float beta =
        safeAcos(state.forward.z * state.velocityDir.x - state.forward.x * state.velocityDir.z) - 0.5f * kPi;
    const float limitG = clampf((std::max(beta, 0.0f) + maxSteer) * kSteerUnits, floor, 127.0f);
    const float limitH = clampf((maxSteer - std::min(beta, 0.0f)) * kSteerUnits, floor, 127.0f);
    bot.axis(kAxisSteer) = clampf(-kSteerUnits * q, -limitG, limitH);

    // The speed goal falls no faster than the car can brake along it.
    const float kept = std::min(speed, b);
    // prevDt is 0 before the first step, which skips the division. Averaging this rate with the
    // last one smooths the drop.
    const float decel = bot.prevDt > 0.0f ? std::max((bot.prevSpeedGoal - kept) / bot.prevDt, 0.0f) : 0.0f;
    const float drop = (decel + bot.prevDecel) * dt * 0.5f;
    bot.prevDecel = decel;
    bot.prevSpeedGoal = kept;
    bot.prevDt = dt;
    float limit = b - drop;
    // Past half the maximum angle, grip caps the speed unless the wheel is unwinding by 0.2 rad/s
    // or more. With psi 0.75, bestGrip 1 and wheelbase 2, vmax is about 5.1 m/s.
    if (std::fabs(psi) > 0.375f && dt > 0.0f && (std::fabs(bot.prevSteerAngle) - std::fabs(psi)) / dt < 0.2f) {
        float vmax = std::sqrt(bot.bestGrip * wheelbase * 9.81f / ((std::fabs(psi) - 0.375f) * 2.0f));
        if (marked && speed >= vmax) vmax = speed;
        limit = std::min(limit, vmax);
    }
    bot.prevSteerAngle = psi;

    // At the limit the pedal is 0.1; for limit 20, speed 22 gives about -0.85, which brakes. The
    // last term makes limit 0 at rest give -1.
    const float pedal =
        clampf(0.1f - (speed - limit) / (0.1f * (limit + 1.0f)) - clampf(2.0f - limit, 0.0f, 2.0f), -1.0f, 1.1f);
    float slideWeight = slide;
    if (marked)
        slideWeight = slide * (state.markedOffset + 2.0f);
    else if (bot.aiMode == 3 && state.nitroFill > 0.0f)
        slideWeight = slide * 0.3f;

    const float loads = sumLoads(state);
    // Throttle cap: 128, one above the axis maximum, means uncapped, and nitro needs exactly that.
    // Outside mode 3 a car in the air gets 0.
    int c = bot.aiMode == 3 ? ftol(loads * 500.0f + 40.0f) : ftol(loads * 400.0f - 50.0f);
    c = clampi(c, 0, 128);
    c = std::min(c, capBelow(ftol(std::fabs(slideWeight) * 150.0f - 20.0f)));
    // Level 0.25 gives lf 0.5 and a cap of 114, which also rules out nitro; from level 0.5 on
    // nothing is lost.
    c = std::min(c, std::max(128 - ftol((1.0f - lf) * 28.0f), 0));
    int t = std::min(c, 127);
    t = std::min(t, std::max(ftol(127.0f * pedal), 0));
    bot.axis(kAxisThrottle) = static_cast<float>(t);
    // Fully open without throttle, closed from t = 13 on.
    bot.axis(kAxisClutch) = static_cast<float>(clampi(127 - 10 * t, 0, 127));

    if (state.nitroFill > 0.0f && pedal > 1.05f && c == 128 && state.rpm > 0.33f * state.maxRpm && state.gear > 1)
        bot.axis(kAxisNitro) = 127.0f;

    const int b0 = clampi(ftol(-127.0f * pedal), 0, 127);
    const float vref = std::max(speed, 10.0f);
    const float fa = (sx0 + sx1) * 0.5f / vref;
    const float fb = (forwardSlip(state, 0) + forwardSlip(state, 1)) * 0.5f / vref;
    const float ks = marked ? 2.0f : 1.0f;
    int b1 = clampi(127 - ftol((std::fabs(fa) - 0.05f) * ks * kSlipUnits), 0, 127);
    b1 = std::min(b1, capBelow(ftol((fb - 0.05f) * ks * kSlipUnits)));
    // The car follows the steering when yawRate is -q; the farther off it is, the less brake it
    // gets.
    const float turnGap = std::fabs(q + yawRate);
    b1 = std::min(b1, capBelow(ftol(300.0f * turnGap)));
    int tb = clampi(ftol(loads * 400.0f - 50.0f), 0, 127);
    tb = std::min(tb, capBelow(ftol(200.0f * turnGap)));
    const int brake = std::min({b0, b1, tb});
    bot.axis(kAxisBrake) = static_cast<float>(brake);
    // Not negative, as brake is the smallest of the three: b0 100, b1 40, tb 90 gives brake 40 and
    // second brake 50.
    bot.axis(kAxisSecondBrake) = static_cast<float>(std::min(b0, tb) - brake);

    const float steer = std::fabs(bot.axis(kAxisSteer));
    const bool holdGear = steer > 5.0f && 0.2f * state.maxRpm < state.rpm && state.rpm < 0.9f * state.maxRpm;
    send(bot, holdGear || loads < 0.001f ? "transmission 0" : "transmission 5");
}

void launch(BotDriver& bot, const BotCarState& state) {
    const float spin = (forwardSlip(state, 0) + forwardSlip(state, 1) + forwardSlip(state, 2) + forwardSlip(state, 3)) /
                       (state.speed + 1.0f);
    const int n = state.nitroFill > 0.0f ? 2 : 1;
    // The start is over once revs are high, wheel slip is low and speed passes 5 m/s, or 12 m/s
    // with nitro.
    const bool away = state.rpm > 0.8f * state.maxRpm && std::fabs(spin) < 0.3f && state.speed > (n == 1 ? 5.0f : 12.0f);
    if (bot.axis(kAxisBrake) > 0.0f || bot.axis(kAxisSecondBrake) > 0.0f || away) {
        send(bot, "transmission 5");
        bot.launching = false;
        return;
    }
    send(bot, "transmission 2");
    // shiftLever holds the axis from before this step; shiftGate has since overwritten the axis,
    // which no longer shows whether a pulse was just sent.
    bot.axis(kAxisGearLever) = state.gear < n && state.shiftLever < 127.0f ? 127.0f : 0.0f;
    // From 80 at rest through 60 at 1 m/s to 0 at 4 m/s.
    bot.axis(kAxisClutch) = std::max(80.0f - 20.0f * state.speed, 0.0f);
    bot.axis(kAxisBrake) = bot.axis(kAxisSecondBrake) = 0.0f;
    bot.axis(kAxisThrottle) = bot.axis(kAxisNitro) = 127.0f;
}

void reverseOut(BotDriver& bot, const BotCarState& state, float a) {
    if (!shiftGate(bot, state, -1.0f)) return;
    for (float& f : bot.wheelGripFactors) f = 1.0f;
    sendCheat(bot);
    // The sign is opposite to driveForward, because backing up turns the car the other way for the
    // same wheel angle.
    bot.axis(kAxisSteer) = clampf(kSteerUnits * a, -127.0f, 127.0f);
    bot.axis(kAxisThrottle) = 64.0f;
    bot.axis(kAxisBrake) = 0.0f;
    const float since = now(bot) - bot.recoveryStart;
    // Ends when the car is still under 1 m/s after 2 s, or the demand is under 0.5 rad after 0.3
    // s.
    if ((state.speed < 1.0f && since > 2.0f) || (std::fabs(a) < 0.5f && since > 0.3f)) {
        bot.recoveryState = 7;
        bot.axis(kAxisThrottle) = 0.0f;
        bot.axis(kAxisBrake) = 127.0f;
    }
    bot.axis(kAxisClutch) = 0.0f;
}

void sendCheat(BotDriver& bot) {
    char text[128];
    std::snprintf(text, sizeof text, "ai_cheat %.5f %.5f %.5f %.5f %.5f", static_cast<double>(bot.cheatScale),
                  static_cast<double>(bot.wheelGripFactors[0]), static_cast<double>(bot.wheelGripFactors[1]),
                  static_cast<double>(bot.wheelGripFactors[2]), static_cast<double>(bot.wheelGripFactors[3]));
    send(bot, text);
}

void drive(BotDriver& bot, const BotCarState& state, float a, float b) {
    for (;;) {
        if (std::fabs(state.orientation.r) > kRolledRoll) {
            // Comparing the time before and after the step sends the event only on the step that
            // crosses 5 s.
            const float before = bot.rolledTime;
            bot.rolledTime += state.dt;
            if (before < kRolledEvent && bot.rolledTime >= kRolledEvent && bot.link) bot.link->sendSelf("ai_info_rolled");
            for (int id : {+kAxisClutch, +kAxisThrottle, +kAxisBrake, kAxisSecondBrake, +kAxisSteer, +kAxisNitro})
                bot.axis(id) = 0.0f;
            return;
        }
        bot.rolledTime = 0.0f;
        // Until the car is slower than 0.5 m/s, a requested recovery waits and driveForward keeps
        // running.
        if (bot.recoveryState >= 1 && bot.recoveryState <= 3 && state.speed < 0.5f) {
            bot.recoveryState += 3;
            bot.recoveryClockPending = true;
        } else if (bot.recoveryState == 7) {
            bot.recoveryState = 0;
        }
        if (bot.recoveryState >= 4 && bot.recoveryState <= 6) {
            reverseOut(bot, state, a);
            return;
        }
        if (bot.driveLayout != 0) break;
        send(bot, "abs 0");
        send(bot, "asr 0");
        send(bot, "steerhelp 0");
        const char* text = nullptr;
        bot.driveLayout = layoutOf(bot.link ? bot.link->wheelDriveType() : 1, &text);
        if (text && bot.link) bot.link->debugMessage(text);
    }
    driveForward(bot, state, a, b);
    if (bot.launching) launch(bot, state);
    if (state.speed < 1.0f && bot.axis(kAxisThrottle) > 16.0f && state.gear < 7) {
        // stuckSince is -1 while no clock runs; testing against -0.5 separates that from real
        // times.
        if (bot.stuckSince >= -0.5f) {
            if (now(bot) - bot.stuckSince > kStuckTime) {
                bot.recoveryClockPending = true;
                bot.stuckSince = -1.0f;
                // State 5 skips the waiting states, since the car is already under 1 m/s.
                bot.recoveryState = 5;
            }
        } else {
            bot.stuckClockPending = true;
        }
    } else {
        bot.stuckSince = -1.0f;
    }
}

}  // namespace BotAI
