/*
 * Turns an image of 32-bit ARGB texels into the bytes of a texture file, returned as a string:
 * level-coded JPEG (PTX), DDS, BMP or TGA. For PTX, the levels are compressed one by one, gathered
 * in a PtxWriter from the smallest to the largest, and laid out by build. For DDS, the image is
 * cut into blocks of 4 x 4 texels, with the smaller levels made on the way. Both paths shrink
 * images with halveImage and write numbers low byte first, whatever the byte order of the machine.
 */
#include "tools/texture_writer.h"

#include "runtime/media/jpeg.h"

#include <algorithm>
#include <cstring>

namespace {

void putU32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void putU16(std::string& out, std::uint32_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}

std::uint32_t channelOf(std::uint32_t argb, int shift) { return (argb >> shift) & 0xFF; }

// Puts a JpegImage head and the rows into one buffer, since the encoder takes the pixels from
// behind the head; the head carries the whole record's size and the offset at which the rows
// start. An empty string means that compression failed.
std::string compress(std::uint32_t format, std::uint32_t width, std::uint32_t height,
                     const std::vector<std::uint8_t>& rows, int quality) {
    std::vector<std::uint8_t> record(sizeof(JpegImage) + rows.size());
    JpegImage head{format, static_cast<std::uint32_t>(record.size()), width, height, sizeof(JpegImage)};
    std::memcpy(record.data(), &head, sizeof head);
    std::memcpy(record.data() + sizeof head, rows.data(), rows.size());
    const auto* image = reinterpret_cast<const JpegImage*>(record.data());
    // The bound sizes the output buffer, and saveJpeg gets the size by pointer, so the string is
    // cut to that value afterwards.
    int size = saveJpegBound(image);
    if (size <= 0) return {};
    std::string out(static_cast<std::size_t>(size), '\0');
    if (saveJpeg(out.data(), &size, image, quality) != 0) return {};
    out.resize(static_cast<std::size_t>(size));
    return out;
}

}  // namespace

// Averages each channel, alpha included, over 2 x 2 texels. Sides are halved rounding down but
// stay at least 1, so a 5 x 1 image becomes 2 x 1 and its fifth column is not read.
TextureImage halveImage(const TextureImage& image) {
    TextureImage out;
    out.width = std::max(1u, image.width / 2);
    out.height = std::max(1u, image.height / 2);
    out.pixels.resize(static_cast<std::size_t>(out.width) * out.height);
    for (std::uint32_t y = 0; y < out.height; ++y)
        for (std::uint32_t x = 0; x < out.width; ++x) {
            std::uint32_t sum[4] = {0, 0, 0, 0}, n = 0;
            for (std::uint32_t dy = 0; dy < 2; ++dy)
                for (std::uint32_t dx = 0; dx < 2; ++dx) {
                    // The clamp matters for a side of 1, where the second sample would lie outside
                    // and the one texel is counted twice instead.
                    const std::uint32_t sx = std::min(2 * x + dx, image.width - 1);
                    const std::uint32_t sy = std::min(2 * y + dy, image.height - 1);
                    const std::uint32_t p = image.at(sx, sy);
                    for (int c = 0; c < 4; ++c) sum[c] += channelOf(p, 8 * c);
                    ++n;
                }
            std::uint32_t p = 0;
            // Adding n / 2 rounds to nearest: a sum of 7 over 4 texels gives (7 + 2) / 4 = 2,
            // where plain division would give 1 and darken each further level.
            for (int c = 0; c < 4; ++c) p |= ((sum[c] + n / 2) / n) << (8 * c);
            out.pixels[static_cast<std::size_t>(y) * out.width + x] = p;
        }
    return out;
}

// Grey output takes the green channel alone, not a weighted mean; otherwise the bytes go out as
// red, green, blue.
std::string jpegOfColour(const TextureImage& image, int quality, bool grey) {
    std::vector<std::uint8_t> rows;
    for (std::uint32_t p : image.pixels) {
        if (grey) {
            rows.push_back(static_cast<std::uint8_t>(channelOf(p, 8)));
        } else {
            rows.push_back(static_cast<std::uint8_t>(channelOf(p, 16)));
            rows.push_back(static_cast<std::uint8_t>(channelOf(p, 8)));
            rows.push_back(static_cast<std::uint8_t>(channelOf(p, 0)));
        }
    }
    return compress(grey ? kJpegGrey : kJpegRgb, image.width, image.height, rows, quality);
}

