/*
 * Runs the traffic of one road network: agents, their cars, lane events and the obstacles other
 * objects make. load replaces the network, start prepares its lanes, and frame then sets the
 * clock, fires due lane events, updates the active lists and delivers impacts. Agents come from a
 * pool and are recognised by id, so an entry that outlives its agent can be told from a live one.
 * Raw pointers tie agents, records and events to the network, so clear lets go of agents and
 * records before it replaces the network.
 */
#include "world/traffic/traffic_manager.h"

#include "world/traffic/traffic_cars.h"

#include "framework/handles/handle_ops.h"
#include "framework/objects/game_object.h"
#include "framework/world/game_world.h"
#include "resources/resource_node.h"
#include "runtime/core/error.h"
#include "runtime/core/handles.h"
#include "runtime/core/scan.h"

#include <algorithm>
#include <cmath>

namespace {

TrafficManager* gCurrent = nullptr;

// Calls update on each listed element; those that answer false leave the list.
template <class T> void runList(std::vector<T*>& list) {
    // Compacts in place, so survivors keep their order: if the second of four answers false, the
    // third and fourth move to slots 1 and 2 and three remain. The size is read again each time
    // round, so an element that update appends is visited in the same run.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        T* e = list[i];
        if (e->update()) list[kept++] = e;
        else e->inActiveList = 0;
    }
    list.resize(kept);
}

}  // namespace

TrafficCounters& trafficCounters() {
    static TrafficCounters counters;
    return counters;
}

TrafficManager* currentTrafficManager() { return gCurrent; }

TrafficManager::TrafficManager() {
    gCurrent = this;
    handle_ = handles().add(this, kHandleKind);
    if (GameInstanceNode* container = createGameInstanceNode(gameWorld().rootObject(), ResourceRef(), "", "CarContainer")) {
        carContainer.set(container);
        container->flags |= RIF_WORLDTREEROOT;
        container->setOwner(carContainer);
    }
    clear();
}

// removeAllTraffic comes before clear because clear alone keeps the parked cars, and they have to
// be queued for destruction before their container goes. gCurrent is reset only if it still names
// this manager, as another may have taken it over.
TrafficManager::~TrafficManager() {
    removeAllTraffic();
    clear();
    carContainer.destroy();
    carContainer.release();
    groundRef.release();
    handles().remove(handle_);
    if (gCurrent == this) gCurrent = nullptr;
}

void TrafficManager::setGround(const ResourceRef& ground) {
    groundRef.set(ground.node());
    ResourceNode* container = carContainer.node();
    if (!container || !ground.node()) return;
    container->flags &= ~RIF_WORLDTREEROOT;
    GameRef::setParent(carContainer, ground);
}

// Empties the manager except for the parked cars, which are told the observer again and so survive
// a load. Agents and obstacle owners go while the network still exists, because unposting their
// records works on the elements' lists.
void TrafficManager::clear() {
    dropAgents();
    while (!owners_.empty()) freeOwner(owners_.size() - 1);
    for (auto& [type, cars] : parked_)
        for (ResourceRef& car : cars)
            if (car.node()) trafficCars().tellAgent(car, &observer);
    eventHeap.clear();
    spawnQueue.clear();
    impacts.clear();
    resetObserver();
    for (TrafficLane* l : activeLanes)
        if (l->active) --trafficCounters().activeLanes;
    activeLanes.clear();
    activeCrossings.clear();
    activeLights.clear();
    network = RoadNetwork{};
    maxHalfWidth = 0.0f;
}

bool TrafficManager::load(const std::uint8_t* image, std::size_t size, const char* name) {
    // Clearing comes before reading, so a refused image leaves the manager without its former
    // network, agents and events.
    clear();
    gCurrent = this;
    RoadNetworkFault fault;
    if (!readRoadNetwork(image, size, &network, &fault)) {
        logError("%s: damaged road network, refused: %s (byte %u)", name ? name : "", fault.what.c_str(),
                 static_cast<unsigned>(fault.offset));
        return false;
    }
    for (TrafficElement& e : network.crossings) e.manager = this;
    for (TrafficElement& e : network.lightCrossings) e.manager = this;
    for (RoadSegment& r : network.roads) r.manager = this;
    for (TrafficElement& e : network.lanes) e.manager = this;
    return true;
}

