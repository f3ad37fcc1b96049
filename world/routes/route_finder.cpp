/*
 * Answers position queries by scanning the network's crossings and its lane index, and builds
 * routes on those answers. findRoute turns both points into a crossing or a road and settles the
 * cases that need no search. Otherwise it hands a RouteGoal to search, whose node array assemble
 * then walks from the goal back to the start. startDirection and haltPath work on such a route,
 * while trafficAt, spawnAgentNear and joinTraffic go from the nearest crossing or lanes to the
 * agents there. closeLane and haltPath share one static work list, so two halts must not overlap.
 */
#include "world/routes/route_finder.h"

#include "runtime/containers/min_heap.h"
#include "world/traffic/traffic_agent.h"
#include "world/traffic/traffic_manager.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

// Crossings farther above or below a point than this are on another level, m.
constexpr float kLevelHeight = 5.0f;
// The lane index is searched this far round the point, m.
constexpr float kLaneMargin = 20.0f;
// On the widest road, which costs 1 a metre, a right-angle turn weighs as much as a 30 m detour.
constexpr float kTurnCost = 30.0f;
// For the widest road 0.2 x (4 + 1) = 1 a metre, and for one half as wide 0.2 x (4 + 2) = 1.2.
// This keeps g in the same scale as the straight-line metres of the estimate.
constexpr float kRoadCost = 0.2f;
// The search arrays grow by this many entries.
constexpr std::size_t kSearchBlock = 1024;

float distance(const Vector3& a, const Vector3& b) { return std::sqrt(a.distanceSquared(b)); }

Vector3 negated(const Vector3& v) { return Vector3{-v.x, -v.y, -v.z}; }

// The elements come out mutable although the manager is const, which is how nearestCross can
// return a crossing that its callers change. f must accept both kinds, so it takes their common
// base by reference.
template <class F> void eachCrossing(const TrafficManager& tm, F&& f) {
    for (RoadCross& c : tm.network.crossings) f(c);
    for (LightCross& c : tm.network.lightCrossings) f(c);
}

// The path's own direction at its end, as a curve's end tangent. A curved end's endDirection is
// that already; a straight end's points back along the line, which would price going straight on
// as a U-turn.
Vector3 endTravel(const RoadPath& p) {
    // The empty test has to come first, since back() needs a segment; a path without segments
    // gives its endDirection unchanged.
    return !p.segments.empty() && !p.segments.back().curved ? negated(p.endDirection) : p.endDirection;
}

// A path without segments has half width 0, which the search takes as a width ratio of 1 instead
// of dividing by it.
float firstHalfWidth(const RoadSegment& r) { return r.path.segments.empty() ? 0.0f : r.path.segments.front().halfWidth; }
float lastHalfWidth(const RoadSegment& r) { return r.path.segments.empty() ? 0.0f : r.path.segments.back().halfWidth; }

// Every line of a route has the attributes of a stretch no route set.
void appendRouteLine(RoadPath& path, const Vector3& a, const Vector3& b, float halfWidth) {
    path.appendLine(a, b, halfWidth, 1.0f, 1, kNoSpeedLimit, kNoSpeedLimit, 0);
}

// The road's end point at crossing x and the half width there: crossing A is at its path's end.
void appendLineToRoadEnd(RoadPath& path, const Vector3& from, const RoadSegment& road, const RoadElement* x) {
    if (road.crossingA == x)
        appendRouteLine(path, from, road.path.endPoint, lastHalfWidth(road));
    else
        appendRouteLine(path, from, road.path.startPoint, firstHalfWidth(road));
}

// The counterpart of appendLineToRoadEnd with the points swapped: it closes a route at its start
// crossing, where that one opens it at the goal.
void appendLineFromRoadEnd(RoadPath& path, const RoadSegment& road, const RoadElement* x, const Vector3& to) {
    if (road.crossingA == x)
        appendRouteLine(path, road.path.endPoint, to, lastHalfWidth(road));
    else
        appendRouteLine(path, road.path.startPoint, to, firstHalfWidth(road));
}

