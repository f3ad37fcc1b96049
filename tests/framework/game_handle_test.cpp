// Game-object and sound handles in a started world: the objects' answers and what stands in for
// them, parents and grounds, re-creation, camera commands, and sounds played and cross-faded.
#include "world_fixture.h"

#include "framework/handles/handle_ops.h"
#include "resources/typed/sound_node.h"
#include "runtime/containers/event_args.h"
#include "runtime/core/format.h"
#include "runtime/sound/voice.h"

#include <cstring>

namespace {

// A native type that answers position and its main physics instance, and records what it is
// asked to do.
class AnsweringType : public Gametype {
public:
    // Returns 0 for what it does not answer and leaves out untouched. The type of out depends on
    // the code: a Vector3 for 2, a ResourceRef for 1. A caller that mixes them up would corrupt
    // memory, since the casts are unchecked.
    int getInfo(InstanceData*, int code, void* out) override {
        if (code == 2 && answersPosition) {
            static_cast<Vector3*>(out)->set(1.0f, 2.0f, 3.0f);
            return 1;
        }
        // With no physics instance set, the query counts as unanswered.
        if (code == 1 && physics.node()) return static_cast<int>(static_cast<ResourceRef*>(out)->set(physics.node()));
        return 0;
    }
    // Only notes the new parent on the way; the base class still does its own part, so the tests
    // can check the tree afterwards as well.
    void reparent(InstanceData* record, const ResourceRef& newParent) override {
        reparented = newParent.id();
        Gametype::reparent(record, newParent);
    }
    // Keeps the pointer, not a copy, so a test can check that its own EventArgs object came
    // through. It is valid only while that object lives.
    void reCreate(InstanceData*, EventArgs* args) override { recreatedWith = args; }
    // Turns an event into one string: a text event (16) with "zoom 1" and no sender becomes "16
    // zoom 1", and with a sender "16 sender zoom 1". A parameter that is no text leaves nothing
    // after the space. Returning 1 claims the event.
    int handleEvent(InstanceData*, const ResourceRef& sender, int code, const EventParam& param) override {
        events.push_back(std::to_string(code) + (sender.node() ? " sender " : " ") + (param.text() ? param.text() : ""));
        return 1;
    }

    // Switched off by a test to make the position query fail and bring out the fallback.
    bool answersPosition = true;
    ResourceRef physics;
    std::uint32_t reparented = 0;
    EventArgs* recreatedWith = nullptr;
    std::vector<std::string> events;
};

// Starts the world in SetUp, since the types these tests need are made at run time with
// nativeType() rather than declared beforehand.
class GameHandleTest : public WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        startWorld();
    }
    // A run-time game type under the root with a native type (which it owns from here) and no class.
    GameType* nativeType(Gametype* native) {
        ResourceDescriptor d;
        d.type = U_TGAME;
        d.id = resourceEngine().allocRuntimeId();
        d.alias = "native_type";
        auto* type = dynamic_cast<GameType*>(resourceEngine().createNodeUnder(d.id, 0, d, nullptr, nullptr, 0));
        // The node is created without data, so it is marked as loaded by hand before the tests use
        // it.
        type->setLoaded(1);
        type->detail = 1.0f;
        type->payload.nativeType = native;
        // The link goes both ways: the node holds the native type, and the native type refers back
        // to its node.
        native->typeRef.set(type);
        return type;
    }
    // The parent may not be null, as its id is read. The node gets no content, which is what makes
    // a physics instance from here one without a body.
    ResourceNode* instanceUnder(ResourceNode* parent, int type) {
        ResourceDescriptor d;
        d.type = type;
        d.id = resourceEngine().allocRuntimeId();
        ResourceNode* n = resourceEngine().createNodeUnder(d.id, parent->id, d, parent, nullptr, 0);
        n->setLoaded(1);
        return n;
    }
};

// What the engine's writer makes of a command.
template <class... A> std::string command(const char* fmt, const A&... args) {
    // Uses the engine's own formatter, so that %f gives the same digits as in the command being
    // compared.
    char text[kMessageSize];
    formatText(text, fmt, args...);
    // The prefix is what AnsweringType records for a text event without a sender.
    return std::string("16 ") + text;
}