BindableElement* TrafficManager::resolveRef(const char* text, const ResourceRef& pieceRef) {
    std::int32_t kind = 0, id = 0, index = 0;
    if (!text || scanText(text, "%d;%d,%d", &kind, &id, &index) != 3) return nullptr;
    // The id has to be this network's, and each case checks the index against its pool: with 7
    // roads, 6 is the last one accepted. A piece is bound only after these checks.
    if (static_cast<std::uint32_t>(id) != network.networkId || index < 0) return nullptr;
    const auto i = static_cast<std::uint32_t>(index);
    switch (kind) {
    case kElementRoad:
        if (i >= network.roads.count) return nullptr;
        network.roads[i].bind(pieceRef);
        return &network.roads[i];
    case kElementPlainCrossing:
        if (i >= network.crossings.count) return nullptr;
        network.crossings[i].bind(pieceRef);
        return &network.crossings[i];
    case kElementLightCrossing:
        if (i >= network.lightCrossings.count) return nullptr;
        network.lightCrossings[i].bind(pieceRef);
        return &network.lightCrossings[i];
    default:
        return nullptr;
    }
}

void TrafficManager::start(float time) {
    gCurrent = this;
    now = time;
    for (RoadCross& c : network.crossings) c.setup();
    for (LightCross& c : network.lightCrossings) c.setup();
    maxHalfWidth = 0.0f;
    for (RoadSegment& r : network.roads) {
        // Lanes that continue into another without a crossing count less (or not at all) toward
        // the road's width.
        int usable = 0;
        // A lane counts 1, less one for each successor. Of three lanes where one has a single
        // successor, 2 are usable and the half width is 2 * kLaneHalfWidth.
        for (const TrafficLane* l = r.firstLane; l; l = l->nextLane) usable += 1 - (l->successorA ? 1 : 0) - (l->successorB ? 1 : 0);
        // The lanes that end at a crossing are faster the earlier they come in the list.
        for (std::uint8_t d = 0; d <= 1; ++d) {
            // f first grows by 1.1 per matching lane, then loses one step before each use. With
            // three lanes it reaches 1.331 and the limits are scaled by 1.21, 1.1 and 1; a single
            // lane keeps its limit.
            float f = 1.0f;
            for (const TrafficLane* l = r.firstLane; l; l = l->nextLane)
                if (l->direction == d && !l->successorA && !l->successorB) f *= 1.1f;
            for (TrafficLane* l = r.firstLane; l; l = l->nextLane) {
                if (l->direction != d || l->successorA || l->successorB) continue;
                f *= 0.909091f;
                l->laneSpeedLimit *= f;
            }
        }
        const float halfWidth = static_cast<float>(usable) * kLaneHalfWidth;
        r.path.setHalfWidth(halfWidth);
        maxHalfWidth = std::max(maxHalfWidth, halfWidth);
    }
    // Agents already on a lane keep their room and move on by its events.
    for (TrafficLane& l : network.lanes) {
        l.occupied = 0.0f;
        for (const TrafficAgent* a = l.firstAgent; a; a = a->next) l.occupied += a->footprint();
        l.lastActivated = now;
        l.pathLength = l.path.length;
        l.closed = 0;
        if (l.firstAgent) {
            l.firstAgent->step();
            l.scheduleFirst();
        }
    }
}

void TrafficManager::frame(float time) {
    gCurrent = this;
    now = time;
    // Kept a second ahead of the clock, so the observer, which parked cars are given as their
    // agent, has no elapsed time to catch up on.
    observer.stepTime = observer.poseTime = observer.syncTime = time + 1.0f;
    // Due events fire before any list runs. Crossings and lights then update before the agents,
    // and lanes after them, so agents meet this frame's crossing state and lanes see agents that
    // have already moved.
    popEvents(time);
    runList(activeCrossings);
    runList(activeLights);
    runList(activeAgents);
    runList(activeLanes);
    for (TrafficAgent* a : impacts) {
        a->queuedImpact = 0;
        if (a->car.node()) trafficCars().impact(a->car);
    }
    impacts.clear();
}

// ---- Lane events --------------------------------------------------------------------------------

