/*
 * Advances a car's engine, wheels, clutch and brakes by one physics step, with wear and heat
 * worked out along the way. driveEngine picks the gear ratio and returns a torque sum; driveWheels
 * uses that ratio to set each wheel's inverse inertia and the shaft speed; driveClutch couples a
 * torque to that shaft speed, and driveBrakes needs the inverse inertias. So the order engine,
 * wheels, clutch, brakes matters. Suspension changes are only written into the views as settings,
 * and failures are raised as DriveEvents for the caller to act on.
 */
#include "vehicles/drive/drive_step.h"

#include "vehicles/drivetrain/drivetrain.h"
#include "runtime/core/error.h"

#include <cmath>
#include <cstdlib>

namespace {

constexpr float kRadPerSecondToRpm = 9.5493f;  // 60 / (2 pi)
constexpr float kPi = 3.14159265f;

bool hasElement(const SuspensionView* views, int i) { return views[i].present; }

// The suspension setting of a wheel whose lengths moved by offset, with the element's own spring
// and damping, so that a weakened spring stays weak. The element's lengths run from the strut's top
// to the ground, the tyre included, as creation sets them; the wheel's own lengths do not count it.
void resuspend(SuspensionView& v, const WheelDrive& w, float offset) {
    const float r = w.tyre.radius;
    // The tyre radius is read at the time of the call, so a caller that shrinks the tyre must do
    // so first. With offset 0.02, rest length 0.3 and radius 0.3 the element gets 0.62.
    const float s[7] = {v.stiffness,         v.bumpDamping,       offset + w.restLength + r,
                        offset + w.upperLimit + r, offset + w.lowerLimit + r, v.reboundDamping, r};
    for (int i = 0; i < 7; ++i) v.setting[i] = s[i];
    v.resuspend = true;
}

// Adds increment x rate unless the car is wear-free; true at the step of a failure.
bool wearOn(const CarDriveState& car, WearRecord& record, float increment, DriveEvents& events) {
    if (car.flags & kCarNoWear) return false;
    bool invalid = false;
    const bool failed = addWear(record, increment, invalid);
    // Only ever set here, so one bad value stays visible through the later wear calls that share
    // these events.
    if (invalid) events.invalidWear = true;
    return failed;
}

}  // namespace

// ---- Wear and heat ------------------------------------------------------------------------------

float wearFactor(float w) { return w < 1.0f ? 1.0f - 0.6f * w * w : 0.1f; }

// Grip falls smoothly to almost 0.6 and then steps down to 0.5 when wear reaches 1. Half worn, it
// is still 0.9.
float tyreWearFactor(float w) { return w < 1.0f ? 1.0f - 0.4f * w * w : 0.5f; }

WearCheck applyWearRule(float& wear) {
    // Written as a negated test because comparisons with a non-number are false: wear < 0 would
    // let one through.
    if (!(wear >= 0.0f)) {
        wear = 0.0f;
        return WearCheck::Invalid;
    }
    if (wear >= 1.0f) {
        wear = 1.0f;
        return WearCheck::Worn;
    }
    return WearCheck::Ok;
}

bool addWear(WearRecord& r, float increment, bool& invalid) {
    if (!(increment > 0.0f)) return false;
    // Taken before the increment, since a part already at 1 is found Worn again on later calls.
    // Without it the failure would be reported more than once.
    const bool before = r.wear >= 1.0f;
    r.wear += increment * r.rate;
    const WearCheck c = applyWearRule(r.wear);
    if (c == WearCheck::Invalid) invalid = true;
    return c == WearCheck::Worn && !before;
}

bool checkScriptWear(const char* what, float value) {
    if (value >= 0.0f) return true;
    logError("Invalid wear! (%s %f)", what, value);
    return false;
}

void relaxTemperature(float& t, float ambient, float cooling, float dt) {
    const float d = t - ambient;
    // The product of |d| and d grows with the square of the gap but keeps its sign, so hot parts
    // cool and cold ones warm. At 100 degrees with ambient 20, cooling 0.001 and dt 0.01, the drop
    // is 0.064.
    const float next = t - std::fabs(d) * cooling * d * dt;
    // A large coefficient would throw the temperature past ambient and on into an infinity.
    if ((next - ambient) * d < 0.0f || !std::isfinite(next))
        t = ambient;
    else
        t = next;
}

