// What a player would see: a mesh and a texture loaded from our own files, drawn through the GPU
// layer on llvmpipe, and a skinned mesh in a pose sampled from an animation, read back and compared
// with pictures the test makes itself. A mismatch writes both pictures beside the test.
#include "framework/config_settings.h"
#include "platform/gpu/gpu_image.h"
#include "platform/gpu/gpu_math.h"
#include "platform/window/window.h"
#include "render/scene/gpu_scene_device.h"
#include "render/scene/meshes/mesh_resource.h"
#include "render/scene/meshes/skeleton.h"
#include "render/scene/meshes/texture_resource.h"
#include "render/scene/scene_fixture.h"
#include "tools/bone_writer.h"
#include "tools/mesh_writer.h"
#include "tools/texture_writer.h"

namespace {

// Draws loaded meshes on a hidden 64 x 64 window and compares the captured picture with one
// painted from plain rectangles. The fixture first sets up the memory device of its base, then
// puts a real GPU scene device in its place, so that loaded resources get real buffers and
// textures. Each test loads, draws with identity transforms, captures and compares, ignoring the
// pixels along rectangle edges. Teardown releases everything in dependency order and checks that
// no GPU object is left.
constexpr int kSize = 64;

class SceneImages : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        // Taken before the first GPU object exists, so TearDown can tell this test's objects from
        // ones that were already alive.
        baseline_ = gpuLiveObjectCount();
        window_ = windowCreate("Velmora", 0, 0, kSize, kSize, kWindowHidden);
        ASSERT_NE(window_, nullptr) << windowLastError();
        system_ = gpuCreateSystem(GpuSystemOptions{});
        ASSERT_NE(system_, nullptr) << gpuLastError();
        GpuPresentParameters p;
        p.backBufferFormat = kGpuFmtX8R8G8B8;
        p.enableAutoDepthStencil = true;
        p.autoDepthStencilFormat = kGpuFmtD24X8;
        p.presentationInterval = kGpuPresentIntervalImmediate;
        ASSERT_EQ(system_->CreateDevice(0, kGpuDevHal, window_, kGpuCreateMixedVertexProcessing, &p, &gpu), kGpuOk);
        ASSERT_EQ(chooseTextureFormats(*system_, kGpuFmtX8R8G8B8), nullptr);
        textures_ = new TextureManager(gpu);
        scene_ = new GpuSceneDevice(gpu);
        scene_->textures = textures_;
        scene_->format.setCount = 1;
        scene_->format.sets[0].channel = 0;
        // From here on resources are created on the GPU device, so this must come before a test
        // loads anything.
        setSceneDevice(scene_);
        engineSettings() = EngineSettings{};
    }
    void TearDown() override {
        // The memory device goes back in first, so the scene never points at the GPU device once
        // it has been deleted below.
        setSceneDevice(&device);
        delete textures_;
        delete scene_;
        // A fatal failure in SetUp skips the test body but still runs TearDown, so the device and
        // the system may be null here.
        if (gpu) {
            // Release returns the references that remain. The texture manager and scene device are
            // deleted beforehand, so anything above 0 means that something else still holds the
            // device.
            EXPECT_EQ(gpu->Release(), 0u);
        }
        if (system_) {
            EXPECT_EQ(system_->Release(), 0u);
        }
        windowDestroy(window_);
        EXPECT_EQ(gpuLiveObjectCount(), baseline_) << "objects of the GPU layer leaked";
        SceneTest::TearDown();
    }

    // Returns a plain pointer that the caller owns. The tests wrap it in a unique_ptr local to the
    // test body, so the resource is gone before TearDown releases the device.
    template <class T> T* load(const std::string& bytes, const char* name, int kind) {
        writeWholeFile(name, bytes);
        return static_cast<T*>(createRenderResource(kind, 0, name, 0, 0, 0));
    }

    // Identity transforms: render units are clip coordinates; no lighting, culling or depth.
    void plainStates() {
        GpuMatrix identity;
        gpuMatrixIdentity(&identity);
        for (GpuTransformState s : {kGpuTsView, kGpuTsProjection}) gpu->SetTransform(s, &identity);
        gpu->SetTransform(gpuTsWorldMatrix(0), &identity);
        gpu->SetRenderState(kGpuRsLighting, 0);
        gpu->SetRenderState(kGpuRsCullMode, kGpuCullNone);
        gpu->SetRenderState(kGpuRsZEnable, kGpuZbFalse);
        // Point sampling takes single texels without blending, which keeps the colours solid right
        // up to the borders between blocks.
        gpu->SetSamplerState(0, kGpuSampMinFilter, kGpuTexfPoint);
        gpu->SetSamplerState(0, kGpuSampMagFilter, kGpuTexfPoint);
        gpu->Clear(0, nullptr, kGpuClearTarget, 0xFF000000u, 1.0f, 0);
    }

    GpuImage capture() {
        // The capture reads the front image, so the drawn frame has to be presented first.
        EXPECT_EQ(gpu->Present(), kGpuOk);
        return gpuCaptureFront(gpu, kSize, kSize);
    }

    // Marks the edge pixels of the rectangle [x0, x1) x [y0, y1), which rasterisation may give either side.
    static void skipEdges(std::vector<std::uint8_t>& skip, int x0, int y0, int x1, int y1) {
        // The band is two pixels wide, one outside the rectangle and one inside. For 16 to 32 it
        // marks 15, 16, 31 and 32, and leaves 17 to 30 to be compared.
        for (int y = y0 - 1; y <= y1; ++y)
            for (int x = x0 - 1; x <= x1; ++x)
                if (x >= 0 && y >= 0 && x < kSize && y < kSize &&
                    (x <= x0 || x >= x1 - 1 || y <= y0 || y >= y1 - 1))
                    skip[static_cast<std::size_t>(y) * kSize + x] = 1;
    }

    static MeshFileVertex at(float x, float y, float u, float v) {
        MeshFileVertex m;
        m.position[0] = x * 10, m.position[1] = y * 10, m.position[2] = 5;  // file units: render units x 10
        m.uv[0][0] = u, m.uv[0][1] = v;
        return m;
    }

    GpuDevice* gpu = nullptr;

