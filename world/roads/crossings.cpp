// How traffic passes a crossing: turns that cross or share an exit keep each other out through
// claims, the lane end hands agents over by the crossing's activity, and light crossings cycle
// their phases by how full the lanes of each phase are.
#include "framework/world/event_param.h"
#include "framework/world/events.h"
#include "framework/world/game_world.h"
#include "world/roads/road_elements.h"
#include "world/traffic/traffic_agent.h"
#include "world/traffic/traffic_manager.h"

#include <algorithm>
#include <cstdlib>

namespace {

// An agent farther from the stop line than this is not routed yet, s.
constexpr float kRouteHorizon = 5.2f;
// Closer than this the car stands at the line and may take a turn of any priority, s.
constexpr float kStandingTime = 0.1f;
// A claim counts this much; the count decays by one a frame from at most kClaimHold.
constexpr std::int32_t kClaimWeight = 10;
constexpr std::int32_t kClaimHold = 5;
constexpr float kAmberTime = 4.0f;
// The green lasts this many seconds per unit of its lanes' fill over the others'.
constexpr float kGreenScale = 2.0f;
constexpr float kFillBase = 0.1f;

// The exit lane's score for the agent: its fill, far lower when the lane takes the agent's class.
float exitScore(const TrafficLane* e, const TrafficAgent* agent) {
    // The 100 outweighs any usual fill: a lane that takes the agent's class and is filled to 0.9
    // scores -99.1 and beats an empty one of another class at 0.
    return e->occupancy() - ((e->classMask & agent->classBits) != 0 ? 100.0f : 0.0f);
}

float needOf(const TrafficAgent* agent) { return agent->rearLength + agent->frontLength; }

// The exit lane of lowest score; the first offered wins ties.
struct CheapestExit {
    explicit CheapestExit(const TrafficAgent* a) : agent(a) {}
    void offer(TrafficLane* e) {
        const float score = exitScore(e, agent);
        if (!lane || score < best) {
            lane = e;
            best = score;
        }
    }
    const TrafficAgent* agent;
    TrafficLane* lane = nullptr;
    float best = 0.0f;
};

}  // namespace

// Link indices must run round the crossing. Turns from one link never conflict and turns into one
// link do; otherwise they cross when exactly one end of b lies on the arc from a's start to a's
// end. With a from 0 to 2 and b from 1 to 3, 1 is inside and 3 outside, so they conflict.
bool turnsConflict(const CrossConnection& a, const CrossConnection& b) {
    if (a.fromLink == b.fromLink) return false;
    if (a.toLink == b.toLink) return true;
    const int fa = a.fromLink, ta = a.toLink;
    const auto inside = [fa, ta](int x) { return fa < ta ? fa < x && x < ta : x > fa || x < ta; };
    return inside(b.fromLink) != inside(b.toLink);
}

// Raises the block of each conflicting turn to this turn's priority, keeping a higher one, but
// only on the step up from no claims; after that update() renews the blocks each frame.
ConnectionState& RoadCross::claim(int connection) {
    const auto a = static_cast<std::size_t>(connection);
    ConnectionState& s = connectionStates[a];
    if (s.claims == 0) {
        const std::int32_t priority = connections[a].priority;
        for (std::int32_t i : conflicts[a]) {
            std::int32_t& block = connectionStates[static_cast<std::size_t>(i)].block;
            if (block < priority) block = priority;
        }
    }
    s.claims += kClaimWeight;
    return s;
}

// Not a pure query: a free turn is claimed on the spot, so a caller that gets false already holds
// it.
bool RoadCross::isBlocked(int connection) {
    if (connectionStates[static_cast<std::size_t>(connection)].block != 0) return true;
    claim(connection);
    return false;
}