TEST_F(GameHandleTest, PositionVelocityAndOrientationComeFromTheObjectsAnswers) {
    auto* native = new AnsweringType;
    GameType* type = nativeType(native);
    ResourceRef object = refTo(spawn(type->id, "answering"));
    ASSERT_NE(object.node(), nullptr);
    Vector3 p{9, 9, 9};
    EXPECT_EQ(GameRef::getPos(object, &p), 1);
    EXPECT_FLOAT_EQ(p.z, 3.0f);
    native->answersPosition = false;
    // The centre (4, 5, 6) differs from the answered (1, 2, 3), so the x of 4 shows which source
    // was used.
    object.node()->asInstance()->bound = BoundVolume{kBoundSphere, {4.0f, 5.0f, 6.0f, 1.0f, 1.0f, 1.0f}};
    EXPECT_EQ(GameRef::getPos(object, &p), 1);
    EXPECT_FLOAT_EQ(p.x, 4.0f) << "unanswered: the node's own position";
    EXPECT_EQ(GameRef::getPos(ResourceRef(), &p), 0);

    Vector3 v{9, 9, 9};
    EXPECT_EQ(GameRef::getVel(object, &v), 0);
    // Velocity behaves differently from orientation below: on failure it is set to zero, where the
    // orientation keeps its old 7s.
    EXPECT_FLOAT_EQ(v.x + v.y + v.z, 0.0f);

    Ypr o{7, 7, 7};
    EXPECT_EQ(GameRef::getOri(object, &o), 0) << "no physics instance named";
    ResourceNode* bodiless = instanceUnder(object.node(), U_IPHYSICS);
    native->physics.set(bodiless);
    // The destruction waits for processPending(), after which the raw pointer dangles. The
    // reference turns null instead and can be checked.
    ResourceRef watch = refTo(bodiless);
    EXPECT_EQ(GameRef::getOri(object, &o), 0);
    EXPECT_FLOAT_EQ(o.y, 7.0f);
    world().processPending();
    EXPECT_EQ(watch.node(), nullptr) << "a physics instance without a body is destroyed";
}

TEST_F(GameHandleTest, ParentsAndGroundsForEveryKindOfNode) {
    auto* native = new AnsweringType;
    GameType* type = nativeType(native);
    ResourceRef ground = refTo(spawn(type->id, "ground"));
    // Flagged as a root and made its own owner, this object becomes the ground for what is put
    // below it. Until then typed reports the world's root object.
    ground.node()->flags |= RIF_WORLDTREEROOT;
    ground.node()->setOwner(ground);
    ResourceRef typed = refTo(spawn(type->id, "typed"));
    ResourceRef scripted = refTo(spawn(0, "scripted"));
    ASSERT_TRUE(ground.node() && typed.node() && scripted.node());
    EXPECT_EQ(GameRef::getGround(typed), world().rootObject().id());

    EXPECT_EQ(GameRef::setParent(typed, ground), 1);
    EXPECT_EQ(native->reparented, ground.id()) << "through the native type";
    EXPECT_EQ(typed.node()->parent(), ground.node());
    EXPECT_TRUE(ground.node()->flags & RIF_ADDEDTOMESH);
    // The ground comes back in two ways, as the returned id and through the optional reference.
    ResourceRef out;
    EXPECT_EQ(GameRef::getGround(typed, &out), ground.id());
    EXPECT_EQ(out.node(), ground.node());

    EXPECT_EQ(GameRef::setParent(scripted, ground), 1);
    EXPECT_EQ(scripted.node()->parent(), ground.node()) << "a script-only object moves too";
    EXPECT_EQ(GameRef::getGround(scripted), ground.id());

    ResourceNode* render = instanceUnder(world().rootObject().node(), U_IRENDER);
    ResourceRef renderRef = refTo(render);
    EXPECT_EQ(GameRef::setParent(renderRef, ground), 1);
    EXPECT_EQ(render->parent(), ground.node());
    // Both typed and scripted were moved here earlier, so being first shows that a new child goes
    // in front.
    EXPECT_EQ(ground.node()->firstChild(), render) << "at the head of the new parent's children";

    EXPECT_EQ(GameRef::setParent(typed, ground), 1) << "already there";
    // An empty parent is refused; it does not mean the root.
    EXPECT_EQ(GameRef::setParent(typed, ResourceRef()), 0);
    ResourceRef config = world().config();
    EXPECT_EQ(GameRef::setParent(refTo(type), config), 0) << "a game type is no node to move";
}