// The lane index scan: the last row probed by a binary search for key, then back while rows can
// still reach low; test(lane) for each row whose own limit does.
template <class F> void scanLanes(const TrafficManager& tm, float key, float low, F&& test) {
    const ElementPool<TrafficLane>& lanes = tm.network.lanes;
    // Without this return i would stay 0 and the walk back would read row 0 of an empty pool.
    if (lanes.count == 0) return;
    std::int64_t lo = 0, hi = static_cast<std::int64_t>(lanes.count) - 1, i = 0;
    // The last probe is a neighbour of the boundary, on either side of it. With keys 10, 20, 30
    // and key 25 the probes are 20 and 30, so the walk starts at 30, one row past the key; with
    // key 15 it starts at 10. So test must decide for itself whether a lane fits.
    while (lo <= hi) {
        const std::int64_t mid = (lo + hi) / 2;
        i = mid;
        if (lanes[static_cast<std::uint32_t>(mid)].spanKey < key)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    // i is signed so that stepping below row 0 ends the loop.
    for (; i >= 0; --i) {
        const TrafficLane& row = lanes[static_cast<std::uint32_t>(i)];
        // spanReach covers this row and all before it, so once it fails to pass low no earlier row
        // can pass either.
        if (row.spanReach <= low) break;
        // A row holds index data for the lane numbered spanLane, which need not be the lane stored
        // in that row. A number outside the pool is skipped.
        if (row.spanLimit > low && row.spanLane < lanes.count) test(lanes[row.spanLane]);
    }
}

// A step of the search. parent is an index into the node array, not a pointer, because the array
// moves when it grows; -1 marks a start node. road is the road the crossing was reached by, null
// when the search starts in a crossing.
struct RouteNode {
    std::int32_t parent;
    RoadElement* crossing;
    RoadSegment* road;
};

// g is the cost so far and h the estimate of what remains. The entry refers to its node by index,
// so heap moves leave the node array alone.
struct RouteOpenEntry {
    float g, h;
    std::int32_t node;
    float f() const { return g + h; }
};

struct ByCost {
    float operator()(const RouteOpenEntry& e) const { return e.f(); }
};
// The open list, on g + h.
using OpenList = MinHeap<RouteOpenEntry, ByCost>;

// Appends to an array that grows by a block of entries at a time.
template <class T> void append(std::vector<T>& v, const T& e) {
    if (v.size() == v.capacity()) v.reserve(v.capacity() + kSearchBlock);
    v.push_back(e);
}

// One search's goal: one crossing, or the two of a goal road with the rest of the way to the
// goal point from each.
struct RouteGoal {
    // Equal g1 and g2 mean a single goal crossing. For a goal road g1 is its crossing A and g2 its
    // crossing B, which may be null; g1 must be set before the search.
    RoadElement* g1 = nullptr;
    RoadElement* g2 = nullptr;
    // Metres from crossing A and from crossing B to the goal point. Crossing A is at the path's
    // end, so on a 100 m road with the goal at 30 they are 70 and 30.
    float costA = 0.0f, costB = 0.0f;
    RoadSegment* road = nullptr;
    float along = 0.0f;

    // Takes the cheaper way in: with crossings 100 m and 60 m off and 10 m and 70 m left from
    // them, the ways are 110 and 130, and the estimate is 110.
    float estimate(const RoadElement& x) const {
        if (g1 == g2 || !g2) return distance(x.position, g1->position);
        const float viaA = distance(x.position, g1->position) + costA;
        const float viaB = distance(x.position, g2->position) + costB;
        return viaA < viaB ? viaA : viaB;
    }
};

// The A* search from the start nodes; the index of the goal node reached, or -1.
std::int32_t search(const TrafficManager& tm, const RouteGoal& goal, RoadSegment* startRoad, RoadElement* start,
                    float startAlong, std::vector<RouteNode>& nodes, float* cost) {
    // The best cost a crossing was reached with, by its number among all crossings; -1 not yet.
    const RoadNetwork& net = tm.network;
    std::vector<float> routeCost(net.crossingCount(), -1.0f);
    // Plain crossings take the first slots and light ones follow: with 5 plain crossings, light
    // crossing 2 has slot 7. The reference lets the caller store a new best cost in place.
    auto costOf = [&](const RoadElement* x) -> float& {
        const auto* plain = static_cast<const RoadCross*>(x);
        if (x->kind() == kElementLightCrossing)
            return routeCost[net.crossings.count +
                             static_cast<std::uint32_t>(static_cast<const LightCross*>(x) - net.lightCrossings.begin())];
        return routeCost[static_cast<std::uint32_t>(plain - net.crossings.begin())];
    };
    OpenList open;
    // The node is appended first, so that size() - 1 is its index when the entry is pushed.
    auto addNode = [&](const RouteNode& n, float g, float h) {
        append(nodes, n);
        open.push(RouteOpenEntry{g, h, static_cast<std::int32_t>(nodes.size() - 1)});
    };
    // A start on a road gives two start nodes, one for each end that has a crossing, priced by
    // plain metres: at 30 on a 100 m path, crossing A costs 70 and crossing B 30. These costs are
    // not entered in routeCost, so a later step into a start crossing is at first accepted at any
    // cost.
    if (startRoad) {
        if (startRoad->crossingA)
            addNode(RouteNode{-1, startRoad->crossingA, startRoad}, startRoad->path.length - startAlong,
                    goal.estimate(*startRoad->crossingA));
        if (startRoad->crossingB)
            addNode(RouteNode{-1, startRoad->crossingB, startRoad}, startAlong, goal.estimate(*startRoad->crossingB));
    } else {
        addNode(RouteNode{-1, start, nullptr}, 0.0f, goal.estimate(*start));
    }
    while (!open.empty()) {
        const RouteOpenEntry e = open.pop();
        // A copy, because addNode below can reallocate the array and would leave a reference
        // dangling.
        const RouteNode n = nodes[static_cast<std::size_t>(e.node)];
        RoadElement* c = n.crossing;
        // The goal is tested when an entry is popped, not when it is pushed, so a cheaper entry
        // still in the heap gets its turn first. A null g2 matches nothing, as null crossings are
        // not added.
        if (c == goal.g1 || c == goal.g2) {
            if (cost) *cost = e.g;
            return e.node;
        }
        // din and dout both point into the crossing, along the road arrived by and along the road
        // to leave by. Straight on they are opposite, so the dot product is -1 and the turn is
        // free; going back on the same road they are equal, giving +1 and 60. From a start
        // crossing din stays zero and every first road pays the same 30.
        Vector3 din{0.0f, 0.0f, 0.0f};
        if (n.road) din = n.road->crossingA == c ? endTravel(n.road->path) : negated(n.road->path.startDirection);
        const RoadSegment* previous = nullptr;
        bool first = true;
        for (const CrossLink& link : c->links) {
            RoadSegment* r2 = link.lane->road;
            // Lanes of one road that are neighbours in the link list count once. If a road turns
            // up again later in the list, it comes to the same cost and the check on best drops
            // it.
            const bool repeat = !first && r2 == previous;
            first = false;
            previous = r2;
            if (repeat || !r2 || r2->routeGroup > 0) continue;
            RoadElement* next = nullptr;
            Vector3 dout{0.0f, 0.0f, 0.0f};
            if (r2->crossingA == c) {
                next = r2->crossingB;
                dout = endTravel(r2->path);
            } else {
                next = r2->crossingA;
                dout = negated(r2->path.startDirection);
            }
            // A road without a crossing at its other end leads nowhere.
            if (!next) continue;
            const float hw = firstHalfWidth(*r2);
            // The first segment's half width stands for the whole road. With a maximum of 8 and a
            // half width of 4 the ratio is 2, so 100 m cost 0.2 x 100 x 6 = 120 instead of 100.
            const float width = hw > 0.0f ? tm.maxHalfWidth / hw : 1.0f;
            float g = e.g + kTurnCost * (din.dot(dout) + 1.0f) + kRoadCost * r2->path.length * (4.0f + width);
            float h = 0.0f;
            // At a goal crossing the rest of the way goes into g and h is 0. The two ends of a
            // goal road thus compete by their full cost to the goal point, not by which is reached
            // sooner.
            if (next == goal.g1)
                g += goal.costA;
            else if (next == goal.g2)
                g += goal.costB;
            else
                h = goal.estimate(*next);
            float& best = costOf(next);
            // -0.5 separates the -1 mark from real costs, which start at 0. An equal cost is
            // dropped too, so the first arrival keeps a tie, and since a crossing is re-entered
            // only at a strictly lower cost the search ends.
            if (best >= -0.5f && best <= g) continue;
            best = g;
            addNode(RouteNode{e.node, next, r2}, g, h);
        }
    }
    // The heap ran empty, so no drivable road leads to the goal; cost keeps the 0 set by
    // findRoute.
    return -1;
}

// The route of the goal node found, built from the goal end toward the start.
std::unique_ptr<RoadPath> assemble(const std::vector<RouteNode>& nodes, std::int32_t found, const RouteGoal& goal,
                                   RoadSegment* startRoad, RoadElement* start, bool startInCrossing,
                                   bool goalInCrossing, const Vector3& from, const Vector3& to) {
    auto path = std::make_unique<RoadPath>();
    // References into nodes are fine here, as the array no longer grows.
    const RouteNode& n = nodes[static_cast<std::size_t>(found)];
    RoadElement* c = n.crossing;
    if (!goalInCrossing && goal.road) {
        const RoadSegment& r = *goal.road;
        // The search came in at crossing A, the path's end, so the route begins at crossing B and
        // runs the path from start to end. Below it is the reverse, and true makes appendPath run
        // the road from its end to its start.
        if (r.crossingA == c) {
            if (r.crossingB) appendRouteLine(*path, r.crossingB->position, r.path.startPoint, firstHalfWidth(r));
            path->appendPath(r.path, false);
        } else {
            if (r.crossingA) appendRouteLine(*path, r.crossingA->position, r.path.endPoint, lastHalfWidth(r));
            path->appendPath(r.path, true);
        }
    } else {
        // The goal is a crossing, so the route opens with a line from its centre to the end of the
        // road it was reached by. x is null when the start crossing is itself the goal, and no
        // line is added.
        const RoadSegment* x = n.road ? n.road : (n.parent < 0 ? startRoad : nullptr);
        if (x) appendLineToRoadEnd(*path, goal.g1->position, *x, goal.g1);
    }
    const RouteNode* at = &n;
    const RoadSegment* last = nullptr;
    // Each step goes from a node's crossing to its parent's. A road is reversed unless the
    // parent's crossing is its crossing A, at the path's end. The start node's own road is left to
    // the code after the loop.
    while (at->parent >= 0) {
        const RouteNode& parent = nodes[static_cast<std::size_t>(at->parent)];
        path->appendPath(at->road->path, at->road->crossingA != parent.crossing);
        last = at->road;
        at = &parent;
    }
    // last is now the road that leaves the start crossing, and a line joins its end to the
    // crossing's centre. A start on a road instead adds that whole road, entered at the end where
    // the search began.
    if (startInCrossing && last)
        appendLineFromRoadEnd(*path, *last, start, start->position);
    else if (startRoad)
        path->appendPath(startRoad->path, startRoad->crossingA == at->crossing);
    // Start and goal share a crossing and nothing was appended. One line, goal first like every
    // route, keeps the path from being empty.
    if (path->segmentCount() == 0) appendRouteLine(*path, to, from, 1.0f);
    return path;
}

}  // namespace

