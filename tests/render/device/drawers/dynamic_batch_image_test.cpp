// The dynamic batch through llvmpipe: 250 coloured cells of a grid added as one run of 1500
// vertices, more than the buffer holds, so that the picture is drawn in two chunks.
#include "../device_images.h"

#include "render/device/drawers/drawers.h"

namespace {
std::uint32_t cellColour(int i) {
    return 0xFF000000u | static_cast<std::uint32_t>(i * 37 & 0xFF) << 16 | static_cast<std::uint32_t>(i * 91 & 0xFF) << 8 |
           static_cast<std::uint32_t>(255 - i);
}
}  // namespace

using DynamicBatchImage = DeviceImageTest;

TEST_F(DynamicBatchImage, AGridInTwoChunks) {
    openImages();
    ASSERT_EQ(low->BeginFrame(), 1);
    low->Clear(true, true, 0xFF000000u);
    pixelCamera();
    low->SetLighting(false, false);
    device()->SetRenderState(kGpuRsCullMode, kGpuCullNone);
    device()->SetTextureStageState(0, kGpuTssColorOp, kGpuTopSelectArg1);
    device()->SetTextureStageState(0, kGpuTssColorArg1, kGpuTaDiffuse);

    // Cells of 4 x 4 pixels; positions in metres, corners on the pixels' edges.
    std::vector<DynamicVertex> v;
    GpuImage expected(kSize, kSize, 0xFF000000u);
    for (int i = 0; i < 250; ++i) {
        int x0 = i % 16 * 4, y0 = i / 16 * 4;
        auto at = [&](int dx, int dy) {
            return DynamicVertex{{(static_cast<float>(x0 + dx) - 0.5f) / 10.0f,
                                  (static_cast<float>(y0 + dy) - 0.5f) / 10.0f, 0.0f},
                                 cellColour(i), 0, 0, 0, 0};
        };
        for (auto [dx, dy] : {std::pair{0, 0}, {4, 0}, {4, 4}, {0, 0}, {4, 4}, {0, 4}}) v.push_back(at(dx, dy));
        expected.fillRect(x0, y0, x0 + 4, y0 + 4, cellColour(i));
    }
    low->DynamicBatchBegin(nullptr);
    low->DynamicBatchSetMode(1, 0);
    low->DynamicBatchAdd(v.data(), static_cast<int>(v.size()));
    low->DynamicBatchEndGroup();
    low->DynamicBatchEnd();
    low->EndFrame();
    EXPECT_EQ(gpuCompareImages("dynamic-batch", capture(), expected, 2), "");
}
