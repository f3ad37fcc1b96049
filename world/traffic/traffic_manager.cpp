#include "world/traffic/traffic_manager.h"

#include "framework/objects/game_object.h"
#include "framework/world/game_world.h"
#include "resources/resource_node.h"
#include "runtime/core/error.h"
#include "runtime/core/handles.h"
#include "runtime/core/scan.h"

#include <algorithm>

namespace {

TrafficManager* gCurrent = nullptr;

// Calls update on each listed element; those that answer false leave the list.
template <class T> void runList(std::vector<T*>& list) {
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

TrafficManager::~TrafficManager() {
    clear();
    carContainer.destroy();
    carContainer.release();
    groundRef.release();
    handles().remove(handle_);
    if (gCurrent == this) gCurrent = nullptr;
}

void TrafficManager::clear() {
    for (TrafficLane* l : activeLanes)
        if (l->active) --trafficCounters().activeLanes;
    activeLanes.clear();
    activeCrossings.clear();
    activeLights.clear();
    network = RoadNetwork{};
    maxHalfWidth = 0.0f;
}

bool TrafficManager::load(const std::uint8_t* image, std::size_t size, const char* name) {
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
        for (const TrafficLane* l = r.firstLane; l; l = l->nextLane) usable += 1 - (l->successorA ? 1 : 0) - (l->successorB ? 1 : 0);
        // The lanes that end at a crossing are faster the earlier they come in the list.
        for (std::uint8_t d = 0; d <= 1; ++d) {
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
    for (TrafficLane& l : network.lanes) {
        l.occupied = 0.0f;
        l.lastActivated = now;
        l.pathLength = l.path.length;
        l.closed = 0;
    }
}

void TrafficManager::frame(float time) {
    gCurrent = this;
    now = time;
    runList(activeCrossings);
    runList(activeLights);
    runList(activeLanes);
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
    if (!nearest || nearest->kind() != kElementLightCrossing || nearest->links.empty()) return nullptr;
    int best = -1;
    float best2 = 0.0f;
    for (int i = 0; i < nearest->linkCount(); ++i) {
        const CrossLink& l = nearest->links[static_cast<std::size_t>(i)];
        if (!l.incoming) continue;
        const float d2 = at.distanceSquared(l.lane->path.startPoint);
        if (best < 0 || d2 < best2) {
            best = i;
            best2 = d2;
        }
    }
    if (best < 0 || best2 >= 625.0f) return nullptr;
    if (link) *link = best;
    return static_cast<LightCross*>(nearest);
}
