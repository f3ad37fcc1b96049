/*
 * Turns the bytes of texture files into checked descriptions of their levels, decodes JPEG-coded
 * levels a few rows at a time, and tests BMP and TGA bytes ahead of stb_image. For PTX, a caller
 * reads the header, walks the records through each one's next offset, and gives a record with its
 * level's size to the decoder: begin, then step while it returns 1, then pixels() before end or
 * another begin frees them. Records point into the file's bytes, so those must stay in memory
 * until the level is decoded. The colour and alpha images use one libjpeg decompressor in turn.
 * For DDS, the filled DdsInfo drives the level offset and size functions, and the blocks stay
 * compressed.
 */
#include "render/device/textures/texture_files.h"

#include "runtime/core/byteorder.h"
#include "runtime/core/memory.h"

#include <algorithm>
#include <csetjmp>
#include <cstring>

namespace {

// The largest signed 32-bit value, as a limit on width x height x 4: 16384 x 8192 takes 536870912
// bytes and passes, 32768 x 16384 takes 2147483648, one too many.
constexpr std::uint64_t kMaxPixelBytes = 0x7FFFFFFF;

// Returns false so that a check can refuse and give its reason in one statement; a null why drops
// the reason.
bool fail(std::string* why, const std::string& text) {
    if (why) *why = text;
    return false;
}

std::string number(std::uint64_t v) { return std::to_string(v); }

// A maxSide of 0 leaves out the device limit, which is how the level decoder calls it.
bool checkSize(std::uint32_t width, std::uint32_t height, std::uint32_t maxSide, std::string* why) {
    if (!width || !height) return fail(why, "a size of " + number(width) + " x " + number(height));
    if (std::uint64_t{width} * height * 4 > kMaxPixelBytes)
        return fail(why, "a size of " + number(width) + " x " + number(height) + " that does not fit in 32 bits");
    if (maxSide && (width > maxSide || height > maxSide))
        return fail(why, "a size of " + number(width) + " x " + number(height) + " beyond the device's " +
                             number(maxSide));
    return true;
}

}  // namespace

// Stops as soon as the smaller side reaches 0, so 16 x 8 gives 4 (16 x 8, 8 x 4, 4 x 2, 2 x 1),
// one fewer than chainLevelCount. A zero side gives 0.
int fullLevelCount(std::uint32_t width, std::uint32_t height) {
    int n = 0;
    while (width && height) {
        width >>= 1;
        height >>= 1;
        ++n;
    }
    return n;
}

// Follows the larger side alone, since the smaller one stays at 1 once it gets there. Halving
// rounds down: a side of 5 goes 5, 2, 1 and gives 3.
int chainLevelCount(std::uint32_t width, std::uint32_t height) {
    std::uint32_t side = std::max(width, height);
    int n = 1;
    while (side > 1) {
        side >>= 1;
        ++n;
    }
    return n;
}

// ---- PTX ----

bool readPtxHeader(const std::uint8_t* data, std::size_t size, std::uint32_t maxSide, PtxHeader* out, std::string* why) {
    if (!data || size < 16) return fail(why, "a header cut short (" + number(size) + " bytes)");
    out->levels = readU32(data + 4);
    out->width = readU32(data + 8);
    out->height = readU32(data + 12);
    if (!checkSize(out->width, out->height, maxSide, why)) return false;
    const int full = chainLevelCount(out->width, out->height);
    // The count is compared unsigned, so a huge value in the file is refused instead of turning
    // negative.
    if (out->levels < 1 || out->levels > static_cast<std::uint32_t>(full))
        return fail(why, number(out->levels) + " levels, where " + number(out->width) + " x " + number(out->height) +
                             " has 1 to " + number(full));
    return true;
}

