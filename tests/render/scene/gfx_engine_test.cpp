// The scene engine's start-up and frame, drawn through llvmpipe on SDL's offscreen driver and read
// back as the screenshot a player would take.
#include "framework/config_settings.h"
#include "framework/script_api/engine_values.h"
#include "render/device/c3dlow.h"
#include "render/scene/gfx_engine.h"
#include "render/scene/video_texture.h"
#include "support/file_layer.h"
#include "support/files.h"
#include "tools/movie_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

// Drives the one engine that gfxEngine() returns through init, renderFrame and saveScreenshot,
// then checks the bytes of the written TGA file. The fixture resets the global settings and values
// first, and a test that needs a device calls init itself. Colours set in engineValues() are drawn
// by the next renderFrame but reach the screen one frame later, so a test that reads a pixel
// counts its frames with that delay in mind. The movie tests poll with short sleeps, because the
// movie advances in real time.
std::uint32_t u16At(const std::string& b, std::size_t at) {
    // The low byte comes first: bytes 0x20 0x03 give 0x0320, which is 800. Going through unsigned
    // char keeps a byte above 0x7F from turning negative and spoiling the high bits.
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}

// The pixel at x, y of a screenshot as 0xRRGGBB.
std::uint32_t pixel(const std::string& tga, int x, int y) {
    // Pixels follow an 18-byte header, three bytes each, with the width read from offset 12. In an
    // 800-wide picture, (400, 300) lies at 18 + (300 * 800 + 400) * 3 = 721218. Nothing checks the
    // range here, so the file must really hold that pixel.
    std::size_t at = 18 + (static_cast<std::size_t>(y) * u16At(tga, 12) + static_cast<std::size_t>(x)) * 3;
    // The file stores blue, green, red, so the third byte becomes the top one.
    return static_cast<std::uint32_t>(static_cast<unsigned char>(tga[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(tga[at + 1])) << 8 | static_cast<unsigned char>(tga[at]);
}

// "clip.avi": two seconds of one colour, (200, 40, 40).
bool writeMovie() {
    TestMovie movie;
    movie.frames = 50;
    movie.colours = {{200, 40, 40}};
    std::string error;
    return writeTestMovie("clip.avi", movie, error);
}

// How far a pixel (0xRRGGBB) is from the movie's colour: the sum over the channels.
int offMovieColour(std::uint32_t pixel) {
    // Black scores 200 + 40 + 40 = 280 and the fog colour 0x1030F0 scores 184 + 8 + 200 = 392, so
    // neither passes for the movie under the limit of 40 used below.
    const int r = static_cast<int>(pixel >> 16), g = static_cast<int>((pixel >> 8) & 0xFF), b = static_cast<int>(pixel & 0xFF);
    return std::abs(r - 200) + std::abs(g - 40) + std::abs(b - 40);
}

class GfxEngineFrame : public ::testing::Test {
protected:
    GfxEngine& gfx = gfxEngine();
    // Leaves the engine without a device: each test picks its own window size, and one needs there
    // to be none.
    void SetUp() override {
        startFileLayer();
        engineSettings() = EngineSettings{};
        engineSettings().shadowSize = 256;
        // The tests compare exact colours, so the gamma must leave them unchanged.
        engineSettings().gamma = 1.0f;
        engineValues() = EngineValues{};
        gfx.shadowMode = 2;
    }
    // The engine and skipPresent outlive a test, so both are put back here. The engine shuts down
    // while the file layer is still running.
    void TearDown() override {
        gfx.shutdown();
        skipPresent = 0;
        engineValues() = EngineValues{};
        engineSettings() = EngineSettings{};
        stopFileLayer();
    }
};

TEST_F(GfxEngineFrame, ASizeOfNoneOpensTheDefaultWindowAndNoShadowSizeMeansNoShadows) {
    engineSettings().shadowSize = 0;
    // Only the width is zero. The height already equals the expected 480, so it is the width of
    // 640 that shows the default being taken.
    gfx.init(0, 480, 16, 0);
    ASSERT_TRUE(gfx.hasDevice());
    int w = 0, h = 0;
    gfx.getViewportSize(&w, &h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    // SetUp left the mode at 2, so a 0 here was written by init.
    EXPECT_EQ(gfx.shadowMode, 0);
    EXPECT_EQ(gfx.poolSize(0), 32) << "init's own pool sizes until the game main sets them";
    EXPECT_EQ(gfx.poolSize(8), 32);
}

TEST_F(GfxEngineFrame, TheBackgroundIsTheFogColourShownAtTheNextFrame) {
    gfx.init(800, 600, 32, 1);
    ASSERT_TRUE(gfx.hasDevice());
    engineValues().fogColour = 0x3366CC;
    gfx.renderFrame();
    EXPECT_EQ(gfx.framesDrawn(), 1);
    EXPECT_EQ(gfx.framesPresented(), 1) << "the first frame shows the cleared buffer";
    ASSERT_EQ(gfx.saveScreenshot("first.tga"), 1);
    EXPECT_EQ(pixel(readWholeFile("first.tga"), 400, 300), 0x000000u) << "drawn, not shown yet";

    // A second colour tells the two frames apart: this frame shows 0x3366CC, drawn before, while
    // 0x996633 goes into the buffer behind it.
    engineValues().fogColour = 0x996633;
    gfx.renderFrame();
    ASSERT_EQ(gfx.saveScreenshot("second.tga"), 1);
    std::string tga = readWholeFile("second.tga");
    // Asserted rather than expected, because the reads below index the string without a range
    // check.
    ASSERT_EQ(tga.size(), 18u + 800u * 600u * 3u);
    EXPECT_EQ(tga[2], 2);
    EXPECT_EQ(u16At(tga, 12), 800u);
    EXPECT_EQ(u16At(tga, 14), 600u);
    EXPECT_EQ(tga[16], 24);
    // This bit puts the picture's origin at the top left, which is why pixel() can count rows
    // downwards from the start of the file.
    EXPECT_EQ(static_cast<unsigned char>(tga[17]), 0x20);
    // The four corners and the centre would show a wrong row length or a background that covers
    // only part of the window.
    for (auto [x, y] : {std::pair{0, 0}, std::pair{799, 0}, std::pair{400, 300}, std::pair{0, 599}, std::pair{799, 599}})
        EXPECT_EQ(pixel(tga, x, y), 0x3366CCu) << x << "," << y;
}

TEST_F(GfxEngineFrame, TheSkipFlagHoldsBackOnePresentAndForcedFramesShowWhateverItSaid) {
    gfx.init(320, 240, 32, 1);
    gfx.renderFrame();
    skipPresent = 1;
    gfx.renderFrame();
    EXPECT_EQ(gfx.framesPresented(), 1);
    EXPECT_EQ(skipPresent, 0u) << "cleared after its frame";
    skipPresent = 1;
    gfx.forceFrame();
    EXPECT_EQ(gfx.framesPresented(), 2);
    // Three frames were drawn but two presented: the skipped one was still drawn.
    EXPECT_EQ(gfx.framesDrawn(), 3);
}

TEST_F(GfxEngineFrame, PoolSizesAndTheirHalvedRefreshRate) {
    gfx.init(320, 240, 32, 1);
    // Division truncates towards zero, so 7 / 2 is 3 and -7 / 2 is -3, where an arithmetic shift
    // would give -4. poolSize counts the arguments of allocPools from zero: 2 is the third and 8
    // the ninth.
    for (int r : {7, -7}) {
        gfx.allocPools(512, 16, r, 512, 16, 512, 512, 16, r / 2);
        EXPECT_EQ(gfx.poolSize(2), r);
        EXPECT_EQ(gfx.poolSize(8), r == 7 ? 3 : -3);
    }
}

// A movie into a texture is the frame's background while it plays; the fog colour comes back
// when it is closed.
TEST_F(GfxEngineFrame, AMovieIntoATextureIsTheBackgroundWhileItPlays) {
    ASSERT_TRUE(writeMovie());
    gfx.init(320, 240, 32, 1);
    engineValues().fogColour = 0x1030F0;
    ASSERT_EQ(gfx.openVideo("clip.avi", 0, 1), 0);
    EXPECT_EQ(gfx.isPlayingVideo(), 1);
    EXPECT_TRUE(gfx.movieInTexture());
    EXPECT_FALSE(gfx.movieInWindow());
    std::uint32_t centre = 0;
    for (int i = 0; i < 100; ++i) {
        gfx.renderFrame();
        ASSERT_EQ(gfx.saveScreenshot("movie.tga"), 1);
        centre = pixel(readWholeFile("movie.tga"), 160, 60);
        // Black is the cleared buffer and 0x1030F0 the fog, so any other colour ends the wait. If
        // the movie never shows within 100 tries, centre keeps one of those two and the check
        // after the loop fails.
        if (centre != 0x1030F0 && centre != 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_LT(offMovieColour(centre), 40) << std::hex << centre;
    gfx.closeVideo();
    EXPECT_EQ(gfx.isPlayingVideo(), 0);
    // The first frame draws the fog colour again but still shows what was drawn before it; the
    // second brings the fog to the screen.
    gfx.renderFrame();
    gfx.renderFrame();
    ASSERT_EQ(gfx.saveScreenshot("after.tga"), 1);
    EXPECT_EQ(pixel(readWholeFile("after.tga"), 160, 60), 0x1030F0u);
}

// A looping movie into a texture is closed when the device is reset and opened again after it,
// from its beginning, and goes on as the background; a movie that does not loop plays through.
TEST_F(GfxEngineFrame, ADeviceResetClosesALoopingMovieAndOpensItAgain) {
    ASSERT_TRUE(writeMovie());
    gfx.init(320, 240, 32, 1);
    ASSERT_TRUE(gfx.hasDevice());
    // Frames until the movie has shown at least n of its own.
    auto playUntil = [this](int n) {
        // The bound of 300 rounds, at least three seconds of sleeping, makes a stalled movie fail
        // the test instead of hanging it.
        for (int i = 0; i < 300 && VideoTexture::framesRendered() < n; ++i) {
            gfx.renderFrame();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return VideoTexture::framesRendered() >= n;
    };
    ASSERT_EQ(VideoTexture::open("clip.avi", 1, 1), kVideoOk);
    ASSERT_TRUE(playUntil(8));
    c3dDevice()->SimulateLoss(kGpuLost);
    const int drawn = gfx.framesDrawn();
    gfx.renderFrame();
    EXPECT_EQ(gfx.framesDrawn(), drawn) << "a lost device draws nothing";
    EXPECT_GE(VideoTexture::framesRendered(), 8) << "nothing is closed before the reset";
    // The device can now be reset, and a single renderFrame both resets it and draws, hence drawn
    // + 1.
    c3dDevice()->SimulateLoss(kGpuLostResettable);
    gfx.renderFrame();
    EXPECT_EQ(gfx.framesDrawn(), drawn + 1);
    EXPECT_EQ(VideoTexture::isPlaying(), 1);
    // The count had reached 8 before the loss, so a smaller one can only come from a fresh start.
    EXPECT_LT(VideoTexture::framesRendered(), 8) << "opened again from the beginning";
    ASSERT_TRUE(playUntil(3));
    // One more frame, since a screenshot shows the frame drawn before the last.
    gfx.renderFrame();
    ASSERT_EQ(gfx.saveScreenshot("after.tga"), 1);
    const std::uint32_t centre = pixel(readWholeFile("after.tga"), 160, 60);
    EXPECT_LT(offMovieColour(centre), 40) << std::hex << centre;

    ASSERT_EQ(VideoTexture::open("clip.avi", 1, 0), kVideoOk);
    ASSERT_TRUE(playUntil(4));
    const int before = VideoTexture::framesRendered();
    c3dDevice()->SimulateLoss(kGpuLostResettable);
    gfx.renderFrame();
    EXPECT_EQ(VideoTexture::isPlaying(), 1);
    // Without looping the movie is not reopened, so its count carries on across the reset instead
    // of falling back.
    EXPECT_GE(VideoTexture::framesRendered(), before);
}

TEST_F(GfxEngineFrame, WithoutADeviceNothingIsDrawnAndNothingBreaks) {
    int drawn = gfx.framesDrawn();
    gfx.renderFrame();
    EXPECT_EQ(gfx.framesDrawn(), drawn);
    EXPECT_EQ(gfx.displayModeCount(), 0);
    // Starts non-empty so that the check for "" proves the call wrote a terminator even though it
    // returned 0.
    char text[256] = "x";
    EXPECT_EQ(gfx.formatModeText(0, text), 0);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(gfx.openVideo("clip.avi", 0, 1), SceneService::kNoVideoSupport);
    EXPECT_EQ(gfx.saveScreenshot("none.tga"), 1);
    EXPECT_EQ(readWholeFile("none.tga"), "") << "a screen that cannot be read leaves an empty file";
    GfxFogRecord fog{1, 1, 15.0f, 7000.0f, 0x123456};
    gfx.setFog(&fog);
    // A null record leaves the colour set just before in place.
    gfx.setFog(nullptr);
    EXPECT_EQ(gfx.fog().colour, 0x123456u);
}

}  // namespace
