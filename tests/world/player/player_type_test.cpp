// The player from scripts: its text commands with what it tells the objects, its camera and
// itself, its controlled list, its queries, the control pass that drops dead objects, and the
// debug display.
#include "framework/handles/handle_ops.h"
#include "framework/world/game_world.h"
#include "tests/world/player/player_fixture.h"
#include "vehicles/drive/driver_inputs.h"
#include "world/traffic/traffic_manager.h"

#include <array>
#include <map>

namespace {

using Player = PlayerWorld;

// Each case: the commands sent to a scripted player P ("P.queueEvent(null, 16, ...)" per line,
// with C a car, T a thing and K a camera made before), what everybody heard, and the list after.
TEST_F(Player, CommandsTellTheObjectsTheCameraAndThePlayerItself) {
    // In the expected texts 0x0 stands where no object is set: "C:hide 0x0 P" is a hide without a
    // viewport, and "C:activate P 0x0 V" an activation without a camera. Messages appear in the
    // order they were sent, so a change in that order fails the case too.
    struct Case {
        const char* name;
        std::vector<std::string> commands;
        const char* heard;
        std::vector<std::string> controlled;
        const char* current;
    } cases[] = {
        {"a car becomes current and renders itself without a camera",
         {"control C", "viewport V"},
         "C:render V P 0",
         {"C"},
         "C"},
        {"a thing is added but a car stays current; the newest object renders",
         {"control C", "control T"},
         "C:hide 0x0 P",
         {"C", "T"},
         "C"},
        {"a car after a thing becomes current", {"control T", "control C"}, "T:hide 0x0 P", {"T", "C"}, "C"},
        {"the same id twice, 0 and a forged id change nothing",
         {"control C", "control C", "control 0", "control 0x7ffffff0", "control 12"},
         "",
         {"C"},
         "C"},
        {"a camera: it learns its player, renders and the current object is activated",
         {"viewport V", "control C", "camera K"},
         "C:render V P 0\nK:control P\nC:hide V P\nK:render V P 0\nK:render V P 0\nC:activate P K 0x0\n"
         "C:damage_multiplier 1.000\nP:control C",
         {"C"},
         "C"},
        {"the camera is told to hide when another object renders",
         {"viewport V", "camera K", "control C"},
         "K:control P\nK:render V P 0\nK:render V P 0",
         {"C"},
         "C"},
        {"controllable activates and leave releases, the list stays",
         {"viewport V", "camera K", "controllable T", "leave T", "control T", "leave T"},
         "K:control P\nK:render V P 0\nK:render V P 0\nT:activate P K 0x0\nT:damage_multiplier 1.000\nP:control T\n"
         "K:render V P 0\nK:look 0x0 0.0,0.0,0.0 0,0,-1 -1.0\nK:move 0x0 0.0,0.0,0.0 3.0\n"
         "K:hide V P\nT:damage_multiplier 1.000\nT:deactivate P\nP:lost T",
         {"T"},
         "T"},
        {"lost of the current entry makes entry 0 current",
         {"control T", "control C", "control T2", "lost C"},
         "T:hide 0x0 P\nC:hide 0x0 P",
         {"T", "T2"},
         "T"},
        {"lost of another entry while the last is current makes the moved one current",
         {"control T", "control T2", "control C", "lost T"},
         "T:hide 0x0 P\nT:hide 0x0 P",  // T2 speaks as T
         {"C", "T2"},
         "C"},
        {"lost of an id not held and unknown words do nothing",
         {"control C", "lost T", "jump 3", "team 4"},
         "",
         {"C"},
         "C"},
        {"osd activates the current object again, the same osd does nothing",
         {"control C", "renderinstance V", "osd T", "osd T"},
         "C:activate P 0x0 V",
         {"C"},
         "C"},
        {"device and setcontrol go to the player's script",
         {"device 3", "setcontrol", "addnet", "delnet"},
         "P:mapping 3\nP:setcontrol",
         {},
         ""},
    };
    for (const Case& c : cases) {
        // Every case makes its objects anew under the same names. Old ids left in the map would
        // make player("P") ambiguous.
        names.clear();
        // The parameters "0 0 2" give the player the name "Player2" that is checked at the end of
        // the case.
        std::string body = made("P", scriptedPlayerType, "0 0 2") + made("C", carType) + made("T", thingType) +
                           made("T2", thingType) + made("K", cameraType) +
                           "Viewport V = new Viewport(); V.create(0, 0.0, 0.0, 1.0, 1.0); out(\"V=\" + V.id());\n";
        for (const std::string& command : c.commands) {
            std::string text = command;
            for (const char* name : {"T2", "C", "T", "K", "V"}) {
                const std::size_t at = text.find(std::string(" ") + name);
                // A name is replaced only where it ends the command, so "T" does not match inside
                // "T2": in "control T2" the match is at 7, and 7 + 1 + 1 = 9 is not the length 10.
                // "lost C" becomes the script text "lost " + C.id() + "". Numbers such as 12 or
                // 0x7ffffff0 pass through unchanged.
                if (at != std::string::npos && at + 1 + std::strlen(name) == text.size())
                    text = text.substr(0, at + 1) + "\" + " + name + ".id() + \"";
            }
            body += "P.queueEvent(null, 16, \"" + text + "\");\n";
        }
        std::string heard = run(body);
        // The stand-ins' creation is heard by nobody; ids of the renderinstance (V) show by name.
        EXPECT_EQ(heard, c.heard) << c.name;
        PlayerInstance* p = player("P");
        ASSERT_NE(p, nullptr) << c.name;
        std::vector<std::string> list;
        // Only the first controlledCount entries are in use. A removal fills the gap with the last
        // entry, so the order can differ from that of adding: with T, T2, C held, "lost T" moves C
        // to the front and leaves C, T2. The current index has to follow C there, from 2 to 0.
        for (int i = 0; i < p->controlledCount; ++i) list.push_back(names[p->controlled[i].id()]);
        EXPECT_EQ(list, c.controlled) << c.name;
        // With an empty list the current index points at no entry, so it is not used and the
        // expected name is empty.
        EXPECT_EQ(p->controlledCount ? names[p->controlled[p->currentIndex].id()] : "", c.current) << c.name;
        EXPECT_STREQ(p->name, "Player2") << c.name;
        scene.viewCalls.clear();
    }
}

TEST_F(Player, TeamAndTheQueriesAScriptCanAsk) {
    const std::string body = made("P", plainPlayerType) + "P.queueEvent(null, 16, \"team 7\");\n"
                             "out(P.getInfo(21, 0) + \" \" + P.getInfo(8, 0) + \" \" + P.getInfo(28, 0) + \" \" +"
                             " P.getInfo(9, 0) + \" \" + P.getInfo(27, 0) + \" \" + P.getInfo(67, 1) + \" \" +"
                             " P.getInfo(26, 0) + \" \" + P.getInfo(25, 76) + \" \" + P.getInfo(25, 0));\n";
    // The nine numbers follow the order of the calls: 21 returns the team just set, 8 and 28
    // return 1, and the other six return 0.
    EXPECT_EQ(run(body), "7 1 1 0 0 0 0 0 0") << "no address ever reaches a script";
}

TEST_F(Player, AxesReachACarAsTypedQueriesAndForceSetsTheAxis) {
    run(made("P", plainPlayerType) + "P.queueEvent(null, 16, \"device 0\");\n");
    PlayerInstance* p = player("P");
    ASSERT_NE(p, nullptr);
    ResourceRef ref;
    ref.bind(idOf("P"));
    pushKey(SDL_SCANCODE_UP, SDLK_UP, true);
    // Twenty frames are 0.4 seconds, in which the smoothed throttle need not have reached 1. The
    // check therefore asks only for more than half.
    for (int i = 0; i < 20; ++i) inputFrame();
    const DriverInputs in = readDriverInputs(ref);
    EXPECT_GT(in.throttle, 0.5f) << "Up feeds 28";
    EXPECT_EQ(in.brake, 0.0f);
    EXPECT_EQ(in.steer, 0.0f);
    // The button value travels as a whole number of 127ths, cut toward zero. An axis at 0.6 gives
    // 76.2, so 76, and reads back as 76 / 127, about 0.598.
    EXPECT_EQ(driverButton(ref, 28), static_cast<float>(static_cast<int>(p->controller.axisValue(28) * 127.0f)) / 127.0f);

    DriverAxisQuery q;
    q.axis = 0;
    // A value that neither answer below would produce by itself, so it shows whether the query
    // wrote to the record.
    q.value = 0.25f;
    EXPECT_EQ(gameWorld().getInfo(ref, kInfoDriverAxis, &q), 1);
    EXPECT_EQ(q.value, 0.25f) << "axis 0 leaves the value as it was";
    // The record still holds 0.25 here, so the 0 read afterwards was written by the query. Axis 80
    // is the number that user_Add refuses as well.
    q.axis = 80;
    gameWorld().getInfo(ref, kInfoDriverAxis, &q);
    EXPECT_EQ(q.value, 0.0f);

    // The fields after the axis number arrive as rest value, rest rate and speed. They are stored
    // without arithmetic, so exact comparison is right.
    DriverForceRecord f{1, 0.3f, 0.6f, 2.5f};
    EXPECT_EQ(gameWorld().getInfo(ref, kInfoPlayerForce, &f), 1);
    EXPECT_EQ(p->controller.axis(1).restValue, 0.3f);
    EXPECT_EQ(p->controller.axis(1).restRate, 0.6f);
    EXPECT_EQ(p->controller.axis(1).speed, 2.5f);
    Controller* c = nullptr;
    EXPECT_EQ(gameWorld().getInfo(ref, kInfoPlayerController, &c), 1);
    // The query hands out the address of the controller inside the player record, not a copy, so
    // the pointer is good only as long as that player exists.
    EXPECT_EQ(c, &p->controller);
}

TEST_F(Player, TheControlPassDropsDeadObjectsAndParksTheCamera) {
    std::string body = made("P", plainPlayerType) + made("C", carType) + made("T", thingType) + made("K", cameraType) +
                       "P.queueEvent(null, 16, \"control \" + T.id()); P.queueEvent(null, 16, \"control \" + C.id());\n"
                       "P.queueEvent(null, 16, \"camera \" + K.id());\n";
    // The messages of this setup are not checked. run() empties the log at its end, so heard()
    // below reports only what comes later.
    run(body);
    PlayerInstance* p = player("P");
    ASSERT_NE(p, nullptr);
    // T was added first and C second, and the car became current, so the pass below has to remove
    // the current entry.
    ASSERT_EQ(p->controlledCount, 2);
    ResourceRef car, thing, self;
    car.bind(idOf("C"));
    thing.bind(idOf("T"));
    self.bind(idOf("P"));
    ASSERT_TRUE(gameWorld().queueDestroy(car));
    gameWorld().processPending();
    // The control pass is called directly, after the destruction has been carried out, since it is
    // the pass that takes dead objects off the list. Index 1 no longer exists afterwards, so the
    // current index must come back to 0.
    gameWorld().controlObject(0.02f, self);
    EXPECT_EQ(p->controlledCount, 1);
    EXPECT_EQ(p->currentIndex, 0);
    EXPECT_EQ(p->controlled[0].id(), idOf("T"));
    EXPECT_EQ(heard(), "") << "one object left: the camera is not moved";

    // Set by hand so that the camera's messages carry known numbers. With the last object gone the
    // camera looks at this position, moves to a distance of 15 from it and circles.
    p->lastPosition = Vector3{1.0f, 2.0f, 3.0f};
    gameWorld().queueDestroy(thing);
    gameWorld().processPending();
    gameWorld().controlObject(0.02f, self);
    EXPECT_EQ(p->controlledCount, 0);
    EXPECT_EQ(heard(),
              "K:look 0x0 1.0,2.0,3.0 0,0,-1 -1.0\nK:move 0x0 1.0,2.0,3.0 15.0\nK:circle 1.0");
}

TEST_F(Player, TheDebugDisplayShowsItsLinesUnderTheOsdObject) {
    run(made("P", plainPlayerType) + made("C", carType) + made("O", thingType) +
        "P.queueEvent(null, 16, \"control \" + C.id()); P.queueEvent(null, 16, \"osd \" + O.id());\n");
    PlayerInstance* p = player("P");
    ASSERT_NE(p, nullptr);
    ResourceRef self;
    self.bind(idOf("P"));
    struct Case {
        std::uint32_t display;
        bool shown[5];
    } cases[] = {
        {0x00000201u, {false, true, true, false, false}},  // FPS at -0.9, position at -0.8
        {0x06000201u, {false, true, true, false, true}},
        {0x0A000201u, {false, true, true, false, false}},  // 10 is no line: its text goes
        {0x00180600u, {false, true, true, true, false}},   // a 0 byte leaves its line as it was
    };
    for (const Case& c : cases) {
        p->debugDisplay = c.display;
        // The texts are made and removed in the animation pass, so a new display word shows no
        // effect before it.
        gameWorld().animateAll(0.02f);
        for (int k = 1; k <= 4; ++k) EXPECT_EQ(p->debugTexts[k].node() != nullptr, c.shown[k]) << std::hex << c.display << " line " << k;
    }
    run("GameRef P = new GameRef(); P.set(" + std::to_string(idOf("P")) + "); P.queueEvent(null, 16, \"osd 0\");");
    gameWorld().animateAll(0.02f);
    for (const ResourceRef& t : p->debugTexts) EXPECT_EQ(t.node(), nullptr) << "without an osd object the texts go";
}

// Text buffers of their own for the debug texts, which the player prints into.
std::map<NodePayload*, std::array<char, 512>> gTexts;
// The first request for an instance creates its buffer filled with zeros, which reads as an empty
// text. Later insertions into a std::map do not move its entries, so a pointer handed out earlier
// stays valid until the map is cleared.
char* textBufferOf(NodePayload* instance, int* capacity) {
    *capacity = 512;
    return gTexts[instance].data();
}
char* makeTextBuffer(NodePayload* instance, int, std::uint32_t, float, std::uint32_t) {
    int capacity = 0;
    return textBufferOf(instance, &capacity);
}

// Redirects the text hooks for as long as the object lives. The member saved is initialised before
// the constructor's body runs, so it holds the hooks as they were before the change.
struct OwnTextBuffers {
    OwnTextBuffers() {
        sceneHandleHooks().makeTextBuffer = makeTextBuffer;
        sceneHandleHooks().textBuffer = textBufferOf;
    }
    ~OwnTextBuffers() {
        // The old hooks return before the buffers are freed, so no hook can hand out a buffer
        // again after that.
        sceneHandleHooks() = saved;
        gTexts.clear();
    }
    const SceneHandleHooks saved = sceneHandleHooks();
};

TEST_F(Player, TheTrafficLinesShowTheTrafficCounters) {
    // Must exist before the display is first animated, so that the debug texts get these buffers.
    const OwnTextBuffers buffers;
    run(made("P", plainPlayerType) + made("O", thingType) + "P.queueEvent(null, 16, \"osd \" + O.id());\n");
    PlayerInstance* p = player("P");
    ASSERT_NE(p, nullptr);
    const TrafficCounters kept = trafficCounters();
    // The counters are shared by the whole program. The first two values appear on the first line
    // and the other three on the second.
    trafficCounters() = TrafficCounters{3, 2, 5, 7, 1};
    p->debugDisplay = 0x00000D0Bu;
    gameWorld().animateAll(0.02f);
    // Restored before the assertions, because a failing ASSERT leaves the test at once and would
    // skip it.
    trafficCounters() = kept;
    int capacity = 0;
    const char* lanes = TextRef::bufferOf(p->debugTexts[1], &capacity);
    const char* cars = TextRef::bufferOf(p->debugTexts[2], &capacity);
    ASSERT_TRUE(lanes && cars);
    EXPECT_STREQ(lanes, "Traffic: 3, 2") << "active lanes, materialised agents";
    EXPECT_STREQ(cars, "TrafficCar: 5, 7, 1") << "cars in use, car requests, cars parked";
}

}  // namespace
