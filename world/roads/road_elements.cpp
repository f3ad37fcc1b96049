// What the network's elements do for themselves: lanes switching on and off with their road
// pieces, roads and crossings bound to pieces, and the crossings' set-up at start.
#include "world/roads/road_elements.h"

#include "world/traffic/traffic_agent.h"
#include "world/traffic/traffic_manager.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace {

// A crossing that one more of the lanes around it switched on.
void countIn(RoadElement* c) {
    if (!c) return;
    // Activity counts the active lanes around; 0 is idle and -1 is switched off but still winding
    // down. Only a start from 0 calls firstActivation, while from -1 the count just resumes at 1.
    if (c->activity == 0) {
        c->activity = 1;
        c->firstActivation();
    } else if (c->activity < 0) {
        c->activity = 1;
    } else {
        ++c->activity;
    }
}

// A crossing that one fewer of them keeps on; the last one leaves it "was active".
void countOut(RoadElement* c) {
    if (!c) return;
    // Going to -1 instead of 0 lets RoadCross::update run the remaining claims down first.
    if (--c->activity == 0) c->activity = -1;
}

}  // namespace

// ---- Agent lists ------------------------------------------------------------------------------

void TrafficElement::appendAgent(TrafficAgent* agent) {
    // The links are overwritten, so the agent must have left its former list before.
    agent->owner = this;
    agent->prev = lastAgent;
    agent->next = nullptr;
    if (lastAgent) lastAgent->next = agent;
    else firstAgent = agent;
    lastAgent = agent;
}

void TrafficElement::removeAgent(TrafficAgent* agent) {
    // An agent that belongs elsewhere is left alone, so a second removal does nothing.
    if (agent->owner != this) return;
    (agent->prev ? agent->prev->next : firstAgent) = agent->next;
    (agent->next ? agent->next->prev : lastAgent) = agent->prev;
    agent->prev = agent->next = nullptr;
    agent->owner = nullptr;
}

// ---- Lanes ------------------------------------------------------------------------------------

RoadElement* TrafficLane::startCrossing() const {
    if (!road) return nullptr;
    return direction == 0 ? road->crossingA : road->crossingB;
}

RoadElement* TrafficLane::endCrossing() const {
    if (!road) return nullptr;
    return direction == 0 ? road->crossingB : road->crossingA;
}

void TrafficLane::setActive(bool on) {
    // Each switch must count once; a repeated call would unbalance the lane counter and the
    // crossings' activity.
    if ((active != 0) == on) return;
    trafficCounters().activeLanes += on ? 1 : -1;
    active = on ? 1 : 0;
    RoadElement* a = road ? road->crossingA : nullptr;
    RoadElement* b = road ? road->crossingB : nullptr;
    if (on) {
        countIn(a);
        countIn(b);
        for (TrafficAgent* t = firstAgent; t; t = t->next) {
            t->setMaterialised(true);
            t->refreshCar();
        }
        // Switching off leaves the lane in the list, so the flag keeps a quick return from adding
        // it twice.
        if (manager && !inActiveList) {
            manager->activeLanes.push_back(this);
            inActiveList = 1;
        }
    } else {
        countOut(a);
        countOut(b);
        for (TrafficAgent* t = firstAgent; t; t = t->next)
            if (!t->nextTrack.element) {
                t->setMaterialised(false);
                t->refreshCar();
            }
        if (firstAgent) {
            // update() does nothing for a lane that is off, so the first agent gets one more step
            // here and is then scheduled.
            firstAgent->step();
            scheduleFirst();
        }
    }
}

// The time is renewed even when the lane is already on; without repeated calls update() switches
// it off after kLaneActiveHold.
void TrafficLane::activate() {
    setActive(true);
    if (manager) lastActivated = manager->now;
}

bool TrafficLane::update() {
    if (!active) return false;
    if (manager && manager->now - lastActivated > kLaneActiveHold) {
        setActive(false);
        return false;
    }
    for (TrafficAgent* a = firstAgent; a;) {
        // Read before the hand-over, which can move the agent to another list and change its next.
        TrafficAgent* next = a->next;
        if (!a->nextTrack.element) {
            a->step();
            handOver(a, timeToEnd(a), endLink);
        }
        a = next;
    }
    return true;
}

// Measures from the lane's start to the tail of the last agent only: a path of 50 with 40
// remaining and a rear length of 2 leaves 8, enough for 8 but not for 9. An empty lane accepts any
// length; a last agent still on a crossing's turn makes it refuse.
bool TrafficLane::hasRoomFor(float length) const {
    const TrafficAgent* last = lastAgent;
    if (!last) return true;
    if (last->owner != this || last->currentTrack.index != -1) return false;
    return path.length - (last->remaining + last->rearLength) >= length;
}

// ---- Roads ------------------------------------------------------------------------------------

void RoadSegment::activateLanes() {
    for (TrafficLane* l = firstLane; l; l = l->nextLane) l->activate();
}

void RoadSegment::deactivate() {
    // Released first, so the cars below are synced with the released reference. The lanes go off
    // at once, without waiting for kLaneActiveHold.
    piece.release();
    for (TrafficLane* l = firstLane; l; l = l->nextLane) {
        l->setActive(false);
        for (TrafficAgent* t = l->firstAgent; t; t = t->next) t->syncCar(piece);
    }
}

