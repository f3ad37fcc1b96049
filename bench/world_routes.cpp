// Route finding and the bots' steering: one route search between two points on roads, on the
// default city (content/world/city.layout, 16 + 9 crossings) and on the generated 49-crossing
// network of the route tests, over 512 fixed random pairs; one plan of the shared path planner
// with 0 to 32 obstacles; one driveToPoint among 0 to 32 sensed static obstacles.
#include "bench/quiet_link.h"
#include "tests/world/routes/generated_network.h"
#include "tools/city_layout.h"
#include "world/ai/ai_steering.h"
#include "world/ai/path_planner.h"
#include "world/routes/route_finder.h"
#include "world/traffic/traffic_manager.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The description is turned into the binary image in memory and parsed back by load, so the
// benchmark runs on a network that went through the loader. The byte count goes along with the
// pointer, so zero bytes inside the string do no harm. A failed load aborts the process, since no
// timing would mean anything.
std::unique_ptr<TrafficManager> loaded(const RoadNetworkDescription& net) {
    const std::string image = writeRoadNetwork(net);
    auto tm = std::make_unique<TrafficManager>();
    if (!tm->load(reinterpret_cast<const std::uint8_t*>(image.data()), image.size(), "bench.roads")) std::abort();
    tm->start(0.0f);
    return tm;
}

// The layout is found from the path this source was compiled under, so the source tree must still
// be there when the benchmark runs. A text that readCityLayout rejects ends the process.
RoadNetworkDescription defaultCity() {
    std::ifstream in(std::filesystem::path(__FILE__).parent_path().parent_path() / "content" / "world" / "city.layout");
    std::stringstream text;
    text << in.rdbuf();
    CityLayout layout;
    std::string error;
    if (!readCityLayout(text.str(), &layout, &error)) std::abort();
    return cityRoadNetwork(layout);
}

struct Pair {
    Vector3 from, to;
};

// Points between 20 % and 80 % along two different roads.
std::vector<Pair> pairsOn(const TrafficManager& tm) {
    const RoadNetwork& net = tm.network;
    std::mt19937 rng(7);
    // Both bounds are inclusive, hence count - 1. The network needs at least two roads: with one,
    // a and b would be equal on every draw and the loop below would not end.
    std::uniform_int_distribution<std::uint32_t> pick(0, net.roads.count - 1);
    std::uniform_real_distribution<float> share(0.2f, 0.8f);
    std::vector<Pair> pairs;
    while (pairs.size() < 512) {
        const std::uint32_t a = pick(rng), b = pick(rng);
        if (a == b) continue;
        const RoadSegment& ra = net.roads[a];
        const RoadSegment& rb = net.roads[b];
        // Braced initialisers are evaluated left to right, so the share for the start is drawn
        // before the one for the end and the pairs repeat from run to run. On a road of 100 m the
        // point lies between 20 m and 80 m.
        pairs.push_back({ra.path.centerAt(share(rng) * ra.path.length), rb.path.centerAt(share(rng) * rb.path.length)});
    }
    return pairs;
}

// Loading the network and drawing the pairs stay outside the timed loop. Freeing the route is
// inside it, because the unique_ptr dies at the end of each pass.
void routes(benchmark::State& state, const RoadNetworkDescription& net) {
    const std::unique_ptr<TrafficManager> tm = loaded(net);
    const std::vector<Pair> pairs = pairsOn(*tm);
    std::size_t at = 0, found = 0;
    for (auto _ : state) {
        // The index wraps, so pass 512 takes pair 0 again.
        const Pair& p = pairs[at++ % pairs.size()];
        std::unique_ptr<RoadPath> route = findRoute(*tm, p.from, p.to, false, false);
        found += route != nullptr;
        benchmark::DoNotOptimize(route);
    }
    // Share of searches that gave a route: 384 found in 512 passes shows as 0.75. A change of this
    // value means the timings no longer compare the same work.
    state.counters["found"] = benchmark::Counter(static_cast<double>(found) / static_cast<double>(state.iterations()));
}