// r is a wanted distance, not a limit: with r = 100, crossings 90 m and 130 m away score 10 and
// 30, and the first wins. With r = 0 the nearest wins, however far it is.
RoadElement* nearestCross(const TrafficManager& tm, const Vector3& point, float r, bool sameLevel) {
    RoadElement* best = nullptr;
    float bestScore = 0.0f;
    eachCrossing(tm, [&](RoadElement& c) {
        if (sameLevel && std::fabs(c.position.y - point.y) >= kLevelHeight) return;
        const float score = std::fabs(distance(c.position, point) - r);
        if (!best || score < bestScore) {
            best = &c;
            bestScore = score;
        }
    });
    return best;
}

// Just the nearest crossing is tested: a larger one farther off does not count even if the point
// is within its radius. A radius of 10 m gives a limit of 7 m.
bool inCrossing(const TrafficManager& tm, const Vector3& point, bool sameLevel) {
    const RoadElement* c = nearestCross(tm, point, 0.0f, sameLevel);
    return c && distance(point, c->position) < 0.7f * c->radius;
}

TrafficLane* nearestLane(const TrafficManager& tm, const Vector3& point, float* along, float* lateral) {
    TrafficLane* best = nullptr;
    float best2 = 0.0f, bestAlong = 0.0f, bestLateral = 0.0f;
    // For a point at x = 500 this takes in lanes whose span reaches past 480, starting from keys
    // around 520, so a point beside a lane's span still finds it.
    scanLanes(tm, point.x + kLaneMargin, point.x - kLaneMargin, [&](TrafficLane& lane) {
        float s = 0.0f, l = 0.0f;
        if (!lane.path.project(point.x, point.z, &s, &l)) return;
        const Vector3 c = lane.path.centerAt(s);
        if (!(std::fabs(c.y - point.y) < kLevelHeight)) return;
        // Squared distances order the lanes the same way, without a root for each one.
        const float d2 = c.distanceSquared(point);
        if (!best || d2 < best2) {
            best = &lane;
            best2 = d2;
            bestAlong = s;
            bestLateral = l;
        }
    });
    if (best) {
        if (along) *along = bestAlong;
        if (lateral) *lateral = bestLateral;
    }
    return best;
}

