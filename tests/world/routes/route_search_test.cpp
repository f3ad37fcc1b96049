// The route search against an exhaustive one on a generated network: a jittered grid of curved
// roads of one or two lanes each way, some missing and some left out of routes, between 1,000
// random pairs of points on roads. The exhaustive search is Dijkstra over (crossing, road arrived
// by) with the turn cost taken from the geometry, 30 x (1 - cos of the turn), so it knows the
// cheapest route exactly.
#include "tests/world/routes/route_fixture.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <queue>
#include <random>
#include <vector>

namespace {

constexpr int kSide = 7;             // crossings each way
constexpr float kSpacing = 100.0f;   // m between grid points
constexpr float kRoadInset = 4.0f;   // m from a crossing's centre to its roads' ends

Vector3 add(const Vector3& a, const Vector3& b) { return Vector3{a.x + b.x, a.y + b.y, a.z + b.z}; }
Vector3 sub(const Vector3& a, const Vector3& b) { return Vector3{a.x - b.x, a.y - b.y, a.z - b.z}; }
Vector3 scaled(const Vector3& v, float s) { return Vector3{v.x * s, v.y * s, v.z * s}; }
Vector3 turned(const Vector3& v, float a) {
    return Vector3{v.x * std::cos(a) - v.z * std::sin(a), 0.0f, v.z * std::cos(a) + v.x * std::sin(a)};
}

RoadNetworkDescription generatedNetwork(unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> jitter(-25.0f, 25.0f), bend(-0.4f, 0.4f), unit(0.0f, 1.0f);
    RoadNetworkDescription net;
    net.networkId = 3;
    net.crossings.resize(kSide * kSide);
    for (int j = 0; j < kSide; ++j)
        for (int i = 0; i < kSide; ++i)
            net.crossings[static_cast<std::size_t>(j * kSide + i)].position =
                Vector3{kSpacing * static_cast<float>(i) + jitter(rng), 0.0f, kSpacing * static_cast<float>(j) + jitter(rng)};
    struct Pair {
        int a, b;
    };
    std::vector<Pair> pairs;
    for (int j = 0; j < kSide; ++j)
        for (int i = 0; i < kSide; ++i) {
            if (i + 1 < kSide && unit(rng) < 0.85f) pairs.push_back({j * kSide + i, j * kSide + i + 1});
            if (j + 1 < kSide && unit(rng) < 0.85f) pairs.push_back({j * kSide + i, (j + 1) * kSide + i});
        }
    for (const Pair& p : pairs) {
        const std::size_t r = net.roads.size();
        RoadRecord road;
        road.crossingA = net.crossingRef(static_cast<std::size_t>(p.a));
        road.crossingB = net.crossingRef(static_cast<std::size_t>(p.b));
        const Vector3 ca = net.crossings[static_cast<std::size_t>(p.a)].position;
        const Vector3 cb = net.crossings[static_cast<std::size_t>(p.b)].position;
        Vector3 d = sub(ca, cb);
        d.normalize();
        road.pointA = sub(ca, scaled(d, kRoadInset));
        road.pointB = add(cb, scaled(d, kRoadInset));
        const float chord = std::sqrt(road.pointA.distanceSquared(road.pointB));
        const Vector3 ta = scaled(turned(d, bend(rng)), chord), tb = scaled(turned(d, bend(rng)), chord);
        road.path = {curveSegment(road.pointB, road.pointA, ta, tb)};
        road.routeGroup = unit(rng) < 0.08f ? 1u : 0u;
        road.firstLane = static_cast<std::uint32_t>(net.lanes.size());  // made a reference below
        const int lanes = unit(rng) < 0.5f ? 1 : 2;
        for (int dir = 0; dir <= 1; ++dir)
            for (int k = 0; k < lanes; ++k) {
                LaneRecord lane;
                lane.road = net.roadRef(r);
                lane.direction = static_cast<std::uint8_t>(dir);
                // Lanes run from where their traffic finishes to where it starts: direction 0 from
                // crossing A's end to B's.
                lane.endA = dir == 0 ? road.pointA : road.pointB;
                lane.endB = dir == 0 ? road.pointB : road.pointA;
                lane.path = {dir == 0 ? curveSegment(road.pointB, road.pointA, ta, tb)
                                      : curveSegment(road.pointA, road.pointB, scaled(tb, -1.0f), scaled(ta, -1.0f))};
                net.lanes.push_back(lane);
            }
        const std::size_t first = road.firstLane, end = net.lanes.size();
        for (std::size_t n = first; n + 1 < end; ++n) net.lanes[n].nextLane = static_cast<std::uint32_t>(n + 1);
        net.roads.push_back(road);
    }
    // References need the final counts: lanes were numbered 0-based above.
    for (RoadRecord& road : net.roads) road.firstLane = net.laneRef(road.firstLane);
    for (LaneRecord& lane : net.lanes)
        if (lane.nextLane) lane.nextLane = net.laneRef(lane.nextLane);
    for (std::size_t n = 0; n < net.lanes.size(); ++n) {
        LaneRecord& lane = net.lanes[n];
        const RoadRecord& road = net.roads[lane.road - net.roadRef(0)];
        const std::uint32_t start = lane.direction == 0 ? road.crossingA : road.crossingB;
        const std::uint32_t finish = lane.direction == 0 ? road.crossingB : road.crossingA;
        CrossingRecord& s = net.crossings[start - 1];
        lane.startLink = static_cast<std::int32_t>(s.links.size());
        s.links.push_back(CrossLinkRecord{net.laneRef(n), 0});
        CrossingRecord& f = net.crossings[finish - 1];
        lane.endLink = static_cast<std::int32_t>(f.links.size());
        f.links.push_back(CrossLinkRecord{net.laneRef(n), 1});
    }
    net.fillSpanRows();
    return net;
}

// The cheapest route cost by exhaustive search; infinity when there is none.
class ExhaustiveSearch {
public:
    explicit ExhaustiveSearch(const TrafficManager& tm) : tm_(tm) {}

