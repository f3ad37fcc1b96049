// The hooks the scene installs: typed nodes read skeletons and animations through it, and save data
// writes the side files of run-time meshes and textures through it.
#include "framework/save_file.h"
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

TEST_F(SceneHooks, SkeletonsAndAnimationsAreReadThroughTheScene) {
    const std::string text = skeletonText({BoneText{"hip", -1}, BoneText{"knee", 0}});
    Skeleton* s = sceneNodeHooks().parseSkeleton(text.c_str(), static_cast<int>(text.size()), "hip.txt");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->boneCount(), 2);
    Skeleton* copy = sceneNodeHooks().copySkeleton(s);
    EXPECT_EQ(copy->bones[1].name, "knee");
    sceneNodeHooks().freeSkeleton(copy);
    sceneNodeHooks().freeSkeleton(s);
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
    void* block = memAlloc(static_cast<std::ptrdiff_t>(text.size() + 1));
    std::memcpy(block, text.c_str(), text.size() + 1);
    ResourceNode* texture = createTextureNode(ResourceRef(), block, text.size() + 1);
    ASSERT_TRUE(texture);
    ASSERT_EQ(saveDataHooks().saveTexture(texture, "side.jpg"), 1);
    std::unique_ptr<TextureResource> jpeg(
        static_cast<TextureResource*>(createRenderResource(CRT_TEXTURE_DX, 0, "side.jpg", 0, 0, 0)));
    ASSERT_TRUE(jpeg && jpeg->texture());
    EXPECT_EQ(jpeg->texture()->width(), 8u);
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
    ASSERT_TRUE(mesh && resourceRefHooks().scaleMesh);
    resourceRefHooks().scaleMesh(mesh, 2.0f, 1.0f, 3.0f);
    auto* resource = dynamic_cast<MeshResource*>(static_cast<MeshNode*>(mesh)->payload.resource);
    ASSERT_TRUE(resource);
    MeshPart* part = resource->groups[0]->parts[0];
    part->vertexArray()->readVertex(1);
    EXPECT_NEAR(vertexRegisters().x, 2.0f, 1e-5f);
    part->vertexArray()->readVertex(2);
    EXPECT_NEAR(vertexRegisters().z, 3.0f, 1e-5f);
    resourceRefHooks().scaleMesh(nullptr, 2.0f, 2.0f, 2.0f);  // no node, nothing
}

}  // namespace
