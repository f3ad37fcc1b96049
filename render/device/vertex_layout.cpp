/*
 * Turns a format word into element offsets and a device vertex code, and uses the offsets to move
 * vertices between packed arrays and one shared register set. Transformed copies and lighting load
 * a vertex into the registers, change it there and store it, so each such loop overwrites what the
 * registers held. Lighting takes two steps: registerForLighting appends a record per vertex and
 * remembers the first one's index, and applyLighting later reads the colours back from there. The
 * table must therefore keep its records between the two steps. Index arrays stand apart and are
 * widened or narrowed to 16 bits on the way out.
 */
#include "render/device/vertex_layout.h"

#include "resources/resource_engine.h"
#include "runtime/core/byteorder.h"
#include "runtime/core/memory.h"

#include <algorithm>
#include <cstring>

VertexRegisters& vertexRegisters() {
    // A function-local static is built on the first call, so static initialisers in other files
    // can use it too.
    static VertexRegisters registers;
    return registers;
}

VertexCopyState& vertexCopyState() {
    // The matrix is set to identity once, on first use. The transform switch starts off, so until
    // a caller turns it on, copies are plain byte copies.
    static VertexCopyState state = [] {
        VertexCopyState s;
        s.matrix.setIdentity();
        return s;
    }();
    return state;
}

VertexStats& vertexStats() {
    static VertexStats stats;
    return stats;
}

void addVertexBufferBytes(std::int64_t delta) {
    // Both totals take the same delta, negative when bytes are given back, so that they stay in
    // step.
    vertexStats().bufferBytes += delta;
    resourceEngine().vertexBytes += delta;
}

LightingTable& lightingTable() {
    static LightingTable table;
    return table;
}

// ---- Layout ----

void VertexLayout::build(std::uint32_t format) {
    *this = VertexLayout();
    // The running offset, which ends as the vertex size. Format 0x10013 (position, normal, one set
    // of two floats) puts the position at 0, the normal at 12 and set 0 at 24, and gives a size of
    // 32.
    int at = 0;
    const int weightCount = std::min(vertexWeightCount(format), kMaxBlendWeights);
    const bool index = format & kVertexBlendIndex;
    if (format & kVertexPosition) {
        position = at;
        at += 12;
        for (int i = 0; i < weightCount; ++i, at += 4) weights[i] = at;
        static const std::uint32_t kPositionCodes[5] = {kGpuFvfXyz, kGpuFvfXyzB1, kGpuFvfXyzB2, kGpuFvfXyzB3,
                                                        kGpuFvfXyzB4};
        // The blend-index word counts as one more beta: three weights and an index pick entry 4,
        // kGpuFvfXyzB4. The cap keeps the subscript inside the five entries.
        fvf |= kPositionCodes[std::min(weightCount + (index ? 1 : 0), 4)];
    }
    if (index) {
        blendIndex = at;
        at += 4;
        // Tells the device that the last beta is a packed word and not a float, which is why the
        // index directly follows the weights.
        fvf |= kGpuFvfLastBetaColor;
    }
    if (format & kVertexNormal) {
        normal = at;
        at += 12;
        fvf |= kGpuFvfNormal;
    }
    if (format & kVertexDiffuse) {
        diffuse = at;
        at += 4;
        fvf |= kGpuFvfDiffuse;
    }
    if (format & kVertexSpecular) {
        specular = at;
        at += 4;
        fvf |= kGpuFvfSpecular;
    }
    const int setCount = std::min(vertexSetCount(format), kMaxTextureSets);
    fvf |= gpuFvfTex(static_cast<std::uint32_t>(setCount));
    for (int i = 0; i < setCount; ++i) {
        const int floats = vertexSetFloats(format, i);
        sets[i] = at;
        at += 4 * floats;
        static const std::uint32_t kSizeCodes[4] = {3, 0, 1, 2};  // 1, 2, 3, 4 floats
        // Each set has two bits from bit 16 upward, and the device's codes do not run in order of
        // size. Set 1 with three floats gives code 1 shifted by 18, or 0x40000.
        fvf |= kSizeCodes[floats - 1] << (i * 2 + 16);
    }
    size = at;
}

// ---- Vertex arrays ----

