/*
 * Checks what a listener would hear from Music::play, for wave and MP3 files, and that unusable
 * files leave nothing playing and a line in error.log. The tests act as the sound device: they
 * pull the mixed output with audioRender, while the stream is refilled from the timer thread.
 * Rendering must therefore wait for a refill after each piece, which renderWithRefills does.
 * Levels, zero crossings or single samples of the output are then compared with the signal that
 * was written.
 */
#include "runtime/sound/sound_test_support.h"

#include "platform/os/os_timer.h"
#include "runtime/core/timer.h"
#include "tools/mp3_writer.h"

#include <sys/stat.h>

namespace {

class MusicStreamTest : public SoundFixture {
protected:
    void SetUp() override {
        SoundFixture::SetUp();
        startSound();
        mkdir("Music", 0755);
    }
    void TearDown() override {
        // The refusal is a switch outside the fixture. Clearing it here keeps a test that stopped
        // early from leaving later ones without timers.
        osTimerRefuseStarts(false);
        SoundFixture::TearDown();
    }

    // Renders frames of output the way a device would take them: one 50 ms piece at a time, each
    // followed by a refill of the timer thread.
    static std::vector<std::int16_t> renderWithRefills(int frames) {
        // 1102 frames at 22050 per second are just under 50 ms.
        constexpr int kPiece = 1102;
        std::vector<std::int16_t> out;
        std::vector<std::int16_t> piece(kPiece * 2);
        while (static_cast<int>(out.size()) < frames * 2) {
            audioRender(piece.data(), kPiece);
            out.insert(out.end(), piece.begin(), piece.end());
            int before = AudioStream::refillCount();
            // Waits until the refill counter moves, but for about 2 s at most, so that a stream
            // that has stopped cannot hang the test.
            for (int waited = 0; AudioStream::refillCount() == before && waited < 2000; waited += 5) sleepMsInt(5);
        }
        // Whole pieces were rendered, so the surplus is cut off: 8000 frames take 8 pieces, or
        // 8816 frames. The 816 frames cut here are gone from the stream, and the next call starts
        // after them.
        out.resize(static_cast<std::size_t>(frames) * 2);
        return out;
    }

