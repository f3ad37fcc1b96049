// The sound tests' common fixture: the file layer and "diag.log" up, and the sound device opened
// on an in-memory loopback device, so that tests can hear what the engine plays.
#pragma once

#include "platform/audio/audio.h"
#include "runtime/core/error.h"
#include "runtime/files/loader.h"
#include "runtime/sound/music.h"
#include "runtime/files/osfile.h"
#include "runtime/files/rfi.h"
#include "runtime/sound/sound.h"
#include "runtime/core/sync.h"
#include "runtime/files/vfs.h"
#include "runtime/sound/voice.h"
#include "support/files.h"
#include "tools/wav_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

// Levels are RMS values in 16-bit sample units, so a full-scale sine reads about 23170 and silence
// 0.
struct Heard {
    double left = 0, right = 0;
    int crossings = 0;  // of the left channel
};

// The small offset keeps a silent channel from causing a division by zero or the logarithm of
// zero. A ratio of 4 is about 12 dB.
inline double decibels(double a, double b) { return 20.0 * std::log10((a + 1e-9) / (b + 1e-9)); }

class SoundFixture : public ::testing::Test {
protected:
    // hardwareLimit -1: the mixer's own capabilities (the 3D path); 0: none (the engine's own path).
    void startSound(int hardwareLimit = -1) {
        AudioSettings s;
        s.loopback = true;
        s.hardwareBufferLimit = hardwareLimit;
        // The settings have to be in place before init opens the device.
        audioSetSettings(s);
        VoiceManager::init();
        ASSERT_EQ(SoundDevice::init(), 0);
        SoundListener l{};
        l.front = {0, 0, 1};
        l.top = {0, 1, 0};
        VoiceManager::setListener(l);
    }

    void SetUp() override {
        std::remove("error.log");
        // The semaphore table comes first because the file layer's locks live in it; TearDown
        // closes it last.
        initSemaphoreTable();
        openDiagLog();
        initTempFolder();
        AsyncLoader::start();
        Rfi::init();
        Vfs::init();
    }

    void TearDown() override {
        SoundDevice::shutdown();
        // Settings outlive a test, so the defaults are put back; otherwise the next one would
        // inherit the loopback or a bad device name.
        audioSetSettings(AudioSettings{});
        AsyncLoader::stop();
        Vfs::shutdown();
        closeTempFolder();
        closeDiagLog();
        closeAllSemaphores();
    }

    static std::vector<std::uint8_t> sineWav(int frames = 22050, double hz = 441, int channels = 1) {
        WavSpec shape;
        shape.channels = channels;
        return wavImage(shape, sineSamples(shape, frames, hz, 10000));
    }

    // A sound slot over a sine sample.
    static int sineSlot(int instances, bool is3D, float minDistance = 1.0f, float maxDistance = 100.0f) {
        std::vector<std::uint8_t> wav = sineWav();
        SoundDesc d{wav.data(), static_cast<int>(wav.size()), instances, is3D ? 1 : 0, minDistance, maxDistance,
                    "sine.wav"};
        return SoundDevice::createSound(d);
    }

    // Looping is the default so that a voice does not run out while a test listens; pass 0 for a
    // one-shot.
    static VoiceParams request(float x, float y, float z, std::uint32_t flags = kVoiceLooping) {
        VoiceParams p{};
        p.flags = flags;
        p.volume = 1.0f;
        p.frequency = 1.0f;
        p.position = {x, y, z};
        return p;
    }

    static bool bufferPlaying(int handle) {
        AudioBuffer* b = SoundDevice::voiceBuffer(handle);
        std::uint32_t status = 0;
        // A handle without a buffer and a failed status query both count as not playing, so a
        // false result does not prove that the handle was valid.
        return b && audioBufferGetStatus(b, &status) == kAudioOk && (status & kAudioStatusPlaying);
    }

    // The loopback output's levels over frames frames, after a short settling time.
    static Heard listen(int frames = 4096) {
        // Both renders write to this buffer and the second replaces the first, so frames must be
        // at least 1024 for the settling pass to fit.
        std::vector<std::int16_t> out(static_cast<std::size_t>(frames) * 2);
        audioRender(out.data(), 1024);
        audioRender(out.data(), frames);
        return levels(out);
    }

    static Heard levels(const std::vector<std::int16_t>& out) {
        Heard h;
        // Samples are interleaved left and right. At least one frame is needed, or the divisions
        // below give NaN.
        std::size_t frames = out.size() / 2;
        for (std::size_t i = 0; i < frames; ++i) {
            h.left += double(out[2 * i]) * out[2 * i];
            h.right += double(out[2 * i + 1]) * out[2 * i + 1];
            // Zero counts as positive. A 441 Hz tone over 4096 frames at 22050 Hz makes about 164
            // crossings, two per cycle.
            if (i > 0 && (out[2 * i - 2] < 0) != (out[2 * i] < 0)) ++h.crossings;
        }
        h.left = std::sqrt(h.left / double(frames));
        h.right = std::sqrt(h.right / double(frames));
        return h;
    }
};
