// The vertex input of a draw: the attributes of its layout, one vertex array object for each
// distinct input (made on first use and kept), the buffers' uploads, and the stream that draws
// from the engine's memory fill.
#include "platform/gpu/gl/gl_local.h"

#include <algorithm>
#include <cstring>
#include <iterator>

bool GlVertexInput::operator==(const GlVertexInput& o) const { return std::memcmp(this, &o, sizeof o) == 0; }

std::size_t GlVertexInputHash::operator()(const GlVertexInput& v) const {
    std::uint32_t words[sizeof v / 4];
    std::memcpy(words, &v, sizeof v);
    std::uint64_t h = 1469598103934665603ull;
    for (std::uint32_t w : words) {
        h ^= w;
        h *= 1099511628211ull;
    }
    return static_cast<std::size_t>(h ^ (h >> 29));
}

namespace {
struct Attribute {
    GLuint location;
    GLint size;
    GLenum type;
    GLboolean normalized;
    std::uint32_t stream, offset;
};

// The attribute locations of the shader convention (gl_programs.cpp).
constexpr GLuint kLocPosition = 0, kLocWeight = 1, kLocIndices = 2, kLocNormal = 3, kLocColor0 = 4, kLocColor1 = 5,
                 kLocTexCoord0 = 6, kLocTangent = 14, kLocBinormal = 15;

// The attributes of a vertex format, in its memory order, and the facts the program key needs.
int fvfAttributes(std::uint32_t fvf, Attribute* out, GlVertexFacts* f) {
    int n = 0;
    std::uint32_t offset = 0;
    std::uint32_t position = fvf & kGpuFvfPositionMask;
    *f = GlVertexFacts{};
    if (position == kGpuFvfXyzRhw) {
        out[n++] = {kLocPosition, 4, GL_FLOAT, GL_FALSE, 0, 0};
        offset = 16;
        f->pretransformed = true;
    } else {
        out[n++] = {kLocPosition, 3, GL_FLOAT, GL_FALSE, 0, 0};
        offset = 12;
        std::uint32_t betas = position == kGpuFvfXyz ? 0 : (position - kGpuFvfXyzB1) / 2 + 1;
        bool lastIsIndices = betas && (fvf & (kGpuFvfLastBetaUByte4 | kGpuFvfLastBetaColor));
        std::uint32_t weights = lastIsIndices ? betas - 1 : betas;
        if (weights) {
            out[n++] = {kLocWeight, static_cast<GLint>(weights > 4 ? 4 : weights), GL_FLOAT, GL_FALSE, 0, offset};
            offset += weights * 4;
        }
        if (lastIsIndices) {
            bool color = fvf & kGpuFvfLastBetaColor;
            out[n++] = {kLocIndices, color ? GL_BGRA : 4, GL_UNSIGNED_BYTE, GL_TRUE, 0, offset};
            offset += 4;
        }
        f->weights = weights > 3 ? 3 : weights;
    }
    if (fvf & kGpuFvfNormal) {
        out[n++] = {kLocNormal, 3, GL_FLOAT, GL_FALSE, 0, offset};
        offset += 12;
        f->normal = true;
    }
    if (fvf & kGpuFvfPSize) offset += 4;
    if (fvf & kGpuFvfDiffuse) {
        out[n++] = {kLocColor0, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, 0, offset};
        offset += 4;
        f->diffuse = true;
    }
    if (fvf & kGpuFvfSpecular) {
        out[n++] = {kLocColor1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, 0, offset};
        offset += 4;
        f->specular = true;
    }
    std::uint32_t sets = (fvf & kGpuFvfTexCountMask) >> kGpuFvfTexCountShift;
    static constexpr GLint kFloats[4] = {2, 3, 4, 1};
    for (std::uint32_t i = 0; i < sets && i < 8; ++i) {
        std::uint32_t code = (fvf >> (16 + 2 * i)) & 3;
        out[n++] = {kLocTexCoord0 + i, kFloats[code], GL_FLOAT, GL_FALSE, 0, offset};
        offset += static_cast<std::uint32_t>(kFloats[code]) * 4;
        f->texSizes |= code << (2 * i);
    }
    f->texSets = sets > 8 ? 8 : sets;
    return n;
}

int declarationAttributes(const GpuDeclarationCommon* d, Attribute* out, GlVertexFacts* f) {
    int n = 0;
    *f = GlVertexFacts{};
    for (const GpuVertexElement& e : d->elements) {
        static constexpr GLint kSize[] = {1, 2, 3, 4, GL_BGRA, 4, 2, 4};
        static constexpr GLenum kType[] = {GL_FLOAT, GL_FLOAT, GL_FLOAT, GL_FLOAT, GL_UNSIGNED_BYTE, GL_UNSIGNED_BYTE,
                                           GL_SHORT, GL_SHORT};
        GLint size = kSize[e.type];
        GLenum type = kType[e.type];
        GLboolean normalized = e.type == kGpuDeclColor ? GL_TRUE : GL_FALSE;
        GLuint location;
        switch (e.usage) {
        case kGpuDeclUsagePosition: location = kLocPosition; break;
        case kGpuDeclUsagePositionT: location = kLocPosition, f->pretransformed = true; break;
        case kGpuDeclUsageBlendWeight:
            location = kLocWeight;
            f->weights = e.type <= kGpuDeclFloat3 ? e.type + 1u : 3u;
            break;
        case kGpuDeclUsageBlendIndices: location = kLocIndices, normalized = GL_TRUE; break;
        case kGpuDeclUsageNormal: location = kLocNormal, f->normal = true; break;
        case kGpuDeclUsageColor:
            if (e.usageIndex > 1) continue;
            location = e.usageIndex ? kLocColor1 : kLocColor0;
            (e.usageIndex ? f->specular : f->diffuse) = true;
            break;
        case kGpuDeclUsageTexCoord: {
            location = kLocTexCoord0 + e.usageIndex;
            if (e.usageIndex + 1u > f->texSets) f->texSets = e.usageIndex + 1u;
            static constexpr std::uint32_t kCode[] = {3, 0, 1, 2};
            if (e.type <= kGpuDeclFloat4) f->texSizes |= kCode[e.type] << (2 * e.usageIndex);
            break;
        }
        case kGpuDeclUsageTangent: location = kLocTangent; break;
        case kGpuDeclUsageBinormal: location = kLocBinormal; break;
        default: continue;
        }
        out[n++] = {location, size, type, normalized, e.stream, e.offset};
    }
    return n;
}

// Beyond this many, the objects are dropped and made again as draws meet them.
constexpr std::size_t kMaxVertexArrays = 4096;
// The first size of the stream of draws from memory.
constexpr std::uint32_t kUpBufferSize = 1u << 20;
}  // namespace