std::unique_ptr<RoadPath> findRoute(const TrafficManager& tm, const Vector3& from, const Vector3& to,
                                    bool startInCrossing, bool goalInCrossing, float* cost) {
    // Set before any return, so the routes that need no search, and a failed one, report 0.
    if (cost) *cost = 0.0f;
    RouteGoal goal;
    // Stays in force when the goal is in a crossing, and also when no lane is found near it.
    goal.g1 = goal.g2 = nearestCross(tm, to, 0.0f, true);
    float lateral = 0.0f;
    if (!goalInCrossing) {
        if (const TrafficLane* lane = nearestLane(tm, to, nullptr, nullptr)) {
            RoadSegment* r = lane->road;
            // Projected again, onto the road's own path, because the costs and the comparison with
            // the start need distances along the road and not along the lane.
            r->path.project(to.x, to.z, &goal.along, &lateral);
            goal.g1 = goal.g2 = r->crossingA;
            // Only a road of group 0 becomes a goal road. With any other group the goal is the
            // road's crossing A alone, with no extra cost.
            if (r->routeGroup == 0) {
                goal.road = r;
                goal.g2 = r->crossingB;
                goal.costA = r->path.length - goal.along;
                goal.costB = goal.along;
            }
        }
    }
    // The estimate reads g1 unchecked, so a goal without it ends here.
    if (!goal.g1) return nullptr;

    RoadElement* start = nearestCross(tm, from, 0.0f, true);
    RoadSegment* startRoad = nullptr;
    float startAlong = 0.0f;
    if (!startInCrossing) {
        if (const TrafficLane* lane = nearestLane(tm, from, nullptr, nullptr)) {
            RoadSegment* r = lane->road;
            r->path.project(from.x, from.z, &startAlong, &lateral);
            start = r->crossingA;
            // On a road of another group startRoad stays null, and the search sets out from
            // crossing A as if the car stood there.
            if (r->routeGroup == 0) startRoad = r;
        }
    }
    if (!start) return nullptr;

    // Both points are on one road, so the whole road is the route. With the start at 20 and the
    // goal at 60 the car drives toward crossing A, so the route begins there and runs the path
    // backward; distances along it then fall as the car advances.
    if (startRoad && startRoad == goal.road) {
        const RoadSegment& r = *startRoad;
        auto path = std::make_unique<RoadPath>();
        if (goal.along > startAlong) {
            if (r.crossingA) appendRouteLine(*path, r.crossingA->position, r.path.endPoint, lastHalfWidth(r));
            path->appendPath(r.path, true);
        } else {
            if (r.crossingB) appendRouteLine(*path, r.crossingB->position, r.path.startPoint, firstHalfWidth(r));
            path->appendPath(r.path, false);
        }
        return path;
    }
    // The start crossing is an end of the goal road, so that road alone is the route, laid from
    // its other end to the start. Starting at crossing B means laying it from the path's end,
    // hence the reversal.
    if (!startRoad && goal.road && (start == goal.road->crossingA || start == goal.road->crossingB)) {
        auto path = std::make_unique<RoadPath>();
        path->appendPath(goal.road->path, start == goal.road->crossingB);
        return path;
    }

    std::vector<RouteNode> nodes;
    nodes.reserve(kSearchBlock);
    const std::int32_t found = search(tm, goal, startRoad, start, startAlong, nodes, cost);
    if (found < 0) return nullptr;
    return assemble(nodes, found, goal, startRoad, start, startInCrossing, goalInCrossing, from, to);
}

