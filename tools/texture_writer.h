// Writes texture files for test fixtures, fuzz seeds and the default data: the engine's own
// level-coded JPEG format (".ptx"), DDS files with DXT1, DXT3 or DXT5 levels, and the BMP and TGA
// image files that the image loader reads.
//
// PTX layout (little-endian): u32 (not read; we write "PTX1"), u32 level count, u32 width and u32
// height of the largest level, then one record a level, smallest first: {u32 dataSize (bytes after
// this 20-byte header), u32 colourSize, u32 alphaSize (0: none), u32 level width, u32 level height
// (both not read by the engine)}, the colour JPEG (RGB, or grey), the alpha JPEG (grey).
//
// Images are rows of 0xAARRGGBB, top row first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TextureImage {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint32_t> pixels;  // 0xAARRGGBB

    std::uint32_t at(std::uint32_t x, std::uint32_t y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// The next smaller level: each side halved (at least 1), each texel the mean of its 2 x 2 block.
TextureImage halveImage(const TextureImage& image);
// A JPEG of the image's colour (3 components, or 1 when grey) or of its alpha (1 component), at
// quality; empty when libjpeg refuses.
std::string jpegOfColour(const TextureImage& image, int quality, bool grey = false);
std::string jpegOfAlpha(const TextureImage& image, int quality);

class PtxWriter {
public:
    // One level record as given (a fixture can make a damaged one on purpose).
    PtxWriter& level(const std::string& colourJpeg, const std::string& alphaJpeg, std::uint32_t width,
                     std::uint32_t height);
    // levels levels of image, the image itself the largest; with alpha each level gets its alpha JPEG.
    PtxWriter& levelsOf(const TextureImage& image, int levels, bool alpha, int quality = 90);
    // The header's level count, width and height; by default the records' count and the largest
    // record's size.
    PtxWriter& header(std::uint32_t levels, std::uint32_t width, std::uint32_t height);
    std::string build() const;

private:
    struct Level {
        std::string colour, alpha;
        std::uint32_t width, height;
    };
    std::vector<Level> levels_;  // smallest first
    bool header_ = false;
    std::uint32_t count_ = 0, width_ = 0, height_ = 0;
};

// A DDS file of image in fourCC "DXT1", "DXT3" or "DXT5" with levels mip levels (the header says
// mipCount, which may differ to make a damaged file), largest first, each block coded from its
// texels by a simple endpoint fit.
std::string ddsOf(const TextureImage& image, const char* fourCC, int levels, std::uint32_t mipCount);

// A 24-bit BMP of the image's colour: a 14-byte file header, a 40-byte info header, then the rows
// bottom first, each padded to 4 bytes.
std::string bmpOf(const TextureImage& image);
// A 32-bit TGA (image type 2, or 10 when rle: run-length packets, a run for each row's repeats),
// rows bottom first, the pixels as blue, green, red, alpha bytes.
std::string tgaOf(const TextureImage& image, bool rle = false);
