// What the ground's script natives do with its traffic: agents of a car type on random roads or
// near a point, a script's car handed to an agent, and agents by the handles scripts hold.
// Random numbers are the C run-time's, r = (rand() & 0x7fff) / 32768.
#pragma once

#include "resources/resource_ref.h"
#include "runtime/math/vector.h"

#include <cstdint>

class TrafficManager;
struct TrafficAgent;

// count agents of the car type, on random roads (with some cars of the type parked for them
// first, "trafficDensity" x 20 at most) or near the point; front length p1, rear length p2 and
// wheelbase p3, which on random roads the type's own wheelbase replaces. The number made.
int addTrafficOfType(TrafficManager& tm, const ResourceRef& ground, const ResourceRef& carType, const Vector3* point,
                     int count, float p1, float p2, float p3);
// The car joins the traffic: a new agent near the point (on a random open road without one)
// drives it, and it moves under the ground. The agent's handle, 0 when none could be placed.
std::uint32_t addTrafficCar(TrafficManager& tm, const ResourceRef& ground, const ResourceRef& car, const Vector3* point);
// The agent scripts know by the handle; null for 0 or one that left the network.
TrafficAgent* scriptAgent(std::uint32_t handle);
