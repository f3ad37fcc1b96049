// A draw on the OpenGL device: the vertex input, the program of its state, the raster states,
// textures and samplers, the uniforms, then the draw itself.
#include "platform/gpu/gl/gl_local.h"

#include <bit>
#include <cstring>

namespace {
// Anything at or above linear counts as linear. With no mip filter the result is a plain GL_LINEAR
// or GL_NEAREST, with which GL samples the base level alone, the one applyTextures sets.
GLenum minFilter(std::uint32_t min, std::uint32_t mip) {
    bool linear = min >= kGpuTexfLinear;
    if (mip == kGpuTexfNone) return linear ? GL_LINEAR : GL_NEAREST;
    if (mip == kGpuTexfPoint) return linear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    return linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
}

// A value past the end of the table repeats, as its slot 0 does.
GLenum address(std::uint32_t a) { return a < kGpuTextureAddressCount ? kGlAddress[a] : GL_REPEAT; }
}  // namespace

// --- Raster states -------------------------------------------------------------------------------------------
void GlDevice::applyRaster(bool force) {
    // Without the state cache, or while gl_ is not valid, the comparisons below mean nothing, so
    // the call counts as forced and passes the early return.
    force = force || !stateCache_ || !gl_.valid;
    // Nothing it reads was set since, and GL still holds what it was given then.
    if (!force && rasterApplied_ && !(changes & kGpuChangeRaster)) return;
    const std::uint32_t* rs = state.renderStates;
    const GpuViewport& v = state.viewport;
    // The compared bytes take in minZ and maxZ, so a change of the depth range alone also gets
    // here. The y goes to GL unturned, since the target's top row is GL's row 0.
    if (force || std::memcmp(&gl_.viewport, &v, sizeof v) != 0) {
        glViewport(static_cast<GLint>(v.x), static_cast<GLint>(v.y), static_cast<GLsizei>(v.width),
                   static_cast<GLsizei>(v.height));
        glDepthRange(v.minZ, v.maxZ);
        gl_.viewport = v;
    }
    // With no depth surface bound the test stays off, whatever the state asks. GL writes no depth
    // while the test is off, so the write mask below counts only with it on.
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
        // Factors out of range fall back to one and zero, which under the add operation lets the
        // source replace what the target holds.
        std::uint32_t src = rs[kGpuRsSrcBlend] < kGpuBlendCount ? rs[kGpuRsSrcBlend] : kGpuBlendOne;
        std::uint32_t dst = rs[kGpuRsDestBlend] < kGpuBlendCount ? rs[kGpuRsDestBlend] : kGpuBlendZero;
        GLenum s = kGlBlend[src], d = kGlBlend[dst];
        // These two source values settle both factors, whatever the destination state says: for 12
        // the table gives the source GL_SRC_ALPHA, and the destination becomes
        // GL_ONE_MINUS_SRC_ALPHA here.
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
            glColorOf(factor, c);
            glBlendColor(c[0], c[1], c[2], c[3]);
            gl_.blendFactor = factor;
        }
    }
    // Bits 0 to 3 are red, green, blue and alpha: a mask of 7 writes the colour and leaves the
    // target's alpha as it was.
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
        // GL wants a corner and a size: left 10 and right 110 give x 10 and width 100.
        glScissor(r.left, r.top, r.right - r.left, r.bottom - r.top);
        gl_.scissorRect = r;
    }
    float bias = gpuBitsFloat(rs[kGpuRsDepthBias]), slope = gpuBitsFloat(rs[kGpuRsSlopeScaleDepthBias]);
    if (force || bias != gl_.depthBias || slope != gl_.slopeBias) {
        (bias != 0.0f || slope != 0.0f) ? glEnable(GL_POLYGON_OFFSET_FILL) : glDisable(GL_POLYGON_OFFSET_FILL);
        // GL takes the constant offset in smallest steps of the depth buffer. 16777215 is 2^24 -
        // 1, so a bias of 0.001 becomes about 16777 steps of a 24-bit buffer.
        glPolygonOffset(slope, bias * 16777215.0f);
        gl_.depthBias = bias;
        gl_.slopeBias = slope;
    }
    GLenum fill = rs[kGpuRsFillMode] == kGpuFillPoint ? GL_POINT : rs[kGpuRsFillMode] == kGpuFillWireframe ? GL_LINE : GL_FILL;
    if (force || fill != gl_.fillMode) glPolygonMode(GL_FRONT_AND_BACK, gl_.fillMode = fill);
    // A forced pass also forgets the bindings that come later in the draw, so that none is skipped
    // as already made. ~0 is no unit's number, so the next activeUnit call reaches GL.
    if (force) {
        std::memset(gl_.textures, 0, sizeof gl_.textures);
        gl_.activeUnit = ~0u;
        gl_.samplersValid = false;
        gl_.program = 0;
    }
    gl_.valid = true;
    rasterApplied_ = true;
    changes &= ~kGpuChangeRaster;
}