std::string jpegOfAlpha(const TextureImage& image, int quality) {
    std::vector<std::uint8_t> rows;
    for (std::uint32_t p : image.pixels) rows.push_back(static_cast<std::uint8_t>(channelOf(p, 24)));
    return compress(kJpegGrey, image.width, image.height, rows, quality);
}

// Levels are stored in call order, and build takes the last one as the largest, so add them from
// the smallest up.
PtxWriter& PtxWriter::level(const std::string& colourJpeg, const std::string& alphaJpeg, std::uint32_t width,
                            std::uint32_t height) {
    levels_.push_back({colourJpeg, alphaJpeg, width, height});
    return *this;
}

// The chain is made from the largest down, then walked backwards to suit level: an 8 x 8 image
// with 3 levels is added as 2 x 2, 4 x 4, 8 x 8. Without alpha the second stream is empty and
// build records its size as 0.
PtxWriter& PtxWriter::levelsOf(const TextureImage& image, int levels, bool alpha, int quality) {
    std::vector<TextureImage> chain{image};
    for (int i = 1; i < levels; ++i) chain.push_back(halveImage(chain.back()));
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        level(jpegOfColour(*it, quality), alpha ? jpegOfAlpha(*it, quality) : std::string(), it->width, it->height);
    return *this;
}

// Replaces the count and size that build would take from the levels; the levels themselves are
// still written as added, so the two may differ.
PtxWriter& PtxWriter::header(std::uint32_t levels, std::uint32_t width, std::uint32_t height) {
    header_ = true;
    count_ = levels;
    width_ = width;
    height_ = height;
    return *this;
}

// Four bytes of magic, then level count, width and height, then for each level five numbers
// followed by its colour and alpha streams. The first of the five is the sum of the two stream
// sizes. With no levels and no header call, the count and size are 0.
std::string PtxWriter::build() const {
    std::string out = "PTX1";
    const Level* largest = levels_.empty() ? nullptr : &levels_.back();
    putU32(out, header_ ? count_ : static_cast<std::uint32_t>(levels_.size()));
    putU32(out, header_ ? width_ : largest ? largest->width : 0);
    putU32(out, header_ ? height_ : largest ? largest->height : 0);
    for (const Level& l : levels_) {
        putU32(out, static_cast<std::uint32_t>(l.colour.size() + l.alpha.size()));
        putU32(out, static_cast<std::uint32_t>(l.colour.size()));
        putU32(out, static_cast<std::uint32_t>(l.alpha.size()));
        putU32(out, l.width);
        putU32(out, l.height);
        out += l.colour;
        out += l.alpha;
    }
    return out;
}

// ---- DDS ----

