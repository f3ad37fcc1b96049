// The route search against an exhaustive one on a generated network: a jittered grid of curved
// roads of one or two lanes each way, some missing and some left out of routes, between 1,000
// random pairs of points on roads. The exhaustive search is Dijkstra over (crossing, road arrived
// by) with the turn cost taken from the geometry, 30 x (1 - cos of the turn), so it knows the
// cheapest route exactly.
#include "tests/world/routes/generated_network.h"
#include "tests/world/routes/route_fixture.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <queue>
#include <random>
#include <vector>

namespace {

using generated::scaled;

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
