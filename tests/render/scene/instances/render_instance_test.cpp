// Render instances: sorted bone entries with midpoint ids, animation channels that play, loop, stop
// and seek by the simulated time, a skeleton animated through its render object, and the run-time
// creator.
#include "framework/handles/handle_ops.h"
#include "render/scene/instances/render_instance.h"
#include "render/scene/instances/runtime_creators.h"
#include "render/scene/scene_fixture.h"
#include "render/scene/scene_hooks.h"
#include "resources/handle_ops.h"
#include "resources/runtime_nodes.h"
#include "resources/typed/render_type_nodes.h"
#include "resources/typed/scene_nodes.h"
#include "resources/typed/typed_node.h"
#include "runtime/core/handle_kinds.h"
#include "runtime/core/memory.h"
#include "tools/bone_writer.h"
#include "tools/mesh_writer.h"

#include <cstring>

namespace {

// Exercises render instances against a clock the tests set by hand. Helpers write small animation,
// skeleton and mesh files and wrap definition text in run-time nodes that are read at once. A test
// then creates an instance over those nodes, queues commands on a channel and calls frameAt, which
// sets this time and refreshes the instance, so that positions and bone matrices can be compared
// with exact numbers. The remaining tests cover bone ids, the creators, the scene hooks and the
// channel handles.
float g_time = 0.0f;
float clockNow() { return g_time; }

class RenderInstances : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        registerTypedNodes();
        registerRenderInstanceNodes();
        installSceneHooks();
        resourceEngine().init();
        g_time = 0.0f;
        // Instances now take their time from g_time, so a test decides how much passes between two
        // refreshes.
        renderInstanceClock() = clockNow;
    }
    void TearDown() override {
        resourceEngine().deinit();
        // The clock pointer is global, so it is cleared before another fixture can run with this
        // file's time.
        renderInstanceClock() = nullptr;
        uninstallSceneHooks();
        renderResourcesInit();
        SceneTest::TearDown();
    }

    // A run-time node of type with text as its definition.
    static ResourceNode* defined(int type, const std::string& text) {
        void* block = memAlloc(static_cast<std::ptrdiff_t>(text.size() + 1));
        // The terminator is copied as well, and the size given to the node counts it. The block
        // goes to the node and is not freed here.
        std::memcpy(block, text.c_str(), text.size() + 1);
        ResourceNode* n = createRuntimeNode(ResourceRef(), type, 0, "test", block, text.size() + 1);
        n->use(0x80000000, 1000.0f, 0.0f);  // read at once
        return n;
    }

    // An animation of one bone, "arm", lasting duration seconds.
    static ResourceNode* animation(float duration, const char* file = "walk.anm") {
        AnimationKey k0, k1;
        // The arm keeps x at 1 while y climbs from 0 to 1 over the duration, so halfway through
        // the sampled lift is 0.5.
        k0.translation[0] = 1.0f;
        k1.time = duration;
        k1.translation[0] = 1.0f, k1.translation[1] = 1.0f;
        writeWholeFile(file, animationBlock({"arm"}, {{k0, k1}}));
        return defined(U_ANIMATION, std::string("sourcefile ") + file + "\r\n");
    }

    static ResourceRef refOf(ResourceNode* n) {
        ResourceRef r;
        r.set(n);
        return r;
    }

    // One frame's update and refresh of the instance, at time t.
    static void frameAt(ResourceNode* node, float t) {
        // The time must be set first, because the refresh reads it through the clock.
        g_time = t;
        static_cast<RenderInstanceNode*>(node)->refresh();
    }
};

TEST_F(RenderInstances, BoneIdsAreMidpointsInNameOrder) {
    ResourceNode* n = createRenderInstanceNode(ResourceRef(), ResourceRef(), nullptr);
    ASSERT_TRUE(n);
    RenderInstance& p = static_cast<RenderInstanceNode*>(n)->payload;
    // The first name gets 0x8000. "a" sorts before it and takes the middle of 0 and 0x8000,
    // 0x4000; "c" sorts after it and takes the middle of 0x8000 and 0xFFFF, rounded down to
    // 0xBFFF. Asking for an id creates the entry if the name is new, and existing ids do not move.
    EXPECT_EQ(p.getBoneId("b"), 0x8000);
    EXPECT_EQ(p.getBoneId("a"), 0x4000);
    EXPECT_EQ(p.getBoneId("c"), 0xBFFF);
    // Names match whatever their case, so this finds "b" and adds no entry; the size of 2 after
    // one removal confirms it.
    EXPECT_EQ(p.getBoneId("B"), 0x8000);
    ASSERT_TRUE(p.findBone("C"));
    EXPECT_EQ(p.findBoneById(0x4000)->name, std::string("a"));
    p.removeBone(0x8000);
    EXPECT_EQ(p.findBone("b"), nullptr);
    EXPECT_EQ(p.bones.size(), 2u);
    // The instance was created with a null name, so it carries the default alias.
    EXPECT_EQ(std::string(n->alias), "_renderinst");
    EXPECT_TRUE(n->flags & RIF_UNREPRODUCABLE);
    EXPECT_TRUE(n->isLoaded());
}

