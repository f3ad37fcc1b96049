// The traffic manager: one map's road network (roads/road_network.h) and what drives on it. The
// ground makes it when its parameter text names a network file, loads the file into it, starts
// it with the physics world's time, runs its frame from its animate call, and answers its info
// query 57 with the manager's handle.
//
// Order of a map's life: construction (the "CarContainer" object under the world's root, for
// cars whose road piece is not present), load (the network replaces whatever the manager held;
// a damaged file is logged naming it and leaves the manager empty), start (the one-time set-up of
// crossings, light crossings, roads and lanes, in that order), then a frame per frame: the lanes
// that their road pieces keep active, and the crossings that those lanes activated.
//
// The traffic itself (agents, parked cars, the spawn queue, obstacles, the lane events) and the
// crossing model's per-frame update come with the traffic model; the lists they walk are here.
#pragma once

#include "resources/resource_ref.h"
#include "runtime/core/handle_kinds.h"
#include "world/roads/road_network.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// The figures the player's debug display shows of the traffic.
struct TrafficCounters {
    std::int32_t activeLanes = 0;
    std::int32_t materialisedAgents = 0;
    std::int32_t carsInUse = 0;
    std::int32_t carRequests = 0;
    std::int32_t carsParked = 0;
};
TrafficCounters& trafficCounters();

class TrafficManager {
public:
    static constexpr HandleKind kHandleKind = kHandleTrafficManager;

    TrafficManager();
    TrafficManager(const TrafficManager&) = delete;
    TrafficManager& operator=(const TrafficManager&) = delete;
    ~TrafficManager();

    // Replaces the network with the image's; false, with "<name>: ..." in "error.log" and the
    // manager empty, when the image is damaged.
    bool load(const std::uint8_t* image, std::size_t size, const char* name);
    // Binds a visual piece by its reference text "kind;network,index" (1 a road, 2 a plain
    // crossing, 3 a light crossing; index 0-based within the kind); null when the text is not
    // three numbers, names another network, another kind or an index the network lacks.
    BindableElement* resolveRef(const char* text, const ResourceRef& pieceRef);
    void start(float time);
    void frame(float time);
    // Drops the network and the lists.
    void clear();
    // The light crossing whose stop line a traffic light at the point shows, with the link of
    // that line; null when the nearest crossing has no lights or no incoming link's stop line is
    // within 25 m.
    LightCross* findLightSignal(float x, float y, float z, int* link);

    // The handle the ground answers its info query with.
    Handle handle() const { return handle_; }

    RoadNetwork network;
    float now = 0.0f;  // s, traffic time
    std::vector<TrafficLane*> activeLanes;
    std::vector<RoadCross*> activeCrossings;
    std::vector<LightCross*> activeLights;
    ResourceRef carContainer;
    float maxHalfWidth = 0.0f;  // m
    ResourceRef groundRef;

private:
    Handle handle_ = 0;
};

// The manager made, loaded, started or run last; null when it went.
TrafficManager* currentTrafficManager();
