// The texture file formats as the texture resources read them: the engine's own level-coded JPEG
// format (".ptx") and DDS files of DXT levels.
//
// PTX (little-endian): u32 not read, u32 level count, u32 width and u32 height of the largest
// level, then the level records smallest first: {u32 dataSize (bytes after this 20-byte header),
// u32 colourSize, u32 alphaSize (0: none), two u32 not read}, the colour JPEG (3 components or 1)
// and the alpha JPEG (1 component) of the level's size.
// DDS: the header size at 4 (the level data starts at 4 + that size), height at 12, width at 16,
// the mip count at 28 (0 means 1) and the 32-byte pixel format at 76 (its third word the
// four-character code); levels largest first, in 4 x 4 blocks of 8 bytes (DXT1) or 16.
//
// Every size is checked before anything is allocated or decoded: the header's size against the
// device's largest texture and against 32 bits (width x height x 4), the level count against the
// levels the size has, each record against the file and its JPEGs against the record, and each
// JPEG's own size against its level's, before libjpeg decodes a row. A file that fails a check is
// refused with the reason, which the resource logs with the file's name.
#pragma once

#include "runtime/media/jpeg.h"

#include <cstddef>
#include <cstdint>
#include <string>

// The number of times width and height can both be halved before one reaches 0 (256 x 64: 7):
// the levels of a texture made with a level count of 0.
int fullLevelCount(std::uint32_t width, std::uint32_t height);
// The levels of a chain down to 1 x 1, each side halved and kept at least 1 (16 x 8: 5): the most
// levels a texture file may hold.
int chainLevelCount(std::uint32_t width, std::uint32_t height);
// max(1, size >> level).
inline std::uint32_t levelSize(std::uint32_t size, int level) {
    const std::uint32_t s = level < 32 ? size >> level : 0;
    return s ? s : 1;
}

struct PtxHeader {
    std::uint32_t levels = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct PtxRecord {
    std::size_t offset = 0;  // of the record's header in the file
    std::uint32_t dataSize = 0;
    std::uint32_t colourSize = 0;
    std::uint32_t alphaSize = 0;
    const std::uint8_t* colour = nullptr;
    const std::uint8_t* alpha = nullptr;
    std::size_t next = 0;  // where the next record starts
};

// The header, checked against the largest texture the device makes; false with the reason.
bool readPtxHeader(const std::uint8_t* data, std::size_t size, std::uint32_t maxSide, PtxHeader* out, std::string* why);
// The record at offset, checked against the file; false with the reason.
bool readPtxRecord(const std::uint8_t* data, std::size_t size, std::size_t offset, PtxRecord* out, std::string* why);

// Decodes one level's JPEGs into 32-bit pixels (blue, green, red, alpha bytes) a few rows a step:
// first the colour image (alpha 0), then, when the level has one, the alpha image into the fourth
// bytes. A JPEG whose size is not the level's, or whose component count is wrong, is refused before
// it is decoded; a JPEG that libjpeg cannot decode goes through its error exit (the error entry
// with JPEG's code, which ends the program in the game).
class PtxLevelDecoder {
public:
    PtxLevelDecoder() = default;
    PtxLevelDecoder(const PtxLevelDecoder&) = delete;
    PtxLevelDecoder& operator=(const PtxLevelDecoder&) = delete;
    ~PtxLevelDecoder() { end(); }

    // Starts the level's colour image; false with the reason (nothing decoded).
    bool begin(const PtxRecord& record, std::uint32_t width, std::uint32_t height, std::string* why);
    // Decodes up to rowsPerStep rows. 1 while rows remain; 0 when the level is complete; -1 on a
    // refused alpha image (why says why) or a libjpeg error (reported through the error entry).
    int step(std::string* why);
    void end();

    bool active() const { return decoding_; }
    int phase() const { return phase_; }
    bool hasAlpha() const { return record_.alphaSize > 0; }
    std::uint32_t rowsPerStep() const { return rowsPerStep_; }
    const std::uint8_t* pixels() const { return pixels_; }
    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }

private:
    bool start(const std::uint8_t* jpeg, std::uint32_t size, bool alpha, std::string* why);
    void destroyDecompressor();

    PtxRecord record_;
    std::uint32_t width_ = 0, height_ = 0;
    std::uint32_t rowsPerStep_ = 1;
    int phase_ = 0;
    bool decoding_ = false;
    bool created_ = false;
    jpeg_decompress_struct cinfo_{};
    JpegErrorManager err_{};
    std::uint8_t* pixels_ = nullptr;  // memAlloc'd, width x height x 4
    std::uint8_t* row_ = nullptr;     // one decoded row
};

struct DdsInfo {
    std::uint32_t headerSize = 0;
    std::size_t dataStart = 0;
    std::uint32_t width = 0, height = 0;
    int fileLevels = 1;
    std::uint32_t fourCC = 0;
    std::uint32_t blockBytes = 16;
    std::uint8_t pixelFormat[32] = {};
};

// The header, checked against the file, the device's largest texture and the levels the size has;
// only DXT1, DXT3 and DXT5 levels are read. False with the reason.
bool readDdsHeader(const std::uint8_t* data, std::size_t size, std::uint32_t maxSide, DdsInfo* out, std::string* why);
// The offset of file level k (0 the largest) from the data start, and the bytes its blocks take.
std::size_t ddsLevelOffset(const DdsInfo& info, int k);
std::size_t ddsLevelBytes(const DdsInfo& info, int k);

// An image file for stb_image, checked against its bytes before it is decoded: a BMP's rows or a
// TGA's pixels (its run-length packets walked) must lie within the file, since stb pads what is
// missing with zeros. Other formats pass, for stb to refuse what it cannot read. False with the
// reason.
bool checkImageFile(const std::uint8_t* data, std::size_t size, std::string* why);
