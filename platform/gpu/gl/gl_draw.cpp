// A draw on the OpenGL device: the vertex input, the program of its state, the raster states,
// textures and samplers, the uniform block, then the draw itself.
#include "platform/gpu/gl/gl_local.h"

#include "platform/gpu/gpu_math.h"

#include <cmath>
#include <cstring>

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

void colorOf(std::uint32_t argb, float* out) {
    out[0] = ((argb >> 16) & 255) / 255.0f;
    out[1] = ((argb >> 8) & 255) / 255.0f;
    out[2] = (argb & 255) / 255.0f;
    out[3] = (argb >> 24) / 255.0f;
}

void copyColor(const GpuColorValue& c, float* out) {
    out[0] = c.r, out[1] = c.g, out[2] = c.b, out[3] = c.a;
}

GLenum minFilter(std::uint32_t min, std::uint32_t mip) {
    bool linear = min >= kGpuTexfLinear;
    if (mip == kGpuTexfNone) return linear ? GL_LINEAR : GL_NEAREST;
    if (mip == kGpuTexfPoint) return linear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    return linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
}

GLenum address(std::uint32_t a) { return a < kGpuTextureAddressCount ? kGlAddress[a] : GL_REPEAT; }
}  // namespace

// --- Vertex input --------------------------------------------------------------------------------------------
bool GlDevice::applyVertices(const GpuDrawCall& draw, GlVertexFacts* facts) {
    bool up = draw.kind == kGpuDrawPrimitiveUp;
    const void* layout = boundDeclaration ? static_cast<const void*>(boundDeclaration) : nullptr;
    GLuint buffers[kGpuStreams] = {};
    std::uint32_t offsets[kGpuStreams] = {}, strides[kGpuStreams] = {};
    for (std::uint32_t s = 0; s < kGpuStreams; ++s) {
        if (GpuVertexBufferCommon* b = boundStreams[s]) {
            if (b->dirtyTo > b->dirtyFrom || b->discarded) uploadBuffer(b, GL_ARRAY_BUFFER);
            buffers[s] = b->backendName;
        }
        offsets[s] = state.streamOffsets[s];
        strides[s] = state.streamStrides[s];
    }
    if (up) {
        glBindBuffer(GL_ARRAY_BUFFER, upBuffer_);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(draw.vertexCount) * draw.stride, draw.vertices,
                     GL_STREAM_DRAW);
        buffers[0] = upBuffer_;
        offsets[0] = 0;
        strides[0] = draw.stride;
        buffers[1] = 0;
    }
    bool same = stateCache_ && !up && vertex_.layout == layout && vertex_.fvf == state.fvf &&
                std::memcmp(vertex_.buffers, buffers, sizeof buffers) == 0 &&
                std::memcmp(vertex_.offsets, offsets, sizeof offsets) == 0 &&
                std::memcmp(vertex_.strides, strides, sizeof strides) == 0;
    if (same) {
        *facts = facts_;
    } else {
        Attribute attributes[32];
        int n = layout ? declarationAttributes(boundDeclaration, attributes, facts)
                       : fvfAttributes(state.fvf, attributes, facts);
        std::uint32_t enabled = 0;
        GLuint bound = ~0u;
        for (int i = 0; i < n; ++i) {
            const Attribute& a = attributes[i];
            GLuint buffer = buffers[a.stream];
            if (!buffer) continue;
            if (buffer != bound) glBindBuffer(GL_ARRAY_BUFFER, bound = buffer);
            glVertexAttribPointer(a.location, a.size, a.type, a.normalized, static_cast<GLsizei>(strides[a.stream]),
                                  reinterpret_cast<const void*>(static_cast<std::uintptr_t>(offsets[a.stream] + a.offset)));
            enabled |= 1u << a.location;
        }
        for (GLuint l = 0; l < 16; ++l) {
            bool on = enabled & (1u << l), was = vertex_.enabled & (1u << l);
            if (on && !was) glEnableVertexAttribArray(l);
            if (!on && was) glDisableVertexAttribArray(l);
            if (!on && was) glVertexAttrib4f(l, 0.0f, 0.0f, 0.0f, 1.0f);
        }
        vertex_.enabled = enabled;
        vertex_.layout = up ? nullptr : layout;
        vertex_.fvf = up ? ~0u : state.fvf;  // a draw from memory never matches the next one
        std::memcpy(vertex_.buffers, buffers, sizeof buffers);
        std::memcpy(vertex_.offsets, offsets, sizeof offsets);
        std::memcpy(vertex_.strides, strides, sizeof strides);
        facts_ = *facts;
    }
    if (draw.kind == kGpuDrawIndexedPrimitive) {
        GpuIndexBufferCommon* ib = boundIndices;
        if (ib->dirtyTo > ib->dirtyFrom || ib->discarded || vertex_.indices != ib->backendName) {
            uploadBuffer(ib, GL_ELEMENT_ARRAY_BUFFER);
            vertex_.indices = ib->backendName;
        }
    }
    return true;
}

