/*
 * Turns a driver's raw inputs into the pedal, gear, clutch and steering values that the physics
 * sub-steps use, by editing one CarDriveState in place. Each step reads what earlier ones left
 * there, so the order matters: the transmission may swap the pedals, the shift timers override
 * clutch and throttle, smoothing then eases the result, and the slip and yaw aids scale the
 * smoothed values. Shifting runs on shared timers, where -1 means idle: shiftTime for the shift
 * itself and two hand timers that space out automatic shifts. The previous values kept in the
 * state let the aids and the automatic clutch extrapolate one call ahead.
 */
#include "vehicles/drive/control_step.h"

#include "framework/config_settings.h"
#include "vehicles/drivetrain/drivetrain.h"

#include <cmath>

namespace {

constexpr float kPi = 3.14159265f;
// This is 60 / (2 pi), so 100 rad/s is 954.93 rpm.
constexpr float kRadPerSecondToRpm = 9.5493f;

float clampUnit(float v) { return v > 1.0f ? 1.0f : v < -1.0f ? -1.0f : v; }
float sign(float v) { return v > 0.0f ? 1.0f : v < 0.0f ? -1.0f : 0.0f; }

bool onGround(const SuspensionView& v) { return v.present && v.load > 0.0f; }

// Whether the transmission may act: a live car with its engine on, neither held nor braked.
bool mayShift(const CarDriveState& car) {
    return car.health > 0.0f && (car.flags & kCarEngineRunning) && !(car.flags & (kCarStopped | kCarBrakeLock));
}

// Gear 0 is neutral and reverse has an index above the forward gears, so testing gear > 0 alone
// would count reverse as forward.
bool forwardGear(int gear) { return gear > 0 && gear < Drivetrain::kReverseGear; }

// The gear ratio's engine speed at the shaft, the rpm it gives and the curve's torque there.
struct Shaft {
    float engineSpeed, rpm, torque;
};
Shaft shaftValues(const CarDriveState& car, const Drivetrain& d) {
    Shaft s;
    // Uses the ratio held in the car state, not d.ratios[car.gear]. The functions here change
    // car.gear but never gearRatio, so after a shift the two can differ.
    s.engineSpeed = car.gearRatio * d.finalDriveRatio * car.shaftSpeed;
    s.rpm = s.engineSpeed * kRadPerSecondToRpm;
    s.torque = s.rpm >= d.rpmLimit ? 0.0f : d.torqueAt(s.rpm);
    return s;
}

// The engine speed the shaft would impose in another gear, and the torque the curve gives there.
float otherGearTorque(const Drivetrain& d, float rpm) { return rpm >= d.rpmLimit ? 0.0f : d.torqueAt(rpm); }
// Rescales the rpm by the two ratios: 6000 rpm at ratio 3 becomes 4000 rpm at ratio 2.
float otherGearRpm(const CarDriveState& car, const Drivetrain& d, float rpm, int gear) {
    if (std::fabs(car.gearRatio) <= 0.01f) return 0.0f;  // no ratio to carry over
    return rpm / car.gearRatio * d.ratios[gear];
}
// 95% of the lower limit: with 7000 and 6500 rpm it is 6175.
float shiftLimit(const Drivetrain& d) { return std::fmin(0.95f * d.rpmLimit, 0.95f * d.maxRpm); }

// Leaves shiftTime alone, unlike the other shifts, so this change neither frees the clutch nor
// shuts the throttle. Only the hand timers start.
void toGear(CarDriveState& car, int gear, bool up, float now, ShiftEvents& events) {
    car.gear = gear;
    setGearStick(car, up, now, events);
}

// At most one shift results: a successful upshift starts handTimer2, and tryDownshift refuses
// while that runs.
void upThenDown(CarDriveState& car, const Drivetrain& d, const Shaft& s, float now, ShiftEvents& events) {
    tryUpshift(car, d, s.rpm, s.torque, s.engineSpeed, now, events);
    tryDownshift(car, d, s.rpm, s.torque, now, events);
}

void toNeutralShifting(CarDriveState& car, float now, ShiftEvents& events) {
    car.gear = 0;
    car.shiftTime = now + 0.2f;
    setGearStick(car, false, now, events);
}

// Lets the brake pedal drive the car in reverse. The inputs are swapped in the state itself, so
// smoothing and the aids afterwards see the swapped values.
void swapPedals(CarDriveState& car) {
    const float t = car.throttle;
    car.throttle = car.brake;
    car.brake = t;
}

// Mean |slip ratio| over the wheels on the ground that the test picks; false without any.
template <class Pick>
bool meanSlip(const WheelDrive* wheels, const SuspensionView* views, int count, Pick pick, float& mean) {
    float sum = 0.0f;
    int n = 0;
    for (int i = 0; i < count; ++i) {
        if (!onGround(views[i]) || !pick(wheels[i])) continue;
        // Absolute values keep wheels slipping in opposite directions from cancelling, unlike the
        // signed mean of averageDriveSlip.
        sum += std::fabs(wheels[i].tyre.slipRatio);
        ++n;
    }
    if (n == 0) return false;
    mean = sum / static_cast<float>(n);
    return true;
}

// The share an anti-slip aid of setting a leaves: from 1 at a (predicted) mean slip of 0.2 a
// down to 0 at span a further; 1 when the setting is off. previous keeps the last excess.
template <class Pick>
float slipAidFactor(float a, float predict, float span, float& previous, const WheelDrive* wheels,
                    const SuspensionView* views, int count, Pick pick) {
    if (!(a > 0.0f)) return 1.0f;
    float m;
    if (!meanSlip(wheels, views, count, pick, m)) {
        // With no suitable wheel on the ground the history is dropped, so the first prediction
        // after landing starts from an excess of 0.
        previous = 0.0f;
        return 1.0f;
    }
    const float x = m - 0.2f * a;
    // Extrapolates the excess by its change since the last call, so a rising slip is cut early.
    // With a = 1, predict 4, span 0.4, a mean slip of 0.25 and a previous excess of 0.04: x =
    // 0.05, y = 0.05 + 4 * 0.01 = 0.09, and the factor is 1 - 0.09 / 0.4 = 0.775.
    const float y = x + predict * (x - previous);
    previous = x;
    return y > 0.0f ? std::fmax(0.0f, 1.0f - y / (span * a)) : 1.0f;
}

}  // namespace

