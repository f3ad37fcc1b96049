// Parts on slots: installed on a part and on a car, held by bolts, taken off by hand, fallen off
// by damage and repaired, with the slot states and flags on both sides, where the bodies go, and
// the messages the holder hears.
#include "tests/vehicles/parts/part_fixture.h"

#include "framework/config_settings.h"
#include "framework/world/timers.h"
#include "physics/geometry/vec.h"
#include "physics/contact/joint.h"
#include "runtime/containers/event_args.h"
#include "runtime/core/scan.h"
#include "vehicles/car/car_instance.h"

#include <cmath>

namespace {

// Local 1: a body part. Slot 1 takes doors, slot 2 takes doors held by two bolts, slot 3 (slot
// type 105) takes lamps.
const char* const kBody =
    "category 1\n"
    "body 0 0 0  0 0 0  100 box 1 0.2 2\n"
    "damage 2\n"
    "slot 0.5 0 1  0 0 0  1\ncompatible 2 0\n"
    "slot -0.5 0 1  0 0 0  2\ncompatible 2 0\nbolt 0 0.1 0 0 0 0 0\nbolt 0 -0.1 0 0 0 0 0\n"
    "slot 0 0.2 -1  0 0 0  3\ncompatible 3 0\nslottype 105\n";
// Local 2: a door, which hangs by its slot 1 and holds a mirror on its slot 2.
const char* const kDoor =
    "category 4\n"
    "body 0 0 0  0 0 0  20 box 0.05 0.4 0.5\n"
    "render 0x20 0 0 0 0 0 0\n"
    "slot 0 0 0  0 0 0  1\nattach 2 0\n"
    "slot 0 0.3 0  0 0 0  2\ncompatible 4 0\n";
// Local 3: a lamp with a light, a wing and a roll bar.
const char* const kLamp =
    "body 0 0 0  0 0 0  2 box 0.1 0.1 0.1\n"
    "render 0x20 0 0 0 0 0 0\nflags 4\n"
    "slot 0 0 0  0 0 0  1\nattach 3 0\n"
    "wing 0 0 0 0 0 1 0 0.5 0.2\n"
    "rollbar 0 1 9000 400\n";
// Local 4: a mirror.
const char* const kMirror = "body 0 0 0  0 0 0  1 box 0.05 0.05 0.05\nslot 0 0 0 0 0 0 1\nattach 4 0\n";

// The body text is packed twice, as part 1 and as car 5, so the slot numbers a test uses on the
// loose body hold on the car as well. The numbers given to define() are the ones make() takes.
class PartAssembly : public PartTest {
protected:
    // Node 0x20 is the light that the render lines of the door and the lamp name, so it goes into
    // the pack beside them. writePack() comes last, after the last definition has been added.
    void SetUp() override {
        PartTest::SetUp();
        addNode(0x20, U_TRLIGHT);
        define(kBody, 1, "part");
        define(kDoor, 2, "part");
        define(kLamp, 3, "part");
        define(kMirror, 4, "part");
        define(std::string(kBody), 5, "car");
        writePack();
    }
    // add_part and rem_part carry this number and not the node id that id() gives. It is printed
    // as a signed 32-bit value so that the text matches the messages digit for digit.
    static std::string handleOf(ResourceNode* part) {
        PartInstance* p = record(part);
        return std::to_string(static_cast<std::int32_t>(p->number.of(p, PartInstance::kHandleKind)));
    }
};

// The parameter text is read by place: the first three values are the position, which puts the
// main body at y 2, and the seventh becomes createParam, here 7.
TEST_F(PartAssembly, ANewPartIsACompoundAsleepWithItsSlotsOnTheMainBody) {
    GameInstanceNode* door = make(2, "1,2,3,0,0,0,7");
    PartInstance* p = record(door);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->partState, kPartFree);
    EXPECT_EQ(p->createParam, 7);
    EXPECT_STREQ(p->physics.node()->alias, "part_comp");
    EXPECT_STREQ(p->mainBody.node()->alias, "bbone");
    ASSERT_NE(compoundOf(door), nullptr);
    EXPECT_TRUE(compoundOf(door)->isAsleep());
    EXPECT_NEAR(mainBodyOf(door)->currentState().position.y, 2.0f, 1e-5f);
    EXPECT_EQ(mainBodyOf(door)->parent, compoundOf(door));
    // Shapes store the inverse of the mass, so a door of 20 reads as 1 / 20 and is turned back
    // before comparing. The same conversion is used wherever a weight is checked below.
    EXPECT_NEAR(1.0f / compoundOf(door)->getShape()->inverseMass, 20.0f, 1e-3f) << "the compound weighs its bodies";
    ASSERT_EQ(p->slotCount(), 2);
    // slot() takes an index from 0, while messages, otherSlot and the pairing calls use the slot's
    // own number from 1. Slot number 2 of the door is therefore slot(1).
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(p->slot(i).body.node(), p->mainBody.node());
        EXPECT_EQ(p->slot(i).flags, 0u);
        EXPECT_EQ(p->slot(i).part.node(), nullptr);
    }
    EXPECT_NEAR(p->slot(1).position.y, 0.3f, 1e-5f);
    EXPECT_EQ(p->holder.node(), door) << "a loose part holds itself";
    EXPECT_EQ(p->ownerId, door->id);
    ASSERT_EQ(p->renderObjectCount, 1);
    EXPECT_STREQ(p->renderObjects[0].node()->alias, "part_r_o");

    // Under an object that keeps what is made under it (kind 11), a part starts in its keeping.
    class Keeper : public Gametype {
    public:
        // Only the kind query gets an answer. Every other code returns 0, so what the part does
        // under this object rests on its kind alone.
        int getInfo(InstanceData*, int code, void*) override { return code == kQueryKind ? kKindKeeper : 0; }
    };
    // The name matches the "native trigger" text of the node below, so the factory has to be in
    // place before the keeper object is made.
    setGametypeFactory("trigger", [](const char*, GameType*) -> Gametype* { return new Keeper; });
    // The pack is written already: a second pack carries the keeper.
    PackWriter w;
    PackNodeRecord n;
    n.id = 1;
    n.type = U_TGAME;
    n.alias = "keeper";
    n.data = "native trigger\n";
    w.addNode(n);
    ASSERT_TRUE(w.writeFile("keeper.rpk"));
    ResourceRef keeperType;
    keeperType.bindTyped(resourceEngine().idOf("keeper.rpk", 1), U_TGAME);
    GameInstanceNode* keeper = createGameInstanceNode(scene::refTo(s.world), keeperType, "", "keeper");
    ASSERT_NE(keeper, nullptr);
    EXPECT_EQ(record(make(2, "", keeper))->partState, kPartKept);
    // The text ends after two values, so the seventh is missing and createParam falls back to 0
    // where the door above got 7.
    EXPECT_EQ(record(make(2, "5,5"))->createParam, 0) << "missing values are 0";
    // The factory table outlives the test and Keeper is local to it, so the entry is taken out
    // again before the test ends.
    setGametypeFactory("trigger", nullptr);
}

