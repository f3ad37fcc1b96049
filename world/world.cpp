/*
 * Connects the map's native types and its road network to the framework. registerWorldTypes
 * installs or removes the type factories, then the ground service, then the traffic hooks. The
 * service answers script requests about routes, roads, traffic and pedestrians by passing them to
 * the current route, the current traffic manager, or the manager belonging to a given ground. The
 * hooks let the physics pass find the road element behind an object and post obstacles on it.
 * Managers are looked up again on each call, so a map without one gives a neutral result.
 */
#include "world/world.h"

#include "framework/objects/game_object.h"
#include "framework/script_api/ground_service.h"
#include "framework/world/game_world.h"
#include "physics/narrow/traffic.h"
#include "runtime/core/handles.h"
#include "world/ai/bot_type.h"
#include "world/buildings/building_type.h"
#include "world/cursor/cursor_type.h"
#include "world/ground/ground_type.h"
#include "world/lights/traffic_light_type.h"
#include "world/pedestrians/ped_type.h"
#include "world/pedestrians/pedestrian_manager.h"
#include "world/pedestrians/walk_type.h"
#include "world/player/camera_type.h"
#include "world/player/player_type.h"
#include "world/roads/current_route.h"
#include "world/roads/road_type.h"
#include "world/routes/route_finder.h"
#include "world/traffic/car_side.h"
#include "world/traffic/script_traffic.h"
#include "world/traffic/traffic_cars.h"
#include "world/traffic/traffic_manager.h"
#include "world/triggers/button_type.h"
#include "world/triggers/trigger_type.h"

#include <memory>
#include <utility>

namespace {

// An adapter without fields of its own: what it reports is read from the shared route and managers
// at the time of the call. A missing route or manager shows as false, 0 or, for findRoute and
// pedestrianDistance, -1, and output vectors are then left untouched.
class WorldGround : public GroundService {
public:
    bool hasRoute() override { return currentRoute().present; }
    float routeLength() override { return currentRoute().present ? currentRoute().length : 0.0f; }
    bool routePoint(float t, Vector3* out) override {
        const CurrentRoute& r = currentRoute();
        // t is a fraction of the stretch in use, not of the whole path: with from 20 and to 120, t
        // 0.25 gives 0.75 * 20 + 0.25 * 120 = 45 along the path.
        if (!r.present) return false;
        *out = r.path.pointAt((1.0f - t) * r.from + t * r.to, 0.0f);
        return true;
    }
    float routeWidth(float t) override {
        const CurrentRoute& r = currentRoute();
        return r.present ? r.path.segmentValueAt((1.0f - t) * r.from + t * r.to) : 0.0f;
    }
    float routeFraction(const Vector3& point) override {
        const CurrentRoute& r = currentRoute();
        // The negated test also turns away a NaN length, before the division below.
        if (!r.present || !(r.length > 0.0f)) return 0.0f;
        float s = 0.0f, lateral = 0.0f;
        if (!r.path.project(point.x, point.z, &s, &lateral)) return 0.0f;
        // The inverse of the blend in routePoint: from 20, to 120 and s 45 give 0.25. A route run
        // backwards works too, as both differences change sign: from 120, to 20 and s 95 give -25
        // / -100 = 0.25. The result is not clamped here.
        return (s - r.from) / (r.to - r.from);
    }

    float findRoute(const Vector3& from, const Vector3& to) override {
        const TrafficManager* tm = currentTrafficManager();
        // The leading :: is needed here and in the methods below, because the plain name would
        // find the member of the same name instead of the free function.
        std::unique_ptr<RoadPath> route = tm ? ::findRoute(*tm, from, to, false, false) : nullptr;
        if (!route) return -1.0f;
        // The path is moved into the shared current route, which routePoint, routeWidth and
        // routeFraction read from then on.
        return setCurrentRoute(std::move(*route), from, to);
    }
    bool startDirection(const Vector3& from, const Vector3& to, Vector3* out) override {
        const TrafficManager* tm = currentTrafficManager();
        if (!tm) return false;
        ::startDirection(*tm, out, from, to);
        return true;
    }
    bool nearestCross(const Vector3& point, float r, Vector3* out) override {
        const TrafficManager* tm = currentTrafficManager();
        const RoadElement* c = tm ? ::nearestCross(*tm, point, r, false) : nullptr;
        if (!c) return false;
        *out = c->position;
        return true;
    }
    bool alignToRoad(Vector3* point, Vector3* direction) override {
        const TrafficManager* tm = currentTrafficManager();
        if (!tm) return false;
        ::alignToRoad(*tm, point, direction);
        return true;
    }
    void haltPath(const Vector3& from, const Vector3& to) override {
        if (TrafficManager* tm = currentTrafficManager()) ::haltPath(*tm, from, to);
    }

