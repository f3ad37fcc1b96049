// The sound layer heard through a loopback device: what reaches the left and right channels.
#include "platform/audio/audio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Device and buffers share this rate. A 441 Hz tone takes 22050 / 441 = 50 frames a cycle, and a
// buffer of kRate frames holds 441 whole cycles, so it loops without a jump.
constexpr int kRate = 22050;

// Channels are interleaved and carry the same sample. The amplitude must stay within the 16-bit
// range, as nothing is clamped.
std::vector<std::int16_t> sine(int frames, double hz, double amplitude, int channels = 1) {
    std::vector<std::int16_t> s(static_cast<std::size_t>(frames * channels));
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            s[static_cast<std::size_t>(i * channels + c)] =
                static_cast<std::int16_t>(std::lround(amplitude * std::sin(2.0 * M_PI * hz * i / kRate)));
    return s;
}

struct Levels {
    double left = 0, right = 0;
    // Sign changes in the left channel, two per cycle, as a measure of pitch.
    int crossings = 0;
};

class AudioLayer : public ::testing::Test {
protected:
    void SetUp() override { open(-1); }
    // The settings outlive the device, so they are put back to their defaults for the tests that
    // follow. Buffers the tests leave behind are released by the close.
    void TearDown() override {
        audioClose();
        audioSetSettings(AudioSettings{});
    }
    // The settings go in before the device is opened; a test that wants another limit closes first
    // and opens again. The ASSERT leaves only this helper, not the calling test.
    void open(int limit) {
        AudioSettings s;
        s.loopback = true;
        s.hardwareBufferLimit = limit;
        audioSetSettings(s);
        ASSERT_EQ(audioOpen(kRate), kAudioOk);
    }

    // Creates a buffer and fills it through one lock. Returns null when creation fails, so callers
    // check before use.
    AudioBuffer* make(std::uint32_t flags, const std::vector<std::int16_t>& pcm, int channels = 1) {
        AudioBuffer* b = nullptr;
        AudioFormat f{channels, kRate, 16};
        int bytes = static_cast<int>(pcm.size() * 2);
        EXPECT_EQ(audioBufferCreate(f, bytes, flags, &b), kAudioOk);
        if (!b) return nullptr;
        void *p1, *p2;
        int n1, n2;
        // Offset 0 and length 0 lock the whole buffer here: the first part has all the bytes, and
        // only that part is filled.
        EXPECT_EQ(audioBufferLock(b, 0, 0, &p1, &n1, &p2, &n2), kAudioOk);
        EXPECT_EQ(n1, bytes);
        std::memcpy(p1, pcm.data(), static_cast<std::size_t>(n1));
        EXPECT_EQ(audioBufferUnlock(b, p1, n1, p2, n2), kAudioOk);
        return b;
    }

    // RMS of each channel over frames rendered after a short settling time (the mixer fades
    // gain changes in over its first update).
    Levels listen(int frames = 4096) {
        std::vector<std::int16_t> out(static_cast<std::size_t>(frames) * 2);
        // These frames are thrown away: the second render overwrites them. The buffer must have
        // room for them, so frames may not be less than 1024. Each call moves playback on by 1024
        // + frames.
        audioRender(out.data(), 1024);
        audioRender(out.data(), frames);
        Levels l;
        for (int i = 0; i < frames; ++i) {
            l.left += double(out[2 * i]) * out[2 * i];
            l.right += double(out[2 * i + 1]) * out[2 * i + 1];
            if (i > 0 && (out[2 * i - 2] < 0) != (out[2 * i] < 0)) ++l.crossings;
        }
        l.left = std::sqrt(l.left / frames);
        l.right = std::sqrt(l.right / frames);
        return l;
    }
};

// The small term keeps silence from giving a logarithm of zero or a division by zero. Two silent
// levels compare as 0 dB.
double db(double a, double b) { return 20.0 * std::log10((a + 1e-9) / (b + 1e-9)); }

