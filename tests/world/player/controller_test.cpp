// A player's controller: the default layouts chosen by a device's name, keys and a stick driving
// the axes through them, and the Controller natives from scripts, whose object resolves only to a
// live player.
#include "runtime/input/controller.h"
#include "tests/world/player/player_fixture.h"
#include "vehicles/drive/driver_inputs.h"
#include "vm/jvm.h"
#include "world/player/controller_natives.h"
#include "world/player/default_mappings.h"

#include <functional>
#include <memory>

namespace {

using Controllers = PlayerWorld;

// The mappings of one axis as "device:control in0..in1>out0..out1", in slot order.
std::vector<std::string> mappingsOf(const Controller& c, int axis) {
    std::vector<std::string> out;
    // Slots are numbered from 1, so the loop includes kControllerMappings itself. A slot that
    // feeds another axis is skipped, and the rest keep their slot order, which the comparisons
    // below depend on.
    for (int slot = 1; slot <= kControllerMappings; ++slot) {
        const AxisMapping& m = c.mapping(slot);
        if (m.axis != axis) continue;
        char text[96];
        std::snprintf(text, sizeof text, "%d:%d %g..%g>%g..%g", m.device, m.control, m.in0, m.in1, m.out0, m.out1);
        out.push_back(text);
    }
    return out;
}

TEST_F(Controllers, EachLayoutByItsNameAddsItsMappingsAndSmoothing) {
    const char* sticks[] = {"4 axis 16 button joystick", "InterAct SV-262 HammerHead Fx", "Microsoft SideWinder game pad",
                            "dualshock", "Some Wheel"};
    // The sticks are owned here for the whole test, because each case below looks its stick up by
    // name.
    std::vector<std::unique_ptr<VirtualStick>> plugged;
    for (const char* name : sticks) {
        plugged.push_back(std::make_unique<VirtualStick>(name, 4, 24, 1));
        ASSERT_TRUE(plugged.back()->ok()) << name;
    }
    // The fixture opened input before these sticks existed. Closing and opening it again builds
    // the device list with them plugged in.
    Input::shutdown();
    Input::init();
    struct Case {
        const char* device;
        int mappings;
        int axis;
        std::vector<std::string> rows;  // what feeds that axis (device numbers relative to the one named)
        float axis48Release;            // the smoothing of 48: set by every layout but "DUALSHOCK"
    } cases[] = {
        {"SysKeyboard", 47, 10, {"0:48 0..1>0..0.1", "0:21 0..1>0..-0.1", "1:2 -10..10>1..-1"}, 0.9f},
        {"4 axis 16 button joystick", 33, 1, {"0:2 0.05..1>0..1", "0:3 0.05..1>0..-1", "0:23 0.05..1>0..1", "0:21 0.05..1>0..-1"}, 0.3f},
        {"InterAct SV-262 HammerHead Fx", 25, 6, {"0:11 0..1>0..1", "0:9 0..1>0..-1"}, 0.3f},
        {"Microsoft SideWinder game pad", 23, 2, {"0:2 0..1>0..1", "0:3 0..1>0..-1"}, 0.3f},
        {"dualshock", 34, 2, {"0:65536 0.05..1>0..1", "0:131072 0.05..1>0..-1", "0:16 0.05..1>0..1", "0:64 0.05..1>0..-1"}, 1.0f},
        {"Some Wheel", 16, 50, {"0:4 0..1>0..1", "0:5 0..1>0..-1"}, 0.3f},
    };
    for (const Case& c : cases) {
        const int device = deviceNamed(c.device);
        ASSERT_GE(device, 0) << c.device;
        // Each case makes a new P, and player() returns the first entry of that name in order of
        // id. An entry kept from an earlier case could therefore yield that case's player with
        // that case's mappings.
        names.clear();
        run(made("P", plainPlayerType) + "P.queueEvent(null, 16, \"device " + std::to_string(device) + "\");\n");
        PlayerInstance* p = player("P");
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->controller.mappingCount(), c.mappings) << c.device;
        std::vector<std::string> rows;
        // The mappings hold absolute device numbers, while the expected rows count from the device
        // under test. For a stick numbered 3, "3:2 0.05..1>0..1" becomes "0:2 0.05..1>0..1". A row
        // need not stay on its own device: the keyboard's "1:2" feeds axis 10 from the device
        // numbered one higher.
        for (std::string r : mappingsOf(p->controller, c.axis)) {
            const int d = std::stoi(r.substr(0, r.find(':')));
            rows.push_back(std::to_string(d - device) + r.substr(r.find(':')));
        }
        EXPECT_EQ(rows, c.rows) << c.device;
        EXPECT_FLOAT_EQ(p->controller.axis(48).releaseRate, c.axis48Release) << c.device;
    }
    // Layout 0 is the keyboard's with 47 mappings. Layout 5 is the fallback that "Some Wheel"
    // received above with 16, since a device whose name matches no layout still gets one.
    EXPECT_EQ(defaultLayoutMappings(0) + defaultLayoutMappings(5), 47 + 16);
    EXPECT_EQ(defaultLayoutName(5), nullptr) << "the generic layout has no name";
}

