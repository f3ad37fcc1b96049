// How an agent drives: car following with a desired gap behind the nearest of the agents it
// watches, braking for obstacles, stopping at the end of the road it knows, lane changes and
// merges, and the lane events that move the agents nobody sees.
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

// Distances run back from the end of the track, like an agent's remaining: 0 is the end and larger
// values lie further back.
Vector3 TrafficTrack::pointAt(float d, float lateral) const {
    if (lanePath) return lanePath->pointAt(d, lateral);
    if (segment) return segment->offsetPointAt(d, lateral);
    return Vector3{0.0f, 0.0f, 0.0f};
}

// Points against the travel, towards larger distances: create() finds the rear axle by adding
// wheelbase times this to the front.
Vector3 TrafficTrack::directionAt(float d) const {
    if (lanePath) return lanePath->directionAt(d);
    if (segment) return segment->tangentAt(d);
    return Vector3{0.0f, 0.0f, 0.0f};
}

bool TrafficTrack::heightAt(float x, float z, float* height, float* lateral) const {
    if (lanePath) return lanePath->heightAt(x, z, height, lateral);
    if (segment) return segment->projectHeight(x, z, height, lateral);
    return false;
}

// The records form a list threaded through themselves. backLink holds the address of the pointer
// that leads here, the element's head or another record's next, so removal needs no search.
void ObstacleRecord::postOn(TrafficElement* on) {
    if (element == on) return;
    unpost();
    element = on;
    next = on->obstacles;
    if (next) next->backLink = &this->next;
    backLink = &on->obstacles;
    on->obstacles = this;
}

void ObstacleRecord::unpost() {
    if (!element) return;
    *backLink = next;
    if (next) next->backLink = backLink;
    next = nullptr;
    backLink = nullptr;
    element = nullptr;
}

// release() zeroes an agent's id and reset() gives a new one, so a slot stops matching once its
// agent has begun another life.
bool NeighbourSlot::valid() const { return agent && agent->id == id; }

// Up to 2 m/s this is gapScale metres, above that it grows with speed: 12 m/s with a gapScale of 1
// gives 10 x 0.5 + 1 = 6 m.
float TrafficAgent::desiredGap() const { return (std::max(speed - 2.0f, 0.0f) * 0.5f + 1.0f) * gapScale; }

// With a next track the higher of the two limits counts, so a slower road ahead does not brake the
// agent early: limits of 15 and then 10 with a desired 20 give 15.
float TrafficAgent::targetSpeed() const {
    float vc = desiredSpeed;
    if (currentTrack.element) vc = std::min(vc, currentTrack.element->speedLimit(currentTrack.index));
    if (nextTrack.element) return std::max(vc, std::min(desiredSpeed, nextTrack.element->speedLimit(nextTrack.index)));
    if (approach) vc = (approach->laneSpeedLimit + vc) * 0.5f;
    return vc;
}

// Gives this agent's distance from the end of pathA, the asker's current track, where pathB
// follows pathA. Each match shifts remaining into that measure: 80 m left on a pathB of 100 m
// gives -20, 20 m beyond the end of pathA. Stepping first makes asker and answer share one moment.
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
    // With the first three slots taken the last is overwritten: after the sort in
    // followNeighbours() it holds the watched agent furthest ahead.
    NeighbourSlot* slot = &neighbours[3];
    for (int i = 0; i < 3; ++i)
        if (!neighbours[i].valid()) {
            slot = &neighbours[i];
            break;
        }
    *slot = NeighbourSlot{other->id, other, crossing, 0.0f};
}