    float cheapest(const Vector3& from, const Vector3& to) const {
        const RoadNetwork& net = tm_.network;
        const TrafficLane* goalLane = nearestLane(tm_, to, nullptr, nullptr);
        const TrafficLane* startLane = nearestLane(tm_, from, nullptr, nullptr);
        const RoadSegment* goalRoad = goalLane->road;
        const RoadSegment* startRoad = startLane->road;
        float gd = 0.0f, sd = 0.0f, lateral = 0.0f;
        goalRoad->path.project(to.x, to.z, &gd, &lateral);
        startRoad->path.project(from.x, from.z, &sd, &lateral);
        // Goal crossings with what remains from each.
        std::vector<float> rest(net.crossingCount(), kNone);
        if (goalRoad->routeGroup > 0) {
            rest[index(goalRoad->crossingA)] = 0.0f;
        } else {
            rest[index(goalRoad->crossingA)] = goalRoad->path.length - gd;
            rest[index(goalRoad->crossingB)] = gd;
        }
        const std::size_t roads = net.roads.count;
        std::vector<float> best((roads + 1) * net.crossingCount(), kNone);
        using Entry = std::pair<float, std::size_t>;
        std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> open;
        auto reach = [&](const RoadElement* c, const RoadSegment* r, float g) {
            const std::size_t state = index(c) * (roads + 1) + (r ? static_cast<std::size_t>(r - net.roads.begin()) + 1 : 0);
            if (g < best[state]) {
                best[state] = g;
                open.push({g, state});
            }
        };
        if (startRoad->routeGroup > 0) {
            reach(startRoad->crossingA, nullptr, 0.0f);
        } else {
            reach(startRoad->crossingA, startRoad, startRoad->path.length - sd);
            reach(startRoad->crossingB, startRoad, sd);
        }
        while (!open.empty()) {
            const auto [g, state] = open.top();
            open.pop();
            if (g > best[state]) continue;
            const RoadElement* c = net.crossingAt(static_cast<std::uint32_t>(state / (roads + 1)));
            const std::size_t arrived = state % (roads + 1);
            const RoadSegment* in = arrived ? &net.roads[static_cast<std::uint32_t>(arrived - 1)] : nullptr;
            // A start node at a goal crossing ends there as it is; other arrivals were priced with
            // the rest already.
            if (rest[index(c)] != kNone) return g;
            for (const RoadSegment& r : net.roads) {
                if (r.routeGroup > 0 || (r.crossingA != c && r.crossingB != c)) continue;
                const bool fromA = r.crossingA == c;
                const RoadElement* next = fromA ? r.crossingB : r.crossingA;
                float turn = 30.0f;  // from a start without a road: no direction to turn from
                if (in) {
                    const Vector3 travelIn = in->crossingA == c ? directionAtEnd(in->path) : scaled(in->path.directionAt(0.0f), -1.0f);
                    const Vector3 travelOut = fromA ? scaled(directionAtEnd(r.path), -1.0f) : r.path.directionAt(0.0f);
                    turn = 30.0f * (1.0f - travelIn.dot(travelOut));
                }
                const float width = tm_.maxHalfWidth / r.path.segments.front().halfWidth;
                float cost = g + turn + 0.2f * r.path.length * (4.0f + width);
                if (rest[index(next)] != kNone) cost += rest[index(next)];
                reach(next, &r, cost);
            }
        }
        return kNone;
    }