bool VertexArray::init(std::uint32_t fmt, std::uint32_t n) {
    // Drops the old block and its share of the statistics, so an array can be set up again. After
    // a failure below, the format and layout are the new ones but the array is empty.
    free();
    format = fmt;
    layout.build(fmt);
    // The product is taken in 64 bits so that it cannot wrap before the test. With 32-byte
    // vertices the largest accepted count is 67108863.
    const std::uint64_t bytes = static_cast<std::uint64_t>(n) * static_cast<std::uint64_t>(layout.size);
    if (bytes > 0x7FFFFFFF) return false;
    if (bytes) {
        data = static_cast<std::uint8_t*>(memAlloc(static_cast<std::ptrdiff_t>(bytes)));
        if (!data) return false;
    }
    count = n;
    // Set once nothing can fail any more, so free() takes back exactly what is added to the
    // statistics here. An array of no vertices counts as live too, with null data.
    live_ = true;
    vertexStats().arrays += 1;
    vertexStats().vertices += n;
    return true;
}

void VertexArray::free() {
    // Makes a second free() do nothing, so the statistics are not reduced twice.
    if (!live_) return;
    live_ = false;
    memFree(data);
    data = nullptr;
    // This has to come before count is cleared, or the vertex total would never go down.
    vertexStats().vertices -= count;
    vertexStats().arrays -= 1;
    count = 0;
}

void VertexArray::readVertex(std::uint32_t i) const {
    // An index out of range leaves the registers holding the vertex before. In the same way,
    // registers of elements the format lacks keep their old values.
    if (i >= count) return;
    VertexRegisters& r = vertexRegisters();
    const std::uint8_t* v = vertex(i);
    if (layout.position >= 0) {
        r.x = readF32(v + layout.position);
        r.y = readF32(v + layout.position + 4);
        r.z = readF32(v + layout.position + 8);
    }
    for (int k = 0; k < kMaxBlendWeights; ++k)
        if (layout.weights[k] >= 0) r.weights[k] = readF32(v + layout.weights[k]);
    if (layout.blendIndex >= 0) r.blendIndex = readU32(v + layout.blendIndex);
    if (layout.normal >= 0) {
        r.nx = readF32(v + layout.normal);
        r.ny = readF32(v + layout.normal + 4);
        r.nz = readF32(v + layout.normal + 8);
    }
    if (layout.diffuse >= 0) r.diffuse = readU32(v + layout.diffuse);
    if (layout.specular >= 0) r.specular = readU32(v + layout.specular);
    // Sets are laid out from 0 without gaps, so the first -1 ends the loop.
    for (int s = 0; s < kMaxTextureSets && layout.sets[s] >= 0; ++s)
        for (int k = 0, n = vertexSetFloats(format, s); k < n; ++k) r.tex[s][k] = readF32(v + layout.sets[s] + 4 * k);
}

void VertexArray::writeVertex(std::uint32_t i) {
    // Stores every element the layout has, not just changed ones. To alter one value, call
    // readVertex for the same vertex first, or the rest is overwritten with stale registers.
    if (i >= count) return;
    const VertexRegisters& r = vertexRegisters();
    std::uint8_t* v = vertex(i);
    if (layout.position >= 0) {
        writeF32(v + layout.position, r.x);
        writeF32(v + layout.position + 4, r.y);
        writeF32(v + layout.position + 8, r.z);
    }
    for (int k = 0; k < kMaxBlendWeights; ++k)
        if (layout.weights[k] >= 0) writeF32(v + layout.weights[k], r.weights[k]);
    if (layout.blendIndex >= 0) writeU32(v + layout.blendIndex, r.blendIndex);
    if (layout.normal >= 0) {
        writeF32(v + layout.normal, r.nx);
        writeF32(v + layout.normal + 4, r.ny);
        writeF32(v + layout.normal + 8, r.nz);
    }
    if (layout.diffuse >= 0) writeU32(v + layout.diffuse, r.diffuse);
    if (layout.specular >= 0) writeU32(v + layout.specular, r.specular);
    for (int s = 0; s < kMaxTextureSets && layout.sets[s] >= 0; ++s)
        for (int k = 0, n = vertexSetFloats(format, s); k < n; ++k) writeF32(v + layout.sets[s] + 4 * k, r.tex[s][k]);
}