// The RMS of a sine is its amplitude over the square root of 2, here about 7071.
constexpr double kSineRms = 10000.0 / M_SQRT2;
// Pan and 3D are kept in separate sets because a buffer that asks for both is refused.
constexpr std::uint32_t k2D = kAudioCtrlPan | kAudioCtrlVolume | kAudioCtrlFrequency;
constexpr std::uint32_t k3D = kAudioCtrl3D | kAudioCtrlVolume | kAudioCtrlFrequency;

TEST_F(AudioLayer, PanAttenuatesOneChannelByItsHundredthsOfADecibel) {
    struct Case {
        int pan;
        // A positive pan lowers the left channel and a negative one the right, while the other
        // stays at full level: 600 is 6 dB off the left, -1000 is 10 dB off the right.
        double leftDb, rightDb;  // relative to the sine's own level; -200 stands for silence
    } cases[] = {{0, 0, 0}, {-1000, 0, -10}, {600, -6, 0}, {-10000, 0, -200}, {10000, -200, 0}};
    AudioBuffer* b = make(k2D, sine(kRate, 441, 10000));
    ASSERT_NE(b, nullptr);
    for (const Case& c : cases) {
        ASSERT_EQ(audioBufferSetPan(b, c.pan), kAudioOk);
        ASSERT_EQ(audioBufferPlay(b, kAudioPlayLooping), kAudioOk);
        Levels l = listen();
        auto expect = [&](double level, double wanted, const char* side) {
            // Decibels say little about near silence, so the raw level is checked instead: under
            // 5, against 7071 for the full tone.
            if (wanted < -100)
                EXPECT_LT(level, 5.0) << side << " pan " << c.pan;
            else
                EXPECT_NEAR(db(level, kSineRms), wanted, 0.3) << side << " pan " << c.pan;
        };
        expect(l.left, c.leftDb, "left");
        expect(l.right, c.rightDb, "right");
        audioBufferStop(b);
    }
    int pan = 0;
    EXPECT_EQ(audioBufferGetPan(b, &pan), kAudioOk);
    // The last case's value is still set after the stop.
    EXPECT_EQ(pan, 10000);
    EXPECT_EQ(audioBufferSetPan(b, 10001), kAudioErrInvalid);
}

TEST_F(AudioLayer, VolumeAndFrequencyChangeWhatIsHeard) {
    AudioBuffer* b = make(k2D, sine(kRate, 441, 10000));
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(audioBufferPlay(b, kAudioPlayLooping), kAudioOk);
    Levels full = listen();
    ASSERT_EQ(audioBufferSetVolume(b, -600), kAudioOk);
    // Playing at twice the rate doubles the pitch: about 164 sign changes in 4096 frames become
    // about 328.
    ASSERT_EQ(audioBufferSetFrequency(b, 2 * kRate), kAudioOk);
    Levels changed = listen();
    EXPECT_NEAR(db(changed.left, full.left), -6.0, 0.3);
    EXPECT_NEAR(changed.crossings, 2.0 * full.crossings, 4.0);
    int hz = 0;
    EXPECT_EQ(audioBufferGetFrequency(b, &hz), kAudioOk);
    EXPECT_EQ(hz, 2 * kRate);
    // 0 is full volume, and anything above it is refused rather than clamped.
    EXPECT_EQ(audioBufferSetVolume(b, 1), kAudioErrInvalid);
    EXPECT_EQ(audioBufferSetFrequency(b, 99), kAudioErrInvalid);
}

TEST_F(AudioLayer, StereoDataKeepsItsChannelsAndPansLikeMono) {
    std::vector<std::int16_t> pcm = sine(kRate, 441, 10000, 2);
    // Odd indices are the right channel. Halving gives 20 * log10(0.5), about -6 dB.
    for (std::size_t i = 1; i < pcm.size(); i += 2) pcm[i] = static_cast<std::int16_t>(pcm[i] / 2);  // right 6 dB down
    AudioBuffer* b = make(k2D, pcm, 2);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(audioBufferSetPan(b, 400), kAudioOk);
    ASSERT_EQ(audioBufferPlay(b, kAudioPlayLooping), kAudioOk);
    Levels l = listen();
    // Pan 400 takes 4 dB off the left only. The right keeps its own -6 dB, so the channels are not
    // mixed together before panning.
    EXPECT_NEAR(db(l.left, kSineRms), -4.0, 0.3);
    EXPECT_NEAR(db(l.right, kSineRms), -6.0, 0.3);
}