// The vertex array object of the draw's input, made on first use, bound; first is the first vertex of a
// draw of vertices without indices.
const GlVertexArray* GlDevice::applyVertices(const GpuDrawCall& draw, GLint* first) {
    // The same input as the last draw's, with nothing new in its buffers: the bound object holds.
    if (stateCache_ && boundArray_ && draw.kind != kGpuDrawPrimitiveUp && !(changes & kGpuChangeVertexInput)) {
        auto fresh = [](const GpuBufferCommon* b) { return !b || (b->dirtyTo == b->dirtyFrom && !b->discarded); };
        bool same = fresh(boundIndices);
        for (const GpuVertexBufferCommon* b : boundStreams) same = same && fresh(b);
        if (same) {
            *first = static_cast<GLint>(draw.start);
            return boundArray_;
        }
    }
    GlVertexInput in;
    std::memset(&in, 0, sizeof in);  // the padding takes part in comparisons
    in.declaration = boundDeclaration;
    in.fvf = boundDeclaration ? 0 : state.fvf;
    *first = static_cast<GLint>(draw.start);
    if (draw.kind == kGpuDrawPrimitiveUp) {
        in.buffers[0] = upload(draw, first);
        in.strides[0] = draw.stride;
    } else {
        for (std::uint32_t s = 0; s < kGpuStreams; ++s) {
            GpuVertexBufferCommon* b = boundStreams[s];
            if (!b) continue;
            if (b->dirtyTo > b->dirtyFrom || b->discarded) uploadBuffer(b);
            in.buffers[s] = b->backendName;
            in.offsets[s] = state.streamOffsets[s];
            in.strides[s] = state.streamStrides[s];
        }
    }
    if (GpuIndexBufferCommon* ib = boundIndices) {
        if (ib->dirtyTo > ib->dirtyFrom || ib->discarded) uploadBuffer(ib);
        in.indices = ib->backendName;
    }
    if (stateCache_ && boundArray_ && in == boundInput_) return boundArray_;
    auto found = vertexArrays_.find(in);
    if (found == vertexArrays_.end()) {
        if (vertexArrays_.size() >= kMaxVertexArrays) dropVertexArrays(0, nullptr, true);
        GlVertexArray a;
        Attribute attributes[32];
        int n = boundDeclaration ? declarationAttributes(boundDeclaration, attributes, &a.facts)
                                 : fvfAttributes(state.fvf, attributes, &a.facts);
        glGenVertexArrays(1, &a.name);
        glBindVertexArray(a.name);
        GLuint bound = 0;
        for (int i = 0; i < n; ++i) {
            const Attribute& at = attributes[i];
            GLuint buffer = in.buffers[at.stream];
            if (!buffer) continue;
            if (buffer != bound) glBindBuffer(GL_ARRAY_BUFFER, bound = buffer);
            glVertexAttribPointer(at.location, at.size, at.type, at.normalized,
                                  static_cast<GLsizei>(in.strides[at.stream]),
                                  reinterpret_cast<const void*>(static_cast<std::uintptr_t>(in.offsets[at.stream] + at.offset)));
            glEnableVertexAttribArray(at.location);
        }
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, in.indices);
        found = vertexArrays_.emplace(in, a).first;
    } else {
        glBindVertexArray(found->second.name);
    }
    boundInput_ = in;
    boundArray_ = &found->second;
    changes &= ~kGpuChangeVertexInput;
    return boundArray_;
}