void startDirection(const TrafficManager& tm, Vector3* out, const Vector3& from, const Vector3& to) {
    // The flags decide whether findRoute takes each end as its crossing or as the road of the
    // nearest lane.
    const bool toIn = inCrossing(tm, to, true), fromIn = inCrossing(tm, from, true);
    const std::unique_ptr<RoadPath> route = findRoute(tm, from, to, fromIn, toIn);
    if (!route) {
        *out = Vector3{0.0f, 0.0f, 0.0f};
        return;
    }
    float a = 0.0f, lateral = 0.0f;
    route->project(from.x, from.z, &a, &lateral);
    *out = route->directionAt(a);
}

bool alignToRoad(const TrafficManager& tm, Vector3* point, Vector3* direction) {
    const TrafficLane* lane = nearestLane(tm, *point, nullptr, nullptr);
    if (!lane) return false;
    const RoadPath& road = lane->road->path;
    float a = 0.0f, lateral = 0.0f;
    road.project(point->x, point->z, &a, &lateral);
    // Up to the middle the path's end is the farther one, from there on its start: on a 100 m
    // road, 30 gives the path's direction and 70 the opposite.
    if (direction) *direction = 0.5f * road.length > a ? road.directionAt(a) : negated(road.directionAt(a));
    *point = road.centerAt(a);
    return true;
}