// ---- Inputs -------------------------------------------------------------------------------------

void applyCruise(CarDriveState& car, float maxSteer, const ChassisMotion& m) {
    // A value of 0 or less means no limit. With a limit of 20, the throttle is untouched up to 10,
    // halved at 15 and shut above 20.
    const float c = car.obstacleValue;
    if (c > 0.0f) {
        if (m.speed > c)
            car.throttle = 0.0f;
        else if (m.speed > c / 2.0f)
            car.throttle *= (c - m.speed) / (c / 2.0f);
    }
    if (!(car.flags & kCarObstacle) || maxSteer == 0.0f) return;
    car.flags &= ~kCarHeadingReversed;
    // The angle still missing between the wanted heading and where the steered wheels point, which
    // is the chassis yaw plus the current steer angle.
    float delta = car.obstacleHeading - (maxSteer * car.steerInput + m.yaw);
    // More than 90 degrees off counts as travelling the heading backwards, and the error is
    // measured against the opposite direction: 170 degrees becomes -10.
    if (std::fabs(delta) > kPi / 2.0f) {
        car.flags |= kCarHeadingReversed;
        delta -= kPi * sign(delta);
    }
    // Beyond 45 degrees of error the driver's steering is left as it is.
    if (std::fabs(delta) < kPi / 4.0f) {
        const float k = (car.flags & kCarHeadingReversed) ? 1.0f : -1.0f;
        const float s = car.steerInput;
        // The distance adds a correction angle that reaches 45 degrees at 20, with its sign set by
        // the reversed flag. The factor 1 - |s| fades the whole correction out toward full lock.
        car.steerInput = clampUnit(
            (delta / maxSteer + std::atan2(k * car.obstacleDistance, 20.0f) / maxSteer) * (1.0f - std::fabs(s)) * 0.7f + s);
    }
}

// Must run before manualShift: the request is zeroed through the reference, so no shift follows
// and the shift latch is released. The gear goes to 0 without a stick event or timers.
void applyBrakeLock(CarDriveState& car, float& shiftRequest) {
    car.throttle = 0.0f;
    car.brake = 1.0f;
    car.handbrake = 1.0f;
    car.nitroInput = 0.0f;
    shiftRequest = 0.0f;
    car.gear = 0;
}