void GlDevice::uploadBuffer(GpuBufferCommon* b, GLenum target) {
    glBindBuffer(target, b->backendName);
    if (b->discarded) {
        glBufferData(target, b->size, nullptr, (b->usage & kGpuUsageDynamic) ? GL_STREAM_DRAW : GL_STATIC_DRAW);
        b->discarded = false;
    }
    if (b->dirtyTo > b->dirtyFrom)
        glBufferSubData(target, b->dirtyFrom, b->dirtyTo - b->dirtyFrom, b->data.get() + b->dirtyFrom);
    b->dirtyFrom = b->dirtyTo = 0;
}

// --- Raster states -------------------------------------------------------------------------------------------
void GlDevice::applyRaster(bool force) {
    force = force || !stateCache_ || !gl_.valid;
    const std::uint32_t* rs = state.renderStates;
    const GpuViewport& v = state.viewport;
    if (force || std::memcmp(&gl_.viewport, &v, sizeof v) != 0) {
        glViewport(static_cast<GLint>(v.x), static_cast<GLint>(v.y), static_cast<GLsizei>(v.width),
                   static_cast<GLsizei>(v.height));
        glDepthRange(v.minZ, v.maxZ);
        gl_.viewport = v;
    }
    bool depth = rs[kGpuRsZEnable] && boundDepth;
    if (force || depth != gl_.depthTest) {
        depth ? glEnable(GL_DEPTH_TEST) : glDisable(GL_DEPTH_TEST);
        gl_.depthTest = depth;
    }
    GLenum func = rs[kGpuRsZFunc] < kGpuCompareCount ? kGlCompare[rs[kGpuRsZFunc]] : GL_LEQUAL;
    if (force || func != gl_.depthFunc) glDepthFunc(gl_.depthFunc = func);
    bool write = rs[kGpuRsZWriteEnable] != 0;
    if (force || write != gl_.depthWrite) glDepthMask((gl_.depthWrite = write) ? GL_TRUE : GL_FALSE);
    // The engine's clockwise is GL's counter-clockwise in the turned-over target.
    std::uint32_t cull = rs[kGpuRsCullMode];
    bool culling = cull == kGpuCullCw || cull == kGpuCullCcw;
    if (force || culling != gl_.cull) {
        culling ? glEnable(GL_CULL_FACE) : glDisable(GL_CULL_FACE);
        gl_.cull = culling;
    }
    GLenum face = cull == kGpuCullCw ? GL_FRONT : GL_BACK;
    if (culling && (force || face != gl_.cullFace)) glCullFace(gl_.cullFace = face);
    bool blend = rs[kGpuRsAlphaBlendEnable] != 0;
    if (force || blend != gl_.blend) {
        blend ? glEnable(GL_BLEND) : glDisable(GL_BLEND);
        gl_.blend = blend;
    }
    if (blend) {
        std::uint32_t src = rs[kGpuRsSrcBlend] < kGpuBlendCount ? rs[kGpuRsSrcBlend] : kGpuBlendOne;
        std::uint32_t dst = rs[kGpuRsDestBlend] < kGpuBlendCount ? rs[kGpuRsDestBlend] : kGpuBlendZero;
        GLenum s = kGlBlend[src], d = kGlBlend[dst];
        if (src == 12) d = GL_ONE_MINUS_SRC_ALPHA;  // both source alpha
        if (src == 13) d = GL_SRC_ALPHA;            // both inverse source alpha
        if (force || s != gl_.blendSrc || d != gl_.blendDst) {
            glBlendFunc(s, d);
            gl_.blendSrc = s;
            gl_.blendDst = d;
        }
        GLenum op = rs[kGpuRsBlendOp] < kGpuBlendOpCount ? kGlBlendOp[rs[kGpuRsBlendOp]] : GL_FUNC_ADD;
        if (force || op != gl_.blendOp) glBlendEquation(gl_.blendOp = op);
        std::uint32_t factor = rs[kGpuRsBlendFactor];
        if (force || factor != gl_.blendFactor) {
            float c[4];
            colorOf(factor, c);
            glBlendColor(c[0], c[1], c[2], c[3]);
            gl_.blendFactor = factor;
        }
    }
    std::uint32_t mask = rs[kGpuRsColorWriteEnable] & 0xF;
    if (force || mask != gl_.colorMask) {
        glColorMask(mask & 1, (mask >> 1) & 1, (mask >> 2) & 1, (mask >> 3) & 1);
        gl_.colorMask = mask;
    }
    bool scissor = rs[kGpuRsScissorTestEnable] != 0;
    if (force || scissor != gl_.scissor) {
        scissor ? glEnable(GL_SCISSOR_TEST) : glDisable(GL_SCISSOR_TEST);
        gl_.scissor = scissor;
    }
    if (scissor && (force || std::memcmp(&gl_.scissorRect, &state.scissor, sizeof state.scissor) != 0)) {
        const GpuRect& r = state.scissor;
        glScissor(r.left, r.top, r.right - r.left, r.bottom - r.top);
        gl_.scissorRect = r;
    }
    float bias = gpuBitsFloat(rs[kGpuRsDepthBias]), slope = gpuBitsFloat(rs[kGpuRsSlopeScaleDepthBias]);
    if (force || bias != gl_.depthBias || slope != gl_.slopeBias) {
        (bias != 0.0f || slope != 0.0f) ? glEnable(GL_POLYGON_OFFSET_FILL) : glDisable(GL_POLYGON_OFFSET_FILL);
        glPolygonOffset(slope, bias * 16777215.0f);
        gl_.depthBias = bias;
        gl_.slopeBias = slope;
    }
    GLenum fill = rs[kGpuRsFillMode] == kGpuFillPoint ? GL_POINT : rs[kGpuRsFillMode] == kGpuFillWireframe ? GL_LINE : GL_FILL;
    if (force || fill != gl_.fillMode) glPolygonMode(GL_FRONT_AND_BACK, gl_.fillMode = fill);
    if (force) {
        std::memset(gl_.textures, 0, sizeof gl_.textures);
        gl_.samplersValid = false;
        gl_.program = 0;
    }
    gl_.valid = true;
}

