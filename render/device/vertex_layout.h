// Vertex layouts, vertex and index arrays, and the vertex registers through which single vertices
// are read and written.
//
// Mesh geometry lives in system memory before it is copied into device buffers. A vertex array's
// layout is a 32-bit vertex format word of the engine's own (below); VertexLayout derives every
// element's offset, the vertex size and the matching flexible-vertex-format code from it. Code that
// touches single vertices (the mesh readers, part clones, batches, deformation on impact) never
// looks at the format: readVertex loads vertex i into the one global register set, writeVertex
// stores it back, so every format-dependent loop lives here. The registers belong to the main
// thread, one read-modify-write sequence at a time.
//
// Format word: bit 0 position (3 floats), 1 normal (3 floats), 2 diffuse (A8R8G8B8), 3 specular,
// bits 4-7 the number of texture sets (0 to 8), bits 8-10 the number of blend weights (0 to 4, with
// the position only), bit 11 a blend-index word (four 8-bit bone indices), bits 16+2i and 17+2i the
// size code of set i (code + 1 floats). Elements lie one after another in the order position,
// weights, blend index, normal, diffuse, specular, sets 0, 1, ...
//
// Counters: live vertex arrays, the vertices in them, and the bytes of the device vertex buffers
// made for mesh parts, which the resource engine's mesh budget compares with its limits.
#pragma once

#include "platform/gpu/gpu_types.h"
#include "runtime/math/matrix.h"

#include <cstdint>

inline constexpr std::uint32_t kVertexPosition = 0x1;
inline constexpr std::uint32_t kVertexNormal = 0x2;
inline constexpr std::uint32_t kVertexDiffuse = 0x4;
inline constexpr std::uint32_t kVertexSpecular = 0x8;
inline constexpr int kVertexSetShift = 4;
inline constexpr int kVertexWeightShift = 8;
inline constexpr std::uint32_t kVertexBlendIndex = 0x800;
inline constexpr int kVertexSetSizeShift = 16;
inline constexpr int kMaxTextureSets = 8;
inline constexpr int kMaxBlendWeights = 4;

// The number of texture sets and the floats of set i in a format word.
constexpr int vertexSetCount(std::uint32_t format) { return static_cast<int>((format >> kVertexSetShift) & 0xF); }
constexpr int vertexSetFloats(std::uint32_t format, int set) {
    return static_cast<int>((format >> (kVertexSetSizeShift + 2 * set)) & 3) + 1;
}
constexpr int vertexWeightCount(std::uint32_t format) {
    return static_cast<int>((format >> kVertexWeightShift) & 7);
}

struct VertexLayout {
    // Offsets in bytes, -1 for an element the format does not have.
    int position = -1;
    int normal = -1;
    int diffuse = -1;
    int specular = -1;
    int sets[kMaxTextureSets] = {-1, -1, -1, -1, -1, -1, -1, -1};
    int weights[kMaxBlendWeights] = {-1, -1, -1, -1};
    int blendIndex = -1;
    int size = 0;
    std::uint32_t fvf = 0;

    // Weight counts above 4 (bits 8-10 can say up to 7) are kept at 4: no device position code and
    // no register exists for more. Set counts above 8 are kept at 8.
    void build(std::uint32_t format);
};

struct VertexRegisters {
    float x = 0, y = 0, z = 0;
    float weights[kMaxBlendWeights] = {};
    std::uint32_t blendIndex = 0;
    float nx = 0, ny = 0, nz = 0;
    std::uint32_t diffuse = 0;
    std::uint32_t specular = 0;
    float tex[kMaxTextureSets][4] = {};
};
// The one register set.
VertexRegisters& vertexRegisters();

// The switches and matrix that VertexArray::copy and copyInto read; the caller sets them first.
struct VertexCopyState {
    bool transform = false;
    bool keepColours = false;
    Matrix44 matrix;
};
VertexCopyState& vertexCopyState();

