// A city frame of the traffic: the default city (content/world/city.layout) with 50 agents driving
// its lanes, crossings and light crossings, each agent's car moved every frame, against the goal
// of 2 ms for the whole simulation of a frame. Two cases: every lane in view (all 50 agents
// materialised and stepped each frame, the worst case) and a viewer going round the city (agents
// materialising, parking and taking their cars again as it passes, the rest moved by lane events).
// Cars are bare run-time nodes there. A third case runs the game world's whole frame on the default
// data with the default car, the compact, as the traffic's cars: physics, scripts, the ground's
// traffic and the cars' own updates, every road piece seen, so that all 50 agents drive real cars, beside the same frame without
// traffic
// (counter: the traffic's share of the frame, the ground's smoothed stopwatch, ms).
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

class NodeCars final : public TrafficCars {
public:
    bool create(const ResourceRef&, const ResourceRef&, const char*, ResourceRef* out) override {
        out->set(createRuntimeNode(ResourceRef(), U_TROBJECT, 0, "traffic_car", nullptr, 0));
        return out->node() != nullptr;
    }
    void destroy(const ResourceRef& car) override { car.destroy(); }
    void moveUnder(const ResourceRef&, const ResourceRef&) override {}
    void tellAgent(const ResourceRef&, TrafficAgent*) override {}
    void giveVariant(const ResourceRef&, int) override {}
    int worth(const ResourceRef&) override { return 100; }
    bool dimensions(const ResourceRef&, TrafficCarBox*) override { return false; }
    void place(const ResourceRef&, const Vector3&, const Ypr&) override {}
    void stow(const ResourceRef&, const Vector3&) override {}
    void drive(const ResourceRef&, const TrafficCarPose& pose) override { benchmark::DoNotOptimize(pose); }
    void impact(const ResourceRef&) override {}
};

constexpr float kFrame = 1.0f / 60.0f;

// count agents of the car type on random roads, 10 to 15 m/s.
void addAgents(TrafficManager& tm, const ResourceRef& carType, int count = 50) {
    for (int made = 0, tries = 0; made < count && tries < 1000; ++tries) {
        RoadSegment* road = &tm.network.roads[static_cast<std::size_t>(std::rand()) % tm.network.roads.count];
        if (TrafficAgent* a = TrafficAgent::create(road, 1.0f, 2.6f, 3.0f, 1.0f)) {
            a->desiredSpeed = 10.0f + static_cast<float>(std::rand() % 50) / 10.0f;
            a->acceleration = 2.0f;
            a->carType = carType;
            a->refreshCar();
            ++made;
        }
    }
}

// The bench's own folder, made the working folder once, with the file layer over it.
void enterFolder() {
    static bool entered = false;
    if (entered) return;
    entered = true;
    const auto folder = std::filesystem::temp_directory_path() / ("traffic_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::filesystem::current_path(folder);
    startFileLayer();
}

struct City {
    NodeCars cars;
    CityLayout layout;
    std::unique_ptr<TrafficManager> tm;
    std::vector<ResourceRef> refs;
    float now = 0.0f;

    City() {
        enterFolder();
        resourceEngine().init();
        installTrafficCars(&cars);
        std::srand(3);
        std::string error;
        readDefaultCityLayout(&layout, &error);
        const std::string image = writeRoadNetwork(cityRoadNetwork(layout));
        tm = std::make_unique<TrafficManager>();
        tm->load(reinterpret_cast<const std::uint8_t*>(image.data()), image.size(), "city.roads");
        tm->start(0.0f);
        refs.reserve(tm->network.roads.count + tm->network.crossings.count + tm->network.lightCrossings.count + 1);
        const auto node = [this](const char* name) -> const ResourceRef& {
            refs.emplace_back();
            refs.back().set(createRuntimeNode(ResourceRef(), U_TROBJECT, 0, name, nullptr, 0));
            return refs.back();
        };
        for (RoadSegment& r : tm->network.roads) r.bind(node("road"));
        for (RoadCross& c : tm->network.crossings) c.bind(node("crossing"));
        for (LightCross& c : tm->network.lightCrossings) c.bind(node("lights"));
        addAgents(*tm, node("car type"));
    }
    ~City() {
        tm.reset();
        for (ResourceRef& r : refs) r.destroy();
        installTrafficCars(nullptr);
        resourceEngine().destroyRoot();
        resourceEngine().deinit();
    }
    // One frame as the ground runs it; the road pieces in view keep their lanes on.
    void frame(bool allInView) {
        now += kFrame;
        tm->now = now;
        const float ring = 0.5f * layout.spacing * static_cast<float>(layout.columns - 1);
        const float angle = now * 2.0f * 3.14159265f / 120.0f;
        const Vector3 viewer{ring * std::cos(angle), 0.0f, ring * std::sin(angle)};
        for (RoadSegment& r : tm->network.roads) {
            const float x = 0.5f * (r.pointA.x + r.pointB.x) - viewer.x, z = 0.5f * (r.pointA.z + r.pointB.z) - viewer.z;
            if (allInView || x * x + z * z < 200.0f * 200.0f) r.activateLanes();
        }
        tm->frame(now);
        tm->processSpawnQueue(1, &viewer);
        // The cars' own update steps their agents as well; the traffic frame did it already.
        for (TrafficAgent* a : tm->activeAgents) a->syncToCar();
    }
};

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