bool readPtxRecord(const std::uint8_t* data, std::size_t size, std::size_t offset, PtxRecord* out, std::string* why) {
    // The offset is tested first because size - offset would wrap if it lay past the end; once 20
    // bytes are known to remain, the subtraction of the record header below cannot wrap either.
    if (offset > size || size - offset < 20) return fail(why, "a level record past the end of the file");
    const std::uint8_t* r = data + offset;
    out->offset = offset;
    out->dataSize = readU32(r);
    out->colourSize = readU32(r + 4);
    out->alphaSize = readU32(r + 8);
    if (out->dataSize > size - offset - 20)
        return fail(why, "a level record of " + number(out->dataSize) + " bytes past the end of the file");
    // Added in 64 bits, as two large 32-bit sizes could wrap to a small sum and pass. The images
    // may take less than dataSize.
    if (std::uint64_t{out->colourSize} + out->alphaSize > out->dataSize)
        return fail(why, "a level's images of " + number(out->colourSize) + " and " + number(out->alphaSize) +
                             " bytes in a record of " + number(out->dataSize));
    if (!out->colourSize) return fail(why, "a level without a colour image");
    out->colour = r + 20;
    out->alpha = out->alphaSize ? r + 20 + out->colourSize : nullptr;
    // Steps by dataSize and not by the two image sizes, so spare bytes after the images are
    // skipped. A record at 16 with dataSize 1000, colour 700 and alpha 250 has its colour at 36,
    // its alpha at 736 and the next record at 1036.
    out->next = offset + 20 + out->dataSize;
    return true;
}

// Lets go of any earlier level first, so one decoder can serve level after level. The record is
// copied, but its image pointers still refer to the file's bytes. The JPEG header is checked
// before the buffers are allocated, and decoding_ is set last, so after a failure step() does
// nothing and returns 0.
bool PtxLevelDecoder::begin(const PtxRecord& record, std::uint32_t width, std::uint32_t height, std::string* why) {
    end();
    record_ = record;
    width_ = width;
    height_ = height;
    if (!checkSize(width, height, 0, why)) return false;
    if (!start(record.colour, record.colourSize, false, why)) return false;
    pixels_ = static_cast<std::uint8_t*>(memAlloc(static_cast<std::ptrdiff_t>(std::uint64_t{width} * height * 4)));
    // Three bytes a pixel, enough for an RGB row; a one-component row fills only the first third.
    row_ = static_cast<std::uint8_t*>(memAlloc(static_cast<std::ptrdiff_t>(std::uint64_t{width} * 3)));
    if (!pixels_ || !row_) {
        end();
        return fail(why, "no memory for a level of " + number(width) + " x " + number(height));
    }
    std::memset(pixels_, 0, std::size_t{width} * height * 4);
    // Aims at about 16384 pixels a step: a width of 512 gives 32 rows, and a width above 16384
    // still gets 1, without which step() would never advance.
    rowsPerStep_ = std::max(1u, static_cast<std::uint32_t>(16384.0 / width));
    phase_ = 0;
    decoding_ = true;
    return true;
}

// Reads the JPEG's header and starts it; the frames between setjmp and libjpeg hold no destructors.
bool PtxLevelDecoder::start(const std::uint8_t* jpeg, std::uint32_t size, bool alpha, std::string* why) {
    destroyDecompressor();
    // The error manager must be in place before jpeg_create_decompress, which can already report
    // an error through it.
    cinfo_.err = jpegStdError(&err_);
    // A libjpeg error in the calls below comes back here with a nonzero value. The jump point is
    // good only while this function runs, so step() sets its own.
    if (setjmp(err_.jump)) {
        destroyDecompressor();
        jpegReportError(err_);
        return fail(why, "a level's JPEG that cannot be decoded");
    }
    jpeg_create_decompress(&cinfo_);
    created_ = true;
    jpegMemorySource(&cinfo_, jpeg, size);
    jpeg_read_header(&cinfo_, TRUE);
    const int components = cinfo_.num_components;
    // An alpha image must have 1 component, a colour image 1 or 3. The exact size match also keeps
    // each decoded row within row_ and each row number within pixels_.
    if (cinfo_.image_width != width_ || cinfo_.image_height != height_ || (alpha ? components != 1 : components != 1 && components != 3)) {
        const std::string text = std::string(alpha ? "an alpha" : "a colour") + " JPEG of " + number(cinfo_.image_width) +
                                 " x " + number(cinfo_.image_height) + " with " + number(components) +
                                 " components for a level of " + number(width_) + " x " + number(height_);
        destroyDecompressor();
        return fail(why, text);
    }
    // Output settings go between jpeg_read_header, which sets the defaults, and
    // jpeg_start_decompress, which fixes them. The 1:1 scale makes the output the size of the
    // level.
    cinfo_.out_color_space = components == 3 ? JCS_RGB : JCS_GRAYSCALE;
    cinfo_.scale_num = cinfo_.scale_denom = 1;
    jpeg_start_decompress(&cinfo_);
    return true;
}

