/*
 * Builds mesh files in memory as byte strings, in two layouts chosen by the version number. From
 * version 4 on, the part, material, vertex and index calls each queue a chunk, and build() writes
 * a table of the chunks followed by the chunks themselves. Below that, block() appends material,
 * vertices and triangles straight to a body string, and queued chunks are left out. The body is
 * written for every version, so raw() can add trailing bytes to either layout. Calls take effect
 * in the order they are made, and sizes and counts are mostly not checked, which lets a caller
 * write inconsistent files on purpose.
 */
#include "tools/mesh_writer.h"

#include <cstring>

namespace {

void putU32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Takes a 32-bit value but keeps only its low 16 bits.
void putU16(std::string& out, std::uint32_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}

void putF32(std::string& out, float f) {
    std::uint32_t v;
    std::memcpy(&v, &f, 4);
    putU32(out, v);
}

void putFloats(std::string& out, const float* f, int n) {
    for (int i = 0; i < n; ++i) putF32(out, f[i]);
}

// The flags are tested from one weight upwards, so if several are set the smallest count wins.
// Both the record size and the vertex writer rely on this, which keeps them in step.
int weightCount(std::uint32_t flags) {
    if (flags & kMeshVertexWeight1) return 1;
    if (flags & kMeshVertexWeight2) return 2;
    if (flags & kMeshVertexWeight3) return 3;
    return 0;
}

}  // namespace

// Has to match the fields that vertices() writes for the same flags; a field added to one must be
// added to the other. Position, normal, diffuse and one texture set give 12 + 12 + 4 + 8 = 36.
// Extra bytes requested from vertices() are not included.
std::uint32_t meshVertexRecordSize(std::uint32_t flags) {
    std::uint32_t size = 0;
    if (flags & kMeshVertexPosition) size += 12;
    size += 4 * weightCount(flags);
    if (flags & kMeshVertexBlendIndex) size += 4;
    if (flags & kMeshVertexNormal) size += 12;
    if (flags & kMeshVertexDiffuse) size += 4;
    if (flags & kMeshVertexSpecular) size += 4;
    for (int j = 0; j < 8; ++j)
        if (flags & (kMeshVertexTexSet0 << j)) size += 8;
    return size;
}

// Versions 1 and 2 have fixed records of 56 and 52 zero bytes with first in the leading word, and
// ignore size and stride. Any other version stores its own size at offset 0 and the stride at
// offset 60, and ignores first.
std::string meshMaterialRecord(std::uint32_t version, std::uint32_t size, std::uint32_t stride, std::uint32_t first) {
    std::string r;
    if (version == 1 || version == 2) {
        r.assign(version == 1 ? 56 : 52, '\0');
        std::string head;
        putU32(head, first);
        r.replace(0, 4, head);
        return r;
    }
    // The stride occupies bytes 60 to 63, so a shorter record would have no room for it.
    if (size < 64) size = 64;
    r.assign(size, '\0');
    std::string word;
    putU32(word, size);
    r.replace(0, 4, word);
    word.clear();
    putU32(word, stride);
    r.replace(60, 4, word);
    return r;
}

MeshFileWriter::MeshFileWriter(std::uint32_t version, const std::string& magic) : magic_(magic), version_(version) {}

// A size of 0 means the true one: the 8 bytes of type and size plus the payload. Any other value
// is written as given while the payload stays whole, so the declared and real lengths can differ.
MeshFileWriter& MeshFileWriter::chunk(std::uint32_t type, const std::string& payload, std::uint32_t size) {
    chunks_.push_back({type, size ? size : static_cast<std::uint32_t>(8 + payload.size()), payload});
    return *this;
}

MeshFileWriter& MeshFileWriter::material(const std::string& parameterBlock) {
    return chunk(kMeshChunkMaterial, parameterBlock);
}

MeshFileWriter& MeshFileWriter::staticPart(std::uint32_t param) {
    std::string p;
    putU32(p, param);
    return chunk(kMeshChunkStaticPart, p);
}

MeshFileWriter& MeshFileWriter::listPart(std::uint32_t param, std::uint32_t first, std::uint32_t second) {
    std::string p;
    putU32(p, param);
    putU32(p, first);
    putU32(p, second);
    return chunk(kMeshChunkListPart, p);
}

MeshFileWriter& MeshFileWriter::skinnedPart(std::uint32_t param, const std::vector<std::uint32_t>& palette) {
    std::string p;
    putU32(p, param);
    putU32(p, static_cast<std::uint32_t>(palette.size()));
    for (std::uint32_t v : palette) putU32(p, v);
    return chunk(kMeshChunkSkinnedPart, p);
}

// The payload is the vertex count, the flags, then one packed record per vertex. The order of the
// tests below is the order of the fields in the file, so it must not be rearranged.
MeshFileWriter& MeshFileWriter::vertices(std::uint32_t flags, const std::vector<MeshFileVertex>& vertices,
                                         std::uint32_t extraBytes) {
    std::string p;
    putU32(p, static_cast<std::uint32_t>(vertices.size()));
    putU32(p, flags);
    for (const MeshFileVertex& v : vertices) {
        if (flags & kMeshVertexPosition) putFloats(p, v.position, 3);
        putFloats(p, v.weights, weightCount(flags));
        if (flags & kMeshVertexBlendIndex) putU32(p, v.blendIndices);
        if (flags & kMeshVertexNormal) putFloats(p, v.normal, 3);
        if (flags & kMeshVertexDiffuse) putU32(p, v.diffuse);
        if (flags & kMeshVertexSpecular) putU32(p, v.specular);
        for (int j = 0; j < 8; ++j)
            if (flags & (kMeshVertexTexSet0 << j)) putFloats(p, v.uv[j], 2);
        // Padding per vertex, which neither the count nor the flags show.
        p.append(extraBytes, '\0');
    }
    return chunk(kMeshChunkVertices, p);
}

