// Movies made at test time played into a texture: frames reach the front texture, a movie that
// does not loop closes itself at its end, a looping one starts again, a device reset closes a
// looping movie cleanly and opens it again, and the quad keeps the video's shape.
#include "render/scene/texture_fixture.h"
#include "render/scene/video_texture.h"
#include "tools/movie_writer.h"

#include <chrono>
#include <thread>

namespace {

class TestHost : public VideoHost {
public:
    GpuDevice* device() override { return gpu; }
    void viewportSize(int* w, int* h) override {
        *w = width;
        *h = height;
    }
    std::uint32_t presentCount() override { return presents; }
    void present() override { ++presents; }
    void restoreBackBuffer() override { ++restores; }

    GpuDevice* gpu = nullptr;
    int width = 64, height = 48;
    std::uint32_t presents = 1;
    int restores = 0;
};

class VideoTextures : public TextureTest {
protected:
    void SetUp() override {
        TextureTest::SetUp();
        host.gpu = gpu;
        VideoTexture::setHost(&host);
        VideoTexture::comInit();
        TestMovie movie;
        movie.frames = 8;
        std::string error;
        ASSERT_TRUE(writeTestMovie("clip.avi", movie, error)) << error;
    }
    void TearDown() override {
        VideoTexture::shutdown();
        VideoTexture::setHost(nullptr);
        TextureTest::TearDown();
    }

    // Frames of the main loop until pred holds (about three seconds at most).
    template <class F> bool playUntil(F pred) {
        for (int i = 0; i < 300; ++i) {
            VideoTexture::drawQuad();
            if (pred()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    TestHost host;
};

TEST_F(VideoTextures, AMovieThatDoesNotLoopPlaysIntoTheTextureAndClosesAtItsEnd) {
    ASSERT_EQ(VideoTexture::open("clip.avi", 1, 0), kVideoOk);
    EXPECT_EQ(VideoTexture::isPlaying(), 1);
    EXPECT_FALSE(VideoTexture::isPlayingInWindow());
    EXPECT_EQ(host.presents, 2u);  // an even count when the movie starts
    int w = 0, h = 0;
    VideoTexture::videoSize(&w, &h);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 48);
    ASSERT_TRUE(playUntil([] { return VideoTexture::framesRendered() >= 2; }));
    // Rows arrive bottom up: the texture's first row is the picture's last, the inverse colour.
    GpuLockedRect r;
    ASSERT_EQ(VideoTexture::frontTexture()->LockRect(0, &r, nullptr, kGpuLockReadOnly), kGpuOk);
    const std::uint32_t bottom = *static_cast<const std::uint32_t*>(r.bits);
    VideoTexture::frontTexture()->UnlockRect(0);
    const int channels = ((bottom >> 16) & 0xFF) > 128 ? 1 : 0;
    EXPECT_GE(channels + (((bottom >> 8) & 0xFF) > 128) + ((bottom & 0xFF) > 128), 2) << std::hex << bottom;
    ASSERT_TRUE(playUntil([] { return VideoTexture::isPlaying() == 0; }));
    EXPECT_EQ(VideoTexture::frontTexture(), nullptr);
    EXPECT_GE(host.restores, 1);
}

TEST_F(VideoTextures, ALoopingMovieStartsAgainAndADeviceResetReopensIt) {
    const std::int64_t before = gpuLiveObjectCount();
    ASSERT_EQ(VideoTexture::open("clip.avi", 1, 1), kVideoOk);
    // Eight frames at 25 a second: past one second it has looped at least twice.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(playUntil([&] { return std::chrono::steady_clock::now() - start > std::chrono::milliseconds(1000); }));
    EXPECT_EQ(VideoTexture::isPlaying(), 1);
    EXPECT_GT(VideoTexture::framesRendered(), 8);
    VideoTexture::onDeviceLost();
    EXPECT_EQ(VideoTexture::isPlaying(), 0);
    EXPECT_EQ(VideoTexture::frontTexture(), nullptr);
    EXPECT_EQ(gpuLiveObjectCount(), before);  // the textures and the quad let go
    VideoTexture::drawQuad();                   // nothing to draw, nothing to serve
    VideoTexture::onDeviceReset();
    EXPECT_EQ(VideoTexture::isPlaying(), 1);
    EXPECT_EQ(VideoTexture::framesRendered(), 0);  // from the beginning
    ASSERT_TRUE(playUntil([] { return VideoTexture::framesRendered() >= 1; }));
    // A movie that does not loop keeps playing through a reset.
    ASSERT_EQ(VideoTexture::open("clip.avi", 1, 0), kVideoOk);
    VideoTexture::onDeviceLost();
    EXPECT_EQ(VideoTexture::isPlaying(), 1);
    VideoTexture::onDeviceReset();
    VideoTexture::close();
    EXPECT_EQ(VideoTexture::isPlaying(), 0);
}

TEST_F(VideoTextures, TheQuadLetterboxesTheVideoAndCoversOnlyItsPartOfTheTexture) {
    host.width = 96;  // wider than 4:3
    host.height = 48;
    ASSERT_EQ(VideoTexture::open("clip.avi", 1, 0), kVideoOk);
    int tw = 0, th = 0;
    VideoTexture::textureSize(&tw, &th);
    GpuCaps caps{};
    gpu->GetDeviceCaps(&caps);
    if (caps.textureCaps & kGpuTexCapsNonPow2Conditional) {
        EXPECT_EQ(tw, 64);
        EXPECT_EQ(th, 48);
    } else {
        EXPECT_EQ(tw, 64);
        EXPECT_EQ(th, 64);
    }
    const VideoTexture::QuadVertex* q = VideoTexture::quad();
    EXPECT_FLOAT_EQ(q[0].x, 16 - 0.5f);  // 64 wide in the middle of 96
    EXPECT_FLOAT_EQ(q[1].x, 80 - 0.5f);
    EXPECT_FLOAT_EQ(q[2].y, -0.5f);
    EXPECT_FLOAT_EQ(q[0].y, 48 - 0.5f);
    EXPECT_FLOAT_EQ(q[0].v, 0.0f);
    EXPECT_FLOAT_EQ(q[3].u, 64.0f / static_cast<float>(tw));
    EXPECT_FLOAT_EQ(q[3].v, 48.0f / static_cast<float>(th));
    VideoTexture::close();
}

TEST_F(VideoTextures, AMissingMovieOrNoComFails) {
    EXPECT_EQ(VideoTexture::open("none.avi", 1, 0), kVideoFail);
    EXPECT_EQ(VideoTexture::isPlaying(), 0);
    VideoTexture::shutdown();
    EXPECT_EQ(VideoTexture::open("clip.avi", 1, 0), kVideoFail);
}

}  // namespace
