// The mesh file format ("BRKO"), as the readers of mesh_read.cpp take it and mesh_save.cpp writes
// it. All little-endian. Coordinates in files are render units x 10: readers multiply by 0.1,
// writers by 10.
//
// Header: magic "BRKO", u32 version.
// Version 4 and later: u32 chunk count n, an 8n-byte chunk table that readers skip, then n chunks
// {u32 type, u32 size including these 8 bytes, payload}. A material chunk (0, a saved parameter
// block) opens a group; a part chunk (1 {param}, 2 {param, two values}, 3 {param, count, count
// bone-palette values}) adds a static part to it; a vertex chunk (4 {count, vertex flags, count
// records of (size - 16) / count bytes}) and an index chunk (5 {count, count u16}) belong to the
// last part. Other types are skipped by their size.
// Versions 1 to 3: blocks until the data ends (version 3: until a record whose size word is 0) of
// {material record (56 bytes, 52, or its own size), u32 vertex count, records of the vertex size
// (52, or the record's stride), u32 face count, 3 u32 indices a face}.
// A ".bon" text beside a version-4 mesh lists its bones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr std::uint32_t kMeshMagic = 0x4F4B5242;  // "BRKO"

// Chunk types of version 4.
inline constexpr std::uint32_t kChunkMaterial = 0;
inline constexpr std::uint32_t kChunkPart = 1;
inline constexpr std::uint32_t kChunkPartTwoValues = 2;
inline constexpr std::uint32_t kChunkPartSkinned = 3;
inline constexpr std::uint32_t kChunkVertices = 4;
inline constexpr std::uint32_t kChunkIndices = 5;

// Vertex flags of a vertex chunk; a record holds the fields whose flags are set, in this order.
inline constexpr std::uint32_t kFilePosition = 0x1;
inline constexpr std::uint32_t kFileSkinned = 0x2;
inline constexpr std::uint32_t kFileWeight1 = 0x4;
inline constexpr std::uint32_t kFileWeight2 = 0x8;
inline constexpr std::uint32_t kFileWeight3 = 0x10;
inline constexpr std::uint32_t kFileBlendIndex = 0x20;
inline constexpr std::uint32_t kFileNormal = 0x40;
inline constexpr std::uint32_t kFileDiffuse = 0x80;
inline constexpr std::uint32_t kFileSpecular = 0x100;
inline constexpr std::uint32_t kFileTexSet0 = 0x200;  // set j: 0x200 << j

// The size of the fields the flags name in one vertex record.
std::uint32_t fileVertexFieldSize(std::uint32_t flags);
// The weights a record holds: 1, 2 or 3 by the first of 0x4, 0x8, 0x10 that is set, else 0.
int fileWeightCount(std::uint32_t flags);

// The common material record of versions 1 to 3, as the material creation takes it.
inline constexpr int kMaterialRecordSize = 136;
// The record before a reader fills it.
void initMaterialRecord(std::uint8_t* record);

// What MeshResource::save builds before it writes the file: the bytes, and the chunk numbering
// of the parts' reserveChunks.
class MeshFileOut {
public:
    int reserveChunk() { return chunks_++; }
    int chunkCount() const { return chunks_; }
    void putU32(std::uint32_t v);
    void putF32(float f);
    void put(const void* data, std::size_t size);
    // Starts chunk type; endChunk writes its size (header included) into its header.
    void beginChunk(std::uint32_t type);
    void endChunk();
    const std::string& bytes() const { return bytes_; }

private:
    std::string bytes_;
    std::size_t chunkStart_ = 0;
    int chunks_ = 0;
};
