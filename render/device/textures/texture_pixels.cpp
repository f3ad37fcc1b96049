// Pixel conversion for texture uploads, copies and read-backs: between the kind table's colour
// formats, and DXT blocks, copied as they are or decoded for a device without them.
#include "render/device/textures/texture.h"

#include "runtime/core/byteorder.h"

#include <algorithm>
#include <cstring>

namespace {

// Formats outside these three are handled as plain pixels, where bytesPerPixel decides whether
// they are known.
bool isDxt(GpuFormat f) { return f == kGpuFmtDxt1 || f == kGpuFmtDxt3 || f == kGpuFmtDxt5; }

int bytesPerPixel(GpuFormat f) {
    switch (f) {
    case kGpuFmtA8R8G8B8:
    case kGpuFmtX8R8G8B8:
        return 4;
    case kGpuFmtR8G8B8:
        return 3;
    case kGpuFmtR5G6B5:
    case kGpuFmtX1R5G5B5:
    case kGpuFmtA1R5G5B5:
    case kGpuFmtA4R4G4B4:
    case kGpuFmtX4R4G4B4:
        return 2;
    default:
        // Zero marks a format that cannot be converted, and convertPixels returns false on it. A
        // format added here also needs its case in load and store.
        return 0;
    }
}

// One ARGB word into the destination format.
void store(std::uint8_t* out, GpuFormat f, std::uint32_t argb) {
    const std::uint32_t a = argb >> 24, r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
    switch (f) {
    case kGpuFmtA8R8G8B8:
        writeU32(out, argb);
        break;
    case kGpuFmtX8R8G8B8:
        // The unused byte is written as 0xFF, so the pixel stays opaque if the memory is later
        // read as A8R8G8B8.
        writeU32(out, argb | 0xFF000000u);
        break;
    case kGpuFmtR8G8B8:
        // Blue comes first in memory, matching the byte order of a little-endian colour word; load
        // reads it back the same way.
        out[0] = static_cast<std::uint8_t>(b), out[1] = static_cast<std::uint8_t>(g), out[2] = static_cast<std::uint8_t>(r);
        break;
    case kGpuFmtR5G6B5:
        // The low bits are dropped without rounding: red 255, green 128 and blue 64 become 31, 32
        // and 8, packed as 0xFC08.
        writeU16(out, (r >> 3) << 11 | (g >> 2) << 5 | b >> 3);
        break;
    case kGpuFmtX1R5G5B5:
        writeU16(out, 0x8000 | (r >> 3) << 10 | (g >> 3) << 5 | b >> 3);
        break;
    case kGpuFmtA1R5G5B5:
        // One bit of alpha: 128 and above is opaque, anything below is fully transparent.
        writeU16(out, (a >= 128 ? 0x8000 : 0) | (r >> 3) << 10 | (g >> 3) << 5 | b >> 3);
        break;
    case kGpuFmtA4R4G4B4:
        // Keeps the high nibble of each channel: 0x80FF4020 becomes 0x8F42.
        writeU16(out, (a >> 4) << 12 | (r >> 4) << 8 | (g >> 4) << 4 | b >> 4);
        break;
    case kGpuFmtX4R4G4B4:
        writeU16(out, 0xF000 | (r >> 4) << 8 | (g >> 4) << 4 | b >> 4);
        break;
    default:
        break;
    }
}

std::uint32_t expand565(std::uint32_t c) {
    const std::uint32_t r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
    // Repeating the high bits at the bottom stretches the range fully: 31 gives 248 | 7 = 255,
    // where a bare shift would stop at 248. The alpha byte is left 0 for the callers to fill.
    return ((r << 3) | (r >> 2)) << 16 | ((g << 2) | (g >> 4)) << 8 | ((b << 3) | (b >> 2));
}

// One pixel of the source format as an ARGB word; formats without alpha read as opaque.
std::uint32_t load(const std::uint8_t* in, GpuFormat f) {
    auto five = [](std::uint32_t v) { return (v << 3) | (v >> 2); };
    switch (f) {
    case kGpuFmtA8R8G8B8:
        return readU32(in);
    case kGpuFmtX8R8G8B8:
        return readU32(in) | 0xFF000000u;
    case kGpuFmtR8G8B8:
        return 0xFF000000u | std::uint32_t{in[2]} << 16 | std::uint32_t{in[1]} << 8 | in[0];
    case kGpuFmtR5G6B5:
        return 0xFF000000u | expand565(readU16(in));
    case kGpuFmtX1R5G5B5:
    case kGpuFmtA1R5G5B5: {
        const std::uint32_t c = readU16(in);
        // The single alpha bit becomes 0 or 255; X1R5G5B5 ignores it and is opaque.
        const std::uint32_t a = f == kGpuFmtX1R5G5B5 || (c & 0x8000) ? 0xFFu : 0u;
        return a << 24 | five((c >> 10) & 31) << 16 | five((c >> 5) & 31) << 8 | five(c & 31);
    }
    case kGpuFmtA4R4G4B4:
    case kGpuFmtX4R4G4B4: {
        const std::uint32_t c = readU16(in);
        // Multiplying by 17 repeats the nibble, so 0x8 becomes 0x88 and 0xF becomes 0xFF.
        const std::uint32_t a = f == kGpuFmtX4R4G4B4 ? 0xFFu : (c >> 12) * 17;
        return a << 24 | ((c >> 8) & 15) * 17 << 16 | ((c >> 4) & 15) * 17 << 8 | (c & 15) * 17;
    }
    default:
        return 0;
    }
}

// Weighted mean of each colour channel, rounded down: 255 and 0 with weights 2 and 1 give 510 / 3
// = 170. Alpha comes out 0, so the callers set it.
std::uint32_t mix(std::uint32_t x, std::uint32_t y, int wx, int wy) {
    std::uint32_t out = 0;
    for (int s : {0, 8, 16}) out |= ((((x >> s) & 0xFF) * wx + ((y >> s) & 0xFF) * wy) / (wx + wy)) << s;
    return out;
}

// The 16 ARGB texels of one block, row by row.
void decodeBlock(const std::uint8_t* block, GpuFormat f, std::uint32_t texels[16]) {
    // A DXT1 block is only the 8 colour bytes; in DXT3 and DXT5 those follow 8 bytes of alpha.
    const std::uint8_t* colour = f == kGpuFmtDxt1 ? block : block + 8;
    const std::uint32_t c0 = readU16(colour), c1 = readU16(colour + 2);
    std::uint32_t palette[4] = {expand565(c0) | 0xFF000000u, expand565(c1) | 0xFF000000u, 0, 0};
    // In DXT1 the order of the two end colours picks the mode: c0 > c1 gives four opaque colours,
    // otherwise three and a transparent one. DXT3 and DXT5 use four colours whatever the order.
    if (c0 > c1 || f != kGpuFmtDxt1) {
        palette[2] = mix(palette[0], palette[1], 2, 1) | 0xFF000000u;
        palette[3] = mix(palette[0], palette[1], 1, 2) | 0xFF000000u;
    } else {
        palette[2] = mix(palette[0], palette[1], 1, 1) | 0xFF000000u;
        palette[3] = 0;  // transparent black
    }
    const std::uint32_t bits = readU32(colour + 4);
    // Two bits per texel, with texel 0 in the lowest pair.
    for (int i = 0; i < 16; ++i) texels[i] = palette[(bits >> (2 * i)) & 3];
    if (f == kGpuFmtDxt3) {
        for (int i = 0; i < 16; ++i) {
            // Four bits per texel, low nibble first: texel 5 is the high nibble of block[2].
            const std::uint32_t a = (block[i / 2] >> (4 * (i % 2))) & 0xF;
            texels[i] = (texels[i] & 0xFFFFFF) | (a * 17) << 24;
        }
    } else if (f == kGpuFmtDxt5) {
        const std::uint32_t a0 = block[0], a1 = block[1];
        std::uint32_t alpha[8] = {a0, a1};
        for (int k = 2; k < 8; ++k) {
            // With a0 > a1 the other six values are steps between them: 255 and 0 give 218 at k =
            // 2 and 36 at k = 7. Otherwise there are four steps, then a fixed 0 and 255.
            if (a0 > a1)
                alpha[k] = ((8 - k) * a0 + (k - 1) * a1) / 7;
            else
                alpha[k] = k < 6 ? ((6 - k) * a0 + (k - 1) * a1) / 5 : (k == 6 ? 0 : 255);
        }
        // Sixteen 3-bit indices take 48 bits, and some straddle bytes, so the six bytes are
        // gathered into one 64-bit value first.
        std::uint64_t abits = 0;
        for (int k = 0; k < 6; ++k) abits |= static_cast<std::uint64_t>(block[2 + k]) << (8 * k);
        for (int i = 0; i < 16; ++i) texels[i] = (texels[i] & 0xFFFFFF) | alpha[(abits >> (3 * i)) & 7] << 24;
    }
}

}  // namespace

