// Sounds, physics bodies, viewports, animations, microphones, mixers, constraints, and the
// definition reader's bounds.
#include "typed_fixture.h"
#include "resources/typed/definition_text.h"
#include "resources/typed/physics_body_node.h"
#include "resources/typed/scene_nodes.h"
#include "resources/typed/sound_node.h"
#include "runtime/core/memory.h"

// Tests here install hooks and do not take them out again: the TearDown of TypedNodeTest puts
// empty ones back.
class SmallNodesTest : public TypedNodeTest {};

TEST_F(SmallNodesTest, TheReaderStaysInsideItsBlockAndCutsLongLines) {
    const std::string whole = "flags 7\nsourcefile a.b";
    std::vector<char> block(whole.begin(), whole.begin() + 14);  // "flags 7\nsource", no NUL
    // The vector ends right after "source", so the reader has to stop by the given size; looking
    // for a NUL would run past the block.
    DefinitionText text(block.data(), block.size());
    ASSERT_TRUE(text.next());
    // Keywords match without regard to case: the text says "flags".
    EXPECT_TRUE(text.is("FLAGS"));
    ASSERT_TRUE(text.next());
    EXPECT_STREQ(text.line(), "source");
    EXPECT_FALSE(text.next());

    std::string longLine = "sourcefile " + std::string(400, 'x') + "\nslot 4\n";
    DefinitionText cut(longLine.data(), longLine.size());
    ASSERT_TRUE(cut.next());
    char name[512];
    cut.rest(name);
    // A line is cut to 255 characters. The keyword and its blank take 11 of them, which leaves 244
    // of the 400 x's.
    EXPECT_EQ(std::string(name).size(), 255u - 11u);
    // The 156 characters beyond the cut may come back as further lines, so the test looks for
    // "slot" in what follows instead of expecting it next.
    bool sawSlot = false;
    while (cut.next()) sawSlot = sawSlot || cut.is("slot");
    EXPECT_TRUE(sawSlot) << "the rest of a cut line does not end the text";

    // A null block counts as empty text even when a length comes with it.
    DefinitionText empty(nullptr, 10);
    EXPECT_FALSE(empty.next());
}

TEST_F(SmallNodesTest, ASoundGivesItsValuesToTheSampleOnlyWhenLoadedInTheBackground) {
    PackWriter w;
    PackNodeRecord r;
    r.id = 1;
    r.type = U_SOUND;
    r.data = "sourcefile horn.wav ignored\nvolume 0.5\ninstances 2\nflags 0\nmaxdist 50\n";
    w.addNode(r);
    int pack = writePack("sounds.rpk", w);
    ResourceNode* queued = engine().getNode(static_cast<std::uint32_t>(pack) << 16 | 1, U_SOUND);
    // A queued load needs several frames, and the node is asked for again on every try until it
    // reports loaded.
    ASSERT_TRUE(framesUntil([&] {
        queued->use(0, 0.0f, 10.0f);
        return queued->isLoaded();
    }));
    // Asking again while the load runs must not create a second sample.
    ASSERT_EQ(gRequests.size(), 1u);
    EXPECT_EQ(gRequests[0].kind, CRT_SFX);
    // Only the first word after the keyword is the file name; "ignored" is dropped.
    EXPECT_EQ(gRequests[0].path, "horn.wav");
    SoundSample* s = dynamic_cast<SoundNode*>(queued)->payload.sample;
    ASSERT_NE(s, nullptr);
    EXPECT_FLOAT_EQ(s->volume, 0.5f);
    EXPECT_EQ(s->instances, 2);
    EXPECT_EQ(s->sampleFlags, 0);
    EXPECT_FLOAT_EQ(s->maxDistance, 50.0f);
    // The text has no minimum distance, so this is the default.
    EXPECT_FLOAT_EQ(s->minDistance, 5.0f);

    auto* now = loadNow<SoundNode>(defined(U_SOUND, "sourcefile horn.wav\nvolume 0.5\n"));
    ASSERT_NE(now->payload.sample, nullptr);
    EXPECT_FLOAT_EQ(now->payload.sample->volume, 1.0f) << "an immediate load keeps the defaults";
    EXPECT_FLOAT_EQ(now->detail, 1.0f);

    // Without a source file there is nothing to create: the node gets detail 0 and no sample.
    auto* none = loadNow<SoundNode>(defined(U_SOUND, "volume 0.5\n"));
    EXPECT_FLOAT_EQ(none->detail, 0.0f);
    EXPECT_EQ(none->payload.sample, nullptr);
}

