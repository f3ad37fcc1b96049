// The game world: frames of a world of 1,000 scripted objects that tick by timers and tell their
// neighbours by events, and the cost of one event and of one timer, to a script and to a native
// type. The world is the framework tests' (tests/framework/world_data.h): a "system.rpk" made with
// the pack writer, script classes compiled by the VM, started as the game starts it, on a clock
// that moves 1/60 s a frame, in a working folder of the process's own.
#include "framework/world/game_world.h"
#include "tests/framework/world_data.h"
#include "tests/support/file_layer.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include <unistd.h>

namespace {

// Takes every event and does nothing with it.
class QuietType : public Gametype {
public:
    static Gametype* make(const char*, GameType*) { return new QuietType; }
    int handleEvent(InstanceData*, const ResourceRef&, int, const EventParam&) override { return 1; }
};

const char* const kTicker = "class Ticker extends GameType {\n"
                            "  static Ticker last;\n"
                            "  static int made;\n"
                            "  Ticker previous;\n"
                            "  int ticks;\n"
                            "  int heard;\n"
                            "  Ticker(int id) {\n"
                            "    previous = last;\n"
                            "    last = this;\n"
                            "    setEventMask(16 + 128);\n"
                            "    addTimer(0.05 + 0.001 * (made % 50), made);\n"
                            "    made = made + 1;\n"
                            "  }\n"
                            "  void handleEvent(GameRef sender, int kind, int param) {\n"
                            "    ticks = ticks + 1;\n"
                            "    addTimer(0.05, param);\n"
                            "    if (previous != null) previous.queueEvent(this, 16, \"tick\");\n"
                            "  }\n"
                            "  void handleEvent(GameRef sender, int kind, String text) {\n"
                            "    heard = heard + 1;\n"
                            "  }\n"
                            "}\n";

const char* const kSink = "class Sink extends GameType {\n"
                          "  int events;\n"
                          "  Sink(int id) { setEventMask(-1); }\n"
                          "  void handleEvent(GameRef sender, int kind, int param) { events = events + 1; }\n"
                          "  void handleEvent(GameRef sender, int kind, String text) { events = events + 1; }\n"
                          "}\n";

// One world for the whole process.
struct BenchWorld {
    SteppingScene scene;
    std::uint32_t ticker = 0, sink = 0, quiet = 0;

    BenchWorld() {
        std::filesystem::path folder = std::filesystem::temp_directory_path() / ("world_bench_" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        std::filesystem::current_path(folder);
        startFileLayer();
        resourceEngine().init();
        WorldData data;
        ticker = data.addType("Ticker", kTicker);
        sink = data.addType("Sink", kSink);
        quiet = data.addDataType("Quiet", "native trigger\n");
        data.write();
        WorldData::start(&scene);
        gameWorld().vm()->setClock(testMs);
        setGametypeFactory("trigger", QuietType::make);
        gameWorld().beginRun();
    }
    GameInstanceNode* spawn(std::uint32_t type) {
        ResourceRef t;
        t.bindTyped(type, U_TGAME);
        GameInstanceNode* o = createGameInstanceNode(gameWorld().rootObject(), t, "", nullptr);
        if (type != ticker) GameRef::setEventMask(BenchWorld::refTo(o), 0xFFFFFFFF);
        return o;
    }
    static ResourceRef refTo(ResourceNode* n) {
        ResourceRef r;
        r.set(n);
        return r;
    }
};

BenchWorld& world() {
    static BenchWorld w;
    return w;
}

void BM_WorldFrame1000Objects(benchmark::State& state) {
    BenchWorld& w = world();
    std::vector<ResourceRef> objects;
    for (int i = 0; i < 1000; ++i) objects.push_back(BenchWorld::refTo(w.spawn(w.ticker)));
    for (auto _ : state) gameWorld().frame();
    state.SetItemsProcessed(state.iterations());
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["timers/frame"] = static_cast<double>(gameWorld().timerCount);
    for (ResourceRef& r : objects) gameWorld().queueDestroy(r);
    gameWorld().processPending();
}
BENCHMARK(BM_WorldFrame1000Objects)->Unit(benchmark::kMillisecond);

void eventTo(benchmark::State& state, std::uint32_t type) {
    BenchWorld& w = world();
    ResourceRef target = BenchWorld::refTo(w.spawn(type));
    ResourceRef sender = BenchWorld::refTo(w.spawn(w.quiet));
    EventParam text = EventParam::ofText("look 1 2 3");
    for (auto _ : state) gameWorld().sendEvent(target, sender, 16, text, nullptr);
    state.SetItemsProcessed(state.iterations());
    gameWorld().queueDestroy(target);
    gameWorld().queueDestroy(sender);
    gameWorld().processPending();
    // What the script handlers left for the collector.
    gameWorld().vm()->gc();
    gameWorld().vm()->runFinalization();
    gameWorld().vm()->flushDeleteList();
}
void BM_EventToScript(benchmark::State& state) { eventTo(state, world().sink); }
void BM_EventToNativeType(benchmark::State& state) { eventTo(state, world().quiet); }
BENCHMARK(BM_EventToScript);
BENCHMARK(BM_EventToNativeType);

// Timers of 1,000 objects fired in one pass: the cost of adding and firing one.
void timersTo(benchmark::State& state, std::uint32_t type) {
    BenchWorld& w = world();
    std::vector<ResourceRef> objects;
    for (int i = 0; i < 1000; ++i) objects.push_back(BenchWorld::refTo(w.spawn(type)));
    for (auto _ : state) {
        float now = gameWorld().simulatedTime();
        for (ResourceRef& r : objects) GameRef::addTimer(r, now, kTimerEventCode, EventParam::ofInt(1), nullptr);
        gameWorld().fireTimers();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(objects.size()));
    for (ResourceRef& r : objects) gameWorld().queueDestroy(r);
    gameWorld().processPending();
}
void BM_TimerToScript(benchmark::State& state) { timersTo(state, world().sink); }
void BM_TimerToNativeType(benchmark::State& state) { timersTo(state, world().quiet); }
BENCHMARK(BM_TimerToScript)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TimerToNativeType)->Unit(benchmark::kMicrosecond);

}  // namespace