// Even states wait for a press and odd ones for a release, so two full presses run 0, 1, 2, 3 and
// back to 0. Holding the button advances the state only once.
void advanceHorn(CarDriveState& car, float button) {
    const bool even = (car.hornState & 1) == 0;
    if ((even && button > 0.1f) || (!even && button < 0.1f)) car.hornState = (car.hornState + 1) % 4;
}

SteeringFeedback steeringFeedback(const CarDriveState& car, float maxSteer, const WheelDrive* wheels,
                                  const SuspensionView* views, int count, float speed) {
    SteeringFeedback out;
    float weights = 0.0f, centre = 0.0f, force = 0.0f;
    for (int i = 0; i < count; ++i) {
        const WheelDrive& w = wheels[i];
        const SuspensionView& v = views[i];
        if (w.steerShare == 0.0f || !v.present || !v.touching || !(v.load > 0.0f) || !v.onSurface) continue;
        const float maxLoad = w.record.values[TyreRecord::kMaxLoad];
        // Wheels count by how heavily they are loaded, up to 1 at their maximum load. Without a
        // maximum load a wheel gets full weight.
        const float k = maxLoad > 0.0f ? std::fmin(1.0f, v.load / maxLoad) : 1.0f;
        const float turn = maxSteer * w.steerShare;
        // Dividing by the wheel's full-lock angle puts the slip angle into units of steer input,
        // so the two can be added.
        centre += k * ((turn != 0.0f ? w.tyre.slipAngle / turn : 0.0f) + car.steerInput);
        force += sign(w.tyre.slipAngle) * w.tyre.aligning;
        weights += k;
    }
    if (weights > 0.0f) {
        out.centre = centre / weights;
        out.force = force / weights;
    }
    // Falls with the square of speed, from 1 at standstill to 0.825 at 45 and 0.3 from 90 upward.
    out.strength = 1.0f - 0.7f * std::fmin(1.0f, speed * speed / 8100.0f);
    return out;
}

void applySteerHelp(CarDriveState& car, const Drivetrain& d, const float s[6], const EngineSettings& settings,
                    const ChassisMotion& m, float oldSteer, float dt) {
    const float h = d.steerHelp;
    // Leaving here also skips the rate limit below, so the steer input then stays as it came in.
    if ((car.flags & kCarNoSteerHelp) || !(h > 0.0f) || !(s[1] > 0.0f)) return;
    const float q = h * h * m.forward * m.forward;
    // b blends the help in with speed: 0 up to s[0], 1 from s[1] on. With h = 1, s[0] = 10, s[1] =
    // 30 and 20 m/s it is 0.5. Equal thresholds are handled apart to avoid dividing by zero.
    float b = 0.0f;
    if (s[0] * s[0] < q) {
        const float top = s[1] / h;
        if (top * top <= q || s[1] == s[0])
            b = 1.0f;
        else
            b = std::fmin(1.0f, std::fmax(0.0f, (std::sqrt(q) - s[0]) / (s[1] - s[0])));
    }
    // Both components are negated because the ground moves backward relative to a car driving
    // ahead, which makes the angle 0 when going straight. Rolling backward gives more than 90
    // degrees and no correction.
    float beta = std::atan2(-m.lateral, -m.forward);
    beta = std::fabs(beta) <= kPi / 2.0f ? std::fmin(s[4], std::fmax(-s[4], beta)) : 0.0f;
    const float r = m.yawRate;
    const float turn = d.maxSteerAngle != 0.0f ? car.steerInput / d.maxSteerAngle : 0.0f;
    // Compares the wanted turn with the yaw rate extrapolated one call ahead: a rate of 0.5 after
    // 0.4 counts as 0.6.
    const float y = turn * settings.steerHelpTurn - ((r - car.steerHelpYawRate) + r);
    car.steerHelpYawRate = r;
    // At b = 0 the input passes unchanged; at b = 1 only the share s[2] of it remains beside the
    // help terms.
    car.steerInput = clampUnit((beta * s[3] + y * s[5]) * b + (1.0f - (1.0f - s[2]) * b) * car.steerInput);
    const float f = std::fmin(1.0f, 10.0f * dt);
    float steer = oldSteer + (car.steerInput - oldSteer) * f;
    // When the steering crosses centre, one call may reach at most half the old deflection on the
    // other side: from 0.4, a step to -0.3 is cut to -0.2.
    if (steer * oldSteer < 0.0f && std::fabs(oldSteer) * 0.5f < std::fabs(steer))
        steer = sign(steer) * std::fabs(oldSteer) * 0.5f;
    car.steerInput = steer;
}