// Draws from memory go into one stream buffer one after another, each at a whole vertex, so that
// no draw overwrites what an earlier one still reads; a full buffer is given afresh.
GLuint GlDevice::upload(const GpuDrawCall& draw, GLint* first) {
    std::uint32_t bytes = draw.vertexCount * draw.stride;
    std::uint32_t at = (upUsed_ + draw.stride - 1) / draw.stride * draw.stride;
    glBindBuffer(GL_COPY_WRITE_BUFFER, upBuffer_);
    if (at + bytes > upSize_ || upSize_ == 0) {
        while (upSize_ < bytes || upSize_ == 0) upSize_ = upSize_ ? upSize_ * 2 : kUpBufferSize;
        glBufferData(GL_COPY_WRITE_BUFFER, upSize_, nullptr, GL_STREAM_DRAW);
        at = 0;
    }
    // No draw reads this range of the buffer's storage yet: written without waiting for the card,
    // which a plain sub-data write into a buffer that earlier draws still read would.
    if (void* p = glMapBufferRange(GL_COPY_WRITE_BUFFER, at, bytes,
                                   GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_RANGE_BIT | GL_MAP_UNSYNCHRONIZED_BIT)) {
        std::memcpy(p, draw.vertices, bytes);
        glUnmapBuffer(GL_COPY_WRITE_BUFFER);
    } else {
        glBufferSubData(GL_COPY_WRITE_BUFFER, at, bytes, draw.vertices);
    }
    upUsed_ = at + bytes;
    *first = static_cast<GLint>(at / draw.stride);
    return upBuffer_;
}

// What the back end has not seen of a buffer goes up, without waiting for draws the card has not
// finished: a discarded buffer goes into new storage (the map's invalidation orphans the old, which
// those draws keep), and appends of a dynamic buffer are written unsynchronised, since they reach
// nothing a draw made before them reads. Other writes go through sub-data, which the driver orders
// after those draws. Uploads bind the copy target, which no vertex array object holds.
void GlDevice::uploadBuffer(GpuBufferCommon* b) {
    GLintptr from = b->dirtyFrom;
    GLsizeiptr bytes = static_cast<GLsizeiptr>(b->dirtyTo) - b->dirtyFrom;
    bool discarded = b->discarded, appends = b->appendsOnly && (b->usage & kGpuUsageDynamic);
    b->discarded = false;
    b->appendsOnly = true;
    b->dirtyFrom = b->dirtyTo = 0;
    if (bytes <= 0) return;
    const std::uint8_t* source = b->data.get() + from;
    glBindBuffer(GL_COPY_WRITE_BUFFER, b->backendName);
    GLbitfield map = discarded ? GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT
                     : appends ? GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_RANGE_BIT | GL_MAP_UNSYNCHRONIZED_BIT
                               : 0;
    if (map) {
        if (void* p = glMapBufferRange(GL_COPY_WRITE_BUFFER, from, bytes, map)) {
            std::memcpy(p, source, static_cast<std::size_t>(bytes));
            if (glUnmapBuffer(GL_COPY_WRITE_BUFFER)) return;
        }
        // A map refused (or whose storage was lost) orphans by hand.
        glBufferData(GL_COPY_WRITE_BUFFER, b->size, nullptr, (b->usage & kGpuUsageDynamic) ? GL_STREAM_DRAW : GL_STATIC_DRAW);
        from = 0;
        bytes = b->size;
        source = b->data.get();
    }
    glBufferSubData(GL_COPY_WRITE_BUFFER, from, bytes, source);
}

// Drops the vertex array objects that hold a buffer (a GL name) or a declaration, or all of them.
void GlDevice::dropVertexArrays(GLuint buffer, const void* declaration, bool all) {
    bool unbound = false;
    for (auto it = vertexArrays_.begin(); it != vertexArrays_.end();) {
        const GlVertexInput& in = it->first;
        bool holds = all || (declaration && in.declaration == declaration) ||
                     (buffer && (in.indices == buffer || std::find(std::begin(in.buffers), std::end(in.buffers), buffer) !=
                                                             std::end(in.buffers)));
        if (!holds) {
            ++it;
            continue;
        }
        if (&it->second == boundArray_) unbound = true;
        glDeleteVertexArrays(1, &it->second.name);
        it = vertexArrays_.erase(it);
    }
    if (unbound || all) {
        boundArray_ = nullptr;
        glBindVertexArray(0);
    }
}
