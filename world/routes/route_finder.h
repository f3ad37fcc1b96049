// Road queries and route finding over a traffic manager's network: the nearest crossing and lane
// to a point, whether a point lies in a crossing, where and which way the road runs there, how
// much traffic drives round a point, and routes between two points as road paths.
//
// Crossings are always scanned plain ones first, then light ones, in pool order; the first found
// keeps a tie. Lanes are found through the lane index (spanKey ascending, spanReach the running
// largest spanLimit), so a query walks back only over rows whose lanes can still reach the point.
//
// A route search is A* over crossings. Its nodes are (crossing, road it was reached by); a step
// costs a turn term, 30 x (din . dout + 1) (0 straight on, 30 at a right angle, 60 back), and a
// road term, 0.2 x length x (4 + widest half width / the road's half width), so a road of the
// widest kind costs 1 a metre. Each crossing keeps only the lowest cost the search has reached it
// with, which prunes later, dearer arrivals whatever road they came by; popped entries are not
// checked against it, so a crossing can be expanded more than once. The goal side is either a
// crossing or a goal road, whose two crossings end the search with the distance to the goal point
// added. Roads of a route group above 0 are never driven.
//
// A route runs from the goal side to the start: it begins at the far crossing of the goal road,
// covers that road whole, then the roads of the search back to the start road, which it covers up
// to its far end. Distances along it count from the goal end, so a car on it drives toward
// decreasing distance.
#pragma once

#include "runtime/math/vector.h"
#include "world/roads/road_elements.h"

#include <memory>

class ResourceRef;
class TrafficManager;
struct TrafficAgent;

// The crossing whose distance from the point is nearest to r; with sameLevel, crossings 5 m or
// more above or below are left out. Null without one.
RoadElement* nearestCross(const TrafficManager& tm, const Vector3& point, float r, bool sameLevel);
// The point lies strictly within 0.7 of its nearest crossing's radius.
bool inCrossing(const TrafficManager& tm, const Vector3& point, bool sameLevel);
// The lane whose centre line passes nearest the point (within 5 m of its height); along and
// lateral, where not null, get the point's projection onto it. Null, writing nothing, without one.
TrafficLane* nearestLane(const TrafficManager& tm, const Vector3& point, float* along, float* lateral);

// A route between the points, goal first (see above); null when either end has no crossing or the
// roads do not connect them. Where cost is not null it gets the search cost of the route found
// (0 for a route that needed no search).
std::unique_ptr<RoadPath> findRoute(const TrafficManager& tm, const Vector3& from, const Vector3& to,
                                    bool startInCrossing, bool goalInCrossing, float* cost = nullptr);
// The unit direction of the route at from, which points away from to; (0, 0, 0) without a route.
void startDirection(const TrafficManager& tm, Vector3* out, const Vector3& from, const Vector3& to);
// Moves the point onto the centre line of the nearest road; direction, where not null, gets the
// road's direction there toward its farther end. False, with nothing moved, without a lane.
bool alignToRoad(const TrafficManager& tm, Vector3* point, Vector3* direction);
// The traffic density round the point in [0, 1]; side gets the mean side of the counted cars
// relative to the route (+1 for a car on its negative lateral side, -1 on its positive side).
float trafficAt(const TrafficManager& tm, const Vector3& point, float radius, const RoadPath& route, float* side);
// A pooled agent on a road at the crossing nearest the point within r: a random one of the
// crossing's open lanes that are active (of its open lanes when none is), placed by
// TrafficAgent::create; null when no lane there is open or create finds no room.
TrafficAgent* spawnAgentNear(TrafficManager& tm, const Vector3& point, float r, float frontLength, float wheelbase,
                             float rearLength, float gapScale);
// A new agent that takes over the car at *q heading along heading (y ignored) when the car is on
// an open lane (within 1 m of it, heading within about 26 degrees of its travel) with room before
// its end; otherwise null, with *q moved toward where the car should drive onto a lane: 1 m along
// a lane it is on but not aligned with, or a few metres back from its end along the best lane.
TrafficAgent* joinTraffic(TrafficManager& tm, Vector3* q, Vector3 heading, const Vector3& velocity, float now,
                          const ResourceRef& car, const ResourceRef& carType, std::int32_t variant, float frontLength,
                          float wheelbase, float rearLength, float gapScale);
// Opens every lane, then halts the crossings along the route between the points (their agents and
// their lanes' leave the network) and closes their lanes and,
// spreading backward, every lane whose turns all lead into closed lanes. With no route every lane
// stays open.
void haltPath(TrafficManager& tm, const Vector3& from, const Vector3& to);