// The gears run reverse, 0, 1 up to gearCount. The latch allows one step per press and opens only
// once the request is back within 0.1 of zero. Entering reverse takes 0.3 s and leaving it 0.2 s,
// the other way round from the forward gears.
void manualShift(CarDriveState& car, const Drivetrain& d, float r, float now, ShiftEvents& events) {
    if (r >= -0.1f && r <= 0.1f) {
        car.flags &= ~kCarShiftLatch;
        return;
    }
    if (car.flags & kCarShiftLatch) return;
    car.flags |= kCarShiftLatch;
    const bool up = r > 0.1f;
    if (d.gearCount > 0) {
        if (!up) {
            if (car.gear == 0) {
                car.gear = Drivetrain::kReverseGear;
                car.shiftTime = now + 0.3f;
            } else if (car.gear != Drivetrain::kReverseGear) {
                car.gear -= 1;
                car.shiftTime = now + 0.2f;
            }
        } else {
            if (car.gear == Drivetrain::kReverseGear) {
                car.gear = 0;
                car.shiftTime = now + 0.2f;
            } else if (car.gear < d.gearCount) {
                car.gear += 1;
                car.shiftTime = now + 0.3f;
            }
        }
    }
    // Runs even when the gear could not change, such as at the top gear, so the stick still moves
    // and the hand timers start.
    setGearStick(car, up, now, events);
}

// ---- Transmission -------------------------------------------------------------------------------

void setGearStick(CarDriveState& car, bool up, float now, ShiftEvents& events) {
    // tryUpshift waits for handTimer1 and tryDownshift for handTimer2. After an upshift another
    // may follow in 0.5 s but a downshift only after 1 s; after a downshift the waits are 0.3 s
    // down and 0.7 s up. The longer wait for reversing direction keeps the gearbox from hunting
    // between two gears.
    if (up) {
        car.handTimer1 = now + 0.5f;
        car.handTimer2 = now + 1.0f;
        ++events.up;
    } else {
        car.handTimer2 = now + 0.3f;
        car.handTimer1 = now + 0.7f;
        ++events.down;
    }
}

void updateShiftTimers(CarDriveState& car, float now, ShiftEvents& events) {
    if (car.shiftTime > 0.0f) {
        if (car.shiftTime <= now) {
            car.shiftTime = -1.0f;
        } else {
            // Repeated on every call while the shift runs, because the pedals are set afresh from
            // the inputs.
            car.clutch = 1.0f;
            car.throttle = 0.0f;
        }
    }
    // Sampled before the timers expire, so handsBack is raised only in the call where the last
    // running timer ends.
    const bool running = car.handTimer1 >= 0.0f || car.handTimer2 >= 0.0f;
    if (car.handTimer1 >= 0.0f && car.handTimer1 <= now) car.handTimer1 = -1.0f;
    if (car.handTimer2 >= 0.0f && car.handTimer2 <= now) car.handTimer2 = -1.0f;
    if (running && car.handTimer1 < 0.0f && car.handTimer2 < 0.0f) events.handsBack = true;
}

float averageDriveSlip(const WheelDrive* wheels, const SuspensionView* views, int count) {
    float sum = 0.0f;
    int n = 0;
    for (int i = 0; i < count; ++i) {
        if (!onGround(views[i]) || wheels[i].driveValue == 0.0f) continue;
        sum += wheels[i].tyre.slipRatio;
        ++n;
    }
    return n > 0 ? sum / static_cast<float>(n) : 0.0f;
}

int tryUpshift(CarDriveState& car, const Drivetrain& d, float rpm, float torque, float wsh, float now,
               ShiftEvents& events) {
    const float free = car.freeEngineSpeed;
    if (car.handTimer1 > 0.0f || car.gear < 0 || car.gear >= d.gearCount || car.gear + 1 >= Drivetrain::kReverseGear)
        return 0;
    // Waits until the engine is within 10% of the speed the shaft imposes, so that rpm reflects
    // the engine. A ratio near zero has no such speed to match and passes.
    if (!(std::fabs(car.gearRatio) <= 0.01f || std::fabs(free - wsh) <= 0.1f * free)) return 0;
    const int next = car.gear + 1;
    const float rpmNext = otherGearRpm(car, d, rpm, next);
    const float torqueNext = otherGearTorque(d, rpmNext);
    // Torque times ratio compares the pull at the wheels: 100 at ratio 3 gives 300, less than 160
    // at ratio 2 with 320, so it shifts. Near the rpm limit it shifts whatever the pull.
    if (rpm > shiftLimit(d) || torque * car.gearRatio < torqueNext * d.ratios[next]) {
        car.gear = next;
        car.shiftTime = now + 0.3f;
        setGearStick(car, true, now, events);
        return 1;
    }
    return 0;
}

