// The packed key of a draw's program: everything the generated GLSL depends on, and nothing more,
// so that states that cannot change the program (a disabled stage's arguments, lights while
// lighting is off) do not make new ones.
#include "platform/gpu/gl/gl_local.h"

#include <cstring>

bool GlKey::operator==(const GlKey& o) const { return std::memcmp(w, o.w, sizeof w) == 0; }

// Two words at a time: a draw whose program changed looks its key up, so the hash is on the way.
std::size_t GlKeyHash::operator()(const GlKey& k) const {
    std::uint64_t h = 0x9E3779B97F4A7C15ull;
    for (int i = 0; i < kGlKeyWords; i += 2) {
        std::uint64_t v = static_cast<std::uint64_t>(k.w[i]) | static_cast<std::uint64_t>(k.w[i + 1]) << 32;
        h = (h ^ v) * 0xBF58476D1CE4E5B9ull;
        h ^= h >> 31;
    }
    return static_cast<std::size_t>(h);
}

namespace {
std::uint32_t arg(std::uint32_t v) { return v & (kGpuTaSelectMask | kGpuTaComplement | kGpuTaAlphaReplicate); }

bool readsTexture(std::uint32_t v) { return (v & kGpuTaSelectMask) == kGpuTaTexture; }

// Whether an operation reads its arguments 1, 2 and 0 (a disabled one reads none).
bool readsArg1(std::uint32_t op) { return op != kGpuTopDisable && op != kGpuTopSelectArg2; }
bool readsArg2(std::uint32_t op) { return op != kGpuTopDisable && op != kGpuTopSelectArg1; }
bool readsArg0(std::uint32_t op) { return op == kGpuTopMultiplyAdd || op == kGpuTopLerp; }

// Whether the stage samples its texture: an argument that one of its operations reads names it.
bool stageReadsTexture(const std::uint32_t* ts, std::uint32_t colorOp, std::uint32_t alphaOp) {
    return (readsArg1(colorOp) && readsTexture(ts[kGpuTssColorArg1])) ||
           (readsArg2(colorOp) && readsTexture(ts[kGpuTssColorArg2])) ||
           (readsArg0(colorOp) && readsTexture(ts[kGpuTssColorArg0])) ||
           (readsArg1(alphaOp) && readsTexture(ts[kGpuTssAlphaArg1])) ||
           (readsArg2(alphaOp) && readsTexture(ts[kGpuTssAlphaArg2])) ||
           (readsArg0(alphaOp) && readsTexture(ts[kGpuTssAlphaArg0])) || colorOp == kGpuTopBlendTextureAlpha ||
           alphaOp == kGpuTopBlendTextureAlpha;
}
}  // namespace

