// The engine's own mesh writer: a loaded CRT_MESH_SCX mesh as a chunked version-4 file, which its
// reader reads back to the same groups, parts, vertices and indices.
#include "render/scene/meshes/mesh_file.h"
#include "render/scene/meshes/mesh_resource.h"

#include "runtime/core/byteorder.h"
#include "runtime/files/vfs.h"

#include <algorithm>

// Appends through a four-byte buffer so that writeU32 settles the byte order in one place.
void MeshFileOut::putU32(std::uint32_t v) {
    char b[4];
    writeU32(b, v);
    bytes_.append(b, 4);
}

void MeshFileOut::putF32(float f) {
    char b[4];
    writeF32(b, f);
    bytes_.append(b, 4);
}

void MeshFileOut::put(const void* data, std::size_t size) {
    if (size) bytes_.append(static_cast<const char*>(data), size);
}

// Remembers where the chunk starts and leaves its size word zero for endChunk to fill. There is
// one remembered start, so chunks cannot nest: each must be ended before the next begins.
void MeshFileOut::beginChunk(std::uint32_t type) {
    chunkStart_ = bytes_.size();
    putU32(type);
    putU32(0);
}

void MeshFileOut::endChunk() {
    // The size counts from the type word, so it includes the eight header bytes: a chunk holding
    // one 32-bit value records 12.
    writeU32(bytes_.data() + chunkStart_ + 4, static_cast<std::uint32_t>(bytes_.size() - chunkStart_));
}

namespace {

// The file's vertex flags of an array's format.
std::uint32_t fileFlagsOf(const VertexArray& a) {
    std::uint32_t f = 0;
    const std::uint32_t fmt = a.format;
    if (fmt & kVertexPosition) f |= kFilePosition;
    const int weights = vertexWeightCount(fmt);
    if (weights == 1) f |= kFileWeight1;
    if (weights == 2) f |= kFileWeight2;
    // Three or more weights share one flag; write takes the number it stores per vertex back from
    // the flags, not from the format.
    if (weights >= 3) f |= kFileWeight3;
    if (fmt & kVertexBlendIndex) f |= kFileBlendIndex;
    if (fmt & kVertexNormal) f |= kFileNormal;
    if (fmt & kVertexDiffuse) f |= kFileDiffuse;
    if (fmt & kVertexSpecular) f |= kFileSpecular;
    // Three texture sets at most get a bit: an array with five sets sets kFileTexSet0 shifted by
    // 0, 1 and 2.
    for (int s = 0; s < std::min(vertexSetCount(fmt), 3); ++s) f |= kFileTexSet0 << s;
    return f;
}

}  // namespace

// Takes three chunk numbers per part in the order write emits them: part, vertices, indices. The
// two must change together, since save sizes the table from the reserved count before any chunk is
// written.
void StaticMeshPart::reserveChunks(MeshFileOut& out) {
    partChunk = out.reserveChunk();
    const int vertices = out.reserveChunk();
    out.reserveChunk();  // indices
    if (vertices_) vertices_->fileChunk = vertices;
}

