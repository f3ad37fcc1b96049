// The bots' AI per frame: one racing bot's mode step (route following with its traffic queries,
// planning and the driver's closed forms) on a route across the default city, alone and as one of
// 20 bots among the city's 50 traffic agents, each frame the traffic's frame and then the 20
// steps. The cars are states moved along their routes, not physics: the car's own step is the
// vehicles' benchmark.
#include "bench/quiet_link.h"
#include "bench/traffic_city.h"
#include "world/ai/ai_modes.h"
#include "world/routes/route_finder.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

using traffic_city::City;

// A bot racing between two crossings of the city, its car put each frame where its speed takes it
// along its route.
struct RacingBot {
    RacingBot(const TrafficManager& tm, QuietLink* link, const Vector3& from, const Vector3& to) {
        brain.driver.link = link;
        brain.driver.engineRunning = 1;
        brain.driver.driveLayout = 4;
        BotAI::startRace(brain, &tm, &from, to, false);
        brain.driver.launching = false;
        car.gear = 3;
        car.dt = traffic_city::kFrame;
        car.speed = 12.0f;
        car.position = from;
        for (BotWheelState& w : car.wheels) w.load = w.grip = 1.0f;
    }
    void step(const TrafficManager& tm) {
        BotAI::modeStep(brain, car, &tm, sensed, [] { return 0; });
        if (!brain.route) return;
        float s = 0.0f, lateral = 0.0f;
        brain.route->project(car.position.x, car.position.z, &s, &lateral);
        s -= car.speed * car.dt;
        if (s < 1.0f) s = brain.route->length - 1.0f;  // round again
        const Vector3 back = brain.route->directionAt(s);
        car.position = brain.route->centerAt(s);
        car.forward = car.velocityDir = Vector3{-back.x, 0.0f, -back.z};
    }
    BotBrain brain;
    BotCarState car;
    std::vector<SensedObstacle> sensed;
};

std::vector<std::unique_ptr<RacingBot>> racers(const TrafficManager& tm, QuietLink* link, int count) {
    const RoadNetwork& net = tm.network;
    std::vector<std::unique_ptr<RacingBot>> bots;
    for (int i = 0; bots.size() < static_cast<std::size_t>(count) && i < 1000; ++i) {
        const RoadSegment& a = net.roads[static_cast<std::size_t>(i * 7) % net.roads.count];
        const RoadSegment& b = net.roads[static_cast<std::size_t>(i * 13 + 5) % net.roads.count];
        if (&a == &b) continue;
        auto bot = std::make_unique<RacingBot>(tm, link, a.path.centerAt(0.5f * a.path.length),
                                               b.path.centerAt(0.5f * b.path.length));
        bot->step(tm);  // the route search of the first step
        if (bot->brain.route) bots.push_back(std::move(bot));
    }
    return bots;
}

void BM_BotRaceStep(benchmark::State& state) {
    City city;
    QuietLink link;
    std::vector<std::unique_ptr<RacingBot>> bots = racers(*city.tm, &link, 1);
    if (bots.empty()) return state.SkipWithError("no route");
    for (auto _ : state) {
        link.clock += traffic_city::kFrame;
        bots[0]->step(*city.tm);
    }
}
BENCHMARK(BM_BotRaceStep)->Unit(benchmark::kMicrosecond);

void BM_TwentyBotsAmongFiftyCarsFrame(benchmark::State& state) {
    City city;
    for (int i = 0; i < 60 * 60; ++i) city.frame(true);  // a minute to spread out
    QuietLink link;
    std::vector<std::unique_ptr<RacingBot>> bots = racers(*city.tm, &link, 20);
    if (bots.size() < 20) return state.SkipWithError("too few routes");
    for (auto _ : state) {
        link.clock += traffic_city::kFrame;
        city.frame(true);
        for (auto& b : bots) b->step(*city.tm);
    }
    state.counters["materialised"] = static_cast<double>(city.tm->activeAgents.size());
}
BENCHMARK(BM_TwentyBotsAmongFiftyCarsFrame)->Unit(benchmark::kMicrosecond);

// The same frame without the bots, side by side: what the 20 bots add is the difference.
void BM_FiftyCarsFrameWithoutBots(benchmark::State& state) {
    City city;
    for (int i = 0; i < 60 * 60; ++i) city.frame(true);
    for (auto _ : state) city.frame(true);
}
BENCHMARK(BM_FiftyCarsFrameWithoutBots)->Unit(benchmark::kMicrosecond);

}  // namespace