void TrafficManager::scheduleEvent(float delay, TrafficLane* lane) { eventHeap.push(LaneEvent{now + delay, lane}); }

void TrafficManager::popEvents(float time) {
    // Strictly earlier: an event scheduled from onEvent with delay 0 gets the time now and waits
    // for a later frame instead of keeping this loop going. The entry is popped before the call
    // because onEvent may push new ones.
    while (!eventHeap.empty() && eventHeap.top().time < time) {
        TrafficLane* lane = eventHeap.pop().lane;
        lane->onEvent();
    }
}

// ---- Agents -------------------------------------------------------------------------------------

TrafficAgent* TrafficManager::takeAgent() {
    if (freeAgents_.empty()) {
        // A block is added only when the present ones are used up: with two blocks and agentCount_
        // at 2 * kBlock, a third comes and its element 0 is handed out. Agents do not move when
        // the list of blocks grows.
        if (agentCount_ == agentBlocks_.size() * kBlock) agentBlocks_.emplace_back(new TrafficAgent[kBlock]);
        TrafficAgent* a = &agentBlocks_.back()[agentCount_ % kBlock];
        ++agentCount_;
        freeAgents_.push_back(a);
    }
    TrafficAgent* a = freeAgents_.back();
    freeAgents_.pop_back();
    a->reset(this, now);
    return a;
}

// The id of 0 tells neighbour slots and spawn entries that the agent is gone, since they compare
// it with the id they stored. Nothing is unlinked here, so the agent must have left its element
// before.
void TrafficManager::returnAgent(TrafficAgent* agent) {
    agent->id = 0;
    freeAgents_.push_back(agent);
}

void TrafficManager::addActive(TrafficAgent* agent) {
    if (agent->inActiveList) return;
    agent->inActiveList = 1;
    activeAgents.push_back(agent);
}

void TrafficManager::removeActive(TrafficAgent* agent) {
    if (!agent->inActiveList) return;
    agent->inActiveList = 0;
    std::erase(activeAgents, agent);
}

void TrafficManager::queueImpact(TrafficAgent* agent) {
    if (agent->queuedImpact) return;
    agent->queuedImpact = 1;
    impacts.push_back(agent);
}

void TrafficManager::resetObserver() {
    observer.remaining = 0.0f;
    observer.materialised = 0;
    observer.front = Vector3{0.0f, -10000.0f, 0.0f};
    observer.stepTime = observer.poseTime = observer.syncTime = now + 1.0f;
}

// Walks all agents handed out so far, pooled ones included. The elements' agent lists are not
// touched, so a caller must reset them, as removeAllTraffic does, or drop the network, as clear
// does.
void TrafficManager::dropAgents() {
    for (std::size_t i = 0; i < agentCount_; ++i) {
        TrafficAgent& a = agentBlocks_[i / kBlock][i % kBlock];
        a.syncTime = now + 1.0f;
        if (a.car.node()) {
            trafficCars().tellAgent(a.car, nullptr);
            trafficCars().destroy(a.car);
            if (a.carType.node()) --trafficCounters().carsInUse;
        }
        if (a.materialised) --trafficCounters().materialisedAgents;
        a.car.release();
        a.carType.release();
        a.intrusion.unpost();
        a.owner = nullptr;
        a.prev = a.next = nullptr;
        a.materialised = a.inActiveList = a.queuedImpact = 0;
        a.id = 0;
    }
    agentBlocks_.clear();
    agentCount_ = 0;
    freeAgents_.clear();
    activeAgents.clear();
    impacts.clear();
    // Each agent still waiting for its car counted one in use.
    trafficCounters().carsInUse -= static_cast<std::int32_t>(spawnQueue.size());
    spawnQueue.clear();
}

void TrafficManager::removeAllTraffic() {
    dropAgents();
    auto clearElement = [](TrafficElement& e) { e.firstAgent = e.lastAgent = nullptr; };
    for (TrafficElement& e : network.crossings) clearElement(e);
    for (TrafficElement& e : network.lightCrossings) clearElement(e);
    for (TrafficLane& l : network.lanes) {
        clearElement(l);
        // The lane would otherwise go on pointing at an agent of the dropped pool.
        l.announcedAgent = nullptr;
        l.announcedId = 0;
        l.occupied = 0.0f;
    }
    resetObserver();
    dropParked();
}

