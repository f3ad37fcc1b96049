// A shadow target seen from its camera, through llvmpipe: two casters drawn by the aimed camera
// into a render texture as white silhouettes, the target's one-pixel border kept clear, and the
// target shown on the screen; and a shadow-map pass seen from its light.
#include "../device_images.h"

#include "render/device/cameras/target_cameras.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace {
class TargetCameraImages : public DeviceImageTest {
protected:
    // A list of triangles of that format in a buffer of its own (deleted when the test ends).
    GeometryRange triangles(const void* vertices, int count, std::uint32_t format, std::size_t bytes) {
        GeometryRange range;
        VertexBuffer* vb = low->CreateVertexBuffer(count, format, 0);
        void* p = nullptr;
        EXPECT_TRUE(vb->LockWhole(&p, 0));
        if (p) std::memcpy(p, vertices, bytes);
        vb->Unlock();
        buffers.emplace_back(vb);
        range.vertices = vb;
        range.vertexCount = static_cast<std::uint16_t>(count);
        range.primitiveCount = static_cast<std::uint16_t>(count / 3);
        return range;
    }
    void TearDown() override {
        buffers.clear();
        DeviceImageTest::TearDown();
    }
    std::vector<std::unique_ptr<VertexBuffer>> buffers;
};
}  // namespace

// Looking down from above (the light's direction (0, -1, 0)) at the origin with radius 32: the
// camera's x is the world's x, its y the world's z, and a render unit is a texel.
TEST_F(TargetCameraImages, CastersSeenFromTheLight) {
    openImages();
    Texture* target = keep(low->CreateRenderTexture(kSize, kSize));
    // A caster 16 x 8 units flat on the ground.
    const float quad[6][3] = {{-8, 0, -4}, {8, 0, -4}, {-8, 0, 4}, {8, 0, -4}, {8, 0, 4}, {-8, 0, 4}};
    GeometryRange caster = triangles(quad, 6, kGpuFvfXyz, sizeof quad);

    ASSERT_EQ(low->BeginFrame(), 1);
    low->Clear(true, true, 0xFF000000u);
    const float down[3] = {0, -1, 0}, centre[3] = {0, 0, 0};
    ASSERT_TRUE(low->TargetCameraAim(target, down, centre, 32.0f));
    low->BeginTargetRender();
    const float first[3] = {-12.5f, 0, 8.5f}, second[3] = {-30.5f, 0, -10.5f};
    low->TargetDraw(&caster, first, true);
    low->TargetDraw(&caster, second, false);
    low->EndTargetRender();
    device()->SetTextureStageState(0, kGpuTssColorOp, kGpuTopSelectArg1);
    device()->SetTextureStageState(0, kGpuTssColorArg1, kGpuTaTexture);
    low->DrawFullScreenQuad(target);
    low->EndFrame();

    GpuImage expected(kSize, kSize, 0xFF000000u);
    expected.fillRect(12, 20, 28, 28, 0xFFFFFFFFu);
    expected.fillRect(1, 39, 10, 47, 0xFFFFFFFFu);
    auto skip = edgeBands(kSize, kSize, {{12, 20, 28, 28}, {2, 39, 10, 47}});
    GpuImage image = capture();
    EXPECT_EQ(gpuCompareImages("target-camera", image, expected, 2, &skip), "");
    for (int y = 39; y < 47; ++y) EXPECT_EQ(image.at(0, y) & 0xFFFFFFu, 0u) << "the border stays clear, row " << y;
}

// The shadow-map pass seen from its light: without a light 0 the camera looks straight down and
// fits the box; a red caster on the ground lands where its corners project through the pass's
// own view and projection, on the pass's clear colour.
TEST_F(TargetCameraImages, AShadowMapSeenFromItsLight) {
    openImages();
    Texture* colour = keep(low->CreateRenderTexture(kSize, kSize));
    Texture* depth = keep(low->CreateTexture(kSize, kSize, 1, kTextureDepth));
    struct Vertex {
        float x, y, z;
        std::uint32_t colour;
    };
    const std::uint32_t red = 0xFFFF0000u;
    const Vertex quad[6] = {{-5, 0, -2, red}, {5, 0, -2, red}, {-5, 0, 3, red},
                            {5, 0, -2, red},  {5, 0, 3, red},  {-5, 0, 3, red}};
    GeometryRange caster = triangles(quad, 6, kGpuFvfXyz | kGpuFvfDiffuse, sizeof quad);

    ASSERT_EQ(low->BeginFrame(), 1);
    low->Clear(true, true, 0xFF000000u);
    low->SetLighting(false, false);
    device()->SetTextureStageState(0, kGpuTssColorOp, kGpuTopSelectArg1);
    device()->SetTextureStageState(0, kGpuTssColorArg1, kGpuTaDiffuse);
    Matrix44 view, projection, identity;
    identity.setIdentity();
    low->SetWorldMatrix(identity);
    ShadowPass pass{colour, depth, TargetBox{-10, 10, -1, 1, -10, 10}, &view, &projection};
    low->BeginShadowPass(&pass);
    low->DrawGeometry(&caster);
    low->EndShadowPass();
    device()->SetTextureStageState(0, kGpuTssColorArg1, kGpuTaTexture);
    low->DrawFullScreenQuad(colour);
    low->EndFrame();

    // The corners through the light's camera, to pixels.
    Matrix44 m;
    matrixMultiply44(&m, &view, &projection);
    int x0 = kSize, y0 = kSize, x1 = 0, y1 = 0;
    for (const Vertex& v : quad) {
        float c[4];
        for (int j = 0; j < 4; ++j) c[j] = v.x * m.at(0, j) + v.y * m.at(1, j) + v.z * m.at(2, j) + m.at(3, j);
        int px = static_cast<int>(std::lround((c[0] / c[3] + 1.0f) * 0.5f * kSize));
        int py = static_cast<int>(std::lround((1.0f - c[1] / c[3]) * 0.5f * kSize));
        x0 = std::min(x0, px), x1 = std::max(x1, px), y0 = std::min(y0, py), y1 = std::max(y1, py);
    }
    ASSERT_LT(x0, x1);
    ASSERT_LT(y0, y1);
    GpuImage expected(kSize, kSize, 0xFF008F00u);
    expected.fillRect(x0, y0, x1, y1, 0xFFFF0000u);
    auto skip = edgeBands(kSize, kSize, {{x0, y0, x1, y1}});
    EXPECT_EQ(gpuCompareImages("shadow-map", capture(), expected, 2, &skip), "");
}
