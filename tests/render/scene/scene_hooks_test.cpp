// The hooks the scene installs: typed nodes read skeletons and animations through it, and save data
// writes the side files of run-time meshes and textures through it.
#include "framework/handles/handle_ops.h"
#include "framework/save_file.h"
#include "render/scene/instances/instance_hash.h"
#include "render/scene/instances/render_instance.h"
#include "render/scene/instances/runtime_creators.h"
#include "render/scene/meshes/mesh_resource.h"
#include "render/device/vertex_layout.h"
#include "resources/handle_ops.h"
#include "resources/typed/mesh_node.h"
#include "render/scene/meshes/skeleton.h"
#include "render/scene/scene_hooks.h"
#include "render/scene/texture_fixture.h"
#include "resources/runtime_nodes.h"
#include "resources/typed/typed_node.h"
#include "runtime/core/memory.h"
#include "tools/bone_writer.h"
#include "tools/mesh_writer.h"
#include "tools/texture_writer.h"

namespace {

// Installs the typed nodes and scene hooks on the resource engine and then uses them as other code
// would: matrices and texts through references to nodes, skeletons, animations, scaling and side
// files through the hook tables. SetUp registers and installs before the engine starts, and
// TearDown stops the engine while the hooks are still in place. Saved files are checked by loading
// them again as new resources, so a hook that merely reports success does not pass.
class SceneHooks : public TextureTest {
protected:
    void SetUp() override {
        TextureTest::SetUp();
        registerTypedNodes();
        installSceneHooks();
        resourceEngine().init();
    }
    void TearDown() override {
        resourceEngine().deinit();
        uninstallSceneHooks();
        renderResourcesInit();  // the fixture's own teardown closes the lists
        TextureTest::TearDown();
    }
};

// A script places a run-time render instance through its entry's matrix; the entry's world matrix,
// which the views and texts read, follows at the resource engine's next updates.
TEST_F(SceneHooks, AMatrixSetOnAnEntryReachesItsWorldMatrixAtTheNextUpdate) {
    ResourceRef world;
    world.set(createRuntimeNode(ResourceRef(), U_IGAME, RIF_INSTANCE, "world", nullptr, 0));
    ResourceRef inst;
    inst.set(createRenderInstanceNode(world, ResourceRef(), "thing"));
    const int bone = RenderRef::getBoneId(inst, "bone00");
    const Vector3 at{1.5f, -2.0f, 3.0f};
    // Only a position is passed, and the other two pointers are null. It is in metres, and the
    // world matrix holds it times 10: 1.5, -2, 3 becomes 15, -20, 30.
    RenderRef::setMatrix(inst, bone, nullptr, nullptr, &at);
    auto* node = static_cast<RenderInstanceNode*>(inst.node());
    // The world matrix is read only after the queue has run, since the setting reaches it in an
    // update and not in the call itself.
    resourceEngine().processUpdateQueue();
    // The translation sits in row 3 of the matrix, in columns 0 to 2.
    const Matrix44& m = node->payload.findBoneById(bone)->world;
    EXPECT_FLOAT_EQ(m.at(3, 0), 15.0f);
    EXPECT_FLOAT_EQ(m.at(3, 1), -20.0f);
    EXPECT_FLOAT_EQ(m.at(3, 2), 30.0f);
}

// A text instance keeps its characters in the scene engine's table: a plain text its own copy at
// its length, a buffered one a fixed capacity that printing stays within; both go with the node.
TEST_F(SceneHooks, TextRecordsLiveInTheInstanceTableWhileTheirNodeDoes) {
    InstanceHash table;
    // The scene's table pointer is aimed at a local table so that the test can count its records.
    // It has to be set before the first text is created.
    instanceHash() = &table;
    ResourceRef world;
    world.set(createRuntimeNode(ResourceRef(), U_IGAME, RIF_INSTANCE, "world", nullptr, 0));
    ResourceRef plain, buffered;
    ASSERT_NE(TextRef::create(plain, world, ResourceRef(), "hello", Vector3{0, 0, 0}, nullptr, 0xFF00FF00u, 1.5f, 1), nullptr);
    auto* node = static_cast<RenderInstanceNode*>(plain.node());
    // The node's own id is the key that leads from a text's node to its record.
    TextRecord* record = table.find(node->payload.nodeId);
    ASSERT_NE(record, nullptr);
    EXPECT_STREQ(record->text, "hello");
    EXPECT_EQ(record->alignment, 1) << "the flag word's bit 15 marks it shown, the rest is the alignment";
    EXPECT_FLOAT_EQ(record->scale, 1.5f);
    EXPECT_EQ(node->payload.colour, 0xFF00FF00u);
    int capacity = 0;
    EXPECT_EQ(TextRef::bufferOf(plain, &capacity), nullptr) << "a plain text is no buffer to print into";
    // The new text is longer than "hello", so this shows that a plain text's copy is not bound to
    // the length it was created with.
    record->setText("a longer text than before");
    EXPECT_STREQ(record->text, "a longer text than before");

    char* buffer = TextRef::create2(buffered, world, 4, Vector3{0, 0, 0}, ResourceRef(), 0xFFFFFFFFu, 1.0f, 2);
    ASSERT_NE(buffer, nullptr);
    // The capacity of 4 counts characters without the closing zero: of the six digits the first
    // four are kept. The result is the number written, 4, unlike C's snprintf, which would return
    // the 6 it wanted to write.
    EXPECT_EQ(TextRef::printf(buffered, "%d", 123456), 4);
    EXPECT_STREQ(buffer, "1234");
    EXPECT_EQ(table.count(), 2);
    // The node is deleted directly, and its record must leave the table with it, taking the count
    // from 2 to 1.
    delete plain.node();
    EXPECT_EQ(table.count(), 1);
    // The table is a local variable, so the global pointer is cleared before it goes out of scope
    // and would be left dangling.
    instanceHash() = nullptr;
}

TEST_F(SceneHooks, SkeletonsAndAnimationsAreReadThroughTheScene) {
    // The number beside each name is the parent's index: -1 marks the root, and 0 makes the knee a
    // child of the hip.
    const std::string text = skeletonText({BoneText{"hip", -1}, BoneText{"knee", 0}});
    Skeleton* s = sceneNodeHooks().parseSkeleton(text.c_str(), static_cast<int>(text.size()), "hip.txt");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->boneCount(), 2);
    Skeleton* copy = sceneNodeHooks().copySkeleton(s);
    EXPECT_EQ(copy->bones[1].name, "knee");
    // The copy is freed apart from the original, each exactly once, so the two must not share
    // anything that freeing releases.
    sceneNodeHooks().freeSkeleton(copy);
    sceneNodeHooks().freeSkeleton(s);
    // The 8 is the full length of the text, with each line end counted as two characters. The
    // refusal is therefore due to what the text says and not to a cut.
    EXPECT_EQ(sceneNodeHooks().parseSkeleton("bad\r\n7\r\n", 8, "bad.txt"), nullptr);
    const std::string block = animationBlock({"hip"}, {{AnimationKey{}}});
    AnimationData* a = sceneNodeHooks().loadAnimation(block.data(), static_cast<int>(block.size()), "hip.anm");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->boneCount, 1);
    sceneNodeHooks().freeAnimation(a);
    EXPECT_EQ(sceneNodeHooks().loadAnimation("xy", 2, "xy.anm"), nullptr);
}

