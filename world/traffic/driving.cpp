// How an agent drives: car following with a desired gap behind the nearest of the agents it
// watches, stopping at the end of the road it knows, and the lane-change acceptance rules.
#include "world/roads/road_elements.h"
#include "world/traffic/traffic_agent.h"
#include "world/traffic/traffic_manager.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Inside this of a lane's centre a car is within its lane, m.
constexpr float kLaneMargin = 0.9f * kLaneHalfWidth;
constexpr float kLaneWidth = 2.0f * kLaneHalfWidth;
constexpr float kLateralRate = 5.0f;

}  // namespace

Vector3 TrafficTrack::pointAt(float d, float lateral) const {
    if (lanePath) return lanePath->pointAt(d, lateral);
    if (segment) return segment->offsetPointAt(d, lateral);
    return Vector3{0.0f, 0.0f, 0.0f};
}

bool NeighbourSlot::valid() const { return agent && agent->id == id; }

float TrafficAgent::desiredGap() const { return (std::max(speed - 2.0f, 0.0f) * 0.5f + 1.0f) * gapScale; }

float TrafficAgent::targetSpeed() const {
    float vc = desiredSpeed;
    if (currentTrack.element) vc = std::min(vc, currentTrack.element->speedLimit(currentTrack.index));
    if (nextTrack.element) return std::max(vc, std::min(desiredSpeed, nextTrack.element->speedLimit(nextTrack.index)));
    if (approach) vc = (approach->laneSpeedLimit + vc) * 0.5f;
    return vc;
}

bool TrafficAgent::distanceOn(const void* pathA, const void* pathB, float* out) {
    step();
    const void* current = currentTrack.path();
    const void* previous = previousTrack.path();
    const void* next = nextTrack.path();
    if (pathA && pathA == current) *out = remaining;
    else if (pathA && pathA == previous) *out = remaining - currentTrack.length();
    else if (pathA && pathA == next) *out = remaining + nextTrack.length();
    else if (pathB && pathB == current) *out = remaining - currentTrack.length();
    else if (pathB && pathB == previous) *out = remaining - currentTrack.length() - previousTrack.length();
    else if (pathB && pathB == next) *out = remaining;
    else return false;
    return true;
}

void TrafficAgent::watch(TrafficAgent* other, std::uint8_t crossing) {
    if (!other || other == this) return;
    for (NeighbourSlot& s : neighbours)
        if (s.agent == other && s.id == other->id) {
            s.crossing = crossing;
            return;
        }
    NeighbourSlot* slot = &neighbours[3];
    for (int i = 0; i < 3; ++i)
        if (!neighbours[i].valid()) {
            slot = &neighbours[i];
            break;
        }
    *slot = NeighbourSlot{other->id, other, crossing, 0.0f};
}

float TrafficAgent::followNeighbours(float free, float s0, float* leaderSpeed) {
    if (currentTrack.index == -1) watch(prev, 0);
    else if (nextTrack.element) watch(nextTrack.element->lastAgentFor(nextTrack.index), 0);
    for (NeighbourSlot& s : neighbours) {
        if (!s.valid()) {
            s.clear();
            continue;
        }
        TrafficAgent* other = s.agent;
        float at = 0.0f;
        if (s.crossing || !other->distanceOn(currentTrack.path(), nextTrack.path(), &at) || !s.valid()) {
            s.clear();
            continue;
        }
        s.gap = at + other->rearLength;
    }
    std::sort(std::begin(neighbours), std::end(neighbours), [](const NeighbourSlot& a, const NeighbourSlot& b) {
        if (a.valid() != b.valid()) return a.valid();
        return a.valid() && a.gap < b.gap;
    });
    if (neighbours[0].valid()) {
        const float g0 = remaining - frontLength - s0 - neighbours[0].gap;
        if (g0 < free) {
            free = g0;
            *leaderSpeed = neighbours[0].agent->speed;
        }
    }
    return free;
}

