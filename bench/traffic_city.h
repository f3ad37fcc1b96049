// The default city (content/world/city.layout) with 50 agents driving its lanes, crossings and
// light crossings, as the traffic benchmarks run it; cars are bare run-time nodes.
#pragma once

#include "resources/resource_engine.h"
#include "resources/runtime_nodes.h"
#include "tests/support/file_layer.h"
#include "tests/world/content/default_layout.h"
#include "tools/city_layout.h"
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

namespace traffic_city {

// A City builds a running traffic world and steps it a frame at a time. Its constructor turns the
// layout into a road network image, loads that into a TrafficManager, binds a node to each road
// and crossing and adds the agents. The manager reaches its cars through the installed NodeCars,
// which makes and destroys real nodes but leaves moving and placing them empty, so the figures are
// mostly the traffic's own work. The resource engine and the installed cars are global, so only
// one City may live at a time.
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
    // The pose is used for nothing else; this keeps the compiler from dropping the work that made
    // it.
    void drive(const ResourceRef&, const TrafficCarPose& pose) override { benchmark::DoNotOptimize(pose); }
    void impact(const ResourceRef&) override {}
};

inline constexpr float kFrame = 1.0f / 60.0f;

// count agents of the car type on random roads, 10 to 15 m/s.
inline void addAgents(TrafficManager& tm, const ResourceRef& carType, int count = 50) {
    // A create that returns null uses up a try, so the loop ends after 1000 tries even if fewer
    // than count agents were made.
    for (int made = 0, tries = 0; made < count && tries < 1000; ++tries) {
        // The remainder needs a network with at least one road.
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
inline void enterFolder() {
    static bool entered = false;
    if (entered) return;
    entered = true;
    // The process id in the name keeps benchmarks running at the same time out of each other's
    // files.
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
        // The fixed seed makes the random draws for roads and speeds repeat from one City to the
        // next.
        std::srand(3);
        std::string error;
        readDefaultCityLayout(&layout, &error);
        const std::string image = writeRoadNetwork(cityRoadNetwork(layout));
        tm = std::make_unique<TrafficManager>();
        tm->load(reinterpret_cast<const std::uint8_t*>(image.data()), image.size(), "city.roads");
        tm->start(0.0f);
        // node() below returns references into refs, which a reallocation would leave dangling.
        // The space is exact: one for each road, crossing and light crossing, and one for the car
        // type. Another node needs a larger reserve.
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
    // The manager goes first, while the nodes bound to its roads and the installed cars still
    // exist. The nodes follow, then the cars are uninstalled before the member dies, and the
    // engine closes last.
    ~City() {
        tm.reset();
        for (ResourceRef& r : refs) r.destroy();
        installTrafficCars(nullptr);
        resourceEngine().destroyRoot();
        resourceEngine().deinit();
    }
    // One frame as the ground runs it; the road pieces in view keep their lanes on.
    void frame(bool allInView) {
        // Time moves by a fixed step and not by the clock, so 600 frames are 10 s of traffic
        // however long they take.
        now += kFrame;
        tm->now = now;
        // The viewer circles the city's centre at half the width of the grid, one turn in 120 s,
        // or 7200 frames. With 5 columns 100 m apart the radius would be 200 m.
        const float ring = 0.5f * layout.spacing * static_cast<float>(layout.columns - 1);
        const float angle = now * 2.0f * 3.14159265f / 120.0f;
        const Vector3 viewer{ring * std::cos(angle), 0.0f, ring * std::sin(angle)};
        for (RoadSegment& r : tm->network.roads) {
            // A road's distance is taken from the midpoint of its ends, and squares are compared
            // to save the root.
            const float x = 0.5f * (r.pointA.x + r.pointB.x) - viewer.x, z = 0.5f * (r.pointA.z + r.pointB.z) - viewer.z;
            if (allInView || x * x + z * z < 200.0f * 200.0f) r.activateLanes();
        }
        tm->frame(now);
        tm->processSpawnQueue(1, &viewer);
        // The cars' own update steps their agents as well; the traffic frame did it already.
        for (TrafficAgent* a : tm->activeAgents) a->syncToCar();
    }
};

}  // namespace traffic_city
