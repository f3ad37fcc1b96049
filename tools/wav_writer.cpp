/*
 * Builds WAVE images in memory, makes the samples that go into them and writes bytes to disk. The
 * generators return interleaved samples for a WavSpec; wavImage and wavImageWithChunks collect the
 * chunks in a body, and finish puts the RIFF header in front once the body's size is known. The
 * same WavSpec should go to the generator and to the image, since the channel count and rate are
 * not stored with the samples.
 */
#include "tools/wav_writer.h"

#include <cmath>
#include <cstdio>

namespace {

void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

// Low half first, so 0x12345678 comes out as 78 56 34 12.
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

void putId(std::vector<std::uint8_t>& out, const char* id) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(id[i]));
}

// block is the size of one frame in bytes: 2 channels of 16 bits give 4, and at 22050 Hz that
// makes 88200 bytes a second. The 16 is the size of the fields after it, and the format tag 1
// means PCM.
void putFormat(std::vector<std::uint8_t>& out, const WavSpec& shape) {
    int block = shape.channels * shape.bits / 8;
    putId(out, "fmt ");
    put32(out, 16);
    put16(out, 1);
    put16(out, static_cast<std::uint32_t>(shape.channels));
    put32(out, static_cast<std::uint32_t>(shape.rate));
    put32(out, static_cast<std::uint32_t>(shape.rate * block));
    put16(out, static_cast<std::uint32_t>(block));
    put16(out, static_cast<std::uint32_t>(shape.bits));
}

void putData(std::vector<std::uint8_t>& out, const WavSpec& shape, const std::vector<std::int16_t>& samples) {
    putId(out, "data");
    put32(out, static_cast<std::uint32_t>(samples.size() * static_cast<std::size_t>(shape.bits / 8)));
    for (std::int16_t s : samples) {
        // Eight-bit WAVE samples are unsigned, hence the shift to a centre of 128: -32768 becomes
        // 0, 0 becomes 128 and 32767 becomes 255.
        if (shape.bits == 8) out.push_back(static_cast<std::uint8_t>((s >> 8) + 128));
        else put16(out, static_cast<std::uint16_t>(s));
    }
}

std::vector<std::uint8_t> finish(std::vector<std::uint8_t> body) {
    std::vector<std::uint8_t> out;
    putId(out, "RIFF");
    // The RIFF size counts the "WAVE" id and the body, but not the eight bytes of "RIFF" and the
    // size itself.
    put32(out, static_cast<std::uint32_t>(body.size() + 4));
    putId(out, "WAVE");
    out.reserve(out.size() + body.size());
    for (std::uint8_t b : body) out.push_back(b);
    return out;
}

}  // namespace

std::vector<std::uint8_t> wavImage(const WavSpec& shape, const std::vector<std::int16_t>& samples) {
    std::vector<std::uint8_t> body;
    putFormat(body, shape);
    putData(body, shape, samples);
    return finish(std::move(body));
}

std::vector<std::uint8_t> wavImageWithChunks(const WavSpec& shape, const std::vector<std::int16_t>& samples,
                                             bool listFirst) {
    std::vector<std::uint8_t> body;
    if (listFirst) {
        putId(body, "LIST");
        // The list holds nothing but its four-byte type, so its size is 4.
        put32(body, 4);
        putId(body, "INFO");
    }
    putFormat(body, shape);
    putId(body, "junk");
    // The size excludes the pad byte. putId copies four bytes, and the literal's terminating zero
    // serves as the pad.
    put32(body, 3);
    putId(body, "abc");  // three bytes and the pad byte
    putData(body, shape, samples);
    return finish(std::move(body));
}

bool writeFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose stands first so that the file is closed even after a short write, and so that a
    // failed flush also returns false.
    return std::fclose(f) == 0 && ok;
}

std::vector<std::int16_t> sineSamples(const WavSpec& shape, int frames, double hz, double amplitude) {
    std::vector<std::int16_t> out;
    out.reserve(static_cast<std::size_t>(frames * shape.channels));
    for (int i = 0; i < frames; ++i) {
        // Keep amplitude within 32767, since the rounded value has to fit 16 bits.
        auto v = static_cast<std::int16_t>(std::lround(amplitude * std::sin(2.0 * M_PI * hz * i / shape.rate)));
        for (int c = 0; c < shape.channels; ++c) out.push_back(v);
    }
    return out;
}

std::vector<std::int16_t> rampSamples(const WavSpec& shape, int frames, int step) {
    std::vector<std::int16_t> out;
    out.reserve(static_cast<std::size_t>(frames * shape.channels));
    for (int i = 0; i < frames; ++i) {
        // The wrap goes through an unsigned type: with step 1000, frame 40 gives 40000, stored as
        // -25536.
        auto v = static_cast<std::int16_t>(static_cast<std::uint16_t>(i * step));
        for (int c = 0; c < shape.channels; ++c) out.push_back(v);
    }
    return out;
}