    int addTraffic(const ResourceRef& ground, const ResourceRef& carType, const Vector3* point, int count, float p1, float p2,
                   float p3) override {
        TrafficManager* tm = trafficOf(ground);
        return tm ? addTrafficOfType(*tm, ground, carType, point, count, p1, p2, p3) : 0;
    }
    std::uint32_t addTrafficCar(const ResourceRef& ground, const ResourceRef& car, const Vector3* point) override {
        TrafficManager* tm = trafficOf(ground);
        return tm ? ::addTrafficCar(*tm, ground, car, point) : 0;
    }
    void removeTrafficCar(std::uint32_t handle) override {
        TrafficAgent* a = scriptAgent(handle);
        if (!a) return;
        // Done before the release, since the car reference is read from the agent itself.
        if (a->car.node()) trafficCars().tellAgent(a->car, nullptr);
        a->release();
    }
    int notifyTrafficCar(std::uint32_t handle, int value) override {
        TrafficAgent* a = scriptAgent(handle);
        if (!a) return 0;
        // A negative value only reads. The value is kept as one byte and returned signed, so 0 to
        // 127 come back unchanged while 200 comes back as -56.
        if (value >= 0) a->notify = static_cast<std::uint8_t>(value);
        return static_cast<std::int8_t>(a->notify);
    }
    void setTrafficCarBehaviour(std::uint32_t handle, int value) override {
        // An agent that has no car at the moment is left as it is.
        if (TrafficAgent* a = scriptAgent(handle); a && a->car.node()) a->behaviour = value;
    }
    void removeAllTraffic(const ResourceRef& ground) override {
        if (TrafficManager* tm = trafficOf(ground)) tm->removeAllTraffic();
    }
    void haltTrafficCross(const ResourceRef& ground, const Vector3& point, float seconds) override {
        TrafficManager* tm = trafficOf(ground);
        if (RoadElement* c = tm ? ::nearestCross(*tm, point, 0.0f, false) : nullptr) c->halt(seconds);
    }

    void addPedestrianType(const ResourceRef& ground, const ResourceRef& type) override {
        if (PedestrianManager* pm = pedestriansOf(ground)) pm->addType(type);
    }
    void removePedestrianType(const ResourceRef& ground, const ResourceRef& type) override {
        if (PedestrianManager* pm = pedestriansOf(ground)) pm->removeType(type);
    }
    void setPedestrianDensity(const ResourceRef& ground, float density) override {
        // The second argument is a tenth above the first: a density of 20 passes 20 and 22.
        if (PedestrianManager* pm = pedestriansOf(ground)) pm->setDensity(density, 1.1f * density);
    }
    float pedestrianDistance(const ResourceRef& ground, const Vector3& point, int typeId) override {
        PedestrianManager* pm = pedestriansOf(ground);
        return pm ? pm->distance(typeId, point.x, point.y, point.z) : -1.0f;
    }

private:
    static TrafficManager* trafficOf(const ResourceRef& ground) {
        // The ground gives its manager as an integer handle, not a pointer, and the handle table
        // resolves it on each call. Callers must test the result for null. pedestriansOf works the
        // same way with its own info code.
        return handles().get<TrafficManager>(static_cast<Handle>(gameWorld().getInfo(ground, 57, nullptr)));
    }
    static PedestrianManager* pedestriansOf(const ResourceRef& ground) {
        return handles().get<PedestrianManager>(static_cast<Handle>(gameWorld().getInfo(ground, 61, nullptr)));
    }
};

// The framework is given this object's address, so it has static lifetime and outlasts the
// registration.
WorldGround gGround;

// The physics proximity pass: moving objects near road pieces post themselves on the traffic.
void installTraffic(bool install) {
    TrafficHooks& h = trafficHooks();
    if (!install) {
        // Assigning a fresh struct resets all the hooks at once, so a hook added later is removed
        // here without further code.
        h = TrafficHooks{};
        return;
    }
    h.managerExists = [] { return currentTrafficManager() != nullptr; };
    h.elementOf = [](GameInstancePayload* payload) -> void* {
        // The -1 test has to come before the cast, which would turn an unregistered type into
        // 0xFFFFFFFF and compare it as a real id. The id match is also what justifies the
        // unchecked cast to RoadInstance below.
        if (!payload || roadTypeId() == -1 || payload->gameType.id() != static_cast<std::uint32_t>(roadTypeId())) return nullptr;
        return RoadType::elementOf(static_cast<RoadInstance*>(payload->nativeInstance));
    };
    // The hook's signature hides the traffic types behind void pointers, and the casts check
    // nothing: element must be a BindableElement, as handed out through elementOf, and out a
    // RoadInfo.
    h.registerObstacle = [](void* element, const ResourceRef& mover, const Vector3& position, const Vector3& velocity,
                            float size, void* out) {
        if (TrafficManager* tm = currentTrafficManager())
            tm->registerObstacle(static_cast<BindableElement*>(element), mover, position, velocity, size, static_cast<RoadInfo*>(out));
    };
    h.unregisterObstacle = [](const ResourceRef& mover) {
        if (TrafficManager* tm = currentTrafficManager()) tm->unregisterObstacle(mover);
    };
    h.roadTypeId = roadTypeIdSlot();
}

}  // namespace

// The same sequence serves both directions, with the flag passed down to each step. A new type
// needs one line here, and its own function must accept false to remove itself.
void registerWorldTypes(bool install) {
    registerGroundType(install);
    registerRoadType(install);
    registerBuildingType(install);
    registerPlayerType(install);
    registerBotType(install);
    registerCameraType(install);
    registerTrafficLightType(install);
    registerWalkType(install);
    registerPedType(install);
    registerTriggerType(install);
    registerButtonType(install);
    registerCursorType(install);
    setGroundService(install ? &gGround : nullptr);
    installTraffic(install);
    installTrafficCarSide(install);
}