void TrafficAgent::step() {
    if (!owner || !owner->manager) return;
    const float now = owner->manager->now;
    if (now <= stepTime) return;
    const float dt = now - stepTime;
    stepTime = now;

    const float free0 = remaining - frontLength + (nextTrack.element ? nextTrack.length() : 0.0f);
    const float vT = targetSpeed();
    float leaderSpeed = -1.0f;
    float free = followNeighbours(free0, desiredGap(), &leaderSpeed);
    free = std::min(std::max(free, 0.0f), free0);

    if (materialised) moveMaterialised(free, free0, leaderSpeed, vT, dt);
    else moveVirtual(free, vT, dt);
    if (speed < 0.0f) speed = 0.0f;
    endOfTrack();
}

void TrafficAgent::moveVirtual(float free, float vT, float dt) {
    lateralSpeed = 0.0f;
    const float m = kLaneMargin - halfWidth;
    lateral = m <= 0.0f ? 0.0f : std::clamp(lateral, -m, m);
    accelerationNow = 0.0f;
    if (vT * dt <= free) {
        speed = vT;
        remaining -= vT * dt;
    } else {
        remaining -= free;
        speed = free / dt;
    }
}

void TrafficAgent::moveMaterialised(float free, float free0, float leaderSpeed, float vT, float dt) {
    const float v = speed;
    float vLimit = 0.0f;
    if (leaderSpeed > -0.5f) vLimit = std::min(leaderSpeed, free0 - free > 0.0f ? std::sqrt(2.0f * acceleration * (free0 - free)) : 0.0f);
    float dist = 0.0f, vEnd = 0.0f;
    if (vT < v) {
        const float t = (v - vT) / deceleration;
        if (dt <= t) {
            const float dv = dt * deceleration;
            dist = (v - 0.5f * dv) * dt;
            vEnd = v - dv;
        } else {
            vEnd = vT;
            dist = (dt - t) * vT + (v * v - vT * vT) * 0.5f / deceleration;
        }
    } else {
        const float t = acceleration > 0.0f ? (vT - v) / acceleration : dt;
        if (dt <= t) {
            const float dv = dt * acceleration;
            dist = (v + 0.5f * dv) * dt;
            vEnd = v + dv;
        } else {
            vEnd = vT;
            dist = (dt - t) * vT + (acceleration > 0.0f ? (vT * vT - v * v) * 0.5f / acceleration : 0.0f);
        }
    }
    if (free <= dist) dist = free;
    else vLimit = std::sqrt(vLimit * vLimit + 2.0f * acceleration * (free - dist));
    remaining -= dist;

    const float hi = std::min((kLateralRate * dt + lateralSpeed) * dt, 0.3f * dist);
    const float lo = std::max((lateralSpeed - kLateralRate * dt) * dt, -0.3f * dist);
    float wanted = 0.0f;
    bool move = laneChange != 0;
    if (move) {
        wanted = -(static_cast<float>(laneChange) * kLaneWidth) - lateral;
    } else {
        const float m = kLaneMargin - halfWidth;
        if (std::fabs(lateral) > m || std::fabs(lateralSpeed) > kLateralRate * dt) {
            move = true;
            const float excess = lateral < -m ? lateral + m : lateral > m ? lateral - m : 0.0f;
            wanted = -excess;
        }
    }
    if (move) {
        const float stepped = std::clamp(wanted, std::min(lo, hi), std::max(lo, hi));
        lateral += stepped;
        lateralSpeed = stepped / dt;
    }
    speed = std::min(vLimit, vEnd);
    accelerationNow = (speed - v) / dt;
}

void TrafficAgent::endOfTrack() {
    if (remaining >= 0.0f) return;
    if (!nextTrack.element) {
        remaining = 0.0f;
        return;
    }
    TrafficElement* old = owner;
    const int oldIndex = currentTrack.index;
    previousTrack = currentTrack;
    currentTrack = nextTrack;
    nextTrack = TrafficTrack{};
    remaining += currentTrack.length();
    if (old) old->removeAgent(this);
    currentTrack.element->enter(this, currentTrack.index);
    if (old) old->leave(this, oldIndex);
    changeUrge = 0.0f;
}

// ---- Lanes ------------------------------------------------------------------------------------

