// What a render instance answers about itself for its batches: a record whose flag word asks for
// answers and, filled by RenderInstance::query, says which ones it holds.
#pragma once

#include "runtime/math/matrix.h"

#include <cstdint>

inline constexpr std::uint32_t kQueryText = 0x1;
inline constexpr std::uint32_t kQueryAlignment = 0x2;
inline constexpr std::uint32_t kQueryColour = 0x4;
inline constexpr std::uint32_t kQueryColourAgain = 0x8;
inline constexpr std::uint32_t kQueryScreenPosition = 0x10;
inline constexpr std::uint32_t kQueryWorld = 0x20;
inline constexpr std::uint32_t kQueryInvisible = 0x40;  // the batch's own answer
inline constexpr std::uint32_t kQueryLightSetKey = 0x80;
inline constexpr std::uint32_t kQueryTextScale = 0x100;
inline constexpr std::uint32_t kQueryParticles = 0x1000;  // also the receiving plane
inline constexpr std::uint32_t kQueryTrail = 0x2000;
inline constexpr std::uint32_t kQueryWeldSeam = 0x4000;

struct InstanceQuery {
    std::uint32_t flags = 0;
    const char* text = nullptr;
    std::int32_t alignment = 0;
    std::uint32_t colour = 0xFFFFFFFFu;
    std::uint32_t colourAgain = 0xFFFFFFFFu;
    float screen[2] = {0, 0};
    Matrix44 world;
    std::uint32_t invisible = 0;
    std::uint32_t lightSetKey = 0;
    float textScale = 1.0f;
    void* particles = nullptr;
    float groundPlane[4] = {0, 1, 0, 0};
    void* trail = nullptr;
    void* weldSeam = nullptr;

    InstanceQuery() { world.setIdentity(); }
    explicit InstanceQuery(std::uint32_t asked) : flags(asked) { world.setIdentity(); }
};