// A render object whose skeleton is a root and an arm half a unit along x.
ResourceNode* skinnedObject() {
    // The second value is the parent's index: -1 marks the root, and 0 hangs the arm on it.
    BoneText root{"root", -1}, arm{"arm", 0};
    arm.rows[3][0] = 5;
    writeWholeFile("body.txt", skeletonText({root, arm}));
    // The text takes 20 bytes with its terminator, within the 32 allocated.
    void* block = memAlloc(32);
    std::strcpy(static_cast<char*>(block), "skeleton body.txt\r\n");
    ResourceNode* n = createRuntimeNode(ResourceRef(), U_TROBJECT, 0, "body", block, 32);
    n->use(0x80000000, 1000.0f, 0.0f);
    return n;
}

TEST_F(RenderInstances, ChannelsPlayLoopStopAndSeekByTheSimulatedTime) {
    ResourceNode* anim = animation(1.0f);
    ResourceNode* n = createRenderInstanceNode(ResourceRef(), refOf(skinnedObject()), nullptr);
    RenderInstance& p = static_cast<RenderInstanceNode*>(n)->payload;
    ASSERT_EQ(p.kind, kRenderObject);
    ASSERT_EQ(p.prepareAnimation(), 1);
    AnimationChannel* c = p.addAnimation(refOf(anim));
    // Commands wait in the channel until the next refresh, which handles them in order: the speed
    // is set before play starts.
    c->commands = {{kCmdSpeed, 2.0f}, {kCmdPlay, 0.0f}};
    frameAt(n, 0.0f);
    EXPECT_EQ(c->state, kAnimOnce);
    frameAt(n, 0.25f);
    // A quarter of a second at speed 2 advances the position by 0.5.
    EXPECT_FLOAT_EQ(c->position, 0.5f);
    EXPECT_FLOAT_EQ(c->getPos(), 0.5f);
    // The arm's entry follows the sampled pose: half of the key's lift, times the bone's length.
    const BoneEntry* arm = p.findBone("arm");
    ASSERT_TRUE(arm);
    EXPECT_NEAR(arm->world.at(3, 1), 0.25f, 1e-5f);
    // At 0.5 s the position reaches 1.0, the whole duration, so a channel played once stops there
    // and keeps its end position.
    frameAt(n, 0.5f);
    EXPECT_EQ(c->state, kAnimStopped);
    EXPECT_FLOAT_EQ(c->position, 1.0f);

    c->commands = {{kCmdLoop, 3.0f}};
    c->state = kAnimStopped;
    frameAt(n, 1.0f);
    EXPECT_EQ(c->state, kAnimLooping);
    // Time runs from the last frame (0.5): three loops at speed 2 take until 2.0.
    frameAt(n, 1.75f);
    EXPECT_EQ(c->state, kAnimLooping);
    frameAt(n, 2.0f);
    EXPECT_EQ(c->state, kAnimStopped);
    EXPECT_EQ(c->loopsLeft, 0);

    c->commands = {{kCmdSpeed, 0.0f}, {kCmdPlay, 0.0f}};
    frameAt(n, 3.0f);
    frameAt(n, 9.0f);
    EXPECT_EQ(c->position, 0.0f);  // speed 0 never moves
    // The weight is still 1 in the frame that takes up a fade command, even with half a second
    // passed.
    c->commands = {{kCmdFade, 0.2f}};
    frameAt(n, 9.5f);
    EXPECT_EQ(c->weight, 1.0f);
}

TEST_F(RenderInstances, ASeekFollowsTheDurationInWholeTwentiethsOfASecond) {
    ResourceNode* anim = animation(1.07f, "long.anm");
    ResourceNode* n = createRenderInstanceNode(ResourceRef(), refOf(skinnedObject()), nullptr);
    RenderInstance& p = static_cast<RenderInstanceNode*>(n)->payload;
    AnimationChannel* c = p.addAnimation(refOf(anim));
    // The duration of 1.07 s counts as 21 twentieths, 1.05 s, so a seek to one half lands at
    // 0.525. Using the raw duration would give 0.535, far outside the tolerance. The seek leaves
    // the channel paused.
    c->commands = {{kCmdSeek, 0.5f}};
    frameAt(n, 0.0f);
    EXPECT_NEAR(c->position, 0.525f, 1e-5f);
    EXPECT_EQ(c->state, kAnimPaused);
}