TEST_F(AudioLayer, PositionedVoicesFollowTheLeftHandedListener) {
    AudioBuffer* b = make(k3D | kAudioMuteAtMaxDistance, sine(kRate, 441, 10000));
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(audioBufferSetDistances(b, 1.0f, 50.0f, kAudioImmediate), kAudioOk);
    // Listener at the origin facing +z with +y up: +x is to its right.
    ASSERT_EQ(audioBufferSetPosition3D(b, {-5, 0, 0}, kAudioImmediate), kAudioOk);
    ASSERT_EQ(audioBufferPlay(b, kAudioPlayLooping), kAudioOk);
    Levels left = listen();
    EXPECT_GT(db(left.left, left.right), 20.0);
    // Deferred moves are heard only after the commit.
    ASSERT_EQ(audioBufferSetPosition3D(b, {5, 0, 0}, kAudioDeferred), kAudioOk);
    Levels stillLeft = listen();
    EXPECT_GT(stillLeft.left, stillLeft.right);
    ASSERT_EQ(audioCommitDeferred(), kAudioOk);
    Levels right = listen();
    EXPECT_GT(db(right.right, right.left), 20.0);
    // Distance attenuation is inverse with the minimum distance as reference: 5 m is 14 dB down.
    EXPECT_NEAR(db(right.right + right.left, kSineRms), -14.0, 1.5);

    // Turning the listener around puts the same voice on its left.
    AudioListener l{};
    l.front = {0, 0, -1};
    l.top = {0, 1, 0};
    l.distanceFactor = l.rolloffFactor = l.dopplerFactor = 1.0f;
    ASSERT_EQ(audioSetListener(l, kAudioImmediate), kAudioOk);
    Levels turned = listen();
    EXPECT_GT(db(turned.left, turned.right), 20.0);

    // Beyond its maximum distance a muting buffer is silent; one that does not mute keeps the
    // level it has at its maximum distance.
    ASSERT_EQ(audioBufferSetPosition3D(b, {60, 0, 0}, kAudioImmediate), kAudioOk);
    // The listener is still turned around, so the checks from here on sum both channels and do not
    // depend on the side.
    Levels far = listen();
    EXPECT_LT(far.left + far.right, 5.0);
    AudioBuffer* loud = make(k3D, sine(kRate, 441, 10000));
    ASSERT_EQ(audioBufferSetDistances(loud, 1.0f, 50.0f, kAudioImmediate), kAudioOk);
    ASSERT_EQ(audioBufferSetPosition3D(loud, {60, 0, 0}, kAudioImmediate), kAudioOk);
    ASSERT_EQ(audioBufferPlay(loud, kAudioPlayLooping), kAudioOk);
    Levels clamped = listen();
    // Held at 50 m with a reference of 1 m, the level is about 7071 / 50 = 141. The first buffer
    // is still playing but silent, so it adds nothing that matters.
    EXPECT_GT(clamped.left + clamped.right, 50.0);
}

TEST_F(AudioLayer, OneShotsEndAndGiveTheirVoicesBack) {
    AudioBuffer* b = make(k2D, sine(2000, 441, 10000));
    ASSERT_NE(b, nullptr);
    // Taken once the buffer exists, so the drop measured below comes from playing it, not from
    // creating it.
    AudioCaps before{};
    ASSERT_EQ(audioGetCaps(&before), kAudioOk);
    EXPECT_GT(before.free3DStatic, 4);
    ASSERT_EQ(audioBufferPlay(b, 0), kAudioOk);
    std::uint32_t status = 0;
    ASSERT_EQ(audioBufferGetStatus(b, &status), kAudioOk);
    EXPECT_EQ(status, kAudioStatusPlaying);
    AudioCaps during{};
    audioGetCaps(&during);
    // One playing buffer lowers this count by 2.
    EXPECT_EQ(during.freeMixStatic, before.freeMixStatic - 2);
    // 1024 + 4096 frames are rendered, well past the 2000 the sound has, so it ends by itself
    // without a stop.
    listen(4096);
    ASSERT_EQ(audioBufferGetStatus(b, &status), kAudioOk);
    EXPECT_EQ(status, 0u);
    AudioCaps after{};
    audioGetCaps(&after);
    EXPECT_EQ(after.freeMixStatic, before.freeMixStatic);
}

