// The traffic's answers to the cars it drives (vehicles/car/car_traffic.h).
#pragma once

// Installs them (false removes them).
void installTrafficCarSide(bool install);