int tryDownshift(CarDriveState& car, const Drivetrain& d, float rpm, float torque, float now, ShiftEvents& events) {
    // Gear 1 is the lowest this reaches; neutral and reverse are left to the callers.
    if (car.handTimer2 > 0.0f || car.gear <= 1 || !forwardGear(car.gear)) return 0;
    const int next = car.gear - 1;
    const float rpmNext = otherGearRpm(car, d, rpm, next);
    const float torqueNext = otherGearTorque(d, rpmNext);
    // The lower gear must pull over 15% harder, and its rpm must stay below the limit that would
    // force an upshift straight back.
    if (rpmNext < shiftLimit(d) && torque * car.gearRatio * 1.15f < torqueNext * d.ratios[next]) {
        car.gear = next;
        car.shiftTime = now + 0.2f;
        setGearStick(car, false, now, events);
        return 1;
    }
    return 0;
}

void autoTransmission(CarDriveState& car, const Drivetrain& d, const WheelDrive* wheels, const SuspensionView* views,
                      int count, float now, ShiftEvents& events) {
    if (!mayShift(car) || car.shiftTime > 0.0f) return;
    // The net pedal, positive for throttle. Its sign and size choose the branch below.
    const float p = car.throttle - car.brake;
    const float fast = 3.0f * d.idleSpeed;
    const float free = car.freeEngineSpeed;
    const bool gears = d.gearCount > 0;
    const int reverse = Drivetrain::kReverseGear;
    // Near standstill. Gears 1 and reverse engage from neutral only once the engine turns faster
    // than three times idle.
    if (std::fabs(car.shaftSpeed) <= 1.0f) {
        if (!car.reversePending) {
            if (p > 0.1f) {
                if (gears && car.gear == 0 && free > fast) toGear(car, 1, true, now, events);
            } else if (p < -0.1f) {
                if (gears) {
                    swapPedals(car);
                    if (car.gear == 0 && free > fast) toGear(car, reverse, true, now, events);
                }
            } else if (car.gear != 0 && free < 1.2f * d.idleSpeed) {
                toGear(car, 0, false, now, events);
            }
        } else if (p > -0.5f) {
            car.reversePending = 0;
            toGear(car, 0, false, now, events);
        }
        return;
    }
    const Shaft s = shaftValues(car, d);
    // Tested before the pedal swap, so in a forward gear the brake still brakes. The swap below is
    // reached only from neutral or reverse.
    if (forwardGear(car.gear) && p < 0.0f) {
        car.reversePending = 1;
        if (car.gear >= 2) tryDownshift(car, d, s.rpm, s.torque, now, events);
    } else if (p < -0.1f) {
        if (gears) {
            swapPedals(car);
            if (car.gear != reverse && !(car.handTimer1 > 0.0f) && free > fast) toGear(car, reverse, true, now, events);
        }
    } else if (p <= 0.1f) {
        if (car.handTimer2 > 0.0f || car.gear == 0 || car.gear == 1 || car.gear == reverse) return;
        // A negative rpm means the shaft turns against the selected gear, so the gearbox drops to
        // neutral instead of comparing torques.
        if (s.rpm >= 0.0f)
            upThenDown(car, d, s, now, events);
        else
            toNeutralShifting(car, now, events);
    } else if (car.gear == 0) {
        if (gears && !(car.handTimer1 > 0.0f) && free > fast) toGear(car, 1, true, now, events);
    } else if (car.gear == reverse) {
        // Throttle in reverse goes through neutral first. While the shaft keeps turning, first
        // gear has to wait for the handTimer1 started here.
        if (!(car.handTimer2 > 0.0f)) toGear(car, 0, true, now, events);
    } else if (std::fabs(averageDriveSlip(wheels, views, count)) < 0.2f) {
        if (s.rpm >= 0.0f)
            upThenDown(car, d, s, now, events);
        else if (!(car.handTimer2 > 0.0f))
            toNeutralShifting(car, now, events);
    }
}

