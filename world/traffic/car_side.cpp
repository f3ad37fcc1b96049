/*
 * Lets the cars ask about and steer the agents that drive them: one object without state answers
 * from the agent or the handle table, and it works only while installed.
 */
#include "world/traffic/car_side.h"

#include "runtime/core/handles.h"
#include "vehicles/car/car_traffic.h"
#include "world/traffic/traffic_agent.h"

namespace {

class AgentSide final : public CarTrafficSide {
public:
    void syncToCar(TrafficAgent* agent) override { agent->syncToCar(); }
    float speedOf(const TrafficAgent* agent) override { return agent->speed; }
    ResourceRef* carTypeOf(TrafficAgent* agent) override { return agent ? &agent->carType : nullptr; }
    std::int32_t* variantOf(TrafficAgent* agent) override { return agent ? &agent->variant : nullptr; }
    std::uint32_t handleOf(const TrafficAgent* agent) override { return agent ? agent->handle() : 0; }
    TrafficAgent* agentOf(std::uint32_t handle) override { return handles().get<TrafficAgent>(handle); }
    void release(TrafficAgent* agent) override { agent->release(); }
};

AgentSide gSide;

}  // namespace

void installTrafficCarSide(bool install) {
    // Removes the side only while it is the installed one, so one that something else has put in
    // its place stays.
    if (install) installCarTrafficSide(&gSide);
    else if (carTrafficSide() == &gSide) installCarTrafficSide(nullptr);
}
