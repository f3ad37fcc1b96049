// Writes mesh files ("BRKO" and a version) for test fixtures and fuzz seeds: the chunked version 4
// (materials, parts, vertices by flags, 16-bit indices) and the block versions 1 to 3 (a material
// record, vertices of a fixed record size, 32-bit triangle indices). Everything is little-endian
// and goes out in call order; raw() and chunk() write bytes as given, so a fixture can make a
// damaged file on purpose.
//
// Version 4 layout: magic, version, u32 chunk count n, n directory entries {u32 type, u32 size}
// (readers skip them), then the chunks {u32 type, u32 size including these 8 bytes, payload}.
// Versions 1 to 3: magic, version, then blocks {material record, u32 vertex count, records,
// u32 triangle count, 3 u32 indices each}, optionally ended by a u32 0.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Vertex flags of a version-4 vertex chunk; a record holds the fields whose flags are set, in this
// order (texture sets j = 0 to 7 after the colours).
inline constexpr std::uint32_t kMeshVertexPosition = 0x1;
inline constexpr std::uint32_t kMeshVertexSkinned = 0x2;   // skinned without weights
inline constexpr std::uint32_t kMeshVertexWeight1 = 0x4;   // 1 blend weight
inline constexpr std::uint32_t kMeshVertexWeight2 = 0x8;   // 2 (when 0x4 is clear)
inline constexpr std::uint32_t kMeshVertexWeight3 = 0x10;  // 3 (when 0x4 and 0x8 are clear)
inline constexpr std::uint32_t kMeshVertexBlendIndex = 0x20;
inline constexpr std::uint32_t kMeshVertexNormal = 0x40;
inline constexpr std::uint32_t kMeshVertexDiffuse = 0x80;
inline constexpr std::uint32_t kMeshVertexSpecular = 0x100;
inline constexpr std::uint32_t kMeshVertexTexSet0 = 0x200;  // set j is 0x200 << j

// Chunk types of version 4.
inline constexpr std::uint32_t kMeshChunkMaterial = 0;
inline constexpr std::uint32_t kMeshChunkStaticPart = 1;
inline constexpr std::uint32_t kMeshChunkListPart = 2;
inline constexpr std::uint32_t kMeshChunkSkinnedPart = 3;
inline constexpr std::uint32_t kMeshChunkVertices = 4;
inline constexpr std::uint32_t kMeshChunkIndices = 5;

// One vertex with every field a record can carry; a record takes the fields its version or flags
// name. Positions are in mesh units (readers scale them).
struct MeshFileVertex {
    float position[3] = {0, 0, 0};
    float normal[3] = {0, 1, 0};
    float weights[3] = {1, 0, 0};
    std::uint32_t blendIndices = 0;
    std::uint32_t diffuse = 0xFFFFFFFF;  // version 3 and chunk records: A8R8G8B8
    std::uint32_t specular = 0xFFFFFFFF;
    float colour[3] = {1, 1, 1};         // versions 1 and 2: red, green, blue
    float uv[8][2] = {};
};

// The size of a version-4 vertex record for the flags.
std::uint32_t meshVertexRecordSize(std::uint32_t flags);

// A material record of versions 1 to 3: version 1 56 bytes, version 2 52 bytes, version 3 size
// bytes (at least 64) with the size in its first u32 and the vertex stride at offset 60. The first
// u32 of versions 1 and 2 is first (a block whose first u32 is 0 ends the blocks).
std::string meshMaterialRecord(std::uint32_t version, std::uint32_t size = 0, std::uint32_t stride = 44,
                               std::uint32_t first = 1);

class MeshFileWriter {
public:
    explicit MeshFileWriter(std::uint32_t version = 4, const std::string& magic = "BRKO");

    // ---- Version 4 chunks ----
    MeshFileWriter& material(const std::string& parameterBlock);
    MeshFileWriter& staticPart(std::uint32_t param);
    MeshFileWriter& listPart(std::uint32_t param, std::uint32_t first, std::uint32_t second);
    MeshFileWriter& skinnedPart(std::uint32_t param, const std::vector<std::uint32_t>& palette);
    // extraBytes of zeros end every record (fields a reader skips).
    MeshFileWriter& vertices(std::uint32_t flags, const std::vector<MeshFileVertex>& vertices,
                             std::uint32_t extraBytes = 0);
    MeshFileWriter& indices(const std::vector<std::uint16_t>& indices);
    // Any chunk; size 0 means the true size (8 + payload).
    MeshFileWriter& chunk(std::uint32_t type, const std::string& payload, std::uint32_t size = 0);

    // ---- Versions 1 to 3 ----
    // One block; each vertex record is vertexSize bytes (fields that do not fit are left out).
    MeshFileWriter& block(const std::string& materialRecord, const std::vector<MeshFileVertex>& vertices,
                          std::uint32_t vertexSize, const std::vector<std::uint32_t>& triangleIndices);
    // The u32 0 that ends the blocks.
    MeshFileWriter& endBlocks();

    // Bytes appended as they are (after the header and whatever came before).
    MeshFileWriter& raw(const std::string& bytes);

    std::string build() const;

private:
    struct Chunk {
        std::uint32_t type;
        std::uint32_t size;
        std::string payload;
    };
    std::string magic_;
    std::uint32_t version_;
    std::vector<Chunk> chunks_;
    std::string body_;  // versions 1 to 3, and raw bytes of any version
};

// A closed box of half sizes (x, y, z) in mesh units about centre: 8 vertices, 12 outward
// triangles (indices in triangle order).
void meshBox(float x, float y, float z, std::vector<MeshFileVertex>& vertices, std::vector<std::uint16_t>& indices,
             const float centre[3] = nullptr);