// The install command names slot 0, which leaves the choice to the lists: the door's slot 1
// attaches as 2, and the body's slot 1 is the first that is compatible with 2. One command has to
// change both records, the scene tree, the physics tree and the holder's list alike.
TEST_F(PartAssembly, APartInstallsOnAPartsSlotAndTheHolderHearsOfIt) {
    GameInstanceNode* body = make(1, "0,1,0,0,0,0");
    GameInstanceNode* door = make(2, "5,5,5,0,0,0");
    // Listening starts after both objects exist, and listenTo() clears the list, so heard() holds
    // just what the install itself sends.
    listenTo(body);
    install(door, body, body);

    PartInstance* d = record(door);
    PartInstance* b = record(body);
    EXPECT_EQ(d->partState, kPartInstalled);
    // The two sides carry different flags: the part that was put on hangs, the part that took it
    // holds. Both name each other's object and slot number, so either side can be followed to the
    // other.
    EXPECT_EQ(d->slot(0).flags, kSlotHangs);
    EXPECT_EQ(d->slot(0).part.node(), body);
    EXPECT_EQ(d->slot(0).otherSlot, 1);
    EXPECT_EQ(b->slot(0).flags, kSlotHolds);
    EXPECT_EQ(b->slot(0).part.node(), door);
    EXPECT_EQ(b->slot(0).otherSlot, 1);
    EXPECT_EQ(d->installedCount, 1);
    EXPECT_EQ(b->installedCount, 1);
    EXPECT_EQ(d->holder.node(), body) << "the holder is the part at the end of the chain";
    EXPECT_EQ(d->ownerId, body->id) << "the holder's owner id";
    EXPECT_EQ(door->parent(), body) << "moved under its installer";

    // Placed at the slot, its compound hanging from the body's, which now weighs both.
    Vector3 at = mainBodyOf(door)->currentState().position;
    // The body stands at y 1 without rotation and its slot 1 is at (0.5, 0, 1), so the door ends
    // at (0.5, 1, 1). Its own starting place of (5, 5, 5) leaves no trace.
    EXPECT_NEAR(at.x, 0.5f, 1e-4f);
    EXPECT_NEAR(at.y, 1.0f, 1e-4f);
    EXPECT_NEAR(at.z, 1.0f, 1e-4f);
    EXPECT_EQ(compoundOf(door)->parent, compoundOf(body));
    EXPECT_TRUE(compoundOf(door)->flags & kBodyAttached);
    // 100 for the body and 20 for the door make 120. The tolerance is wider than for a single part
    // because the inverse is taken of a smaller number.
    EXPECT_NEAR(1.0f / compoundOf(body)->getShape()->inverseMass, 120.0f, 1e-2f);
    EXPECT_TRUE(compoundOf(body)->isAsleep()) << "the holder sleeps as it slept";

    // The whole list is compared, so the order counts too: the holder is told of the part first
    // and to update its variables after that.
    EXPECT_EQ(heard(), (std::vector<std::string>{"add_part " + handleOf(door), "updatevariables"}));
    ResourceRef listed;
    // The reference is both input and output. Empty, it starts the list and comes back as the
    // door; passed in again, it asks for the part after the door, and the answer 0 ends the walk.
    EXPECT_EQ(typeOf(body)->getInfo(b, kQueryNextPart, &listed), static_cast<int>(door->id));
    EXPECT_EQ(typeOf(body)->getInfo(b, kQueryNextPart, &listed), 0) << "the end of the list";
    // Three slots less the one that now holds the door leaves 2. The slot state query below
    // answers with the id of the part held, not with a flag.
    EXPECT_EQ(typeOf(body)->getInfo(b, kQueryFreeSlots, nullptr), 2);
    EXPECT_EQ(typeOf(body)->getInfo(b, kQuerySlotState, nullptr), static_cast<int>(door->id));
    EXPECT_EQ(typeOf(door)->getInfo(d, kQueryPartState, nullptr), kPartInstalled);
}