    static std::string errors() { return readWholeFile("error.log"); }
};

TEST_F(MusicStreamTest, AWaveTrackRepeatsWithoutAGap) {
    WavSpec shape;
    // 2 seconds of a ramp whose neighbouring samples differ by far more than the mixer's rounding
    // near full scale, so that a lost or repeated sample shows.
    std::vector<std::int16_t> ramp = rampSamples(shape, 2 * 22050, 37);
    constexpr int kTolerance = 4;
    ASSERT_TRUE(writeFileBytes("Music/ramp.wav", wavImage(shape, ramp)));
    ASSERT_EQ(Music::play("Music\\ramp.wav"), 0);
    EXPECT_EQ(AudioStream::mode(), 1);
    std::vector<std::int16_t> out = renderWithRefills(58000);  // 2.6 s: past the repeat

    // Find where the track stands at a frame after the start-up, then follow it sample by sample
    // through the wrap from its end to its beginning.
    const int start = 1000;
    // n is 44100, the length of the track in samples; at stays -1 until a place is found. Two
    // successive samples must match, and the second index wraps so that the pair may lie across
    // the end.
    int n = static_cast<int>(ramp.size()), at = -1;
    for (int k = 0; k < n && at < 0; ++k)
        if (std::abs(ramp[k] - out[2 * start]) <= kTolerance && std::abs(ramp[(k + 1) % n] - out[2 * start + 2]) <= kTolerance)
            at = k;
    ASSERT_GE(at, 0);
    int mismatches = 0;
    for (int i = start; i < 58000; ++i) {
        // The index wraps with the track: if at is 1000, output frame start + 43100 must be
        // ramp[0] again. A single sample lost at the repeat would shift everything after it and
        // show as a long run of mismatches.
        int expected = ramp[(at + i - start) % n];
        if (std::abs(out[2 * i] - expected) > kTolerance || std::abs(out[2 * i + 1] - expected) > kTolerance)
            ++mismatches;
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_GT(at + 58000 - start, n);  // the comparison did cross the repeat
}

TEST_F(MusicStreamTest, PcmFormatsPlayAndChunksMayComeInAnyOrder) {
    struct Case {
        const char* file;
        int channels, bits;
        bool listFirst;
    } cases[] = {{"Music/m16.wav", 1, 16, false}, {"Music/s16.wav", 2, 16, false}, {"Music/m8.WAV", 1, 8, false},
                 {"Music/s8.wav", 2, 8, true}};
    for (const Case& c : cases) {
        WavSpec shape;
        shape.channels = c.channels;
        shape.bits = c.bits;
        std::vector<std::int16_t> tone = sineSamples(shape, 22050, 441, 10000);
        ASSERT_TRUE(writeFileBytes(c.file, c.listFirst ? wavImageWithChunks(shape, tone, true) : wavImage(shape, tone)));
        // No stop comes between the cases, so each play also has to replace the track before it.
        ASSERT_EQ(Music::play(c.file), 0) << c.file;
        Heard h = levels(renderWithRefills(8000));
        // A sine with a peak of 10000 has an effective value of 10000 / sqrt(2), about 7071. Half
        // a decibel allows roughly 6675 to 7490, so every format must come out equally loud on
        // both sides.
        EXPECT_NEAR(decibels(h.left, 10000 / M_SQRT2), 0.0, 0.5) << c.file;
        EXPECT_NEAR(decibels(h.right, 10000 / M_SQRT2), 0.0, 0.5) << c.file;
    }
}

TEST_F(MusicStreamTest, UnusableWaveFilesAreNamedAndNotPlayed) {
    WavSpec shape;
    std::vector<std::uint8_t> good = wavImage(shape, sineSamples(shape, 1000, 441, 1000));
    std::vector<std::uint8_t> empty = wavImage(shape, {});
    // Twenty bytes hold the RIFF header and the head of the format chunk, but nothing of the
    // format itself.
    std::vector<std::uint8_t> header(good.begin(), good.begin() + 20);
    std::vector<std::uint8_t> floats = good;
    // Byte 20 is the low byte of the format tag, and 3 stands for floating-point samples; the rest
    // of the file stays as it was.
    floats[20] = 3;
    std::vector<std::uint8_t> notWave = good;
    notWave[0] = 'X';
    struct Case {
        const char* file;
        const std::vector<std::uint8_t>* bytes;
    } cases[] = {{"Music/empty.wav", &empty}, {"Music/header.wav", &header}, {"Music/float.wav", &floats},
                 {"Music/notwave.wav", &notWave}};
    for (const Case& c : cases) {
        ASSERT_TRUE(writeFileBytes(c.file, *c.bytes));
        EXPECT_EQ(Music::play(c.file), kStreamUnusable) << c.file;
        EXPECT_EQ(AudioStream::mode(), 0) << c.file;
        // Adding 6 skips "Music/", so the bare file name is looked for and the kind of slash in
        // the log does not matter.
        EXPECT_NE(errors().find(c.file + 6), std::string::npos) << c.file;
    }
    EXPECT_EQ(Music::play("Music/missing.wav"), kStreamUnusable);
    EXPECT_NE(errors().find("missing.wav"), std::string::npos);
    EXPECT_EQ(Music::setVolume(1.0f), -1);  // nothing open
}

TEST_F(MusicStreamTest, OnlyWaveAndMp3ExtensionsPlay) {
    WavSpec shape;
    std::vector<std::uint8_t> wav = wavImage(shape, sineSamples(shape, 1000, 441, 1000));
    // The content is a good wave file each time, so only the name can be the reason for refusing
    // it. The last name shows that ".wav" must come at the very end.
    for (const char* file : {"Music/track.ogg", "Music/track", "Music/track.wav.txt"}) {
        ASSERT_TRUE(writeFileBytes(file, wav));
        EXPECT_EQ(Music::play(file), -1) << file;
    }
}

TEST_F(MusicStreamTest, Mp3TracksPlayFromTheirFirstFrame) {
    WavSpec shape;
    std::vector<std::uint8_t> mp3;
    std::string error;
    ASSERT_TRUE(mp3Encode(sineSamples(shape, 22050, 441, 10000), 1, 22050, 64000, &mp3, &error)) << error;
    std::string junk;
    // 480 bytes of plain text before the first frame. ASCII has no 0xFF byte, which an MPEG frame
    // header starts with, so the text cannot pass for a frame.
    for (int i = 0; i < 40; ++i) junk += "not a frame ";
    std::vector<std::uint8_t> garbage(junk.begin(), junk.end());
    garbage.insert(garbage.end(), mp3.begin(), mp3.end());
    ASSERT_TRUE(writeFileBytes("Music/tone.mp3", mp3));
    ASSERT_TRUE(writeFileBytes("Music/junk.MP3", garbage));
    for (const char* file : {"Music/tone.mp3", "Music/junk.MP3"}) {
        ASSERT_EQ(Music::play(file), 0) << file;
        // Mode 2 is an MP3 stream, where the wave tracks above give 1.
        EXPECT_EQ(AudioStream::mode(), 2);
        // 1.5 s: the one-second track has repeated.
        std::vector<std::int16_t> out = renderWithRefills(33075);
        // Frames 25000 to 33000 lie past the 22050 frames of the track, so this part comes from
        // the repeat. The factor 2 is for the interleaved left and right samples.
        std::vector<std::int16_t> tail(out.begin() + 2 * 25000, out.begin() + 2 * 33000);
        Heard h = levels(tail);
        // A loose bound, well below the 7071 of the pure tone; the pitch is checked more closely
        // on the next line.
        EXPECT_GT(h.left, 4000.0) << file;
        // A sine crosses zero twice per period: 441 * 2 * 8000 / 22050 gives 320 crossings, with
        // 30 either way allowed.
        EXPECT_NEAR(h.crossings, 441.0 * 2 * 8000 / 22050, 30.0) << file;
    }
}

TEST_F(MusicStreamTest, FilesWithoutMpegFramesAreNotPlayed) {
    // Starts with the letters of an ID3 tag, which alone must not be enough to pass as an MP3
    // file.
    std::string text = "ID3 is not enough, and neither is this text.";
    ASSERT_TRUE(writeFileBytes("Music/text.mp3", std::vector<std::uint8_t>(text.begin(), text.end())));
    ASSERT_TRUE(writeFileBytes("Music/empty.mp3", {}));
    for (const char* file : {"Music/text.mp3", "Music/empty.mp3"}) {
        EXPECT_EQ(Music::play(file), kStreamUnusable) << file;
        EXPECT_EQ(AudioStream::mode(), 0);
        EXPECT_NE(errors().find(file + 6), std::string::npos) << file;
    }
}

TEST_F(MusicStreamTest, WithoutARefillTimerNothingClaimsToPlay) {
    WavSpec shape;
    ASSERT_TRUE(writeFileBytes("Music/a.wav", wavImage(shape, sineSamples(shape, 22050, 441, 10000))));
    osTimerRefuseStarts(true);
    // The file itself is good, so the result differs from that of an unusable one; it still has to
    // be named in error.log.
    EXPECT_EQ(Music::play("Music/a.wav"), kStreamNoStart);
    EXPECT_EQ(AudioStream::mode(), 0);
    EXPECT_LT(listen().left, 5.0);
    EXPECT_NE(errors().find("a.wav"), std::string::npos);
    osTimerRefuseStarts(false);
    // The refused start must leave nothing behind that blocks a later one.
    EXPECT_EQ(Music::play("Music/a.wav"), 0);
}

TEST_F(MusicStreamTest, StopEndsTheRefillsAndVolumeUsesTheTable) {
    WavSpec shape;
    ASSERT_TRUE(writeFileBytes("Music/a.wav", wavImage(shape, sineSamples(shape, 22050, 441, 10000))));
    ASSERT_EQ(Music::play("Music/a.wav"), 0);
    // The level at full volume is measured first, because the check below is a ratio: -6 dB is
    // about half the amplitude.
    Heard full = levels(renderWithRefills(4000));
    EXPECT_EQ(Music::setVolume(0.5f), 0);  // entry 32: -6 dB
    renderWithRefills(2000);                // the mixer's fade to the new gain
    Heard half = levels(renderWithRefills(8000));
    EXPECT_NEAR(decibels(half.left, full.left), -6.0, 0.5);
    EXPECT_EQ(AudioStream::stop(), 0);
    int refills = AudioStream::refillCount();
    // Gives a timer that was still running the time to move the counter.
    sleepMsInt(150);
    EXPECT_EQ(AudioStream::refillCount(), refills);
    EXPECT_LT(listen().left, 5.0);
    // With the device gone, stop and play both report -1, even for a file that played before.
    SoundDevice::shutdown();
    EXPECT_EQ(AudioStream::stop(), -1);
    EXPECT_EQ(Music::play("Music/a.wav"), -1);
}

}  // namespace