TEST_F(AudioLayer, DuplicatesShareTheDataAndPlayTogether) {
    // At 8000 each, two in step reach 16000, which still fits in 16 bits without clipping.
    AudioBuffer* a = make(k2D, sine(kRate, 441, 8000));
    AudioBuffer* b = nullptr;
    ASSERT_EQ(audioBufferDuplicate(a, &b), kAudioOk);
    ASSERT_EQ(audioBufferPlay(a, kAudioPlayLooping), kAudioOk);
    Levels one = listen();
    ASSERT_EQ(audioBufferPlay(b, kAudioPlayLooping), kAudioOk);
    // Both start again at 0 so that they are in step and add up to twice the amplitude, 6 dB.
    // Without this, a would be 5120 frames ahead, 102.4 cycles, and the two would partly cancel.
    ASSERT_EQ(audioBufferSetPosition(a, 0), kAudioOk);
    ASSERT_EQ(audioBufferSetPosition(b, 0), kAudioOk);
    Levels two = listen();
    EXPECT_NEAR(db(two.left, one.left), 6.0, 0.5);
    // The data must live on as long as one buffer uses it: b goes on at the level one voice had
    // before.
    audioBufferRelease(a);
    Levels left = listen();
    EXPECT_NEAR(left.left, one.left, one.left * 0.05);
}

TEST_F(AudioLayer, LimitSettingLowersTheReportedCapabilities) {
    // SetUp opened the device with -1, so it is closed and opened again to apply the limit of 0.
    audioClose();
    open(0);
    AudioCaps caps{};
    ASSERT_EQ(audioGetCaps(&caps), kAudioOk);
    EXPECT_EQ(caps.free3DAll + caps.free3DStatic + caps.freeMixAll + caps.freeMixStatic, 0);
    EXPECT_EQ(caps.max3DStatic + caps.maxMixStatic, 0);
    // Buffers play all the same: only the report is lowered.
    AudioBuffer* b = make(k2D, sine(kRate, 441, 10000));
    ASSERT_EQ(audioBufferPlay(b, kAudioPlayLooping), kAudioOk);
    EXPECT_GT(listen().left, 1000.0);
}

TEST_F(AudioLayer, LostBuffersRefuseToPlayUntilRestoredAndRefilled) {
    // Kept by the test, because the buffer does not get its samples back on restore.
    std::vector<std::int16_t> pcm = sine(kRate, 441, 10000);
    AudioBuffer* b = make(k2D, pcm);
    ASSERT_EQ(audioBufferPlay(b, kAudioPlayLooping), kAudioOk);
    audioSimulateLoss();
    std::uint32_t status = 0;
    ASSERT_EQ(audioBufferGetStatus(b, &status), kAudioOk);
    // The status is the lost flag alone: a buffer that was playing no longer counts as playing.
    EXPECT_EQ(status, kAudioStatusLost);
    EXPECT_LT(listen().left, 5.0);
    EXPECT_EQ(audioBufferPlay(b, 0), kAudioErrLost);
    void *p1, *p2;
    int n1, n2;
    EXPECT_EQ(audioBufferLock(b, 0, 0, &p1, &n1, &p2, &n2), kAudioErrLost);
    // Restoring makes play and lock work again but brings back neither the sound nor the data. The
    // order is restore, lock, refill, unlock, play.
    ASSERT_EQ(audioBufferRestore(b), kAudioOk);
    ASSERT_EQ(audioBufferPlay(b, kAudioPlayLooping), kAudioOk);
    EXPECT_LT(listen().left, 5.0);  // restored memory is silent
    audioBufferStop(b);
    ASSERT_EQ(audioBufferLock(b, 0, 0, &p1, &n1, &p2, &n2), kAudioOk);
    std::memcpy(p1, pcm.data(), static_cast<std::size_t>(n1));
    audioBufferUnlock(b, p1, n1, p2, n2);
    ASSERT_EQ(audioBufferPlay(b, kAudioPlayLooping), kAudioOk);
    EXPECT_GT(listen().left, 1000.0);
}

