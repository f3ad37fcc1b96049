// The elements of a road network: lanes (TrafficLane), roads (RoadSegment), and crossings
// without lights (RoadCross) and with them (LightCross), as the road network file
// (road_network.h) describes them. The traffic manager owns them in one pool per kind and frees
// them only with the whole network; every reference between them was checked and resolved when
// the file was read, so a pointer here is either null (the file said "none") or an element of the
// same network.
//
// Activity. A lane is inactive until its road's visual piece passes its screen-size test
// (RoadSegment::activateLanes each frame it does); it stays active while that keeps happening
// at least every 0.5 s and then switches itself off. A crossing counts the active lanes of the
// roads that meet it (each active lane counts at both end crossings of its road): 0 never active,
// > 0 that many, -1 it was active; its first activation puts it into the manager's per-frame
// crossing or light list, where the crossing model keeps it while claims decay.
//
// The agents that elements own (firstAgent .. lastAgent, ordered by remaining distance) and the
// obstacles posted on them belong to the traffic model; the lane's driving-model slots (enter,
// leave, announce, laneChangeTarget) and the crossing's routing slots are its too.
#pragma once

#include "resources/resource_ref.h"
#include "world/roads/road_path.h"

#include <cstdint>
#include <vector>

class TrafficManager;
class TrafficLane;
class RoadSegment;
class RoadElement;
struct TrafficAgent;
struct ObstacleRecord;

// BindableElement::kind.
inline constexpr int kElementCrossing = 0;
inline constexpr int kElementRoad = 1;
inline constexpr int kElementPlainCrossing = 2;
inline constexpr int kElementLightCrossing = 3;

// Lanes are 3.5 m wide; a road's half width counts 1.75 m per usable lane.
inline constexpr float kLaneHalfWidth = 1.75f;
// A lane that its piece does not activate again within this time switches itself off, s.
inline constexpr float kLaneActiveHold = 0.5f;

class TrafficElement {
public:
    TrafficElement() = default;
    TrafficElement(const TrafficElement&) = delete;
    TrafficElement& operator=(const TrafficElement&) = delete;
    virtual ~TrafficElement() = default;

    virtual TrafficAgent* lastAgentFor(int index) {
        (void)index;
        return lastAgent;
    }
    virtual bool isActive() const = 0;
    virtual void announce(TrafficAgent* agent) { (void)agent; }
    virtual void enter(TrafficAgent* agent, int index) {
        (void)agent;
        (void)index;
    }
    virtual void leave(TrafficAgent* agent, int index) {
        (void)agent;
        (void)index;
    }
    virtual TrafficLane* laneChangeTarget(TrafficAgent* agent, float distance) {
        (void)agent;
        (void)distance;
        return nullptr;
    }
    virtual float speedLimit(int index) const = 0;

    // The agent list: appended behind the last; removed from wherever it is.
    void appendAgent(TrafficAgent* agent);
    void removeAgent(TrafficAgent* agent);

    ObstacleRecord* obstacles = nullptr;
    TrafficAgent* firstAgent = nullptr;  // nearest to the end
    TrafficAgent* lastAgent = nullptr;
    TrafficManager* manager = nullptr;
};

// How a visual road piece drives the element it is bound to.
class BindableElement {
public:
    virtual ~BindableElement() = default;
    virtual void unbind() = 0;
    virtual void activate() {}
    virtual int kind() const { return kElementCrossing; }
};

class TrafficLane : public TrafficElement {
public:
    bool isActive() const override { return active != 0; }
    float speedLimit(int) const override { return laneSpeedLimit; }

