/*
 * Keeps one shared route in a static built on first use; setting it overwrites every field, and
 * clearing it assigns a default one.
 */
#include "world/roads/current_route.h"

#include <cmath>
#include <utility>

CurrentRoute& currentRoute() {
    static CurrentRoute route;
    return route;
}

float setCurrentRoute(RoadPath&& path, const Vector3& fromPoint, const Vector3& toPoint) {
    CurrentRoute& r = currentRoute();
    float from = 0.0f, to = 0.0f, lateral = 0.0f;
    // Both projections need the path intact, so they precede the move.
    path.project(fromPoint.x, fromPoint.z, &from, &lateral);
    path.project(toPoint.x, toPoint.z, &to, &lateral);
    r.path = std::move(path);
    r.present = true;
    r.fromPoint = fromPoint;
    r.toPoint = toPoint;
    r.from = from;
    r.to = to;
    r.length = std::fabs(from - to);
    return r.length;
}

void clearCurrentRoute() { currentRoute() = CurrentRoute{}; }
