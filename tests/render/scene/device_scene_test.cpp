// Meshes and textures on the device layer's recording device: the mesh parts' buffers come from its
// buffer managers and count as its vertex buffers of the frame, textures from a manager over its
// GPU device.
#include "render/device/c3dlow.h"
#include "render/scene/device_scene.h"
#include "render/scene/meshes/mesh_resource.h"
#include "render/scene/meshes/texture_resource.h"
#include "render/scene/scene_fixture.h"
#include "tools/mesh_writer.h"
#include "tools/texture_writer.h"

namespace {

class DeviceScene : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        baseline_ = gpuLiveObjectCount();
        GpuSystemOptions o;
        o.backend = kGpuBackendRecording;
        low = createC3DLow(o);
        ASSERT_TRUE(low->Create(64, 48, 32, true));
        scene = new DeviceSceneDevice(low);
        setSceneDevice(scene);
    }
    void TearDown() override {
        setSceneDevice(&device);
        delete scene;
        delete low;
        EXPECT_EQ(gpuLiveObjectCount(), baseline_);
        SceneTest::TearDown();
    }

    C3DLow* low = nullptr;
    DeviceSceneDevice* scene = nullptr;

private:
    std::int64_t baseline_ = 0;
};

TEST_F(DeviceScene, MeshPartsGetTheDeviceLayersBuffersAndTexturesItsDevice) {
    MeshFileWriter w;
    MeshFileVertex a, b, c;
    b.position[0] = 10;
    c.position[1] = 10;
    w.material("").staticPart(0).vertices(kMeshVertexPosition | kMeshVertexNormal, {a, b, c}).indices({0, 1, 2});
    writeWholeFile("m.scx", w.build());
    const int before = low->vertexBuffersCreated;
    std::unique_ptr<MeshResource> m(static_cast<MeshResource*>(createRenderResource(CRT_MESH_SCX, 0, "m.scx", 0, 0, 0)));
    ASSERT_TRUE(m && m->isReady());
    const DrawRecord& r = m->groups[0]->parts[0]->drawRecord();
    ASSERT_TRUE(r.vertexBuffer && r.indexBuffer);
    // The device layer's plain material (an empty block) asks for one texture set besides the
    // file's position and normal.
    ASSERT_NE(deviceMaterialOf(m->groups[0]->material), nullptr);
    EXPECT_EQ(r.vertexBuffer->stride(), 32u);
    EXPECT_GE(r.indexBuffer->indexCapacity(), 3u);  // the device rounds small buffers up
    EXPECT_EQ(low->vertexBuffersCreated, before + 1);
    EXPECT_EQ(scene->vertexBuffersThisFrame(), low->vertexBuffersCreated);

    TextureImage image{8, 8, std::vector<std::uint32_t>(64, 0xFF204060u)};
    writeWholeFile("t.ptx", PtxWriter().levelsOf(image, 2, false).build());
    std::unique_ptr<TextureResource> t(static_cast<TextureResource*>(createRenderResource(CRT_TEXTURE_PTX, 0, "t.ptx", 0, 0, 0)));
    ASSERT_TRUE(t && t->texture() && t->texture()->device());
    EXPECT_EQ(t->texture()->levels(), 2u);
    t.reset();
    m.reset();
}

TEST_F(DeviceScene, TheVideoHostReadsTheDevicesRenderSizeAndPresents) {
    DeviceVideoHost host(low);
    int w = 0, h = 0;
    host.viewportSize(&w, &h);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 48);
    EXPECT_EQ(host.device(), c3dDevice());
    const std::uint32_t presents = host.presentCount();
    host.present();
    EXPECT_EQ(host.presentCount(), presents + 1);
}

}  // namespace
