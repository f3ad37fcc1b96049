// A traffic agent: one traffic car as the traffic model sees it, a position on a lane or a
// crossing turn, a speed and a few car dimensions. Agents are linked into the agent list of the
// element that holds them (prev is the agent ahead, nearer the end).
#pragma once

#include "world/roads/road_path.h"

#include <cstdint>

class TrafficElement;
class TrafficLane;

// Where an agent drives: a lane's whole path (index -1) or connection index of a crossing, whose
// segment then is the path.
struct TrafficTrack {
    TrafficElement* element = nullptr;
    const RoadPath* lanePath = nullptr;
    const PathSegment* segment = nullptr;
    std::int32_t index = -1;

    // 0 without a path.
    float length() const { return lanePath ? lanePath->length : segment ? segment->length : 0.0f; }
    bool isConnection() const { return element && index >= 0; }
};

struct TrafficAgent {
    TrafficAgent();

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

private:
    void take(const TrafficTrack& track);
};
