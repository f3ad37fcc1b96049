// Input natives from scripts on the default data: devices and controls, the controllers of game
// objects, typed keys and hotkeys, with the keyboard driven by pushed SDL events.
#include "framework/objects/gametype.h"
#include "platform/input_test_events.h"
#include "runtime/input/controller.h"
#include "runtime/input/input.h"
#include "tests/framework/script_api/default_world.h"

#include <cstring>

namespace {

// Control numbers of the keyboard, device 0, as the input code counts them. They are not SDL's
// scancodes, which pushKey takes. The scripts below write 30 and 48 as plain numbers, so a change
// here must be made there too.
constexpr int kScanA = 30;
constexpr int kScanB = 48;

// A native type whose objects have a controller (query 27), as the player type's have.
class PadType : public Gametype {
public:
    // Shared by all objects of the type. It points at the fixture's member, which is why TearDown
    // clears it.
    static inline Controller* controller = nullptr;
    static Gametype* make(const char*, GameType*) { return new PadType; }
    int getInfo(InstanceData* record, int code, void* out) override {
        // Any other query goes to the base type. For 27 the caller must pass the address of a
        // Controller pointer, and 1 says that it was filled in.
        if (code != 27) return Gametype::getInfo(record, code, out);
        *static_cast<Controller**>(out) = controller;
        return 1;
    }
};

// Sets up a pad object that has both a controller and a script handling Hotkey events. A pushed
// key changes a control's value once frame() has run Input::update, so tests push, call frame()
// and then ask through a script.
class InputNatives : public DefaultWorld {
protected:
    Controller controller;
    std::uint32_t pad = 0;