// Counts cars in the crossing around the point, or else along every lane of the nearest road. side
// is written on every call and must not be null.
float trafficAt(const TrafficManager& tm, const Vector3& point, float radius, const RoadPath& route, float* side) {
    float sum = 0.0f;
    int counted = 0;
    auto sideTest = [&](const TrafficAgent& a) {
        // The car's place comes from its track. A car that does not project onto the route still
        // counts for the density but has no say in side.
        const Vector3 t = a.currentTrack.pointAt(a.remaining, a.lateral);
        float along = 0.0f, l = 0.0f;
        if (!route.projectStrict(t.x, t.z, &along, &l)) return;
        sum += l < 0.0f ? 1.0f : -1.0f;
        ++counted;
    };
    float density = 0.0f;
    const RoadElement* c = nearestCross(tm, point, 0.0f, true);
    // The full radius applies here, not the 0.7 of inCrossing.
    if (c && distance(point, c->position) < c->radius) {
        int n = 0;
        for (const TrafficAgent* a = c->firstAgent; a; a = a->next) {
            ++n;
            sideTest(*a);
        }
        for (const CrossLink& link : c->links) {
            if (!link.incoming) continue;
            const TrafficAgent* a = link.lane->firstAgent;
            // The first agent of an incoming lane is still listed there, but its front has reached
            // the lane's end: with 2 m remaining and a front length of 2.5 m it already takes up
            // the crossing.
            if (a && a->nextTrack.path() && a->remaining <= a->frontLength) {
                ++n;
                sideTest(*a);
            }
        }
        // Scaled by size: a crossing of radius 20 m is full with 4 cars, and 2 cars give 0.5.
        density = static_cast<float>(n) / (c->radius * 0.2f);
    } else {
        const TrafficLane* lane = nearestLane(tm, point, nullptr, nullptr);
        if (lane) {
            float total = 0.0f;
            int lanes = 0;
            for (const TrafficLane* k = lane->road->firstLane; k; k = k->nextLane) {
                ++lanes;
                if (!k->firstAgent) continue;
                float s = 0.0f, l = 0.0f;
                k->path.project(point.x, point.z, &s, &l);
                int n = 0;
                for (const TrafficAgent* a = k->firstAgent; a; a = a->next) {
                    // remaining falls as a car drives, so its front is at remaining - frontLength
                    // and its rear at remaining + rearLength. At 62 with lengths 3 and 2 it covers
                    // 59 to 64, which overlaps a window of 40 to 60.
                    if (s - radius < a->rearLength + a->remaining && s + radius > a->remaining - a->frontLength) {
                        ++n;
                        sideTest(*a);
                    }
                }
                // The root damps a queue in one lane: 4 cars add 2, not 4. Empty lanes still count
                // in the average, so with a second, empty lane the density is 1.
                total += std::sqrt(static_cast<float>(n));
            }
            density = lanes > 0 ? total / static_cast<float>(lanes) : 0.0f;
        }
    }
    *side = counted > 0 ? sum / static_cast<float>(counted) : 0.0f;
    return density < 1.0f ? density : 1.0f;
}

TrafficAgent* spawnAgentNear(TrafficManager& tm, const Vector3& point, float r, float frontLength, float wheelbase,
                             float rearLength, float gapScale) {
    RoadElement* c = nearestCross(tm, point, r, false);
    if (!c) return nullptr;
    int open = 0, active = 0;
    // Both passes over the links use this test, so the number drawn below always refers to the
    // links that were counted.
    auto usable = [](const CrossLink& link) { return link.lane && link.lane->road && !link.lane->closed; };
    for (const CrossLink& link : c->links) {
        if (!usable(link)) continue;
        ++open;
        active += link.lane->isActive();
    }
    if (open == 0) return nullptr;
    const bool activeOnly = active > 0;
    // The mask gives 0 to 32767 whatever the library's range. The divisor is not 0, as open is at
    // least 1 here and active is used only when above 0.
    int k = (std::rand() & 0x7fff) % (activeOnly ? active : open);
    for (const CrossLink& link : c->links) {
        if (!usable(link) || (activeOnly && !link.lane->isActive())) continue;
        // create gets the lane's road, not the lane, so the draw favours roads with more usable
        // lanes at this crossing.
        if (k-- == 0) return TrafficAgent::create(link.lane->road, frontLength, wheelbase, rearLength, gapScale);
    }
    return nullptr;
}

