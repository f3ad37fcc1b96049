// render/device: the small vector arithmetic the drawers build their corners with, and the write
// of one sprite vertex. Not for use outside the drawers.
#pragma once

#include "render/device/drawers/drawers.h"

namespace drawer_detail {

struct V {
    float x, y, z;
};
inline V operator+(V a, V b) { return V{a.x + b.x, a.y + b.y, a.z + b.z}; }
inline V operator-(V a, V b) { return V{a.x - b.x, a.y - b.y, a.z - b.z}; }
inline V operator-(V a) { return V{-a.x, -a.y, -a.z}; }
inline V operator*(float k, V a) { return V{k * a.x, k * a.y, k * a.z}; }
inline float dot(V a, V b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline V of(const Vector3& v) { return V{v.x, v.y, v.z}; }
inline V scaled10(const Vector3& p) { return V{10.0f * p.x, 10.0f * p.y, 10.0f * p.z}; }

inline void put(SpriteVertex*& out, V p, std::uint32_t colour, float s, float t) {
    *out++ = SpriteVertex{p.x, p.y, p.z, colour, s, t};
}

// The colour with its alpha byte replaced by a value clamped to 0..255 (truncated).
inline std::uint32_t withAlpha(std::uint32_t colour, float alpha) {
    std::uint32_t a = alpha <= 0.0f ? 0u : alpha >= 255.0f ? 255u : static_cast<std::uint32_t>(alpha);
    return (colour & 0x00FFFFFFu) | a << 24;
}

}  // namespace drawer_detail