GlKey glMakeKey(const GpuDeviceCommon& d, const GlVertexFacts& f, bool points) {
    GlKey k;
    std::memset(&k, 0, sizeof k);
    const std::uint32_t* rs = d.state.renderStates;
    bool userVs = d.boundVertexShader != nullptr, userPs = d.boundPixelShader != nullptr;
    std::uint32_t w0 = 0;
    if (userVs) {
        w0 |= 2;
        k.w[3] = d.boundVertexShader->backendName;
    } else {
        w0 |= f.pretransformed ? 1u : 0u;
        std::uint32_t blend = rs[kGpuRsVertexBlend] <= 3 ? rs[kGpuRsVertexBlend] : 0;
        if (blend > f.weights) blend = f.weights;
        if (f.pretransformed) blend = 0;
        w0 |= blend << 2;
        w0 |= (f.normal ? 1u : 0u) << 5 | (f.diffuse ? 1u : 0u) << 6 | (f.specular ? 1u : 0u) << 7;
        w0 |= (f.texSets & 15) << 8;
        k.w[2] = f.texSizes & 0xFFFF;
        bool lighting = rs[kGpuRsLighting] && !f.pretransformed;
        if (lighting) {
            w0 |= 1u << 13;
            w0 |= (rs[kGpuRsNormalizeNormals] ? 1u : 0u) << 12;
            w0 |= (rs[kGpuRsSpecularEnable] ? 1u : 0u) << 14;
            w0 |= (rs[kGpuRsLocalViewer] ? 1u : 0u) << 15;
            w0 |= (rs[kGpuRsColorVertex] ? 1u : 0u) << 16;
            w0 |= (rs[kGpuRsDiffuseMaterialSource] & 3) << 17 | (rs[kGpuRsSpecularMaterialSource] & 3) << 19 |
                  (rs[kGpuRsAmbientMaterialSource] & 3) << 21 | (rs[kGpuRsEmissiveMaterialSource] & 3) << 23;
            std::uint32_t lights = 0;
            for (int i = 0; i < 8; ++i)
                if (d.state.lightEnabled[i]) lights |= (d.state.lights[i].type & 3) << (2 * i);
            k.w[1] |= lights;
        }
    }
    // Fog: 1 computed per vertex, 2 per pixel from the depth, 3 the vertices' own (specular alpha).
    if (rs[kGpuRsFogEnable]) {
        std::uint32_t table = rs[kGpuRsFogTableMode] & 3, vertex = rs[kGpuRsFogVertexMode] & 3;
        std::uint32_t kind = table ? 2 : vertex && !f.pretransformed && !userVs ? 1 : 3;
        std::uint32_t mode = table ? table : vertex;
        w0 |= kind << 25 | (kind == 3 ? 0 : mode) << 27;
        if (kind == 1 && rs[kGpuRsRangeFogEnable]) w0 |= 1u << 29;
    }
    if (userPs) {
        w0 |= 1u << 30;
        k.w[4] = d.boundPixelShader->backendName;
    }
    std::uint32_t alphaFunc = rs[kGpuRsAlphaTestEnable] ? rs[kGpuRsAlphaFunc] : kGpuCmpAlways;
    if (alphaFunc == 0 || alphaFunc > kGpuCmpAlways) alphaFunc = kGpuCmpAlways;
    k.w[1] |= alphaFunc << 16;
    if (rs[kGpuRsSpecularEnable]) k.w[1] |= 1u << 20;
    if (points) w0 |= 1u << 31;
    k.w[0] = w0;
    // Stages, up to the first disabled one.
    for (std::uint32_t s = 0; s < kGpuStages; ++s) {
        const std::uint32_t* ts = d.state.stageStates[s];
        std::uint32_t colorOp = ts[kGpuTssColorOp];
        // A pixel shader reads the coordinates of every stage; the fixed stages end at the first
        // disabled one.
        if (!userPs && (colorOp == kGpuTopDisable || colorOp == 0 || colorOp >= kGpuTextureOpCount)) break;
        std::uint32_t alphaOp = ts[kGpuTssAlphaOp] < kGpuTextureOpCount ? ts[kGpuTssAlphaOp] : kGpuTopDisable;
        bool tex = stageReadsTexture(ts, colorOp, alphaOp);
        // A stage that reads a texture it does not have passes the colour on, as a disabled stage
        // does: untextured geometry keeps its vertex colours and their alpha.
        if (tex && !d.state.textures[s] && !userPs) break;
        std::uint32_t texKind = 0;
        if (tex && d.state.textures[s])
            texKind = d.state.textures[s]->GetType() == kGpuRtypeCubeTexture ? 2 : 1;
        std::uint32_t* w = &k.w[5 + 3 * s];
        if (!userPs) {
            w[0] = colorOp | arg(ts[kGpuTssColorArg1]) << 5 | arg(ts[kGpuTssColorArg2]) << 11 |
                   arg(ts[kGpuTssColorArg0]) << 17 | ((ts[kGpuTssResultArg] & kGpuTaSelectMask) == kGpuTaTemp) << 23 |
                   texKind << 24;
            w[1] = alphaOp | arg(ts[kGpuTssAlphaArg1]) << 5 | arg(ts[kGpuTssAlphaArg2]) << 11 |
                   arg(ts[kGpuTssAlphaArg0]) << 17;
        }
        std::uint32_t tci = ts[kGpuTssTexCoordIndex], ttff = ts[kGpuTssTextureTransformFlags];
        w[2] = (tci & 7) | ((tci >> 16) & 7) << 3 | (ttff & 7) << 6 | ((ttff & kGpuTtffProjected) ? 1u : 0u) << 9;
        if (userVs) w[2] &= 7 | 7 << 6 | 1 << 9;  // the generation is the shader's
    }
    return k;
}
