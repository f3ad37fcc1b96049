// The current route: the one engine-wide route that a route search between two points leaves for
// the GroundRef route natives, which reach it through the world's ground service
// (framework/script_api/ground_service.h). It lives until the next search replaces it and is
// freed at exit.
#pragma once

#include "world/roads/road_path.h"

struct CurrentRoute {
    bool present = false;
    RoadPath path;
    float length = 0.0f;  // m, between the two points along the path
    Vector3 fromPoint{0.0f, 0.0f, 0.0f};
    Vector3 toPoint{0.0f, 0.0f, 0.0f};
    float from = 0.0f;  // m along the path of the projections of the two points
    float to = 0.0f;
};

CurrentRoute& currentRoute();
// Makes path the current route between the two points: their projections onto it give from and
// to, and the length is their distance along it. The length.
float setCurrentRoute(RoadPath&& path, const Vector3& fromPoint, const Vector3& toPoint);
// Drops the current route.
void clearCurrentRoute();