// installPartOnSlot() returns the part's own slot number, or 0 when nothing fits, and writes the
// holder's slot through its third argument. One body serves all rows, and slot 2 is answered in
// the second row and again at the end, so a pairing by itself does not occupy a slot.
TEST_F(PartAssembly, SlotsArePairedByTheirListsAndByTheSlotAsked) {
    GameInstanceNode* body = make(1);
    struct Case {
        std::uint32_t part;
        int slot;
        int expectedOwn, expectedHolder;
    } cases[] = {
        {2, 0, 1, 1},  // the first free slot that takes doors
        {2, 2, 1, 2},  // the slot asked, when it takes the part
        {2, 3, 0, 0},  // a slot that takes lamps
        {3, 0, 1, 3},
        {4, 0, 0, 0},  // nothing on the body takes a mirror
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "part " << c.part << " slot " << c.slot);
        GameInstanceNode* part = make(c.part);
        ResourceRef holder = scene::refTo(body);
        // The call writes the chosen slot into its argument, so it works on a copy and the row
        // keeps the number that was asked for.
        int slot = c.slot;
        EXPECT_EQ(CarType::installPartOnSlot(record(part), holder, slot, nullptr), c.expectedOwn);
        if (c.expectedOwn) {
            EXPECT_EQ(slot, c.expectedHolder);
        }
    }
    // With a point the nearest free slot wins.
    GameInstanceNode* door = make(2);
    ResourceRef holder = scene::refTo(body);
    // The holder passed below is an empty reference. The call then falls back on the part's
    // installer, so that has to be set first.
    record(door)->installer.set(body);
    ResourceRef none;
    int slot = 0;
    // The body is at the origin, so the point means the same in its frame and in the world. It
    // lies on slot 2 and 1.0 away from slot 1; without a point the first row of the table gave
    // slot 1.
    Vector3 nearSecond{-0.5f, 0.0f, 1.0f};
    EXPECT_EQ(CarType::installPartOnSlot(record(door), none, slot, &nearSecond), 1);
    EXPECT_EQ(slot, 2);
    EXPECT_EQ(none.node(), body) << "the installer became the holder";
}

