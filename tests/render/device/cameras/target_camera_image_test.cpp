// A shadow target seen from its camera, through llvmpipe: two casters drawn by the aimed camera
// into a render texture as white silhouettes, the target's one-pixel border kept clear, and the
// target shown on the screen.
#include "../device_images.h"

#include "render/device/cameras/target_cameras.h"

#include <cstring>

namespace {
using TargetCameraImages = DeviceImageTest;
}  // namespace

// Looking down from above (the light's direction (0, -1, 0)) at the origin with radius 32: the
// camera's x is the world's x, its y the world's z, and a render unit is a texel.
TEST_F(TargetCameraImages, CastersSeenFromTheLight) {
    openImages();
    Texture* target = keep(low->CreateRenderTexture(kSize, kSize));
    // A caster 16 x 8 units flat on the ground.
    VertexBuffer* vb = low->CreateVertexBuffer(6, kGpuFvfXyz, 0);
    void* p = nullptr;
    ASSERT_TRUE(vb->LockWhole(&p, 0));
    const float quad[6][3] = {{-8, 0, -4}, {8, 0, -4}, {-8, 0, 4}, {8, 0, -4}, {8, 0, 4}, {-8, 0, 4}};
    std::memcpy(p, quad, sizeof quad);
    vb->Unlock();
    GeometryRange caster;
    caster.vertices = vb;
    caster.vertexCount = 6;
    caster.primitiveCount = 2;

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
    delete vb;

    GpuImage expected(kSize, kSize, 0xFF000000u);
    expected.fillRect(12, 20, 28, 28, 0xFFFFFFFFu);
    expected.fillRect(1, 39, 10, 47, 0xFFFFFFFFu);
    auto skip = edgeBands(kSize, kSize, {{12, 20, 28, 28}, {2, 39, 10, 47}});
    GpuImage image = capture();
    EXPECT_EQ(gpuCompareImages("target-camera", image, expected, 2, &skip), "");
    for (int y = 39; y < 47; ++y) EXPECT_EQ(image.at(0, y) & 0xFFFFFFu, 0u) << "the border stays clear, row " << y;
}
