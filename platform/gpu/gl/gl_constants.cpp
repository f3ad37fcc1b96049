// The uniforms of a draw: the shared block (camera, blend and texture matrices, lights, fog), the
// few values of each program's own that a draw changes, and the engine's constant registers. Each
// goes up only when it changed, and only to the programs that read it.
#include "platform/gpu/gl/gl_local.h"

#include "platform/gpu/gpu_math.h"

#include <cmath>
#include <cstring>

namespace {
void copyColor(const GpuColorValue& c, float* out) { out[0] = c.r, out[1] = c.g, out[2] = c.b, out[3] = c.a; }

// The engine's clip space (y up, depth 0..1) as GL's in the turned-over target, with pixel centres
// on whole coordinates: x + w / width, -y + w / height, 2z - w, w.
GpuMatrix toGlClip(const GpuViewport& v) {
    GpuMatrix c = {};
    c.m[0][0] = 1.0f;
    c.m[1][1] = -1.0f;
    c.m[2][2] = 2.0f;
    c.m[3][0] = 1.0f / static_cast<float>(v.width);
    c.m[3][1] = 1.0f / static_cast<float>(v.height);
    c.m[3][2] = -1.0f;
    c.m[3][3] = 1.0f;
    return c;
}

bool same(const void* a, const void* b, std::size_t n) { return std::memcmp(a, b, n) == 0; }

bool affine(const GpuMatrix& m) { return m.m[0][3] == 0.0f && m.m[1][3] == 0.0f && m.m[2][3] == 0.0f && m.m[3][3] == 1.0f; }

// The matrix normals go through: the inverse transpose of the world-view, so that scaled objects
// keep them upright (identity for a singular one). The programs read its upper 3 x 3 only; for the
// usual affine matrix that is the upper 3 x 3's own cofactors over its determinant, the same
// figures the whole inverse gives, for a fraction of the work.
void normalOf(GpuMatrix* out, const GpuMatrix& wv) {
    const auto& m = wv.m;
    if (m[0][3] != 0.0f || m[1][3] != 0.0f || m[2][3] != 0.0f || m[3][3] != 1.0f) {
        GpuMatrix inv;
        if (!gpuMatrixInverse(&inv, nullptr, &wv)) gpuMatrixIdentity(&inv);
        gpuMatrixTranspose(out, &inv);
        return;
    }
    float c[3][3];
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) {
            int r1 = (r + 1) % 3, r2 = (r + 2) % 3, k1 = (k + 1) % 3, k2 = (k + 2) % 3;
            c[r][k] = m[r1][k1] * m[r2][k2] - m[r1][k2] * m[r2][k1];
        }
    float det = m[0][0] * c[0][0] + m[0][1] * c[0][1] + m[0][2] * c[0][2];
    gpuMatrixIdentity(out);
    if (det == 0.0f || !std::isfinite(det)) return;
    float f = 1.0f / det;
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) out->m[r][k] = c[r][k] * f;
}
}  // namespace