TEST_F(SceneHooks, SaveDataWritesTheSideFilesOfRunTimeMeshesAndTextures) {
    MeshFileWriter w;
    MeshFileVertex a, b, c;
    b.position[0] = 10;
    c.position[1] = 10;
    w.material("").staticPart(0).vertices(kMeshVertexPosition, {a, b, c}).indices({0, 1, 2});
    writeWholeFile("made.scx", w.build());
    ResourceNode* mesh = createMeshNode(ResourceRef(), "made.scx");
    ASSERT_TRUE(mesh);
    ASSERT_EQ(saveDataHooks().saveMesh(mesh, "side.scx"), 1);
    std::unique_ptr<MeshResource> back(static_cast<MeshResource*>(createRenderResource(CRT_MESH_SCX, 0, "side.scx", 0, 0, 0)));
    ASSERT_TRUE(back && back->isReady());
    EXPECT_EQ(back->groups[0]->parts[0]->vertexArray()->count, 3u);

    TextureImage image{8, 4, std::vector<std::uint32_t>(32, 0xFF336699u)};
    writeWholeFile("made.ptx", PtxWriter().levelsOf(image, 1, false).build());
    const std::string text = "sourcefile made.ptx\r\nflags 1\r\n";
    // The extra byte carries the closing zero along with the text. The block comes from the
    // engine's own allocator and is passed to createTextureNode; the test does not free it itself.
    void* block = memAlloc(static_cast<std::ptrdiff_t>(text.size() + 1));
    std::memcpy(block, text.c_str(), text.size() + 1);
    ResourceNode* texture = createTextureNode(ResourceRef(), block, text.size() + 1);
    ASSERT_TRUE(texture);
    ASSERT_EQ(saveDataHooks().saveTexture(texture, "side.jpg"), 1);
    std::unique_ptr<TextureResource> jpeg(
        static_cast<TextureResource*>(createRenderResource(CRT_TEXTURE_DX, 0, "side.jpg", 0, 0, 0)));
    ASSERT_TRUE(jpeg && jpeg->texture());
    EXPECT_EQ(jpeg->texture()->width(), 8u);
    // Giving the mesh hook a texture node must return 0, so the hook has to look at the kind of
    // node it gets.
    EXPECT_EQ(saveDataHooks().saveMesh(texture, "wrong.scx"), 0);
}

// ResourceRef.scaleMesh: the mesh of a node, loaded at once, scaled part by part.
TEST_F(SceneHooks, AMeshNodeIsScaledThroughTheScene) {
    MeshFileWriter w;
    MeshFileVertex a, b, c;
    b.position[0] = 10;
    c.position[2] = 10;
    w.material("").staticPart(0).vertices(kMeshVertexPosition, {a, b, c}).indices({0, 1, 2});
    writeWholeFile("scaled.scx", w.build());
    ResourceNode* mesh = createMeshNode(ResourceRef(), "scaled.scx");
    // The hook is a function pointer that may be unset, so it is checked before the call.
    ASSERT_TRUE(mesh && resourceRefHooks().scaleMesh);
    resourceRefHooks().scaleMesh(mesh, 2.0f, 1.0f, 3.0f);
    auto* resource = dynamic_cast<MeshResource*>(static_cast<MeshNode*>(mesh)->payload.resource);
    ASSERT_TRUE(resource);
    MeshPart* part = resource->groups[0]->parts[0];
    part->vertexArray()->readVertex(1);
    // Ten file units are one render unit, so vertex 1 starts at x = 1 and is scaled to 2. Vertex 2
    // goes from z = 1 to 3 in the same way. The factors differ so that swapped axes would show.
    EXPECT_NEAR(vertexRegisters().x, 2.0f, 1e-5f);
    part->vertexArray()->readVertex(2);
    EXPECT_NEAR(vertexRegisters().z, 3.0f, 1e-5f);
    resourceRefHooks().scaleMesh(nullptr, 2.0f, 2.0f, 2.0f);  // no node, nothing
}

}  // namespace
