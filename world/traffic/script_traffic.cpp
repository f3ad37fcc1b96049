/*
 * Puts agents on the roads for the ground's scripts. Both ways of adding let the traffic place a
 * bare agent with provisional measures, then fill in its car or car type, speed and offset, and
 * end with refreshCar(), which needs these to act. An agent with a car type has cars made or
 * unparked for it, while one given only a car keeps that car. Scripts refer to agents by handle,
 * and scriptAgent() turns a handle back into an agent.
 */
#include "world/traffic/script_traffic.h"

#include "framework/config_settings.h"
#include "framework/handles/handle_ops.h"
#include "framework/objects/game_object.h"
#include "framework/world/game_world.h"
#include "runtime/core/handles.h"
#include "world/routes/route_finder.h"
#include "world/traffic/traffic_agent.h"
#include "world/traffic/traffic_cars.h"
#include "world/traffic/traffic_manager.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kQueryWheelbase = 64;
constexpr int kQueryNotify = 69;
constexpr int kQueryAxleRatio = 70;

float random01() { return static_cast<float>(std::rand() & 0x7fff) / 32768.0f; }

// The road at (int)(r x (count - 1)).
RoadSegment* randomRoad(TrafficManager& tm) {
    const std::uint32_t n = tm.network.roads.count;
    if (n == 0) return nullptr;
    return &tm.network.roads[static_cast<std::size_t>(random01() * static_cast<float>(n - 1))];
}

}  // namespace

int addTrafficOfType(TrafficManager& tm, const ResourceRef& ground, const ResourceRef& carType, const Vector3* point,
                     int count, float p1, float p2, float p3) {
    if (count <= 0) return 0;
    ResourceRef parent;
    // Without a ground above it, the given reference itself becomes the cars' parent.
    if (!GameRef::getGround(ground, &parent) || !parent.node()) parent.set(ground.node());
    carType.fetch(0x80000000u, 1.0f, 0.0f, 0.0f);
    float wheelbase = p3, axleRatio = 0.5f;
    if (!point) {
        // Cars waiting for the first agents, the type's own measures for the agents.
        const int parked = std::min(count, static_cast<int>(GetConfigDataFloat("trafficDensity") * 20.0f));
        // Density and count both limit this: a density of 0.5 allows 10 cars, so 4 agents get 4
        // and 30 agents get 10.
        for (int i = 0; i < parked; ++i) {
            ResourceRef car;
            if (trafficCars().create(carType, parent, "0,-10000,0,0,0,0", &car)) tm.parkCar(carType.id(), car);
        }
        gameWorld().getInfo(carType, kQueryWheelbase, &wheelbase);
        gameWorld().getInfo(carType, kQueryAxleRatio, &axleRatio);
    }
    const int notify = gameWorld().getInfo(carType, kQueryNotify, nullptr);
    int made = 0;
    for (int i = 0; i < count; ++i) {
        TrafficAgent* a = nullptr;
        if (point) a = spawnAgentNear(tm, *point, 0.0f, 1.0f, 2.0f, 4.0f, 1.0f);
        else if (RoadSegment* road = randomRoad(tm)) a = TrafficAgent::create(road, 1.0f, 2.0f, 4.0f, 1.0f);
        // A full road yields no agent and is not tried again, so fewer than count may be made.
        if (!a) continue;
        ++made;
        a->carType.set(carType.node());
        // The largest product, 32767 x 65535, still fits a 32-bit int; variants run from 0 to
        // 65533.
        a->variant = (std::rand() & 0x7fff) * 65535 / 32768;
        a->desiredSpeed = (random01() * 0.4f + 0.7f) * 19.4444f;
        a->acceleration = random01() * 0.4f + 0.7f;
        a->frontLength = p1;
        a->wheelbase = wheelbase;
        if (!point) a->axleRatio = axleRatio;
        a->rearLength = p2;
        a->gapScale = 1.0f;
        a->notify = static_cast<std::uint8_t>(notify);
        a->lateral = random01() * 2.0f - 1.0f;
        // While create() entered the lane the agent had neither car nor type, so nothing was done
        // about a car. With the type set, this queues one if the agent is materialised.
        a->refreshCar();
    }
    return made;
}

std::uint32_t addTrafficCar(TrafficManager& tm, const ResourceRef& ground, const ResourceRef& car, const Vector3* point) {
    TrafficAgent* a = nullptr;
    if (point) {
        a = spawnAgentNear(tm, *point, 0.0f, 1.0f, 2.0f, 4.0f, 1.0f);
    } else {
        std::vector<RoadSegment*> open;
        for (RoadSegment& r : tm.network.roads)
            if (r.firstLane && !r.firstLane->closed) open.push_back(&r);
        RoadSegment* road = nullptr;
        if (!open.empty()) road = open[static_cast<std::size_t>(random01() * static_cast<float>(open.size())) % open.size()];
        else road = randomRoad(tm);
        if (road) a = TrafficAgent::create(road, 1.0f, 2.0f, 4.0f, 1.0f);
    }
    if (!a) return 0;
    // carType stays empty, which marks the car as the script's own: syncCar() then moves it
    // between road and container and does not park it for other agents.
    a->car.set(car.node());
    trafficCars().tellAgent(car, a);
    a->notify = static_cast<std::uint8_t>(gameWorld().getInfo(car, kQueryNotify, nullptr));
    GameRef::setParent(car, ground);
    a->desiredSpeed = (random01() * 0.4f + 0.7f) * 27.7778f;
    a->acceleration = random01() * 0.4f + 0.7f;
    a->lateral = random01() * 2.0f - 1.0f;
    a->variant = 0;
    a->refreshCar();
    return a->handle();
}

TrafficAgent* scriptAgent(std::uint32_t handle) { return handle ? handles().get<TrafficAgent>(handle) : nullptr; }
