// Reading collision meshes from mesh files (see collision_mesh.h for what is taken and the errors).
//
// Versions 1 to 3 are a run of blocks from offset 8: a header whose first u32 is not 0 (56 bytes in
// version 1, 52 in version 2, that u32's value in version 3), a u32 vertex count and the vertex
// records (52 bytes in versions 1 and 2; in version 3 44 bytes when the header is 56 long, else the
// u32 at header offset 60), a u32 triangle count and three u32 indices per triangle. Version 4 is
// a u32 chunk count, a directory of 8 bytes per chunk, then chunks {u32 type, u32 size with these
// 8 bytes, data}: type 4 vertices {u32 count, u32 flags (bit 0: positions), records of
// (size - 16) / count bytes}, type 5 triangles {u32 index count, u16 indices}. Indices count from
// the first vertex of their block, or of the latest vertex chunk.
#include "physics/shape/collision_mesh.h"

#include "physics/geometry/vec.h"
#include "physics/shape/collision_geometry.h"
#include "runtime/core/byteorder.h"
#include "runtime/core/error.h"
#include "runtime/core/memory.h"
#include "runtime/files/vfs.h"

#include <cmath>

namespace {

// A bounds-checked cursor over the file image.
class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    std::size_t left() const { return size_ - at_; }
    std::size_t offset() const { return at_; }
    bool seek(std::size_t to) {
        if (to > size_) return false;
        at_ = to;
        return true;
    }
    bool skip(std::uint64_t n) {
        if (n > left()) return false;
        at_ += static_cast<std::size_t>(n);
        return true;
    }
    bool u32(std::uint32_t& v) {
        if (left() < 4) return false;
        v = readU32(data_ + at_);
        at_ += 4;
        return true;
    }
    const std::uint8_t* here() const { return data_ + at_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// Room for n more elements after the count an array holds; false when memory ran out.
template <class T> bool grow(T*& array, int count, std::uint64_t n) {
    if (n == 0) return true;
    const std::uint64_t total = static_cast<std::uint64_t>(count) + n;
    if (total > 0x7FFFFFFF / sizeof(T)) return false;
    auto* grown = static_cast<T*>(memRealloc(array, static_cast<std::ptrdiff_t>(total * sizeof(T))));
    if (!grown) return false;
    array = grown;
    return true;
}

// count records of stride bytes at the cursor, each starting with a position when positions is set.
bool readVertices(Reader& in, CollisionGeometry* g, std::uint64_t count, std::uint64_t stride, bool positions) {
    if (count > 0 && stride > in.left() / count) return false;
    if (positions && stride < 12) return false;
    if (!grow(g->vertices, g->vertexCount, count)) return false;
    for (std::uint64_t i = 0; i < count; ++i) {
        Vector3 p{};
        if (positions) {
            const std::uint8_t* b = in.here();
            p = vec::make(readF32(b) * kMeshUnitsToMetres, readF32(b + 4) * kMeshUnitsToMetres,
                          readF32(b + 8) * kMeshUnitsToMetres);
            if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return false;
        }
        g->vertices[g->vertexCount++] = p;
        in.skip(stride);
    }
    return true;
}

// count triangles of indices of width bytes (4 or 2) at the cursor, counted from base.
bool readTriangles(Reader& in, CollisionGeometry* g, std::uint64_t count, int width, std::uint32_t base) {
    if (count > in.left() / (3u * width)) return false;
    if (!grow(g->faces, g->faceCount, count)) return false;
    for (std::uint64_t i = 0; i < count; ++i) {
        PolyFace face;
        face.count = 3;
        for (int j = 0; j < 3; ++j) {
            const std::uint64_t index = static_cast<std::uint64_t>(base) + (width == 4 ? readU32(in.here()) : readU16(in.here()));
            in.skip(width);
            // Checked against the whole vertex array once every block is read.
            face.index[j] = index > 0x7FFFFFFF ? -1 : static_cast<std::int32_t>(index);
        }
        g->faces[g->faceCount++] = face;
    }
    return true;
}

bool readBlocks(Reader& in, CollisionGeometry* g, std::uint32_t version) {
    while (in.left() >= 4) {
        const std::size_t start = in.offset();
        std::uint32_t first;
        in.u32(first);
        if (first == 0) break;
        std::uint64_t header = version == 1 ? 56 : version == 2 ? 52 : first;
        std::uint64_t stride = 52;
        if (version == 3) {
            if (first == 56) {
                stride = 44;
            } else {
                if (header < 64 || header > in.left() + 4) return false;
                stride = readU32(in.here() + 56);
            }
        }
        if (!in.seek(start) || !in.skip(header)) return false;
        const std::uint32_t base = static_cast<std::uint32_t>(g->vertexCount);
        std::uint32_t vertexCount, triangleCount;
        if (!in.u32(vertexCount) || !readVertices(in, g, vertexCount, stride, true)) return false;
        if (!in.u32(triangleCount) || !readTriangles(in, g, triangleCount, 4, base)) return false;
    }
    return true;
}

bool readChunks(Reader& in, CollisionGeometry* g) {
    std::uint32_t chunks;
    if (!in.u32(chunks) || !in.skip(static_cast<std::uint64_t>(chunks) * 8)) return false;
    std::uint32_t base = 0;
    for (std::uint32_t c = 0; c < chunks; ++c) {
        const std::size_t start = in.offset();
        std::uint32_t type, size;
        if (!in.u32(type) || !in.u32(size) || size < 8 || size - 8 > in.left()) return false;
        if (type == 4) {
            std::uint32_t count, flags;
            if (size < 16 || !in.u32(count) || !in.u32(flags)) return false;
            // A record of no bytes would let the count alone decide how much is allocated.
            if (count > size - 16) return false;
            base = static_cast<std::uint32_t>(g->vertexCount);
            if (count > 0) {
                Reader records(in.here(), size - 16);
                if (!readVertices(records, g, count, (size - 16) / count, (flags & 1) != 0)) return false;
            }
        } else if (type == 5) {
            std::uint32_t indices;
            if (size < 12 || !in.u32(indices) || indices > (size - 12) / 2) return false;
            if (!readTriangles(in, g, indices / 3, 2, base)) return false;
        }
        if (!in.seek(start) || !in.skip(size)) return false;
    }
    return true;
}

// Normals, bounds and the check of every index.
bool finish(CollisionGeometry* g) {
    if (g->vertexCount < 1 || g->faceCount < 1) return false;
    for (int f = 0; f < g->faceCount; ++f) {
        PolyFace& face = g->faces[f];
        for (int j = 0; j < 3; ++j)
            if (face.index[j] < 0 || face.index[j] >= g->vertexCount) return false;
        const Vector3& p0 = g->vertices[face.index[0]];
        const Vector3& p1 = g->vertices[face.index[1]];
        const Vector3& p2 = g->vertices[face.index[2]];
        face.setNormal(vec::unit(vec::cross(vec::sub(p1, p0), vec::sub(p2, p1))));
    }
    Vector3 lo = g->vertices[0], hi = g->vertices[0];
    float far2 = 0.0f;
    for (int i = 0; i < g->vertexCount; ++i) {
        lo = vec::min(lo, g->vertices[i]);
        hi = vec::max(hi, g->vertices[i]);
        far2 = std::fmax(far2, vec::length2(g->vertices[i]));
    }
    g->halfExtents = vec::scale(vec::sub(hi, lo), 0.5f);
    g->centreOfMass = vec::add(lo, g->halfExtents);
    g->boundingRadius = std::sqrt(far2) + kGeometryMargin;
    return true;
}

}  // namespace

bool readCollisionMesh(const std::uint8_t* data, std::size_t size, CollisionGeometry* geometry) {
    geometry->freeMesh();
    Reader in(data, size);
    std::uint32_t magic, version;
    if (!in.u32(magic) || !in.u32(version)) return false;
    bool ok = true;
    if (version >= 1 && version <= 3)
        ok = readBlocks(in, geometry, version);
    else if (version == 4)
        ok = readChunks(in, geometry);
    return ok && finish(geometry);
}

void loadCollisionMesh(const char* fileName, CollisionGeometry* geometry) {
    void* buffer = nullptr;
    const int size = Vfs::loadFile(fileName, &buffer);
    if (size <= 0) {
        memFree(buffer);
        fatalError("Fatal! Missing mesh file:\r\n %s", fileName);
        return;
    }
    const bool ok = readCollisionMesh(static_cast<const std::uint8_t*>(buffer), static_cast<std::size_t>(size), geometry);
    memFree(buffer);
    if (!ok) fatalError("Fatal! Invalid mesh file:\r\n %s", fileName);
}
