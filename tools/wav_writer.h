// Writes RIFF WAVE files for test fixtures: PCM samples with a "fmt " and a "data" chunk, and
// generators of test tones. Nothing here is taken from outside: every sound a test needs is made.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct WavSpec {
    int channels = 1;
    int rate = 22050;
    int bits = 16;
};

// A WAVE file image holding the interleaved samples (16-bit values; 8-bit files store
// value / 256 + 128).
std::vector<std::uint8_t> wavImage(const WavSpec& shape, const std::vector<std::int16_t>& samples);
// An image with extra chunks: "LIST" before "fmt " when listFirst, a "junk" chunk of odd size
// (with its pad byte) between "fmt " and "data".
std::vector<std::uint8_t> wavImageWithChunks(const WavSpec& shape, const std::vector<std::int16_t>& samples,
                                             bool listFirst);
bool writeFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);

// frames frames of a sine of hz Hz at amplitude (full scale 32767), the same on every channel.
std::vector<std::int16_t> sineSamples(const WavSpec& shape, int frames, double hz, double amplitude);
// frames frames whose sample i is (i * step) wrapped into 16 bits: a pattern in which every gap or
// repeat shows.
std::vector<std::int16_t> rampSamples(const WavSpec& shape, int frames, int step);
