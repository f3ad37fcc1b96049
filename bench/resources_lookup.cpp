// Node lookup by id: answers from the 32-entry cache against searches of a tree of 10,000 nodes.
#include "resources/resource_engine.h"
#include "runtime/core/sync.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int kNodes = 10000;

// A tree like a loaded game's: 100 top-level branches of 100 nodes each.
void setUpOnce() {
    static bool done = false;
    if (done) return;
    done = true;
    initSemaphoreTable();
    ResourceEngine& e = resourceEngine();
    e.init();
    for (int b = 0; b < kNodes / 100; ++b) {
        ResourceDescriptor d;
        d.type = U_TEXTURE;
        d.id = static_cast<std::uint32_t>(b * 100 + 1);
        ResourceNode* branch = e.createNodeUnder(d.id, 0, d, nullptr, nullptr, 0);
        for (int i = 1; i < 100; ++i) {
            d.id = static_cast<std::uint32_t>(b * 100 + 1 + i);
            e.createNodeUnder(d.id, branch->id, d, branch, nullptr, 0);
        }
    }
}

// The same few ids again and again, as scripts re-bind their references every frame.
void LookupCached(benchmark::State& state) {
    setUpOnce();
    std::uint32_t ids[8] = {5, 505, 1005, 4005, 7005, 9005, 9905, 9999};
    int i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(resourceEngine().findNode(ids[i++ & 7], 0));
    state.SetItemsProcessed(state.iterations());
}

// More distinct ids than the cache holds: every lookup searches the tree.
void LookupSearched(benchmark::State& state) {
    setUpOnce();
    std::uint32_t id = 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(resourceEngine().findNode(id, 0));
        id = id % kNodes + 137;
        if (id > kNodes) id -= kNodes;
    }
    state.SetItemsProcessed(state.iterations());
}

// The typed search only enters branches of the type.
void LookupSearchedTyped(benchmark::State& state) {
    setUpOnce();
    std::uint32_t id = 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(resourceEngine().findNode(id, U_TEXTURE));
        id = id % kNodes + 137;
        if (id > kNodes) id -= kNodes;
    }
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(LookupCached);
BENCHMARK(LookupSearched);
BENCHMARK(LookupSearchedTyped);