TEST_F(AudioLayer, ArgumentsAreChecked) {
    AudioBuffer* b = nullptr;
    EXPECT_EQ(audioBufferCreate({1, kRate, 24}, 100, 0, &b), kAudioErrInvalid);
    EXPECT_EQ(audioBufferCreate({3, kRate, 16}, 100, 0, &b), kAudioErrInvalid);
    // One byte is less than one 16-bit sample.
    EXPECT_EQ(audioBufferCreate({1, kRate, 16}, 1, 0, &b), kAudioErrInvalid);
    EXPECT_EQ(audioBufferCreate({1, kRate, 16}, 100, kAudioCtrl3D | kAudioCtrlPan, &b), kAudioErrInvalid);
    EXPECT_EQ(audioBufferCreate({1, kRate, 16}, 100, kAudioCtrl3D | kAudioStreaming, &b), kAudioErrInvalid);
    // Created with volume control only, so pan and position are refused for want of the control,
    // even though the values themselves are valid.
    ASSERT_EQ(audioBufferCreate({1, kRate, 16}, 100, kAudioCtrlVolume, &b), kAudioOk);
    EXPECT_EQ(audioBufferSetPan(b, 0), kAudioErrNoControl);
    EXPECT_EQ(audioBufferSetPosition3D(b, {0, 0, 0}, kAudioImmediate), kAudioErrNoControl);
    void *p1, *p2;
    int n1, n2;
    // The offset must lie inside the buffer: 100 is already one past the last of its 100 bytes.
    EXPECT_EQ(audioBufferLock(b, 100, 1, &p1, &n1, &p2, &n2), kAudioErrInvalid);
    // A lock may run over the end: 20 bytes from 90 come as 90 to 99 in the first part and 0 to 9
    // in the second.
    ASSERT_EQ(audioBufferLock(b, 90, 20, &p1, &n1, &p2, &n2), kAudioOk);
    EXPECT_EQ(n1, 10);
    EXPECT_EQ(n2, 10);
    audioClose();
    EXPECT_EQ(audioBufferPlay(b, 0), kAudioErrNotOpen);  // the close released it; no use after free
}

TEST(AudioDevice, AMissingDeviceIsReportedNotFatal) {
    AudioSettings s;
    std::strcpy(s.deviceName, "no such output device");
    audioSetSettings(s);
    EXPECT_EQ(audioOpen(kRate), kAudioErrNoDevice);
    // A failed open leaves the layer closed, and later calls report that by their result.
    EXPECT_FALSE(audioIsOpen());
    AudioCaps caps{};
    EXPECT_EQ(audioGetCaps(&caps), kAudioErrNotOpen);
    // This test has no fixture to undo its settings, so it clears the device name itself;
    // otherwise the next open would look for the same device.
    audioSetSettings(AudioSettings{});
}

TEST(AudioDevice, TheDefaultDeviceOpensAt22050Hz) {
    audioSetSettings(AudioSettings{});
    ASSERT_EQ(audioOpen(kRate), kAudioOk);
    EXPECT_EQ(audioOutputFrequency(), kRate);
    // One stereo frame: two samples.
    std::int16_t frame[2];
    // Rendering by hand works only with loopback. A device opened for real output answers as if it
    // were not open.
    EXPECT_EQ(audioRender(frame, 1), kAudioErrNotOpen);  // no loopback
    audioClose();
}

}  // namespace