    // Switches the lane on or off (no effect when it is so already), counting it at both end
    // crossings of its road and filing it in the manager's active-lane list.
    void setActive(bool on);
    // Its piece was seen this frame.
    virtual void activate();
    // Once a frame while listed; false drops it from the list. Agents without a next track are
    // stepped and offered the lane's end.
    bool update();
    // Joins the lane's agent list behind its last agent (unless it is there already) and takes
    // its footprint.
    void enter(TrafficAgent* agent, int index) override;
    void leave(TrafficAgent* agent, int index) override;
    // The agent about to enter watches the previous entrant, or the lane's last agent.
    void announce(TrafficAgent* agent) override;
    // Offers the agent the lane's end: a successor lane, or a turn of the end crossing by its
    // activity; false when it has to wait.
    bool handOver(TrafficAgent* agent, float timeToEnd, int link);
    // The lane's event from the manager's heap: the agents of a lane nobody sees move on.
    void onEvent();
    // A lane event for the first agent's arrival at the end, unless one is pending.
    void scheduleFirst();
    // The agent's time to the lane end at half its target speed (at least 10 m/s), s.
    float timeToEnd(TrafficAgent* agent) const;
    // Puts the agent before the first agent farther from the end, then enters it.
    void insertAgent(TrafficAgent* agent);
    // A side lane the agent may change to with x metres of room ahead in it; null when none
    // passes the acceptance rules.
    TrafficLane* laneChangeTarget(TrafficAgent* agent, float x) override;
    // True without agents, or when length fits between the start and the last agent's rear.
    bool hasRoomFor(float length) const;
    // The part of the lane traffic may still fill, m.
    float freeLength() const { return pathLength * capacity - occupied; }
    // occupied over pathLength; 0 for a lane without length.
    float occupancy() const { return pathLength > 0.0f ? occupied / pathLength : 0.0f; }
    // The crossing at the lane's start and at its end (null when the road ends without one).
    RoadElement* startCrossing() const;
    RoadElement* endCrossing() const;

    RoadSegment* road = nullptr;
    TrafficLane* nextLane = nullptr;  // of the same road; null for the last
    std::uint8_t direction = 0;       // 0: leads to the road's crossing B, 1: to crossing A
    Vector3 endA{0.0f, 0.0f, 0.0f};   // where agents start on the lane
    Vector3 endB{0.0f, 0.0f, 0.0f};   // where they finish
    std::int32_t startLink = -1;      // link index at the start crossing, -1 without one
    std::int32_t endLink = -1;        // link index at the end crossing, -1 without one
    // Agents travel from the path's end toward its start.
    RoadPath path;
    // The lane's row of the nearest-lane index: rows ascend by key; reach is the largest limit of
    // the rows up to this one; lane names the lane the row describes (0-based).
    float spanKey = 0.0f;
    float spanReach = 0.0f;
    float spanLimit = 0.0f;
    std::uint32_t spanLane = 0;
    TrafficLane* successorA = nullptr;  // lanes that continue this one without a crossing
    TrafficLane* successorB = nullptr;
    TrafficLane* sideA = nullptr;       // neighbour lanes for lane changes and merging
    TrafficLane* sideB = nullptr;
    float laneSpeedLimit = 0.0f;        // m/s
    float capacity = 0.0f;              // fraction of the length traffic may fill
    std::uint32_t classMask = 0xFFFFFFFFu;
    std::uint8_t active = 0;
    std::uint8_t inActiveList = 0;
    std::int32_t pendingEvents = 0;
    std::int32_t announcedId = 0;
    TrafficAgent* announcedAgent = nullptr;
    std::uint8_t announcedFlag = 0;
    float lastActivated = 0.0f;  // s, traffic time
    std::uint8_t closed = 0;
    float occupied = 0.0f;       // m, the footprints of the agents on the lane
    float pathLength = 0.0f;     // m

private:
    void schedule(float delay);
};

class RoadSegment : public BindableElement {
public:
    RoadSegment() = default;
    RoadSegment(const RoadSegment&) = delete;
    RoadSegment& operator=(const RoadSegment&) = delete;

    void unbind() override { deactivate(); }
    void activate() override { activateLanes(); }
    int kind() const override { return kElementRoad; }

    void activateLanes();
    void deactivate();
    void bind(const ResourceRef& pieceRef);

    TrafficLane* firstLane = nullptr;
    RoadElement* crossingA = nullptr;
    RoadElement* crossingB = nullptr;
    Vector3 pointA{0.0f, 0.0f, 0.0f};
    Vector3 pointB{0.0f, 0.0f, 0.0f};
    RoadPath path;  // the centre line, from the crossing B end to the crossing A end
    std::uint32_t routeGroup = 0;
    ResourceRef piece;
    TrafficManager* manager = nullptr;
};

struct CrossLink {
    TrafficLane* lane = nullptr;
    std::uint8_t incoming = 0;  // 1: the lane ends at the crossing, 0: it starts there
};

// A permitted turn from one link to another.
struct CrossConnection {
    std::uint8_t fromLink = 0;
    std::uint8_t toLink = 0;
    std::uint16_t priority = 0;  // higher passes first, in steps of 10
    PathSegment path;            // from the exit toward the entry, as lanes run
    std::uint32_t reserved = 0;
    std::int32_t turnSignal = 0;
};