// Slot 2 has two bolts, so an install on it stops halfway: the part counts as installed and stands
// in place, but both slots are pending, neither installed count rises, the compounds stay apart
// and the holder hears nothing.
TEST_F(PartAssembly, BoltsHoldAPartPendingAndRemoveStopsAtThem) {
    GameInstanceNode* body = make(1);
    GameInstanceNode* door = make(2);
    listenTo(body);
    install(door, body, body, 2);
    PartInstance* d = record(door);
    PartInstance* b = record(body);
    EXPECT_EQ(d->partState, kPartInstalled);
    EXPECT_EQ(d->slot(0).flags, kSlotPending);
    EXPECT_EQ(b->slot(1).flags, kSlotPending);
    EXPECT_EQ(b->slot(1).part.node(), door);
    EXPECT_EQ(d->installedCount, 0);
    EXPECT_EQ(b->installedCount, 0);
    EXPECT_NEAR(mainBodyOf(door)->currentState().position.x, -0.5f, 1e-4f) << "placed at the slot";
    EXPECT_FALSE(compoundOf(door)->flags & kBodyAttached) << "not yet hung on the holder";
    EXPECT_TRUE(heard().empty());

    // The command goes to the door itself and names the body as the one who takes it. With the
    // slot still pending it leaves both the flag and the part state as they were.
    command(door, "remove 0 " + id(body));
    EXPECT_EQ(d->slot(0).flags, kSlotPending) << "nothing to take off before the bolts are done";
    EXPECT_EQ(d->partState, kPartInstalled);
    // Another door finds the slot taken.
    GameInstanceNode* second = make(2);
    ResourceRef holder = scene::refTo(body);
    int slot = 2;
    // A pending slot counts as taken although installedCount is still 0, so code that looks for
    // room must go by the slot's flags and not by that count.
    EXPECT_EQ(CarType::installPartOnSlot(record(second), holder, slot, nullptr), 0);
}

// Taking a part off by hand undoes each thing the install did, on both records, and then hands the
// part to the taker. A kept part differs from a fallen one: its shape is static, and it sits at
// the origin under its new parent instead of lying in the world.
TEST_F(PartAssembly, ARemovedPartIsKeptStaticAtTheOriginByWhoeverTookIt) {
    GameInstanceNode* body = make(1);
    GameInstanceNode* door = make(2);
    // The hand is a recorder as well, and all recorders share one list. A text sent to the hand
    // would therefore show up in heard() next to what the body was told.
    GameInstanceNode* hand = make(kRecorderType, "", nullptr, "hand");
    install(door, body, body);
    listenTo(body);
    command(door, "remove 0 " + id(hand));

    PartInstance* d = record(door);
    PartInstance* b = record(body);
    EXPECT_EQ(d->partState, kPartKept);
    EXPECT_EQ(d->slot(0).flags, 0u);
    EXPECT_EQ(d->slot(0).part.node(), nullptr);
    EXPECT_EQ(b->slot(0).flags, 0u);
    EXPECT_EQ(b->slot(0).part.node(), nullptr);
    EXPECT_EQ(d->installedCount, 0);
    EXPECT_EQ(b->installedCount, 0);
    EXPECT_EQ(door->parent(), hand);
    EXPECT_EQ(d->holder.node(), door);
    EXPECT_EQ(d->installer.node(), nullptr);
    RigidBody* c = compoundOf(door);
    EXPECT_FALSE(c->flags & kBodyAttached);
    EXPECT_TRUE(c->getShape()->isStatic());
    EXPECT_TRUE(c->isAsleep());
    EXPECT_NEAR(mainBodyOf(door)->currentState().position.length(), 0.0f, 1e-4f);
    // 120 with the door on, less its 20, is the body's own 100 again.
    EXPECT_NEAR(1.0f / compoundOf(body)->getShape()->inverseMass, 100.0f, 1e-2f) << "the holder lost its weight";
    EXPECT_EQ(heard(), (std::vector<std::string>{"rem_part " + handleOf(door), "updatevariables"}));
    ResourceRef listed;
    EXPECT_EQ(typeOf(body)->getInfo(b, kQueryNextPart, &listed), 0) << "the holder no longer lists it";

    // Kept, it installs again.
    install(door, body, body);
    EXPECT_EQ(d->partState, kPartInstalled);
    // Being kept made the shape static, and the second install has to turn that back, or the door
    // would hang on the body without a mass of its own.
    EXPECT_FALSE(compoundOf(door)->getShape()->isStatic());
    EXPECT_EQ(compoundOf(door)->parent, compoundOf(body));
}

