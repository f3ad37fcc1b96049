// Parts with script objects in a running world: the script methods the assembly calls (install,
// remove, falloff, addpart, rempart) and the natives of class "Part" seen from a script, on a door that hangs
// on a body, with peers that are unset or forged.
#include "tests/framework/world_fixture.h"

#include "framework/handles/handle_ops.h"
#include "framework/objects/script_calls.h"
#include "physics/service/physics_service.h"
#include "vehicles/parts/part_instance.h"
#include "vehicles/parts/part_natives.h"
#include "vm/objects/field_api.h"

#include <cmath>
#include <string>

namespace {

// Reads a script source from the content folder, so the tests compile the game's own "Part" class,
// not a copy written here. For "Part" the path ends in scripts/src/Part.java.
std::string contentSource(const char* name) {
    return WorldData::readSource(std::filesystem::path(VELMORA_CONTENT_DIR) / "scripts" / "src" / (std::string(name) + ".java"));
}

// The door: slot 1 takes nothing, it hangs by slot 2.
const char* const kDoorCfg =
    "category 4\n"
    "body 0 0 0  0 0 0  20 box 0.05 0.4 0.5\n"
    "slot 0 0.3 0  0 0 0  1\n"
    "slot 0 0 0  0 0 0  2\n";

// What each script method of the door and the body writes down.
const char* const kDoorSource =
    "class Door extends Part {\n"
    "  Door(int id) { }\n"
    "  void install() { World.log(\"install \" + getSlotID(-1) + \" car \" + getCar()); }\n"
    "  void remove() { World.log(\"remove\"); }\n"
    "  void falloff() { World.log(\"falloff\"); }\n"
    "  void probe() {\n"
    "    World.log(\"slots \" + getSlots() + \" \" + getSlotID(0) + \" \" + getSlotID(1) + \" \" + getSlotID(5) + \" hangs by \" + getSlotID(-1));\n"
    "    World.log(\"index \" + getSlotIndex(2) + \" \" + getSlotIndex(9) + \" other \" + slotIDOnSlot(2) + \" \" + slotIDOnSlot(1));\n"
    "    World.log(\"self \" + (partOnSlot(-1) == this) + \" on 2 \" + partOnSlot(2).id() + \" on 1 \" + (partOnSlot(1) == null));\n"
    "    World.log(\"car \" + getCarRef().id() + \" \" + getCar() + \" wheel \" + getWheelID());\n"
    "    World.log(\"wear \" + setWear(0.25) + \" \" + getWear() + \" tear \" + setTear(0.5) + \" \" + getTear());\n"
    "    String before = getSlotDamage(0);\n"
    "    setSlotDamage(0, \"0.1,-0.2,0.3,0.4,0.5,-0.6\");\n"
    "    String pose = getSlotDamage(0);\n"
    "    setSlotDamage(0, \"x\");\n"
    "    setSlotDamage(0, pose);\n"
    "    World.log(\"pose [\" + before + \"] \" + pose + \" again \" + getSlotDamage(0) + \" far [\" + getSlotDamage(7) + \"]\");\n"
    "    World.log(\"mass \" + getMass() + \" logo \" + getLogo() + \" flap \" + flap(1));\n"
    "  }\n"
    "  void wheel() { World.log(\"wheel \" + getWheelID()); }\n"
    "  void overWear() { setWear(1.5); World.log(\"went on\"); }\n"
    "  void negativeMax() { setMaxWear(-2.0); World.log(\"went on\"); }\n"
    "  void unbound() {\n"
    "    Part loose = new Part();\n"
    "    World.log(\"unbound \" + loose.getSlots() + \" \" + loose.getWear() + \" \" + (loose.partOnSlot(-1) == null) + \" \" + loose.getWheelID());\n"
    "    loose.ptr = 123456;\n"
    "    World.log(\"forged \" + loose.getSlots() + \" \" + loose.getTear() + \" \" + loose.setWear(0.5) + \" \" + (loose.getCarRef() == null));\n"
    "    loose.setSlotDamage(0, \"1,1,1,0,0,0\");\n"
    "    loose.disableSlot(2, 2);\n"
    "    World.log(\"null target \" + (install_OK(null, 0, null, 0, null) == null));\n"
    "  }\n"
    "  void ask(GameRef holder) {\n"
    "    SlotRef found = new SlotRef();\n"
    "    int[] pair = install_OK(holder, 0, found, 0, null);\n"
    "    if (pair == null) World.log(\"pair none\");\n"
    "    else World.log(\"pair \" + pair[0] + \" \" + pair[1] + \" on \" + found.id());\n"
    "  }\n"
    "}\n";
// addpart and rempart log the id of the part handed to them, which lets a test tell which door the
// call was about. block passes its mode on to disableSlot for the body's slot 1, where the tests
// hang the door.
const char* const kBodySource =
    "class Body extends Part {\n"
    "  Body(int id) { }\n"
    "  void addpart(GameRef part) { World.log(\"addpart \" + part.id()); }\n"
    "  void rempart(GameRef part) { World.log(\"rempart \" + part.id()); }\n"
    "  void block(int mode) { disableSlot(1, mode); }\n"
    "}\n";

// A reference with a peer of its own, for the natives that bind what they give back.
const char* const kSlotRefSource =
    "class SlotRef extends GameRef {\n"
    "  SlotRef() { newNative(); }\n"
    "  native void newNative();\n"
    "}\n";

// Gives a new SlotRef its own peer by storing newPeer() in the "ptr" field. The script constructor
// calls it, so a SlotRef made with new can be bound by install_OK. With no self nothing is stored.
NativeResult slotRefNewNative(CallInfo* call) {
    Instance* self = nullptr;
    call->parseParameters(&self);
    if (self) vm_set_int_field(self, "ptr", newPeer());
    return NativeResult();
}

// World with a door type and a body type whose scripts write to gWorldLog. Tests compare that log
// with the exact lines expected, so they clear it just before the step they look at.
class PartScripts : public WorldTest {
protected:
    // The order matters: the door type is added first because body.cfg needs its number in the
    // attach lines, and the definitions, the native hook and the physics are in place before
    // startWorld. The log is emptied last, so that start-up leaves nothing in it.
    void SetUp() override {
        WorldTest::SetUp();
        registerVehicleTypes();
        writeWholeFile("door.cfg", kDoorCfg);
        addType("Vector3", "class Vector3 { float x; float y; float z; }\n");
        addType("Ypr", "class Ypr { float y; float p; float r; }\n");
        addType("Part", contentSource("Part"));
        addType("SlotRef", kSlotRefSource);
        door_ = addType("Door", kDoorSource, "native part door.cfg\n");
        body_ = addType("Body", kBodySource, "native part body.cfg\n");
        // The body: slot 1 takes the door by the door's slot 2, slot 3 the same, held by a bolt. The
        // lists name the door's type by its global id (system.rpk is pack 0).
        writeWholeFile("body.cfg", "category 1\n"
                                   "body 0 0 0  0 0 0  100 box 1 0.2 2\n"
                                   "slot 0.5 0 1  0 0 0  1\nattach " + std::to_string(door_) + " 2\n"
                                   "slot 0 0 0  0 0 0  3\nattach " + std::to_string(door_) + " 2\nbolt 0 0.1 0 0 0 0 0\n");
        gameWorld().hooks.registerPartNatives = registerPartNatives;
        installPhysics(world());
        startWorld();
        // SlotRef exists only in this test, so its native is bound here by hand, apart from the
        // hook that registers the natives of Part.
        vm().registerNative("LSlotRef;", "newNative", "()V", slotRefNewNative);
        gWorldLog.clear();
    }
    // The world is torn down while the vehicle types are still registered; their registration is
    // withdrawn afterwards.
    void TearDown() override {
        WorldTest::TearDown();
        registerVehicleTypes(false);
    }