namespace {

// Keeps the top 5, 6 and 5 bits: 0xFFFF8040 gives 31, 32 and 8, packed as 0xFC08.
std::uint32_t to565(std::uint32_t argb) {
    return (channelOf(argb, 16) >> 3) << 11 | (channelOf(argb, 8) >> 2) << 5 | channelOf(argb, 0) >> 3;
}

// Repeats the high bits in the low ones so that the range stays full: 31 becomes 248 | 7 = 255,
// not 248.
std::uint32_t from565(std::uint32_t c) {
    const std::uint32_t r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
    return 0xFF000000u | ((r << 3) | (r >> 2)) << 16 | ((g << 2) | (g >> 4)) << 8 | ((b << 3) | (b >> 2));
}

// Squared distance over blue, green and red; alpha is left out because it has a block of its own.
int distance(std::uint32_t a, std::uint32_t b) {
    int d = 0;
    for (int s : {0, 8, 16}) {
        const int x = static_cast<int>(channelOf(a, s)) - static_cast<int>(channelOf(b, s));
        d += x * x;
    }
    return d;
}

std::uint32_t mix(std::uint32_t a, std::uint32_t b, int wa, int wb) {
    std::uint32_t out = 0xFF000000u;
    for (int s : {0, 8, 16}) out |= ((channelOf(a, s) * wa + channelOf(b, s) * wb) / (wa + wb)) << s;
    return out;
}

// The colour part of a block: two 565 endpoints (the brightest and darkest texels, first above the
// second so that four colours are used) and a 2-bit index a texel.
void colourBlock(std::string& out, const std::uint32_t texels[16]) {
    // The weights 3, 6 and 1 are not divided out, as the sums are only compared with each other.
    auto luma = [](std::uint32_t p) { return channelOf(p, 16) * 3 + channelOf(p, 8) * 6 + channelOf(p, 0); };
    std::uint32_t hi = texels[0], lo = texels[0];
    for (int i = 1; i < 16; ++i) {
        if (luma(texels[i]) > luma(hi)) hi = texels[i];
        if (luma(texels[i]) < luma(lo)) lo = texels[i];
    }
    std::uint32_t c0 = to565(hi), c1 = to565(lo);
    // Brightness and the packed number can disagree: pure green (0x07E0) is brighter than pure red
    // (0xF800) but smaller as a number. Swapping is harmless here because the indices are chosen
    // later, from the final palette.
    if (c0 < c1) std::swap(c0, c1);
    putU16(out, c0);
    putU16(out, c1);
    std::uint32_t palette[4] = {from565(c0), from565(c1), 0, 0};
    // Equal endpoints make DXT1 decoders use three colours and read index 3 as transparent black.
    // All four entries are then the same, and the strict comparison below keeps index 0, so index
    // 3 is not chosen.
    if (c0 > c1) {
        palette[2] = mix(palette[0], palette[1], 2, 1);
        palette[3] = mix(palette[0], palette[1], 1, 2);
    } else {
        palette[2] = mix(palette[0], palette[1], 1, 1);
        palette[3] = palette[2];
    }
    std::uint32_t bits = 0;
    for (int i = 0; i < 16; ++i) {
        int best = 0;
        for (int k = 1; k < 4; ++k)
            if (distance(texels[i], palette[k]) < distance(texels[i], palette[best])) best = k;
        // The first texel takes the lowest two bits, the last one the highest.
        bits |= static_cast<std::uint32_t>(best) << (2 * i);
    }
    putU32(out, bits);
}

// Writes 8 bytes either way. The explicit form keeps the top four bits of each alpha, four texels
// to a 16-bit word, so 0x80 is stored as 8; the other form stores the largest and smallest alpha
// and a 3-bit index a texel.
void alphaBlock(std::string& out, const std::uint32_t texels[16], bool explicitAlpha) {
    if (explicitAlpha) {
        for (int i = 0; i < 16; i += 4) {
            std::uint32_t v = 0;
            for (int k = 0; k < 4; ++k) v |= (channelOf(texels[i + k], 24) >> 4) << (4 * k);
            putU16(out, v);
        }
        return;
    }
    std::uint32_t a0 = 0, a1 = 255;
    for (int i = 0; i < 16; ++i) {
        a0 = std::max(a0, channelOf(texels[i], 24));
        a1 = std::min(a1, channelOf(texels[i], 24));
    }
    if (a0 < a1) std::swap(a0, a1);
    out.push_back(static_cast<char>(a0));
    out.push_back(static_cast<char>(a1));
    std::uint64_t bits = 0;
    for (int i = 0; i < 16; ++i) {
        const std::uint32_t a = channelOf(texels[i], 24);
        int best = 0, bestD = 1 << 30;
        // Codes 0 and 1 are the ends and 2 to 7 the steps between: for 255 and 0, code 2 is 6 *
        // 255 / 7 = 218 and code 7 is 36. When both ends are equal, decoders read codes 6 and 7 as
        // 0 and 255, but the first match wins and code 0 is used.
        for (int k = 0; k < 8; ++k) {
            const int value = k == 0 ? static_cast<int>(a0)
                              : k == 1 ? static_cast<int>(a1)
                                       : static_cast<int>(((8 - k) * a0 + (k - 1) * a1) / 7);
            const int d = std::abs(value - static_cast<int>(a));
            if (d < bestD) bestD = d, best = k;
        }
        bits |= static_cast<std::uint64_t>(best) << (3 * i);
    }
    // Sixteen indices of 3 bits fill 48 bits, hence six bytes.
    for (int k = 0; k < 6; ++k) out.push_back(static_cast<char>((bits >> (8 * k)) & 0xFF));
}

}  // namespace