bool RoadCross::update() {
    for (ConnectionState& s : connectionStates) s.block = 0;
    if (activity > 0) {
        for (int i = 0; i < connectionCount(); ++i) {
            ConnectionState& s = connectionStates[static_cast<std::size_t>(i)];
            // A claim of 10 is cut to 5 and leaves 4, then 3, 2 and 1; the fifth update finds 1
            // and drops it without blocking. Claims piled up in one frame last no longer than one.
            const std::int32_t c = std::min(s.claims, kClaimHold);
            // Zeroed so that claim() sees a first claim and raises the blocks cleared above; the
            // weight it adds is then overwritten by the decayed count.
            s.claims = 0;
            if (c > 1) {
                claim(i);
                s.claims = c - 1;
            }
        }
        return true;
    }
    // No lane around is on any more, but claims may still be running down. Only other turns into a
    // claimed exit are blocked meanwhile, and the activity falls to 0 when no claim is left.
    if (activity < 0) {
        bool claimed = false;
        for (int i = 0; i < connectionCount(); ++i) {
            ConnectionState& s = connectionStates[static_cast<std::size_t>(i)];
            s.claims = std::max(std::min(s.claims, kClaimHold) - 1, 0);
            if (s.claims <= 0) continue;
            claimed = true;
            for (int j = 0; j < connectionCount(); ++j)
                if (j != i && connections[static_cast<std::size_t>(j)].toLink == connections[static_cast<std::size_t>(i)].toLink)
                    connectionStates[static_cast<std::size_t>(j)].block = kBlockSharedExit;
        }
        if (!claimed) activity = 0;
        return claimed;
    }
    return false;
}

// Picks at random among the best open turns from link, claims it and puts the agent on it. A turn
// that already has claims stays open to followers, since only its block is tested.
bool RoadCross::routeAgent(TrafficAgent* agent, float timeToEnd, int link) {
    if (timeToEnd > kRouteHorizon) return false;
    const float need = needOf(agent);
    const std::int32_t minimum = timeToEnd >= kStandingTime ? priorityLevel : 0;
    std::vector<int> best;
    int bestScore = -1;
    for (int i = 0; i < connectionCount(); ++i) {
        const CrossConnection& k = connections[static_cast<std::size_t>(i)];
        ConnectionState& s = connectionStates[static_cast<std::size_t>(i)];
        if (k.fromLink != link || s.block != 0 || k.priority < minimum) continue;
        const TrafficLane* e = exitLane(i);
        if (e->closed) continue;
        if (e->freeLength() <= need) {
            // Stands until the next update() clears it, so a later agent skips this exit too, even
            // a shorter one.
            s.block = kBlockNoRoom;
            continue;
        }
        // The score runs from 0 to 4. A lane that only takes the agent's class gets 2 and ties
        // with one of another class that has both room and the matching active state.
        const int score = (e->hasRoomFor(need) ? 1 : 0) + (e->isActive() == (agent->behaviour == 1) ? 1 : 0) +
                          ((e->classMask & agent->classBits) != 0 ? 2 : 0);
        if (score > bestScore) {
            bestScore = score;
            best.clear();
        }
        if (score == bestScore) best.push_back(i);
    }
    if (!best.empty()) {
        const int i = best[static_cast<std::size_t>(std::rand() & 0x7fff) % best.size()];
        claim(i);
        agent->setTrack(this, &connections[static_cast<std::size_t>(i)].path, i);
        return true;
    }
    // The waiting car holds its right of way.
    for (int i = 0; i < connectionCount(); ++i) {
        const CrossConnection& k = connections[static_cast<std::size_t>(i)];
        if (k.fromLink != link || k.priority < minimum || exitLane(i)->closed) continue;
        // The priority must beat the block by more than 5: 20 claims against a block of 10 but not
        // against 15. The claim shuts the conflicting turns while the car keeps waiting.
        if (connectionStates[static_cast<std::size_t>(i)].block + 5 < k.priority) claim(i);
    }
    return false;
}