// Listening begins once the door is on, so the door's own add_part is not in the first list. The
// mirror is put on the door, yet the car gets the message, because messages go to the holder at
// the end of the chain and not to the part whose slot was used.
TEST_F(PartAssembly, OnACarThePartsAnnounceWhatTheyBringAndPartsOnPartsEndOnTheCar) {
    GameInstanceNode* car = make(5);
    GameInstanceNode* door = make(2);
    GameInstanceNode* lamp = make(3);
    GameInstanceNode* mirror = make(4);
    EXPECT_EQ(typeOf(car)->getInfo(record(car), kQueryKind, nullptr), kKindCar);
    install(door, car, car);
    listenTo(car);
    install(mirror, car, door);
    PartInstance* m = record(mirror);
    EXPECT_EQ(record(door)->slot(1).part.node(), mirror);
    EXPECT_EQ(m->holder.node(), car) << "a part on a part on a car ends with the car as holder";
    EXPECT_EQ(heard(), (std::vector<std::string>{"add_part " + handleOf(mirror), "updatevariables"}));

    RecorderType::heard.clear();
    install(lamp, car, car);
    PartInstance* l = record(lamp);
    // The code comes from the slottype line of the body's slot 3, so it shows which kind of slot
    // the lamp ended on.
    EXPECT_EQ(l->slotCode, 105);
    // The expected texts use three sorts of number: the part and the wing go by handle, the light
    // and the physics node by id. The wing belongs to the type, so its handle is taken from there.
    const std::string light = std::to_string(static_cast<std::int32_t>(l->renderObjects[0].id()));
    WingDef& wing = typeOf(lamp)->wing;
    const std::string wingNumber = std::to_string(static_cast<std::int32_t>(wing.handle.of(&wing, WingDef::kHandleKind)));
    // What the lamp brings is announced between add_part and updatevariables, in the order light,
    // wing, roll bar. The 4 after the light is the flags value of its definition, and the roll
    // bar's two last values are printed with a decimal.
    EXPECT_EQ(heard(), (std::vector<std::string>{"add_part " + handleOf(lamp), "add_light " + light + " 4",
                                                 "add_wing " + wingNumber + " " + std::to_string(static_cast<std::int32_t>(l->physics.id())),
                                                 "add_rollbar 0 1 9000.0 400.0", "updatevariables"}));
    // The car keeps the light, dark until the function it serves lights it.
    const auto* kept = static_cast<const CarLight*>(static_cast<CarInstance*>(record(car))->fx.lights.first());
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->node.node(), l->renderObjects[0].node());
    EXPECT_EQ(kept->kind, 4u);
    EXPECT_TRUE(l->renderObjects[0].node()->flags & RIF_INVISIBLE);

    // The door comes off with the mirror on it; the car hears both go.
    RecorderType::heard.clear();
    GameInstanceNode* hand = make(kRecorderType, "", nullptr, "hand");
    command(door, "remove 0 " + id(hand));
    // The door is named before the mirror it carries, and a single updatevariables follows both,
    // so the car recalculates once for the whole group.
    EXPECT_EQ(heard(), (std::vector<std::string>{"rem_part " + handleOf(door), "rem_part " + handleOf(mirror),
                                                 "updatevariables"}));
    EXPECT_EQ(m->holder.node(), door) << "the mirror now ends on the loose door";
    EXPECT_EQ(m->partState, kPartKept);
    EXPECT_EQ(mirror->parent(), hand) << "carried along";
    EXPECT_EQ(record(door)->slot(1).flags, kSlotHolds) << "the mirror stays on the door";
}