void semiAutoTransmission(CarDriveState& car, const Drivetrain& d, const WheelDrive* wheels,
                          const SuspensionView* views, int count, float now, ShiftEvents& events) {
    // Works only between forward gears: neutral and reverse are entered and left by the driver.
    if (!mayShift(car) || d.gearCount <= 0 || !forwardGear(car.gear)) return;
    if (!(std::fabs(averageDriveSlip(wheels, views, count)) < 0.2f)) return;
    const Shaft s = shaftValues(car, d);
    if (s.rpm >= 0.0f) {
        upThenDown(car, d, s, now, events);
    } else if (!(car.handTimer2 > 0.0f)) {
        car.gear = 1;
        car.shiftTime = now + 0.2f;
        setGearStick(car, false, now, events);
    }
}

void autoClutch(CarDriveState& car, const Drivetrain& d, float dt) {
    if (!(car.health > 0.0f) || !(car.flags & kCarEngineRunning) || !(std::fabs(car.gearRatio) >= 0.01f)) return;
    const float idle = d.idleSpeed;
    const float free = car.freeEngineSpeed;
    const float first = d.ratios[1] != 0.0f ? std::fabs(car.gearRatio / d.ratios[1]) : 1.0f;
    // The engine speed at which the clutch is fully closed, raised by throttle and less so in
    // higher gears. With idle 100 and clutchStrength worth 300 rad/s, first gear gives 260 at full
    // throttle and 148 at none.
    const float target = idle + (d.clutchStrength * kPi / 30.0f - idle) * (first * car.throttle * 0.7f + 0.3f) * 0.8f;
    const float predicted = 2.0f * free - car.previousFreeEngineSpeed;
    car.previousFreeEngineSpeed = free;
    const float limit = std::fmin(d.rpmLimit, d.maxRpm);
    // The engine speed the driveshaft imposes, with the final drive counted once.
    const float wheelSide = car.gearRatio * d.finalDriveRatio * car.shaftSpeed;
    float k;
    // A shaft more than 20% over the engine's limit, as after a shift too far down, frees the
    // clutch fully so the wheels cannot overspeed the engine.
    if (wheelSide > 1.2f * limit * kPi / 30.0f)
        k = 1.0f;
    else if (wheelSide > free || predicted >= target)
        k = car.clutch;
    else if (predicted <= idle)
        k = 1.0f;
    else
        k = std::fmax(car.clutch, 1.0f - (predicted - idle) / (target - idle));
    if (k >= car.clutch) {
        const float prev = car.autoClutchPrevious;
        // Frees quickly and closes slowly: with dt = 0.01 it opens at once but closes only a third
        // of the way.
        car.clutch = prev + (k - prev) * std::fmin(1.0f, dt * (k > prev ? 200.0f : 33.333f));
    }
    car.autoClutchPrevious = car.clutch;
}

// With dt = 0.02 the throttle and brake move 20% of the way and the clutch 67%. It has to run
// before the aids, which set the two activity flags again and scale the smoothed pedals.
void smoothPedals(CarDriveState& car, float oldThrottle, float oldBrake, float oldClutch, float dt) {
    const float f = std::fmin(1.0f, 10.0f * dt);
    car.throttle = oldThrottle + (car.throttle - oldThrottle) * f;
    car.brake = oldBrake + (car.brake - oldBrake) * f;
    const float c = std::fmin(1.0f, 33.333f * dt);
    car.clutch = oldClutch + (car.clutch - oldClutch) * c;
    car.flags &= ~(kCarAbsActive | kCarAsrActive);
}

// ---- Aids ---------------------------------------------------------------------------------------

void applyAbs(CarDriveState& car, const Drivetrain& d, const WheelDrive* wheels, const SuspensionView* views,
              int count) {
    if (!(car.brake >= 0.01f)) return;
    const float k = slipAidFactor(d.abs, 4.0f, 0.4f, car.absPrevious, wheels, views, count,
                                  [](const WheelDrive& w) { return w.brakeShare != 0.0f; });
    if (k >= 1.0f) return;
    car.brake *= k;
    if (k < 0.9f) car.flags |= kCarAbsActive;
}