bool StaticMeshPart::write(MeshFileOut& out) const {
    if (kind_ == kPartPlain) {
        out.beginChunk(kChunkPart);
        out.putU32(param);
    } else if (kind_ == kPartTwoValues) {
        out.beginChunk(kChunkPartTwoValues);
        out.putU32(param);
        out.putU32(listValue(0));
        out.putU32(listValue(1));
    } else {
        // Skinned kinds, and a skinned part whose weights were never known: its palette is kept.
        out.beginChunk(kChunkPartSkinned);
        out.putU32(param);
        out.putU32(static_cast<std::uint32_t>(list_.size()));
        for (std::uint32_t v : list_) out.putU32(v);
    }
    out.endChunk();

    out.beginChunk(kChunkVertices);
    // A part without vertices still writes its chunk, with count and flags zero, so the number of
    // chunks matches what was reserved.
    const std::uint32_t count = vertices_ ? vertices_->count : 0;
    out.putU32(count);
    const std::uint32_t flags = vertices_ ? fileFlagsOf(*vertices_) : 0;
    out.putU32(flags);
    // One shared set of registers, overwritten by each readVertex below; a vertex must be written
    // out before the next is read.
    const VertexRegisters& r = vertexRegisters();
    const int sets = vertices_ ? vertexSetCount(vertices_->format) : 0;
    const int weights = fileWeightCount(flags);
    for (std::uint32_t i = 0; i < count; ++i) {
        vertices_->readVertex(i);
        if (flags & kFilePosition) {
            // Positions are stored at ten times their value in memory, so 1.5 goes out as 15;
            // normals and texture coordinates are not scaled.
            out.putF32(r.x * 10.0f);
            out.putF32(r.y * 10.0f);
            out.putF32(r.z * 10.0f);
        }
        for (int k = 0; k < weights; ++k) out.putF32(r.weights[k]);
        if (flags & kFileBlendIndex) out.putU32(r.blendIndex);
        if (flags & kFileNormal) {
            out.putF32(r.nx);
            out.putF32(r.ny);
            out.putF32(r.nz);
        }
        if (flags & kFileDiffuse) out.putU32(r.diffuse);
        if (flags & kFileSpecular) out.putU32(r.specular);
        for (int s = 0; s < std::min(sets, 3); ++s) {
            out.putF32(r.tex[s][0]);
            out.putF32(r.tex[s][1]);
        }
        for (int s = 3; s < sets; ++s) out.putU32(0), out.putU32(0);  // room for the sets beyond the third
    }
    out.endChunk();

    out.beginChunk(kChunkIndices);
    const std::uint32_t indexCount = indices_ ? indices_->count : 0;
    out.putU32(indexCount);
    // Indices take two bytes each with no padding: three of them make a chunk of 8 + 4 + 6 = 18
    // bytes.
    for (std::uint32_t k = 0; k < indexCount; ++k) {
        char b[2];
        writeU16(b, indices_->get(k));
        out.put(b, 2);
    }
    out.endChunk();
    return true;
}

// Builds the whole file in memory in two passes, reserving and then writing, and opens the target
// only when the bytes are complete. Returns 0 for a mesh that is not done or a null or empty path.
int MeshResourceSCX::save(const char* path) {
    if (!(flags & RRF_DONE) || !path || !*path) return 0;
    MeshFileOut out;
    // This pass only counts: a group with two static parts reserves 1 + 2 * 3 = 7 chunks.
    for (MeshGroup* g : groups) {
        out.reserveChunk();
        for (MeshPart* p : g->parts) p->reserveChunks(out);
    }
    out.putU32(kMeshMagic);
    out.putU32(4);
    out.putU32(static_cast<std::uint32_t>(out.chunkCount()));
    // Eight zero bytes per chunk, so with seven chunks the table takes 56 bytes and the first
    // chunk starts at offset 12 + 56 = 68.
    for (int i = 0; i < out.chunkCount(); ++i) out.putU32(0), out.putU32(0);  // the table readers skip
    for (MeshGroup* g : groups) {
        out.beginChunk(kChunkMaterial);
        const void* block = nullptr;
        int size = 0;
        // A group without a material or parameter block still gets an empty material chunk, which
        // keeps its parts separate from the group before.
        if (g->material) g->material->getParamBlock(&block, &size);
        if (block && size > 0) out.put(block, static_cast<std::size_t>(size));
        out.endChunk();
        for (MeshPart* p : g->parts) p->write(out);
    }
    const VfsHandle file = Vfs::openWrite(path);
    if (!file) return 0;
    const int written = Vfs::write(file, out.bytes().data(), static_cast<int>(out.bytes().size()));
    Vfs::close(file);
    // A short write counts as failure.
    return written == static_cast<int>(out.bytes().size()) ? 1 : 0;
}