    void SetUp() override {
        DefaultWorld::SetUp();
        Input::init();
        PadType::controller = &controller;
        setGametypeFactory("player", PadType::make);
        // Needs the VM, which the base class's SetUp has made. The Pad class below creates Hotkey
        // objects as soon as its statics are set up.
        hotkeyTable().startVm(gameWorld().vm());
        // A game object with a controller whose script counts the hotkey events it gets.
        std::uint32_t padType = addType("Pad",
                                        "class Pad extends GameType {\n"
                                        "    static int events;\n    static Hotkey last;\n"
                                        "    static Hotkey a = new Hotkey();\n    static Hotkey b = new Hotkey();\n"
                                        "    static Osd menu = new Osd();\n    static Osd other = new Osd();\n"
                                        "    Pad(int id) { setEventMask(0x100000); }\n"
                                        "    void handleEvent(Hotkey h) { events = events + 1; last = h; }\n}\n",
                                        "native player\n");
        ASSERT_NE(padType, 0u);
        ResourceRef typeRef;
        typeRef.bindTyped(padType, U_TGAME);
        GameInstanceNode* object = createGameInstanceNode(gameWorld().rootObject(), typeRef, "", "pad");
        ASSERT_NE(object, nullptr);
        pad = static_cast<ResourceNode*>(object)->id;
    }
    void TearDown() override {
        stopWorld();
        setGametypeFactory("player", nullptr);
        PadType::controller = nullptr;
        Input::shutdown();
        // Events that a test pushed and nobody read would otherwise turn up in the next test.
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        DefaultWorld::TearDown();
    }
    static void frame() { Input::update(0.02f); }
    std::string padRef() const { return "GameRef pad = new GameRef(); pad.set(" + std::to_string(pad) + ");\n"; }
};

TEST_F(InputNatives, DevicesControlsAndNames) {
    EXPECT_EQ(probe("out(\"\" + Input.getAxis(0, 30));"), "0.000\n");
    pushKey(SDL_SCANCODE_A, SDLK_a, true);
    frame();
    // A held key reads 1, a key not pressed 0, and a device that does not exist also 0 instead of
    // an error.
    EXPECT_EQ(probe("out(\"\" + Input.getAxis(0, 30) + \" \" + Input.getAxis(0, 31) + \" \" + Input.getAxis(77, 1));"),
              "1.000 0.000 0.000\n");
    EXPECT_EQ(probe("out(Input.getDeviceName(0)); out(\"\" + (Input.getDeviceName(99) == null));"),
              std::string(Input::deviceName(0)) + "\n1\n");
    char name[16] = {};
    Input::controlName(0, kScanA, name);
    // An unknown device gives an empty string here, made visible by the brackets, whereas
    // getDeviceName gives null.
    EXPECT_EQ(probe("out(Input.axisName(0, 30)); out(\"[\" + Input.axisName(99, 1) + \"]\");"), std::string(name) + "\n[]\n");
    EXPECT_EQ(probe("out(\"\" + Input.activeAxis(0));"), std::to_string(Input::detectControl(0)) + "\n");
}

TEST_F(InputNatives, LastKeyGivesTheKeyAndKeepsItsCharacter) {
    // The ring of typed characters is global, so it is emptied for the checks of slot 0 and
    // position below.
    typedKeys() = TypedKeys{};
    pushKey(SDL_SCANCODE_A, SDLK_a, true);
    pushKey(SDL_SCANCODE_F1, SDLK_F1, true);
    // The scan code is in the low 16 bits and the character above them: 30 + 97 * 65536 = 6357022
    // for the a. F1 has no character and gives a bare 59, and 0 means that no key is waiting.
    EXPECT_EQ(probe("out(\"\" + Input.lastKey()); out(\"\" + Input.lastKey()); out(\"\" + Input.lastKey());"),
              std::to_string(kScanA | 'a' << 16) + "\n59\n0\n");
    EXPECT_EQ(typedKeys().ring[0], 'a');
    EXPECT_EQ(typedKeys().position, 1) << "a key without a character is not kept";
    EXPECT_EQ(probe("String[] c = new String[1]; c[0] = \"b\"; out(\"\" + GameLogic.codeCheck(c));"), "0\n");
}

TEST_F(InputNatives, AxesAreMappedOnTheObjectsController) {
    // Device 0, control 48, with the input range 0 to 1 laid on -1 to 1: the key gives -1 when up
    // and 1 when down.
    EXPECT_EQ(probe(padRef() + "Input.mapAxis(pad, 3, 0, 48, 0.0, 1.0, -1.0, 1.0); Input.setAxisSmooth(pad, 3, 0.2, 2.0, 3.0, 4.0);"), "");
    ASSERT_EQ(controller.mappingCount(), 1);
    // Mappings are numbered from 1, so this is the first and sole one.
    const AxisMapping& m = controller.mapping(1);
    EXPECT_EQ(m.axis, 3);
    EXPECT_EQ(m.control, kScanB);
    EXPECT_FLOAT_EQ(m.out0, -1.0f);
    const VirtualAxis& a = controller.axis(3);
    EXPECT_FLOAT_EQ(a.deadZone, 0.2f);
    EXPECT_FLOAT_EQ(a.releaseRate, 2.0f);
    EXPECT_FLOAT_EQ(a.reverseRate, 3.0f);
    EXPECT_FLOAT_EQ(a.forwardRate, 4.0f);
    // The script passes no exponent, so this one is 1 without being asked for.
    EXPECT_FLOAT_EQ(a.exponent, 1.0f);
    // An object without a controller, or none at all, changes nothing.
    EXPECT_EQ(probe("Input.mapAxis(null, 3, 0, 48, 0.0, 1.0, -1.0, 1.0); GameRef g = new GameRef(); Input.mapAxis(g, 4, 0, 1, 0.0, 1.0, 0.0, 1.0);"), "");
    EXPECT_EQ(controller.mappingCount(), 1);
}

TEST_F(InputNatives, HotkeysFireOnTheirEdgesAfterTheirFirstCheck) {
    // a and b are static fields of Pad, so every probe of the test works on the same two Hotkey
    // objects and sees the states left by the one before.
    auto run = [&](const std::string& body) { return probe(padRef() + "Hotkey a = Pad.a; Hotkey b = Pad.b;\n" + body); };
    // A on press, B on release, both keys of the keyboard; the first check only primes them.
    pushKey(SDL_SCANCODE_A, SDLK_a, true);
    frame();
    ASSERT_EQ(run("Input.createHotkey(30, 2, a, pad, null, 1); Input.createHotkey(48, 2, b, pad, null, 2);"
                  " Input.checkHotkeys(pad, null); out(\"\" + Pad.events + \" \" + a.state + \" \" + b.state);"),
              "0 1 0\n")
        << "held at the first check, and still no event";
    pushKey(SDL_SCANCODE_A, SDLK_a, false);
    pushKey(SDL_SCANCODE_B, SDLK_b, true);
    frame();
    EXPECT_EQ(run("Input.checkHotkeys(pad, null); out(\"\" + Pad.events + \" \" + a.state + \" \" + b.state);"), "0 0 1\n")
        << "A released and B pressed: neither is its edge";
    // A goes from 0 to 1, its press, and B from 1 to 0, its release, both within one frame.
    pushKey(SDL_SCANCODE_A, SDLK_a, true);
    pushKey(SDL_SCANCODE_B, SDLK_b, false);
    frame();
    // Both fire in this check; only the one earlier in the table sends its event, both states move.
    EXPECT_EQ(run("Input.checkHotkeys(pad, null); out(\"\" + Pad.events + \" \" + (Pad.last == a) + \" \" + a.state + \" \" + b.state);"),
              "1 1 1 0\n");
    // Flushed, the next check primes again.
    pushKey(SDL_SCANCODE_A, SDLK_a, false);
    frame();
    pushKey(SDL_SCANCODE_A, SDLK_a, true);
    frame();
    EXPECT_EQ(run("Input.flushHotkeys(); Input.checkHotkeys(pad, null); out(\"\" + Pad.events);"), "1\n");
    // Deleted, the slot is free for the next hotkey.
    EXPECT_EQ(run("Input.deleteHotkey(a); Input.deleteHotkey(new Hotkey()); out(\"\" + (a.state == 1));"), "1\n");
    // The deleted hotkey frees its own slot and the other stays in slot 1, as the table does not
    // close up. Deleting a hotkey that was never registered changes nothing.
    EXPECT_EQ(hotkeyTable().slots[0].kind, 0);
    EXPECT_EQ(hotkeyTable().slots[1].kind, 2);
}

TEST_F(InputNatives, AHotkeyOfAScreenIsCheckedOnlyWithItAndKindZeroLeavesItsSlotFree) {
    const std::string pad = padRef() + "Hotkey a = Pad.a; Osd menu = Pad.menu; Osd other = Pad.other;\n";
    EXPECT_EQ(probe(pad + "Input.createHotkey(30, 0, a, pad, null, 1);"), "");
    EXPECT_EQ(hotkeyTable().slots[0].kind, 0) << "kind 0 keeps the slot free";
    // The check with the menu primes the hotkey while the key is still up, so its state starts at
    // 0.
    ASSERT_EQ(probe(pad + "Input.createHotkey(30, 2, a, pad, menu, 1); Input.checkHotkeys(pad, menu);"), "");
    pushKey(SDL_SCANCODE_A, SDLK_a, true);
    frame();
    // A check for another screen, or for none, must not move the state either. Had it gone to 1
    // here, the menu's own check would find no edge left to fire on.
    EXPECT_EQ(probe(pad + "Input.checkHotkeys(pad, other); Input.checkHotkeys(pad, null); out(\"\" + Pad.events + \" \" + a.state);"),
              "0 0\n");
    EXPECT_EQ(probe(pad + "Input.checkHotkeys(pad, menu); out(\"\" + Pad.events + \" \" + a.state);"), "1 1\n");
}

TEST_F(InputNatives, AnAxisHotkeyReadsTheObjectsController) {
    // A hotkey of kind 1 reads a virtual axis of the target's controller, here axis 5, instead of
    // a key, so the B key has to be mapped to that axis first.
    controller.addMapping(5, 0, kScanB, 0.0f, 1.0f, 0.0f, 1.0f);
    controller.setAxisSpeed(5, 1000.0f);
    const std::string pad = padRef() + "Hotkey h = Pad.a;\n";
    ASSERT_EQ(probe(pad + "Input.createHotkey(5, 1, h, pad, null, 1); Input.checkHotkeys(pad, null);"), "");
    pushKey(SDL_SCANCODE_B, SDLK_b, true);
    frame();
    frame();
    // Separates the causes of a failure: if the axis has not risen by now, the hotkey is not to
    // blame.
    ASSERT_GT(controller.axisValue(5), 0.2f);
    EXPECT_EQ(probe(pad + "Input.checkHotkeys(pad, null); out(\"\" + Pad.events + \" \" + h.state);"), "1 1\n");
}

// The table holds its hotkey objects and its target: a hotkey, and a handle on the target, that
// the script keeps nowhere else outlive collections.
TEST_F(InputNatives, AHotkeyHeldOnlyByTheTableOutlivesTheCollector) {
    // Both the Hotkey and the handle pad are local to this script. Once it ends, the table's own
    // references are what keeps them alive.
    ASSERT_EQ(probe(padRef() + "Input.createHotkey(30, 2, new Hotkey(), pad, null, 1); Input.checkHotkeys(pad, null);"), "");
    // Runs as a separate script so that the first one's locals are gone, and makes garbage before
    // collecting twice and finalizing.
    EXPECT_EQ(probe("for (int i = 0; i < 300; i++) new Object(); System.gc(); System.gc(); System.runFinalization(); out(\"gone\");"),
              "gone\n");
    pushKey(SDL_SCANCODE_A, SDLK_a, true);
    frame();
    // Pad.last was set from the event, so its state can be read here only if the table still held
    // a live Hotkey and a live target.
    EXPECT_EQ(probe(padRef() + "Input.checkHotkeys(pad, null); out(\"\" + Pad.events + \" \" + Pad.last.state);"), "1 1\n");
}

}  // namespace
