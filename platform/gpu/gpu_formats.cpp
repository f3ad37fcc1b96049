// Formats: what a vertex format takes in memory, what a pixel of a surface format holds.
#include "platform/gpu/gpu_local.h"

#include <cstring>

// Sizes the data the back ends work with: the bytes of a vertex, the vertices of a draw, the rows
// and pitch of a surface level, and single pixels as ARGB. gpuFormatInfo is the one table of texel
// sizes, and gpuFormatPitch and gpuFormatRows derive memory layout from it. gpuReadPixel and
// gpuWritePixel convert through 32-bit ARGB for the formats gpuPixelFormatReadable accepts. No
// function keeps state, and unsupported input yields 0, null or no write, except that
// gpuFormatRows returns the height unchanged.
std::uint32_t gpuFvfStride(std::uint32_t fvf) {
    std::uint32_t size;
    switch (fvf & kGpuFvfPositionMask) {
    case kGpuFvfXyz: size = 12; break;
    case kGpuFvfXyzRhw: size = 16; break;
    case kGpuFvfXyzB1: size = 16; break;
    case kGpuFvfXyzB2: size = 20; break;
    case kGpuFvfXyzB3: size = 24; break;
    case kGpuFvfXyzB4: size = 28; break;
    case kGpuFvfXyzB5: size = 32; break;
    default: return 0;
    }
    if (fvf & kGpuFvfNormal) size += 12;
    if (fvf & kGpuFvfPSize) size += 4;
    if (fvf & kGpuFvfDiffuse) size += 4;
    if (fvf & kGpuFvfSpecular) size += 4;
    std::uint32_t sets = (fvf & kGpuFvfTexCountMask) >> kGpuFvfTexCountShift;
    // Each set has a two-bit size code from bit 16 up, so eight sets use up the 32 bits; a ninth
    // would shift by 32, which is undefined.
    if (sets > 8) return 0;
    static constexpr std::uint32_t kSetBytes[4] = {8, 12, 16, 4};
    // Position, normal, diffuse and one set of code 0 add up to 12 + 12 + 4 + 8 = 36 bytes.
    for (std::uint32_t i = 0; i < sets; ++i) size += kSetBytes[(fvf >> (16 + 2 * i)) & 3];
    return size;
}

std::uint32_t gpuPrimitiveVertexCount(GpuPrimitiveType type, std::uint32_t count) {
    switch (type) {
    case kGpuPtPointList: return count;
    case kGpuPtLineList: return count * 2;
    case kGpuPtLineStrip: return count + 1;
    case kGpuPtTriangleList: return count * 3;
    // The first triangle takes three vertices and each later one adds a single vertex, so 4
    // triangles need 6.
    case kGpuPtTriangleStrip:
    case kGpuPtTriangleFan: return count + 2;
    }
    return 0;
}

const GpuFormatInfo* gpuFormatInfo(GpuFormat format) {
    // Static storage keeps the returned pointers valid for the whole run, and callers never free
    // them.
    static constexpr GpuFormatInfo k32 = {4, false, false, false}, k32a = {4, false, false, true},
                                   k24 = {3, false, false, false}, k16 = {2, false, false, false},
                                   k16a = {2, false, false, true}, k8 = {1, false, false, false},
                                   k8a = {1, false, false, true}, kDxt1 = {8, true, false, true},
                                   kDxt = {16, true, false, true}, kD16 = {2, false, true, false},
                                   kD32 = {4, false, true, false};
    switch (format) {
    case kGpuFmtA8R8G8B8: return &k32a;
    case kGpuFmtX8R8G8B8: return &k32;
    case kGpuFmtR8G8B8: return &k24;
    case kGpuFmtR5G6B5:
    case kGpuFmtX1R5G5B5:
    case kGpuFmtX4R4G4B4:
    case kGpuFmtV8U8: return &k16;
    case kGpuFmtA1R5G5B5:
    case kGpuFmtA4R4G4B4: return &k16a;
    case kGpuFmtL8: return &k8;
    case kGpuFmtA8: return &k8a;
    case kGpuFmtDxt1: return &kDxt1;
    case kGpuFmtDxt2:
    case kGpuFmtDxt3:
    case kGpuFmtDxt4:
    case kGpuFmtDxt5: return &kDxt;
    case kGpuFmtD16Lockable:
    case kGpuFmtD16:
    case kGpuFmtD15S1: return &kD16;
    case kGpuFmtD32:
    case kGpuFmtD24S8:
    case kGpuFmtD24X8:
    case kGpuFmtD24X4S4: return &kD32;
    default: return nullptr;
    }
}

std::uint32_t gpuFormatPitch(GpuFormat format, std::uint32_t width) {
    const GpuFormatInfo* info = gpuFormatInfo(format);
    if (!info) return 0;
    // Partial blocks count as whole ones: a DXT1 row 5 wide takes 2 blocks, 16 bytes. Rows get no
    // alignment padding.
    return info->block ? ((width + 3) / 4) * info->bytes : width * info->bytes;
}