TEST_F(RenderInstances, ARunTimeInstanceTakesItsParentsBoundAndItsRenderTypesKind) {
    ResourceNode* parent = createRenderInstanceNode(ResourceRef(), ResourceRef(), "parent");
    auto* up = static_cast<InstanceNode*>(parent);
    // The parent's bound must be filled in before the child is created, since the child takes it
    // over at creation.
    up->bound.mode = kBoundSphere;
    up->bound.v[3] = 7.0f;
    ResourceNode* light = defined(U_TRLIGHT, "type 1\r\n");
    ResourceNode* n = createRenderInstanceNode(refOf(parent), refOf(light), nullptr);
    ASSERT_TRUE(n);
    EXPECT_EQ(n->parent(), parent);
    EXPECT_EQ(static_cast<RenderInstanceNode*>(n)->payload.kind, kRenderLight);
    EXPECT_EQ(static_cast<InstanceNode*>(n)->bound.v[3], 7.0f);
    EXPECT_EQ(static_cast<RenderInstanceNode*>(n)->payload.self.node(), n);
}

TEST_F(RenderInstances, APackInstanceReadsItsTypeBonesAndShadowSpheres) {
    ResourceNode* object = skinnedObject();
    char text[256];
    // The definition names the render type by id, so the object has to exist before the text is
    // put together. After the bone's number come the 16 matrix values row by row, so 5 6 7 is the
    // last row's translation and at(3, 1) reads 6. Bone number 0 is found under the name "bone00".
    std::snprintf(text, sizeof text,
                  "rendertype %u\r\nbone 0 1 0 0 0 0 1 0 0 0 0 1 0 5 6 7 1\r\nshadowsphere 1 2 3 4\r\n", object->id);
    ResourceNode* n = defined(U_IRENDER, text);
    ASSERT_TRUE(n && n->isLoaded());
    RenderInstance& p = static_cast<RenderInstanceNode*>(n)->payload;
    EXPECT_EQ(p.type.node(), object);
    EXPECT_EQ(p.kind, kRenderObject);
    const BoneEntry* b = p.findBone("bone00");
    ASSERT_TRUE(b);
    EXPECT_EQ(b->local.at(3, 1), 6.0f);
    EXPECT_FALSE(b->flags & 2);
    ASSERT_EQ(p.shadowSpheres.size(), 1u);
    EXPECT_EQ(p.shadowSpheres[0][3], 4.0f);
}

}  // namespace

namespace {

TEST_F(RenderInstances, TheHandleOperationsReachTheInstanceThroughTheHooks) {
    ASSERT_TRUE(resourceRefHooks().createRenderInstance);
    ResourceNode* n = resourceRefHooks().createRenderInstance(ResourceRef(), ResourceRef(), "car");
    ASSERT_TRUE(n);
    NodePayload* p = n->getPayload(1.0f);
    const int id = sceneHandleHooks().getBoneId(p, "wheel");
    EXPECT_EQ(id, 0x8000);
    Matrix44 m;
    m.setIdentity();
    m.at(3, 0) = 4.0f;
    // One of the two matrix arguments may be null; the matrix is set and read back through the
    // same place in the argument list.
    sceneHandleHooks().setEntry(n, p, id, nullptr, &m);
    Matrix44 back;
    ASSERT_TRUE(sceneHandleHooks().getEntry(p, id, nullptr, &back));
    EXPECT_EQ(back.at(3, 0), 4.0f);
    // An id that no entry has makes the lookup return false, and so does the id of a removed bone
    // below.
    EXPECT_FALSE(sceneHandleHooks().getEntry(p, 0x1234, nullptr, &back));
    sceneHandleHooks().removeBone(p, id);
    EXPECT_FALSE(sceneHandleHooks().getEntry(p, id, nullptr, &back));
    ResourceNode* light = defined(U_TRLIGHT, "type 1\r\n");
    sceneHandleHooks().setType(p, light);
    EXPECT_EQ(sceneHandleHooks().renderTypeOf(p), light);
}

TEST_F(RenderInstances, ViewportAndCameraCreatorsFillTheirPayloads) {
    ResourceNode* v = createViewportNode(0, 3, 0.1f, 0.2f, 0.5f, 0.25f);
    ASSERT_TRUE(v && v->isLoaded());
    EXPECT_EQ(std::string(v->alias), "_viewport");
    auto* vp = static_cast<ViewportPayload*>(v->getPayload(1.0f));
    EXPECT_EQ(vp->priority, 3);
    EXPECT_FLOAT_EQ(vp->height, 0.25f);
    ResourceNode* c = createRenderCameraNode(ResourceRef(), 0.75f, 60.0f, 0.1f, 500.0f, 0.5f, 2.0f, 1);
    ASSERT_TRUE(c && c->isLoaded());
    auto* cp = static_cast<RenderCameraPayload*>(c->getPayload(1.0f));
    // The creator takes the ratio the other way up: 0.75 is stored as 1 / 0.75, about 1.333.
    EXPECT_NEAR(cp->aspect, 1.0f / 0.75f, 1e-5f);
    // Both plane distances are stored ten times larger: 0.1 becomes 1 and 500 becomes 5000.
    EXPECT_FLOAT_EQ(cp->nearPlane, 1.0f);
    EXPECT_FLOAT_EQ(cp->farPlane, 5000.0f);
    EXPECT_EQ(cp->occlusion, 1);
    EXPECT_TRUE(c->flags & RIF_PARENTCOMPATIBLE);
}

}  // namespace

