// A traffic agent: one traffic car as the traffic model sees it, a position on a lane or a
// crossing turn, a speed and a few car dimensions. Agents are linked into the agent list of the
// element that holds them (prev is the agent ahead, nearer the end).
#pragma once

#include "resources/resource_ref.h"
#include "runtime/core/handle_kinds.h"
#include "world/roads/road_path.h"

#include <cstdint>

class TrafficElement;
class TrafficLane;
class TrafficManager;
class RoadSegment;
struct TrafficAgent;

// Where an agent drives: a lane's whole path (index -1) or connection index of a crossing, whose
// segment then is the path.
struct TrafficTrack {
    TrafficElement* element = nullptr;
    const RoadPath* lanePath = nullptr;
    const PathSegment* segment = nullptr;
    std::int32_t index = -1;

    // What identifies the path between agents' tracks.
    const void* path() const { return lanePath ? static_cast<const void*>(lanePath) : segment; }
    // The point at distance d from the path's start, lateral metres off along its normal.
    Vector3 pointAt(float d, float lateral) const;
    // 0 without a path.
    float length() const { return lanePath ? lanePath->length : segment ? segment->length : 0.0f; }
    bool isConnection() const { return element && index >= 0; }
    // The unit path direction (against the travel) at distance d.
    Vector3 directionAt(float d) const;
    // The track's height below (x, z) and the lateral distance there; false off the track.
    bool heightAt(float x, float z, float* height, float* lateral) const;
};

// An object on an element of the network: a moving physics object near it (flag 1), or an agent
// merging into a lane (flag 0, the agent's own record). Linked into the element's list and into
// its owner's.
struct ObstacleRecord {
    // Puts the record at the head of the element's list (off the one it was on).
    void postOn(TrafficElement* on);
    // Takes it off its element's list.
    void unpost();

    ObstacleRecord* next = nullptr;          // on the element
    ObstacleRecord** backLink = nullptr;     // what points at this record on the element
    ObstacleRecord* nextOfOwner = nullptr;
    TrafficElement* element = nullptr;
    float along = -1.0f;  // m on the element's track; -1 near it but not on it
    float speed = 0.0f;   // m/s along the traffic's travel direction
    std::uint8_t flag = 0;
    Vector3 position{0.0f, 0.0f, 0.0f};
    Vector3 velocity{0.0f, 0.0f, 0.0f};
    float radius = 0.0f;
};

// An agent that another one watches; valid while the id still matches the agent's.
struct NeighbourSlot {
    std::int32_t id = 0;
    TrafficAgent* agent = nullptr;
    std::uint8_t crossing = 0;
    float gap = 0.0f;

    bool valid() const;
    void clear() { *this = NeighbourSlot{}; }
};

struct TrafficAgent {
    static constexpr HandleKind kHandleKind = kHandleTrafficAgent;

    TrafficAgent();
    TrafficAgent(const TrafficAgent&) = delete;
    TrafficAgent& operator=(const TrafficAgent&) = delete;
    ~TrafficAgent();

    // A fresh agent of the manager's pool: a new id and handle, the defaults, every time now.
    void reset(TrafficManager* manager, float now);
    // What scripts know it by while it is on the network; 0 while pooled.
    Handle handle() const { return handle_; }
    // The manager of its element, else of its pool.
    TrafficManager* manager() const;

    // A pooled agent of the road's manager placed at random in the free room of one of the road's
    // open lanes; null when no lane is open or no room is free.
    static TrafficAgent* create(RoadSegment* road, float frontLength, float wheelbase, float rearLength, float gapScale);
    // Leaves the network and goes back to the pool; its car is not touched.
    void release();
    // Once a frame while in the manager's active list: claims the turn it drives into, drops to
    // virtual on an inactive element, then moves its car; false drops it from the list.
    bool update();
    // Leaves the network as the crossing at `crossing` halts: a car of the traffic's own is parked,
    // a script's car goes to a new agent near the crossing (or is told it has none).
    void removeAtHalt(const Vector3& crossing);
    void setMaterialised(bool on);
    // Brings the car in line with the agent: queued for a car, moved under its road piece or the
    // car container, or parked.
    void syncCar(const ResourceRef& pieceRef);
    // syncCar with the piece of its current lane's road (or crossing).
    void refreshCar();
    // Creates or reuses its car when it still needs one; false when the budget is spent.
    bool spawn(int* budget);
    // Re-seats both axle points on the tracks after the step.
    void updatePose();
    // Steps the agent and hands the pose to its car.
    void syncToCar();
    // Joins the manager's impact list when the obstacle record's object is about to be hit.
    void predictImpact(const ObstacleRecord& record);
    // The piece its current track's element belongs to; empty without one.
    const ResourceRef* currentPiece() const;