namespace {

std::uint32_t channel(float f) {
    const float scaled = f * 255.0f;
    // Written as a negated test so that NaN gives 0 as well as negative values do.
    if (!(scaled > 0.0f)) return 0;
    // The cap comes before the cast because converting a float too large for the integer type is
    // undefined. The fraction is cut off: 0.5 gives 127.5 and so 127.
    return static_cast<std::uint32_t>(std::min(scaled, 255.0f));
}

// The copy transform of one vertex in the registers.
void transformRegisters(const VertexCopyState& state, float r, float g, float b, float a) {
    VertexRegisters& v = vertexRegisters();
    const float* m = state.matrix.m;
    // The old position is needed for all three results, so it is copied before v.x is overwritten.
    // Vectors are rows and the translation sits in m[12] to m[14].
    const float x = v.x, y = v.y, z = v.z;
    v.x = x * m[0] + y * m[4] + z * m[8] + m[12];
    v.y = x * m[1] + y * m[5] + z * m[9] + m[13];
    v.z = x * m[2] + y * m[6] + z * m[10] + m[14];
    const float nx = v.nx, ny = v.ny, nz = v.nz;
    // Normals leave out the translation and are not brought back to unit length, so a scaling
    // matrix scales them too.
    v.nx = nx * m[0] + ny * m[4] + nz * m[8];
    v.ny = nx * m[1] + ny * m[5] + nz * m[9];
    v.nz = nx * m[2] + ny * m[6] + nz * m[10];
    // Opacity is read from the diffuse word but the colour from the specular word. With
    // keepColours the four factors are ignored.
    float ca = static_cast<float>(v.diffuse >> 24) / 255.0f;
    float cr = static_cast<float>((v.specular >> 16) & 0xFF) / 255.0f;
    float cg = static_cast<float>((v.specular >> 8) & 0xFF) / 255.0f;
    float cb = static_cast<float>(v.specular & 0xFF) / 255.0f;
    if (!state.keepColours) {
        ca *= a;
        cr *= r;
        cg *= g;
        cb *= b;
    }
    const std::uint32_t c = channel(ca) << 24 | channel(cr) << 16 | channel(cg) << 8 | channel(cb);
    // Diffuse keeps the new alpha over a fixed grey, and specular takes the new colour with full
    // alpha. Specular red 0xFF with r = 0.5 ends as 0x7F.
    v.diffuse = (c & 0xFF000000u) | 0x808080u;
    v.specular = c | 0xFF000000u;
}

}  // namespace

bool VertexArray::copyData(VertexArray& target, float r, float g, float b, float a) const {
    // The target has to be another array, since this empties it before the source is read.
    target.free();
    target.lightingBase = lightingBase;
    target.format = format;
    target.layout = layout;
    target.fileChunk = fileChunk;
    target.fileRecordSize = fileRecordSize;
    target.fileFlags = fileFlags;
    if (count) {
        target.data = static_cast<std::uint8_t*>(memAlloc(static_cast<std::ptrdiff_t>(byteSize())));
        // The target is left with count 0 and not live, so destroying it does not touch the
        // statistics.
        if (!target.data) return false;
    }
    // Must be set before the loop below, because writeVertex ignores indices at or above count.
    target.count = count;
    target.live_ = true;
    vertexStats().vertices += count;
    vertexStats().arrays += 1;
    const VertexCopyState& state = vertexCopyState();
    // Without the transform switch the bytes are copied as they are, and r, g, b and a have no
    // effect.
    if (!state.transform) {
        if (count) std::memcpy(target.data, data, byteSize());
        return true;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        // The target has the same layout, so whatever the transform leaves alone, such as weights
        // and texture coordinates, passes through the registers unchanged.
        readVertex(i);
        transformRegisters(state, r, g, b, a);
        target.writeVertex(i);
    }
    return true;
}

VertexArray* VertexArray::copy(float r, float g, float b, float a) const {
    VertexArray* out = new VertexArray;
    if (!copyData(*out, r, g, b, a)) {
        delete out;
        return nullptr;
    }
    return out;
}

bool VertexArray::copyInto(VertexArray& target, float r, float g, float b, float a) const {
    return copyData(target, r, g, b, a);
}

void VertexArray::registerForLighting() {
    LightingTable& table = lightingTable();
    // Vertex i finds its record at lightingBase + i. An index is kept and not a pointer, because
    // append may move the table.
    lightingBase = table.count;
    const VertexRegisters& v = vertexRegisters();
    for (std::uint32_t i = 0; i < count; ++i) {
        readVertex(i);
        LightingRecord* rec = table.append();
        // Out of memory ends the registration, and the remaining vertices get no record.
        if (!rec) return;
        *rec = {v.x, v.y, v.z, v.nx, v.ny, v.nz, static_cast<float>(v.specular >> 24) / 255.0f, 0, 0, 0};
    }
}

