// A traffic agent: one traffic car as the traffic model sees it, a position on a lane or a
// crossing turn, a speed and a few car dimensions. Agents are linked into the agent list of the
// element that holds them (prev is the agent ahead, nearer the end).
#pragma once

#include "world/roads/road_path.h"

#include <cstdint>

class TrafficElement;
class TrafficLane;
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
    TrafficAgent();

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

    std::int32_t id = 0;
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
    float speed = 0.0f;
    TrafficTrack nextTrack;
    TrafficTrack currentTrack;
    TrafficTrack previousTrack;
    std::uint8_t materialised = 0;
    std::int32_t behaviour = 0;  // 1 prefers active exit lanes at crossings
    NeighbourSlot neighbours[4];
    float lateral = 0.0f;
    float lateralSpeed = 0.0f;
    float accelerationNow = 0.0f;
    float stepTime = 0.0f;
    TrafficLane* approach = nullptr;
    std::int32_t laneChange = 0;
    float changeUrge = 0.0f;

private:
    void take(const TrafficTrack& track);
    // The free distance ahead after the neighbours; leaderSpeed the nearest one's speed or -1.
    float followNeighbours(float free, float s0, float* leaderSpeed);
    void moveVirtual(float free, float vT, float dt);
    void moveMaterialised(float free, float free0, float leaderSpeed, float vT, float dt);
    void endOfTrack();
};