// --- Textures and samplers -------------------------------------------------------------------------------
void GlDevice::applyTextures(GlProgram*, bool force) {
    // An upload binds on unit 0, so every upload goes before any stage binds its unit.
    for (std::uint32_t s = 0; s < kGpuStages; ++s) {
        GpuBaseTextureCommon* t = gpuTextureCommon(boundTextures[s]);
        if (t && t->dirtyLevels) uploadTexture(t);
    }
    for (std::uint32_t s = 0; s < kGpuStages; ++s) {
        GpuBaseTextureCommon* t = gpuTextureCommon(boundTextures[s]);
        if (t) {
            bool cube = t->type == kGpuRtypeCubeTexture;
            std::uint32_t unit = cube ? 8 + s : s;
            GLenum target = cube ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
            if (force || gl_.textures[unit] != t->backendName) {
                glActiveTexture(GL_TEXTURE0 + unit);
                glBindTexture(target, t->backendName);
                gl_.textures[unit] = t->backendName;
            }
            // The most detailed level drawn from, as SetLOD and the sampler's largest level ask.
            std::uint32_t base = t->lod > state.samplerStates[s][kGpuSampMaxMipLevel] ? t->lod
                                                                                       : state.samplerStates[s][kGpuSampMaxMipLevel];
            if (base >= t->levels) base = t->levels - 1;
            if (t->backendExtra != base + 1) {
                glActiveTexture(GL_TEXTURE0 + unit);
                glTexParameteri(target, GL_TEXTURE_BASE_LEVEL, static_cast<GLint>(base));
                t->backendExtra = base + 1;
            }
        }
        const std::uint32_t* ss = state.samplerStates[s];
        if (force || !gl_.samplersValid || std::memcmp(gl_.samplerStates[s], ss, sizeof gl_.samplerStates[s]) != 0) {
            GLuint smp = samplers_[s];
            glSamplerParameteri(smp, GL_TEXTURE_WRAP_S, static_cast<GLint>(address(ss[kGpuSampAddressU])));
            glSamplerParameteri(smp, GL_TEXTURE_WRAP_T, static_cast<GLint>(address(ss[kGpuSampAddressV])));
            glSamplerParameteri(smp, GL_TEXTURE_WRAP_R, static_cast<GLint>(address(ss[kGpuSampAddressW])));
            glSamplerParameteri(smp, GL_TEXTURE_MAG_FILTER, ss[kGpuSampMagFilter] >= kGpuTexfLinear ? GL_LINEAR : GL_NEAREST);
            glSamplerParameteri(smp, GL_TEXTURE_MIN_FILTER,
                                static_cast<GLint>(minFilter(ss[kGpuSampMinFilter], ss[kGpuSampMipFilter])));
            glSamplerParameterf(smp, GL_TEXTURE_LOD_BIAS, gpuBitsFloat(ss[kGpuSampMipMapLodBias]));
            float border[4];
            colorOf(ss[kGpuSampBorderColor], border);
            glSamplerParameterfv(smp, GL_TEXTURE_BORDER_COLOR, border);
            glBindSampler(s, smp);
            glBindSampler(8 + s, smp);
            std::memcpy(gl_.samplerStates[s], ss, sizeof gl_.samplerStates[s]);
        }
    }
    gl_.samplersValid = true;
}