// ---- Engine -------------------------------------------------------------------------------------

float revLimiterFactor(float rpm, float lastRpm, float limit) {
    // Extends the last change of speed by one more step. When only one of the two speeds is over
    // the limit, the factor is the share of that step spent below it: at 6900 after 6700 with
    // limit 7000, the prediction is 7100 and the factor 0.5. One speed is then above the limit and
    // the other is not, so the divisor cannot be 0.
    const float predicted = 2.0f * rpm - lastRpm;
    const bool nowOver = rpm > limit, nextOver = predicted > limit;
    if (!nowOver && !nextOver) return 1.0f;
    if (nowOver && nextOver) return 0.0f;
    if (nextOver) return (limit - rpm) / (predicted - rpm);
    return (limit - predicted) / (rpm - predicted);
}

// driveEngine takes its drivetrain as const and only raises engineFailed, so the higher friction
// is applied here, in place. A second call multiplies again, to 2500 times the first values.
void failEngineFriction(Drivetrain& own) {
    own.frictionForward *= 50.0f;
    own.frictionReverse *= 50.0f;
}

// Sums friction, starter and combustion torque. While the engine runs its speed is only read here;
// driveClutch adds the torque to it, divided by the engine inertia and without a dt.
float driveEngine(CarDriveState& car, const Drivetrain& d, TorqueModulator* mods, int modCount, const DriveContext& ctx,
                  DriveEvents& events) {
    // A gear outside the ratio table falls back to entry 0, neutral. The ratio is set before the
    // engine check, so the wheel step has the current one even with the engine off.
    const int gear = car.gear >= 0 && car.gear < Drivetrain::kRatios ? car.gear : 0;
    car.gearRatio = d.ratios[gear];
    if (!(car.flags & kCarEngineRunning)) {
        car.engineSpeed = 0.0f;
        return 0.0f;
    }
    const float dt = ctx.dt;
    const float we = car.engineSpeed;
    const float rpm = we * kRadPerSecondToRpm;
    float u = std::fabs(car.throttle);
    float total = 0.0f, tc = 0.0f, friction = 0.0f;
    const bool turning = std::fabs(rpm) > 0.001f;
    if (turning) {
        // Friction opposes the rotation and is held to half of inertia x speed. As driveClutch
        // divides by the same inertia, friction alone takes at most half the speed in one step and
        // cannot reverse the engine.
        if (we > 0.0f)
            friction = std::fmax(-we * 0.05f * d.maxRpm * d.frictionForward, -0.5f * d.engineInertia * we);
        else if (we < 0.0f)
            friction = std::fmin(we * we * d.frictionReverse, -0.5f * d.engineInertia * we);
        total = friction;
        tc = d.torqueAt(rpm) * car.torqueScale1;
        // Below idle the throttle is raised to work against friction without the driver's help:
        // friction -20 and tc 100 add 0.22. The test on tc also keeps the division away from 0.
        if (we > 0.0f && we < d.idleSpeed && tc > 0.001f) u = std::fmin(1.0f, std::fabs(1.1f * friction) / tc + u);
    }
    // Uses the raised throttle, so an engine sagging below 95% of idle can call the starter with
    // no pedal pressed. Clearing u keeps combustion out of the sum while the starter turns.
    if (std::fabs(u) > 0.1f && we <= 0.95f * d.idleSpeed) {
        car.starter = 1;
        total += d.starterTorque;
        u = 0.0f;
    } else {
        car.starter = 0;
    }
    if (turning) {
        for (int i = 0; i < modCount; ++i) {
            TorqueModulator& m = mods[i];
            if (m.nextToggle <= ctx.now) {
                m.on = !m.on;
                const float p = m.on ? 1.0f - m.duty : m.duty;
                // Counts on from the previous due time, not from now, so a late step does not
                // shift the sequence. With duty 0.25 and an interval of 0.2 s, an on phase lasts
                // less than 0.15 s.
                m.nextToggle += static_cast<float>(std::rand() & 0x7fff) / 32768.0f * p *
                                (rpm * m.intervalPerRpm + m.baseInterval);
            }
            if (m.on) u *= m.throttleFactor;
        }
        // Taken before the limiter cuts tc, so holding the engine at its limit still heats it.
        float heat = tc * u * 1000.0f;
        const float f = revLimiterFactor(rpm, car.lastRpm, d.rpmLimit);
        tc *= f;
        car.lastRpm = rpm;
        if (car.nitroInput > 0.1f && car.nitroLeft > 0.0f && d.nitroConsumption > 0.0f) {
            // Adds only the difference to the normal torque. With f = 1, tc 100, a second torque
            // of 150 and half input, the result is 125.
            const float tn = (d.torque2At(rpm) * car.torqueScale2 - tc) * f * car.nitroInput;
            tc += tn;
            heat += tn * 2000.0f;
            car.nitroLeft -= rpm * 0.0002f * f * dt * car.nitroInput * d.nitroConsumption;
        }
        if (u > 0.01f) {
            // The stored value is the same doubled torque that joins the sum.
            car.enginePower = 2.0f * tc * u;
            total += car.enginePower;
        } else {
            car.enginePower = 0.0f;
        }
        // A wear-free car takes on no heat or wear here, but its temperature still relaxes toward
        // ambient at the end.
        if (!(car.flags & kCarNoWear)) {
            const bool heated = car.heatCapacity > 0.0f;
            if (heated && heat * dt > 0.0f) car.engineTemperature += heat * dt / car.heatCapacity;
            if (heated) {
                const float damage = car.coolingDamage.wear;
                // Works like a thermostat: up to 90 degrees, or with the cooling worn out, only
                // the base term cools. Above that a fixed term and one growing with the square of
                // the car's speed join in, both reduced by cooling damage.
                if (car.engineTemperature <= 90.0f || damage >= 1.0f) {
                    car.coolingCoefficient = d.cooling[0] / car.heatCapacity;
                } else {
                    const float g = wearFactor(damage);
                    const float v = ctx.chassisSpeed;
                    car.coolingCoefficient = ((v * v * d.cooling[2] + d.cooling[1]) * g + d.cooling[0]) / car.heatCapacity;
                }
            }
            if (car.engineTemperature > 100.0f) {
                // Damage grows with the square of the excess: 110 degrees counts 100, 120 counts
                // 400. At the default rate and an internalDamage of 1, 120 degrees costs 0.002 per
                // second.
                const float over = car.engineTemperature - 100.0f;
                wearOn(car, car.coolingDamage, over * over * ctx.internalDamage * dt, events);
            }
            WearRecord& ew = car.engineWear;
            // At wear 1 the block is skipped from then on, so the failure is raised once and the
            // torque scales keep their failed values.
            if (ew.wear < 1.0f) {
                // The increment is (2 dt / rate) x ... x rate, so it does not depend on the rate; a
                // rate of 0 or less (a part that does not wear) wears nothing.
                bool failed = false;
                if (ew.rate > 0.0f && d.maxRpm > 0.0f) {
                    const float x = std::fabs(rpm) / d.maxRpm;
                    const float fr = rpm < 0.0f ? d.frictionReverse : d.frictionForward;
                    // Wear is least at 90 degrees. A cold engine at 20 gives t = 0.7 and wears
                    // 1.49 times as fast.
                    const float t = std::fabs(car.engineTemperature - 90.0f) * 0.01f;
                    // Four squarings give the 16th power, so wear is tiny until the engine nears
                    // maxRpm: half of it gives about 0.000015, 1.1 times it about 4.6.
                    float x16 = x * x;
                    x16 *= x16;
                    x16 *= x16;
                    x16 *= x16;
                    const float inc = x16 * (t * t + 1.0f) * (2.0f * dt) * fr * 100.0f;
                    if (inc > 0.0f && inc * ctx.internalDamage > 0.0f) {
                        ew.wear += inc * ctx.internalDamage;
                        const WearCheck c = applyWearRule(ew.wear);
                        if (c == WearCheck::Invalid) events.invalidWear = true;
                        failed = c == WearCheck::Worn;
                    }
                }
                const float k = wearFactor(ew.wear);
                // Worked out from the drivetrain's own scales each time, so the loss does not
                // compound from step to step.
                car.torqueScale1 = k * d.torqueScale1;
                car.torqueScale2 = k * d.torqueScale2;
                if (failed) {
                    // wearFactor is 0.1 at full wear, so a failed engine keeps 5% of its torque.
                    car.torqueScale1 *= 0.5f;
                    car.torqueScale2 *= 0.5f;
                    events.engineFailed = true;
                }
            }
        }
    }
    relaxTemperature(car.engineTemperature, car.ambientTemperature, car.coolingCoefficient, dt);
    car.engineTorque = total;
    return total;
}