    // Gives the native part record behind a node, or null when the node is no game instance. The
    // second cast is unchecked, so the node has to be one of a part type.
    static PartInstance* record(ResourceNode* o) {
        auto* node = dynamic_cast<GameInstanceNode*>(o);
        return node ? static_cast<PartInstance*>(node->payload.nativeInstance) : nullptr;
    }
    // Goes through a signed 32-bit value so that the text equals what a script prints for its int
    // id, also when the top bit is set.
    static std::string id(const ResourceNode* o) { return std::to_string(static_cast<std::int32_t>(o->id)); }
    // Sends a text command as an event with an empty sender, the way the tests drive "install" and
    // "remove".
    static void command(ResourceNode* to, const std::string& text) {
        gameWorld().sendEvent(refTo(to), ResourceRef(), kEventText, EventParam::ofText(text.c_str()), nullptr);
    }
    // Runs a script method without arguments on the object. The node must be a game instance,
    // since the cast result is used directly.
    static void call(ResourceNode* o, const char* method) {
        callObjectScript(&dynamic_cast<GameInstanceNode*>(o)->payload, method);
    }
    template <class A> static void call(ResourceNode* o, const char* method, const A& arg) {
        callObjectScript(&dynamic_cast<GameInstanceNode*>(o)->payload, method, arg);
    }
    // The door made and installed on the body's slot.
    GameInstanceNode* doorOn(GameInstanceNode* body, int slot = 1) {
        // The last number of the command is the id of the body's slot, not its index: 1 or 3 with
        // this body. The door's own side is not named; the attach lines settle it as the door's
        // slot 2.
        GameInstanceNode* door = spawn(door_, "door", "0,0,0,0,0,0");
        command(door, "install 0 " + id(body) + " 0 " + id(body) + " " + std::to_string(slot));
        return door;
    }

