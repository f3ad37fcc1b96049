// The readers of mesh files: the CRT_MESH_SCX load of versions 1 to 3 and 4 and later, the
// CRT_MESH_SCY load of the material records, and the ".bon" bone text. Every count and size is
// checked against the bytes left (and against the record that holds it) before it allocates or
// reads; an index past its part's vertices refuses the file, since the device would read outside
// the vertex buffer.
#include "render/scene/meshes/bone_text.h"
#include "render/scene/meshes/damaged_file.h"
#include "render/scene/meshes/mesh_file.h"
#include "render/scene/meshes/mesh_resource.h"

#include "resources/frame_counter.h"
#include "runtime/core/byteorder.h"
#include "runtime/core/error.h"
#include "runtime/core/format.h"
#include "runtime/core/strings.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace {

// A forward reader over a byte range it does not own. None of its reads or skips checks the range,
// so has() must pass first; past the end, left() would wrap to a huge number and later checks
// would all succeed.
class Cursor {
public:
    Cursor(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::size_t left() const { return size_ - at_; }
    std::size_t at() const { return at_; }
    // Takes 64 bits so callers can pass products such as 8ull * n, which would wrap in 32 bits and
    // look small enough.
    bool has(std::uint64_t n) const { return n <= left(); }
    const std::uint8_t* here() const { return data_ + at_; }
    void skip(std::size_t n) { at_ += n; }
    std::uint32_t u32() {
        const std::uint32_t v = readU32(data_ + at_);
        at_ += 4;
        return v;
    }
    float f32() {
        const float v = readF32(data_ + at_);
        at_ += 4;
        return v;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// A colour channel from a float of 0 to 1, truncated; values outside (and NaN) are clamped.
std::uint32_t channel255(float f) {
    const float v = f * 255.0f;
    // Written as a negated comparison so that NaN lands here too; casting NaN to an integer is
    // undefined.
    if (!(v > 0.0f)) return 0;
    return v >= 255.0f ? 255u : static_cast<std::uint32_t>(v);
}

// A null material yields the default format. The clamp bounds the loops and shifts that callers
// run over setCount.
MaterialVertexFormat formatOf(const SceneMaterial* material) {
    MaterialVertexFormat f;
    if (material) material->getVertexFormat(f);
    f.setCount = std::clamp(f.setCount, 0, kMaxTextureSets);
    return f;
}

void setU16(std::uint8_t* r, int at, std::uint32_t v) { writeU16(r + at, v); }
std::uint32_t getU16(const std::uint8_t* r, int at) { return readU16(r + at); }

// Only the path is lowered, so the text sought must be given in lower case. A null path matches
// nothing.
bool pathHas(const char* path, const char* what) {
    if (!path) return false;
    std::string lower(path);
    strToLower(lower.data());
    return lower.find(what) != std::string::npos;
}

// Damage found while reading; the load refuses the file with the text.
struct Damage {
    char text[160];
};

template <class... A> Damage damage(const char* fmt, const A&... args) {
    Damage d;
    formatTextN(d.text, sizeof d.text, fmt, args...);
    return d;
}

}  // namespace

// Bytes one file vertex needs for the fields its flags name, added in the order
// ChunkReader::vertices reads them. Position, two weights, a normal and one texture pair come to
// 12 + 8 + 12 + 8 = 40. A field added here must be read there too, or the stride check no longer
// covers the reads.
std::uint32_t fileVertexFieldSize(std::uint32_t flags) {
    std::uint32_t size = 0;
    if (flags & kFilePosition) size += 12;
    size += 4 * fileWeightCount(flags);
    if (flags & kFileBlendIndex) size += 4;
    if (flags & kFileNormal) size += 12;
    if (flags & kFileDiffuse) size += 4;
    if (flags & kFileSpecular) size += 4;
    for (int j = 0; j < 8; ++j)
        if (flags & (kFileTexSet0 << j)) size += 8;
    return size;
}

// The first flag set wins, so a file with both kFileWeight1 and kFileWeight3 has one weight. The
// size sum and the vertex reader both use this count, which keeps them in step.
int fileWeightCount(std::uint32_t flags) {
    if (flags & kFileWeight1) return 1;
    if (flags & kFileWeight2) return 2;
    if (flags & kFileWeight3) return 3;
    return 0;
}

// Sets the defaults that a short version 3 record leaves in place: 0xFFFF for the unset 16-bit
// slots, 1.0 at 32 and a vertex stride of 44 at 60.
void initMaterialRecord(std::uint8_t* r) {
    std::memset(r, 0, kMaterialRecordSize);
    for (int at : {54, 56, 64, 66, 68, 78}) setU16(r, at, 0xFFFF);
    writeU32(r + 60, 44);
    writeF32(r + 32, 1.0f);
}

// ---- Versions 4 and later ----

namespace {

// Carries the state between chunks: a material chunk opens a group, a part chunk adds a part to
// it, and vertex and index chunks fill the latest part. Groups and parts are attached to the mesh
// as soon as they are made, so a throw leaves them where refuse() can destroy them.
struct ChunkReader {
    MeshResource& mesh;
    StaticMeshPart* last = nullptr;
    MeshGroup* open = nullptr;

    void read(Cursor& c, std::uint32_t fileVersion);
    void part(std::uint32_t type, Cursor payload, std::uint32_t chunk);
    void vertices(Cursor payload, std::uint32_t size, std::uint32_t chunk);
    void indices(Cursor payload, std::uint32_t chunk);
};

void ChunkReader::read(Cursor& c, std::uint32_t) {
    if (!c.has(4)) throw damage("no chunk count");
    const std::uint32_t n = c.u32();
    if (!c.has(8ull * n)) throw damage("a table of %d chunks is longer than the file", n);
    // The table of 8 bytes per chunk is stepped over; the walk below relies on the size in each
    // chunk's own header.
    c.skip(8ull * n);
    for (std::uint32_t i = 0; i < n; ++i) {
        if (!c.has(8)) throw damage("chunk %d of %d starts past the end of the file", i, n);
        const std::uint32_t type = c.u32();
        const std::uint32_t size = c.u32();
        // The size counts the 8 header bytes, so a smaller one would wrap in the subtraction. A
        // chunk of 20 bytes has a payload of 12.
        if (size < 8 || !c.has(size - 8ull))
            throw damage("chunk %d (type %d) claims %d bytes, past the end of the file", i, type, size);
        // The payload gets its own cursor and the main one moves on at once, so a handler that
        // leaves bytes unread, or an unknown type, cannot shift the start of the next chunk.
        Cursor payload(c.here(), size - 8);
        c.skip(size - 8);
        switch (type) {
        case kChunkMaterial: {
            // An empty block is a material that kept none (the writer saves those as they are).
            std::string why;
            if (size > 8 && !CheckParamBlock(payload.here(), size - 8, &why))
                throw damage("chunk %d: %s", i, why.c_str());
            auto* group = new MeshGroup;
            mesh.groups.push_back(group);
            if (SceneDevice* device = sceneDevice())
                group->material = device->createMaterialFromBlock(payload.here(), static_cast<int>(size - 8), 0);
            open = group;
            // Clears the part of the previous group, so vertices or indices that follow without a
            // new part are refused instead of replacing that part's arrays.
            last = nullptr;
            break;
        }
        case kChunkPart:
        case kChunkPartTwoValues:
        case kChunkPartSkinned:
            part(type, payload, i);
            break;
        case kChunkVertices:
            vertices(payload, size, i);
            break;
        case kChunkIndices:
            indices(payload, i);
            break;
        default:
            break;
        }
    }
}

void ChunkReader::part(std::uint32_t type, Cursor p, std::uint32_t chunk) {
    if (!open) throw damage("chunk %d: a part before any material", chunk);
    // The least payload by type: the param alone is 4 bytes, the param and two values 12, the
    // param and a palette count 8. The palette itself is checked once its count is known.
    const std::uint64_t need = type == kChunkPart ? 4 : type == kChunkPartTwoValues ? 12 : 8;
    if (!p.has(need)) throw damage("chunk %d: a part chunk shorter than its fields", chunk);
    auto* part = new StaticMeshPart;
    open->addPart(part);
    last = part;
    part->param = 0x80000001u;
    p.u32();  // the param of a file is not read back
    if (type == kChunkPart) {
        part->setKind(kPartPlain);
    } else if (type == kChunkPartTwoValues) {
        part->setKind(kPartTwoValues);
        part->listAppend(p.u32());
        part->listAppend(p.u32());
    } else {
        // A provisional kind: the part chunk does not tell how the vertices are weighted, so
        // vertices() settles it from their flags.
        part->setKind(kPartSkinnedUnknown);
        const std::uint32_t count = p.u32();
        if (!p.has(4ull * count)) throw damage("chunk %d: a palette of %d bones past the chunk's end", chunk, count);
        for (std::uint32_t k = 0; k < count; ++k) part->listAppend(p.u32());
    }
}

// Unpacks a vertex chunk into a new array for the latest part. The material must already be in
// place, because its texture sets decide both the array's format and how the coordinates are
// transformed.
void ChunkReader::vertices(Cursor p, std::uint32_t size, std::uint32_t chunk) {
    if (!last) throw damage("chunk %d: vertices before any part", chunk);
    if (!p.has(8)) throw damage("chunk %d: a vertex chunk shorter than its header", chunk);
    const std::uint32_t count = p.u32();
    const std::uint32_t flags = p.u32();
    // The 16 bytes are the chunk header plus the count and flags read above, and has(8) guarantees
    // they are there. With a size of 1616 and 40 vertices the stride is 1600 / 40 = 40. No
    // vertices give 0, which avoids the division.
    const std::uint32_t stride = count ? (size - 16) / count : 0;
    const std::uint32_t fields = fileVertexFieldSize(flags);
    // The stride may exceed the fields, and the extra bytes are passed over. The minimum of 1
    // matters when no flags are set: it still ties the count to the bytes present, so a tiny chunk
    // cannot ask for a huge array.
    if (count && stride < std::max(fields, 1u))
        throw damage("chunk %d: %d vertices of %d bytes each do not fit in %d bytes", chunk, count, fields, size - 16);

    const SceneMaterial* material = open ? open->material : nullptr;
    const MaterialVertexFormat mf = formatOf(material);
    std::uint32_t format = 0;
    if (flags & kFilePosition) format |= kVertexPosition;
    if (flags & kFileNormal) format |= kVertexNormal;
    if (flags & kFileDiffuse) format |= kVertexDiffuse;
    if (flags & kFileSpecular) format |= kVertexSpecular;
    // One, two or three file weights all give the same weight field in the array's format; only
    // the part's kind tells them apart.
    if (flags & (kFileWeight1 | kFileWeight2 | kFileWeight3)) format |= 3u << kVertexWeightShift;
    if (flags & kFileBlendIndex) format |= kVertexBlendIndex;
    format |= static_cast<std::uint32_t>(mf.setCount) << kVertexSetShift;
    // Each texture set has a two-bit size field, so set i is marked 2 * i bits up.
    for (int i = 0; i < mf.setCount; ++i) format |= 1u << (kVertexSetSizeShift + 2 * i);

    auto* array = new VertexArray;
    if (!array->init(format, count)) {
        // The part does not own the array yet, so it has to be freed before the throw.
        delete array;
        throw damage("chunk %d: no memory for %d vertices", chunk, count);
    }
    // A second vertex chunk for the same part replaces the first one's array.
    delete last->vertexArray();
    last->setVertexArray(array);
    mesh.bytes += static_cast<std::int64_t>(array->layout.size) * count;
    mesh.largestVertexCount = std::max(mesh.largestVertexCount, count);

    // These registers are shared, and writeVertex takes the current vertex from them. Every field
    // must be set before that call.
    VertexRegisters& r = vertexRegisters();
    const int weights = fileWeightCount(flags);
    for (std::uint32_t i = 0; i < count; ++i) {
        // A cursor per vertex starts at its exact stride, whatever the previous vertex left
        // unread.
        Cursor v(p.here() + static_cast<std::size_t>(i) * stride, stride);
        // Clears the previous vertex's values, so a field missing from the file does not inherit
        // them.
        r = VertexRegisters{};
        if (flags & kFilePosition) {
            r.x = v.f32() * 0.1f;
            r.y = v.f32() * 0.1f;
            r.z = v.f32() * 0.1f;
            // Widened after the scaling by 0.1, so the corners are in the same units as the stored
            // vertices.
            mesh.widenBoundsAt(r.x, r.y, r.z);
        }
        // Gives an unweighted vertex full weight in the first slot; a weight from the file
        // overwrites it.
        r.weights[0] = 1.0f;
        for (int k = 0; k < weights; ++k) r.weights[k] = v.f32();
        if (flags & kFileBlendIndex) r.blendIndex = v.u32();
        if (flags & kFileNormal) {
            r.nx = v.f32();
            r.ny = v.f32();
            r.nz = v.f32();
        }
        r.diffuse = flags & kFileDiffuse ? v.u32() : 0xFFFFFFFFu;
        r.specular = flags & kFileSpecular ? v.u32() : 0xFFFFFFFFu;
        // The diffuse alpha is forced to 255 whatever the file holds, while the specular keeps its
        // own.
        r.diffuse |= 0xFF000000u;
        // Starts at zero, so a material that names a channel the file lacks reads (0, 0).
        float uv[8][2] = {};
        for (int j = 0; j < 8; ++j)
            if (flags & (kFileTexSet0 << j)) {
                uv[j][0] = v.f32();
                uv[j][1] = v.f32();
            }
        // Applies each set's offset and scale about the texture centre, with v turned to point up
        // while it is worked on. With no offset and a scale of 2, (0.75, 0.25) gives du = 0.25 and
        // t = 0.25, and ends as (1.0, 0.0). A scale of 1 with no offset returns the input
        // unchanged.
        for (int s = 0; s < std::min(mf.setCount, 4); ++s) {
            const MaterialTexSet& m = mf.sets[s];
            float du, t;
            // Channel -1 takes no coordinates from the file but projects the scaled position, x
            // for u and z for v.
            if (m.channel == -1) {
                du = r.x - 0.5f;
                t = -r.z - 0.5f;
            } else {
                const bool known = m.channel >= 0 && m.channel < 8;
                du = (known ? uv[m.channel][0] : 0.0f) - 0.5f;
                t = 0.5f - (known ? uv[m.channel][1] : 0.0f);
            }
            r.tex[s][0] = (du - m.offsetU) * m.scaleU + 0.5f;
            r.tex[s][1] = 0.5f - (t - m.offsetV) * m.scaleV;
        }
        array->writeVertex(i);
    }
    // Settles a skinned part's kind from its first vertex chunk that tells: 2 for kFileSkinned,
    // otherwise 3, 4 or 5 for one, two or three weights. The tests follow the precedence of
    // fileWeightCount. With none of these flags the kind stays provisional.
    if (last->kind() == kPartSkinnedUnknown) {
        if (flags & kFileSkinned)
            last->setKind(2);
        else if (flags & kFileWeight1)
            last->setKind(3);
        else if (flags & kFileWeight2)
            last->setKind(4);
        else if (flags & kFileWeight3)
            last->setKind(5);
    }
}

// Copies the 16-bit indices without looking at their values. The part's vertex chunk may come
// later in the file, so the range test waits for checkIndices().
void ChunkReader::indices(Cursor p, std::uint32_t chunk) {
    if (!last) throw damage("chunk %d: indices before any part", chunk);
    if (!p.has(4)) throw damage("chunk %d: an index chunk shorter than its header", chunk);
    const std::uint32_t count = p.u32();
    if (!p.has(2ull * count)) throw damage("chunk %d: %d indices past the chunk's end", chunk, count);
    // The array keeps the file's count, which a save writes back; the part draws count / 3 triangles.
    auto* array = new IndexArray;
    if (!array->init(2, count)) {
        delete array;
        throw damage("chunk %d: no memory for %d indices", chunk, count);
    }
    if (count) std::memcpy(array->data, p.here(), 2ull * count);
    delete last->indexArray();
    last->setIndexArray(array);
    mesh.largestIndexCount = std::max(mesh.largestIndexCount, count);
}

// ---- Versions 1 to 3 ----

// Fills the common record from a file record of the version; false for a record cut short.
void fillRecord(std::uint8_t* r, std::uint32_t version, const std::uint8_t* file, std::uint32_t size) {
    initMaterialRecord(r);
    // Version 1 stores its first five values as 32-bit words, which are narrowed to the 16-bit
    // slots from 44 on. The seven words at 20 go to 4, and the last two, at 48 and 52, go to 36
    // and 40.
    if (version == 1) {
        for (int k = 0; k < 5; ++k) setU16(r, 44 + 2 * k, readU32(file + 4 * k) & 0xFFFF);
        for (int k = 0; k < 7; ++k) writeU32(r + 4 + 4 * k, readU32(file + 20 + 4 * k));
        writeU32(r + 36, readU32(file + 48));
        writeU32(r + 40, readU32(file + 52));
        writeU32(r, 56);
        // Versions 1 and 2 have no stride of their own. Their vertices are always 52 bytes: ten
        // floats and a colour of three floats.
        writeU32(r + 60, 52);
    } else if (version == 2) {
        for (int k = 0; k < 5; ++k) setU16(r, 44 + 2 * k, readU16(file + 2 * k));
        for (int k = 0; k < 7; ++k) writeU32(r + 4 + 4 * k, readU32(file + 12 + 4 * k));
        writeU32(r + 36, readU32(file + 40));
        writeU32(r + 40, readU32(file + 48));
        writeU32(r, 52);
        writeU32(r + 60, 52);
    } else {
        // Version 3 already has the common layout. A longer record is cut at the common size, and
        // a shorter one keeps the defaults past its end.
        std::uint32_t copy = std::min<std::uint32_t>(size, kMaterialRecordSize);
        const std::uint32_t flags = size >= 44 ? readU32(file + 40) : 0;
        // With flag 8, the 16-bit value at 66 can shorten the copy further. A record of 80 bytes
        // with 64 there copies 64, so the slots at 64, 66 and 68 keep 0xFFFF.
        if ((flags & 8) && size >= 68) {
            const std::uint32_t bytes = readU16(file + 66);
            if (bytes < kMaterialRecordSize) copy = std::min(copy, bytes);
        }
        std::memcpy(r, file, copy);
        if (getU16(r, 70) > 2) setU16(r, 70, 0);
        // Three zeros count as unset. Together with the last step below, 0, 0, 0 becomes 0xFFFF
        // three times and then 0, 0xFFFF, 0xFFFF. Versions 1 and 2 leave these slots at their
        // defaults and end up the same.
        if (!getU16(r, 64) && !getU16(r, 66) && !getU16(r, 68))
            for (int at : {64, 66, 68}) setU16(r, at, 0xFFFF);
    }
    if (getU16(r, 64) == 0xFFFF && getU16(r, 66) == 0xFFFF && getU16(r, 68) == 0xFFFF) setU16(r, 64, 0);
}

// The next material record: its bytes and size; false at the end of the records.
bool nextRecord(Cursor& c, std::uint32_t version, const std::uint8_t** record, std::uint32_t* size) {
    if (!c.left()) return false;
    std::uint32_t n = version == 1 ? 56 : version == 2 ? 52 : 0;
    if (version == 3) {
        if (!c.has(4)) throw damage("a material record cut short at byte %d", static_cast<unsigned>(c.at()));
        n = readU32(c.here());
        if (n == 0) return false;
        // Fewer than 4 bytes could not hold the size field itself.
        if (n < 4) throw damage("a material record of %d bytes", n);
    }
    if (!c.has(n)) throw damage("a material record of %d bytes past the end of the file", n);
    *record = c.here();
    *size = n;
    c.skip(n);
    return true;
}

// Reads blocks until nextRecord() reports the end: a material record, a vertex count and its
// vertices, then a face count and its faces. Each block becomes one group with one part.
void readBlocks(MeshResource& mesh, Cursor& c, std::uint32_t version, const char* path) {
    // The text sought holds a single backslash, so a path written with forward slashes does not
    // match.
    const std::uint32_t materialFlags = pathHas(path, "objects\\meshes") ? 0x80000000u : 0;
    // Versions 1 and 2 keep the colour as three floats from 40 to 52, version 3 as one packed word
    // from 40 to 44.
    const std::uint32_t colourAt = version == 3 ? 44 : 52;  // K: the first byte after the colour
    const std::uint8_t* file;
    std::uint32_t size;
    std::uint8_t record[kMaterialRecordSize];
    for (int block = 0; nextRecord(c, version, &file, &size); ++block) {
        fillRecord(record, version, file, size);
        float tint[4];
        // Four floats at 4 of the common record; they tint the vertex colours of prelit materials
        // in versions 1 and 2.
        for (int k = 0; k < 4; ++k) tint[k] = readF32(record + 4 + 4 * k);
        const std::uint32_t recordFlags = readU32(record + 40);
        auto* group = new MeshGroup;
        mesh.groups.push_back(group);
        if (SceneDevice* device = sceneDevice()) group->material = device->createMaterialFromRecord(record, materialFlags);
        auto* part = new StaticMeshPart;
        group->addPart(part);
        // Asked of the created material, so without one the block is read as not prelit.
        const bool prelit = group->material && (group->material->stateFlags() & MSF_PRELIT);
        const MaterialVertexFormat mf = formatOf(group->material);

        if (!c.has(4)) throw damage("block %d: no vertex count", block);
        const std::uint32_t count = c.u32();
        const std::uint32_t stride = readU32(record + 60);
        // Guarantees that position, normal, two texture pairs and colour lie inside each record.
        // The optional fields beyond them are tested one by one against the stride.
        if (stride < colourAt) throw damage("block %d: vertex records of %d bytes, shorter than their fields", block, stride);
        if (!c.has(static_cast<std::uint64_t>(count) * stride))
            throw damage("block %d: %d vertices of %d bytes past the end of the file", block, count, stride);
        auto* array = new VertexArray;
        if (!array->init(0x15003F, count)) {
            delete array;
            throw damage("block %d: no memory for %d vertices", block, count);
        }
        // From here the part owns the array, so the throws below need not free it.
        part->setVertexArray(array);
        mesh.bytes += static_cast<std::int64_t>(array->layout.size) * count;
        mesh.largestVertexCount = std::max(mesh.largestVertexCount, count);
        VertexRegisters& r = vertexRegisters();
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint8_t* v = c.here();
            c.skip(stride);
            r = VertexRegisters{};
            r.x = readF32(v) * 0.1f;
            r.y = readF32(v + 4) * 0.1f;
            r.z = readF32(v + 8) * 0.1f;
            r.nx = readF32(v + 12);
            r.ny = readF32(v + 16);
            r.nz = readF32(v + 20);
            // The optional tail after the colour is two weights, a third texture pair and a
            // specular word. In version 3 these start at 44, 52 and 60, so a stride of 60 has the
            // third pair and 64 the specular as well.
            const float sets[3][2] = {{readF32(v + 24), readF32(v + 28)},
                                      {readF32(v + 32), readF32(v + 36)},
                                      {stride >= colourAt + 16 ? readF32(v + colourAt + 8) : 0.0f,
                                       stride >= colourAt + 16 ? readF32(v + colourAt + 12) : 0.0f}};
            std::uint32_t colour;
            if (version == 3) {
                colour = readU32(v + 40);
            } else {
                float red = readF32(v + 40), green = readF32(v + 44), blue = readF32(v + 48);
                std::uint32_t alpha = 0;
                // The tint is multiplied in before the clamp in channel255, and its fourth value
                // becomes the alpha. Without prelight the alpha stays 0 here and is forced to 255
                // below.
                if (prelit) {
                    red *= tint[0];
                    green *= tint[1];
                    blue *= tint[2];
                    alpha = channel255(tint[3]);
                }
                colour = alpha << 24 | channel255(red) << 16 | channel255(green) << 8 | channel255(blue);
            }
            // A prelit vertex carries its baked colour in the specular, and its diffuse becomes
            // the mid grey 0x808080 with the colour's own alpha. Any other vertex carries the
            // colour in the diffuse, opaque, with no specular.
            if (prelit) {
                r.specular = colour | 0xFF000000u;
                r.diffuse = (colour & 0xFF000000u) | 0x808080u;
            } else {
                r.specular = 0;
                r.diffuse = colour | 0xFF000000u;
            }
            for (int s = 0; s < std::min(mf.setCount, 4); ++s) {
                // Channels 0 to 2 pick one of the pairs above. Any other channel, or the third one
                // when the stride is too short for it, gives (0, 0).
                const int src = mf.sets[s].channel;
                const bool has = src >= 0 && src <= 2 && (src < 2 || stride >= colourAt + 16);
                r.tex[s][0] = has ? sets[src][0] : 0.0f;
                r.tex[s][1] = has ? sets[src][1] : 0.0f;
            }
            // The 52-byte vertices of versions 1 and 2 end at the colour, so they pass none of
            // these tests and keep the registers' default weights.
            if (stride >= colourAt + 4) r.weights[0] = readF32(v + colourAt);
            if (stride >= colourAt + 8) r.weights[1] = readF32(v + colourAt + 4);
            // Must follow the prelight step: the file's own specular replaces whatever that
            // stored, for prelit vertices too.
            if (stride >= colourAt + 20 && (recordFlags & 4)) r.specular = readU32(v + colourAt + 16);
            array->writeVertex(i);
            mesh.widenBoundsAt(r.x, r.y, r.z);
        }

        if (!c.has(4)) throw damage("block %d: no face count", block);
        const std::uint32_t faces = c.u32();
        // A face is three 32-bit indices, 12 bytes, though the array stores two bytes for each.
        if (!c.has(12ull * faces)) throw damage("block %d: %d faces past the end of the file", block, faces);
        auto* indices = new IndexArray;
        if (!indices->init(2, 3 * faces)) {
            delete indices;
            throw damage("block %d: no memory for %d faces", block, faces);
        }
        part->setIndexArray(indices);
        for (std::uint32_t k = 0; k < 3 * faces; ++k) {
            const std::uint32_t index = c.u32();
            // The vertex count is already known here, so a bad index can be reported by its block.
            if (index >= count) throw damage("block %d: index %d past its %d vertices", block, index, count);
            indices->set(k, index);
        }
        mesh.largestIndexCount = std::max(mesh.largestIndexCount, 3 * faces);
    }
}

// Every part's indices must name its own vertices.
void checkIndices(const MeshResource& mesh) {
    for (std::size_t g = 0; g < mesh.groups.size(); ++g)
        for (std::size_t p = 0; p < mesh.groups[g]->parts.size(); ++p) {
            const MeshPart* part = mesh.groups[g]->parts[p];
            const IndexArray* ia = part->indexArray();
            const VertexArray* va = part->vertexArray();
            const std::uint32_t vertices = va ? va->count : 0;
            for (std::uint32_t k = 0; ia && k < ia->count; ++k)
                if (ia->get(k) >= vertices)
                    throw damage("group %d part %d: index %d past its %d vertices", static_cast<unsigned>(g),
                                 static_cast<unsigned>(p), ia->get(k), vertices);
        }
}

}  // namespace

// ---- The load steps ----

int MeshResourceSCX::load() {
    if (boneOutstanding) return 0;
    // A switch shared beyond this object and raised only for the length of the load. Every return
    // from here on has to lower it again.
    readingFontMesh() = pathHas(name, "fonts");
    const auto* data = static_cast<const std::uint8_t*>(fileData);
    // A missing buffer or a size that is not positive counts as empty, which the test below
    // refuses before it reads the magic.
    const std::size_t size = fileData && fileSize > 0 ? static_cast<std::size_t>(fileSize) : 0;
    if (size < 4 || readU32(data) != kMeshMagic) {
        readingFontMesh() = false;
        fatalError("Invalid mesh file! -> %s", name ? name : "");
        refuse("not a mesh file");
        return 0;
    }
    if (size < 8) {
        readingFontMesh() = false;
        refuse("no version");
        return 0;
    }
    const std::uint32_t version = readU32(data + 4);
    // Bones are asked for only from version 4 on and only with option bit 0. A missing or damaged
    // bone file does not stop the load; the mesh then goes on without bones from it.
    if (version >= 4 && (loadOptions & 1)) {
        if (!boneArrived && !requestBones()) {
            readingFontMesh() = false;
            return 0;
        }
        readBones();
    }
    // Comes after the bone wait, so an earlier load's groups stay in place until the new ones can
    // be built.
    destroyGroups();
    resetBounds();
    Cursor c(data + 8, size - 8);
    try {
        if (version == 0) throw damage("version 0");
        if (version >= 4) {
            ChunkReader reader{*this};
            reader.read(c, version);
        } else {
            readBlocks(*this, c, version, name);
        }
        checkIndices(*this);
    } catch (const Damage& d) {
        readingFontMesh() = false;
        refuse(d.text);
        return 0;
    }
    // The pool fields must be set before buildDeviceBuffers() runs on the part. With createFlags 3
    // the static parts get poolFlags 3 and pooled true; with 2 they get 0 and false.
    partsPooled = createFlags > 2;
    for (MeshGroup* g : groups)
        for (MeshPart* p : g->parts) {
            if (auto* sp = dynamic_cast<StaticMeshPart*>(p)) {
                sp->poolFlags = partsPooled ? createFlags : 0;
                sp->pooled = partsPooled && createFlags != 0;
            }
            // Device buffers are made only after checkIndices() has passed, so no bad index
            // reaches the device.
            p->buildDeviceBuffers();
        }
    readingFontMesh() = false;
    setBoundsFromCorners();
    finishLoad();
    return 1;
}

// Takes only the materials from the file: each record gives a group with an empty dynamic part
// made for 1024. It needs no bones and finishes in one call, with 1 for success and 0 for a
// refusal.
int MeshResourceSCY::load() {
    readingFontMesh() = false;
    const auto* data = static_cast<const std::uint8_t*>(fileData);
    const std::size_t size = fileData && fileSize > 0 ? static_cast<std::size_t>(fileSize) : 0;
    if (size < 4 || readU32(data) != kMeshMagic) {
        fatalError("Invalid mesh file!");
        refuse("not a mesh file");
        return 0;
    }
    destroyGroups();
    try {
        if (size < 8) throw damage("no version");
        const std::uint32_t version = readU32(data + 4);
        if (version < 1 || version > 3) throw damage("version %d, where the run-time mesh reader takes 1 to 3", version);
        Cursor c(data + 8, size - 8);
        const std::uint8_t* file;
        std::uint32_t recordSize;
        std::uint8_t record[kMaterialRecordSize];
        while (nextRecord(c, version, &file, &recordSize)) {
            fillRecord(record, version, file, recordSize);
            if (!c.has(8)) throw damage("a material record without its two counts");
            // The two counts after each record are passed over unread, so the next record must
            // follow them directly.
            c.skip(8);
            auto* group = new MeshGroup;
            groups.push_back(group);
            if (SceneDevice* device = sceneDevice())
                group->material = device->createMaterialFromRecord(record, 0x80000000u);
            group->addPart(new DynamicMeshPart(0x15003F, 1024));
        }
    } catch (const Damage& d) {
        refuse(d.text);
        return 0;
    }
    // Replaced only once all records are read; a refused file leaves the previous extra group
    // alone.
    delete extraGroup;
    extraGroup = new MeshGroup;
    extraGroup->init(2);
    extraGroup->addPart(new DynamicMeshPart(0x3, 2048));
    // The file gives no vertices to measure, so the bounds are infinite.
    sphere.initInfinite();
    box.initInfinite();
    finishLoad();
    return 1;
}

// ---- Bones ----

bool MeshResource::parseBones(const char* text, std::size_t size, const char* file) {
    const std::size_t first = bones.size();
    BoneTextReader in(text, size);
    while (in.more()) {
        BoneTextBlock b;
        std::string why;
        if (!in.next(&b, &why)) {
            logDamagedFile("bone file", file, why.c_str());
            // All or nothing: the bones this text added before the damage are dropped, and earlier
            // ones stay.
            bones.resize(first);
            return false;
        }
        MeshBone bone;
        bone.matrix.setIdentity();
        bone.user.setIdentity();
        strCopyN(bone.name, b.name.c_str(), sizeof bone.name);
        bone.value = static_cast<std::uint32_t>(b.value);
        for (int row = 0; row < 4; ++row) {
            // Row 3 is the translation and is scaled by 0.1 like the vertex positions, so 25
            // becomes 2.5. The other rows are left unscaled, and the fourth column is filled with
            // 0, 0, 0, 1.
            const float scale = row == 3 ? 0.1f : 1.0f;
            for (int k = 0; k < 3; ++k) bone.matrix.at(row, k) = b.rows[row][k] * scale;
            bone.matrix.at(row, 3) = row == 3 ? 1.0f : 0.0f;
        }
        bones.push_back(bone);
    }
    return true;
}
