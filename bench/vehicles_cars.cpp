// Car objects of a car type read from its definition, as the game makes them, on a flat ground:
// one car's control and drive calls through the world's passes (its native type's control and
// drive slots), and 50 cars driving at full throttle through the whole path (the control pass,
// then one world step with the drive pass, the struts' touches and the tyre forces), per physics
// step.
#include "framework/objects/game_object.h"
#include "framework/objects/game_type.h"
#include "framework/world/game_world.h"
#include "physics/physics_world.h"
#include "render/scene/scene_hooks.h"
#include "resources/resource_engine.h"
#include "tests/support/file_layer.h"
#include "tools/pack_writer.h"
#include "tools/physics_scenes.h"
#include "vehicles/car/car_instance.h"
#include "vehicles/types/part_type.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// A 1,000 kg front-driven car on four wheels, forward -z.
const char* const kCar =
    "body 0 0.55 0  0 0 0  1000 box 0.85 0.3 1.95\n"
    "center 0 -0.12 0\n"
    "type 16 sphere 0.3\nspring 0.22 0.07 0.35\nwheel -0.72 0.3 -1.25  0 0 0  1 1 1\n"
    "type 16 sphere 0.3\nspring 0.22 0.07 0.35\nwheel 0.72 0.3 -1.25  0 0 0  1 1 1\n"
    "type 16 sphere 0.3\nspring 0.22 0.07 0.35\nwheel -0.72 0.3 1.2  0 0 0  0 0 1 1\n"
    "type 16 sphere 0.3\nspring 0.22 0.07 0.35\nwheel 0.72 0.3 1.2  0 0 0  0 0 1 1\n"
    "rollbar 0 1 9000 400\nrollbar 2 3 6000 300\n"
    "enginepower 160 6 0.0001 0.03 1000 50\n"
    "torque 6 800:0.55 2000:0.8 3500:1.0 4800:0.95 6000:0.8 6800:0\n"
    "ratios 5 3.45 1.95 1.3 0.97 0.8\nrearendratio 4.06\nclutch 2500\nbrakepower 600 600\n"
    "maxsteer 0.62 2.45\ndriver 0 1\n";

// The world: the resource engine with the game-object kinds, the physics, the car type in a pack,
// a flat mesh ground and the cars on it in the world's control and drive lists.
struct CarWorld {
    scene::Scene s;
    ResourceRef type;
    std::vector<GameInstanceNode*> cars;

    explicit CarWorld(int count) {
        std::filesystem::path folder = std::filesystem::temp_directory_path() / ("cars_bench_" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        std::filesystem::current_path(folder);
        startFileLayer();
        installSceneHooks();
        s.start();
        physicsWorld().init();
        registerVehicleTypes();
        std::ofstream("car1.cfg") << kCar;
        PackWriter w;
        PackNodeRecord n;
        n.id = 1;
        n.type = static_cast<std::uint8_t>(U_TGAME);
        n.alias = "car";
        n.data = "native car car1.cfg\n";
        w.addNode(n);
        w.writeFile("cars_bench.rpk");
        s.cells(10, 25.0f);
        s.floor(0.0f, 150.0f);
        type.bindTyped(resourceEngine().idOf("cars_bench.rpk", 1), U_TGAME);
        for (int i = 0; i < count; ++i) {
            const std::string at = std::to_string((static_cast<float>(i % 10) - 4.5f) * 6.0f) + ",0.25," +
                                   std::to_string((static_cast<float>(i / 10) - 2.0f) * 20.0f) + ",0,0,0";
            GameInstanceNode* o = createGameInstanceNode(scene::refTo(s.world), type, at.c_str(), "car");
            CarInstance* c = o ? static_cast<CarInstance*>(o->payload.nativeInstance) : nullptr;
            if (!c) continue;
            scene::Scene::file(o);
            gameWorld().addToList(scene::refTo(o), kWantsControl);
            gameWorld().addToList(scene::refTo(o), kWantsDrive);
            c->drive.flags = (c->drive.flags & ~kCarSemiAutomatic) | kCarAutomatic | kCarNoWear;
            DriverInputs in;
            in.throttle = 1.0f;
            setDriverInputs(c, in);
            cars.push_back(o);
        }
    }
    ~CarWorld() {
        for (GameInstanceNode* o : cars) {
            gameWorld().removeFromList(scene::refTo(o), kWantsControl);
            gameWorld().removeFromList(scene::refTo(o), kWantsDrive);
        }
        type.release();
        s.stop();
        gameWorld().clear();
        physicsWorld().shutdown();
        registerVehicleTypes(false);
        uninstallSceneHooks();
        stopFileLayer();
    }
    CarInstance* car(int i) const { return static_cast<CarInstance*>(cars[static_cast<std::size_t>(i)]->payload.nativeInstance); }
    // One frame: the control pass, then one world step.
    void frame() {
        for (GameInstanceNode* o : cars) gameWorld().controlObject(scene::kStep, scene::refTo(o));
        scene::Scene::frame();
    }
    float meanSpeed() const {
        float v = 0.0f;
        for (std::size_t i = 0; i < cars.size(); ++i) v += vec::length(car(static_cast<int>(i))->topBody()->currentState().velocity);
        return cars.empty() ? 0.0f : v / static_cast<float>(cars.size());
    }
};

// One rolling car's control call and drive call, each through the world as its passes make them.
void OneCarControlAndDrive(benchmark::State& state) {
    CarWorld world(1);
    for (int i = 0; i < 100; ++i) world.frame();  // rolling, in gear
    const ResourceRef car = scene::refTo(world.cars[0]);
    const bool drive = state.range(0) == 1;
    for (auto _ : state) {
        if (drive) gameWorld().driveObject(scene::kStep, car);
        else gameWorld().controlObject(scene::kStep, car);
    }
    state.SetLabel(drive ? "drive" : "control");
}

// 50 cars from rest at full throttle for 2 s, per physics step.
void FiftyCarObjectsOnFlatGround(benchmark::State& state) {
    constexpr int kSteps = 100;
    for (auto _ : state) {
        state.PauseTiming();
        auto* world = new CarWorld(50);
        state.ResumeTiming();
        for (int i = 0; i < kSteps; ++i) world->frame();
        state.PauseTiming();
        state.counters["car_speed"] = world->meanSpeed();
        delete world;
        state.ResumeTiming();
    }
    state.counters["per_step"] =
        benchmark::Counter(static_cast<double>(kSteps), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(OneCarControlAndDrive)->Arg(0)->Arg(1)->Unit(benchmark::kNanosecond);
BENCHMARK(FiftyCarObjectsOnFlatGround)->Unit(benchmark::kMillisecond);
