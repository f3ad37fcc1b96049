// A frame of the game headless, simulation only: the default data (made from content/ by the
// build's own writer) started as the game main starts it, with the real physics and the vehicle and
// world types and a scene that draws nothing; GameInit's player drives the compact round in a
// circle on the city's ground (its keys: the throttle and full lock) with its chase camera
// behind it. Each
// iteration is one world frame: input, scripts, the control pass, the physics steps with the car's
// and the camera's drive steps, events and timers. The frame clock moves 20 ms a frame.
#include "framework/config_settings.h"
#include "framework/script_api/engine_values.h"
#include "framework/world/game_world.h"
#include "physics/physics_world.h"
#include "physics/service/physics_service.h"
#include "resources/frame_counter.h"
#include "resources/resource_engine.h"
#include "runtime/input/input.h"
#include "tests/platform/input_test_events.h"
#include "tests/support/file_layer.h"
#include "tools/content_writer.h"
#include "vehicles/car/car_instance.h"
#include "vehicles/types/part_type.h"
#include "world/world.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace {

double frameClock() {
    static double t = 0.0;
    return t += 0.005;  // read some four times a frame
}

// GameInit's car: the child of the city's ground that is a car.
CarInstance* findCar() {
    ResourceRef city;
    city.bindTyped(resourceEngine().idOf("world.rpk", 20), U_IGAME);
    for (ResourceNode* n = city.node() ? city.node()->firstChild() : nullptr; n; n = n->nextSibling()) {
        ResourceRef ref;
        ref.set(n);
        if (CarInstance* c = carOf(ref)) return c;
    }
    return nullptr;
}

// One game for the whole process, in a working folder of its own.
struct Game {
    SceneService scene;
    CarInstance* car = nullptr;
    bool ready = false;

    Game() {
        namespace fs = std::filesystem;
        const fs::path folder = fs::temp_directory_path() / ("game_frame_bench_" + std::to_string(::getpid()));
        fs::create_directories(folder);
        fs::current_path(folder);
        startFileLayer();
        std::string error;
        const fs::path content = fs::path(__FILE__).parent_path().parent_path() / "content";
        if (!writeDataFolder(content.string(), ".", &error)) {
            std::fprintf(stderr, "data: %s\n", error.c_str());
            return;
        }
        registerWorldTypes();
        registerVehicleTypes();
        physicsWorld().init();
        frameCounter = 1;
        resourceEngine().init();
        resourceEngine().registerPack("system.rpk");
        GameWorld& world = gameWorld();
        world.setScene(&scene);
        installPhysics(world);
        world.init();
        world.setClock(frameClock);
        Input::init();
        world.hooks.updateInput = [](float seconds) { Input::update(seconds); };
        world.beginRun();
        for (int i = 0; i < 100 && !car; ++i) {
            world.frame();
            car = findCar();
        }
        if (!car) return;
        // The player's keys: into first, then the throttle and full left lock, round and round.
        pushKey(SDL_SCANCODE_F, SDLK_f, true);
        for (int i = 0; i < 20; ++i) world.frame();
        pushKey(SDL_SCANCODE_F, SDLK_f, false);
        pushKey(SDL_SCANCODE_UP, SDLK_UP, true);
        pushKey(SDL_SCANCODE_LEFT, SDLK_LEFT, true);
        for (int i = 0; i < 250; ++i) world.frame();  // up to its speed on the circle
        ready = true;
    }
};

Game& game() {
    static Game g;
    return g;
}

void BM_GameFrameOnePlayerCar(benchmark::State& state) {
    Game& g = game();
    if (!g.ready) {
        state.SkipWithError("the game did not start with its car");
        return;
    }
    GameWorld& world = gameWorld();
    for (auto _ : state) world.frame();
    const BodyState& s = g.car->topBody()->currentState();
    state.counters["speed_m_s"] = std::sqrt(s.velocity.x * s.velocity.x + s.velocity.z * s.velocity.z);
}
BENCHMARK(BM_GameFrameOnePlayerCar)->Unit(benchmark::kMicrosecond);

}  // namespace