class RoadElement : public TrafficElement, public BindableElement {
public:
    bool isActive() const override { return activity != 0; }
    // The larger limit of the connection's two lanes.
    float speedLimit(int connection) const override;
    void unbind() override { piece.release(); }

    void bind(const ResourceRef& pieceRef);
    // Files the crossing in the manager's per-frame list of its kind.
    virtual void firstActivation() = 0;
    // The set-up at start: radius, connection states, priority level.
    virtual void setup();
    // The agent joins the crossing; its next track is the exit lane of the turn.
    void enter(TrafficAgent* agent, int index) override;
    // No lane hands agents to the crossing for that long; the agents on it and on its lanes
    // leave the network.
    void halt(float seconds);

    // The crossing model (crossings.cpp); a crossing without connection states has no turns.
    // Once a frame while listed; false drops it from the list.
    virtual bool update() { return false; }
    // The lane end's hand-over by the crossing's activity: > 0, < 0 and 0.
    virtual bool routeAgent(TrafficAgent* agent, float timeToEnd, int link) {
        (void)agent, (void)timeToEnd, (void)link;
        return false;
    }
    virtual bool routeAgentDirect(TrafficAgent* agent, float timeToEnd, int link) {
        (void)agent, (void)timeToEnd, (void)link;
        return false;
    }
    virtual bool routeToExitLane(TrafficAgent* agent, int link) {
        (void)agent, (void)link;
        return false;
    }

    int linkCount() const { return static_cast<int>(links.size()); }
    int connectionCount() const { return static_cast<int>(connections.size()); }
    // The end of the link's lane that lies at this crossing.
    const Vector3& linkEnd(const CrossLink& link) const { return link.incoming ? link.lane->endB : link.lane->endA; }

    std::vector<CrossLink> links;
    std::vector<CrossConnection> connections;
    Vector3 position{0.0f, 0.0f, 0.0f};
    std::uint32_t tag = 0;
    float radius = 0.0f;  // m, to the farthest linked lane end
    std::int32_t activity = 0;
    float haltUntil = -1.0f;
    ResourceRef piece;
    std::uint8_t inActiveList = 0;
};

struct ConnectionState {
    std::int32_t claims = 0;
    std::int32_t block = 0;
};

// What block holds besides the priority of a claimed conflicting turn.
inline constexpr std::int32_t kBlockNoRoom = 1001;
inline constexpr std::int32_t kBlockSharedExit = 1002;
inline constexpr std::int32_t kBlockChanging = 1003;
inline constexpr std::int32_t kBlockRed = 1004;

// Whether turn b crosses or shares the exit of turn a (links run around the crossing in order).
bool turnsConflict(const CrossConnection& a, const CrossConnection& b);

class RoadCross : public RoadElement {
public:
    int kind() const override { return kElementPlainCrossing; }
    void firstActivation() override;
    // Also the conflict table.
    void setup() override;

    bool update() override;
    bool routeAgent(TrafficAgent* agent, float timeToEnd, int link) override;
    bool routeAgentDirect(TrafficAgent* agent, float timeToEnd, int link) override;
    bool routeToExitLane(TrafficAgent* agent, int link) override;
    // Blocks the turns that conflict with the connection (the first claim only) and raises its
    // claim.
    ConnectionState& claim(int connection);
    // True when the connection is blocked; otherwise claims it.
    bool isBlocked(int connection);

    std::vector<ConnectionState> connectionStates;
    std::int32_t priorityLevel = 0;
    // For each connection, the others that conflict with it.
    std::vector<std::vector<std::int32_t>> conflicts;

protected:
    TrafficLane* exitLane(int connection) const { return links[connections[static_cast<std::size_t>(connection)].toLink].lane; }
};

class LightCross : public RoadCross {
public:
    int kind() const override { return kElementLightCrossing; }
    void firstActivation() override;
    // The plain set-up, then the phases: incoming links are numbered by road, in link order.
    void setup() override;
    // The claims, then the phase: an adaptive green, 4 s of amber, the next phase; lamps of a
    // changing crossing block every turn, red ones the turns from their links.
    bool update() override;
    // 0 red, 1 amber, 2 green; red for a link that is not the crossing's.
    std::int32_t lampState(int link) const;

    float timer = 0.0f;  // s of amber left; 0 while the phase is green
    std::int32_t phase = 0;
    float phaseTime = 0.0f;
    std::vector<std::int32_t> linkPhase;  // -1 for links that leave the crossing
    std::int32_t phaseCount = 0;
};