// --- Textures and samplers -------------------------------------------------------------------------------
void GlDevice::activeUnit(GLuint unit) {
    // Code that switches the unit without updating this record would make a later bind land on the
    // wrong unit.
    if (gl_.activeUnit == unit) return;
    glActiveTexture(GL_TEXTURE0 + unit);
    gl_.activeUnit = unit;
}

void GlDevice::applyTextures(bool force) {
    GpuBaseTextureCommon* textures[kGpuStages];
    // An upload binds on unit 0, so every upload goes before any stage binds its unit.
    for (std::uint32_t bits = textureStages; bits; bits &= bits - 1) {
        // The loop drops the lowest set bit each time round, so 0b101 visits stages 0 and 2. A set
        // bit must have a texture bound: the pointer is used unchecked.
        std::uint32_t s = static_cast<std::uint32_t>(std::countr_zero(bits));
        GpuBaseTextureCommon* t = gpuTextureCommon(boundTextures[s]);
        if (t->dirtyLevels) uploadTexture(t);
        textures[s] = t;
    }
    for (std::uint32_t bits = textureStages; bits; bits &= bits - 1) {
        std::uint32_t s = static_cast<std::uint32_t>(std::countr_zero(bits));
        GpuBaseTextureCommon* t = textures[s];
        bool cube = t->type == kGpuRtypeCubeTexture;
        // Each stage owns two units, one for 2D textures and one for cubes: a cube on stage 2 goes
        // to unit 10. gl_.textures has 16 entries to match.
        std::uint32_t unit = cube ? 8 + s : s;
        GLenum target = cube ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
        if (force || gl_.textures[unit] != t->backendName) {
            activeUnit(unit);
            glBindTexture(target, t->backendName);
            gl_.textures[unit] = t->backendName;
        }
        // The most detailed level drawn from, as SetLOD and the sampler's largest level ask.
        std::uint32_t base = t->lod > state.samplerStates[s][kGpuSampMaxMipLevel] ? t->lod
                                                                                   : state.samplerStates[s][kGpuSampMaxMipLevel];
        // Asking past the last level gives the last: base 6 of 4 levels becomes 3. A texture must
        // have at least one level, or the subtraction wraps.
        if (base >= t->levels) base = t->levels - 1;
        // The base level belongs to the texture object, not the unit, so the texture itself
        // remembers it. It is kept plus one, so that 0 matches no level and the first draw sets
        // it.
        if (t->backendExtra != base + 1) {
            activeUnit(unit);
            glTexParameteri(target, GL_TEXTURE_BASE_LEVEL, static_cast<GLint>(base));
            t->backendExtra = base + 1;
        }
    }
    if (!force && gl_.samplersValid && !(changes & kGpuChangeSamplers)) return;
    // Only the samplers whose states changed are looked at.
    std::uint32_t look = force || !gl_.samplersValid ? ~0u : samplerChanges;
    for (std::uint32_t s = 0; s < kGpuSamplers; ++s) {
        const std::uint32_t* ss = state.samplerStates[s];
        if (!(look >> s & 1)) continue;
        // A state that was changed and then put back before the draw ends here, with nothing sent.
        if (!force && gl_.samplersValid && std::memcmp(gl_.samplerStates[s], ss, sizeof gl_.samplerStates[s]) == 0)
            continue;
        GLuint smp = samplers_[s];
        glSamplerParameteri(smp, GL_TEXTURE_WRAP_S, static_cast<GLint>(address(ss[kGpuSampAddressU])));
        glSamplerParameteri(smp, GL_TEXTURE_WRAP_T, static_cast<GLint>(address(ss[kGpuSampAddressV])));
        glSamplerParameteri(smp, GL_TEXTURE_WRAP_R, static_cast<GLint>(address(ss[kGpuSampAddressW])));
        glSamplerParameteri(smp, GL_TEXTURE_MAG_FILTER, ss[kGpuSampMagFilter] >= kGpuTexfLinear ? GL_LINEAR : GL_NEAREST);
        glSamplerParameteri(smp, GL_TEXTURE_MIN_FILTER,
                            static_cast<GLint>(minFilter(ss[kGpuSampMinFilter], ss[kGpuSampMipFilter])));
        glSamplerParameterf(smp, GL_TEXTURE_LOD_BIAS, gpuBitsFloat(ss[kGpuSampMipMapLodBias]));
        float border[4];
        glColorOf(ss[kGpuSampBorderColor], border);
        glSamplerParameterfv(smp, GL_TEXTURE_BORDER_COLOR, border);
        // The same sampler object serves both of the stage's units, so its states hold whether a
        // 2D texture or a cube is bound.
        glBindSampler(s, smp);
        glBindSampler(8 + s, smp);
        std::memcpy(gl_.samplerStates[s], ss, sizeof gl_.samplerStates[s]);
    }
    gl_.samplersValid = true;
    changes &= ~kGpuChangeSamplers;
    samplerChanges = 0;
}