// Cuts free to the room behind the nearest watched agent and reports that agent's speed; if none
// is closer than free, both stay as they were. With 100 m remaining, a front of 1, s0 of 6 and a
// leader at 80 with a rear of 4, the room is 100 - 1 - 6 - 84 = 9 m.
float TrafficAgent::followNeighbours(float free, float s0, float* leaderSpeed) {
    if (currentTrack.index == -1) watch(prev, 0);
    else if (nextTrack.element) watch(nextTrack.element->lastAgentFor(nextTrack.index), 0);
    if (approach) {
        TrafficAgent* merging = approach->lastAgent;
        while (merging && merging->remaining >= intrusion.along) merging = merging->prev;
        watch(merging, 1);
    }
    for (NeighbourSlot& s : neighbours) {
        if (!s.valid()) {
            s.clear();
            continue;
        }
        TrafficAgent* other = s.agent;
        float at = 0.0f;
        // Measuring steps the other agent, which can change its tracks or its id, so the slot is
        // checked again afterwards.
        const bool measured = s.crossing ? approach && other->distanceOn(&approach->path, nullptr, &at)
                                         : other->distanceOn(currentTrack.path(), nextTrack.path(), &at);
        if (!measured || !s.valid()) {
            s.clear();
            continue;
        }
        // For an agent on the lane being merged with, remaining - intrusion.along turns a distance
        // on that lane into one on this agent's own track.
        s.gap = s.crossing ? remaining - intrusion.along + other->rearLength + at : at + other->rearLength;
    }
    // The nearest neighbour has the largest gap (its rear measured from the start of this agent's
    // track): it bounds the free distance, whoever else is watched ahead of it.
    std::sort(std::begin(neighbours), std::end(neighbours), [](const NeighbourSlot& a, const NeighbourSlot& b) {
        if (a.valid() != b.valid()) return a.valid();
        return a.valid() && a.gap > b.gap;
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

// Brings the agent up to the manager's time; a second call at the same time does nothing. stepTime
// is set before the work because followNeighbours() steps other agents, which may step this one in
// turn. Track ends and merges are settled after the move, since they depend on the new position.
void TrafficAgent::step() {
    if (!owner || !owner->manager) return;
    const float now = owner->manager->now;
    if (now <= stepTime) return;
    const float dt = now - stepTime;
    stepTime = now;

    // The road known to exist. Without a next track it ends where the agent's front would touch
    // the end of its track, so the agent stops there.
    const float free0 = remaining - frontLength + (nextTrack.element ? nextTrack.length() : 0.0f);
    const float vT = targetSpeed();
    const float v = speed;
    const float s0 = desiredGap();
    float leaderSpeed = -1.0f;
    float free = followNeighbours(free0, s0, &leaderSpeed);
    free = passObstacles(free, s0, v, dt, &leaderSpeed);
    free = std::min(std::max(free, 0.0f), free0);

    // Overtakes if slowing from 0.8 vT to the leader's speed within the free road takes more than
    // acceleration. With vT 15, a leader at 5, 20 m free and an acceleration of 1 that is (25 -
    // 144) x 0.5 / 21 = -2.8, so it tries. The argument asks for at least 1 m more road than here.
    if (laneChange == 0 && materialised && !nextTrack.element && free < 0.9f * free0 && leaderSpeed < v &&
        (leaderSpeed * leaderSpeed - 0.64f * vT * vT) * 0.5f / (free + 1.0f) < -acceleration)
        tryLaneChange(s0 + frontLength + free + 1.0f);
    if (laneChange == 0 && materialised) {
        const float rate = vT < 0.01f ? 0.01f : 0.001f;
        // The chance of changing lanes without need drifts towards rate, keeping a hundredth of
        // its distance from it per second. A change resets it to 0, so the next is unlikely for a
        // moment.
        changeUrge = rate + (changeUrge - rate) * std::pow(0.01f, dt);
        if (!nextTrack.element && static_cast<float>(std::rand() & 0x7fff) / 32768.0f < changeUrge) tryLaneChange(0.0f);
    }

    if (materialised) moveMaterialised(free, free0, leaderSpeed, vT, dt);
    else moveVirtual(free, vT, dt);
    if (speed < 0.0f) speed = 0.0f;
    endOfTrack();
    if (laneChange != 0) completeLaneChange();
    watchMerge();
}

// Shortens free for the obstacles on the current track, the next one and the lane being merged
// with. r is the agent's own distance on the element examined, so records with a smaller along lie
// ahead.
float TrafficAgent::passObstacles(float free, float s0, float v, float dt, float* leaderSpeed) {
    const auto pass = [&](const TrafficElement* on, float r) {
        for (const ObstacleRecord* o = on->obstacles; o; o = o->next) {
            // The agent's own record can stand on the lane it merges with and must not stop it.
            if (o == &intrusion) continue;
            float g = 0.0f, w = 0.0f;
            // At -0.5 or less the record has no distance along the track and is judged by its
            // world position. t points backwards, so ahead is positive for an obstacle in front,
            // and w is negated to be its speed along the travel.
            if (o->along <= -0.5f) {
                const Vector3 p = currentTrack.pointAt(remaining, lateral);
                const Vector3 t = currentTrack.directionAt(remaining);
                const float dx = p.x - o->position.x, dy = p.y - o->position.y, dz = p.z - o->position.z;
                const float ahead = t.x * dx + t.y * dy + t.z * dz;
                const float side = std::fabs(t.x * dz - t.z * dx + t.y * dy);
                if (!(ahead > 0.0f && side - o->radius < 2.0f)) continue;
                g = ahead - (s0 + frontLength + o->radius);
                w = -(t.x * o->velocity.x + t.y * o->velocity.y + t.z * o->velocity.z);
            } else if (o->along < r) {
                g = r - (o->radius + o->along + frontLength + s0);
                w = o->speed;
            } else {
                continue;
            }
            float slack = s0;
            if (g < 0.0f) {
                slack = std::max(g + s0, 0.0f);
                g = 0.0f;
            }
            if (g >= free) continue;
            float candidate = g;
            // Plain following is enough if the obstacle's speed can be reached within g at the
            // agent's deceleration. Stopping from 15 m/s over 20 m takes 225 / 40 = 5.6, within 6;
            // over 18 m it takes 6.25 and the agent brakes fully. The test on g also avoids a
            // division by zero.
            if (v <= 1.0f || (g >= 1e-5f && w >= 0.0f && (w * w - v * v) / (2.0f * g) >= -deceleration)) {
                *leaderSpeed = std::max(w, 0.0f);
            } else {
                const float dv = dt * deceleration;
                // The way covered in this step under full braking: at 10 m/s, 0.1 s and a
                // deceleration of 6 it is 1 - 0.03 = 0.97 m. The first form is for a car that
                // stops within the step.
                const float stop = v <= dv ? v * v / (2.0f * deceleration) : dt * v - 0.5f * dt * dt * deceleration;
                candidate = std::max(stop, g);
                *leaderSpeed = std::max(v - dv, 0.0f);
                // Full braking would still use up the gap. Obstacles known by world position or
                // with flag 1 are tested for an impact; behind others, such as merging agents,
                // which post flag 0, the agent is held to the gap left, however hard that brakes
                // it.
                if (slack + g <= stop && w <= v - dv) {
                    if (o->along <= -0.5f || o->flag == 1) {
                        predictImpact(*o);
                    } else {
                        candidate = slack;
                        *leaderSpeed = std::max(w, 0.0f);
                    }
                }
            }
            free = std::min(free, candidate);
        }
    };
    if (currentTrack.element) pass(currentTrack.element, remaining);
    if (nextTrack.element) pass(nextTrack.element, remaining + nextTrack.length());
    if (approach && intrusion.along > -0.5f) pass(approach, intrusion.along);
    return free;
}

// Only starts the change: moveMaterialised() shifts the car over the next steps and
// completeLaneChange() ends it. Index -1 marks a lane, which the cast relies on.
void TrafficAgent::tryLaneChange(float x) {
    if (currentTrack.index != -1 || !currentTrack.element) return;
    auto* lane = static_cast<TrafficLane*>(currentTrack.element);
    TrafficLane* target = lane->laneChangeTarget(this, x);
    if (!target) return;
    approach = target;
    laneChange = target == lane->sideA ? -1 : 1;
    changeUrge = 0.0f;
}

// Runs on each step of a change until the front lies within the target lane. If the agent is no
// longer on a lane or beside the target, the change is given up and watchMerge() later drops
// approach.
void TrafficAgent::completeLaneChange() {
    if (!approach || currentTrack.index != -1 || !currentTrack.element) {
        laneChange = 0;
        return;
    }
    const Vector3 p = currentTrack.pointAt(remaining, lateral);
    float along = 0.0f, lat = 0.0f;
    if (!approach->path.projectStrict(p.x, p.z, &along, &lat)) {
        laneChange = 0;
        return;
    }
    if (std::fabs(lat) >= kLaneHalfWidth) return;
    auto* left = static_cast<TrafficLane*>(currentTrack.element);
    TrafficLane* into = approach;
    // The position must be in the new lane's terms before insertAgent(), which sorts by remaining.
    // The old list is left first because insertAgent() overwrites the links. approach now names
    // the old lane, so the car stays posted there until it is clear.
    lateral = lat;
    remaining = along;
    currentTrack = TrafficTrack{into, &into->path, nullptr, -1};
    approach = left;
    left->removeAgent(this);
    into->insertAgent(this);
    left->leave(this, -1);
    laneChange = 0;
}

// Shows the agent to the traffic of the second lane it touches, for as long as it is changing or
// its side reaches into that lane. Once neither holds, approach is dropped.
void TrafficAgent::watchMerge() {
    if (!approach) {
        intrusion.unpost();
        return;
    }
    const Vector3 p = currentTrack.pointAt(remaining, lateral);
    float along = 0.0f, lat = 0.0f;
    bool posted = false;
    if (!approach->path.projectStrict(p.x, p.z, &along, &lat)) {
        // With no place on that lane, -1 makes passObstacles() leave its obstacles out.
        intrusion.along = -1.0f;
    } else {
        intrusion.along = along;
        intrusion.speed = speed;
        if (laneChange != 0 || std::fabs(lat) < kLaneHalfWidth + halfWidth) {
            intrusion.radius = rearLength;
            intrusion.flag = 0;
            intrusion.position = p;
            intrusion.postOn(approach);
            posted = true;
        }
    }
    if (!posted) intrusion.unpost();
    if (laneChange == 0 && !posted) approach = nullptr;
}

// An unseen agent takes its target speed at once. If the free road is shorter it covers just that,
// at free / dt; step() has made sure that dt is above 0.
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

// Works out distance and end speed for a steady change towards vT, cuts both to the free road,
// then shifts the car sideways. vLimit is the speed allowed where the free road ends: 0 without a
// leader, otherwise at most the leader's.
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
            // The change ends within the step: from 15 to 12 m/s at 6 takes 0.5 s and 6.75 m, and
            // the rest of a 1 s step adds 6 m, 12.75 m in all.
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
    // While road is left, the speed may be as high as still lets the agent slow to vLimit at its
    // acceleration: 50 m, an acceleration of 1 and vLimit 0 allow sqrt(100) = 10 m/s.
    if (free <= dist) dist = free;
    else vLimit = std::sqrt(vLimit * vLimit + 2.0f * acceleration * (free - dist));
    remaining -= dist;

    // The shift is at most 0.3 of the way driven, so a standing car does not slide sideways, and
    // the sideways speed changes by at most kLateralRate x dt.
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

// Carries the overshoot into the next track: -0.4 on entering one of 50 m becomes 49.6. Without a
// next track the agent waits at 0.
void TrafficAgent::endOfTrack() {
    if (remaining >= 0.0f) return;
    if (!nextTrack.element) {
        remaining = 0.0f;
        return;
    }
    TrafficElement* old = owner;
    const int oldIndex = currentTrack.index;
    // The tracks are shifted before the elements are told, so that agents stepped by leave() still
    // find this one through previousTrack.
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
    // An agent placed by insertAgent() already has this lane as owner and must not be added twice.
    if (agent->owner != this) appendAgent(agent);
    if (active) {
        agent->setMaterialised(true);
    } else {
        agent->setMaterialised(false);
        if (firstAgent == agent) {
            agent->step();
            scheduleFirst();
        }
    }
    agent->syncCar(road ? road->piece : ResourceRef());
    if (startLink == -1) agent->approach = sideA ? sideA : sideB;
    occupied += agent->footprint();
}

// Reckons with half the target speed, so the agent has usually arrived when the event comes: 100 m
// at a target of 20 m/s gives 10 s. The floor of 10 keeps a stopped agent from dividing by zero.
float TrafficLane::timeToEnd(TrafficAgent* agent) const {
    return std::max((agent->remaining - agent->frontLength) / (0.5f * std::max(agent->targetSpeed(), 10.0f)), 0.0f);
}

void TrafficLane::schedule(float delay) {
    if (!manager) return;
    manager->scheduleEvent(delay, this);
    ++pendingEvents;
}

void TrafficLane::scheduleFirst() {
    if (firstAgent && pendingEvents == 0) schedule(timeToEnd(firstAgent));
}

// Moves an inactive lane: steps its agents, hands the first one on at the end and queues another
// event while agents remain. On an active lane the chain of events stops here.
void TrafficLane::onEvent() {
    --pendingEvents;
    if (active) return;
    for (TrafficAgent* a = firstAgent; a;) {
        TrafficAgent* next = a->next;
        a->step();
        a = next;
    }
    if (TrafficAgent* first = firstAgent; first && !first->nextTrack.element) {
        const float t = timeToEnd(first);
        if (t > 0.01f) {
            if (pendingEvents == 0) schedule(t);
        } else if (!handOver(first, 0.0f, endLink) && pendingEvents == 0) {
            schedule(1.0f);
        }
    }
    if (pendingEvents == 0 && firstAgent) schedule(1.0f);
}

// An announced agent is on its way but not yet in the list. The next one therefore watches it, if
// its id still matches, and otherwise the last agent on the lane.
void TrafficLane::announce(TrafficAgent* agent) {
    if (announcedAgent && announcedAgent->id == announcedId) agent->watch(announcedAgent, 0);
    else if (lastAgent) agent->watch(lastAgent, 0);
    announcedAgent = agent;
    announcedId = agent->id;
}

void TrafficLane::leave(TrafficAgent* agent, int) {
    occupied = std::max(occupied - agent->footprint(), 0.0f);
    if (firstAgent) {
        firstAgent->step();
        scheduleFirst();
    }
    if (startLink == -1) agent->approach = nullptr;
}

// Gives the agent its next track; false means it has to ask again. Lanes with successors decide
// here, others leave it to the crossing at their end, which refuses while halted.
bool TrafficLane::handOver(TrafficAgent* agent, float timeToEnd, int link) {
    if (agent->laneChange != 0) return false;
    if (successorA || successorB) {
        // Not before the agent is within its braking time of the end: at 18 m/s and a deceleration
        // of 6, the last 3 s.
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

// The list runs from the lane's end backwards by growing remaining, so next is the agent behind.
// Setting owner here tells enter() that the agent is already placed.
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

// Finds a side lane with room for a whole change; x is the free road wanted ahead. need includes
// the way driven while shifting at 0.3 m per metre: a lane 3 m wide takes 10 m, plus margins.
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
            // A faster follower needs extra room: at 15 m/s against 10, with a deceleration of 6,
            // it is 125 / 6 = 20.8 m.
            const float room = follower->remaining - follower->frontLength - follower->desiredGap() -
                               std::max((fv * fv - v * v) / follower->deceleration, 0.0f);
            if (d + agent->rearLength >= room) return false;
        }
        if (leader) {
            if (d - need <= leader->remaining + leader->rearLength - leader->speed * leader->speed / leader->deceleration) return false;
            if (leader->remaining + leader->rearLength >= d - x) return false;
        }
        const ObstacleRecord* ahead = nullptr;
        const ObstacleRecord* behind = nullptr;
        for (const ObstacleRecord* o = side->obstacles; o; o = o->next) {
            if (o->along <= -0.5f || o == &agent->intrusion) continue;
            if (o->along < d && (!ahead || o->along > ahead->along)) ahead = o;
            if (o->along > d && (!behind || o->along < behind->along)) behind = o;
        }
        if (ahead && d - std::max(need, x) <= ahead->radius + ahead->along) return false;
        if (behind && d + agent->rearLength >= behind->along - behind->radius - std::max((behind->speed * behind->speed - v * v) / 6.0f, 0.0f))
            return false;
        return true;
    };
    const bool a = accepts(sideA), b = accepts(sideB);
    if (a && b) return (std::rand() & 1) ? sideB : sideA;
    return a ? sideA : b ? sideB : nullptr;
}