// ---- Wheels -------------------------------------------------------------------------------------

void driveStopped(CarDriveState& car, WheelDrive* wheels, int count, float dt) {
    for (int i = 0; i < count; ++i) {
        WheelDrive& w = wheels[i];
        w.tyre.omega = 0.0f;
        relaxTemperature(w.tyreHeat.temperature, w.tyreHeat.ambient, w.tyreHeat.cooling, dt);
        // With an inverse inertia of 0, a torque multiplied by it cannot turn the held wheel.
        w.tyre.inverseInertia = 0.0f;
    }
    car.shaftSpeed = 0.0f;
    // A free clutch makes the coupling in driveClutch 0, so the engine can run on without moving
    // the wheels.
    car.clutch = 1.0f;
}

void driveWheels(CarDriveState& car, const Drivetrain& d, WheelDrive* wheels, SuspensionView* views, int count,
                 const DriveContext& ctx, DriveEvents& events) {
    const float dt = ctx.dt;
    const float g = d.finalDriveRatio * car.gearRatio;
    float weights = 0.0f;
    for (int i = 0; i < count; ++i)
        if (hasElement(views, i)) weights += std::fabs(wheels[i].driveWeight);
    // Brakes cool here as well, because driveBrakes returns at once for a resting car.
    if (car.flags & kCarResting) {
        for (int i = 0; i < count; ++i) {
            HeatRecord& t = wheels[i].tyreHeat;
            HeatRecord& b = wheels[i].brakeHeat;
            relaxTemperature(t.temperature, t.ambient, t.cooling, dt);
            relaxTemperature(b.temperature, b.ambient, b.cooling, dt);
        }
        if (car.flags & kCarStopped) driveStopped(car, wheels, count, dt);
        return;
    }
    // A stopped car that is awake skips wear and the differential but still goes on to the
    // anti-roll bars.
    if (car.flags & kCarStopped) {
        driveStopped(car, wheels, count, dt);
    } else {
        const bool wearFree = car.flags & kCarNoWear;
        for (int i = 0; i < count; ++i) {
            if (!hasElement(views, i)) continue;
            WheelDrive& w = wheels[i];
            SuspensionView& v = views[i];
            float inertia = d.wheelInertia;
            // A driven wheel also carries its share of the engine's inertia, as far as the clutch
            // is engaged. Wheel inertia 2, share 0.5, |g| 12 and engine inertia 0.2 give 3.2 with
            // the clutch fully engaged.
            if (weights > 0.0001f && w.driveWeight > 0.0001f && car.gearRatio != 0.0f)
                inertia += (w.driveWeight / weights) * (1.0f - car.clutch) * std::fabs(g) * d.engineInertia;
            w.tyre.inverseInertia = inertia > 0.0f ? 0.1f / inertia : 0.0f;
            if (v.touching && !wearFree) {
                const Vector3& cv = w.tyre.contactVelocity;
                // Sliding work: normal force times contact speed, with dt x 50 equal to 1 at a
                // step of 0.02 s. 4000 N at 0.5 m/s gives 2000, which warms a tyre of capacity
                // 30000 by 0.067 degrees.
                float p = v.normalForce * std::sqrt(cv.x * cv.x + cv.y * cv.y + cv.z * cv.z) * dt * 50.0f;
                if (v.onSurface) p *= v.surfaceFriction;
                if (p > 0.1f) {
                    if (w.tyreHeat.capacity > 0.0f) w.tyreHeat.temperature += p / w.tyreHeat.capacity;
                    if (w.tyreWear.wear < 1.0f && p * ctx.internalDamage > 0.0f) {
                        const bool burst = wearOn(car, w.tyreWear, p * ctx.internalDamage, events);
                        const float k = tyreWearFactor(w.tyreWear.wear);
                        w.friction[1] = k * w.baseFriction[1];
                        w.friction[0] = k * w.baseFriction[0];
                        if (burst) {
                            // The strut shortens with the tyre: its radius is in it.
                            w.tyre.radius *= 0.8f;
                            resuspend(v, w, 0.0f);
                            w.tyre.rollingResistance = 0.4f;
                            events.tyreBurst |= 1u << i;
                        }
                    }
                }
                WearRecord& sw = w.suspensionWear;
                if (sw.wear < 1.0f) {
                    const float work = v.damperWork * dt * 50.0f * 3.0f;
                    if (work > 0.1f && work * ctx.internalDamage > 0.0f &&
                        wearOn(car, sw, work * ctx.internalDamage, events)) {
                        // The view is weakened before resuspend copies it. If the tyre burst in
                        // this same step, the new setting replaces the first one but still holds
                        // the smaller radius.
                        v.stiffness *= 0.8f;
                        v.bumpDamping *= 0.3f;
                        v.reboundDamping *= 0.3f;
                        resuspend(v, w, 0.0f);
                        events.suspensionFailed |= 1u << i;
                    }
                }
            }
            if (!wearFree) relaxTemperature(w.tyreHeat.temperature, w.tyreHeat.ambient, w.tyreHeat.cooling, dt);
        }

        // Differential: the driveshaft at the weighted mean of the driven wheels, each pulled toward it.
        float shaft = 0.0f, acc = 0.0f;
        for (int i = 0; i < count; ++i) {
            const WheelDrive& w = wheels[i];
            if (!hasElement(views, i) || !(w.driveWeight > 0.001f) || !(std::fabs(w.driveRatio) > 0.001f)) continue;
            // A running weighted mean: shaft speeds 10 and 20 with weights of 0.5 give 10, then
            // 15. The minus sign turns wheel speed into shaft speed, and the pull below turns it
            // back.
            shaft = (acc * shaft + (-w.tyre.omega * w.driveRatio) * w.driveWeight) / (acc + std::fabs(w.driveWeight));
            acc += std::fabs(w.driveWeight);
        }
        car.shaftSpeed = shaft;
        for (int i = 0; i < count; ++i) {
            WheelDrive& w = wheels[i];
            if (!hasElement(views, i) || !(w.driveWeight > 0.001f) || !(std::fabs(w.driveRatio) > 0.001f)) continue;
            const float delta = -shaft / w.driveRatio - w.tyre.omega;
            // The pull grows with the gap and is capped at 1, so a wheel reaches the shaft's speed
            // at most and does not overshoot. At dt 0.02, gap 2 and lock 1, k is 0.2 and the wheel
            // changes by 0.4.
            const float k = std::fmin(1.0f, dt * 50.0f * std::fabs(delta) * 0.1f * d.differentialLock);
            w.tyre.omega += k * delta;
            // The contact patch must follow a change of spin, or the tyre's slip would no longer
            // match omega. The clutch and the brakes do the same.
            w.tyre.contactVelocity.z += k * delta * w.tyre.radius;
        }
    }

    // Anti-roll bars.
    for (int b = 0; b < d.rollBarCount && b < Drivetrain::kRollBars; ++b) {
        const RollBarDef& bar = d.rollBars[b];
        if (bar.wheelA < 0 || bar.wheelB < 0 || bar.wheelA >= count || bar.wheelB >= count) continue;
        SuspensionView& a = views[bar.wheelA];
        SuspensionView& c = views[bar.wheelB];
        // The bar acts only while both wheels carry load.
        if (!a.present || !c.present || !(a.load > 0.0f) || !(c.load > 0.0f)) continue;
        // Tyre radii are taken out because the element lengths include them. If a's strut is 0.05
        // longer, the rates are equal and the stiffness is 10000, a loses 500 and c gains 500, so
        // the total load is unchanged.
        const float f = (a.extensionRate - c.extensionRate) * bar.damping +
                        ((a.length - wheels[bar.wheelA].tyre.radius) - (c.length - wheels[bar.wheelB].tyre.radius)) *
                            bar.stiffness;
        a.extraLoad -= f;
        c.extraLoad += f;
    }
}