// --- The uniform block -------------------------------------------------------------------------------------
void GlDevice::applyConstants(GlProgram* program) {
    GlFixedBlock& b = block_;
    GlHot& h = hot_;
    bool viewChanged = std::memcmp(&lastView_, &state.view, sizeof state.view) != 0;
    for (std::uint32_t i = 0; i < kGpuWorldMatrices; ++i) {
        if (transformsValid_ && !viewChanged && std::memcmp(&lastWorld_[i], &state.world[i], sizeof(GpuMatrix)) == 0)
            continue;
        GpuMatrix wv, inv, normal;
        gpuMatrixMultiply(&wv, &state.world[i], &state.view);
        // Normals go through the inverse transpose, so that scaled objects keep them upright.
        if (!gpuMatrixInverse(&inv, nullptr, &wv)) gpuMatrixIdentity(&inv);
        gpuMatrixTranspose(&normal, &inv);
        std::memcpy(i ? b.worldView[i] : h.worldView, &wv, sizeof wv);
        std::memcpy(i ? b.normal[i] : h.normal, &normal, sizeof normal);
        lastWorld_[i] = state.world[i];
    }
    std::memcpy(b.projection, &state.projection, sizeof state.projection);
    for (std::uint32_t s = 0; s < kGpuStages; ++s) std::memcpy(b.texture[s], &state.texture[s], sizeof(GpuMatrix));
    if (!lightsValid_ || viewChanged || std::memcmp(lastLights_, state.lights, sizeof lastLights_) != 0) {
        for (int i = 0; i < 8; ++i) {
            const GpuLight& l = state.lights[i];
            copyColor(l.diffuse, b.lightDiffuse[i]);
            copyColor(l.specular, b.lightSpecular[i]);
            copyColor(l.ambient, b.lightAmbient[i]);
            GpuVector p, d;
            gpuVec3TransformCoord(&p, &l.position, &state.view);
            gpuVec3TransformNormal(&d, &l.direction, &state.view);
            float pos[4] = {p.x, p.y, p.z, 1.0f}, dir[4] = {d.x, d.y, d.z, 0.0f};
            std::memcpy(b.lightPosition[i], pos, sizeof pos);
            std::memcpy(b.lightDirection[i], dir, sizeof dir);
            float att[4] = {l.attenuation0, l.attenuation1, l.attenuation2, l.range};
            float spot[4] = {std::cos(l.theta * 0.5f), std::cos(l.phi * 0.5f), l.falloff, 0.0f};
            std::memcpy(b.lightAttenuation[i], att, sizeof att);
            std::memcpy(b.lightSpot[i], spot, sizeof spot);
        }
        std::memcpy(lastLights_, state.lights, sizeof lastLights_);
        lightsValid_ = true;
    }
    lastView_ = state.view;
    transformsValid_ = true;
    const std::uint32_t* rs = state.renderStates;
    colorOf(rs[kGpuRsAmbient], b.ambient);
    colorOf(rs[kGpuRsFogColor], b.fogColor);
    float start = gpuBitsFloat(rs[kGpuRsFogStart]), end = gpuBitsFloat(rs[kGpuRsFogEnd]);
    b.fogParams[0] = start;
    b.fogParams[1] = end;
    b.fogParams[2] = gpuBitsFloat(rs[kGpuRsFogDensity]);
    b.fogParams[3] = end != start ? 1.0f / (end - start) : 0.0f;
    const GpuMaterial& m = state.material;
    copyColor(m.diffuse, h.materialDiffuse);
    copyColor(m.ambient, h.materialAmbient);
    copyColor(m.specular, h.materialSpecular);
    copyColor(m.emissive, h.materialEmissive);
    colorOf(rs[kGpuRsTextureFactor], h.textureFactor);
    h.misc[0] = static_cast<float>(rs[kGpuRsAlphaRef] & 255);
    h.misc[1] = m.power;
    h.misc[2] = gpuBitsFloat(rs[kGpuRsPointSize]);
    h.misc[3] = 0.0f;
    const GpuViewport& v = state.viewport;
    h.viewport[0] = static_cast<float>(v.x);
    h.viewport[1] = static_cast<float>(v.y);
    h.viewport[2] = static_cast<float>(v.width);
    h.viewport[3] = static_cast<float>(v.height);
    h.pixel[0] = 1.0f / static_cast<float>(v.width);
    h.pixel[1] = 1.0f / static_cast<float>(v.height);
    h.pixel[2] = h.pixel[3] = 0.0f;
    // The shared block changes seldom (a frame's camera, lights and fog); only the bytes that
    // changed go up.
    if (!blockValid_ || !stateCache_ || std::memcmp(&b, &uploaded_, sizeof b) != 0) {
        const auto* now = reinterpret_cast<const std::uint8_t*>(&b);
        const auto* was = reinterpret_cast<const std::uint8_t*>(&uploaded_);
        std::size_t size = sizeof b, from = 0, to = size;
        if (blockValid_ && stateCache_) {
            while (from < size && now[from] == was[from]) ++from;
            while (to > from && now[to - 1] == was[to - 1]) --to;
        }
        glBindBuffer(GL_UNIFORM_BUFFER, ubo_);
        glBufferSubData(GL_UNIFORM_BUFFER, static_cast<GLintptr>(from), static_cast<GLsizeiptr>(to - from), now + from);
        uploaded_ = b;
        blockValid_ = true;
    }
    if (program->hot >= 0 && (!program->hotValid || !stateCache_ || std::memcmp(&program->hotSeen, &h, sizeof h) != 0)) {
        glUniform4fv(program->hot, 16, &h.worldView[0]);
        program->hotSeen = h;
        program->hotValid = true;
    }
    // The engine's constant registers, for programs of its own shaders.
    if ((program->vertexConstants >= 0 || program->pixelConstants >= 0) && program->constantsSeen != constantsVersion) {
        if (program->vertexConstants >= 0)
            glUniform4fv(program->vertexConstants, kGpuVertexShaderConstants, &state.vertexConstants[0][0]);
        if (program->pixelConstants >= 0)
            glUniform4fv(program->pixelConstants, kGpuPixelShaderConstants, &state.pixelConstants[0][0]);
        program->constantsSeen = constantsVersion;
    }
}

