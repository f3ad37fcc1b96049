// A small world of scripted objects (tests/framework/scripts/garden) that runs 300 frames headless
// from "GameInit" to System.exit: clocks tick by one-shot timers and tell a hub, whose links pass
// the ticks on (lasting, one-shot, with a kind and parameter of their own) to watchers and to a
// sensor whose native half takes its timers; a walker counts its per-frame calls; the clocks
// destroy themselves; a game object of the pack lives beside them.
#include "world_recorder.h"

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

namespace {

std::string gardenSource(const char* name) {
    std::ifstream in(std::filesystem::path(__FILE__).parent_path() / "scripts" / "garden" / (std::string(name) + ".java"));
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> linesStarting(const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& line : gWorldLog)
        if (line.rfind(prefix, 0) == 0) out.push_back(line);
    return out;
}

int intField(ResourceNode* node, const char* name) {
    auto* object = dynamic_cast<GameInstanceNode*>(node);
    return object ? vm_get_int_field(object->payload.scriptObject, name) : -1;
}

ResourceNode* childNamed(const char* alias, int nth = 0) {
    ResourceNode* root = gameWorld().rootObject().node();
    for (ResourceNode* n = root->firstChild(); n; n = n->nextSibling())
        if (n->alias && std::string(n->alias) == alias && nth-- == 0) return n;
    return nullptr;
}

TEST_F(WorldTest, ASmallWorldRunsThreeHundredFramesAndEveryObjectGetsWhatTheRulesSay) {
    std::uint32_t hub = addType("Hub", gardenSource("Hub"));
    std::uint32_t clock = addType("Clock", gardenSource("Clock"));
    std::uint32_t watcher = addType("Watcher", gardenSource("Watcher"));
    std::uint32_t walker = addType("Walker", gardenSource("Walker"));
    std::uint32_t beacon = addType("Beacon", gardenSource("Beacon"));
    std::uint32_t garden = addType("Garden", gardenSource("Garden"));
    setClass("Sensor", gardenSource("Sensor"));
    std::uint32_t sensor = addDataType("SensorType", "native trigger\nscript scripts\\Sensor.class\n");
    addType("Types", "class Types {\n  static int hub = " + std::to_string(hub) + "; static int clock = " + std::to_string(clock) +
                         "; static int watcher = " + std::to_string(watcher) + ";\n  static int sensor = " + std::to_string(sensor) +
                         "; static int walker = " + std::to_string(walker) + ";\n}\n");
    setConfig("int init = " + std::to_string(garden) + ";");
    std::uint32_t beaconObject = addPackObject(beacon);
    startWorld();
    useWorldRecorder();
    WorldRecorder::takes = kEventTimer;
    WorldRecorder::wantsControl = WorldRecorder::wantsDrive = WorldRecorder::wantsAnimate = false;

    // The pack object is built at its first use, with its handle before its constructor runs.
    ResourceNode* pack = node(beaconObject);
    ASSERT_NE(pack, nullptr);
    ASSERT_NE(pack->fetch(kUseLoadNow, 1.0f, 0.0f, 0.0f), nullptr);
    std::string beaconId = std::to_string(beaconObject);
    EXPECT_EQ(gWorldLog, (std::vector<std::string>{"beacon " + beaconId + " " + beaconId}));

    world().run();
    EXPECT_EQ(frameCounter, 301u);
    EXPECT_TRUE(capture.boxes.empty()) << lastError(capture);

    // The hub heard every tick of every clock, from that clock.
    std::vector<std::string> heard = linesStarting("hub ");
    EXPECT_EQ(heard.size(), 24u);
    std::set<std::string> expected;
    for (int k = 0; k < 3; ++k)
        for (int n = 1; n <= 8; ++n) expected.insert("hub tick " + std::to_string(k) + " " + std::to_string(n));
    std::set<std::string> got;
    std::map<std::string, std::set<std::string>> sendersOf;
    for (const std::string& line : heard) {
        std::size_t from = line.find(" from ");
        got.insert(line.substr(0, from));
        sendersOf[line.substr(0, line.rfind(' ', from - 1))].insert(line.substr(from + 6));
    }
    EXPECT_EQ(got, expected);
    for (const auto& [clockTicks, senders] : sendersOf) EXPECT_EQ(senders.size(), 1u) << clockTicks << ": one sender";
    // Ticks come in the order of simulated time: clock 0's first (at 0.1 s) before anything else.
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard[0].rfind("hub tick 0 1 from ", 0), 0u);

    // The lasting link passed each on with the clock as sender; the one-shot link only the first.
    std::vector<std::string> first = linesStarting("watcher 0 ");
    std::vector<std::string> second = linesStarting("watcher 1 ");
    EXPECT_EQ(first.size(), 24u);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].substr(0, 21), "watcher 1 tick 0 1 fr");
    for (std::size_t i = 0; i < first.size() && i < heard.size(); ++i)
        EXPECT_EQ(first[i].substr(10), heard[i].substr(4)) << "same text, same sender";

    // The sensor's link turned every tick into its own kind and text, which its native half
    // declined; its timers went to the native half only.
    EXPECT_EQ(linesStarting("sensor "), std::vector<std::string>(24, "sensor 2048 ping"));
    EXPECT_EQ(linesStarting("event sensor 128"), (std::vector<std::string>{"event sensor 128 int 1", "event sensor 128 int 2"}));

    // The clocks went, each after its eighth tick, with event 2 first; their timers came in order.
    std::vector<std::string> removed = linesStarting("clock ");
    std::sort(removed.begin(), removed.end());
    EXPECT_EQ(removed, (std::vector<std::string>{"clock 0 removed after 8", "clock 1 removed after 8", "clock 2 removed after 8"}));
    EXPECT_EQ(childNamed("clock"), nullptr);
    EXPECT_EQ(world().timerCount, 0);

    // The walker: control and drive in every frame that simulated time (all but the first),
    // animate in every frame; the beacon too.
    ResourceNode* walk = childNamed("walker");
    ASSERT_NE(walk, nullptr);
    EXPECT_EQ(intField(walk, "controls"), 299);
    EXPECT_EQ(intField(walk, "drives"), 299);
    EXPECT_EQ(intField(walk, "animates"), 300);
    EXPECT_NEAR(vm_get_float_field(scriptOf(walk), "controlled"), 299.0f / 60.0f, 1e-3f);
    EXPECT_EQ(intField(pack, "animates"), 300);
    EXPECT_EQ(intField(childNamed("hub"), "received"), 24);
    EXPECT_EQ(intField(childNamed("watcher", 0), "seen"), 24);
    EXPECT_EQ(intField(childNamed("watcher", 1), "seen"), 1);
    EXPECT_EQ(intField(childNamed("sensor"), "pings"), 24);
}

}  // namespace