// --- The draw ----------------------------------------------------------------------------------------------
void GlDevice::findProgram(const GlVertexFacts& facts, bool points) {
    // Recorded before the search, on both ways out, since backendDraw compares the next draw with
    // these to tell whether program_ still fits.
    keyFacts_ = facts;
    keyPoints_ = points;
    changes &= ~kGpuChangeProgram;
    // The key reads the names of the engine's shaders, which their shape does not hold.
    bool shaped = stateCache_ && !boundVertexShader && !boundPixelShader;
    // Bits 29 to 34 of the shape are folded onto its low six to choose one of 64 slots. Shapes 1
    // and 65 both land in slot 1, hence the comparison of the whole shape below.
    ShapedProgram* slot = &shapedPrograms[(programShape ^ programShape >> 29) & 63];
    if (shaped && slot->key && slot->shape == programShape && slot->points == points &&
        std::memcmp(&slot->facts, &facts, sizeof facts) == 0) {
        key_ = slot->key;
        program_ = slot->program;
        // glProgramFor is passed by on this way, so the use has to be counted here.
        program_->lastUsed = ++programUses;
        return;
    }
    // The local key ends with this call, so key_ and the slot point to the device's own copy. They
    // are plain pointers: whatever deletes a program must clear those that lead to it.
    GlKey key = glMakeKey(*this, facts, points);
    program_ = glProgramFor(*this, key, &key_);
    if (shaped) *slot = {programShape, facts, points, key_, program_};
}

GpuResult GlDevice::backendDraw(const GpuDrawCall& draw) {
    if (!makeCurrent()) return kGpuErrDeviceLost;
    bindTarget(boundTarget, boundDepth);
    GLint first = 0;
    const GlVertexArray* input = applyVertices(draw, &first);
    // The program is looked for again only when a state its key reads, the vertex input's facts or
    // whether the draw makes points changed.
    bool points = draw.type == kGpuPtPointList || state.renderStates[kGpuRsFillMode] == kGpuFillPoint;
    if (!program_ || !stateCache_ || (changes & kGpuChangeProgram) || keyPoints_ != points ||
        std::memcmp(&keyFacts_, &input->facts, sizeof keyFacts_) != 0)
        findProgram(input->facts, points);
    GlProgram* program = program_;
    const GlKey& key = *key_;
    // Leaving here keeps the raster and sampler changes pending, so the next draw with a working
    // program still applies them.
    if (program->failed) return kGpuOk;  // nothing to draw with; gpuShaderLog says why
    // This goes before the program and the textures because a forced pass clears their records.
    // Run after them, it would throw away what they had just recorded.
    applyRaster(false);
    if (!stateCache_ || gl_.program != program->program) {
        glUseProgram(program->program);
        gl_.program = program->program;
    }
    applyTextures(!stateCache_);
    // The program must be in use by now, as glUniform calls act on the current one.
    applyUniforms(program, key);
    GLenum mode = kGlPrimitive[draw.type];
    // GL counts vertices where the draw counts primitives: two triangles take 6 vertices as a list
    // and 4 as a strip.
    GLsizei n = static_cast<GLsizei>(gpuPrimitiveVertexCount(draw.type, draw.count));
    if (draw.kind == kGpuDrawIndexedPrimitive) {
        std::uint32_t bytes = boundIndices->indexBytes();
        // With an index buffer bound, GL reads this pointer as a byte offset into it: start 100
        // with 2-byte indices gives 200. The widening comes before the product, so that a large
        // start does not overflow 32 bits where pointers are 64.
        const void* at = reinterpret_cast<const void*>(static_cast<std::uintptr_t>(draw.start) * bytes);
        GLenum type = bytes == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
        if (draw.baseVertex) glDrawElementsBaseVertex(mode, n, type, at, draw.baseVertex);
        else glDrawElements(mode, n, type, at);
    } else {
        // The first vertex is the one applyVertices gave back, not draw.start.
        glDrawArrays(mode, first, n);
    }
    return kGpuOk;
}
