/*
 * Checks the sound device from its volume and pan tables up to the levels rendered on a loopback
 * output. A typical test opens the device through the fixture, puts a sine sample in a slot,
 * starts a voice on one of that slot's buffers, then reads the buffer's settings back or listens.
 * The last group opens the device with a hardware limit of 0, where distance, direction and speed
 * have to appear as plain volume, pan and frequency. Calls that return a slot or handle report
 * refusal with a negative number.
 */
#include "runtime/sound/sound_test_support.h"

#include <cstring>

namespace {

TEST(SoundTable, VolumeEntriesAreHundredthsOfADecibelRoundedToTens) {
    // The entries agree with 2000 * log10(index / 64) rounded to tens: index 32 gives -602, stored
    // as -600. Index 0 has no logarithm and holds -10000, the silent end. Indexes outside 0 to 64
    // give 0, which is full volume and not silence.
    struct Case {
        int index, value;
    } cases[] = {{0, -10000}, {1, -3610}, {2, -3010}, {3, -2660}, {32, -600}, {63, -10}, {64, 0}, {-1, 0}, {65, 0}};
    for (const Case& c : cases) EXPECT_EQ(soundVolumeIndex(c.index), c.value) << c.index;
    // The factor is multiplied by 64 and truncated: 0.01 becomes 0.64 and drops to index 0, where
    // rounding would pick index 1 and -3610.
    EXPECT_EQ(soundVolume(0.01f), -10000);  // index 0
    EXPECT_EQ(soundVolume(0.5f), -600);
    EXPECT_EQ(soundVolume(1.0f), 0);
    EXPECT_EQ(soundVolume(2.0f), 0);  // beyond the table: full volume
}

TEST(SoundTable, PanIndexesMapThroughTheTable) {
    // A pan index p mirrors volume entry 64 - |p| and takes the sign of p: 50 uses entry 14, which
    // is -13.2 dB, so the pan is 1320. Out of range means centre.
    struct Case {
        int p, pan;
    } cases[] = {{0, 0}, {-64, -10000}, {-32, -600}, {-1, -10}, {1, 10}, {32, 600}, {50, 1320}, {64, 10000},
                 {65, 0}, {-65, 0}};
    for (const Case& c : cases) EXPECT_EQ(soundPanIndex(c.p), c.pan) << c.p;
    EXPECT_EQ(soundPan(-1.0f), -10000);
    EXPECT_EQ(soundPan(0.5f), 600);
}

class SoundDeviceTest : public SoundFixture {};

TEST_F(SoundDeviceTest, StartsOnTheMixerAndReportsItsBuffersInDiagLog) {
    startSound();
    EXPECT_TRUE(SoundDevice::isInitialized());
    EXPECT_EQ(SoundDevice::hasHardware3D(), 1);
    EXPECT_EQ(SoundDevice::hasHardwareMixing(), 1);
    EXPECT_EQ(SoundDevice::use3D(), 1);
    EXPECT_GT(SoundDevice::voiceLimit(), 4);
    EXPECT_EQ(audioOutputFrequency(), 22050);
    EXPECT_NE(readWholeFile("diag.log").find("DSBuffers = "), std::string::npos);
    EXPECT_EQ(SoundDevice::setHardwareUse(1, 1), 1);
    EXPECT_EQ(SoundDevice::setHardwareUse(0, 1), 0);
    EXPECT_EQ(SoundDevice::voiceLimit(), 4);
}

TEST_F(SoundDeviceTest, WithoutADeviceTheGameRunsSilentAndSaysSo) {
    // startSound cannot be used here, since it asserts that init succeeds.
    AudioSettings s;
    std::strcpy(s.deviceName, "no such output device");
    audioSetSettings(s);
    EXPECT_EQ(SoundDevice::init(), -1);
    EXPECT_FALSE(SoundDevice::isInitialized());
    EXPECT_NE(readWholeFile("diag.log").find("the game runs without sound"), std::string::npos);
    EXPECT_EQ(sineSlot(1, true), -1);
    VoiceParams p = request(0, 0, 5);
    EXPECT_EQ(SoundDevice::startVoice(0, p), -1);
    EXPECT_EQ(Music::play("x.wav"), -1);
    // The voice manager drops what it cannot play rather than keeping it.
    VoiceManager::init();
    // play queues the request and reports success even without a device; the failure surfaces in
    // update, which has to give the voice back.
    EXPECT_EQ(VoiceManager::play(0, 0, 1, p), 0);
    VoiceManager::update();
    EXPECT_EQ(VoiceManager::voice(0).state, kVoiceFree);
}

TEST_F(SoundDeviceTest, SamplesFillSlotsWithTheirInstanceLimit) {
    startSound();
    // The instance count is clamped to 1 through 8. Freeing the slot after each case leaves the
    // table empty, which the fill loop below needs in order to get slot 0 first.
    struct Case {
        int instances, limit;
    } cases[] = {{0, 1}, {2, 2}, {12, 8}};
    for (const Case& c : cases) {
        int slot = sineSlot(c.instances, true);
        ASSERT_GE(slot, 0);
        EXPECT_EQ(SoundDevice::slotLimit(slot), c.limit) << c.instances;
        EXPECT_EQ(SoundDevice::slotExists(slot), 1);
        SoundDevice::freeSlot(slot);
        EXPECT_EQ(SoundDevice::slotExists(slot), 0);
    }
    EXPECT_EQ(SoundDevice::slotLimit(-1), 0);
    EXPECT_EQ(SoundDevice::slotLimit(128), 0);

    std::vector<std::uint8_t> wav = sineWav(100);
    SoundDesc d{wav.data(), static_cast<int>(wav.size()), 1, 0, 1, 10, "tiny.wav"};
    // The lowest free slot is handed out first, so a full table gives -1 and the slot released at
    // 5 is the next one returned.
    for (int i = 0; i < kSoundSlots; ++i) ASSERT_EQ(SoundDevice::createSound(d), i);
    EXPECT_EQ(SoundDevice::createSound(d), -1);
    SoundDevice::releaseSound(5);
    EXPECT_EQ(SoundDevice::createSound(d), 5);
}

TEST_F(SoundDeviceTest, UnreadableSamplesAreRefusedWithTheirName) {
    startSound();
    std::vector<std::uint8_t> good = sineWav(100);
    WavSpec shape;
    std::vector<std::uint8_t> listFirst = wavImageWithChunks(shape, sineSamples(shape, 100, 441, 1000), true);
    std::vector<std::uint8_t> chunks = wavImageWithChunks(shape, sineSamples(shape, 100, 441, 1000), false);
    std::vector<std::uint8_t> noData = wavImage(shape, {});
    std::vector<std::uint8_t> notWave = good;
    // Bytes 8 to 11 of a RIFF file hold the form type, so the file is still RIFF but no longer
    // WAVE.
    std::memcpy(notWave.data() + 8, "AVI ", 4);
    // Thirty bytes end inside the format chunk, whose fields start at offset 20, so the size must
    // be checked before they are read.
    std::vector<std::uint8_t> cut(good.begin(), good.begin() + 30);
    std::vector<std::uint8_t> adpcm = good;
    // Offset 20 is the low byte of the format tag, where 1 means PCM and 2 an ADPCM format.
    adpcm[20] = 2;
    struct Case {
        const char* name;
        const std::vector<std::uint8_t>* data;
        int result;
    } cases[] = {{"chunks.wav", &chunks, 0},     {"listfirst.wav", &listFirst, -2}, {"nodata.wav", &noData, -2},
                 {"notwave.wav", &notWave, -2},  {"cut.wav", &cut, -2},          {"adpcm.wav", &adpcm, -2}};
    for (const Case& c : cases) {
        SoundDesc d{c.data->data(), static_cast<int>(c.data->size()), 1, 1, 1, 10, c.name};
        int slot = SoundDevice::createSound(d);
        if (c.result == 0) {
            EXPECT_GE(slot, 0) << c.name;
            SoundDevice::freeSlot(slot);
        } else {
            // -2 marks an unusable sample, as opposed to -1 for a full table or a closed device.
            // SetUp deletes error.log, so a name found there comes from this test.
            EXPECT_EQ(slot, c.result) << c.name;
            EXPECT_NE(readWholeFile("error.log").find(c.name), std::string::npos) << c.name;
        }
    }
}

TEST_F(SoundDeviceTest, APositionedVoiceIsHeardFromItsSideAndNotBeyondItsMaximumDistance) {
    startSound();
    int slot = sineSlot(2, true, 1.0f, 30.0f);
    ASSERT_GE(slot, 0);
    int h = SoundDevice::startVoice(slot, request(-4, 0, 0));
    ASSERT_GE(h, 0);
    SoundDevice::commit(0);
    Heard left = listen();
    EXPECT_GT(decibels(left.left, left.right), 20.0);
    SoundDevice::setVoicePlaying(h, request(4, 0, 3));
    SoundDevice::commit(0);
    Heard right = listen();
    EXPECT_GT(right.right, 4.0 * right.left);
    // 40 m is past the slot's maximum of 30. The buffer keeps running, so bufferPlaying alone does
    // not tell whether a voice can be heard.
    SoundDevice::setVoicePlaying(h, request(0, 0, 40));
    SoundDevice::commit(0);
    Heard far = listen();
    EXPECT_LT(far.left + far.right, 5.0);
    EXPECT_TRUE(bufferPlaying(h));  // muted, not stopped
}

TEST_F(SoundDeviceTest, FlatRequestsPlayAtTheListenerWithTheirPan) {
    startSound();
    int slot = sineSlot(1, false);
    ASSERT_GE(slot, 0);
    VoiceParams p = request(100, 0, 0);
    p.pan = -0.5f;  // index -32: the right channel 6 dB down
    int h = SoundDevice::startVoice(slot, p);
    ASSERT_GE(h, 0);
    Heard heard = listen();
    EXPECT_NEAR(decibels(heard.left, heard.right), 6.0, 0.3);
    // A sine of amplitude 10000 has an RMS level of about 7071, so 0 dB here means the left
    // channel is not attenuated, neither by the pan nor by the position 100 m away.
    EXPECT_NEAR(decibels(heard.left, 10000 / M_SQRT2), 0.0, 0.3);
}

TEST_F(SoundDeviceTest, FrequencyFollowsTheFactorOrARandomOffset) {
    startSound();
    int slot = sineSlot(1, false);
    ASSERT_GE(slot, 0);
    VoiceParams p = request(0, 0, 0, 0);
    int hz = 0;
    p.frequency = 1.5f;
    int h = SoundDevice::startVoice(slot, p);
    audioBufferGetFrequency(SoundDevice::voiceBuffer(h), &hz);
    EXPECT_EQ(hz, 33075);
    // 20000 * 22050 Hz would be 441 MHz; the result is capped at 200000 Hz.
    p.frequency = 20000.0f;
    SoundDevice::setVoicePlaying(h, p);
    audioBufferGetFrequency(SoundDevice::voiceBuffer(h), &hz);
    EXPECT_EQ(hz, 200000);
    // A factor of 0 selects a random offset of -2048 to 2047 Hz. The draws must span more than
    // half of that range, so a constant or one-sided offset fails.
    p.frequency = 0.0f;
    int lowest = 1 << 30, highest = 0;
    for (int i = 0; i < 200; ++i) {
        SoundDevice::setVoicePlaying(h, p);
        audioBufferGetFrequency(SoundDevice::voiceBuffer(h), &hz);
        lowest = std::min(lowest, hz);
        highest = std::max(highest, hz);
    }
    EXPECT_GE(lowest, 22050 - 2048);
    EXPECT_LE(highest, 22050 + 2047);
    EXPECT_GT(highest - lowest, 2048);  // it does vary
}

TEST_F(SoundDeviceTest, QuietAndBrokenVolumesAreNotStarted) {
    startSound();
    int slot = sineSlot(1, true);
    // 0.01 is above zero but truncates to the silent table entry, and NaN fails ordered
    // comparisons, so a plain volume <= 0 check would miss both. startVoice still returns a valid
    // handle in these cases.
    for (float volume : {0.01f, 0.0f, -0.5f, std::nanf("")}) {
        VoiceParams p = request(0, 0, 1);
        p.volume = volume;
        int h = SoundDevice::startVoice(slot, p);
        ASSERT_GE(h, 0) << volume;
        EXPECT_FALSE(bufferPlaying(h)) << volume;
    }
}

TEST_F(SoundDeviceTest, ALostBufferIsRefilledFromTheSlotsSampleAndPlays) {
    startSound();
    int slot = sineSlot(1, false);
    int h = SoundDevice::startVoice(slot, request(0, 0, 0));
    ASSERT_GE(h, 0);
    audioSimulateLoss();
    EXPECT_LT(listen().left, 5.0);
    // The next start on the slot has to restore the samples; the level check would catch a buffer
    // that plays but is still empty.
    h = SoundDevice::startVoice(slot, request(0, 0, 0));
    ASSERT_GE(h, 0);
    EXPECT_NEAR(decibels(listen().left, 10000 / M_SQRT2), 0.0, 0.3);
}

TEST_F(SoundDeviceTest, InstancesTakeFreeBuffersThenOnesThatAllowATakeover) {
    startSound();
    int slot = sineSlot(2, false);
    // Looping keeps the buffers busy until they are stopped. The flags of the voice holding a
    // buffer decide whether it can be taken, not those of the request: the third start carries
    // kVoiceNoTakeover itself, yet takes buffer 1 and then protects it.
    VoiceParams keep = request(0, 0, 0, kVoiceLooping | kVoiceNoTakeover);
    VoiceParams open = request(0, 0, 0, kVoiceLooping);
    EXPECT_EQ(SoundDevice::startVoice(slot, keep), voiceHandle(slot, 0));
    EXPECT_EQ(SoundDevice::startVoice(slot, open), voiceHandle(slot, 1));
    EXPECT_EQ(SoundDevice::startVoice(slot, keep), voiceHandle(slot, 1));  // buffer 1 allows it
    EXPECT_EQ(SoundDevice::startVoice(slot, keep), -1);                    // now neither does
    SoundDevice::stopVoice(voiceHandle(slot, 0));
    EXPECT_EQ(SoundDevice::startVoice(slot, keep), voiceHandle(slot, 0));
    EXPECT_EQ(SoundDevice::stopVoice(0x800000), -1);
    EXPECT_EQ(SoundDevice::stopVoice(voiceHandle(slot, 8)), -1);
}

TEST_F(SoundDeviceTest, TheListenerIndexIsGivenOnce) {
    // VoiceManager::init took it in startSound (or an earlier test of this process did).
    startSound();
    EXPECT_EQ(VoiceManager::listenerIndex(), 0);
    EXPECT_EQ(SoundDevice::setListenerIndex(), -1);
    SoundListener l{};
    EXPECT_EQ(SoundDevice::setListener(1, l), -1);
    EXPECT_EQ(SoundDevice::commit(1), -1);
}

// The engine's own path: 3D samples in flat buffers, volume, pan and Doppler computed here.
class SoundSoftwarePath : public SoundFixture {
protected:
    void SetUp() override {
        SoundFixture::SetUp();
        startSound(0);
        slot_ = sineSlot(1, true, 2.0f, 102.0f);
        // An assertion that fails inside startSound leaves that function alone, so this check is
        // what stops the test when no device was opened.
        ASSERT_GE(slot_, 0);
    }
    // The slot has one buffer and the looping request allows a takeover, so repeated calls reuse
    // it. 12345 lies outside the pan range and exposes a failed read.
    int pan(const VoiceParams& p) {
        int h = SoundDevice::startVoice(slot_, p);
        int value = 12345;
        audioBufferGetPan(SoundDevice::voiceBuffer(h), &value);
        return value;
    }
    int slot_ = -1;
};

TEST_F(SoundSoftwarePath, TakesOverWhenTheDeviceReportsNoHardware) {
    EXPECT_EQ(SoundDevice::hasHardware3D(), 0);
    EXPECT_EQ(SoundDevice::use3D(), 0);
    EXPECT_EQ(SoundDevice::voiceLimit(), 4);
    EXPECT_FALSE(audioBufferHas3D(SoundDevice::voiceBuffer(voiceHandle(slot_, 0))));
}

TEST_F(SoundSoftwarePath, PanFollowsTheDirectionOfTheSource) {
    constexpr double kDegree = M_PI / 180;
    // The index is the angle in radians times 64, truncated: 45 degrees is 0.785, which gives 50.3
    // and index 50. The value just above one radian keeps truncation from yielding 63. At 80
    // degrees the product is 89, outside the table, so the pan jumps back to centre.
    struct Case {
        double azimuth, elevation;  // radians
        int pan;
    } cases[] = {{0, 0, 0},
                 {45 * kDegree, 0, 1320},  // index 50
                 {-45 * kDegree, 0, -1320},
                 {1.000001, 0, 10000},     // one radian: index 64
                 {80 * kDegree, 0, 0},     // beyond one radian: centre
                 {170 * kDegree, 0, 160},  // behind counts as in front: 10 degrees, index 11
                 {45 * kDegree, 30 * kDegree, 390}};  // elevation narrows it to index 23
    for (const Case& c : cases) {
        double a = c.azimuth, e = c.elevation;
        // Front +z, top +y, so the right (top x front) is +x; 10 m away.
        VoiceParams p = request(static_cast<float>(10 * std::sin(a) * std::cos(e)), static_cast<float>(10 * std::sin(e)),
                                static_cast<float>(10 * std::cos(a) * std::cos(e)));
        EXPECT_EQ(pan(p), c.pan) << c.azimuth << " " << c.elevation;
    }
}

TEST_F(SoundSoftwarePath, VolumeFadesWithDistance) {
    // The volumes agree with min / d * (max - d) / (max - min) for min 2 and max 102. At 4 m that
    // is 0.5 * 0.98 = 0.49, index 31; at 52 m it is 0.019, index 1; at 60 m it is 0.014, index 0,
    // so the voice is silent well before its maximum distance.
    struct Case {
        float distance;
        int volume;
    } cases[] = {{1, 0}, {2, 0}, {4, soundVolumeIndex(31)}, {52, soundVolumeIndex(1)}, {60, -10000}, {200, -10000}};
    for (const Case& c : cases) {
        int h = SoundDevice::startVoice(slot_, request(0, 0, c.distance));
        int volume = 1;
        audioBufferGetVolume(SoundDevice::voiceBuffer(h), &volume);
        if (c.volume == -10000) EXPECT_FALSE(bufferPlaying(h)) << c.distance;
        else EXPECT_EQ(volume, c.volume) << c.distance;
    }
}

TEST_F(SoundSoftwarePath, DopplerShiftsTheFrequency) {
    VoiceParams p = request(0, 0, 10);
    p.velocity = {0, 0, 10};  // moving away at 10 m/s
    int h = SoundDevice::startVoice(slot_, p);
    int hz = 0;
    audioBufferGetFrequency(SoundDevice::voiceBuffer(h), &hz);
    // 10 m/s along the line to the listener shifts the rate by a tenth: 19845 Hz moving away,
    // 24255 Hz approaching.
    EXPECT_EQ(hz, static_cast<int>(22050 * 0.9));
    p.velocity = {0, 0, -10};
    SoundDevice::setVoicePlaying(h, p);
    audioBufferGetFrequency(SoundDevice::voiceBuffer(h), &hz);
    EXPECT_EQ(hz, static_cast<int>(22050 * 1.1));
}

TEST_F(SoundSoftwarePath, AVoiceToTheLeftIsLouderOnTheLeft) {
    int h = SoundDevice::startVoice(slot_, request(-3, 0, 3));
    ASSERT_TRUE(bufferPlaying(h));
    Heard heard = listen();
    // 45 degrees to the left is pan -1320, which puts the right channel 13.2 dB down, a factor of
    // about 4.6; asking for 3 leaves a margin.
    EXPECT_GT(heard.left, 3.0 * heard.right);
}

TEST_F(SoundSoftwarePath, ARadiusBringsTheSourceToTheListener) {
    VoiceParams p = request(0, 0, 50);
    p.radius = 49;  // the nearest point is 1 m away, inside the minimum distance: full volume
    int h = SoundDevice::startVoice(slot_, p);
    int volume = 1;
    audioBufferGetVolume(SoundDevice::voiceBuffer(h), &volume);
    EXPECT_EQ(volume, 0);
    p.radius = 60;  // the listener is inside
    SoundDevice::setVoicePlaying(h, p);
    audioBufferGetVolume(SoundDevice::voiceBuffer(h), &volume);
    EXPECT_EQ(volume, 0);
    EXPECT_TRUE(bufferPlaying(h));
}

}  // namespace
