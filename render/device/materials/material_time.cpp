// The simulated time of the materials.
#include "render/device/materials/material_time.h"

namespace {
MaterialClock g_clock = nullptr;
}  // namespace

void setMaterialClock(MaterialClock clock) { g_clock = clock; }
float materialSimTime() { return g_clock ? g_clock() : 0.0f; }