TrafficAgent* joinTraffic(TrafficManager& tm, Vector3* q, Vector3 heading, const Vector3& velocity, float now,
                          const ResourceRef& car, const ResourceRef& carType, std::int32_t variant, float frontLength,
                          float wheelbase, float rearLength, float gapScale) {
    heading.y = 0.0f;
    if (heading.length() != 0.0f) heading.normalize();
    const Vector3 from = *q;
    // The lanes are probed half a wheelbase ahead of *q along the flattened heading.
    const float px = from.x + heading.x * wheelbase * 0.5f, pz = from.z + heading.z * wheelbase * 0.5f;
    // Agents drive toward decreasing distance, so the direction of travel is the path's direction
    // reversed, here flattened and made unit length.
    auto travel = [](const TrafficLane& lane, float s) {
        Vector3 d = lane.path.directionAt(s);
        d = Vector3{-d.x, 0.0f, -d.z};
        if (d.length() != 0.0f) d.normalize();
        return d;
    };
    TrafficLane* kept = nullptr;
    TrafficLane* joined = nullptr;
    float keptAlong = 0.0f, keptScore = 0.0f, keptLateral = 0.0f;
    bool stepped = false;
    scanLanes(tm, from.x, from.x, [&](TrafficLane& lane) {
        // scanLanes cannot be stopped from inside, so once a lane has decided the outcome the
        // remaining rows are passed over.
        if (joined || stepped) return;
        float s = 0.0f, l = 0.0f;
        if (!lane.path.projectStrict(px, pz, &s, &l)) return;
        if (!(std::fabs(lane.path.centerAt(s).y - from.y) < kLevelHeight)) return;
        // s is the distance left to the lane's end. With a front length of 2 and a gapScale of 1,
        // at least 3.5 must be exceeded.
        if (!(s > frontLength + 1.5f * gapScale)) return;
        const Vector3 d = travel(lane, s);
        const float j = d.x * heading.x + d.z * heading.z;
        // j is the cosine between heading and travel. Above 0.9 on an open lane the car joins;
        // between 0.5 and 0.9, or on a closed lane, *q moves one unit along the travel and the
        // call returns null.
        if (std::fabs(l) < 1.0f && j > 0.5f) {
            if (j > 0.9f && !lane.closed) {
                joined = &lane;
                keptAlong = s;
                keptLateral = l;
            } else {
                *q = Vector3{q->x + d.x, q->y + d.y, q->z + d.z};
                stepped = true;
            }
            return;
        }
        // Lower is better: 2 m to the side scores about 1 when aligned, 2 at a right angle and
        // 2010 when facing the other way. The 0.01 lets heading count even on the centre line, and
        // 1.001 keeps the divisor above 0.
        const float score = (std::fabs(l) + 0.01f) / (j + 1.001f);
        if (!kept || score < keptScore) {
            kept = &lane;
            keptScore = score;
            keptAlong = s;
        }
    });
    if (stepped) return nullptr;
    if (joined) {
        TrafficAgent* a = tm.takeAgent();
        if (!a) return nullptr;
        // A random factor from 0.7 up to 1.1, so speeds run from about 19.4 to 30.6 and cars that
        // join do not all drive alike.
        a->desiredSpeed = (static_cast<float>(std::rand() & 0x7fff) / 32768.0f * 0.4f + 0.7f) * 27.777779f;
        a->acceleration = static_cast<float>(std::rand() & 0x7fff) / 32768.0f * 0.4f + 0.7f;
        a->frontLength = frontLength;
        a->wheelbase = wheelbase;
        a->rearLength = rearLength;
        a->gapScale = gapScale;
        a->nextTrack = TrafficTrack{};
        a->previousTrack = TrafficTrack{};
        a->currentTrack = TrafficTrack{joined, &joined->path, nullptr, -1};
        a->stepTime = a->poseTime = a->syncTime = now;
        a->materialised = 0;
        a->remaining = keptAlong;
        a->front = from;
        // from is the front reference point, and the rear one lies a wheelbase behind it along the
        // flattened heading.
        a->rearX = from.x - wheelbase * heading.x;
        a->rearZ = from.z - wheelbase * heading.z;
        a->lateral = keptLateral;
        a->lateralSpeed = 0.0f;
        const Vector3 d = travel(*joined, keptAlong);
        // Only the part of the velocity along the lane is kept; d is flat, so vertical motion
        // drops out, and sliding backward gives a negative speed.
        a->speed = velocity.x * d.x + velocity.y * d.y + velocity.z * d.z;
        a->car.set(car.node());
        a->carType.set(carType.node());
        a->variant = variant;
        joined->insertAgent(a);
        return a;
    }
    // The exits of the crossing the car is at.
    if (const RoadElement* c = nearestCross(tm, from, 0.0f, true)) {
        const CrossLink* winner = nullptr;
        float best = 0.0f;
        for (const CrossLink& link : c->links) {
            if (link.incoming) continue;
            const RoadPath& path = link.lane->path;
            Vector3 u{path.endPoint.x - from.x, 0.0f, path.endPoint.z - from.z};
            if (u.length() != 0.0f) u.normalize();
            // For unit directions each factor runs from 0 to 2, so the product is at most 4. The
            // first is largest when endDirection opposes the heading, the second when the exit
            // lies straight ahead.
            const float score = (1.0f - (heading.x * path.endDirection.x + heading.y * path.endDirection.y +
                                         heading.z * path.endDirection.z)) *
                                (1.0f + u.x * heading.x + u.z * heading.z);
            if (!winner || score > best) {
                winner = &link;
                best = score;
            }
        }
        // An exit replaces a lane found by the scan only if its score exceeds the distance to the
        // lane's endA, so only from very near. Without such a lane the best exit is taken at any
        // distance.
        if (winner && (!kept || best * best > from.distanceSquared(winner->lane->endA))) {
            kept = winner->lane;
            // The path's full length is where driving on the lane begins, and a score of 0 gives
            // the longest step below.
            keptAlong = kept->path.length;
            keptScore = 0.0f;
        }
    }
    if (kept) {
        // The better the lane, the farther ahead the target: score 0 steps 5, score 1 steps 2.5
        // and score 4 steps 1. The step is left out when it would end within 1 of the lane's end.
        const float step = 5.0f / (std::fabs(keptScore) + 1.0f);
        if (step + 1.0f < keptAlong) keptAlong -= step;
        *q = kept->path.centerAt(keptAlong);
    }
    return nullptr;
}