TEST_F(GameHandleTest, ReCreateGoesToTheNativeTypeAndCamerasSendTheirCommands) {
    auto* native = new AnsweringType;
    GameType* type = nativeType(native);
    ResourceRef object = refTo(spawn(type->id, "camera"));
    // Mask 16 lets text events through, and camera commands are sent as such.
    GameRef::setEventMask(object, 16);
    EventArgs args;
    EXPECT_EQ(GameRef::reCreate(object, &args), 1);
    EXPECT_EQ(native->recreatedWith, &args);
    // A script-only object has no native type to pass the arguments to.
    EXPECT_EQ(GameRef::reCreate(refTo(spawn(0, "scripted")), &args), 0);

    // Both start at 1 so that the defaults, key 0 and id -1, are seen to be written.
    std::uint32_t key = 1;
    std::int32_t id = 1;
    GameRef::getNetworkId(object, &key, &id);
    EXPECT_EQ(key, 0u);
    EXPECT_EQ(id, -1);

    Vector3 look{1, 2, 3}, move{4, 5, 6}, second{7, 8, 9};
    // The two durations sit apart: 0.5 after the move vector ends the move command, and the last
    // argument, 2.0, ends the look command.
    CameraRef::command(object, object, &look, &move, 0.5f, nullptr, 0.0f, 2.0f);
    std::uint32_t camera = object.id();
    ASSERT_EQ(native->events.size(), 2u) << "no zoom command for a zoom of 0";
    EXPECT_EQ(native->events[0], command("look 0x%x %f,%f,%f 0,0,-1 %f", camera, 1.0f, 2.0f, 3.0f, 2.0f));
    // Checks the first ten characters literally, independent of the formatter that built the
    // expected string above.
    EXPECT_EQ(native->events[0].substr(0, 8 + 2), "16 look 0x");
    EXPECT_EQ(native->events[1], command("move 0x%x %f,%f,%f %f", camera, 4.0f, 5.0f, 6.0f, 0.5f));
    // No look vector, no look command. The second vector is appended to the move after its time,
    // and a zoom other than 0 adds a third kind of command, after the move. The list still holds
    // the first two events, hence 4.
    CameraRef::command(object, object, nullptr, &move, 1.0f, &second, 1.5f, 0.0f);
    ASSERT_EQ(native->events.size(), 4u);
    EXPECT_EQ(native->events[2], command("move 0x%x %f,%f,%f %f %f,%f,%f", camera, 4.0f, 5.0f, 6.0f, 1.0f, 7.0f, 8.0f, 9.0f));
    EXPECT_EQ(native->events[3], command("zoom %f", 1.5f));
}

class SoundHandleTest : public GameHandleTest {
protected:
    void SetUp() override {
        GameHandleTest::SetUp();
        // The voices are static and outlive a test, so they are reset before each one.
        VoiceManager::init();
    }
    // A loaded sound node whose sample holds a slot of the sound device (none is running here).
    ResourceRef sound(int slot, float volume = 1.0f) {
        // Has to come before the node is created, or there would be no maker for the sound kind.
        registerTypedNodes();
        ResourceDescriptor d;
        d.type = U_SOUND;
        d.id = resourceEngine().allocRuntimeId();
        auto* node = dynamic_cast<SoundNode*>(resourceEngine().createNodeUnder(d.id, 0, d, nullptr, nullptr, 0));
        node->setLoaded(1);
        node->payload.sample = new SoundSample;
        // A slot of -1 stands for a sample that got none, and such a sound cannot be played.
        node->payload.sample->slot = slot;
        node->payload.sample->volume = volume;
        return refTo(node);
    }
    // Returns copies, a snapshot that does not follow later changes to the voices.
    static std::vector<Voice> voices() {
        std::vector<Voice> used;
        for (int i = 0; i < kVoiceCount; ++i)
            if (VoiceManager::voice(i).state != kVoiceFree) used.push_back(VoiceManager::voice(i));
        return used;
    }
    void TearDown() override {
        for (int type = 0; type < kResourceTypes; ++type)
            if (type == U_SOUND) resourceEngine().setNodeMaker(type, nullptr);
        GameHandleTest::TearDown();
    }
};

