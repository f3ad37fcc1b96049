// The records of the car's queries that engine callers read (car_queries.cpp).
#pragma once

#include "runtime/math/vector.h"

#include <cstdint>

class CarType;
struct CarInstance;

// Query 53: per wheel of the first four, its rotation speed, load over the car's weight, grip and
// contact velocity (x, y, z).
struct CarWheelInfo {
    std::int32_t count = 0;
    float values[4][6] = {};
};

// The extent of the chassis geometry in its frame, each side taking in the origin.
void carExtent(const CarInstance* car, Vector3& lo, Vector3& hi);
// The car's box in the chassis frame (query 65): minimum x, y, z, then maximum; the geometry's
// extent always takes in its origin.
void carBox(const CarType& type, const CarInstance* car, float box[6]);
