/*
 * Turns one driver's answers into the car's DriverInputs: four axes go through driverAxis and six
 * buttons through driverButton, each a query to the game world whose reply is clamped by held.
 */
#include "vehicles/drive/driver_inputs.h"

#include "framework/world/game_world.h"

#include <cmath>

namespace {

// A NaN fails both comparisons and comes back unchanged, so driverAxis tests for finite values
// first.
float held(float v) { return v > 1.0f ? 1.0f : v < -1.0f ? -1.0f : v; }

}  // namespace

float driverAxis(const ResourceRef& driver, std::int32_t axis) {
    DriverAxisQuery q;
    q.axis = axis;
    if (!gameWorld().getInfo(driver, kInfoDriverAxis, &q) || !std::isfinite(q.value)) return 0.0f;
    return held(q.value);
}

float driverButton(const ResourceRef& driver, std::int32_t axis) {
    DriverAxisQuery q;
    q.axis = axis;
    // The reply is the call's return value, not q.value: 127 gives 1 and 0 gives 0.
    return held(static_cast<float>(gameWorld().getInfo(driver, kInfoDriverButton, &q)) / 127.0f);
}

DriverInputs readDriverInputs(const ResourceRef& driver) {
    DriverInputs in;
    in.steer = driverAxis(driver, kAxisSteer);
    in.throttle = driverAxis(driver, kAxisThrottle);
    in.brake = driverAxis(driver, kAxisBrake);
    in.handbrake = driverAxis(driver, kAxisHandbrake);
    in.clutch = driverButton(driver, kAxisClutch);
    in.nitro = driverButton(driver, kAxisNitro);
    in.shift = driverButton(driver, kAxisShift);
    in.horn = driverButton(driver, kAxisHorn);
    in.lift = driverButton(driver, kAxisLift);
    in.push = driverButton(driver, kAxisPush);
    return in;
}
