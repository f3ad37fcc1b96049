// Render targets and screenshots on the recording back end: binding a texture and coming back,
// screen-sized textures, textures across a reset, and screenshots read back byte by byte (a
// 16-bit back buffer included), with the paths that would leave the game folder refused.
#include "../device_fixture.h"

#include "render/device/textures/texture.h"
#include "runtime/files/osfile.h"
#include "support/file_layer.h"
#include "support/files.h"

#include <filesystem>

namespace {
class RenderTargets : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        startFileLayer();
    }
    void TearDown() override {
        DeviceTest::TearDown();
        stopFileLayer();
    }
    GpuSurface* target() {
        GpuSurface* s = nullptr;
        device()->GetRenderTarget(0, &s);
        if (s) s->Release();  // the device still holds it
        return s;
    }
    GpuSurface* depth() {
        GpuSurface* s = nullptr;
        if (gpuFailed(device()->GetDepthStencilSurface(&s))) return nullptr;
        s->Release();
        return s;
    }
    GpuSurface* level0(Texture* t) {
        GpuSurface* s = nullptr;
        t->device()->GetSurfaceLevel(0, &s);
        if (s) s->Release();
        return s;
    }
};

// The bytes a screenshot must hold for a picture of ARGB words.
std::string tgaOf(int width, int height, const std::vector<std::uint32_t>& argb) {
    std::string out(18, '\0');
    out[2] = 2;
    out[12] = static_cast<char>(width & 255), out[13] = static_cast<char>(width >> 8);
    out[14] = static_cast<char>(height & 255), out[15] = static_cast<char>(height >> 8);
    out[16] = 24;
    out[17] = 0x20;
    for (std::uint32_t p : argb) {
        out += static_cast<char>(p & 255);
        out += static_cast<char>((p >> 8) & 255);
        out += static_cast<char>((p >> 16) & 255);
    }
    return out;
}
}  // namespace

TEST_F(RenderTargets, ATextureBoundAndTheBackBufferBack) {
    open();
    GpuSurface* backBuffer = target();
    GpuSurface* backDepth = depth();
    ASSERT_NE(backDepth, nullptr);
    Texture* colour = keep(low->CreateRenderTexture(32, 0));
    ASSERT_NE(colour, nullptr);
    ASSERT_NE(colour->device(), nullptr);
    EXPECT_EQ(colour->width(), 32u);
    EXPECT_EQ(colour->height(), 32u);
    low->SetRenderTargetTexture(colour, nullptr);
    EXPECT_EQ(target(), level0(colour));
    EXPECT_EQ(depth(), nullptr);
    EXPECT_EQ(renderState(kGpuRsZEnable), kGpuZbFalse);
    GpuViewport v;
    device()->GetViewport(&v);
    EXPECT_EQ(v.width, 32u);
    low->SetRenderTargetTexture(nullptr, nullptr);
    EXPECT_EQ(target(), backBuffer);
    EXPECT_EQ(depth(), backDepth);
    EXPECT_EQ(renderState(kGpuRsZEnable), kGpuZbTrue);
    // With a depth texture its level is the depth surface, and depth stays on.
    Texture* depthTexture = keep(low->CreateTexture(32, 32, 1, kTextureDepth));
    low->SetRenderTargetTexture(colour, depthTexture);
    EXPECT_EQ(depth(), level0(depthTexture));
    EXPECT_EQ(renderState(kGpuRsZEnable), kGpuZbTrue);
    low->SetRenderTargetTexture(nullptr, nullptr);
}

TEST_F(RenderTargets, ScreenTexturesOfTheTargetDividedBySize) {
    open(1024, 768);
    Texture* quarter = keep(low->CreateScreenTexture(4));
    ASSERT_NE(quarter, nullptr);
    EXPECT_EQ(quarter->width(), 256u);
    EXPECT_EQ(quarter->height(), 192u);
    EXPECT_EQ(quarter->kind(), kTextureRenderTarget);
    Texture* full = keep(low->CreateScreenTexture(0));
    EXPECT_EQ(full->width(), 1024u);
    // Of the bound target, not of the back buffer.
    low->SetRenderTargetTexture(quarter, nullptr);
    Texture* small = keep(low->CreateScreenTexture(2));
    EXPECT_EQ(small->width(), 128u);
    EXPECT_EQ(small->height(), 96u);
    low->SetRenderTargetTexture(nullptr, nullptr);
    EXPECT_EQ(low->CreateScreenTexture(2000), nullptr);
}

