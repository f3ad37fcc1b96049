// RIFF WAVE files: where the format and the sample data are. Samples arrive whole in memory (sound
// nodes) and music is streamed from an open file, so one chunk walker serves both through a reader
// of bytes at an offset. Every field is read with the little-endian readers and every offset is
// checked against the end of the data: a malformed file gives an error with the reason, never a
// read past its end.
//
// Layout: "RIFF", u32 size, "WAVE", then chunks {id[4], u32 size, data, a pad byte when the size is
// odd}. The "fmt " chunk holds at least 16 bytes: u16 format tag, u16 channels, u32 samples per
// second, u32 bytes per second, u16 block align, u16 bits per sample. The "data" chunk holds the
// samples. Only PCM (tag 1), 1 or 2 channels, 8 or 16 bits is playable; the block size and byte
// rate are computed from those fields, not taken from the file. A data chunk that claims more bytes
// than the file holds is cut to what is there, and to whole blocks.
#pragma once

#include "runtime/files/vfs.h"

#include <cstddef>
#include <cstdint>

struct WavFormat {
    std::uint16_t formatTag = 0;
    std::uint16_t channels = 0;
    std::uint32_t samplesPerSec = 0;
    std::uint16_t bitsPerSample = 0;

    int blockAlign() const { return channels * (bitsPerSample / 8); }
    int bytesPerSecond() const { return blockAlign() * static_cast<int>(samplesPerSec); }
};

struct WavInfo {
    WavFormat format;
    std::uint32_t dataOffset = 0;  // from the start of the file
    std::uint32_t dataSize = 0;    // whole blocks
};

enum : int {
    kWavOk = 0,
    kWavNotRiff = -1,      // no "RIFF" ... "WAVE" header
    kWavNoFormat = -2,     // no "fmt " chunk, or one shorter than 16 bytes
    kWavNotPcm = -3,       // a format that is not 8- or 16-bit PCM with 1 or 2 channels
    kWavNoData = -4,       // no "data" chunk
    kWavEmptyData = -5,    // a data chunk without one whole block
    kWavReadFailed = -6,   // the file could not be read
};

// A short text for a result, for messages that name the file.
const char* wavErrorText(int result);

// Parses a file image in memory. With fmtFirst the "fmt " chunk must be the first chunk (at byte
// 12), as sound samples have it; otherwise chunks may come in any order.
int wavParseMemory(const void* data, std::size_t size, bool fmtFirst, WavInfo* out);
// Parses an open file; the file position afterwards is unspecified.
int wavParseFile(VfsHandle file, WavInfo* out);
