// A car driven by a traffic agent: the agent moves it (its control and drive steps do nothing
// meanwhile), and the car asks the agent for its pose when the resource engine updates it. The
// agent is the world's record; vehicles only hold it and reach it through the side the world
// installs.
#pragma once

#include "resources/resource_ref.h"

#include <cstdint>

struct CarInstance;
class CarType;
struct TrafficAgent;

class CarTrafficSide {
public:
    virtual ~CarTrafficSide() = default;
    // Steps the agent and hands its pose to its car.
    virtual void syncToCar(TrafficAgent* agent) = 0;
    // m/s along its lane.
    virtual float speedOf(const TrafficAgent* agent) = 0;
    // The car's game type as the traffic keeps it, and the value the car's colours come from.
    virtual ResourceRef* carTypeOf(TrafficAgent* agent) = 0;
    virtual std::int32_t* variantOf(TrafficAgent* agent) = 0;
    // The number scripts know the agent by, and back; 0 and null for none.
    virtual std::uint32_t handleOf(const TrafficAgent* agent) = 0;
    virtual TrafficAgent* agentOf(std::uint32_t handle) = 0;
    // The agent leaves the network for its pool; its car is not touched.
    virtual void release(TrafficAgent* agent) = 0;
};

// The installed side; null while the world installed none.
CarTrafficSide* carTrafficSide();
void installCarTrafficSide(CarTrafficSide* side);
// The number scripts know the car's agent by; 0 outside traffic.
std::uint32_t carAgentHandle(const CarInstance* car);

// The car's traffic queries (the agent 56, 62, the wheelbase 64, the box 65, "notify" 69, the axle
// ratio 70); false for any other code. car is null for a query of the type itself.
bool carTrafficQuery(CarType* type, CarInstance* car, int code, void* out, int* result);