void applyAsr(CarDriveState& car, const Drivetrain& d, const WheelDrive* wheels, const SuspensionView* views,
              int count) {
    if (!(car.throttle >= 0.01f)) return;
    const float k = slipAidFactor(d.asr, 2.0f, 0.3f, car.asrPrevious, wheels, views, count,
                                  [](const WheelDrive& w) { return w.driveValue != 0.0f; });
    if (k >= 1.0f) return;
    car.throttle *= k;
    // Scales how far the clutch is engaged by the same factor as the throttle: a closed clutch at
    // k = 0.6 becomes 0.4.
    car.clutch = 1.0f - (1.0f - car.clutch) * k;
    if (k < 0.9f) car.flags |= kCarAsrActive;
}

void applyEsp(CarDriveState& car, const Drivetrain& d, WheelDrive* wheels, int count, const EngineSettings& settings,
              const ChassisMotion& m) {
    const float strength = d.esp;
    if (!(strength > 0.001f) || car.gear == Drivetrain::kReverseGear) return;
    const float turn = d.maxSteerAngle != 0.0f ? car.steerInput / d.maxSteerAngle : 0.0f;
    // The yaw error adds the slip angle of the chassis and the turn asked for, less the turn it
    // already makes.
    float e = std::atan2(-m.lateral, -m.forward) + turn * settings.espSteerScale - m.yawRate * settings.espAngVelScale;
    // Damps the error at low speed, where the slip angle is erratic: divided by 3 at 3 m/s, and by
    // 1 at 5 m/s, so there is no jump.
    if (m.speed < 5.0f) e /= (5.0f - m.speed) + 1.0f;
    const float allowed = settings.espYawAllowed / strength;
    const float horizontal = std::sqrt(m.lateral * m.lateral + m.forward * m.forward);
    if (std::fabs(e) <= allowed || !(horizontal > 0.0f)) {
        for (int i = 0; i < count; ++i) {
            wheels[i].extraBrake = 0.0f;
            wheels[i].driveWeight = wheels[i].driveValue;
        }
        return;
    }
    // Only the part beyond the allowed error acts, so the intervention grows from 0. A stronger
    // setting narrows the allowed band.
    const float over = e - sign(e) * allowed;
    const float nx = m.lateral / horizontal, nz = m.forward / horizontal;
    float cut = 0.0f;
    for (int i = 0; i < count; ++i) {
        WheelDrive& w = wheels[i];
        const Vector3& p = w.position;
        // The bracket is the wheel's sideways distance from the line of travel through the chassis
        // origin. Its sign and that of the error pick the side to brake; the other side gets 0.
        const float b = -(nx * p.z - nz * p.x) * settings.espBrakeLevel * over;
        w.extraBrake = b > 0.0f ? std::fmin(1.0f, b) : 0.0f;
        const float q = p.x * w.mountAxis.x + p.y * w.mountAxis.y + p.z * w.mountAxis.z;
        cut += -(q * w.tyre.slipRatio * over) * w.driveValue * settings.espPowerLevel;
    }
    // The wheels' contributions may cancel. A total up to 0.1 is ignored, and 1 or more shuts the
    // throttle.
    if (cut > 0.1f) car.throttle *= std::fmax(0.0f, 1.0f - cut);
}

// ---- Steering -----------------------------------------------------------------------------------

float steerAngle(float maxSteer, float base, float steerInput, float share, float x) {
    const float delta = maxSteer * steerInput;
    // Stops before the division by the tangent below, which would blow up near zero.
    if (std::fabs(delta) <= 0.001f) return 0.0f;
    if (base == 0.0f) return delta * share;
    // The turning radius, to which the wheel's lateral position is added so that the inner wheel
    // turns further. With base 2.5, an angle of 0.5 and share 1, r is 4.58: x = -0.7 gives 0.573
    // and x = 0.7 gives 0.443. Negative radii mirror this.
    const float r = base / std::tan(delta);
    if (r <= 0.0f) return -std::atan2(base, -r - x) * share;
    return std::atan2(base, r + x) * share;
}

int wakeForControl(CarDriveState& car, bool rootAwake) {
    if (!(car.flags & kCarResting)) return std::fabs(car.appliedSteer - car.steerInput) > 0.001f ? 1 : 0;
    // A resting car needs a steer change above 0.01, ten times the threshold of a moving one, so
    // slight input noise does not wake it.
    if (rootAwake || std::fabs(car.throttle) > 0.01f || std::fabs(car.steerInput - car.appliedSteer) > 0.01f ||
        car.gear != car.restGear) {
        car.flags = (car.flags & ~kCarResting) | kCarWoken;
        return 2;
    }
    return 0;
}
