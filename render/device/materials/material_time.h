// render/device/materials: the simulated time that the water material scrolls with. The game
// framework installs its clock (System.simTime); without one the time stands at 0.
#pragma once

using MaterialClock = float (*)();

void setMaterialClock(MaterialClock clock);
// Seconds of simulated time, growing with the simulation clock.
float materialSimTime();