TEST_F(Controllers, TheKeyboardTwiceAddsItTwiceAndAMissingDeviceNothing) {
    run(made("P", plainPlayerType) + "P.queueEvent(null, 16, \"device 0\"); P.queueEvent(null, 16, \"device 0\");"
                                     " P.queueEvent(null, 16, \"device 40\"); P.queueEvent(null, 16, \"device -1\");\n");
    PlayerInstance* p = player("P");
    ASSERT_NE(p, nullptr);
    // A second "device 0" appends the layout again and replaces nothing, so 47 + 47 = 94. Devices
    // 40 and -1 add no mapping.
    EXPECT_EQ(p->controller.mappingCount(), 94);
    EXPECT_FLOAT_EQ(p->controller.axis(1).releaseRate, 0.2f);
    EXPECT_FLOAT_EQ(p->controller.axis(1).reverseRate, 0.45f);
    EXPECT_FLOAT_EQ(p->controller.axis(1).forwardRate, 0.15f);
    pushKey(SDL_SCANCODE_LEFT, SDLK_LEFT, true);
    // Sixty frames of 20 ms give the smoothed axis 1.2 seconds to climb to its limit, which is why
    // the exact value can be compared.
    for (int i = 0; i < 60; ++i) inputFrame();
    EXPECT_FLOAT_EQ(p->controller.axisValue(1), 1.0f) << "both mappings' sum is held to 1";
}

TEST_F(Controllers, KeysAndAStickDriveTheCarInputs) {
    VirtualStick stick{"Some Wheel", 2, 6, 0};
    ASSERT_TRUE(stick.ok());
    Input::shutdown();
    Input::init();
    const int pad = deviceNamed("Some Wheel");
    ASSERT_GE(pad, 2);
    names.clear();
    // Each player gets the mappings of one device only, so a key cannot move J's axes and the
    // stick cannot move K's.
    run(made("K", plainPlayerType) + made("J", plainPlayerType) + "K.queueEvent(null, 16, \"device 0\");" +
        " J.queueEvent(null, 16, \"device " + std::to_string(pad) + "\");\n");
    ResourceRef keys, stickPlayer;
    keys.bind(idOf("K"));
    stickPlayer.bind(idOf("J"));

    struct Step {
        const char* what;
        std::function<void()> act;
        float steer, throttle, brake;  // of the keyboard player, then of the stick player
        float stickSteer, stickThrottle;
    } steps[] = {
        {"nothing pressed", [] {}, 0, 0, 0, 0, 0},
        {"Up and the stick's first button", [&] { pushKey(SDL_SCANCODE_UP, SDLK_UP, true); stick.button(0, true); }, 0, 1, 0, 0, 1},
        {"Right and the stick to the left (SDL's negative x reads as +1)",
         [&] { pushKey(SDL_SCANCODE_UP, SDLK_UP, false); pushKey(SDL_SCANCODE_RIGHT, SDLK_RIGHT, true);
               stick.button(0, false); stick.axis(0, -32767); },
         -1, 0, 0, 1, 0},
        {"Down", [&] { pushKey(SDL_SCANCODE_RIGHT, SDLK_RIGHT, false); pushKey(SDL_SCANCODE_DOWN, SDLK_DOWN, true); }, 0, 0, 1, 1, 0},
    };
    // The steps build on each other: whatever a step leaves pressed or tilted stays so in the
    // next. The last step does not touch the stick, so it still expects 1 for the stick's steering
    // from the step before. Positive steering is to the left for both players, which is why the
    // Right key gives -1.
    for (const Step& s : steps) {
        s.act();
        // The axes are smoothed, so 80 frames of 20 ms let them settle before the inputs are read.
        for (int i = 0; i < 80; ++i) inputFrame();
        const DriverInputs k = readDriverInputs(keys), j = readDriverInputs(stickPlayer);
        EXPECT_NEAR(k.steer, s.steer, 0.02f) << s.what;
        EXPECT_NEAR(k.throttle, s.throttle, 0.02f) << s.what;
        EXPECT_NEAR(k.brake, s.brake, 0.02f) << s.what;
        EXPECT_NEAR(j.steer, s.stickSteer, 0.06f) << s.what;
        EXPECT_NEAR(j.throttle, s.stickThrottle, 0.02f) << s.what;
    }
}