// Numbers in these texts are looked up and not taken on trust as objects: values that match no
// part, negative and zero ones included, must leave the body's list of parts empty.
TEST_F(PartAssembly, ForgedNumbersInMessagesNameNothing) {
    GameInstanceNode* body = make(1);
    GameInstanceNode* door = make(2);
    PartInstance* b = record(body);
    for (const char* text : {"add_part 12345", "add_part -1", "add_part 0", "rem_part 987654"}) command(body, text);
    ResourceRef listed;
    EXPECT_EQ(typeOf(body)->getInfo(b, kQueryNextPart, &listed), 0);
    // A number that named a part once names nothing after the part is gone.
    install(door, body, body);
    // The number is read from the door's record, so it has to be saved while the door still
    // exists.
    const std::string number = handleOf(door);
    gameWorld().queueDestroy(scene::refTo(door));
    // queueDestroy() puts the door in a queue and processPending() carries it out. Without the
    // second call the old number would still name a live part.
    gameWorld().processPending();
    command(body, "add_part " + number);
    EXPECT_EQ(typeOf(body)->getInfo(b, kQueryNextPart, &listed), 0);
}

// No remove command is sent here. The part's own destruction has to clear the holder's slot and
// count, or the body would keep a slot that names an object which is gone.
TEST_F(PartAssembly, APartThatGoesWhileInstalledFreesItsHoldersSlot) {
    GameInstanceNode* body = make(1);
    GameInstanceNode* door = make(2);
    install(door, body, body);
    PartInstance* b = record(body);
    ASSERT_EQ(b->installedCount, 1);
    gameWorld().queueDestroy(scene::refTo(door));
    gameWorld().processPending();
    EXPECT_EQ(b->slot(0).flags, 0u);
    EXPECT_EQ(b->installedCount, 0);
    EXPECT_EQ(typeOf(body)->getInfo(b, kQueryFreeSlots, nullptr), 3);
    GameInstanceNode* again = make(2);
    // Slot 1 is asked for by number because the part state alone would not tell: a door on the
    // bolted slot 2 reads as installed too.
    install(again, body, body, 1);
    EXPECT_EQ(record(again)->partState, kPartInstalled) << "the slot takes a part again";
}

// The chain runs from the mirror over the door to the body. Pairing the door with the mirror or
// with itself would close that chain into a ring, with no end where a holder could be found, so
// both calls must answer 0.
TEST_F(PartAssembly, AHolderOnAPartCannotBeInstalledOnItsOwnPart) {
    GameInstanceNode* body = make(1);
    GameInstanceNode* door = make(2);
    GameInstanceNode* mirror = make(4);
    install(door, body, body);
    install(mirror, body, door);
    ResourceRef holder = scene::refTo(mirror);
    int slot = 0;
    // The door's slot 1 would fit a slot that takes doors; the mirror has none, and it hangs on the door.
    EXPECT_EQ(typeOf(door)->findSlotPair(record(door), holder, slot, nullptr), 0);
    ResourceRef self = scene::refTo(door);
    EXPECT_EQ(typeOf(door)->findSlotPair(record(door), self, slot, nullptr), 0);
}

}  // namespace

