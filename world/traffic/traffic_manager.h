// The traffic manager: one map's road network (roads/road_network.h) and what drives on it. The
// ground makes it when its parameter text names a network file, loads the file into it, starts
// it with the physics world's time, runs its frame from its animate call, and answers its info
// query 57 with the manager's handle.
//
// Order of a map's life: construction (the "CarContainer" object under the world's root, for
// cars whose road piece is not present; the ground moves it below itself), load (the network replaces whatever the manager held;
// a damaged file is logged naming it and leaves the manager empty), start (the one-time set-up of
// crossings, light crossings, roads and lanes, in that order), then a frame per frame: the lanes
// that their road pieces keep active, and the crossings that those lanes activated.
//
// Traffic: agents come from a pool grown in blocks and go back to it; only materialised agents (on
// active elements) are stepped each frame, the agents of the other lanes move by lane events from
// a time-ordered heap. Materialised agents get cars (traffic_cars.h), at most one new one a frame,
// nearest the viewer first; cars whose agents leave the active area are parked under the car
// container and reused by the next agent of the same car type.
#pragma once

#include "resources/resource_ref.h"
#include "runtime/containers/min_heap.h"
#include "runtime/core/handle_kinds.h"
#include "world/roads/road_network.h"
#include "world/traffic/traffic_agent.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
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

// What registering as an obstacle tells a moving object about the road it is on (the record of
// its event 0x400000). Elements are named by their references in the network file (crossings,
// light crossings, roads, lanes, numbered on from 1); 0 none.
struct RoadInfo {
    std::uint32_t crossing = 0;  // the nearest crossing
    float crossingDistance = 0.0f;
    std::uint32_t lane = 0;      // the lane it is nearest to the centre of
    float along = 0.0f;
    float lateral = 0.0f;
    Vector3 point{0.0f, 0.0f, 0.0f};      // on the lane there
    Vector3 direction{0.0f, 0.0f, 0.0f};  // of travel there
    float speedLimit = 0.0f;
    std::int32_t end = -1;
};
static_assert(sizeof(RoadInfo) == 52);

// A moving object's records on the elements near it.
struct ObstacleOwner {
    ResourceRef object;
    ObstacleRecord* first = nullptr;
};

class TrafficManager {
public:
    static constexpr HandleKind kHandleKind = kHandleTrafficManager;

    TrafficManager();
    TrafficManager(const TrafficManager&) = delete;
    TrafficManager& operator=(const TrafficManager&) = delete;
    ~TrafficManager();

    // The ground that owns the manager: it hears of the cars scripts watch, and the car container
    // moves below it, so that the cars hanging there stay in the ground's world (the one world
    // whose objects collide) instead of making one of their own.
    void setGround(const ResourceRef& ground);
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

    // ---- Traffic ----
    // A lane event due delay seconds from now.
    void scheduleEvent(float delay, TrafficLane* lane);
    // The agent waits for its car.
    void queueSpawn(TrafficAgent* agent);
    // Creates the cars of queued agents nearest the viewer first (all in queue order without one);
    // budget new cars a frame, -1 unlimited.
    void processSpawnQueue(int budget, const Vector3* viewer);
    // Parks the car for the next agent of its type, or destroys it when it is not worth keeping.
    void parkCar(std::uint32_t carTypeId, const ResourceRef& carRef);
    bool takeParkedCar(std::uint32_t carTypeId, ResourceRef* outRef);
    // Every agent and car gone, the network kept.
    void removeAllTraffic();
    // A pooled agent, constructed anew; from TrafficAgent::create.
    TrafficAgent* takeAgent();
    void returnAgent(TrafficAgent* agent);
    void addActive(TrafficAgent* agent);
    void removeActive(TrafficAgent* agent);
    // The agent's car hears of its impact at the end of the frame.
    void queueImpact(TrafficAgent* agent);
    std::size_t parkedCount() const;

    // The object posts itself on the crossings the piece's element reaches and on their lanes it
    // is near; out (when given) learns the nearest crossing and lane.
    void registerObstacle(BindableElement* element, const ResourceRef& object, const Vector3& position,
                          const Vector3& velocity, float radius, RoadInfo* out);
    void unregisterObstacle(const ResourceRef& object);
    // The same for an object the proximity pass does not visit (a car at rest sleeps): posted anew
    // on every crossing whose lanes reach its place.
    void registerResting(const ResourceRef& object, const Vector3& position, const Vector3& velocity, float radius);
    // Drops the records of objects that went.
    void cleanupObstacles();
    std::size_t obstacleOwners() const { return owners_.size(); }
    std::size_t liveAgents() const { return agentCount_ - freeAgents_.size(); }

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

    struct LaneEvent {
        float time;  // s, when it falls due
        TrafficLane* lane;
    };
    struct EventTime {
        float operator()(const LaneEvent& e) const { return e.time; }
    };
    MinHeap<LaneEvent, EventTime> eventHeap;
    std::vector<TrafficAgent*> activeAgents;
    std::vector<TrafficAgent*> impacts;
    struct SpawnEntry {
        std::int32_t id;
        TrafficAgent* agent;
        float key;
    };
    std::vector<SpawnEntry> spawnQueue;
    // Stands for "no agent" to parked cars; never on the network.
    TrafficAgent observer;

private:
    void popEvents(float time);
    void resetObserver();
    // Every pooled agent's references released, the pool emptied.
    void dropAgents();
    void dropParked();

    Handle handle_ = 0;
    static constexpr std::size_t kBlock = 1024;
    std::vector<std::unique_ptr<TrafficAgent[]>> agentBlocks_;
    std::size_t agentCount_ = 0;
    std::vector<TrafficAgent*> freeAgents_;
    std::vector<std::unique_ptr<ObstacleOwner>> owners_;
    std::vector<std::unique_ptr<ObstacleRecord[]>> recordBlocks_;
    std::size_t recordCount_ = 0;
    std::vector<ObstacleRecord*> freeRecords_;
    void freeOwner(std::size_t index);
    std::uint32_t referenceOf(const TrafficElement* e) const;
    // Parked cars by car-type id, first parked first reused.
    std::map<std::uint32_t, std::vector<ResourceRef>> parked_;
};

// The manager made, loaded, started or run last; null when it went.
TrafficManager* currentTrafficManager();