void RoadSegment::bind(const ResourceRef& pieceRef) {
    piece.set(pieceRef.node());
    for (TrafficLane* l = firstLane; l; l = l->nextLane)
        for (TrafficAgent* t = l->firstAgent; t; t = t->next) t->syncCar(piece);
}

// ---- Crossings --------------------------------------------------------------------------------

float RoadElement::speedLimit(int connection) const {
    if (connection < 0 || connection >= connectionCount()) return 0.0f;
    const CrossConnection& k = connections[static_cast<std::size_t>(connection)];
    return std::max(links[k.fromLink].lane->laneSpeedLimit, links[k.toLink].lane->laneSpeedLimit);
}

void RoadElement::bind(const ResourceRef& pieceRef) {
    piece.set(pieceRef.node());
    for (TrafficAgent* t = firstAgent; t; t = t->next) t->syncCar(piece);
}

void RoadElement::enter(TrafficAgent* agent, int index) {
    appendAgent(agent);
    // The exit lane becomes the next track on entry; an index out of range leaves nextTrack as it
    // was.
    if (index >= 0 && index < connectionCount()) {
        TrafficLane* exit = links[connections[static_cast<std::size_t>(index)].toLink].lane;
        agent->nextTrack = TrafficTrack{exit, &exit->path, nullptr, -1};
    }
    agent->syncCar(piece);
}

void RoadElement::halt(float seconds) {
    // A new halt replaces the old end and can bring it forward: at 100 s, a halt of 8 ends at 108
    // whatever was set before.
    haltUntil = (manager ? manager->now : 0.0f) + seconds;
    // The agents first: a script's car goes to a new agent on one of these lanes, which stays.
    std::vector<std::pair<TrafficElement*, TrafficAgent*>> leaving;
    const auto collect = [&leaving](TrafficElement& e) {
        for (TrafficAgent* a = e.firstAgent; a; a = a->next) leaving.emplace_back(&e, a);
    };
    collect(*this);
    for (CrossLink& l : links) collect(*l.lane);
    for (auto [e, a] : leaving) {
        a->removeAtHalt(position);
        if (a->owner == e) e->removeAgent(a);  // an agent without a pool
    }
}

void RoadElement::setup() {
    radius = 0.0f;
    for (const CrossLink& link : links) {
        const Vector3& end = linkEnd(link);
        const float dx = end.x - position.x, dy = end.y - position.y, dz = end.z - position.z;
        radius = std::max(radius, std::sqrt(dx * dx + dy * dy + dz * dz));
    }
}

void RoadCross::setup() {
    RoadElement::setup();
    // The conflicts are worked out once here, so claim() only walks a ready list. Setting up again
    // drops all claims.
    connectionStates.assign(connections.size(), ConnectionState{});
    conflicts.assign(connections.size(), {});
    for (std::size_t a = 0; a < connections.size(); ++a)
        for (std::size_t b = 0; b < connections.size(); ++b)
            if (a != b && turnsConflict(connections[a], connections[b])) conflicts[a].push_back(static_cast<std::int32_t>(b));
    if (connections.empty()) {
        priorityLevel = 0;
        return;
    }
    int highest = 0, lowest = 0x10000;
    for (const CrossConnection& k : connections) {
        highest = std::max(highest, static_cast<int>(k.priority));
        lowest = std::min(lowest, static_cast<int>(k.priority));
    }
    // Priorities are compared by their tens: 12 and 25 give 10 and 20, so at level 20 only the 25
    // may be taken without standing at the line. With 12 and 15 both give 10 and the level becomes
    // 20, above them all, so every car must stand first.
    highest -= highest % 10;
    lowest -= lowest % 10;
    priorityLevel = highest == lowest ? highest + 10 : highest;
}

// Called by countIn on the step up from 0; the flag prevents a second entry while the crossing is
// still listed.
void RoadCross::firstActivation() {
    if (!manager || inActiveList) return;
    manager->activeCrossings.push_back(this);
    inActiveList = 1;
}

void LightCross::setup() {
    RoadCross::setup();
    if (manager) phaseTime = manager->now;
    linkPhase.assign(links.size(), -1);
    // Phases count from the first incoming link's road: the links run round the crossing, and the
    // first one may leave by another road, which would leave phase 0 without a lane.
    int number = 0;
    const RoadSegment* reference = nullptr;
    bool first = true;
    for (std::size_t i = 0; i < links.size(); ++i) {
        if (!links[i].incoming) continue;
        const RoadSegment* r = links[i].lane->road;
        if (first) {
            reference = r;
            first = false;
        } else if (r != reference) {
            // Only a change of road between successive incoming links starts a new phase: roads A,
            // A, B, C give 0, 0, 1, 2 and a phaseCount of 3.
            ++number;
            reference = r;
        }
        linkPhase[i] = number;
    }
    phaseCount = number + 1;
    phase = 0;
    timer = 0.0f;
    // Must follow RoadCross::setup, which computes a level from the priorities. At 0, routeAgent
    // holds moving cars to no higher minimum than standing ones, and the blocks set by the lights
    // decide.
    priorityLevel = 0;
}

void LightCross::firstActivation() {
    if (!manager || inActiveList) return;
    manager->activeLights.push_back(this);
    inActiveList = 1;
}
