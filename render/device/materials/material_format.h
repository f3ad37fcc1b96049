// render/device/materials: the flags of a material and the record in which it says what its
// vertices must carry. Kept apart from material.h so that the scene's meshes, which lay out their
// vertices from this record, need nothing else of the materials.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct MaterialParam;

// Creation flags: what the creator asks for.
inline constexpr std::uint32_t MCF_KEEP_BLOCK = 1u << 0;
inline constexpr std::uint32_t MCF_TWO_SIDED = 1u << 25;
inline constexpr std::uint32_t MCF_COLOR_LOCKED = 1u << 26;
inline constexpr std::uint32_t MCF_SIMPLE = 1u << 27;
inline constexpr std::uint32_t MCF_NO_BUMP = 1u << 28;
inline constexpr std::uint32_t MCF_ALPHA_TEST = 1u << 29;
inline constexpr std::uint32_t MCF_ALPHA_BLEND = 1u << 30;
inline constexpr std::uint32_t MCF_PRELIT = 1u << 31;

// State flags: how the material is drawn.
inline constexpr std::uint32_t MSF_BLENDED = 1u << 0;
inline constexpr std::uint32_t MSF_PRELIT = 1u << 1;

// The mesh file's vertex flags: 0x1 position, 0x40 normal, 0x80 diffuse, 0x100 specular,
// 0x200 << i texture set i, 0x20000 binormal, 0x40000 tangent; the number of texture sets, and per
// set its source channel (-1: none), scales and offsets.
struct MaterialTexSet {
    std::int32_t channel = -1;
    float scaleU = 1.0f, scaleV = 1.0f;
    float offsetU = 0.0f, offsetV = 0.0f;
};

struct MaterialVertexFormat {
    std::uint32_t flags = 0;
    std::int32_t setCount = 0;
    MaterialTexSet sets[8];

    // Set i from a texture parameter's channel, scales and offsets; the count is the caller's.
    static void AddTexSet(MaterialVertexFormat& format, int i, const MaterialParam& texture);
    // Set i as {channel -1, scale 1, 1, offset 0, 0}.
    static void AddDefaultTexSet(MaterialVertexFormat& format, int i);
};

// Whether size bytes hold a whole saved parameter block as C3DLow::CreateMaterialFromBlock reads
// it (its header, at most 64 entries, each within the bytes); false with the reason.
bool CheckParamBlock(const std::uint8_t* block, std::size_t size, std::string* why);
