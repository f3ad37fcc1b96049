// What the GroundRef natives ask of the world's road network: route searches and road queries, and
// the current route, the one engine-wide route that a route search of two points leaves for the
// other route natives; and of a ground's pedestrians. The
// world installs its service when its types are registered; without one there is never a route
// and the natives answer their defaults.
#pragma once

#include "runtime/math/vector.h"

#include <cstdint>

class ResourceRef;

class GroundService {
public:
    virtual ~GroundService() = default;

    // Whether there is a current route; its length (m), 0 without one.
    virtual bool hasRoute() { return false; }
    virtual float routeLength() { return 0.0f; }
    // The point of the route's path at (1 - t) x from + t x to, where from and to are the
    // distances along it of the two points it was asked between; false without a route.
    virtual bool routePoint(float t, Vector3* out) {
        (void)t;
        (void)out;
        return false;
    }
    // The half width of the route's path at the same point as routePoint; 0 without a route.
    virtual float routeWidth(float t) {
        (void)t;
        return 0.0f;
    }
    // The distance along the path of the point's projection, as the fraction (s - from) /
    // (to - from); 0 without a route or when its length is not above 0.
    virtual float routeFraction(const Vector3& point) {
        (void)point;
        return 0.0f;
    }

    // The road network's queries; those with a bool answer false, and findRoute -1, when there is
    // no network.
    // Searches a route between the points and makes it the current route; its length, -1 when
    // there is no route (the current route is kept then).
    virtual float findRoute(const Vector3& from, const Vector3& to) {
        (void)from, (void)to;
        return -1.0f;
    }
    // The route's unit direction at from, which points away from to; (0, 0, 0) without a route.
    virtual bool startDirection(const Vector3& from, const Vector3& to, Vector3* out) {
        (void)from, (void)to, (void)out;
        return false;
    }
    // The position of the crossing whose distance from the point is nearest to r.
    virtual bool nearestCross(const Vector3& point, float r, Vector3* out) {
        (void)point, (void)r, (void)out;
        return false;
    }
    // The point moved onto the nearest road's centre line and the road's direction there; both
    // kept when no road is near.
    virtual bool alignToRoad(Vector3* point, Vector3* direction) {
        (void)point, (void)direction;
        return false;
    }
    // Clears and closes the traffic along the route between the points.
    virtual void haltPath(const Vector3& from, const Vector3& to) { (void)from, (void)to; }
    // The traffic of a ground (its traffic manager); agents by the handles scripts hold (0 none).
    // Agents of the car type: count of them on random roads, or each near the crossing nearest to
    // the point when one is given, with front length p1, rear length p2 and wheelbase p3 (what the
    // type answers replaces it on random roads); the number made.
    virtual int addTraffic(const ResourceRef& ground, const ResourceRef& carType, const Vector3* point, int count, float p1,
                           float p2, float p3) {
        (void)ground, (void)carType, (void)point, (void)count, (void)p1, (void)p2, (void)p3;
        return 0;
    }
    // The car driven by a new agent near the point (a random road without one); its handle.
    virtual std::uint32_t addTrafficCar(const ResourceRef& ground, const ResourceRef& car, const Vector3* point) {
        (void)ground, (void)car, (void)point;
        return 0;
    }
    // The agent's car leaves it, and the agent the network.
    virtual void removeTrafficCar(std::uint32_t agent) { (void)agent; }
    // value >= 0 sets whether the ground hears of the agent's car; the setting, as a signed byte.
    virtual int notifyTrafficCar(std::uint32_t agent, int value) {
        (void)agent, (void)value;
        return 0;
    }
    virtual void setTrafficCarBehaviour(std::uint32_t agent, int value) { (void)agent, (void)value; }
    virtual void removeAllTraffic(const ResourceRef& ground) { (void)ground; }
    // The crossing nearest to the point holds its traffic for seconds, its cars taken away.
    virtual void haltTrafficCross(const ResourceRef& ground, const Vector3& point, float seconds) {
        (void)ground, (void)point, (void)seconds;
    }
    // The pedestrians of a ground (its pedestrian manager): the game types their figures are
    // made of, the density (walkers per m² of all active walkways), and the distance from a point
    // to the nearest walker of a game-type id (0 any), -1 without one. A ground without
    // pedestrians ignores them.
    virtual void addPedestrianType(const ResourceRef& ground, const ResourceRef& type) {
        (void)ground;
        (void)type;
    }
    virtual void removePedestrianType(const ResourceRef& ground, const ResourceRef& type) {
        (void)ground;
        (void)type;
    }
    virtual void setPedestrianDensity(const ResourceRef& ground, float density) {
        (void)ground;
        (void)density;
    }
    virtual float pedestrianDistance(const ResourceRef& ground, const Vector3& point, int typeId) {
        (void)ground;
        (void)point;
        (void)typeId;
        return -1.0f;
    }
};

// The installed service, or one that has no route.
GroundService& groundService();
// Installs a service (null: none).
void setGroundService(GroundService* service);
