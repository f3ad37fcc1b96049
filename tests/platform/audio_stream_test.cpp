// Streaming buffers: a ring that the caller refills behind the play position.
#include "platform/audio/audio.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Plays a ring of 16-bit mono samples through the audio layer in loopback mode and inspects the
// stereo frames that audioRender returns. The fixture sets loopback before it opens audio, then
// creates the ring, and write() fills it with a pattern computed from the frame number. The tests
// start playback, render piece by piece and ask for the position or status after a render, so the
// test's own loop sets the pace.
constexpr int kRate = 22050;
// Integer division gives 1102 frames; a rendered piece holds two samples per frame, hence the
// kPiece * 2 vectors.
constexpr int kPiece = kRate / 20;  // what the layer hands the mixer at a time: 50 ms

class AudioStreamBuffer : public ::testing::Test {
protected:
    void SetUp() override {
        AudioSettings s;
        s.loopback = true;
        audioSetSettings(s);
        ASSERT_EQ(audioOpen(kRate), kAudioOk);
        ASSERT_EQ(audioBufferCreate({1, kRate, 16}, kFrames * 2, kAudioCtrlVolume | kAudioCtrlPan | kAudioStreaming, &b_),
                  kAudioOk);
    }
    void TearDown() override {
        audioClose();
        audioSetSettings(AudioSettings{});
    }
    // Writes the pattern's frames [from, from + count) at ring bytes [at, ...), wrapping.
    void write(int at, int bytes, int from) {
        void *p1, *p2;
        int n1, n2;
        // A range that runs past the end comes back as two spans. At byte 17000 of the 17640, a
        // 2000-byte lock gives 640 and 1360 bytes, so the second span continues the pattern 320
        // frames on.
        ASSERT_EQ(audioBufferLock(b_, at, bytes, &p1, &n1, &p2, &n2), kAudioOk);
        auto* s1 = static_cast<std::int16_t*>(p1);
        for (int i = 0; i < n1 / 2; ++i) s1[i] = value(from + i);
        auto* s2 = static_cast<std::int16_t*>(p2);
        for (int i = 0; i < n2 / 2; ++i) s2[i] = value(from + n1 / 2 + i);
        ASSERT_EQ(audioBufferUnlock(b_, p1, n1, p2, n2), kAudioOk);
    }
    // Cutting to 16 bits makes a sawtooth: frame 885 gives 32745, frame 886 gives -32754. One lap
    // (8820 frames) shifts the value by 1340 modulo 65536, so stale data from the lap before
    // cannot pass a tolerance of 4.
    static std::int16_t value(int i) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(i * 37)); }

    static constexpr int kFrames = 4 * kRate / 10;  // a 0.4 s ring
    AudioBuffer* b_ = nullptr;
};

TEST_F(AudioStreamBuffer, RefillingBehindThePlayPositionGivesOneUnbrokenStream) {
    // A length of 0 stands for the whole ring, which is why written starts at kFrames below.
    write(0, 0, 0);
    ASSERT_EQ(audioBufferPlay(b_, kAudioPlayLooping), kAudioOk);
    int last = 0, written = kFrames;
    std::vector<std::int16_t> heard;
    std::vector<std::int16_t> piece(kPiece * 2);
    for (int step = 0; step < 40; ++step) {  // 2 s: five laps of the ring
        audioRender(piece.data(), kPiece);
        heard.insert(heard.end(), piece.begin(), piece.end());
        int play = -1;
        ASSERT_EQ(audioBufferGetPosition(b_, &play, nullptr), kAudioOk);
        ASSERT_EQ(play % 2, 0);
        // Without this, an unmoved position would take the wrapped branch below and overwrite a
        // full lap that has not been played.
        if (play == last) continue;
        // After a wrap from 16000 to 1000 the played part is 17640 - 16000 + 1000 = 2640 bytes.
        // One step renders far less than a lap, so the position cannot pass last unnoticed.
        int bytes = play > last ? play - last : kFrames * 2 - last + play;
        write(last, bytes, written);
        written += bytes / 2;
        last = play;
    }
    // The mixer delays its output by a few frames; find by how much, then follow the pattern.
    auto close = [](int a, int b) { return std::abs(a - b) <= 4; };
    int delay = -1;
    for (int d = 0; d < 512 && delay < 0; ++d) {
        bool all = true;
        // Samples are interleaved, so index 2 * (d + i) reads the left channel.
        for (int i = 0; i < 64 && all; ++i) all = close(heard[2 * (d + i)], value(i));
        if (all) delay = d;
    }
    ASSERT_GE(delay, 0);
    int mismatches = 0;
    // The source is mono, so the right channel must also follow the left.
    for (std::size_t i = static_cast<std::size_t>(delay); i < heard.size() / 2; ++i)
        if (!close(heard[2 * i], value(static_cast<int>(i) - delay)) || !close(heard[2 * i + 1], heard[2 * i]))
            ++mismatches;
    EXPECT_EQ(mismatches, 0);
}

TEST_F(AudioStreamBuffer, WithoutLoopingTheRingPlaysOnceAndStops) {
    write(0, 0, 0);
    ASSERT_EQ(audioBufferPlay(b_, 0), kAudioOk);
    std::vector<std::int16_t> piece(kPiece * 2);
    std::uint32_t status = 0;
    int steps = 0;
    for (; steps < 40; ++steps) {
        audioRender(piece.data(), kPiece);
        int play;
        audioBufferGetPosition(b_, &play, nullptr);
        audioBufferGetStatus(b_, &status);
        if (!(status & kAudioStatusPlaying)) break;
    }
    EXPECT_EQ(status, 0u);
    // 8820 / 1102 gives 8 pieces; the margin of 2 leaves room for the mixer's delay.
    EXPECT_NEAR(steps, kFrames / kPiece, 2);
}

TEST_F(AudioStreamBuffer, PanIsAppliedToThePiecesAndStreamsRefuse3D) {
    write(0, 0, 0);
    ASSERT_EQ(audioBufferSetPan(b_, -10000), kAudioOk);  // right channel silent
    ASSERT_EQ(audioBufferPlay(b_, kAudioPlayLooping), kAudioOk);
    std::vector<std::int16_t> piece(kPiece * 2);
    audioRender(piece.data(), kPiece);
    double left = 0, right = 0;
    for (int i = 0; i < kPiece; ++i) {
        left += std::abs(piece[2 * i]);
        right += std::abs(piece[2 * i + 1]);
    }
    // The sums cover kPiece frames, so the limits are mean magnitudes of 1000 and 5.
    EXPECT_GT(left, 1000.0 * kPiece);
    EXPECT_LT(right, 5.0 * kPiece);
    AudioBuffer* other = nullptr;
    EXPECT_EQ(audioBufferCreate({1, kRate, 16}, 4000, kAudioCtrl3D | kAudioStreaming, &other), kAudioErrInvalid);
    EXPECT_EQ(audioBufferDuplicate(b_, &other), kAudioErrInvalid);
}

}  // namespace
