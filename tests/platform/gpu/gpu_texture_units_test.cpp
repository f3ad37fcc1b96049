// Textures that go up to the card at the draw that first uses them keep to their own stages.
#include "platform/gpu/gpu_gl_fixture.h"

using GpuTextureUnits = GlDeviceTest;

TEST_F(GpuTextureUnits, TexturesUploadedAtADrawStayOnTheirStages) {
    // Half-strength colours make a mix-up visible: red plus green gives 0x808000, while red
    // sampled on both stages would add up to a saturated 0xFF0000.
    const std::uint32_t red = 0xFF800000u, green = 0xFF008000u;
    GpuHold<GpuTexture> a(texture(1, 1, &red)), b(texture(1, 1, &green));
    clear(0xFF000000u);
    device->SetTexture(0, a);
    device->SetTexture(1, b);
    device->SetTextureStageState(0, kGpuTssColorOp, kGpuTopSelectArg1);
    device->SetTextureStageState(0, kGpuTssColorArg1, kGpuTaTexture);
    device->SetTextureStageState(1, kGpuTssColorOp, kGpuTopAdd);
    device->SetTextureStageState(1, kGpuTssColorArg1, kGpuTaTexture);
    // Stage 1 adds its own texture to the result of stage 0. Stage 0 passes its texture through
    // unchanged, so the quad's white vertex colour has no part in the sum.
    device->SetTextureStageState(1, kGpuTssColorArg2, kGpuTaCurrent);
    device->BeginScene();
    drawQuad(0, 0, 8, 8, 0xFFFFFFFFu);
    device->EndScene();
    device->SetTexture(0, nullptr);
    device->SetTexture(1, nullptr);
    GpuImage expected(kSize, kSize, 0xFF000000u);
    expected.fillRect(0, 0, 8, 8, 0xFF808000u);
    EXPECT_EQ(gpuCompareImages("texture-units", capture(), expected, 1), "");
}