TEST_F(SoundHandleTest, APlayRequestGoesToTheVoiceManagerWithTheSoundsVolume) {
    ResourceRef horn = sound(3, 0.5f);
    EXPECT_EQ(SfxRef::play(horn, 1.5f, 0.8f, 0, nullptr, 7, 0.0f, nullptr, nullptr), 7);
    std::vector<Voice> v = voices();
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].slot, 3);
    EXPECT_EQ(v[0].owner, 7);
    EXPECT_EQ(v[0].instance, static_cast<int>(horn.id()));
    // The requested volume times the sample's own: 0.8 * 0.5 = 0.4.
    EXPECT_FLOAT_EQ(v[0].params.volume, 0.4f);
    EXPECT_FLOAT_EQ(v[0].params.frequency, 1.5f);
    EXPECT_EQ(v[0].params.flags & kVoiceNoPosition, kVoiceNoPosition) << "at the listener";

    EXPECT_EQ(SfxRef::play(horn, 1.0f, 0.3f, 0, nullptr, 7, 0.0f, nullptr, nullptr), 7);
    EXPECT_EQ(voices().size(), 1u) << "the same owner updates its voice";
    // Stopping goes by sound and owner together.
    SfxRef::stop(horn, 7);
    EXPECT_TRUE(voices().empty());

    EXPECT_EQ(SfxRef::play(sound(4, 1.0f), 1.0f, 0.005f, 0, nullptr, 1, 0.0f, nullptr, nullptr), -1) << "too quiet";
    // The position alone makes the difference here: the same sound at full volume without one is
    // heard at the listener.
    Vector3 far{1000.0f, 0.0f, 0.0f};
    EXPECT_EQ(SfxRef::play(horn, 1.0f, 1.0f, 0, &far, 1, 0.0f, nullptr, nullptr), -1) << "out of hearing";
    EXPECT_EQ(SfxRef::play(sound(-1), 1.0f, 1.0f, 0, nullptr, 1, 0.0f, nullptr, nullptr), -1) << "no voice slot";
    EXPECT_EQ(SfxRef::play(ResourceRef(), 1.0f, 1.0f, 0, nullptr, 1, 0.0f, nullptr, nullptr), -1);
}

TEST_F(SoundHandleTest, ATableCrossFadesItsOverlappingRanges) {
    SfxTable table;
    table.items[0].sound = sound(1);
    table.items[0].rangeMax = 1000.0f;
    table.items[1].sound = sound(2);
    table.items[1].rangeMin = 800.0f;
    table.items[1].rangeMax = 3000.0f;
    table.items[1].pitch = 0.001f;
    table.count = 2;
    // 900 lies in the middle of the overlap from 800 to 1000, so both sounds play at half volume.
    // The second takes its frequency from the value: 900 * 0.001 = 0.9.
    table.play(900.0f, 1.0f, 0, nullptr, 5, 0.0f, nullptr, nullptr);
    std::vector<Voice> v = voices();
    ASSERT_EQ(v.size(), 2u);
    for (const Voice& voice : v) {
        EXPECT_FLOAT_EQ(voice.params.volume, 0.5f) << "slot " << voice.slot;
        if (voice.slot == 2) {
            EXPECT_FLOAT_EQ(voice.params.frequency, 0.9f);
        }
    }
    // Clears the two voices, so the count below covers only the next play. 500 lies below 800,
    // which leaves just the first sound.
    VoiceManager::init();
    table.play(500.0f, 1.0f, 0, nullptr, 5, 0.0f, nullptr, nullptr);
    ASSERT_EQ(voices().size(), 1u);
    EXPECT_EQ(voices()[0].slot, 1);
}

TEST_F(SoundHandleTest, ATablePlaysItsScaledValue) {
    SfxTable table;
    table.items[0].sound = sound(2);
    table.items[0].rangeMin = 1000.0f;
    table.items[0].rangeMax = 3000.0f;
    table.items[0].pitch = 0.001f;
    table.count = 1;
    // The scale is applied before the range test and the pitch: 200 becomes 800, below 1000 and
    // silent, while 500 becomes 2000, in range, with a frequency of 2000 * 0.001 = 2. Unscaled,
    // 500 would have been silent too.
    table.valueScale = 4.0f;
    table.play(200.0f, 1.0f, 0, nullptr, 5, 0.0f, nullptr, nullptr);
    EXPECT_TRUE(voices().empty()) << "800 is below the range";
    table.play(500.0f, 1.0f, 0, nullptr, 5, 0.0f, nullptr, nullptr);
    std::vector<Voice> v = voices();
    ASSERT_EQ(v.size(), 1u);
    EXPECT_FLOAT_EQ(v[0].params.frequency, 2.0f) << "the pitch follows the scaled value";
}

}  // namespace
