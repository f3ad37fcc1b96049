// A car of 30 parts in the game world, per operation: assembling it (the car and its parts made
// and each installed on its slot by an "install" text command, as an installer sends it) and
// destroying it (the car and the parts on it, through the world's destroy queue). The car has a
// body and 30 slots; the parts a box body each and one slot; physics is the game's. Counters: the
// parts made and installed in the last pass, and the time per part.
#include "framework/world/events.h"
#include "framework/world/game_world.h"
#include "physics/service/physics_service.h"
#include "tests/framework/world_data.h"
#include "tests/support/file_layer.h"
#include "vehicles/parts/part_instance.h"
#include "vehicles/parts/part_natives.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

constexpr int kParts = 30;

struct PartWorld {
    SteppingScene scene;
    std::uint32_t car = 0, part = 0;

    PartWorld() {
        std::filesystem::path folder = std::filesystem::temp_directory_path() / ("parts_bench_" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        std::filesystem::current_path(folder);
        startFileLayer();
        resourceEngine().init();
        registerVehicleTypes();
        WorldData data;
        // The settings a car type reads.
        data.setConfig("int init = 80; float camera_look_ahead = 1.0; float camera_go_behind = 1.0; float camera_go_above = 1.0;"
                       " float camera_distance = 5.0; float camera_FOV = 1.0; float target_angle_weight = 1.0;"
                       " float camera_int_clipplane = 0.1; float camera_int_viewrange = 100.0;");
        part = data.addDataType("BenchPart", "native part part.cfg\n");
        car = data.addDataType("BenchCar", "native car car.cfg\n");
        std::ofstream("part.cfg") << "body 0 0 0  0 0 0  10 box 0.2 0.2 0.2\nslot 0 0 0  0 0 0  1\nattach " << part << " 0\n";
        std::ofstream out("car.cfg");
        out << "body 0 0 0  0 0 0  1000 box 1 0.5 2\n";
        for (int i = 0; i < kParts; ++i)
            out << "slot " << (i % 5) * 0.4 - 0.8 << " 0.5 " << (i / 5) * 0.6 - 1.5 << "  0 0 0  " << i + 1 << "\ncompatible "
                << part << " 0\n";
        out.close();
        data.write();
        gameWorld().hooks.registerPartNatives = registerPartNatives;
        installPhysics(gameWorld());
        WorldData::start(&scene);
    }
    static ResourceRef refTo(ResourceNode* n) {
        ResourceRef r;
        r.set(n);
        return r;
    }
    static GameInstanceNode* make(std::uint32_t type, const ResourceRef& parent) {
        ResourceRef t;
        t.bindTyped(type, U_TGAME);
        return createGameInstanceNode(parent, t, "0,0,0,0,0,0", "part");
    }
    // The car with every part on its slot; the parts installed.
    int assemble(ResourceRef& carRef) {
        carRef = refTo(make(car, gameWorld().rootObject()));
        const std::string install = "install 0 " + std::to_string(static_cast<std::int32_t>(carRef.id())) + " 0 " +
                                    std::to_string(static_cast<std::int32_t>(carRef.id())) + " 0";
        int installed = 0;
        for (int i = 0; i < kParts; ++i) {
            ResourceRef p = refTo(make(part, carRef));
            gameWorld().sendEvent(p, ResourceRef(), kEventText, EventParam::ofText(install.c_str()), nullptr);
            installed += gameWorld().getInfo(p, kQueryPartState, nullptr) == kPartInstalled;
        }
        return installed;
    }
    static void destroy(ResourceRef& carRef) {
        gameWorld().queueDestroy(carRef);
        gameWorld().processPending();
        carRef.release();
    }
};

PartWorld& world() {
    static PartWorld w;
    return w;
}

void report(benchmark::State& state, int installed) {
    state.SetItemsProcessed(state.iterations() * kParts);
    state.counters["installed"] = installed;
    state.counters["per_part"] = benchmark::Counter(static_cast<double>(state.iterations()) * kParts,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_AssembleCarOf30Parts(benchmark::State& state) {
    PartWorld& w = world();
    int installed = 0;
    for (auto _ : state) {
        ResourceRef car;
        installed = w.assemble(car);
        state.PauseTiming();
        PartWorld::destroy(car);
        state.ResumeTiming();
    }
    report(state, installed);
}
BENCHMARK(BM_AssembleCarOf30Parts)->Unit(benchmark::kMicrosecond);

void BM_DestroyCarOf30Parts(benchmark::State& state) {
    PartWorld& w = world();
    int installed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ResourceRef car;
        installed = w.assemble(car);
        state.ResumeTiming();
        PartWorld::destroy(car);
    }
    report(state, installed);
}
BENCHMARK(BM_DestroyCarOf30Parts)->Unit(benchmark::kMicrosecond);

}  // namespace