// A code other than DXT1 and DXT3 gets DXT5 blocks, whatever name goes into the header. The
// header's mip count is mipCount, while levels says how many are really written, largest first.
std::string ddsOf(const TextureImage& image, const char* fourCC, int levels, std::uint32_t mipCount) {
    const bool dxt1 = std::strcmp(fourCC, "DXT1") == 0;
    const bool dxt3 = std::strcmp(fourCC, "DXT3") == 0;
    std::string out = "DDS ";
    std::string header(124, '\0');
    // Offsets count from the start of the 124-byte header, after the four bytes of magic.
    auto set = [&](int at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) header[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    set(0, 124);
    set(4, 0x1 | 0x2 | 0x4 | 0x1000 | 0x20000 | 0x80000);  // caps, height, width, pixel format, mip count, linear size
    set(8, image.height);
    set(12, image.width);
    set(24, mipCount);
    set(72, 32);      // pixel format: size
    set(76, 0x4);     // its flags: a four-character code
    std::memcpy(&header[80], fourCC, 4);
    set(104, 0x1000 | 0x400000 | 0x8);  // texture, mipmap, complex
    out += header;
    TextureImage level = image;
    for (int l = 0; l < levels; ++l) {
        // A level narrower or lower than 4 still takes one whole block; in a 2 x 2 level the clamp
        // repeats the last column and row to fill it.
        for (std::uint32_t by = 0; by < std::max(1u, level.height / 4); ++by)
            for (std::uint32_t bx = 0; bx < std::max(1u, level.width / 4); ++bx) {
                std::uint32_t texels[16];
                for (int i = 0; i < 16; ++i)
                    texels[i] = level.at(std::min(bx * 4 + i % 4, level.width - 1), std::min(by * 4 + i / 4, level.height - 1));
                // The alpha half must come before the colour half, making 16 bytes a block; DXT1
                // has the 8 colour bytes alone.
                if (!dxt1) alphaBlock(out, texels, dxt3);
                colourBlock(out, texels);
            }
        level = halveImage(level);
    }
    return out;
}

std::string bmpOf(const TextureImage& image) {
    // Rows are padded to a multiple of 4 bytes: a width of 5 needs 15 bytes and takes 16.
    const std::uint32_t row = (image.width * 3 + 3) / 4 * 4;
    std::string out = "BM";
    putU32(out, 54 + row * image.height);
    putU32(out, 0);
    putU32(out, 54);
    putU32(out, 40);
    putU32(out, image.width);
    putU32(out, image.height);
    putU16(out, 1);
    putU16(out, 24);
    for (int k = 0; k < 6; ++k) putU32(out, 0);  // no compression; sizes and palette counts unused
    // A positive height means that the bottom row comes first. The test before the decrement lets
    // the unsigned counter stop after row 0.
    for (std::uint32_t y = image.height; y-- > 0;) {
        for (std::uint32_t x = 0; x < image.width; ++x)
            for (int k = 0; k < 3; ++k) out.push_back(static_cast<char>(image.at(x, y) >> (8 * k)));
        out.append(row - image.width * 3, '\0');
    }
    return out;
}

// Rows go bottom first, as the origin bits in byte 17 are left at 0. The width and height fields
// hold 16 bits each.
std::string tgaOf(const TextureImage& image, bool rle) {
    std::string out(18, '\0');
    out[2] = static_cast<char>(rle ? 10 : 2);
    out[12] = static_cast<char>(image.width), out[13] = static_cast<char>(image.width >> 8);
    out[14] = static_cast<char>(image.height), out[15] = static_cast<char>(image.height >> 8);
    out[16] = 32;
    out[17] = 8;  // alpha bits
    for (std::uint32_t y = image.height; y-- > 0;)
        for (std::uint32_t x = 0; x < image.width;) {
            std::uint32_t n = 1;
            // A run stays within its row and holds at most 128 texels, since the packet byte keeps
            // n - 1 in seven bits: 300 equal texels become runs of 128, 128 and 44. A lone texel
            // is a run of 1; without rle, n stays 1 and no packet byte is written.
            if (rle)
                while (x + n < image.width && n < 128 && image.at(x + n, y) == image.at(x, y)) ++n;
            if (rle) out.push_back(static_cast<char>(0x80 | (n - 1)));
            putU32(out, image.at(x, y));
            x += n;
        }
    return out;
}