// Takes no claim and refuses a turn with any claim left, where routeAgent would let a follower in.
bool RoadCross::routeAgentDirect(TrafficAgent* agent, float, int link) {
    const float need = needOf(agent);
    CheapestExit chosen(agent);
    for (int i = 0; i < connectionCount(); ++i) {
        const ConnectionState& s = connectionStates[static_cast<std::size_t>(i)];
        if (connections[static_cast<std::size_t>(i)].fromLink != link || s.claims != 0 || s.block != 0) continue;
        TrafficLane* e = exitLane(i);
        if (!e->closed && e->hasRoomFor(need)) chosen.offer(e);
    }
    if (!chosen.lane) return false;
    agent->setLaneTrack(chosen.lane);
    return true;
}

// Goes by links alone, so connections, claims and blocks play no part; the road the agent came
// from is excluded.
bool RoadCross::routeToExitLane(TrafficAgent* agent, int link) {
    if (link < 0 || link >= linkCount()) return false;
    const float need = needOf(agent);
    const RoadSegment* from = links[static_cast<std::size_t>(link)].lane->road;
    CheapestExit chosen(agent);
    for (const CrossLink& l : links)
        if (!l.incoming && l.lane->road != from && !l.lane->closed && l.lane->hasRoomFor(need)) chosen.offer(l.lane);
    if (!chosen.lane) return false;
    agent->setLaneTrack(chosen.lane);
    return true;
}

bool LightCross::update() {
    RoadCross::update();
    if (activity <= 0) return activity != 0;
    const float now = manager ? manager->now : phaseTime;
    bool changed = false;
    if (timer > 0.0f) {
        // phaseTime moves along during the amber, so at its end it marks the start of the next
        // green.
        timer -= now - phaseTime;
        phaseTime = now;
        if (timer <= 0.0f) {
            timer = 0.0f;
            phase = phaseCount > 0 ? (phase + 1) % phaseCount : 0;
            changed = true;
        }
    } else {
        float current = 0.0f, other = 0.0f;
        int currentLinks = 0, otherLinks = 0;
        for (std::size_t i = 0; i < links.size(); ++i) {
            const float fill = links[i].lane->occupancy();
            if (linkPhase[i] == phase) {
                current += fill;
                ++currentLinks;
            } else {
                other += fill;
                ++otherLinks;
            }
        }
        if (currentLinks > 1) current /= static_cast<float>(currentLinks);
        if (otherLinks > 1) other /= static_cast<float>(otherLinks);
        // With the green lanes averaging 0.5 and the others 0.1, the green lasts 2 * 0.6 / 0.2 = 6
        // s; with all empty, 2 s. The fills are read anew each frame, so a queue growing at red
        // shortens a running green.
        if (phaseTime + kGreenScale * (kFillBase + current) / (kFillBase + other) < now) {
            phaseTime = now;
            timer = kAmberTime;
            changed = true;
        }
    }
    if (changed && piece.node())
        gameWorld().sendEvent(piece, ResourceRef(), kEventText, EventParam::ofText("change_lamp"), nullptr);
    for (int i = 0; i < connectionCount(); ++i) {
        // Must come after RoadCross::update, which resets the blocks. Turns of the green phase
        // keep the block their claims gave, so conflicting turns within one phase still exclude
        // each other.
        std::int32_t& block = connectionStates[static_cast<std::size_t>(i)].block;
        if (timer > 0.0f) block = kBlockChanging;
        else if (linkPhase[connections[static_cast<std::size_t>(i)].fromLink] != phase) block = kBlockRed;
    }
    return activity != 0;
}

// Gives 2 for green, 1 for amber and 0 for red or an unknown link. The phase advances only when
// the amber ends, so amber shows on the lanes that were green.
std::int32_t LightCross::lampState(int link) const {
    if (link < 0 || link >= static_cast<int>(linkPhase.size()) || linkPhase[static_cast<std::size_t>(link)] != phase) return 0;
    return timer > 0.0f ? 1 : 2;
}