struct VertexStats {
    int arrays = 0;
    std::int64_t vertices = 0;
    std::int64_t bufferBytes = 0;
};
VertexStats& vertexStats();
// Adds delta to the device vertex-buffer bytes, here and in the resource engine's mesh usage.
void addVertexBufferBytes(std::int64_t delta);

class IndexBufferTarget;

class VertexArray {
public:
    VertexArray() = default;
    VertexArray(const VertexArray&) = delete;
    VertexArray& operator=(const VertexArray&) = delete;
    ~VertexArray() { free(); }

    // Builds the layout and allocates count vertices (not cleared); false when the block cannot be
    // had (the array is then empty) or count x size does not fit in 31 bits.
    bool init(std::uint32_t format, std::uint32_t count);
    void readVertex(std::uint32_t i) const;
    void writeVertex(std::uint32_t i);
    // A new array (or target) with the same fields and its own copy of the data, through the copy
    // state. Null (false) when the data cannot be had.
    VertexArray* copy(float r, float g, float b, float a) const;
    bool copyInto(VertexArray& target, float r, float g, float b, float a) const;
    void free();

    void registerForLighting();
    void applyLighting(float r, float g, float b);

    std::uint8_t* vertex(std::uint32_t i) { return data + static_cast<std::size_t>(i) * layout.size; }
    const std::uint8_t* vertex(std::uint32_t i) const { return data + static_cast<std::size_t>(i) * layout.size; }
    std::size_t byteSize() const { return static_cast<std::size_t>(count) * layout.size; }

    int lightingBase = 0;
    std::uint32_t count = 0;
    std::uint8_t* data = nullptr;  // memAlloc'd
    std::uint32_t format = 0;
    // Used only while the array is written to a mesh file.
    int fileChunk = 0;
    int fileRecordSize = 0;
    std::uint32_t fileFlags = 0;
    VertexLayout layout;

private:
    bool live_ = false;  // counted in the statistics
    bool copyData(VertexArray& target, float r, float g, float b, float a) const;
};

// Where IndexArray::copyToBuffer writes: a device index buffer (or a test's stand-in). lock gives
// room for count 16-bit indices from first, or null.
class IndexBufferTarget {
public:
    virtual ~IndexBufferTarget() = default;
    virtual std::uint16_t* lockIndices(std::uint32_t first, std::uint32_t count) = 0;
    virtual void unlockIndices() = 0;
};

class IndexArray {
public:
    IndexArray() = default;
    IndexArray(const IndexArray&) = delete;
    IndexArray& operator=(const IndexArray&) = delete;
    ~IndexArray() { free(); }

    // kind 1 8-bit, 2 16-bit, 3 32-bit elements; false when the block cannot be had.
    bool init(int kind, std::uint32_t count);
    void set(std::uint32_t i, std::uint32_t value);
    std::uint32_t get(std::uint32_t i) const;
    void free();
    // Every element plus base, as 16 bits, into the buffer at index first / into dst16 from first.
    void copyToBuffer(IndexBufferTarget* buffer, std::uint32_t first, std::uint32_t base) const;
    void copyTo(std::uint16_t* dst16, std::uint32_t first, std::uint32_t base) const;
    std::size_t byteSize() const { return static_cast<std::size_t>(count) * elementSize; }

    std::uint32_t count = 0;
    std::uint8_t* data = nullptr;  // memAlloc'd
    int kind = 2;
    int elementSize = 2;
};

// The lighting table that the lighting passes fill and empty.
struct LightingRecord {
    float x, y, z;
    float nx, ny, nz;
    float weight;
    float red, green, blue;
};
struct LightingTable {
    LightingRecord* items = nullptr;
    int count = 0;
    int capacity = 0;
    // Appends one record (grown by 128); null when memory runs out.
    LightingRecord* append();
    void clear() { count = 0; }
    void release();
};
LightingTable& lightingTable();
