// What a car asks its driver (a player or a bot) once a frame: the axes by a typed query record
// (the axis in, its value out) rather than an address of the driver's float handed over as a
// number, and the buttons as the value x 127.
#pragma once

#include "vehicles/drive/car_step.h"

#include <cstdint>

class ResourceRef;

inline constexpr int kInfoDriverAxis = 67;    // a DriverAxisQuery; non-zero when answered
inline constexpr int kInfoDriverButton = 25;  // the axis id in a DriverAxisQuery; returns value x 127

// The controller numbers of the car's inputs.
enum DriverAxis : std::int32_t {
    kAxisSteer = 1,
    kAxisThrottle = 28,
    kAxisBrake = 29,
    kAxisNitro = 31,
    kAxisLift = 39,
    kAxisPush = 40,
    kAxisHandbrake = 48,
    kAxisClutch = 49,
    kAxisShift = 50,
    kAxisHorn = 54,
};

struct DriverAxisQuery {
    std::int32_t axis = 0;
    float value = 0.0f;  // -1..1, written by the driver
};

// One axis: 0 when the driver does not answer. Values outside -1..1 and non-numbers are held to it.
float driverAxis(const ResourceRef& driver, std::int32_t axis);
// One button: its value x 127 back as -1..1.
float driverButton(const ResourceRef& driver, std::int32_t axis);
// The car's whole set.
DriverInputs readDriverInputs(const ResourceRef& driver);