    std::uint32_t door_ = 0, body_ = 0;
};

TEST_F(PartScripts, TheAssemblyCallsTheScriptsOfThePartAndOfItsHolder) {
    GameInstanceNode* body = spawn(body_, "body", "0,0,0,0,0,0");
    GameInstanceNode* door = doorOn(body);
    ASSERT_EQ(record(door)->partState, kPartInstalled);
    // The body hears "add_part" before the door's own script learns it is on.
    EXPECT_EQ(gWorldLog, (std::vector<std::string>{"addpart " + id(door), "install 2 car " + id(body)}));

    // Taken off by hand: the door's "remove"; the body hears its part go.
    gWorldLog.clear();
    // A second body stands in for whoever takes the door off; the command needs the id of an
    // object. The door then ends as kept, not free.
    GameInstanceNode* hand = spawn(body_, "hand", "0,0,0,0,0,0");
    command(door, "remove 0 " + id(hand));
    EXPECT_EQ(record(door)->partState, kPartKept);
    EXPECT_EQ(gWorldLog, (std::vector<std::string>{"remove", "rempart " + id(door)}));

    // Knocked off: "falloff", the door loose in the world, its check for being seen set.
    command(door, "install 0 " + id(body) + " 0 " + id(body) + " 1");
    gWorldLog.clear();
    PartInstance* d = record(door);
    PartType* type = partOf(door).type;
    ASSERT_NE(type, nullptr);
    // Calls the type's contact handler directly with no other part, so no collision has to be
    // simulated to knock the door off.
    type->contact(d, nullptr, 2.0f, -1);
    EXPECT_EQ(gWorldLog, (std::vector<std::string>{"falloff", "rempart " + id(door)}));
    EXPECT_EQ(d->partState, kPartFree);
    EXPECT_EQ(d->condition, 0.0f);
    // slot() takes an index: index 1 is the door's slot id 2, and index 0 on the body is its slot
    // id 1. Both ends of the joint must be cleared, or one part would still count as attached.
    EXPECT_EQ(d->slot(1).flags, 0u);
    EXPECT_EQ(record(body)->slot(0).flags, 0u);
    EXPECT_EQ(door->parent(), gameWorld().rootObject().node()) << "moved up from under the body";
}

TEST_F(PartScripts, TheNativesAnswerForTheDoorOnTheBody) {
    GameInstanceNode* body = spawn(body_, "body", "0,0,0,0,0,0");
    GameInstanceNode* door = doorOn(body);
    ASSERT_EQ(record(door)->partState, kPartInstalled);
    gWorldLog.clear();
    call(door, "probe");
    // Index -1 asks about the slot the door hangs by, here id 2. Index 5 is past the end and gives
    // id 0, the unknown id 9 gives index -1, and the empty slot 1 has 0 on its other side. Truth
    // values print as 1, and the mass of 20 is that of the body line in door.cfg.
    EXPECT_EQ(gWorldLog, (std::vector<std::string>{
                             "slots 2 1 2 0 hangs by 2",
                             "index 1 -1 other 1 0",
                             "self 1 on 2 " + id(body) + " on 1 1",
                             "car " + id(body) + " " + id(body) + " wheel -1",
                             "wear 0.250 0.250 tear 0.500 0.500",
                             "pose [] 0.100,-0.200,0.300,0.400,0.500,-0.600 again 0.100,-0.200,0.300,0.400,0.500,-0.600 far []",
                             "mass 20.000 logo 0 flap 0",
                         }));
    PartInstance* d = record(door);
    // setSlotDamage gave slot index 0 a pose of its own, the sole flag it carries. The second
    // number of the pose text, -0.2, is the position's y.
    EXPECT_EQ(d->slot(0).flags, kSlotOwnPose);
    EXPECT_NEAR(d->slot(0).position.y, -0.2f, 1e-6f);
    // The record holds the complement of the script's value: setWear(0.25) is stored as 1 - 0.25 =
    // 0.75, while getWear still answers 0.25.
    EXPECT_NEAR(d->wear, 0.75f, 1e-6f);

    // The wheel a slot code stands for.
    const struct {
        // The rows fit code minus 101, held to at most 9: 103 gives 2, 250 would give 149 and
        // gives 9. The ends are tested from both sides, as 101 and 400 are wheels while 100 and
        // 401 give -1.
        int code, wheel;
    } codes[] = {{103, 2}, {250, 9}, {101, 0}, {400, 9}, {401, -1}, {100, -1}, {0, -1}};
    for (const auto& c : codes) {
        // The code is written straight into the record, so no car with wheel slots is needed.
        d->slotCode = c.code;
        gWorldLog.clear();
        call(door, "wheel");
        EXPECT_EQ(gWorldLog, (std::vector<std::string>{"wheel " + std::to_string(c.wheel)})) << c.code;
    }

    // disableSlot works on the slot of the part on the other side.
    const struct {
        // Mode 1 blocks, mode 2 blocks and marks busy, and 0 or an unknown mode such as 7 leaves
        // neither flag. The rows share one door, so 0 coming after 2 proves that the flags are
        // taken away again.
        int mode;
        std::uint32_t flags;
    } modes[] = {{1, kSlotBlocked}, {2, kSlotBlocked | kSlotBusy}, {0, 0}, {7, 0}};
    for (const auto& m : modes) {
        call(body, "block", ScriptArg::ofInt(m.mode));
        EXPECT_EQ(d->slot(1).flags & (kSlotBlocked | kSlotBusy), m.flags) << m.mode;
        // Blocking must not disturb the joint: the door still hangs by this slot after each mode.
        EXPECT_EQ(d->slot(1).flags & kSlotHangs, kSlotHangs);
    }
}

TEST_F(PartScripts, AWearBelowZeroIsRefusedNamingItsValueAndTheScriptGoesOn) {
    GameInstanceNode* body = spawn(body_, "body", "0,0,0,0,0,0");
    GameInstanceNode* door = doorOn(body);
    PartInstance* d = record(door);
    // Both values are kept from before the calls, because a refused value must leave the record
    // exactly as it was.
    const float wear = d->wear, rate = d->wearRate;
    const struct {
        const char* method;
        // The message shows the value after conversion: setWear(1.5) becomes 1 - 1.5 = -0.5, while
        // setMaxWear reports its -2 as given. The texts stop before the closing bracket, so
        // further decimals still match.
        const char* message;
    } cases[] = {{"overWear", "Invalid wear! (Part.setWear -0.5"}, {"negativeMax", "Invalid wear! (Part.setMaxWear -2"}};
    for (const auto& c : cases) {
        gWorldLog.clear();
        call(door, c.method);
        // "went on" is logged by the statement after the native call, so it proves that the script
        // was not aborted.
        EXPECT_EQ(gWorldLog, (std::vector<std::string>{"went on"})) << c.method;
        EXPECT_NE(errorLog().find(c.message), std::string::npos) << errorLog();
    }
    EXPECT_EQ(d->wear, wear);
    EXPECT_EQ(d->wearRate, rate);
}

TEST_F(PartScripts, UnsetAndForgedPeersGiveTheFailureValuesAndChangeNothing) {
    GameInstanceNode* body = spawn(body_, "body", "0,0,0,0,0,0");
    GameInstanceNode* door = doorOn(body);
    const float wear = record(door)->wear;
    gWorldLog.clear();
    call(door, "unbound");
    // Without a peer and with a made-up one the answers are alike: no slots, wear or tear 1, null
    // references and wheel -1. setWear merely hands back its 0.5. The final 1 says that install_OK
    // with a null target gave null.
    EXPECT_EQ(gWorldLog, (std::vector<std::string>{"unbound 0 1.000 1 -1", "forged 0 1.000 0.500 1", "null target 1"}));
    // The real door must be untouched by writes made through the forged part. The log stays empty
    // too: a bad peer fails silently, unlike a bad wear value.
    EXPECT_EQ(record(door)->wear, wear);
    EXPECT_EQ(errorLog(), "");
}

TEST_F(PartScripts, InstallOkFindsThePairWithoutInstalling) {
    GameInstanceNode* body = spawn(body_, "body", "0,0,0,0,0,0");
    GameInstanceNode* door = spawn(door_, "door", "0,0,0,0,0,0");
    gWorldLog.clear();
    call(door, "ask", ScriptArg::ofObject(scriptOf(body)));
    // The pair is the asking door's slot 2, then the body's slot 1, and the SlotRef now refers to
    // the body. Slot 3 would take the door as well, but slot 1 is the one reported.
    EXPECT_EQ(gWorldLog, (std::vector<std::string>{"pair 2 1 on " + id(body)}));
    EXPECT_EQ(record(door)->partState, kPartFree) << "only asked";
    EXPECT_EQ(record(body)->slot(0).flags, 0u);
    // With both slots of the body taken nothing is found.
    doorOn(body, 1);
    // Two further doors fill slots 1 and 3, while the door that asks stays free. Null therefore
    // means that no place is left, not that the door is already in use.
    doorOn(body, 3);
    gWorldLog.clear();
    call(door, "ask", ScriptArg::ofObject(scriptOf(body)));
    EXPECT_EQ(gWorldLog, (std::vector<std::string>{"pair none"}));
}

}  // namespace