// ---- Cars ---------------------------------------------------------------------------------------

void TrafficManager::queueSpawn(TrafficAgent* agent) {
    // The id is stored beside the pointer because a pooled agent can be reused while its entry
    // waits. The car is counted from here on, and processSpawnQueue takes the count back if none
    // comes of it.
    spawnQueue.push_back(SpawnEntry{agent->id, agent, 0.0f});
    ++trafficCounters().carsInUse;
}

void TrafficManager::processSpawnQueue(int budget, const Vector3* viewer) {
    if (spawnQueue.empty()) return;
    if (gameWorld().loaderPriority < 0.0f) budget = -1;
    for (SpawnEntry& e : spawnQueue) {
        // The key is the negated squared distance, so the greater one is nearer: 3 m gives -9 and
        // sorts before 10 m with -100. Stale entries keep 0 and come to the front; with no viewer
        // all keys are 0 and the queue keeps its order.
        e.key = 0.0f;
        if (!viewer || e.agent->id != e.id) continue;
        const Vector3 p = e.agent->currentTrack.pointAt(e.agent->remaining, e.agent->lateral);
        e.key = -p.distanceSquared(*viewer);
    }
    // Nearest first; equal keys keep their order.
    std::stable_sort(spawnQueue.begin(), spawnQueue.end(), [](const SpawnEntry& a, const SpawnEntry& b) { return a.key > b.key; });
    std::size_t kept = 0;
    for (std::size_t i = 0; i < spawnQueue.size(); ++i) {
        SpawnEntry e = spawnQueue[i];
        if (e.agent->id != e.id) {
            --trafficCounters().carsInUse;
            continue;
        }
        if (!e.agent->spawn(&budget)) {
            spawnQueue[kept++] = e;
            continue;
        }
        e.agent->spawnQueued = 0;
        // spawn can answer true without a car; the count taken in queueSpawn is then given back.
        if (!e.agent->car.node()) --trafficCounters().carsInUse;
    }
    spawnQueue.resize(kept);
}

void TrafficManager::parkCar(std::uint32_t carTypeId, const ResourceRef& carRef) {
    if (!carRef.node()) return;
    TrafficCars& cars = trafficCars();
    if (cars.worth(carRef) < 90) {
        cars.destroy(carRef);
        return;
    }
    // The observer replaces the agent that gave the car up, so the car does not go on referring to
    // an agent that may be pooled and reused.
    cars.tellAgent(carRef, &observer);
    cars.stow(carRef, Vector3{0.0f, -10000.0f, 0.0f});
    cars.moveUnder(carRef, carContainer);
    parked_[carTypeId].push_back(carRef);
    ++trafficCounters().carsParked;
}

bool TrafficManager::takeParkedCar(std::uint32_t carTypeId, ResourceRef* outRef) {
    const auto it = parked_.find(carTypeId);
    if (it == parked_.end()) return false;
    std::vector<ResourceRef>& cars = it->second;
    // Oldest first; references whose car has died are dropped on the way, so false can also mean
    // that only dead ones were left. The car handed out still has the observer as its agent and
    // hangs under the container until the caller changes both.
    while (!cars.empty()) {
        ResourceRef car = cars.front();
        cars.erase(cars.begin());
        if (!car.node()) continue;
        outRef->set(car.node());
        return true;
    }
    return false;
}

std::size_t TrafficManager::parkedCount() const {
    std::size_t n = 0;
    for (const auto& [type, cars] : parked_)
        for (const ResourceRef& c : cars) n += c.node() ? 1 : 0;
    return n;
}

void TrafficManager::dropParked() {
    for (auto& [type, cars] : parked_)
        for (ResourceRef& c : cars)
            if (c.node()) {
                // Destruction is deferred, so the car outlives this call. Told null first, it no
                // longer refers to the observer, which may go with the manager.
                trafficCars().tellAgent(c, nullptr);
                trafficCars().destroy(c);
            }
    parked_.clear();
}