// ---- Clutch -------------------------------------------------------------------------------------

void driveClutch(CarDriveState& car, const Drivetrain& d, WheelDrive* wheels, const SuspensionView* views, int count,
                 float torque, const DriveContext& ctx, DriveEvents& events) {
    if (car.flags & kCarResting) return;
    const float ie = d.engineInertia;
    const float spin = ie > 0.0f ? torque / ie : 0.0f;
    const float g = d.finalDriveRatio * car.gearRatio;
    float weights = 0.0f;
    for (int i = 0; i < count; ++i)
        if (hasElement(views, i)) weights += std::fabs(wheels[i].driveWeight);
    // Without drive weight (or a shaft to speak of) there is nothing to couple: the engine runs free.
    const float x = g != 0.0f ? d.drivelineInertia / (g * g) : 0.0f;
    // The driveline's share in the common speed, with its inertia carried to the engine side by g
    // squared. Inertia 40 at g = 10 gives x = 0.4, and with engine inertia 0.1 a is 0.5. In
    // neutral a is 0 or a non-number, and the test below sends both to the free-running branch.
    const float a = x / (4.0f * ie + x);
    if (!(car.flags & kCarEngineRunning) || car.gearRatio == 0.0f || !(weights > 0.0001f) || !(a > 0.0f) ||
        !std::isfinite(a)) {
        car.freeEngineSpeed = car.engineSpeed;
        car.shiftShock = 0.0f;
        car.engineTorque = torque;
        car.engineSpeed += spin;
        return;
    }
    car.freeEngineSpeed += (car.engineSpeed - (1.0f - a) * spin - car.freeEngineSpeed) * 0.25f;
    const float wf = car.engineSpeed + spin;
    const float wd = car.shaftSpeed * g;
    // The speed at which both sides would meet. From wf 300, wd 200 and a = 0.5 it is 250; a fully
    // engaged clutch brings them to 250.05 and 249.95, a half engaged one only about halfway
    // there.
    const float m = wf + (wd - wf) * a;
    const float e = (1.0f - car.clutch) * 0.999f;
    const float wdNew = wd + (m - wd) * e;
    car.engineSpeed = wf + (m - wf) * e;
    // Must come before shaftSpeed is overwritten, as it needs the old value.
    const float delta = (wdNew / g - car.shaftSpeed) / weights;
    car.shaftSpeed = wdNew / g;
    car.shiftShock = 10.0f * (1.0f - car.clutch) * ((wd - wf) * a) / (a * a);
    if (!(car.flags & kCarNoWear)) {
        // Wear follows the slip left after coupling, times the engagement. It is 0 with a free
        // clutch, slight with a fully engaged one and greatest around half.
        wearOn(car, car.clutchWear, std::fabs((wdNew - car.engineSpeed) * (1.0f - car.clutch) * 0.1f) * ctx.internalDamage,
               events);
        // The fourth power spares gentle shifts: twice the shock wears the gearbox 16 times as
        // fast.
        const float s = std::fabs(car.shiftShock) * 0.01f;
        wearOn(car, car.gearboxWear, s * s * s * s * ctx.dt * 0.0001f * ctx.internalDamage, events);
    }
    for (int i = 0; i < count; ++i) {
        WheelDrive& w = wheels[i];
        if (!hasElement(views, i) || !(w.driveWeight > 0.001f) || !(std::fabs(w.driveRatio) > 0.001f)) continue;
        const float dw = delta * w.driveWeight / w.driveRatio;
        w.tyre.omega -= dw;
        w.tyre.contactVelocity.z -= dw * w.tyre.radius;
    }
}