// The camera: view, projection and viewport. What follows from them is worked out again when one
// of them changed.
void GlDevice::updateCamera() {
    // Only what was set since is compared: the world matrix of every draw, the camera seldom.
    bool looked = !cameraValid_ || (changes & kGpuChangeCamera);
    if (!looked && !(changes & kGpuChangeWorld)) return;
    bool view = looked && (!cameraValid_ || !same(&lastView_, &state.view, sizeof state.view));
    bool viewport = looked && (!cameraValid_ || !same(&lastViewport_, &state.viewport, sizeof state.viewport));
    bool camera = view || viewport || (looked && !same(&lastProjection_, &state.projection, sizeof state.projection));
    if (viewport) {
        const GpuViewport& v = state.viewport;
        float* vp = values_[kGlUViewport];
        vp[0] = static_cast<float>(v.x), vp[1] = static_cast<float>(v.y);
        vp[2] = static_cast<float>(v.width), vp[3] = static_cast<float>(v.height);
        float* px = values_[kGlUPixel];
        px[0] = 1.0f / static_cast<float>(v.width), px[1] = 1.0f / static_cast<float>(v.height), px[2] = px[3] = 0.0f;
        serial_[kGlUViewport] = serial_[kGlUPixel] = ++serials_;
        lastViewport_ = v;
    }
    if (camera) {
        GpuMatrix clip = toGlClip(state.viewport), projection;
        gpuMatrixMultiply(&projection, &state.projection, &clip);
        std::memcpy(block_.projection, &projection, sizeof projection);
        gpuMatrixMultiply(&viewProjection_, &state.view, &projection);
        lastView_ = state.view;
        lastProjection_ = state.projection;
        blockDirty_ = true;
    }
    if (view) {
        changes |= kGpuChangeLights;  // they are kept in eye space
        blendValid_ = false;
    }
    if (camera || !same(&lastWorld_[0], &state.world[0], sizeof(GpuMatrix))) {
        // Of affine matrices, the normals follow the world's first three rows alone: objects that
        // only move keep their normal matrix.
        const GpuMatrix& w = state.world[0];
        bool normals = camera || !affine(state.view) || !affine(w) || !same(lastWorld_[0].m, w.m, 3 * sizeof w.m[0]);
        lastWorld_[0] = w;
        serial_[kGlUClip] = serial_[kGlUWorldView] = ++serials_;
        if (normals) serial_[kGlUNormal] = serials_;
    }
    cameraValid_ = true;
}