TEST_F(Controllers, TheNativesReachTheControllerOfALivePlayerOnly) {
    const std::string body =
        made("P", plainPlayerType) + made("T", thingType) +
        "Controller c = new Controller(P);\n"
        "out(c.user_Add(28, 0, 30, 0.0, 1.0, 0.0, 1.0) + \" \" + c.user_Add(29, 0, 31, 0.0, 1.0, 0.0, -1.0) + \" \" +"
        " c.user_Add(28, -1, 30, 0.0, 1.0, 0.0, 1.0) + \" \" + c.user_Add(80, 0, 30, 0.0, 1.0, 0.0, 1.0) + \" \" +"
        " c.user_Del(29, 0, 31) + \" \" + c.user_SetAxisSmooth(28, 0.1, 0.5, 0.5, 0.5, 1.0));\n"
        "c.user_SetAxisSpeed(28, 2.0); c.user_SetAxisForce(1, 0.25, 0.75);\n"
        "out(\"\" + c.user_GetAxisVal(28));\n";
    // The two valid adds return their slots, 1 and 2. Device -1 and axis 80 are refused with -1,
    // the delete returns 0 and the smoothing call 1. No key is down yet, so axis 28 reads 0.000.
    EXPECT_EQ(run(body), "1 2 -1 -1 0 1\n0.000");
    PlayerInstance* p = player("P");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->controller.mappingCount(), 1);
    EXPECT_FLOAT_EQ(p->controller.axis(28).speed, 2.0f);
    EXPECT_FLOAT_EQ(p->controller.axis(28).releaseRate, 0.5f);
    EXPECT_FLOAT_EQ(p->controller.axis(1).restValue, 0.25f);
    EXPECT_FLOAT_EQ(p->controller.axis(1).restRate, 0.75f);

    // Control 30 in the mapping that is left answers to the A key, so axis 28 climbs to 1.
    pushKey(SDL_SCANCODE_A, SDLK_a, true);
    for (int i = 0; i < 40; ++i) inputFrame();
    // Every run is a new script without the variables of the last one, so P is rebuilt from the id
    // that was recorded when it was made.
    const std::string player = "GameRef P = new GameRef(); P.set(" + std::to_string(idOf("P")) + ");\n";
    // The key is still held when user_Reset runs, so the second value shows that the reset clears
    // the axis itself along with the mappings.
    EXPECT_EQ(run(player + "Controller c = new Controller(P); out(\"\" + c.user_GetAxisVal(28)); c.user_Reset();"
                           " out(\"\" + c.user_GetAxisVal(28));"),
              "1.000\n0.000");
    EXPECT_EQ(p->controller.mappingCount(), 0);

    // Not a player, a forged handle, and a player that is gone: nothing happens, 0 comes back.
    const std::string thing = "GameRef T = new GameRef(); T.set(" + std::to_string(idOf("T")) + ");\n";
    // Here user_Add returns 0, which differs from the -1 for bad arguments: no controller was
    // found at all. The calls without a result must simply return.
    EXPECT_EQ(run(thing + "Controller c = new Controller(T); out(c.user_Add(28, 0, 30, 0.0, 1.0, 0.0, 1.0) + \" \" +"
                          " c.user_GetAxisVal(28)); c.ptr = 123456; out(c.user_Add(28, 0, 30, 0.0, 1.0, 0.0, 1.0) + \"\");"
                          " c.user_Reset(); c.user_SetAxisSpeed(1, 1.0);"),
              "0 0.000\n0");
    ResourceRef gone;
    gone.bind(idOf("P"));
    // The destruction is only queued by this call and is carried out by processPending. After that
    // the id in the script's P resolves to nothing.
    gameWorld().queueDestroy(gone);
    gameWorld().processPending();
    EXPECT_EQ(gone.node(), nullptr);
    EXPECT_EQ(run(player + "Controller c = new Controller(P);"
                           " out(c.user_Add(28, 0, 30, 0.0, 1.0, 0.0, 1.0) + \" \" + c.user_GetAxisVal(1));"),
              "0 0.000");
    // None of the calls above may leave a script error behind, the forged handle included.
    EXPECT_EQ(lastError(), "");

    JVM& vm = *gameWorld().vm();
    const int natives = vm.natives().count();
    registerControllerNatives(vm);
    EXPECT_EQ(vm.natives().count(), natives) << "two player types loaded, and a third registration: each native once";
}

}  // namespace