// Stores the number of indices, not of triangles, followed by 16-bit values; block() below counts
// triangles and writes 32-bit ones.
MeshFileWriter& MeshFileWriter::indices(const std::vector<std::uint16_t>& indices) {
    std::string p;
    putU32(p, static_cast<std::uint32_t>(indices.size()));
    for (std::uint16_t i : indices) putU16(p, i);
    return chunk(kMeshChunkIndices, p);
}

MeshFileWriter& MeshFileWriter::block(const std::string& materialRecord, const std::vector<MeshFileVertex>& vertices,
                                      std::uint32_t vertexSize, const std::vector<std::uint32_t>& triangleIndices) {
    body_ += materialRecord;
    putU32(body_, static_cast<std::uint32_t>(vertices.size()));
    // Versions 1 and 2 store the colour as three floats, 12 bytes, where later ones pack it into
    // one 4-byte word, so all that follows shifts by 8 bytes.
    const bool floatColour = version_ == 1 || version_ == 2;
    for (const MeshFileVertex& v : vertices) {
        std::string r;
        putFloats(r, v.position, 3);
        putFloats(r, v.normal, 3);
        putFloats(r, v.uv[0], 2);
        putFloats(r, v.uv[1], 2);
        if (floatColour)
            putFloats(r, v.colour, 3);
        else
            putU32(r, v.diffuse);
        // After the colour, as far as the record reaches: two weights, texture set 2, specular.
        putFloats(r, v.weights, 2);
        putFloats(r, v.uv[2], 2);
        putU32(r, v.specular);
        // Cuts or zero-pads the record to the requested size. The fields up to the colour take 40
        // + 12 = 52 bytes in versions 1 and 2, so a size of 52 drops everything after it. In
        // version 3 the whole record is 40 + 4 + 8 + 8 + 4 = 64 bytes.
        r.resize(vertexSize, '\0');
        body_ += r;
    }
    // An incomplete last triangle is dropped from both the count and the data: 7 indices give 2
    // triangles and 6 values.
    putU32(body_, static_cast<std::uint32_t>(triangleIndices.size() / 3));
    for (std::size_t i = 0; i + 2 < triangleIndices.size(); i += 3)
        for (int k = 0; k < 3; ++k) putU32(body_, triangleIndices[i + k]);
    return *this;
}

MeshFileWriter& MeshFileWriter::endBlocks() {
    // The zero stands where the next material record would begin. A version 3 record made by
    // meshMaterialRecord starts with its size, at least 64, so the two cannot be confused.
    putU32(body_, 0);
    return *this;
}

MeshFileWriter& MeshFileWriter::raw(const std::string& bytes) {
    body_ += bytes;
    return *this;
}

std::string MeshFileWriter::build() const {
    std::string out = magic_;
    // The magic always fills four bytes: a shorter one is padded with zeros and a longer one is
    // cut.
    out.resize(4, '\0');
    putU32(out, version_);
    if (version_ >= 4) {
        putU32(out, static_cast<std::uint32_t>(chunks_.size()));
        // The table repeats the type and size that also head each chunk, and both copies come from
        // the same entry, so they always agree.
        for (const Chunk& c : chunks_) {
            putU32(out, c.type);
            putU32(out, c.size);
        }
        for (const Chunk& c : chunks_) {
            putU32(out, c.type);
            putU32(out, c.size);
            out += c.payload;
        }
    }
    return out + body_;
}

// Appends a box of 8 vertices and 36 indices; x, y and z are half the side lengths, and a null
// centre means the origin. Indices are offset by the vertices already present, so several boxes
// can share one list, as long as base + 7 fits in 16 bits.
void meshBox(float x, float y, float z, std::vector<MeshFileVertex>& vertices, std::vector<std::uint16_t>& indices,
             const float centre[3]) {
    const float c[3] = {centre ? centre[0] : 0.0f, centre ? centre[1] : 0.0f, centre ? centre[2] : 0.0f};
    const std::size_t base = vertices.size();
    for (int i = 0; i < 8; ++i) {
        MeshFileVertex v;
        // Bits 0, 1 and 2 of the corner number choose the positive side in x, y and z: corner 5
        // lies at (+x, -y, +z). The face table below depends on this numbering.
        v.position[0] = c[0] + (i & 1 ? x : -x);
        v.position[1] = c[1] + (i & 2 ? y : -y);
        v.position[2] = c[2] + (i & 4 ? z : -z);
        vertices.push_back(v);
    }
    // Two outward triangles per face of the corner bit rule.
    static const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {7, 3, 2, 6}, {1, 3, 7, 5}, {0, 4, 6, 2}};
    for (const auto& q : quads) {
        // Splits each face along its first diagonal, keeping the winding: {0, 2, 3, 1} becomes 0,
        // 2, 3 and 0, 3, 1, whose right-hand normal points to -z.
        const int tri[6] = {q[0], q[1], q[2], q[0], q[2], q[3]};
        for (int k : tri) indices.push_back(static_cast<std::uint16_t>(base + k));
    }
}