// Width and rows count pixels even for DXT, but a DXT pitch is the bytes in one row of blocks.
// Returns false before writing anything if a format is unknown or the conversion would have to
// compress to DXT.
bool convertPixels(const void* source, int sourcePitch, GpuFormat sourceFormat, void* destination,
                   int destinationPitch, GpuFormat destinationFormat, std::uint32_t width, std::uint32_t rows) {
    const auto* src = static_cast<const std::uint8_t*>(source);
    auto* dst = static_cast<std::uint8_t*>(destination);
    if (isDxt(sourceFormat)) {
        const std::uint32_t blockBytes = sourceFormat == kGpuFmtDxt1 ? 8 : 16;
        const std::uint32_t blocksAcross = (width + 3) / 4, blockRows = (rows + 3) / 4;
        if (destinationFormat == sourceFormat) {
            for (std::uint32_t by = 0; by < blockRows; ++by)
                std::memcpy(dst + std::size_t{by} * destinationPitch, src + std::size_t{by} * sourcePitch,
                            std::size_t{blocksAcross} * blockBytes);
            return true;
        }
        const int bpp = bytesPerPixel(destinationFormat);
        if (!bpp) return false;
        for (std::uint32_t by = 0; by < blockRows; ++by)
            for (std::uint32_t bx = 0; bx < blocksAcross; ++bx) {
                std::uint32_t texels[16];
                decodeBlock(src + std::size_t{by} * sourcePitch + std::size_t{bx} * blockBytes, sourceFormat, texels);
                for (std::uint32_t i = 0; i < 16; ++i) {
                    const std::uint32_t x = bx * 4 + i % 4, y = by * 4 + i / 4;
                    // Edge blocks decode to a full 16 texels, but only those inside the image are
                    // stored. At width 6 the second block writes columns 4 and 5 and drops 6 and
                    // 7.
                    if (x < width && y < rows)
                        store(dst + std::size_t{y} * destinationPitch + std::size_t{x} * bpp, destinationFormat, texels[i]);
                }
            }
        return true;
    }
    const int from = bytesPerPixel(sourceFormat), bpp = bytesPerPixel(destinationFormat);
    if (!from || !bpp) return false;
    for (std::uint32_t y = 0; y < rows; ++y) {
        const std::uint8_t* in = src + std::size_t{y} * sourcePitch;
        std::uint8_t* out = dst + std::size_t{y} * destinationPitch;
        // Each pixel passes through an ARGB word, even between equal formats, so load and store
        // need one case per format and not one per pair.
        for (std::uint32_t x = 0; x < width; ++x)
            store(out + std::size_t{x} * bpp, destinationFormat, load(in + std::size_t{x} * from, sourceFormat));
    }
    return true;
}