// The device refuses a reset while a DEFAULT-pool texture holds its device texture; the device
// layer lets its render textures go before the reset and makes them again after it.
TEST_F(RenderTargets, RenderTexturesRideOutAReset) {
    open();
    Texture* t = keep(low->CreateRenderTexture(16, 16));
    ASSERT_EQ(low->BeginFrame(), 1);
    ASSERT_TRUE(low->GlowChain());
    low->EndFrame();
    device()->SimulateLoss(kGpuLostResettable);
    ASSERT_EQ(frame(), 1);
    EXPECT_EQ(device()->TestCooperativeLevel(), kGpuOk);
    EXPECT_NE(t->device(), nullptr);
    ASSERT_EQ(low->BeginFrame(), 1);
    EXPECT_TRUE(low->CopyBackBuffer(t));
    low->EndFrame();
}

// 800 x 600 on a 16-bit back buffer: the 18-byte header, then rows from the top in blue, green,
// red, each pixel the back buffer's colour (pure colours keep their bytes through 5-6-5).
TEST_F(RenderTargets, AScreenshotOfASixteenBitBackBufferByteForByte) {
    GpuSystemOptions o = recordingOptions();
    open(800, 600, 16, false, o);
    ASSERT_EQ(low->PresentParameters().backBufferFormat, kGpuFmtR5G6B5);
    ASSERT_EQ(low->BeginFrame(), 1);
    low->Clear(true, false, 0xFF0000FFu);
    low->SetViewport(ViewportRect{100, 50, 300, 200});
    low->Clear(true, false, 0xFFFF0000u);
    low->SetViewport(ViewportRect{0, 590, 800, 10});
    low->Clear(true, false, 0xFFFFFF00u);
    low->SetViewport(ViewportRect{0, 0, 800, 600});
    low->EndFrame();
    ASSERT_EQ(low->Present(), kGpuOk);
    ASSERT_EQ(low->SaveScreenshot("shots\\first.tga"), 1);
    std::vector<std::uint32_t> expected(800 * 600, 0xFF0000FFu);
    for (int y = 50; y < 250; ++y)
        for (int x = 100; x < 400; ++x) expected[static_cast<std::size_t>(y) * 800 + x] = 0xFFFF0000u;
    for (int y = 590; y < 600; ++y)
        for (int x = 0; x < 800; ++x) expected[static_cast<std::size_t>(y) * 800 + x] = 0xFFFFFF00u;
    std::string file = readWholeFile("shots/first.tga");
    ASSERT_EQ(file.size(), 18u + 800u * 600u * 3u);
    EXPECT_EQ(file, tgaOf(800, 600, expected));
}

TEST_F(RenderTargets, PathsThatLeaveTheGameFolderAreRefused) {
    open();
    ASSERT_EQ(low->Present(), kGpuOk);
    for (const char* path : {"../out.tga", "/tmp/out.tga", "\\out.tga", "C:\\out.tga", "shots/../../out.tga", ""}) {
        EXPECT_EQ(low->SaveScreenshot(path), 0) << path;
        EXPECT_NE(readWholeFile("error.log").find("leaves the game folder"), std::string::npos) << path;
    }
    EXPECT_EQ(low->SaveScreenshot(nullptr), 0);
    EXPECT_FALSE(std::filesystem::exists("../out.tga"));
    EXPECT_EQ(low->SaveScreenshot("shots/../inside.tga"), 1);
    EXPECT_TRUE(std::filesystem::exists("inside.tga"));
    std::filesystem::create_directory_symlink(std::filesystem::current_path().parent_path(), "up");
    EXPECT_EQ(low->SaveScreenshot("up/out.tga"), 0);
    EXPECT_FALSE(std::filesystem::exists("../out.tga"));
}

// A game folder that cannot take the file (here a file stands where its folder should be): the
// screenshot goes to the overlay, whole.
TEST_F(RenderTargets, AScreenshotTheGameFolderCannotTakeGoesToTheOverlay) {
    open(8, 4);
    ASSERT_EQ(low->BeginFrame(), 1);
    low->Clear(true, false, 0xFF336699u);
    low->EndFrame();
    ASSERT_EQ(low->Present(), kGpuOk);
    writeWholeFile("shots", "a file where a folder should be");
    ASSERT_EQ(low->SaveScreenshot("shots\\over.tga"), 1);
    std::string overlay = tempFolderRoot();
    ASSERT_FALSE(overlay.empty());
    EXPECT_EQ(readWholeFile((overlay + "shots/over.tga").c_str()), tgaOf(8, 4, std::vector<std::uint32_t>(32, 0xFF336699u)));
    EXPECT_EQ(readWholeFile("shots"), "a file where a folder should be");
}

TEST_F(RenderTargets, AFailedCaptureLeavesAnEmptyFile) {
    open();
    ASSERT_EQ(low->Present(), kGpuOk);
    device()->SimulateLoss(kGpuLost);
    EXPECT_EQ(low->SaveScreenshot("lost.tga"), 0);
    EXPECT_TRUE(std::filesystem::exists("lost.tga"));
    EXPECT_EQ(readWholeFile("lost.tga").size(), 0u);
    EXPECT_EQ(low->CaptureFrontBuffer(), nullptr);
    device()->SimulateLoss(kGpuNotLost);
}