void VertexArray::applyLighting(float r, float g, float b) {
    const LightingTable& table = lightingTable();
    VertexRegisters& v = vertexRegisters();
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::int64_t k = static_cast<std::int64_t>(lightingBase) + i;
        // Stops at the first vertex without a record; after clear() that is vertex 0, and nothing
        // changes.
        if (k < 0 || k >= table.count) return;
        const LightingRecord& rec = table.items[k];
        readVertex(i);
        // The base colour and the record's light are added and then clamped: 0.25 + 0.5 gives
        // 0.75, stored as 191. The diffuse alpha stays.
        const float red = std::clamp(r + rec.red, 0.0f, 1.0f);
        const float green = std::clamp(g + rec.green, 0.0f, 1.0f);
        const float blue = std::clamp(b + rec.blue, 0.0f, 1.0f);
        v.diffuse = (v.diffuse & 0xFF000000u) | channel(red) << 16 | channel(green) << 8 | channel(blue);
        writeVertex(i);
    }
}

LightingRecord* LightingTable::append() {
    if (count == capacity) {
        void* grown = memRealloc(items, static_cast<std::ptrdiff_t>(sizeof(LightingRecord)) * (capacity + 128));
        // The fields change only after the block has grown, so a failure leaves items, count and
        // capacity as they were.
        if (!grown) return nullptr;
        items = static_cast<LightingRecord*>(grown);
        capacity += 128;
    }
    // The record is not cleared, so the caller has to fill it. The pointer holds until the next
    // append, which may move the block.
    return &items[count++];
}

void LightingTable::release() {
    memFree(items);
    items = nullptr;
    count = capacity = 0;
}

// ---- Index arrays ----

bool IndexArray::init(int k, std::uint32_t n) {
    free();
    // Any kind outside 1 to 3 becomes 16-bit, so kind 0 or 7 is stored as 2.
    kind = k < 1 || k > 3 ? 2 : k;
    elementSize = kind == 1 ? 1 : kind == 2 ? 2 : 4;
    const std::uint64_t bytes = static_cast<std::uint64_t>(n) * elementSize;
    if (bytes > 0x7FFFFFFF) return false;
    if (bytes) {
        data = static_cast<std::uint8_t*>(memAlloc(static_cast<std::ptrdiff_t>(bytes)));
        if (!data) return false;
    }
    count = n;
    return true;
}

void IndexArray::free() {
    memFree(data);
    data = nullptr;
    count = 0;
}

void IndexArray::set(std::uint32_t i, std::uint32_t value) {
    if (i >= count) return;
    if (elementSize == 1)
        data[i] = static_cast<std::uint8_t>(value);
    else if (elementSize == 2)
        writeU16(data + 2 * static_cast<std::size_t>(i), value);
    else
        writeU32(data + 4 * static_cast<std::size_t>(i), value);
}

std::uint32_t IndexArray::get(std::uint32_t i) const {
    // Out of range reads as 0, which a caller cannot tell from a stored 0.
    if (i >= count) return 0;
    if (elementSize == 1) return data[i];
    if (elementSize == 2) return readU16(data + 2 * static_cast<std::size_t>(i));
    return readU32(data + 4 * static_cast<std::size_t>(i));
}

void IndexArray::copyTo(std::uint16_t* dst16, std::uint32_t first, std::uint32_t base) const {
    if (!dst16) return;
    // The sum is cut to 16 bits: index 65530 with base 10 comes out as 4. The base plus the
    // largest index must stay below 65536, and dst16 needs room for first + count elements.
    for (std::uint32_t i = 0; i < count; ++i) dst16[first + i] = static_cast<std::uint16_t>(get(i) + base);
}

void IndexArray::copyToBuffer(IndexBufferTarget* buffer, std::uint32_t first, std::uint32_t base) const {
    if (!count || !buffer) return;
    std::uint16_t* out = buffer->lockIndices(first, count);
    if (!out) return;
    // The locked pointer already stands at first, so copyTo starts at 0; passing first again would
    // shift the indices twice.
    copyTo(out, 0, base);
    buffer->unlockIndices();
}