// ---- Brakes -------------------------------------------------------------------------------------

float brakeWheel(TyreState& t, float d) {
    // Takes d off the spin in either direction but stops at 0: with d = 2, omega 5 becomes 3 and
    // omega 1 becomes 0. Without the last branch a braked wheel would flip direction from step to
    // step.
    if (t.omega > d) {
        t.omega -= d;
        t.contactVelocity.z -= d * t.radius;
    } else if (t.omega < -d) {
        t.omega += d;
        t.contactVelocity.z += d * t.radius;
    } else {
        // Reads omega before it is cleared, so the contact speed loses just the spin that was
        // left.
        t.contactVelocity.z -= t.omega * t.radius;
        t.omega = 0.0f;
    }
    return t.omega;
}

void driveBrakes(CarDriveState& car, const Drivetrain& d, WheelDrive* wheels, const SuspensionView* views, int count,
                 const DriveContext& ctx, DriveEvents& events) {
    if (car.flags & kCarResting) return;
    const float dt = ctx.dt;
    const float brake = std::fabs(car.brake), handbrake = std::fabs(car.handbrake);
    const bool wearFree = car.flags & kCarNoWear;
    for (int i = 0; i < count; ++i) {
        WheelDrive& w = wheels[i];
        if (!hasElement(views, i) || !(std::fabs(w.tyre.omega) > 0.001f)) continue;
        // Bearing friction acts without any pedal, so a bent wheel drags all the time. Half brake
        // at power 1000 and share 0.3 gives 150 + 27 = 177.
        const float b = d.handbrakePower * handbrake * w.handbrakeWorn +
                        (w.extraBrake + brake) * d.brakePower * w.brakeWorn + w.bearingFriction;
        if (b > 0.0f) {
            brakeWheel(w.tyre, dt * 50.0f * w.tyre.inverseInertia * b * 4.0f);
            if (!wearFree) {
                // Leaves bearing friction out and uses the spin left after braking, so a wheel
                // brought to a stop in this step adds no heat or wear.
                const float p = (b - w.bearingFriction) * 10.0f * std::fabs(w.tyre.omega) * dt * 50.0f * 0.001f;
                if (p > 0.0f) {
                    if (w.brakeHeat.capacity > 0.0f) w.brakeHeat.temperature += p / w.brakeHeat.capacity;
                    if (w.brakeWear.wear < 1.0f && p * ctx.internalDamage > 0.0f) {
                        const bool failed = wearOn(car, w.brakeWear, p * ctx.internalDamage, events);
                        const float k = wearFactor(w.brakeWear.wear);
                        w.brakeWorn = k * w.brakeShare;
                        w.handbrakeWorn = k * w.handbrakeShare;
                        if (failed) {
                            // A failed brake keeps 0.1 x 0.2 = 2% of its share while the bearing
                            // drags more. Wear is now 1, so this block does not run again to
                            // overwrite these values.
                            w.bearingFriction += 100.0f;
                            w.brakeWorn *= 0.2f;
                            w.handbrakeWorn *= 0.2f;
                            events.brakeFailed |= 1u << i;
                        }
                    }
                }
            }
        }
        if (!wearFree) relaxTemperature(w.brakeHeat.temperature, w.brakeHeat.ambient, w.brakeHeat.cooling, dt);
    }
}

void driveWobble(CarDriveState& car, WheelDrive* wheels, SuspensionView* views, int count, float dt) {
    for (int i = 0; i < count; ++i) {
        WheelDrive& w = wheels[i];
        if (!hasElement(views, i) || !(std::fabs(w.tyre.omega) > 0.001f)) continue;
        w.wobblePhase += dt * w.tyre.omega;
        // Keeps the phase near -pi to pi, where the sine stays precise however long the car
        // drives.
        if (w.wobblePhase > kPi)
            w.wobblePhase -= 2.0f * kPi;
        else if (w.wobblePhase < -kPi)
            w.wobblePhase += 2.0f * kPi;
        // Shifts the rest length and both limits together, so the wheel rises and falls once per
        // turn. It replaces a setting already in the view but is built from the view's current
        // spring and damping, so a failure recorded there is kept.
        resuspend(views[i], w, std::sin(w.wobblePhase) * w.wobbleAmplitude);
        car.flags |= kCarWheelPoseDirty;
    }
}
