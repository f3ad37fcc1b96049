// The dyno of one engine: the default engine's torque and power tables built from its cycle, per
// calculation, for 20, 50 and 100 table steps (step 404, 161 and 80 rpm up to 8081 rpm), without
// and with a nitro set. Counters: table entries, the cycles they took (set 0 and the nitro set)
// and the time per crank step (232 a cycle).
#include "vehicles/engine/dyno_engine.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

void DynoCalculation(benchmark::State& state) {
    const float steps = static_cast<float>(state.range(0));
    const float nitro = state.range(1) ? 1.5f : 1.0f;
    DynoEngine engine;
    std::int64_t before = 0, cycles = 0;
    for (auto _ : state) {
        before = engine.cyclesSimulated;
        engine.setDefaults();
        engine.updateMixture();
        engine.updateGeometry();
        DynoSummary summary;
        if (!engine.calculate(steps, 0.0f, nitro, 1.0f, &summary)) state.SkipWithError("refused");
        benchmark::DoNotOptimize(engine.torqueTable[0].data());
        cycles = engine.cyclesSimulated - before;
    }
    state.counters["entries"] = static_cast<double>(engine.torqueTable[0].size());
    state.counters["cycles"] = static_cast<double>(cycles);
    state.counters["per_crank_step"] = benchmark::Counter(static_cast<double>(cycles) * 232.0,
                                                          benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

}  // namespace

// Arguments: table steps; 1 with a nitro set.
BENCHMARK(DynoCalculation)->Args({20, 0})->Args({50, 0})->Args({100, 0})->Args({50, 1})->Unit(benchmark::kMillisecond);