LightCross* TrafficManager::findLightSignal(float x, float y, float z, int* link) {
    const Vector3 at{x, y, z};
    RoadElement* nearest = nullptr;
    float nearest2 = 0.0f;
    const auto consider = [&](RoadElement& c) {
        const float d2 = at.distanceSquared(c.position);
        if (!nearest || d2 < nearest2) {
            nearest = &c;
            nearest2 = d2;
        }
    };
    for (RoadCross& c : network.crossings) consider(c);
    for (LightCross& c : network.lightCrossings) consider(c);
    // Both kinds compete for nearest, so a plain crossing closer than the light one gives null.
    if (!nearest || nearest->kind() != kElementLightCrossing || nearest->links.empty()) return nullptr;
    int best = -1;
    float best2 = 0.0f;
    for (int i = 0; i < nearest->linkCount(); ++i) {
        const CrossLink& l = nearest->links[static_cast<std::size_t>(i)];
        if (!l.incoming) continue;
        // Paths run against the travel, so the start point of an incoming lane is its end at the
        // crossing.
        const float d2 = at.distanceSquared(l.lane->path.startPoint);
        if (best < 0 || d2 < best2) {
            best = i;
            best2 = d2;
        }
    }
    // 625 is 25 m squared: a lane end exactly 25 m away is refused. link is left untouched when
    // the answer is null.
    if (best < 0 || best2 >= 625.0f) return nullptr;
    if (link) *link = best;
    return static_cast<LightCross*>(nearest);
}

// ---- Obstacles ----------------------------------------------------------------------------------

std::uint32_t TrafficManager::referenceOf(const TrafficElement* e) const {
    const auto in = [e](const auto& pool, std::uint32_t base) -> std::uint32_t {
        for (std::uint32_t i = 0; i < pool.count; ++i)
            if (static_cast<const TrafficElement*>(&pool[i]) == e) return base + i;
        return 0;
    };
    // Numbers run through the pools in order, and 0 means not found. With 3 crossings, 2 light
    // crossings and 4 roads, crossings are 1 to 3 and light crossings 4 and 5; 6 to 9 are left to
    // the roads, which are not searched, and lanes start at 10.
    std::uint32_t base = 1;
    if (std::uint32_t r = in(network.crossings, base)) return r;
    base += network.crossings.count;
    if (std::uint32_t r = in(network.lightCrossings, base)) return r;
    base += network.lightCrossings.count + network.roads.count;
    return in(network.lanes, base);
}