// Continues from libjpeg's own scanline counter, so no row position is kept here. A 512 x 100
// level takes 32, 32, 32 and 4 rows; the fourth step returns 0, or 1 when an alpha image follows,
// which then takes four more steps.
int PtxLevelDecoder::step(std::string* why) {
    if (!decoding_) return 0;
    // Set anew on every call, since the frame that set the previous jump point has returned. After
    // an error the buffers stay allocated until end() or the next begin().
    if (setjmp(err_.jump)) {
        destroyDecompressor();
        decoding_ = false;
        jpegReportError(err_);
        if (why) *why = "a level's JPEG that cannot be decoded";
        return -1;
    }
    const std::uint32_t rows = std::min(rowsPerStep_, cinfo_.output_height - cinfo_.output_scanline);
    const int components = cinfo_.output_components;
    for (std::uint32_t k = 0; k < rows; ++k) {
        // Read before jpeg_read_scanlines, which moves the counter on to the next row.
        const std::uint32_t y = cinfo_.output_scanline;
        JSAMPROW row = row_;
        if (jpeg_read_scanlines(&cinfo_, &row, 1) != 1) break;
        std::uint8_t* out = pixels_ + std::size_t{y} * width_ * 4;
        for (std::uint32_t x = 0; x < width_; ++x, out += 4) {
            // The alpha pass writes only the fourth byte and so keeps the colours of the first
            // pass.
            if (phase_ == 1) {
                out[3] = row_[x];
            } else if (components == 3) {
                // libjpeg gives red, green, blue; the level is stored blue first, so the outer two
                // swap places.
                out[0] = row_[3 * x + 2];
                out[1] = row_[3 * x + 1];
                out[2] = row_[3 * x];
                out[3] = 0;
            } else {
                out[0] = out[1] = out[2] = row_[x];
                out[3] = 0;
            }
        }
    }
    if (cinfo_.output_scanline < cinfo_.output_height) return 1;
    // Allowed only once every row has been read; libjpeg treats an earlier call as an error.
    jpeg_finish_decompress(&cinfo_);
    if (phase_ == 0 && record_.alphaSize) {
        // start() destroys the colour decompressor before it creates the one for alpha. If it
        // refuses the image, it has cleaned up already, and only decoding_ is left to clear.
        phase_ = 1;
        // The frame of start() sets its own jump point.
        if (!start(record_.alpha, record_.alphaSize, true, why)) {
            decoding_ = false;
            return -1;
        }
        return 1;
    }
    // Reached after the alpha image, or after the colour image of a level without one. The pixels
    // stay for the caller to read.
    destroyDecompressor();
    decoding_ = false;
    return 0;
}

// The created_ flag makes repeated calls harmless, which begin(), start(), step() and end() rely
// on.
void PtxLevelDecoder::destroyDecompressor() {
    if (created_) jpeg_destroy_decompress(&cinfo_);
    created_ = false;
}

void PtxLevelDecoder::end() {
    destroyDecompressor();
    memFree(pixels_);
    memFree(row_);
    pixels_ = row_ = nullptr;
    decoding_ = false;
}

// ---- DDS ----