TEST_F(SmallNodesTest, ASampleCountsItsBytesWhileItHoldsItsSound) {
    auto* sample = new SoundSample;
    sample->fileData = memAlloc(40);
    sample->fileSize = 40;
    // The loading flag marks the sample as work, and step() is called by hand in place of the
    // pump.
    sample->flags = RRF_LOADING;
    sample->step();
    EXPECT_EQ(engine().soundBytes, 40);
    EXPECT_TRUE(sample->flags & RRF_READY);
    EXPECT_FALSE(sample->flags & RRF_LOADING) << "one step: the sample leaves the pump's work";
    EXPECT_EQ(sample->slot, -1) << "no sound device here";
    // Deleting the sample must give back the 40 bytes that step() added, or the engine's total
    // would grow with every sound.
    delete sample;
    EXPECT_EQ(engine().soundBytes, 0);

    SoundSample empty;
    empty.flags = RRF_LOADING;
    empty.step();
    EXPECT_TRUE(empty.flags & RRF_FAILED);
    EXPECT_FALSE(empty.flags & RRF_LOADING) << "a sample without data does not step forever";
}

TEST_F(SmallNodesTest, APhysicsBodyWorksOutItsMassValuesAndLetsPhysicsBuildTheShape) {
    // Static, so that the hooks need no capture. The definition is copied while the body is built,
    // which shows what physics sees at that moment.
    static PhysicsBodyDefinition seen;
    static int built = 0, released = 0;
    built = released = 0;
    physicsNodeHooks().buildBody = [](PhysicsBodyPayload* p) {
        seen = p->definition;
        ++built;
        // Only a non-null mark that a shape exists; the release hook below does not look at it.
        p->geometry = reinterpret_cast<CollisionGeometry*>(p);
        return true;
    };
    physicsNodeHooks().releaseBody = [](PhysicsBodyPayload*) { ++released; };
    auto* body = loadNow<PhysicsBodyNode>(defined(U_TPHYSICSBODY, "shape crate.scx\nmass 2\nfriction 0.9\ninertia 1 2 3\n"));
    ASSERT_NE(body, nullptr);
    EXPECT_FLOAT_EQ(body->detail, 1.0f);
    EXPECT_EQ(built, 1);
    EXPECT_STREQ(seen.shapeFile, "crate.scx");
    // Neither the kind nor the collision coefficient is in the text, so 7 and 0.2 are defaults,
    // while the friction of 0.9 was read.
    EXPECT_EQ(seen.kind, 7);
    EXPECT_FLOAT_EQ(seen.friction, 0.9f);
    EXPECT_FLOAT_EQ(seen.collisionCoefficient, 0.2f);
    const PhysicsBodyMass& m = body->payload.massValues;
    // The inverse of the mass: 1 / 2 = 0.5.
    EXPECT_FLOAT_EQ(m.inverseMass, 0.5f);
    EXPECT_FLOAT_EQ(m.inverseInertia, 1.25f);
    EXPECT_FLOAT_EQ(m.linearDrag, -0.01f);
    EXPECT_FLOAT_EQ(m.angularDrag, -0.02f);
    EXPECT_EQ(m.shapeFlags, kShapeDeletedWithBody);
    body->unload(0);
    EXPECT_EQ(released, 1);

    // Mass 0 means a body that does not move: its inverse mass is 0 instead of a division by zero,
    // and the static flag is added.
    PhysicsBodyMass still = PhysicsBodyMass::of(0.0f);
    EXPECT_FLOAT_EQ(still.inverseMass, 0.0f);
    EXPECT_EQ(still.shapeFlags, kShapeDeletedWithBody | kShapeStatic);

    auto* noShape = loadNow<PhysicsBodyNode>(defined(U_TPHYSICSBODY, "mass 1\n"));
    EXPECT_FLOAT_EQ(noShape->detail, 0.0f);
    // Still 1 from the first body: without a shape file the build hook is not called.
    EXPECT_EQ(built, 1);
}

