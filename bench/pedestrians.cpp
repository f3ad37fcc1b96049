// Pedestrians: the manager's frame of 100 walkers on ten linked pavement squares, with cars
// crossing them, against the city frame's 2 ms goal (which the traffic shares), and the same
// frame of 10 walkers beside it for the ratio.
#include "tools/walkway_writer.h"
#include "world/pedestrians/pedestrian_manager.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr float kFrame = 1.0f / 30.0f;
constexpr double kGoalSeconds = 0.002;

WalkwayData dataOf(const WalkwayRecord& r) {
    std::vector<std::uint8_t> bytes;
    WalkwayData data;
    const std::string letters = walkwayLetters(writeWalkwayBytes(r));
    decodeWalkwayLetters(letters.c_str(), &bytes, nullptr);
    readWalkwayData(bytes.data(), bytes.size(), &data, nullptr);
    return data;
}

void pedestrianFrame(benchmark::State& state) {
    const int perSquare = static_cast<int>(state.range(0));
    std::srand(1);
    PedestrianManager pm(0.0f);
    // 20 m squares in a row, each opening onto the next.
    pm.setDensity(1.0f, (static_cast<float>(perSquare) - 0.5f) / 400.0f);
    const ResourceRef none;
    for (int i = 1; i <= 10; ++i) {
        const std::int32_t sides[4] = {-1, i < 10 ? i + 1 : -1, -1, i > 1 ? i - 1 : -1};
        pm.addWalkway(i, dataOf(rectangleWalkway(i, 20.0f * static_cast<float>(i - 1), 0.0f, 0.0f, 0.0f, 0.0f, 20.0f,
                                                 20.0f, sides)),
                      none);
    }
    float now = 0.0f, carZ = -30.0f;
    for (auto _ : state) {
        now += kFrame;
        carZ = carZ > 50.0f ? -30.0f : carZ + 10.0f * kFrame;
        pm.clearObstacles();
        for (int c = 0; c < 3; ++c)
            pm.addObstacle(Vector3{30.0f + 60.0f * static_cast<float>(c), 0.0f, carZ}, Vector3{0.0f, 0.0f, 10.0f}, 3.0f);
        pm.update(now, 1);
        benchmark::DoNotOptimize(pm.walkerCount());
    }
    state.counters["walkers"] = pm.walkerCount();
    state.counters["of_2ms_goal"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kGoalSeconds,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(pedestrianFrame)->Arg(10)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
