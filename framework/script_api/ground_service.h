// What the GroundRef natives ask of the world's road network: the current route, the one
// engine-wide route that a route search of two points leaves for the other route natives. The
// world installs its service when its types are registered; without one there is never a route
// and the natives answer their defaults.
#pragma once

#include "runtime/math/vector.h"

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
    // The distance along the path of the point's projection, as the fraction (s - from) /
    // (to - from); 0 without a route or when its length is not above 0.
    virtual float routeFraction(const Vector3& point) {
        (void)point;
        return 0.0f;
    }
};

// The installed service, or one that has no route.
GroundService& groundService();
// Installs a service (null: none).
void setGroundService(GroundService* service);