TEST_F(SmallNodesTest, ViewportsAnimationsMicrophonesAndMarkers) {
    // Viewports created and not yet released.
    static int roots = 0;
    roots = 0;
    sceneNodeHooks().createViewport = [](const ResourceRef& n, ViewportPayload* p) -> void* {
        EXPECT_EQ(n.node()->type, U_VIEWPORT);
        // The definition must be read before the hook runs, because the hook already needs the
        // width.
        EXPECT_FLOAT_EQ(p->width, 0.5f);
        ++roots;
        return p;
    };
    sceneNodeHooks().releaseObject = [](void*) { --roots; };
    auto* vp = loadNow<ViewportNode>(defined(U_VIEWPORT, "priority 3\nwidth 0.5\ntop 0.25\n"));
    ASSERT_NE(vp, nullptr);
    EXPECT_EQ(vp->payload.priority, 3);
    EXPECT_FLOAT_EQ(vp->payload.height, 1.0f);
    EXPECT_FLOAT_EQ(vp->payload.top, 0.25f);
    EXPECT_EQ(roots, 1);
    vp->unload(0);
    EXPECT_EQ(roots, 0);

    writeWholeFile("walk.anm", "keys");
    static std::string animationBytes, animationFile;
    sceneNodeHooks().loadAnimation = [](const void* b, int n, const char* file) {
        // The bytes come with a length, so the string is made from n and does not rely on a
        // terminator.
        animationBytes.assign(static_cast<const char*>(b), n);
        animationFile = file;
        // A heap int stands in for the animation; the free hook casts it back to delete it.
        return reinterpret_cast<AnimationData*>(new int(0));
    };
    sceneNodeHooks().freeAnimation = [](AnimationData* d) { delete reinterpret_cast<int*>(d); };
    auto* anim = loadNow<AnimationNode>(defined(U_ANIMATION, "sourcefile walk.anm\n"));
    EXPECT_EQ(animationBytes, "keys");
    EXPECT_EQ(animationFile, "walk.anm") << "the file is named to the reader, for its errors";
    EXPECT_NE(anim->payload.data, nullptr);
    auto* missing = loadNow<AnimationNode>(defined(U_ANIMATION, "sourcefile nowhere.anm\n"));
    EXPECT_EQ(missing->payload.data, nullptr) << "a file that cannot be opened leaves the payload empty";
    // No file is named at all, so the detail is 0 as well.
    EXPECT_FLOAT_EQ(loadNow<AnimationNode>(defined(U_ANIMATION, "\n"))->detail, 0.0f);

    auto* mic = loadNow<MicrophoneNode>(defined(U_TRMICROPHONE, "radius 4\n"));
    EXPECT_FLOAT_EQ(mic->payload.radius, 4.0f);
    EXPECT_FLOAT_EQ(mic->payload.sensitivity, 1.0f);
    // Mixers and constraints load whatever their text says: the named file is not written by this
    // test, and they still reach detail 1.
    for (int type : {U_SOUNDMIXER, U_TPHYSICSCONSTRAINT}) {
        ResourceNode* marker = defined(type, "sourcefile whatever\n");
        marker->fetch(kUseLoadNow, 1.0f, 0.0f, 0.0f);
        EXPECT_TRUE(marker->isLoaded());
        EXPECT_FLOAT_EQ(marker->detail, 1.0f);
        EXPECT_EQ(marker->unload(0), 0);
        EXPECT_FALSE(marker->isLoaded());
    }
}