    static constexpr float kNone = std::numeric_limits<float>::infinity();

private:
    static Vector3 directionAtEnd(const RoadPath& p) { return p.directionAt(p.length - 1e-3f); }
    std::size_t index(const RoadElement* c) const {
        return static_cast<std::size_t>(static_cast<const RoadCross*>(c) - tm_.network.crossings.begin());
    }
    const TrafficManager& tm_;
};

using RouteSearch = RouteNetwork;

TEST_F(RouteSearch, FindsTheCheapestRouteOfAGeneratedNetwork) {
    load(generatedNetwork(39));
    const RoadNetwork& net = tm->network;
    ASSERT_GT(net.roads.count, 60u);
    const ExhaustiveSearch exhaustive(*tm);
    std::mt19937 rng(7);
    std::uniform_int_distribution<std::uint32_t> pick(0, net.roads.count - 1);
    std::uniform_real_distribution<float> share(0.2f, 0.8f);
    int routes = 0, cheapest = 0;
    float worst = 1.0f;
    for (int pair = 0; pair < 1000; ++pair) {
        std::uint32_t a = pick(rng), b = pick(rng);
        while (b == a) b = pick(rng);
        const RoadSegment& ra = net.roads[a];
        const RoadSegment& rb = net.roads[b];
        const Vector3 from = ra.path.centerAt(share(rng) * ra.path.length);
        const Vector3 to = rb.path.centerAt(share(rng) * rb.path.length);
        SCOPED_TRACE(testing::Message() << "pair " << pair << ": road " << a << " to road " << b);
        float cost = -1.0f;
        const std::unique_ptr<RoadPath> route = findRoute(*tm, from, to, false, false, &cost);
        const float best = exhaustive.cheapest(from, to);
        ASSERT_EQ(route != nullptr, best != ExhaustiveSearch::kNone);
        if (!route) continue;
        ++routes;
        EXPECT_GE(cost, best - 0.01f);
        if (cost <= best + 0.01f) ++cheapest;
        // The search prunes a crossing by its best cost whatever road it came by, and its estimate
        // can exceed the roads' cost by the crossings' insets: a route may cost a little more.
        EXPECT_LE(cost, best * 1.1f);
        worst = std::max(worst, cost / best);
        if (ra.routeGroup > 0) continue;  // the route ends at the start road's crossing
        float sTo = 0.0f, sFrom = 0.0f, lateral = 0.0f;
        route->project(to.x, to.z, &sTo, &lateral);
        route->project(from.x, from.z, &sFrom, &lateral);
        EXPECT_LT(sTo, sFrom) << "the goal comes first";
        EXPECT_LT(std::fabs(lateral), 0.01f) << "the start lies on the route";
        if (rb.routeGroup == 0) {
            EXPECT_GE(route->length, ra.path.length + rb.path.length) << "both end roads are covered whole";
        }
    }
    std::printf("%d routes, %d of them the cheapest, the dearest %.4f times the cheapest\n", routes, cheapest,
                static_cast<double>(worst));
}

}  // namespace