bool readDdsHeader(const std::uint8_t* data, std::size_t size, std::uint32_t maxSide, DdsInfo* out, std::string* why) {
    // 108 bytes reach to the end of the pixel format record (76 + 32), so the fixed-offset reads
    // below stay inside the data. The first four bytes are not looked at.
    if (!data || size < 108) return fail(why, "a DDS header cut short (" + number(size) + " bytes)");
    out->headerSize = readU32(data + 4);
    // At least 104, so that the level data, at 4 + headerSize, cannot start inside the pixel
    // format record.
    if (out->headerSize < 104 || out->headerSize > size - 4)
        return fail(why, "a header size of " + number(out->headerSize) + " in " + number(size) + " bytes");
    out->dataStart = 4 + std::size_t{out->headerSize};
    out->height = readU32(data + 12);
    out->width = readU32(data + 16);
    const std::uint32_t mips = readU32(data + 28);
    std::memcpy(out->pixelFormat, data + 76, 32);
    out->fourCC = readU32(data + 84);
    if (!checkSize(out->width, out->height, maxSide, why)) return false;
    const int full = chainLevelCount(out->width, out->height);
    if (mips > static_cast<std::uint32_t>(full))
        return fail(why, number(mips) + " levels, where " + number(out->width) + " x " + number(out->height) + " has " +
                             number(full));
    out->fileLevels = mips ? static_cast<int>(mips) : 1;
    if (out->fourCC == 0x31545844u)  // "DXT1"
        out->blockBytes = 8;
    else if (out->fourCC == 0x33545844u || out->fourCC == 0x35545844u)  // "DXT3", "DXT5"
        out->blockBytes = 16;
    else
        return fail(why, "a pixel format other than DXT1, DXT3 and DXT5");
    // Every level's blocks, as its offset puts them, must lie in the file.
    std::size_t end = 0;
    // Takes the largest end, not the last level's: offsets round sides down to whole blocks and
    // sizes round them up, so an early level can reach furthest. For 6 x 6 in DXT1, level 0 ends
    // at 32 and level 1 at 8 + 8 = 16.
    for (int k = 0; k < out->fileLevels; ++k) end = std::max(end, ddsLevelOffset(*out, k) + ddsLevelBytes(*out, k));
    if (end > size - out->dataStart)
        return fail(why, number(out->fileLevels) + " levels of " + number(end) + " bytes past the end of the file");
    return true;
}

// Sums the levels before k, each side counted in whole blocks and at least one. For 16 x 8 in
// DXT1, level 0 takes 4 x 2 x 8 = 64 bytes and level 1 takes 2 x 1 x 8 = 16, so level 2 starts at
// 80.
std::size_t ddsLevelOffset(const DdsInfo& info, int k) {
    std::size_t offset = 0;
    for (int i = 0; i < k; ++i)
        offset += std::size_t{std::max(1u, levelSize(info.width, i) / 4)} * std::max(1u, levelSize(info.height, i) / 4) *
                  info.blockBytes;
    return offset;
}

// Partly filled blocks count in full: a 4 x 2 level still takes one block.
std::size_t ddsLevelBytes(const DdsInfo& info, int k) {
    const std::uint32_t w = levelSize(info.width, k), h = levelSize(info.height, k);
    return std::size_t{(w + 3) / 4} * ((h + 3) / 4) * info.blockBytes;
}

// ---- Image files for stb_image ----

namespace {

std::string sized(std::uint64_t w, std::uint64_t h, std::uint32_t bits) {
    return number(w) + " x " + number(h) + " at " + number(bits) + " bits";
}

bool checkBmp(const std::uint8_t* d, std::size_t size, std::string* why) {
    if (size < 26) return fail(why, "a BMP header cut short (" + number(size) + " bytes)");
    const std::uint32_t offset = readU32(d + 10);
    const std::uint32_t info = readU32(d + 14);
    std::int64_t width, height;
    std::uint32_t bits, compression = 0;
    // The 12-byte info header holds 16-bit sizes; those of 40 bytes or more hold signed 32-bit
    // ones and a compression field.
    if (info == 12) {
        width = readU16(d + 18);
        height = readU16(d + 20);
        bits = readU16(d + 24);
    } else if (info >= 40) {
        if (size < 54) return fail(why, "a BMP header cut short (" + number(size) + " bytes)");
        width = static_cast<std::int32_t>(readU32(d + 18));
        height = static_cast<std::int32_t>(readU32(d + 22));
        bits = readU16(d + 28);
        compression = readU32(d + 30);
    } else {
        return fail(why, "a BMP info header of " + number(info) + " bytes");
    }
    // Held in 64 bits, so even the lowest 32-bit height can be negated.
    if (height < 0) height = -height;  // rows top first
    if (width <= 0 || height == 0) return fail(why, "a BMP of " + std::to_string(width) + " x " + std::to_string(height));
    if (offset > size) return fail(why, "a BMP whose pixels start at byte " + number(offset) + " of " + number(size));
    // Run-length rows have no size of their own; stb reads the plain and bit-field ones.
    if (compression != 0 && compression != 3 && compression != 6) return true;
    // Rows are padded to a multiple of 4 bytes: 3 pixels of 24 bits are 72 bits, which round up to
    // 12 bytes.
    const std::uint64_t row = (std::uint64_t{bits} * static_cast<std::uint64_t>(width) + 31) / 32 * 4;
    const std::uint64_t need = row * static_cast<std::uint64_t>(height);
    if (need > size - offset)
        return fail(why, "a BMP of " + sized(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height), bits) +
                             " whose rows need " + number(need) + " bytes from byte " + number(offset) + ", in " +
                             number(size) + " bytes");
    return true;
}