void TrafficLane::enter(TrafficAgent* agent, int) {
    if (announcedAgent == agent) {
        announcedAgent = nullptr;
        announcedId = 0;
    }
    if (agent->owner != this) appendAgent(agent);
    if (startLink == -1) agent->approach = sideA ? sideA : sideB;
    occupied += agent->footprint();
}

void TrafficLane::announce(TrafficAgent* agent) {
    if (announcedAgent && announcedAgent->id == announcedId) agent->watch(announcedAgent, 0);
    else if (lastAgent) agent->watch(lastAgent, 0);
    announcedAgent = agent;
    announcedId = agent->id;
}

void TrafficLane::leave(TrafficAgent* agent, int) {
    occupied = std::max(occupied - agent->footprint(), 0.0f);
    if (startLink == -1) agent->approach = nullptr;
}

bool TrafficLane::handOver(TrafficAgent* agent, float timeToEnd, int link) {
    if (agent->laneChange != 0) return false;
    if (successorA || successorB) {
        if (timeToEnd > agent->targetSpeed() / agent->deceleration) return false;
        if (!active && timeToEnd > 0.0f) return false;
        TrafficLane* to = successorA ? successorA : successorB;
        if (successorA && successorB) {
            const float need = agent->rearLength + agent->frontLength;
            const float a = successorA->freeLength(), b = successorB->freeLength();
            if (a > need) to = b > need && b >= a ? successorB : successorA;
            else if (b > need) to = successorB;
            else return false;
        }
        agent->setLaneTrack(to);
        return true;
    }
    RoadElement* c = endCrossing();
    if (!c || (manager && c->haltUntil > manager->now)) return false;
    if (c->activity > 0) return c->routeAgent(agent, timeToEnd, link);
    if (c->activity < 0) return c->routeAgentDirect(agent, timeToEnd, link);
    return c->routeToExitLane(agent, link);
}

void TrafficLane::insertAgent(TrafficAgent* agent) {
    TrafficAgent* behind = firstAgent;
    while (behind && behind->remaining <= agent->remaining) behind = behind->next;
    if (!behind) {
        appendAgent(agent);
    } else {
        agent->owner = this;
        agent->next = behind;
        agent->prev = behind->prev;
        (behind->prev ? behind->prev->next : firstAgent) = agent;
        behind->prev = agent;
    }
    enter(agent, -1);
}

TrafficLane* TrafficLane::laneChangeTarget(TrafficAgent* agent, float x) {
    const float need = kLaneWidth / 0.3f + 1.0f + agent->gapScale + agent->frontLength;
    if (startLink == -1 || agent->remaining <= need) return nullptr;
    if (const TrafficAgent* a = agent->prev)
        if (agent->remaining - need <= a->remaining + a->rearLength - a->speed * a->speed / a->deceleration) return nullptr;
    if (!sideA && !sideB) return nullptr;
    const Vector3 p = agent->currentTrack.pointAt(agent->remaining, agent->lateral);
    const float v = agent->speed;
    const auto accepts = [&](TrafficLane* side) {
        if (!side || side->closed) return false;
        float d = 0.0f, lat = 0.0f;
        if (!side->path.projectStrict(p.x, p.z, &d, &lat) || d <= need) return false;
        const TrafficAgent* leader = side->lastAgent;
        while (leader && leader->remaining >= d) leader = leader->prev;
        const TrafficAgent* follower = leader ? leader->next : side->firstAgent;
        if (follower) {
            const float fv = follower->speed;
            const float room = follower->remaining - follower->frontLength - follower->desiredGap() -
                               std::max((fv * fv - v * v) / follower->deceleration, 0.0f);
            if (d + agent->rearLength >= room) return false;
        }
        if (leader) {
            if (d - need <= leader->remaining + leader->rearLength - leader->speed * leader->speed / leader->deceleration) return false;
            if (leader->remaining + leader->rearLength >= d - x) return false;
        }
        return true;
    };
    const bool a = accepts(sideA), b = accepts(sideB);
    if (a && b) return (std::rand() & 1) ? sideB : sideA;
    return a ? sideA : b ? sideB : nullptr;
}