namespace {

// Blows to a door on the body: how far its condition falls, whether it falls off, and what the
// body takes of the rest (damage scale 1; the door's resistance 1, the body's 2).
TEST_F(PartAssembly, ABlowThatTakesTheConditionToZeroKnocksThePartOffAndPassesTheRestOn) {
    const struct {
        const char* what;
        int slot;          // the body's slot the door is on
        float impulse;
        bool joint;
        int state;         // the door's part state after the blow
        float condition;   // the door's
        float bodyCondition;
    } cases[] = {
        {"a light blow", 1, 0.25f, true, kPartInstalled, 0.75f, 1.0f},
        {"exactly to zero", 1, 1.0f, true, kPartFree, 0.0f, 1.0f},
        {"half again: the body takes 0.5", 1, 1.5f, true, kPartFree, 0.0f, 0.75f},
        {"without a joint nothing is passed", 1, 1.5f, false, kPartFree, 0.0f, 1.0f},
        {"bolts hold it; the body still takes the rest", 2, 1.5f, true, kPartInstalled, 0.0f, 0.75f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new pair is made for each row, since the blows leave both conditions changed and some
        // of the doors lying loose.
        GameInstanceNode* body = make(1);
        GameInstanceNode* door = make(2);
        install(door, body, body, c.slot);
        PartInstance* d = record(door);
        PartInstance* b = record(body);
        typeOf(door)->damageScale = 1.0f;
        typeOf(body)->damageScale = 1.0f;
        // Kept from before the blow, this is the hanging flag on slot 1 and the pending flag on
        // the bolted slot 2. It gives the value the slot must still have when the door stays on.
        const std::uint32_t doorFlags = d->slot(0).flags;
        Joint joint;
        joint.normal = Vector3{0.0f, 1.0f, 0.0f};
        // The joint is what links the blow to the holder: with a null pointer the door takes the
        // same damage and falls off, but the body stays at 1.0.
        typeOf(door)->contact(d, c.joint ? &joint : nullptr, c.impulse, -1);
        EXPECT_EQ(d->partState, c.state);
        EXPECT_NEAR(d->condition, c.condition, 1e-6f);
        EXPECT_NEAR(b->condition, c.bodyCondition, 1e-6f);
        if (c.state == kPartFree) {
            EXPECT_EQ(d->slot(0).flags, 0u);
            EXPECT_EQ(b->slot(c.slot - 1).flags, 0u);
            EXPECT_EQ(b->installedCount, 0);
            EXPECT_EQ(door->parent(), s.world) << "loose in the world";
            EXPECT_EQ(d->holder.node(), door);
            RigidBody* compound = compoundOf(door);
            EXPECT_FALSE(compound->flags & kBodyAttached);
            EXPECT_FALSE(compound->getShape()->isStatic()) << "it falls";
            EXPECT_NEAR(1.0f / compoundOf(body)->getShape()->inverseMass, 100.0f, 1e-2f);
        } else {
            EXPECT_EQ(d->slot(0).flags, doorFlags) << "still on its slot";
            // Two truths are compared here. The door on slot 1 hangs from the body's compound, so
            // both sides are true; the bolted door was not yet hung, so both are false.
            EXPECT_EQ(compoundOf(door)->parent == compoundOf(body), doorFlags == kSlotHangs);
        }
        // A part at 0 takes no more.
        if (d->condition <= 0.0f) {
            // A blow of 5.0 passed on in full would cost the body 2.5, so an unchanged body
            // condition shows that a part at 0 neither loses more nor hands anything on.
            typeOf(door)->contact(d, &joint, 5.0f, -1);
            EXPECT_EQ(d->condition, 0.0f);
            EXPECT_NEAR(b->condition, c.bodyCondition, 1e-6f);
        }
    }
}

// The same blow runs once with deformation and once without. The loss of condition is equal in
// both passes; the setting decides just whether the slots near the blow move and take the parts on
// them along.
TEST_F(PartAssembly, ABlowThePartSurvivesMovesTheSlotsItsDentReachesAndThePartsOnThem) {
    for (const float deformation : {1.0f, 0.0f}) {
        SCOPED_TRACE(deformation);
        engineSettings().deformation = deformation;
        GameInstanceNode* body = make(1);
        GameInstanceNode* door = make(2);
        install(door, body, body, 1);
        PartInstance* b = record(body);
        typeOf(body)->damageScale = 1.0f;
        // Both positions are copied before the blow, because the slots themselves are what the
        // dent changes.
        const Vector3 slot1 = b->slot(0).position, slot2 = b->slot(1).position;
        RigidBody* doorBody = compoundOf(door);
        const Vector3 doorAt = doorBody->currentState().position;
        // A blow from +x just beside slot 1 (the joint's normal points into the body).
        Joint joint;
        joint.bodyA.moveTo(compoundOf(body));
        // The point lies 0.1 beside slot 1, at (0.6, 0, 1), and 1.1 away from slot 2. That
        // distance is what keeps slot 2 out of the dent.
        joint.pointA = vec::add(slot1, Vector3{0.1f, 0.0f, 0.0f});
        joint.normal = Vector3{-1.0f, 0.0f, 0.0f};
        typeOf(body)->contact(b, &joint, 0.5f, -1);
        EXPECT_NEAR(b->condition, 0.75f, 1e-6f) << "resistance 2";
        const Vector3 moved = vec::sub(b->slot(0).position, slot1);
        if (deformation > 0.0f) {
            // The flag marks a slot that has left the place its type gives it. It is set for the
            // moved slot alone, and repair later uses it up when the slot goes back.
            EXPECT_TRUE(b->slot(0).flags & kSlotOwnPose);
            EXPECT_LT(moved.x, -0.05f) << "pushed in";
            // (The body's frame keeps its orientation: a shift in it is one in the world.)
            const Vector3 doorMoved = vec::sub(doorBody->currentState().position, doorAt);
            EXPECT_NEAR(vec::length(vec::sub(doorMoved, moved)), 0.0f, 0.02f) << "the door goes with its slot";
        } else {
            EXPECT_EQ(b->slot(0).flags & kSlotOwnPose, 0u);
            EXPECT_EQ(vec::length(moved), 0.0f);
        }
        EXPECT_EQ(b->slot(1).flags & kSlotOwnPose, 0u) << "out of the dent's reach";
        EXPECT_EQ(vec::length(vec::sub(b->slot(1).position, slot2)), 0.0f);
        EXPECT_EQ(record(door)->partState, kPartInstalled);
    }
    // The setting belongs to the engine and not to this fixture, so it is put back to 0 for
    // whatever runs next.
    engineSettings().deformation = 0.0f;
    EXPECT_EQ(errorLog(), "");
}

TEST_F(PartAssembly, ALoosePartThatIsNoLongerSeenGoesAtItsCheck) {
    GameInstanceNode* body = make(1);
    GameInstanceNode* door = make(2);
    install(door, body, body);
    typeOf(door)->damageScale = 1.0f;
    // A blow of 2.0 is more than the full condition of 1, so the door falls; without a joint the
    // body is left out of it.
    typeOf(door)->contact(record(door), nullptr, 2.0f, -1);
    ASSERT_EQ(record(door)->partState, kPartFree);
    // Seen, it lies on and checks again; no longer seen, it goes.
    door->requestedDetail = sceneVisibilityThreshold() + 1.0f;
    // The timer event is handed over directly instead of waiting for it. The return value says
    // whether the timer number is known, so it is 1 whether or not the door goes, while number 4
    // at the end gives 0.
    EXPECT_EQ(typeOf(door)->handleEvent(record(door), ResourceRef(), kEventTimer, EventParam::ofInt(3)), 1);
    EXPECT_FALSE(queuedForDestruction(door));
    door->requestedDetail = sceneVisibilityThreshold() - 1.0f;
    EXPECT_EQ(typeOf(door)->handleEvent(record(door), ResourceRef(), kEventTimer, EventParam::ofInt(3)), 1);
    EXPECT_TRUE(queuedForDestruction(door));
    EXPECT_EQ(typeOf(body)->handleEvent(record(body), ResourceRef(), kEventTimer, EventParam::ofInt(3)), 1);
    EXPECT_FALSE(queuedForDestruction(body)) << "only a part lying loose after a fall";
    EXPECT_EQ(typeOf(body)->handleEvent(record(body), ResourceRef(), kEventTimer, EventParam::ofInt(4)), 0);
}

TEST_F(PartAssembly, RepairPutsTheSlotsBackAndThePartsOnThemWithThem) {
    GameInstanceNode* body = make(1, "0,1,0,0,0,0");
    GameInstanceNode* door = make(2);
    install(door, body, body);
    PartInstance* b = record(body);
    PartInstance* d = record(door);
    // A dent moved the body's slot 1 and the door with it.
    SlotState& dented = b->slot(0);
    dented.flags |= kSlotOwnPose;
    dented.position = Vector3{0.5f, 0.3f, 1.2f};
    // Writing to the slot's fields does not move the door by itself; this call places it again
    // from the changed slot. The body is at y 1 and the slot at 0.3, which gives the 1.3 checked
    // next.
    typeOf(door)->realignInstalled(d);
    ASSERT_NEAR(mainBodyOf(door)->currentState().position.y, 1.3f, 1e-4f);
    d->wear = 0.5f;

    command(body, "repair");
    // The comparison is exact: the mark of the moved slot is gone, but the slot still holds the
    // door, so repair must clear that one bit and leave the others.
    EXPECT_EQ(dented.flags, kSlotHolds);
    EXPECT_NEAR(dented.position.y, 0.0f, 1e-6f);
    EXPECT_NEAR(dented.position.z, 1.0f, 1e-6f);
    Vector3 at = mainBodyOf(door)->currentState().position;
    EXPECT_NEAR(at.y, 1.0f, 1e-4f) << "the door went back with its slot";
    EXPECT_NEAR(at.z, 1.0f, 1e-4f);
    EXPECT_EQ(compoundOf(door)->parent, compoundOf(body));
    EXPECT_EQ(d->wear, 0.5f) << "repair without the flag leaves the wear";
    command(door, "repair 1");
    EXPECT_EQ(d->wear, 0.0f);
    EXPECT_EQ(CarType::repairPart(d), 2) << "the slot count";
}

}  // namespace