private:
    std::int64_t baseline_ = 0;
    Window* window_ = nullptr;
    GpuSystem* system_ = nullptr;
    TextureManager* textures_ = nullptr;
    GpuSceneDevice* scene_ = nullptr;
};

TEST_F(SceneImages, ALoadedMeshDrawsWithItsLoadedTexture) {
    // A quad over the middle of the screen, its texture four solid blocks.
    MeshFileWriter w;
    w.material("").staticPart(0);
    // With identity transforms, -0.5 to 0.5 covers pixels 16 to 48: (-0.5 + 1) / 2 * 64 = 16.
    // Screen rows count downwards, so y = 0.5 is the top edge, at row 16.
    w.vertices(kMeshVertexPosition | kMeshVertexTexSet0,
               {at(-0.5f, 0.5f, 0, 0), at(0.5f, 0.5f, 1, 0), at(0.5f, -0.5f, 1, 1), at(-0.5f, -0.5f, 0, 1)});
    w.indices({0, 1, 2, 0, 2, 3});
    std::unique_ptr<MeshResource> mesh(load<MeshResource>(w.build(), "quad.scx", CRT_MESH_SCX));
    ASSERT_TRUE(mesh && mesh->isReady());
    const std::uint32_t colours[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
    TextureImage image{8, 8, {}};
    for (std::uint32_t y = 0; y < 8; ++y)
        for (std::uint32_t x = 0; x < 8; ++x) image.pixels.push_back(colours[(y / 4) * 2 + x / 4]);
    // DXT1 packs 4 x 4 texels at a time, and each such block here has one colour whose channels
    // are all 00 or FF. Those survive the packing exactly, so compression adds no error to the
    // picture.
    std::unique_ptr<TextureResource> texture(load<TextureResource>(ddsOf(image, "DXT1", 1, 1), "blocks.dds", CRT_TEXTURE_DDS));
    ASSERT_TRUE(texture && texture->isReady() && texture->texture());

    const DrawRecord& r = mesh->groups[0]->parts[0]->drawRecord();
    ASSERT_TRUE(r.vertexBuffer && r.indexBuffer);
    plainStates();
    gpu->BeginScene();
    gpu->SetTexture(0, texture->texture()->device());
    gpu->SetFVF(mesh->groups[0]->parts[0]->vertexArray()->layout.fvf);
    gpu->SetStreamSource(0, static_cast<GpuSceneVertexBuffer*>(r.vertexBuffer)->buffer, 0, r.vertexBuffer->stride());
    gpu->SetIndices(static_cast<GpuSceneIndexBuffer*>(r.indexBuffer)->buffer);
    ASSERT_EQ(gpu->DrawIndexedPrimitive(kGpuPtTriangleList, 0, 0, r.vertexCount, 0, r.triangleCount), kGpuOk);
    // Unbinds the texture and buffers, so the device is not left holding objects that belong to
    // the mesh and texture, which end with this test.
    gpu->SetTexture(0, nullptr);
    gpu->SetStreamSource(0, nullptr, 0, 0);
    gpu->SetIndices(nullptr);
    gpu->EndScene();

    GpuImage expected(kSize, kSize, 0xFF000000u);
    std::vector<std::uint8_t> skip(kSize * kSize, 0);
    for (int b = 0; b < 4; ++b) {
        // Block b sits in column b % 2 and row b / 2, the same order as the colours in the
        // texture: block 2 is at x 16, y 32.
        const int x0 = 16 + 16 * (b % 2), y0 = 16 + 16 * (b / 2);
        expected.fillRect(x0, y0, x0 + 16, y0 + 16, colours[b]);
        skipEdges(skip, x0, y0, x0 + 16, y0 + 16);
    }
    EXPECT_EQ(gpuCompareImages("textured-mesh", capture(), expected, 8, &skip), "");
}

// Two quads of one skinned part, each on a bone of its own; the animation lifts the second bone.
TEST_F(SceneImages, ASkinnedMeshDrawsInItsAnimatedPose) {
    MeshFileWriter w;
    w.material("").skinnedPart(0, {0, 1});
    std::vector<MeshFileVertex> v;
    const float quads[2][2] = {{-0.75f, -0.25f}, {0.25f, 0.75f}};
    for (int q = 0; q < 2; ++q)
        for (auto [x, y] : {std::pair{quads[q][0], 0.25f}, std::pair{quads[q][1], 0.25f}, std::pair{quads[q][1], -0.25f},
                            std::pair{quads[q][0], -0.25f}}) {
            MeshFileVertex m = at(x, y, 0, 0);
            m.weights[0] = 1.0f;
            m.blendIndices = static_cast<std::uint32_t>(q);  // palette entry 0 or 1
            v.push_back(m);
        }
    w.vertices(kMeshVertexPosition | kMeshVertexWeight1 | kMeshVertexBlendIndex, v);
    // The second quad repeats the pattern of the first with 4 added, as its corners are vertices 4
    // to 7.
    w.indices({0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7});
    std::unique_ptr<MeshResource> mesh(load<MeshResource>(w.build(), "skin.scx", CRT_MESH_SCX));
    ASSERT_TRUE(mesh && mesh->isReady());
    MeshPart* part = mesh->groups[0]->parts[0];
    EXPECT_EQ(part->kind(), 3);

    BoneText root{"root", -1}, arm{"arm", 0};
    arm.rows[3][0] = 5;  // half a render unit along x
    Skeleton skeleton;
    const std::string text = skeletonText({root, arm});
    ASSERT_TRUE(skeleton.parse(text.data(), text.size()));
    AnimationKey k0, k1;
    // Translations are in units of the bone's length, 0.5. The 1.0 along x therefore keeps the arm
    // at its rest offset, and the second key's 0.5 along y lifts it by 0.25.
    k0.translation[0] = 1.0f;
    k1.time = 1.0f;
    k1.translation[0] = 1.0f, k1.translation[1] = 0.5f;  // times the bone's length 0.5
    const std::string block = animationBlock({"arm"}, {{k0, k1}});
    AnimationData animation;
    ASSERT_TRUE(animation.load(block.data(), block.size()));
    std::unique_ptr<Pose> pose(skeleton.createBindPose());
    // Sampling at 1.0 lands on the second key, so the full lift is expected and no value in
    // between.
    animation.sample(*pose, getAnimationBoneMap(&skeleton, &animation), 1.0f, 1.0f);
    BoneMatrices bones;
    bones.setSkeleton(&skeleton);
    bones.evaluate(*pose);

    // Each vertex through the skin matrix of its palette's bone, as the skinned drawing does.
    struct Plain {
        float x, y, z;
        std::uint32_t colour;
    };
    std::vector<Plain> skinned;
    VertexArray* a = part->vertexArray();
    const IndexArray* ia = part->indexArray();
    // Follows the index list and writes out each corner on its own, since the draw call below
    // takes plain vertices: 12 indices give 12 vertices, or four triangles.
    for (std::uint32_t k = 0; k < ia->count; ++k) {
        a->readVertex(ia->get(k));
        const VertexRegisters& r = vertexRegisters();
        // The vertex holds a palette position, not a bone number. Its low byte picks an entry of
        // the part's list, and that entry names the bone whose skin matrix applies.
        const int bone = static_cast<int>(part->listValue(static_cast<int>(r.blendIndex & 0xFF)));
        const Vector3 p = transformPoint(Vector3{r.x, r.y, r.z}, bones.records[bone].skin);
        skinned.push_back({p.x, p.y, p.z, 0xFFFFFF00u});
    }
    plainStates();
    gpu->BeginScene();
    // The format must match the struct above field for field: three floats of position, then a
    // 32-bit colour.
    gpu->SetFVF(kGpuFvfXyz | kGpuFvfDiffuse);
    ASSERT_EQ(gpu->DrawPrimitiveUP(kGpuPtTriangleList, static_cast<std::uint32_t>(skinned.size() / 3), skinned.data(),
                                   sizeof(Plain)),
              kGpuOk);
    gpu->EndScene();

    GpuImage expected(kSize, kSize, 0xFF000000u);
    std::vector<std::uint8_t> skip(kSize * kSize, 0);
    // The root's quad spans x -0.75 to -0.25, which is pixels 8 to 24, and y 0.25 to -0.25, which
    // is rows 24 to 40. A lift of 0.25 is 8 pixels, so the arm's quad moves up from rows 24 to 40
    // to rows 16 to 32.
    expected.fillRect(8, 24, 24, 40, 0xFFFFFF00u);   // the root's quad stays
    expected.fillRect(40, 16, 56, 32, 0xFFFFFF00u);  // the arm's quad is lifted by a quarter
    skipEdges(skip, 8, 24, 24, 40);
    skipEdges(skip, 40, 16, 56, 32);
    EXPECT_EQ(gpuCompareImages("skinned-pose", capture(), expected, 4, &skip), "");
}

}  // namespace