    // The speed it aims for on its current and next track, m/s.
    float targetSpeed() const;
    // Advances it from stepTime to its manager's now: car following with the desired gap, and
    // onto the next track at the end of the current one.
    void step();
    // This agent's remaining as seen from a track whose path is pathA, followed by pathB; false
    // when neither path is one of its tracks.
    bool distanceOn(const void* pathA, const void* pathB, float* out);
    // The desired gap at its speed, m.
    float desiredGap() const;
    // What it takes of a lane, m.
    float footprint() const { return frontLength + rearLength + gapScale; }
    // Puts other into a neighbour slot (the one it holds, else the first free one, else the last).
    void watch(TrafficAgent* other, std::uint8_t crossing);

    // Takes the track: a materialised agent gets it as its next track; a virtual one moves onto
    // it at once, leaving the element that held it.
    void setTrack(TrafficElement* element, const RoadPath* path, int index);
    void setTrack(TrafficElement* element, const PathSegment* path, int index);
    void setLaneTrack(TrafficLane* lane);
    // Leaves the element that holds it.
    void leaveOwner();

    std::int32_t id = 0;  // 0 while pooled
    TrafficAgent* prev = nullptr;
    TrafficAgent* next = nullptr;
    TrafficElement* owner = nullptr;
    float frontLength = 0.0f;
    float wheelbase = 0.0f;
    float axleRatio = 0.5f;
    float rearLength = 0.0f;
    float gapScale = 1.0f;
    float halfWidth = 1.2f;
    float desiredSpeed = 0.0f;
    float acceleration = 0.0f;
    float maxPitch = 0.06f;
    float deceleration = 6.0f;
    float pitchFactor = 0.01f;
    std::uint32_t classBits = 0xFFFFFFFFu;
    float remaining = 0.0f;  // m to the end of the current track
    Vector3 front{0.0f, 0.0f, 0.0f};  // front axle point
    float rearX = 0.0f, rearZ = 0.0f;
    float headingX = 0.0f, headingZ = 0.0f;
    float speed = 0.0f;
    TrafficTrack nextTrack;
    TrafficTrack currentTrack;
    TrafficTrack previousTrack;
    std::uint8_t materialised = 0;
    std::uint8_t notify = 0;
    std::uint8_t inActiveList = 0;
    std::uint8_t queuedImpact = 0;
    std::uint8_t spawnQueued = 0;
    std::int32_t behaviour = 0;  // 1 prefers active exit lanes at crossings
    NeighbourSlot neighbours[4];
    float lateral = 0.0f;
    float lateralSpeed = 0.0f;
    float accelerationNow = 0.0f;
    float stepTime = 0.0f;
    float poseTime = 0.0f;
    float syncTime = 0.0f;
    ObstacleRecord intrusion;  // posted on the lane it merges into
    TrafficLane* approach = nullptr;
    std::int32_t laneChange = 0;
    float changeUrge = 0.0f;
    ResourceRef car;
    std::uint8_t dimensionsRead = 0;
    ResourceRef carType;  // empty for a car a script supplied
    std::int32_t variant = 0;
    float pitch = 0.0f;

private:
    TrafficManager* home_ = nullptr;
    Handle handle_ = 0;

    void take(const TrafficTrack& track);
    // "car_add" or "car_rem" to the ground for a car a script watches.
    void tellGround(const char* word);
    // A new agent near the crossing takes over the car with this one's speeds, offset and colour.
    void handCarOver(TrafficManager& tm, const Vector3& crossing);
    // The free distance after the obstacles on its elements.
    float passObstacles(float free, float s0, float v, float dt, float* leaderSpeed);
    // Takes a side lane when the lane offers one with x metres of room.
    void tryLaneChange(float x);
    void completeLaneChange();
    void watchMerge();
    // The free distance ahead after the neighbours; leaderSpeed the nearest one's speed or -1.
    float followNeighbours(float free, float s0, float* leaderSpeed);
    void moveVirtual(float free, float vT, float dt);
    void moveMaterialised(float free, float free0, float leaderSpeed, float vT, float dt);
    void endOfTrack();
};