// The shared block's parts whose inputs changed and that the program reads; the bytes that differ
// from the last upload go up. Lights and texture matrices that changed while programs that do not
// read them draw stay pending, so that a light switched off for one unlit draw and back on for the
// next goes up never.
void GlDevice::updateBlock(const GlKey& key) {
    GlFixedBlock& b = block_;
    bool fixedVertex = (key.w[0] & 3) != 2;
    bool blends = fixedVertex && ((key.w[0] >> 2) & 7) != 0;
    // Nothing the block holds was set since: the usual draw, which moved only its object.
    if (!blends && !blockDirty_ && wordsValid_ &&
        !(changes & (kGpuChangeTextureMatrices | kGpuChangeLights | kGpuChangeFog)))
        return;
    bool lit = fixedVertex && ((key.w[0] >> 13) & 1);
    bool transformsCoordinates = false;
    for (std::uint32_t s = 0; s < kGpuStages && fixedVertex; ++s) transformsCoordinates |= ((key.w[5 + 3 * s + 2] >> 6) & 7) != 0;
    // The blend matrices, for programs that blend.
    if (blends) {
        for (std::uint32_t i = 1; i < kGpuWorldMatrices; ++i) {
            if (blendValid_ && same(&lastWorld_[i], &state.world[i], sizeof(GpuMatrix))) continue;
            GpuMatrix wv, normal;
            gpuMatrixMultiply(&wv, &state.world[i], &state.view);
            normalOf(&normal, wv);
            std::memcpy(b.worldView[i], &wv, sizeof wv);
            std::memcpy(b.normal[i], &normal, sizeof normal);
            lastWorld_[i] = state.world[i];
            blockDirty_ = true;
        }
        blendValid_ = true;
    }
    if ((changes & kGpuChangeTextureMatrices) && transformsCoordinates) {
        for (std::uint32_t s = 0; s < kGpuStages; ++s) std::memcpy(b.texture[s], &state.texture[s], sizeof(GpuMatrix));
        changes &= ~kGpuChangeTextureMatrices;
        blockDirty_ = true;
    }
    if ((changes & kGpuChangeLights) && lit) {
        // Only the enabled lights: the key gives the program no other. A light switched off and
        // set back as it was (an unlit draw between lit ones) leaves the block as it is.
        for (int i = 0; i < 8; ++i) {
            if (!state.lightEnabled[i]) continue;
            const GpuLight& l = state.lights[i];
            GpuVector p, d;
            gpuVec3TransformCoord(&p, &l.position, &state.view);
            gpuVec3TransformNormal(&d, &l.direction, &state.view);
            const float values[7][4] = {{l.diffuse.r, l.diffuse.g, l.diffuse.b, l.diffuse.a},
                                        {l.specular.r, l.specular.g, l.specular.b, l.specular.a},
                                        {l.ambient.r, l.ambient.g, l.ambient.b, l.ambient.a},
                                        {p.x, p.y, p.z, 1.0f},
                                        {d.x, d.y, d.z, 0.0f},
                                        {l.attenuation0, l.attenuation1, l.attenuation2, l.range},
                                        {std::cos(l.theta * 0.5f), std::cos(l.phi * 0.5f), l.falloff, 0.0f}};
            float* slots[7] = {b.lightDiffuse[i],  b.lightSpecular[i],    b.lightAmbient[i], b.lightPosition[i],
                               b.lightDirection[i], b.lightAttenuation[i], b.lightSpot[i]};
            for (int v = 0; v < 7; ++v) {
                if (same(slots[v], values[v], sizeof values[v])) continue;
                std::memcpy(slots[v], values[v], sizeof values[v]);
                blockDirty_ = true;
            }
        }
        changes &= ~kGpuChangeLights;
    }
    const std::uint32_t* rs = state.renderStates;
    const std::uint32_t words[5] = {rs[kGpuRsAmbient], rs[kGpuRsFogColor], rs[kGpuRsFogStart], rs[kGpuRsFogEnd],
                                    rs[kGpuRsFogDensity]};
    if (!wordsValid_ || ((changes & kGpuChangeFog) && !same(words, lastWords_ + 3, sizeof words))) {
        glColorOf(words[0], b.ambient);
        glColorOf(words[1], b.fogColor);
        float start = gpuBitsFloat(words[2]), end = gpuBitsFloat(words[3]);
        b.fogParams[0] = start;
        b.fogParams[1] = end;
        b.fogParams[2] = gpuBitsFloat(words[4]);
        b.fogParams[3] = end != start ? 1.0f / (end - start) : 0.0f;
        std::memcpy(lastWords_ + 3, words, sizeof words);
        blockDirty_ = true;
    }
    if (!blockDirty_) return;
    blockDirty_ = false;
    if (blockValid_ && same(&b, &uploaded_, sizeof b)) return;
    // The changed range, found a vec4 at a time (the block is made of them).
    const auto* now = reinterpret_cast<const std::uint8_t*>(&b);
    const auto* was = reinterpret_cast<const std::uint8_t*>(&uploaded_);
    static_assert(sizeof b % 16 == 0);
    std::size_t size = sizeof b, from = 0, to = size;
    if (blockValid_) {
        while (from < size && same(now + from, was + from, 16)) from += 16;
        while (to > from && same(now + to - 16, was + to - 16, 16)) to -= 16;
    }
    if (to > from) {
        glBindBuffer(GL_UNIFORM_BUFFER, ubo_);
        glBufferSubData(GL_UNIFORM_BUFFER, static_cast<GLintptr>(from), static_cast<GLsizeiptr>(to - from), now + from);
        uploaded_ = b;
    }
    blockValid_ = true;
}

// A value that follows the transforms, worked out when a program first asks for it.
const float* GlDevice::uniformValue(int u) {
    float* out = values_[u];
    if (computed_[u] == serial_[u]) return out;
    computed_[u] = serial_[u];
    const GpuMatrix& world = state.world[0];
    GpuMatrix m;
    if (u == kGlUClip) {
        gpuMatrixMultiply(&m, &world, &viewProjection_);
    } else if (u == kGlUWorldView) {
        gpuMatrixMultiply(&m, &world, &state.view);
    } else if (u == kGlUNormal) {
        GpuMatrix wv;
        gpuMatrixMultiply(&wv, &world, &state.view);
        normalOf(&m, wv);
    } else {
        return out;
    }
    std::memcpy(out, &m, sizeof m);
    return out;
}

