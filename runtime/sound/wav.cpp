/*
 * Finds the sample format and the sample bytes of a RIFF WAVE image, held in memory or in an open
 * file. Both entry points wrap their input in a byte source and hand it to one chunk walk, which
 * sees only offsets and a total size. The sources refuse a range outside that size, so the walk
 * can follow sizes taken from the data. The caller's result is written only on success.
 */
#include "runtime/sound/wav.h"

#include "runtime/core/byteorder.h"
#include "runtime/core/memory.h"

namespace {

// Reads n bytes at an offset; false when they are not all there.
struct WavSource {
    virtual ~WavSource() = default;
    virtual bool readAt(std::uint64_t offset, void* out, int n) = 0;
    std::uint64_t size = 0;
};

struct MemorySource final : WavSource {
    const std::uint8_t* data;
    MemorySource(const void* d, std::size_t n) : data(static_cast<const std::uint8_t*>(d)) { size = n; }
    bool readAt(std::uint64_t offset, void* out, int n) override {
        // Testing the offset first keeps the subtraction from wrapping, and no sum is formed that
        // could overflow. A negative n turns into a huge unsigned value and is refused too.
        if (offset > size || static_cast<std::uint64_t>(n) > size - offset) return false;
        memMove(out, data + offset, n);
        return true;
    }
};

struct FileSource final : WavSource {
    VfsHandle file;
    bool failed = false;
    explicit FileSource(VfsHandle f) : file(f) {
        int n = Vfs::size(f);
        // A size of zero or less becomes 0, so the header read is refused and the parse ends in
        // kWavNotRiff, with failed still false.
        size = n > 0 ? static_cast<std::uint64_t>(n) : 0;
    }
    bool readAt(std::uint64_t offset, void* out, int n) override {
        if (offset > size || static_cast<std::uint64_t>(n) > size - offset) return false;
        if (Vfs::seek(file, 0, static_cast<int>(offset)) < 0 || Vfs::read(file, out, n) != n) {
            // Set only when a range inside the file could not be read, which tells an input error
            // from a file that is too short.
            failed = true;
            return false;
        }
        return true;
    }
};

bool sameId(const std::uint8_t* p, const char* id) {
    return p[0] == static_cast<std::uint8_t>(id[0]) && p[1] == static_cast<std::uint8_t>(id[1]) &&
           p[2] == static_cast<std::uint8_t>(id[2]) && p[3] == static_cast<std::uint8_t>(id[3]);
}

bool playable(const WavFormat& f) {
    // The rate limit also keeps bytesPerSecond within an int: at most 4 * 200000 = 800000.
    return f.formatTag == 1 && (f.channels == 1 || f.channels == 2) && (f.bitsPerSample == 8 || f.bitsPerSample == 16) &&
           f.samplesPerSec > 0 && f.samplesPerSec <= 200000;
}

int parse(WavSource& src, bool fmtFirst, WavInfo* out) {
    std::uint8_t header[12];
    if (!src.readAt(0, header, 12) || !sameId(header, "RIFF") || !sameId(header + 8, "WAVE")) return kWavNotRiff;
    // The RIFF size is often wrong in the wild; the file's end bounds the walk either way.
    std::uint64_t end = 8 + static_cast<std::uint64_t>(readU32(header + 4));
    if (end > src.size) end = src.size;

    WavInfo info;
    bool haveFormat = false, haveData = false;
    std::uint64_t at = 12;
    bool first = true;
    while (at + 8 <= end && !(haveFormat && haveData)) {
        std::uint8_t chunk[8];
        if (!src.readAt(at, chunk, 8)) break;
        std::uint64_t size = readU32(chunk + 4);
        std::uint64_t body = at + 8;
        if (fmtFirst && first && !sameId(chunk, "fmt ")) return kWavNoFormat;
        first = false;
        if (sameId(chunk, "fmt ") && !haveFormat) {
            std::uint8_t f[16];
            if (size < 16 || !src.readAt(body, f, 16)) return kWavNoFormat;
            info.format.formatTag = readU16(f);
            info.format.channels = readU16(f + 2);
            info.format.samplesPerSec = readU32(f + 4);
            info.format.bitsPerSample = readU16(f + 14);
            haveFormat = true;
        } else if (sameId(chunk, "data") && !haveData) {
            // With the body at 44 and the end at 100, a claimed size of 1000 becomes 56.
            std::uint64_t available = body <= end ? end - body : 0;
            if (size > available) size = available;
            info.dataOffset = static_cast<std::uint32_t>(body);
            info.dataSize = static_cast<std::uint32_t>(size);
            haveData = true;
        }
        // Chunks start at even offsets: a body at 20 with size 5 puts the next chunk at 26. The
        // 64-bit sum cannot wrap on a 32-bit size.
        at = body + size + (size & 1);
    }
    if (!haveFormat) return kWavNoFormat;
    if (!playable(info.format)) return kWavNotPcm;
    if (!haveData) return kWavNoData;
    // The playable check must come first: it leaves a block of 1, 2 or 4 bytes, so the remainder
    // below never divides by zero. For 16-bit stereo, 1003 bytes become 1000, and 3 become 0.
    int block = info.format.blockAlign();
    info.dataSize -= info.dataSize % static_cast<std::uint32_t>(block);
    if (info.dataSize == 0) return kWavEmptyData;
    *out = info;
    return kWavOk;
}

}  // namespace

const char* wavErrorText(int result) {
    switch (result) {
    case kWavOk: return "ok";
    case kWavNotRiff: return "not a RIFF WAVE file";
    case kWavNoFormat: return "no usable \"fmt \" chunk";
    case kWavNotPcm: return "not 8- or 16-bit PCM with one or two channels";
    case kWavNoData: return "no \"data\" chunk";
    case kWavEmptyData: return "the \"data\" chunk holds no samples";
    case kWavReadFailed: return "the file could not be read";
    default: return "unknown error";
    }
}

int wavParseMemory(const void* data, std::size_t size, bool fmtFirst, WavInfo* out) {
    if (!out || (!data && size)) return kWavNotRiff;
    MemorySource src(data, size);
    return parse(src, fmtFirst, out);
}

int wavParseFile(VfsHandle file, WavInfo* out) {
    if (!out) return kWavNotRiff;
    FileSource src(file);
    int r = parse(src, false, out);
    // A failed read surfaces in parse as a missing header, format or data, so the flag replaces
    // that misleading reason.
    return src.failed && r != kWavOk ? kWavReadFailed : r;
}
