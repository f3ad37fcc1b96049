// Render targets through llvmpipe: a blurred target, a tinted target and a tinted texture, a
// texture as a screen rectangle, the glow chain, and a screenshot of a window of odd size read
// back byte by byte.
#include "../device_images.h"

#include "support/files.h"

#include <cmath>

namespace {
class PostEffects : public DeviceImageTest {
protected:
    void SetUp() override {
        DeviceImageTest::SetUp();
        openImages();
    }
    // The whole texture over the back buffer as it is.
    void show(Texture* t) {
        device()->SetRenderState(kGpuRsAlphaBlendEnable, 0);
        device()->SetRenderState(kGpuRsAlphaTestEnable, 0);
        device()->SetTextureStageState(0, kGpuTssColorOp, kGpuTopSelectArg1);
        device()->SetTextureStageState(0, kGpuTssColorArg1, kGpuTaTexture);
        low->DrawFullScreenQuad(t);
    }
};

std::uint32_t grey(float v) { return gpuArgb(1.0f, v, v, v); }
}  // namespace

// A white column blurred by four passes of four taps each: the taps lie half way between texels,
// so each reads the mean of two, and the vertical passes see the column itself.
TEST_F(PostEffects, ABlurredTarget) {
    GpuImage column(kSize, kSize, 0xFF000000u);
    column.fillRect(32, 0, 33, kSize, 0xFFFFFFFFu);
    Texture* source = texture(column);
    Texture* target = keep(low->CreateRenderTexture(kSize, kSize));
    ASSERT_EQ(low->BeginFrame(), 1);
    low->Clear(true, true, 0xFF000000u);
    low->BlurTexture(target, source);
    show(target);
    low->EndFrame();

    const float weights[4] = {0.1f, 0.075f, 0.05f, 0.025f};
    auto s = [&](int x) { return x == 32 ? 1.0f : 0.0f; };
    GpuImage expected(kSize, kSize, 0);
    for (int x = 0; x < kSize; ++x) {
        float v = 0.5f * s(x);
        for (int k = 0; k < 4; ++k)
            v += weights[k] * (s(x + k) + s(x + k + 1)) * 0.5f + weights[k] * (s(x - k) + s(x - k - 1)) * 0.5f;
        for (int y = 0; y < kSize; ++y) expected.at(x, y) = grey(v);
    }
    EXPECT_EQ(gpuCompareImages("blur", capture(), expected, 3), "");
}

TEST_F(PostEffects, ATintMixesTheTextureWithTheColourByItsAlpha) {
    Texture* t = keep(low->CreateRenderTexture(kSize, kSize));
    ASSERT_EQ(low->BeginFrame(), 1);
    low->SetRenderTargetTexture(t, nullptr);
    low->Clear(true, false, 0xFFFF0000u);
    low->SetRenderTargetTexture(nullptr, nullptr);
    low->TintTexture(t, 0x800000FFu);
    EXPECT_EQ(renderState(kGpuRsZEnable), kGpuZbTrue);
    low->Clear(true, true, 0xFF000000u);
    show(t);
    low->EndFrame();
    const float a = 128.0f / 255.0f;
    EXPECT_EQ(gpuCompareImages("tint", capture(), GpuImage(kSize, kSize, gpuArgb(1.0f, 1.0f - a, 0.0f, a)), 2), "");
}

// A texture that is not a render target is tinted in a render copy that stands in for it; when the
// copy expires at the next frame begin the tinted pixels go back into the texture itself.
TEST_F(PostEffects, ATintedTextureKeepsItsTintOnceItsCopyExpires) {
    Texture* t = texture(GpuImage(kSize, kSize, 0xFFFF0000u));
    GpuTexture* original = t->device();
    ASSERT_EQ(low->BeginFrame(), 1);
    t->MakeRenderCopy(1);
    low->TintTexture(t, 0x800000FFu);
    low->EndFrame();
    ASSERT_EQ(low->BeginFrame(), 1);
    EXPECT_EQ(t->device(), original);
    low->Clear(true, true, 0xFF000000u);
    show(t);
    low->EndFrame();
    const float a = 128.0f / 255.0f;
    EXPECT_EQ(gpuCompareImages("tint-expired", capture(), GpuImage(kSize, kSize, gpuArgb(1.0f, 1.0f - a, 0.0f, a)), 2), "");
}