void BM_RouteDefaultCity(benchmark::State& state) { routes(state, defaultCity()); }
void BM_RouteGenerated49(benchmark::State& state) { routes(state, generatedNetwork(39)); }
BENCHMARK(BM_RouteDefaultCity)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RouteGenerated49)->Unit(benchmark::kMicrosecond);

// Obstacles of radius 1 to 2 m scattered 5 to 40 m ahead across 30 m, the same every run.
std::vector<Vector3> obstaclesAhead(int count) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> across(-15.0f, 15.0f), ahead(5.0f, 40.0f), radius(1.0f, 2.0f);
    std::vector<Vector3> out;
    // The y component carries the radius, not a height, and both benchmarks below read it that
    // way. With the seed fixed and three draws per obstacle, the 8 obstacles of one case are the
    // first 8 of the 32 in the next.
    for (int i = 0; i < count; ++i) out.push_back(Vector3{across(rng), radius(rng), ahead(rng)});
    return out;
}

void BM_PlannerPlan(benchmark::State& state) {
    const std::vector<Vector3> obstacles = obstaclesAhead(static_cast<int>(state.range(0)));
    BotPathPlanner planner;
    float x = 0.0f, z = 0.0f;
    for (auto _ : state) {
        // Target, obstacles and plan are all repeated in each pass, so the time includes handing
        // over the obstacles. The planner object itself is kept between passes.
        planner.setTarget(0.0f, 0.0f, 0.0f, 50.0f, 1.5f, 0.0f, 0);
        for (const Vector3& o : obstacles) planner.addObstacle(o.x, o.z, 0.0f, 0.0f, o.y);
        planner.plan(0.0f, 1.0f, &x, &z);
        benchmark::DoNotOptimize(x);
        benchmark::DoNotOptimize(z);
    }
}
BENCHMARK(BM_PlannerPlan)->Arg(0)->Arg(8)->Arg(32);

void BM_DriveToPoint(benchmark::State& state) {
    QuietLink link;
    BotDriver bot;
    bot.link = &link;
    bot.engineRunning = 1;
    bot.driveLayout = 4;
    BotSteering steering;
    BotCarState car;
    car.gear = 2;
    car.dt = 1.0f / 30.0f;
    car.speed = 10.0f;
    car.forward = Vector3{0.0f, 0.0f, 1.0f};
    car.velocityDir = car.forward;
    for (BotWheelState& w : car.wheels) w.load = w.grip = 1.0f;
    const std::vector<Vector3> at = obstaclesAhead(static_cast<int>(state.range(0)));
    // Records and bodies get their full size before the loop, because sensed keeps pointers to
    // their elements; growing either vector later could move them and leave those pointers
    // dangling.
    std::vector<AvoidanceRecord> records(at.size());
    std::vector<AvoidanceBody> bodies(at.size());
    std::vector<SensedObstacle> sensed;
    for (std::size_t i = 0; i < at.size(); ++i) {
        bodies[i].position = Vector3{at[i].x, 0.5f, at[i].z};
        bodies[i].rotation.identity();
        records[i].kind = kAvoidStatic;
        records[i].addPoint(bodies[i], Vector3{0.0f, 0.0f, 0.0f}, at[i].y, 1.0f);
        sensed.push_back(SensedObstacle{&records[i], &bodies[i]});
    }
    for (auto _ : state) {
        // Only the clock moves on, by one step of 1/30 s. The car and the obstacles stay where
        // they are, while bot and steering keep their state from call to call.
        link.clock += car.dt;
        benchmark::DoNotOptimize(BotAI::driveToPoint(bot, steering, car, sensed, 0.0f, 60.0f, 0.0f, 0.0f, 0.0f, 15.0f));
    }
}
BENCHMARK(BM_DriveToPoint)->Arg(0)->Arg(8)->Arg(32);

}  // namespace