// --- The draw ----------------------------------------------------------------------------------------------
GpuResult GlDevice::backendDraw(const GpuDrawCall& draw) {
    if (!makeCurrent()) return kGpuErrDeviceLost;
    bindTarget(boundTarget, boundDepth);
    GlVertexFacts facts;
    applyVertices(draw, &facts);
    GlProgram* program = glProgramFor(*this, glMakeKey(*this, facts));
    if (program->failed) return kGpuOk;  // nothing to draw with; gpuShaderLog says why
    applyRaster(false);
    if (!stateCache_ || gl_.program != program->program) {
        glUseProgram(program->program);
        gl_.program = program->program;
    }
    applyTextures(program, !stateCache_);
    if (boundVertexShader || boundPixelShader) {
        if (std::memcmp(lastVertexConstants_, state.vertexConstants, sizeof lastVertexConstants_) != 0 ||
            std::memcmp(lastPixelConstants_, state.pixelConstants, sizeof lastPixelConstants_) != 0) {
            std::memcpy(lastVertexConstants_, state.vertexConstants, sizeof lastVertexConstants_);
            std::memcpy(lastPixelConstants_, state.pixelConstants, sizeof lastPixelConstants_);
            ++constantsVersion;
        }
    }
    applyConstants(program);
    GLenum mode = kGlPrimitive[draw.type];
    GLsizei n = static_cast<GLsizei>(gpuPrimitiveVertexCount(draw.type, draw.count));
    switch (draw.kind) {
    case kGpuDrawPrimitive: glDrawArrays(mode, static_cast<GLint>(draw.start), n); break;
    case kGpuDrawPrimitiveUp: glDrawArrays(mode, 0, n); break;
    case kGpuDrawIndexedPrimitive: {
        std::uint32_t bytes = boundIndices->indexBytes();
        glDrawElementsBaseVertex(mode, n, bytes == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                                 reinterpret_cast<const void*>(static_cast<std::uintptr_t>(draw.start) * bytes),
                                 draw.baseVertex);
        break;
    }
    }
    return kGpuOk;
}