// At its own size from the top left, multiplying what is there by the inverse of its colour. The
// coordinates run from half a texel in, so texels blend where the colours meet.
TEST_F(PostEffects, ATextureAsAScreenRectangle) {
    GpuImage picture(16, 8, 0xFF000000u);
    picture.fillRect(0, 0, 8, 8, 0xFF00FF00u);
    picture.fillRect(8, 0, 16, 4, 0xFF404040u);
    Texture* t = texture(picture);
    ASSERT_EQ(low->BeginFrame(), 1);
    low->Clear(true, true, 0xFFFFFFFFu);
    device()->SetRenderState(kGpuRsAlphaBlendEnable, 1);
    low->DrawTexture2D(t);
    EXPECT_EQ(renderState(kGpuRsZFunc), kGpuCmpLessEqual);
    low->EndFrame();
    GpuImage expected(kSize, kSize, 0xFFFFFFFFu);
    expected.fillRect(0, 0, 8, 8, 0xFFFF00FFu);
    expected.fillRect(8, 0, 16, 4, 0xFFBFBFBFu);
    expected.fillRect(8, 4, 16, 8, 0xFFFFFFFFu);
    std::vector<std::uint8_t> meet(static_cast<std::size_t>(kSize) * kSize, 0);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
            meet[static_cast<std::size_t>(y) * kSize + x] = x == 7 || x == 8 || (x > 8 && (y == 3 || y == 4));
    EXPECT_EQ(gpuCompareImages("texture-2d", capture(), expected, 2, &meet), "");
}

// The bright parts of the screen, blurred at a quarter of its size, come back around them; what
// is dark and far stays dark, and the back buffer is the target again.
TEST_F(PostEffects, TheGlowChainSpreadsTheBrightParts) {
    ASSERT_EQ(low->BeginFrame(), 1);
    low->Clear(true, true, 0xFF000000u);
    low->SetViewport(ViewportRect{24, 24, 16, 16});
    low->Clear(true, false, 0xFFFFFFFFu);
    low->SetViewport(ViewportRect{0, 0, kSize, kSize});
    EXPECT_TRUE(low->GlowChain());
    low->EndFrame();
    GpuImage image = capture();
    EXPECT_EQ(image.at(32, 32) & 0xFFFFFFu, 0xFFFFFFu);
    EXPECT_GT(image.at(42, 32) & 0xFF, 20u) << "next to the square";
    EXPECT_GT(image.at(32, 21) & 0xFF, 20u) << "above the square";
    EXPECT_EQ(image.at(2, 2) & 0xFFFFFFu, 0u) << "far from it";
    GpuSurface* target = nullptr, *back = nullptr;
    device()->GetRenderTarget(0, &target);
    device()->GetBackBuffer(0, &back);
    EXPECT_EQ(target, back);
    target->Release();
    back->Release();
}

// A window 61 x 47: rows of 183 bytes, the last pixel of each row included.
using ScreenshotImage = DeviceImageTest;

TEST_F(ScreenshotImage, AnOddSizedWindowByteForByte) {
    openImages(61, 47);
    ASSERT_EQ(low->BeginFrame(), 1);
    low->Clear(true, true, 0xFF102030u);
    low->SetViewport(ViewportRect{60, 0, 1, 47});
    low->Clear(true, false, 0xFFFF8000u);
    low->SetViewport(ViewportRect{0, 46, 61, 1});
    low->Clear(true, false, 0xFF00FF80u);
    low->SetViewport(ViewportRect{0, 0, 61, 47});
    low->EndFrame();
    ASSERT_EQ(low->Present(), kGpuOk);
    ASSERT_EQ(low->SaveScreenshot("odd.tga"), 1);
    std::string file = readWholeFile("odd.tga");
    ASSERT_EQ(file.size(), 18u + 61u * 47u * 3u);
    const unsigned char header[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 61, 0, 47, 0, 24, 0x20};
    EXPECT_EQ(file.compare(0, 18, std::string(reinterpret_cast<const char*>(header), 18)), 0);
    std::string pixels;
    for (int y = 0; y < 47; ++y)
        for (int x = 0; x < 61; ++x) {
            std::uint32_t c = y == 46 ? 0xFF00FF80u : x == 60 ? 0xFFFF8000u : 0xFF102030u;
            pixels += static_cast<char>(c & 255);
            pixels += static_cast<char>((c >> 8) & 255);
            pixels += static_cast<char>((c >> 16) & 255);
        }
    EXPECT_EQ(file.substr(18), pixels);
}