namespace {

// The lanes that a halt closes, spreading backward from the route; one list for the program, empty
// outside haltPath.
std::vector<TrafficLane*>& closeList() {
    static std::vector<TrafficLane*> list;
    return list;
}

// Marks the lane closed, then looks at the lanes that feed it and queues those with no open way
// on. They are queued rather than closed by recursion, so a long chain of lanes does not deepen
// the call stack.
void closeLane(TrafficLane* lane) {
    lane->closed = 1;
    const RoadElement* x = lane->startCrossing();
    if (!x) return;
    for (std::size_t i = 0; i < x->links.size(); ++i) {
        const CrossLink& link = x->links[i];
        if (!link.incoming || link.lane->closed) continue;
        bool open = false;
        // A lane that can turn into two others stays open when the first closes and is queued when
        // the second does. One without connections has no open way on and is queued as well.
        for (const CrossConnection& k : x->connections)
            if (static_cast<std::size_t>(k.fromLink) == i && k.toLink < x->links.size() && !x->links[k.toLink].lane->closed) open = true;
        if (!open) append(closeList(), link.lane);
    }
}

}  // namespace

void haltPath(TrafficManager& tm, const Vector3& from, const Vector3& to) {
    // Marks from an earlier halt would make closeLane treat those lanes as dealt with and skip the
    // lanes behind them.
    for (TrafficLane& l : tm.network.lanes) l.closed = 0;
    const bool toIn = inCrossing(tm, to, true), fromIn = inCrossing(tm, from, true);
    std::unique_ptr<RoadPath> route = findRoute(tm, from, to, fromIn, toIn);
    if (!route) return;
    std::vector<TrafficLane*>& list = closeList();
    list.clear();
    auto closeAt = [&](const Vector3& p) {
        RoadElement* c = nearestCross(tm, p, 0.0f, true);
        if (!c) return;
        c->halt(0.001f);  // its agents and its lanes' leave the network
        for (const CrossLink& link : c->links) closeLane(link.lane);
    };
    closeAt(route->startPoint);
    // The points between segments lead to the crossings along the way. Several may give the same
    // crossing, which is then halted again.
    for (const PathSegment& s : route->segments) closeAt(s.end);
    route.reset();
    // closeLane appends to this list while it is walked, so the loop uses an index and reads the
    // size each time. A lane can be queued more than once; the closed test handles it once, which
    // also makes the loop end.
    for (std::size_t i = 0; i < list.size(); ++i)
        if (!list[i]->closed) closeLane(list[i]);
    // The list outlives the call, so it is emptied and asked to give its memory back.
    list.clear();
    list.shrink_to_fit();
}