void TrafficManager::registerObstacle(BindableElement* element, const ResourceRef& object, const Vector3& position,
                                      const Vector3& velocity, float radius, RoadInfo* out) {
    if (!element || !object.node()) return;
    ObstacleOwner* owner = nullptr;
    for (auto& o : owners_)
        if (o->object.id() == object.id()) owner = o.get();
    if (!owner) {
        owners_.push_back(std::make_unique<ObstacleOwner>());
        owner = owners_.back().get();
        owner->object.set(object.node());
    }
    ObstacleRecord values;
    values.flag = 1;
    values.position = position;
    values.velocity = velocity;
    values.radius = radius;
    if (out) *out = RoadInfo{};
    float nearest = 0.0f, laneLateral = 0.0f;
    const auto post = [&](TrafficElement* on, const ObstacleRecord& v) {
        ObstacleRecord* r = owner->first;
        while (r && r->element != on) r = r->nextOfOwner;
        if (!r) {
            if (freeRecords_.empty()) {
                if (recordCount_ == recordBlocks_.size() * kBlock) recordBlocks_.emplace_back(new ObstacleRecord[kBlock]);
                freeRecords_.push_back(&recordBlocks_.back()[recordCount_++ % kBlock]);
            }
            r = freeRecords_.back();
            freeRecords_.pop_back();
            r->nextOfOwner = owner->first;
            owner->first = r;
            r->postOn(on);
        }
        // Copied field by field because assigning the whole record would overwrite the links that
        // hold it in the element's and the owner's lists.
        r->along = v.along;
        r->speed = v.speed;
        r->flag = v.flag;
        r->position = v.position;
        r->velocity = v.velocity;
        r->radius = v.radius;
    };
    const auto lane = [&](TrafficLane* l) {
        float d = 0.0f, lat = 0.0f;
        if (l->path.projectStrict(position.x, position.z, &d, &lat)) {
            // The object's edge must come within 2 m of the path: with radius 1, a lateral
            // distance of 2.9 is posted and 3 is not.
            if (std::fabs(lat) - radius >= 2.0f) return;
            const Vector3 t = l->path.directionAt(d);
            ObstacleRecord on = values;
            on.along = d;
            // directionAt points against the travel, hence the sign: 10 m/s along the traffic
            // gives a dot product of -10 and a speed of 10.
            on.speed = -(t.x * velocity.x + t.y * velocity.y + t.z * velocity.z);
            post(l, on);
            if (out && (out->lane == 0 || std::fabs(lat) < std::fabs(laneLateral))) {
                laneLateral = lat;
                out->lane = referenceOf(l);
                out->along = d;
                out->lateral = lat;
                out->point = l->path.pointAt(d, 0.0f);
                out->direction = Vector3{-t.x, -t.y, -t.z};
                out->speedLimit = l->laneSpeedLimit;
                out->end = -1;
            }
        } else if (position.distanceSquared(l->path.startPoint) < 100.0f || position.distanceSquared(l->path.endPoint) < 100.0f) {
            // Off the path but within 10 m of one of its ends: values still has along at -1 and
            // speed at 0, which marks the object as near the lane and not on it.
            post(l, values);
        }
    };
    const auto crossing = [&](RoadElement* c) {
        if (!c) return;
        const float d = std::sqrt(position.distanceSquared(c->position));
        if (out && (out->crossing == 0 || d < nearest)) {
            nearest = d;
            out->crossing = referenceOf(c);
            out->crossingDistance = d;
        }
        if (d < 10.0f + c->radius) post(c, values);
        // Tries the lanes of other roads at this crossing too. A lane linked to both crossings of
        // a road is visited twice, and the second visit rewrites the same record.
        for (CrossLink& l : c->links) lane(l.lane);
    };
    if (element->kind() == kElementRoad) {
        auto* road = static_cast<RoadSegment*>(element);
        crossing(road->crossingA);
        crossing(road->crossingB);
    } else if (element->kind() == kElementPlainCrossing || element->kind() == kElementLightCrossing) {
        crossing(static_cast<RoadElement*>(element));
    }
    // An object that came near nothing has no records, and an owner without records is not kept.
    if (!owner->first) unregisterObstacle(object);
}

void TrafficManager::registerResting(const ResourceRef& object, const Vector3& position, const Vector3& velocity,
                                     float radius) {
    // Records from the object's earlier place go first; the calls below then add to one owner,
    // crossing by crossing.
    unregisterObstacle(object);
    const auto near = [&](RoadElement& c) {
        // A coarse reach that takes in the crossing's longest lane, so that crossings farther off
        // are skipped. With a crossing radius of 8, no lanes and an object radius of 2 it comes to
        // 20 m.
        float reach = 10.0f + c.radius;
        for (const CrossLink& l : c.links)
            if (l.lane) reach = std::max(reach, l.lane->path.length + kLaneHalfWidth * 2.0f);
        reach += radius;
        if (position.distanceSquared(c.position) < reach * reach) registerObstacle(&c, object, position, velocity, radius, nullptr);
    };
    for (RoadCross& c : network.crossings) near(c);
    for (LightCross& c : network.lightCrossings) near(c);
}

void TrafficManager::freeOwner(std::size_t index) {
    ObstacleOwner* o = owners_[index].get();
    for (ObstacleRecord* r = o->first; r;) {
        ObstacleRecord* next = r->nextOfOwner;
        r->unpost();
        r->nextOfOwner = nullptr;
        freeRecords_.push_back(r);
        r = next;
    }
    // The last owner fills the gap, so the order changes and index may now name a different owner.
    owners_[index] = std::move(owners_.back());
    owners_.pop_back();
}

void TrafficManager::unregisterObstacle(const ResourceRef& object) {
    for (std::size_t i = 0; i < owners_.size(); ++i)
        if (owners_[i]->object.id() == object.id()) {
            freeOwner(i);
            return;
        }
}

void TrafficManager::cleanupObstacles() {
    // Runs backwards because of how freeOwner fills the gap: with five owners, freeing 2 puts 4 in
    // its place, and 4 has been checked already.
    for (std::size_t i = owners_.size(); i-- > 0;)
        if (!owners_[i]->object.node()) freeOwner(i);
}