// Every value goes up again, to every program, and the block whole.
void GlDevice::forgetUniforms() {
    for (auto& [key, p] : programs) {
        std::memset(p.seen, 0, sizeof p.seen);
        p.holds = 0;
        p.vertexConstantsSeen = p.pixelConstantsSeen = 0;
    }
    cameraValid_ = blendValid_ = wordsValid_ = materialValid_ = blockValid_ = false;
    blockDirty_ = true;
    changes = kGpuChangeAll;
}

void GlDevice::applyUniforms(GlProgram* p, const GlKey& key) {
    if (!stateCache_) forgetUniforms();
    updateCamera();
    updateBlock(key);
    const std::uint32_t* rs = state.renderStates;
    // The values that follow render states and the material.
    const std::uint32_t words[3] = {rs[kGpuRsTextureFactor], rs[kGpuRsAlphaRef] & 255, rs[kGpuRsPointSize]};
    static constexpr int kWordUniform[3] = {kGlUTFactor, kGlUAlphaRef, kGlUPointSize};
    for (int i = 0; i < 3; ++i) {
        if (wordsValid_ && words[i] == lastWords_[i]) continue;
        lastWords_[i] = words[i];
        float* v = values_[kWordUniform[i]];
        if (i == 0) glColorOf(words[0], v);
        else v[0] = i == 1 ? static_cast<float>(words[1]) : gpuBitsFloat(words[2]);
        serial_[kWordUniform[i]] = ++serials_;
    }
    wordsValid_ = true;
    if (!materialValid_ || ((changes & kGpuChangeMaterial) && !same(&lastMaterial_, &state.material, sizeof state.material))) {
        const GpuMaterial& m = state.material;
        float* v = values_[kGlUMaterial];
        copyColor(m.diffuse, v);
        copyColor(m.ambient, v + 4);
        copyColor(m.specular, v + 8);
        copyColor(m.emissive, v + 12);
        v[16] = m.power, v[17] = v[18] = v[19] = 0.0f;
        lastMaterial_ = m;
        materialValid_ = true;
        serial_[kGlUMaterial] = ++serials_;
    }
    if (changes & kGpuChangeVertexConstants) ++vertexConstantsSerial_;
    if (changes & kGpuChangePixelConstants) ++pixelConstantsSerial_;
    changes &= kGpuChangeLights | kGpuChangeTextureMatrices;  // what updateBlock left pending

    static constexpr std::size_t kFloats[kGlUniformCount] = {16, 16, 16, 20, 4, 4, 1, 4, 1};
    for (int u = 0; u < kGlUniformCount; ++u) {
        GLint at = p->at[u];
        if (at < 0 || p->seen[u] == serial_[u]) continue;
        p->seen[u] = serial_[u];
        const float* v = uniformValue(u);
        std::size_t bytes = kFloats[u] * sizeof(float);
        if ((p->holds >> u & 1) && same(p->held[u], v, bytes)) continue;
        std::memcpy(p->held[u], v, bytes);
        p->holds |= 1u << u;
        switch (u) {
        case kGlUClip:
        case kGlUWorldView:
        case kGlUNormal: glUniformMatrix4fv(at, 1, GL_FALSE, v); break;
        case kGlUMaterial: glUniform4fv(at, 5, v); break;
        case kGlUPointSize:
        case kGlUAlphaRef: glUniform1f(at, v[0]); break;
        default: glUniform4fv(at, 1, v); break;
        }
    }
    // The engine's constant registers, as many as the program reads.
    if (p->vertexConstants >= 0 && p->vertexConstantsSeen != vertexConstantsSerial_) {
        glUniform4fv(p->vertexConstants, p->vertexConstantCount, &state.vertexConstants[0][0]);
        p->vertexConstantsSeen = vertexConstantsSerial_;
    }
    if (p->pixelConstants >= 0 && p->pixelConstantsSeen != pixelConstantsSerial_) {
        glUniform4fv(p->pixelConstants, p->pixelConstantCount, &state.pixelConstants[0][0]);
        p->pixelConstantsSeen = pixelConstantsSerial_;
    }
}