std::uint32_t gpuFormatRows(GpuFormat format, std::uint32_t height) {
    const GpuFormatInfo* info = gpuFormatInfo(format);
    return info && info->block ? (height + 3) / 4 : height;
}

// Keep this list in step with the switches of gpuReadPixel and gpuWritePixel.
bool gpuPixelFormatReadable(GpuFormat format) {
    switch (format) {
    case kGpuFmtA8R8G8B8:
    case kGpuFmtX8R8G8B8:
    case kGpuFmtR8G8B8:
    case kGpuFmtR5G6B5:
    case kGpuFmtX1R5G5B5:
    case kGpuFmtA1R5G5B5:
    case kGpuFmtA4R4G4B4:
    case kGpuFmtX4R4G4B4: return true;
    default: return false;
    }
}

namespace {
// Widens an n-bit channel to 8 bits, the top bits repeated below.
std::uint32_t widen(std::uint32_t v, int bits) {
    // Full scale stays full scale: 31 in five bits gives 248 | 7 = 255, and 16 gives 128 | 4 =
    // 132.
    return bits == 4 ? v * 17 : bits == 5 ? (v << 3 | v >> 2) : bits == 6 ? (v << 2 | v >> 4) : v ? 255 : 0;
}
}  // namespace

std::uint32_t gpuReadPixel(GpuFormat format, const std::uint8_t* p) {
    std::uint32_t v = 0;
    switch (format) {
    case kGpuFmtA8R8G8B8: std::memcpy(&v, p, 4); return v;
    // The unused top byte may hold anything, so alpha is forced to opaque.
    case kGpuFmtX8R8G8B8: std::memcpy(&v, p, 4); return v | 0xFF000000u;
    case kGpuFmtR8G8B8: return 0xFF000000u | p[2] << 16 | p[1] << 8 | p[0];
    default: break;
    }
    std::uint16_t s;
    // Every format not handled above gets here, so p must have two readable bytes even when the
    // result is 0.
    std::memcpy(&s, p, 2);
    switch (format) {
    case kGpuFmtR5G6B5:
        // For 0x8410 the fields are 16, 32 and 16, which widen to 132, 130 and 132.
        return 0xFF000000u | widen(s >> 11, 5) << 16 | widen(s >> 5 & 63, 6) << 8 | widen(s & 31, 5);
    case kGpuFmtX1R5G5B5:
    case kGpuFmtA1R5G5B5: {
        std::uint32_t a = format == kGpuFmtX1R5G5B5 || (s & 0x8000) ? 255u : 0u;
        return a << 24 | widen(s >> 10 & 31, 5) << 16 | widen(s >> 5 & 31, 5) << 8 | widen(s & 31, 5);
    }
    case kGpuFmtA4R4G4B4:
    case kGpuFmtX4R4G4B4: {
        std::uint32_t a = format == kGpuFmtX4R4G4B4 ? 255u : widen(s >> 12, 4);
        return a << 24 | widen(s >> 8 & 15, 4) << 16 | widen(s >> 4 & 15, 4) << 8 | widen(s & 15, 4);
    }
    default: return 0;
    }
}

// Low bits are dropped, not rounded: 200 in five bits is stored as 25 and reads back as 206.
void gpuWritePixel(GpuFormat format, std::uint8_t* p, std::uint32_t argb) {
    std::uint32_t a = argb >> 24, r = argb >> 16 & 255, g = argb >> 8 & 255, b = argb & 255;
    std::uint16_t s;
    switch (format) {
    case kGpuFmtA8R8G8B8:
    case kGpuFmtX8R8G8B8: std::memcpy(p, &argb, 4); return;
    case kGpuFmtR8G8B8: p[0] = static_cast<std::uint8_t>(b), p[1] = static_cast<std::uint8_t>(g),
                        p[2] = static_cast<std::uint8_t>(r); return;
    case kGpuFmtR5G6B5: s = static_cast<std::uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | b >> 3); break;
    case kGpuFmtX1R5G5B5:
    // Alpha becomes one bit, set from 128 up; gpuReadPixel ignores that bit for X1R5G5B5.
    case kGpuFmtA1R5G5B5: s = static_cast<std::uint16_t>((a >= 128 ? 0x8000 : 0) | (r >> 3) << 10 | (g >> 3) << 5 | b >> 3); break;
    case kGpuFmtA4R4G4B4:
    case kGpuFmtX4R4G4B4: s = static_cast<std::uint16_t>((a >> 4) << 12 | (r >> 4) << 8 | (g >> 4) << 4 | b >> 4); break;
    // Returning here leaves p untouched and keeps the unset s from being copied.
    default: return;
    }
    std::memcpy(p, &s, 2);
}