namespace {

// A render object without a skeleton over a mesh whose ".bon" file names one blend bone half a
// unit along x; the instance's entry of that name moves the bone to one unit along x.
TEST_F(RenderInstances, MeshBlendBonesTakeTheirEntriesWorldMatrices) {
    MeshFileWriter w;
    MeshFileVertex a, b, c;
    b.position[0] = 10;
    c.position[1] = 10;
    w.material("").staticPart(0).vertices(kMeshVertexPosition, {a, b, c}).indices({0, 1, 2});
    writeWholeFile("arm.scx", w.build());
    BoneText bone{"hand", 1};
    bone.rows[3][0] = 5;
    // The bone file shares its base name with the mesh file; the mesh definition mentions only the
    // latter.
    writeWholeFile("arm.bon", boneFileText({bone}));
    ResourceNode* mesh = defined(U_MESH, "sourcefile arm.scx\r\nflags 8\r\n");
    char text[64];
    std::snprintf(text, sizeof text, "mesh %u\r\n", mesh->id);
    ResourceNode* object = defined(U_TROBJECT, text);
    ResourceNode* n = createRenderInstanceNode(ResourceRef(), refOf(object), nullptr);
    RenderInstance& p = static_cast<RenderInstanceNode*>(n)->payload;
    // Spelled in capitals on purpose: the mesh's "hand" must still pair up with this entry.
    const int id = p.getBoneId("HAND");
    Matrix44 world;
    world.setIdentity();
    world.at(3, 0) = 1.0f;
    p.findBoneById(id)->world = world;
    p.update(1.0f);
    ASSERT_EQ(p.meshBoneMatrices.size(), 1u);
    EXPECT_EQ(p.meshBoneEntries[0], id);
    // The matrix carries the change from the rest pose, not the entry's own place: the bone rests
    // at 0.5 and is moved to 1.0, which leaves 0.5.
    EXPECT_NEAR(p.meshBoneMatrices[0].at(3, 0), 0.5f, 1e-5f);
}

// Scripts know a channel by a handle: its commands queue in order, the queue growing 32 entries at a
// time, and the handle goes stale with the channel.
TEST(AnimationChannels, CommandsQueueInOrderAndTheHandleGoesWithTheChannel) {
    RenderInstance instance;
    AnimationChannel* c = instance.addAnimation(ResourceRef());
    // A channel that never receives a command allocates no queue.
    EXPECT_EQ(c->commands.capacity(), 0u);
    // The first command makes room for 32, and the 33rd no longer fits, which brings the capacity
    // to 64.
    for (int i = 0; i < 33; ++i) c->queue(kCmdPlay, static_cast<float>(i));
    EXPECT_EQ(c->commands.size(), 33u);
    EXPECT_EQ(c->commands.capacity(), 64u) << "grown twice";
    EXPECT_FLOAT_EQ(c->commands[32].second, 32.0f);
    c->handle = handles().add(c, kHandleAnimationChannel);
    // Copied out, because the channel must not be read once it has been removed.
    const Handle h = c->handle;
    EXPECT_EQ(handles().getRaw(h, kHandleAnimationChannel), c);
    // Removing the channel also withdraws the handle stored in it, so a script still holding that
    // handle gets null instead of a dangling pointer.
    EXPECT_TRUE(instance.removeAnimation(c));
    EXPECT_EQ(handles().getRaw(h, kHandleAnimationChannel), nullptr);
    EXPECT_TRUE(instance.channels.empty());
}

}  // namespace
