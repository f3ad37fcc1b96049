// A city frame of the traffic: the default city (content/world/city.layout) with 50 agents driving
// its lanes, crossings and light crossings, each agent's car moved every frame, against the goal
// of 2 ms for the whole simulation of a frame. Two cases: every lane in view (all 50 agents
// materialised and stepped each frame, the worst case) and a viewer going round the city (agents
// materialising, parking and taking their cars again as it passes, the rest moved by lane events).
// Cars are bare run-time nodes there (bench/traffic_city.h). A third case runs the game world's
// whole frame on the default data with the default car, the compact, as the traffic's cars:
// physics, scripts, the ground's traffic and the cars' own updates, every road piece seen, so that
// all 50 agents drive real cars, beside the same frame without traffic (counter: the traffic's
// share of the frame, the ground's smoothed stopwatch, ms).
#include "bench/traffic_city.h"
#include "framework/config_settings.h"
#include "framework/objects/game_object.h"
#include "framework/world/game_world.h"
#include "physics/instance/physics_instance.h"
#include "physics/physics_world.h"
#include "physics/service/physics_service.h"
#include "resources/frame_counter.h"
#include "resources/resource_engine.h"
#include "resources/runtime_nodes.h"
#include "tests/support/file_layer.h"
#include "tests/world/content/default_layout.h"
#include "tools/city_layout.h"
#include "tools/content_writer.h"
#include "vehicles/types/part_type.h"
#include "world/ground/ground_type.h"
#include "world/roads/road_type.h"
#include "world/world.h"
#include "world/traffic/traffic_agent.h"
#include "world/traffic/traffic_cars.h"
#include "world/traffic/traffic_manager.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using traffic_city::addAgents;
using traffic_city::City;
using traffic_city::enterFolder;

void cityFrame(benchmark::State& state, bool allInView) {
    City city;
    for (int i = 0; i < 60 * 60; ++i) city.frame(allInView);  // a minute to spread out
    for (auto _ : state) city.frame(allInView);
    state.counters["materialised"] = static_cast<double>(city.tm->activeAgents.size());
    state.counters["agents"] = static_cast<double>(city.tm->liveAgents());
}

void BM_CityFrame50AgentsAllInView(benchmark::State& state) { cityFrame(state, true); }
void BM_CityFrame50AgentsViewerGoingRound(benchmark::State& state) { cityFrame(state, false); }

// The game world over the default data, made from content/ here, as the game main starts it.
struct RealCity {
    SceneService noScene;  // nothing drawn
    ResourceRef city, carType;
    GroundInstance* ground = nullptr;
    std::vector<GameInstanceNode*> pieces;
    Vector3 viewer{0.0f, 0.0f, 0.0f};
    bool ready = false;

    static double clock() {
        static double t = 0.0;
        return t += 1.0 / 240.0;  // a frame reads the clock four times: 60 frames a second
    }
    explicit RealCity(int agents) {
        enterFolder();
        std::string error;
        const std::filesystem::path content = std::filesystem::path(__FILE__).parent_path().parent_path() / "content";
        if (!writeDataFolder(content, ".", &error)) return;
        registerWorldTypes();
        physicsWorld().init();
        registerPhysicsInstanceNodes();
        registerVehicleTypes();
        frameCounter = 1;
        engineSettings() = EngineSettings{};
        resourceEngine().init();
        resourceEngine().registerPack("system.rpk");
        GameWorld& world = gameWorld();
        world.setScene(&noScene);
        world.init();
        world.setPhysics(&physicsService());
        world.setClock(clock);
        resourceEngine().registerPack("world.rpk");
        resourceEngine().registerPack("cars.rpk");
        city.bindTyped(resourceEngine().idOf("world.rpk", 20), U_IGAME);
        if (!city.fetch(kUseLoadNow | 1u, 1.0f, 0.0f, 0.0f)) return;
        ground = static_cast<GroundInstance*>(static_cast<GameInstanceNode*>(city.node())->payload.nativeInstance);
        if (!ground || !ground->trafficManager) return;
        for (ResourceNode* n = city.node()->firstChild(); n; n = n->nextSibling()) {
            if (n->type != U_IGAME || !n->fetch(kUseLoadNow | kUseNoUpdate, 1.0f, 0.0f, 0.0f)) continue;
            auto* payload = &static_cast<GameInstanceNode*>(n)->payload;
            if (payload->gameType.id() == static_cast<std::uint32_t>(roadTypeId()) && payload->nativeInstance)
                pieces.push_back(static_cast<GameInstanceNode*>(n));
        }
        carType.bindTyped(resourceEngine().idOf("cars.rpk", 401), U_TGAME);
        TrafficManager& tm = *ground->trafficManager;
        std::srand(3);
        addAgents(tm, carType, agents);
        ready = true;
    }
    ~RealCity() {
        pieces.clear();
        city.release();
        carType.release();
        GameWorld& world = gameWorld();
        world.release();
        resourceEngine().destroyRoot();
        world.clear();
        world.processPending();
        world.setScene(nullptr);
        world.setPhysics(nullptr);
        world.setClock(nullptr);
        resourceEngine().deinit();
        registerVehicleTypes(false);
        physicsWorld().shutdown();
        registerWorldTypes(false);
    }
    void frame() {
        gameWorld().listenerPosition = viewer;
        for (GameInstanceNode* p : pieces) {
            p->setKeepDetail(1.0f);
            resourceEngine().requestUpdate(p, 1.0f, 0.0f, 20.0f);
        }
        gameWorld().frame();
    }
};

// The argument: the agents; 0 is the frame of the world and its city without traffic.
void BM_CityFrameRealCars(benchmark::State& state) {
    RealCity city(static_cast<int>(state.range(0)));
    if (!city.ready) {
        state.SkipWithError("the default data's city did not load");
        return;
    }
    for (int i = 0; i < 60 * 20; ++i) city.frame();  // twenty seconds: every agent has its car
    double traffic = 0.0;
    std::int64_t frames = 0;
    for (auto _ : state) {
        city.frame();
        traffic += city.ground->trafficTime;
        ++frames;
    }
    const TrafficManager& tm = *city.ground->trafficManager;
    state.counters["materialised"] = static_cast<double>(tm.activeAgents.size());
    state.counters["agents"] = static_cast<double>(tm.liveAgents());
    state.counters["traffic_ms"] = frames ? 1000.0 * traffic / static_cast<double>(frames) : 0.0;
}

BENCHMARK(BM_CityFrame50AgentsAllInView)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CityFrame50AgentsViewerGoingRound)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CityFrameRealCars)->Arg(0)->Arg(50)->Unit(benchmark::kMicrosecond);

}  // namespace