// A header as stb_image takes a TGA (it has no magic): colour map type 0 or 1, an image type that
// agrees with it, a size and a pixel size it reads.
bool looksLikeTga(const std::uint8_t* d, std::size_t size) {
    // The second byte alone rules out PNG (0x50), JPEG (0xD8) and DDS (0x44), all above 1.
    if (size < 18 || d[1] > 1) return false;
    const std::uint8_t type = d[2];
    const bool mapped = type == 1 || type == 9;
    if ((d[1] == 1) != mapped) return false;
    if (!mapped && type != 2 && type != 3 && type != 10 && type != 11) return false;
    const std::uint8_t bits = d[16];
    // With a colour map, this is the size of an index into the map, not of a colour.
    if (mapped ? bits != 8 && bits != 16 : bits != 8 && bits != 15 && bits != 16 && bits != 24 && bits != 32) return false;
    return readU16(d + 12) && readU16(d + 14);
}

// Reads the 18-byte header without a size test of its own, so looksLikeTga must have accepted the
// data first.
bool checkTga(const std::uint8_t* d, std::size_t size, std::string* why) {
    const std::uint32_t width = readU16(d + 12), height = readU16(d + 14), bits = d[16];
    // Entry count times entry size in whole bytes: 256 entries of 24 bits take 768.
    const std::uint64_t palette = d[1] ? std::uint64_t{readU16(d + 5)} * ((d[7] + 7u) / 8u) : 0;
    // stb skips the colour map's first-entry count in bytes before the map.
    const std::uint64_t start = 18 + std::uint64_t{d[0]} + (d[1] ? readU16(d + 3) : 0u) + palette;
    const std::uint64_t pixel = (bits + 7) / 8, pixels = std::uint64_t{width} * height;
    if (start > size)
        return fail(why, "a TGA whose pixels would start at byte " + number(start) + " of " + number(size));
    // Types below 9 store plain pixels; 9, 10 and 11 are run-length coded.
    if (d[2] < 9) {
        if (pixels * pixel > size - start)
            return fail(why, "a TGA of " + sized(width, height, bits) + " whose pixels need " + number(pixels * pixel) +
                                 " bytes from byte " + number(start) + ", in " + number(size) + " bytes");
        return true;
    }
    // Each packet takes at least two bytes, so the walk ends within the file.
    std::uint64_t at = start, done = 0;
    while (done < pixels) {
        if (at >= size) break;
        const std::uint8_t head = d[at++];
        const std::uint64_t n = (head & 0x7Fu) + 1u;
        // With the high bit set, one stored pixel repeats n times; otherwise n pixels follow. At
        // 24 bits, a head of 0x83 covers 4 pixels in 4 bytes with the head, and 0x03 covers 4
        // pixels in 13.
        at += head & 0x80 ? pixel : n * pixel;
        done += n;
    }
    // The last packet can carry the position past the end while completing the pixel count, so
    // both are tested. A packet that runs over the pixel count is accepted.
    if (done < pixels || at > size)
        return fail(why, "a run-length TGA of " + sized(width, height, bits) + " whose packets run past the file's " +
                             number(size) + " bytes");
    return true;
}

}  // namespace

bool checkImageFile(const std::uint8_t* data, std::size_t size, std::string* why) {
    if (!data) return fail(why, "no bytes");
    // BMP goes by its two-letter mark; TGA has none, so it is recognised by whether its header
    // fields agree.
    if (size >= 2 && data[0] == 'B' && data[1] == 'M') return checkBmp(data, size, why);
    if (looksLikeTga(data, size)) return checkTga(data, size, why);
    return true;
}
