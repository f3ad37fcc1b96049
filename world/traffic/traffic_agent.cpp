#include "world/traffic/traffic_agent.h"

#include "world/roads/road_elements.h"

#include <algorithm>

namespace {

std::int32_t gAgentSerial = 0;

}  // namespace

TrafficAgent::TrafficAgent() : id(++gAgentSerial) {}

void TrafficAgent::setTrack(TrafficElement* element, const RoadPath* path, int index) {
    take(TrafficTrack{element, path, nullptr, index});
}

void TrafficAgent::setTrack(TrafficElement* element, const PathSegment* path, int index) {
    take(TrafficTrack{element, nullptr, path, index});
}

void TrafficAgent::setLaneTrack(TrafficLane* lane) { setTrack(lane, lane ? &lane->path : nullptr, -1); }

void TrafficAgent::leaveOwner() {
    if (!owner) return;
    TrafficElement* from = owner;
    from->removeAgent(this);
    from->leave(this, currentTrack.index);
}

void TrafficAgent::take(const TrafficTrack& track) {
    if (!track.element) return;
    if (materialised) {
        track.element->announce(this);
        nextTrack = track;
        return;
    }
    leaveOwner();
    currentTrack = track;
    previousTrack = TrafficTrack{};
    nextTrack = TrafficTrack{};
    remaining = std::max(track.length() - rearLength, frontLength);
    track.element->announce(this);
    track.element->enter(this, track.index);
}
