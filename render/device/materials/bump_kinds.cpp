// The classes lit per pixel from a normal map by vertex and pixel programs that the registry loads:
// the bump-mapped base texture (CMaterial_TexBump, CMaterial_TexBumpSpecular) and the prelit mix of
// two textures with a bump-mapped highlight (CMaterial_MixTABumpSpecular), whose layer programs
// are fixed-function.
#include "platform/gpu/gpu_math.h"
#include "render/device/materials/material_classes.h"
#include "render/device/materials/material_local.h"
#include "render/device/materials/material_program.h"
#include "render/device/materials/material_states.h"
#include "render/device/shaders/shaders.h"

using namespace steps;

namespace {
constexpr std::uint32_t BASE = MP_TEX_BASE, SECOND = MP_TEX_SECOND, NORMAL = MP_TEX_NORMAL, LAYER = MP_TEX_LAYER;

const MaterialParam kTexBumpParams[] = {
    MaterialParam::NoTexture(BASE), MaterialParam::NoTexture(NORMAL), MaterialParam::Color(MP_DIFFUSE, 1, 1, 1, 1),
    MaterialParam::Color(MP_EMISSIVE, 0, 0, 0, 1), MaterialParam::Float(MP_BUMP_SCALE, 1.0f),
};
const MaterialParam kTexBumpSpecularParams[] = {
    MaterialParam::NoTexture(BASE),
    MaterialParam::NoTexture(NORMAL),
    MaterialParam::Color(MP_DIFFUSE, 1, 1, 1, 1),
    MaterialParam::Color(MP_EMISSIVE, 0, 0, 0, 1),
    MaterialParam::Float(MP_BUMP_SCALE, 1.0f),
    MaterialParam::Color(MP_SPECULAR, 1, 1, 1, 1),
    MaterialParam::Float(MP_BUMP_SCALE, 16.0f),
};
const MaterialParam kMixBumpParams[] = {
    MaterialParam::NoTexture(LAYER),          MaterialParam::NoTexture(BASE),
    MaterialParam::NoTexture(NORMAL),         MaterialParam::NoTexture(SECOND),
    MaterialParam::Float(MP_BUMP_SCALE, 1.0f), MaterialParam::Color(MP_SPECULAR, 1, 1, 1, 1),
    MaterialParam::Float(MP_BUMP_SCALE, 16.0f),
};

// The steps before restore() set the pass up and those after it undo it; a state added to one half
// needs its counterpart in the other.
constexpr Step kMixBumpLayer[] = {bind(0, BASE), bind(1, LAYER), colorArg2(0, SPECULAR), colorOp(1, MODULATE), restore(),
                                  release(0, BASE), release(1, LAYER), colorArg2(0, CURRENT), colorOp(1, DISABLE)};
// nextPass() makes two passes of it, the 2 that GetPassCount returns for MSF_BLENDED. The first
// multiplies base and layer; the second blends by multiplication with the specular colour alone.
constexpr Step kMixBumpLayerBlended[] = {bind(0, BASE), bind(1, LAYER), colorOp(1, MODULATE), nextPass(),
                                         multiplyBlend(), release(0, BASE), release(1, LAYER), colorOp(0, SELECTARG2),
                                         colorArg2(0, SPECULAR), colorOp(1, DISABLE), restore(), restoreBlend(),
                                         colorOp(0, MODULATE), colorArg2(0, CURRENT)};

void vertexConstant(std::uint32_t reg, float x, float y, float z, float w) {
    const float v[4] = {x, y, z, w};
    if (GpuDevice* d = c3dDevice()) d->SetVertexShaderConstantF(reg, v, 1);
}

// The constants every bump program reads: c4-c7 the transposed world-view-projection, c12 the
// first directional light's direction in object space, c13 as given, c14 the bump scale, c15 the
// light's colour; with the eye, c16 the eye in object space.
void bumpConstants(const CMaterial& m, float c13y, bool eye) {
    C3DLow* low = c3dLow();
    GpuMatrix world = toGpuMatrix(low->GetWorldMatrix()), view = toGpuMatrix(low->GetViewMatrix()),
              projection = toGpuMatrix(low->GetProjectionMatrix());
    GpuMatrix wvp, transposed;
    gpuMatrixMultiply(&wvp, &world, &view);
    // Copied before the projection is multiplied in, because the eye below needs world x view
    // alone.
    GpuMatrix worldView = wvp;
    gpuMatrixMultiply(&wvp, &wvp, &projection);
    // Once transposed, a register holds the four factors of one output coordinate, which a program
    // can then get by one dot product.
    gpuMatrixTranspose(&transposed, &wvp);
    if (GpuDevice* d = c3dDevice()) d->SetVertexShaderConstantF(4, &transposed.m[0][0], 4);
    const LightRecord* light = GetDirectionalLight(0);
    GpuVector direction = light ? light->light.direction : GpuVector{1, 0, 0};
    GpuMatrix inverseWorld;
    // A world matrix without an inverse leaves the direction in world space. Without a light, (1,
    // 0, 0) goes in and c15 is white.
    if (gpuMatrixInverse(&inverseWorld, nullptr, &world)) gpuVec3TransformNormal(&direction, &direction, &inverseWorld);
    vertexConstant(12, direction.x, direction.y, direction.z, 0);
    vertexConstant(13, 0.5f, c13y, 0, 1);
    float bump = paramOr(m, MP_BUMP_SCALE).floatAt(0);
    vertexConstant(14, bump * 0.4f, bump * 0.4f, 0.5f, 0);
    // This is the light's plain diffuse colour; the record's intensity is not multiplied in,
    // unlike in LightVertices.
    if (light)
        vertexConstant(15, light->light.diffuse.r, light->light.diffuse.g, light->light.diffuse.b, 0);
    else
        vertexConstant(15, 1, 1, 1, 0);
    if (eye) {
        GpuMatrix inverseWorldView;
        GpuVector origin{0, 0, 0}, e{0, 0, 0};
        // The eye is the origin of view space, taken back through the inverse of world x view.
        // Without an inverse it stays at (0, 0, 0).
        if (gpuMatrixInverse(&inverseWorldView, nullptr, &worldView)) gpuVec3TransformCoord(&e, &origin, &inverseWorldView);
        vertexConstant(16, e.x, e.y, e.z, 1);
    }
}

void setShaders(GpuVertexShader* vs, GpuPixelShader* ps) {
    if (GpuDevice* d = c3dDevice()) {
        d->SetVertexShader(vs);
        d->SetPixelShader(ps);
    }
}

void pixelConstantSpecular() {
    const float v[4] = {-0.75f, -0.75f, -0.75f, -0.75f};
    if (GpuDevice* d = c3dDevice()) d->SetPixelShaderConstantF(0, v, 1);
}

void softwareProcessing(bool on) {
    // Where vertex shader 1.1 is supported nothing is switched. Elsewhere a call with true must be
    // followed by one with false, or later draws stay in software.
    if (SupportsVertexShader(1, 1)) return;
    if (GpuDevice* d = c3dDevice()) d->SetSoftwareVertexProcessing(on);
}

// The pass of CMaterial_TexBump and CMaterial_TexBumpSpecular (mode 0).
int texBumpPass(CMaterial& m, int pass, bool specular) {
    C3DLow* low = c3dLow();
    const MaterialRegistry& r = materialRegistry();
    // Pass 0 sets up the draw; a call with another pass number takes the textures and programs off
    // again. Stages and parameters here must match those bound below.
    if (pass != 0) {
        low->UnbindTextureParam(0, paramOr(m, BASE));
        low->UnbindTextureParam(1, paramOr(m, NORMAL));
        setShaders(nullptr, nullptr);
        return 1;
    }
    SetMaterialFromParams(paramOr(m, MP_EMISSIVE), paramOr(m, MP_DIFFUSE));
    low->BindTextureParam(0, paramOr(m, BASE));
    low->BindTextureParam(1, paramOr(m, NORMAL));
    if (specular)
        setShaders(r.bumpSpecularVertex, r.bumpSpecularPixel);
    else
        setShaders(r.bumpVertex, r.bumpPixel);
    // The highlight version passes 2 in c13 and needs the eye in c16; the plain one passes 0.5 and
    // leaves c16 alone.
    bumpConstants(m, specular ? 2.0f : 0.5f, specular);
    if (specular) pixelConstantSpecular();
    return 1;
}

void bumpFormat(const CMaterial& m, MaterialVertexFormat& out) {
    out = MaterialVertexFormat{};
    out.flags = 0x40041;
    // The texture sets follow the stages of texBumpPass: the base in 0, the normal map in 1.
    addSet(m, out, 0, BASE);
    addSet(m, out, 1, NORMAL);
}
}  // namespace

// --- CMaterial_TexBump and CMaterial_TexBumpSpecular ----------------------------------------------
CMaterial* CMaterial_TexBump::Create(std::int32_t kind, const MaterialParam* given, int count, std::uint32_t flags) {
    // A base level of -1 rules the bump technique out, as do prelit and simple materials. The
    // result is then whatever CMaterial_Tex::Create makes, so callers cannot count on this class
    // coming back.
    if ((flags & (MCF_PRELIT | MCF_SIMPLE)) || techniqueLevels(kEntryTexBump).base == -1)
        return CMaterial_Tex::Create(kind, given, count, flags);
    return makeMaterial<CMaterial_TexBump>(24, kTexBumpParams, given, count, flags);
}
int CMaterial_TexBump::GetPassCount(int mode_) {
    // SetupPass reads the mode kept here, so GetPassCount has to be called first.
    mode = mode_;
    return 1;
}
int CMaterial_TexBump::SetupPass(int pass) { return mode == 0 ? texBumpPass(*this, pass, false) : 1; }
void CMaterial_TexBump::GetVertexFormat(MaterialVertexFormat& out) { bumpFormat(*this, out); }

CMaterial* CMaterial_TexBumpSpecular::Create(std::int32_t kind, const MaterialParam* given, int count,
                                             std::uint32_t flags) {
    // MCF_NO_BUMP leads here too, straight to CMaterial_Tex and not to CMaterial_TexBump.
    if ((flags & (MCF_PRELIT | MCF_SIMPLE | MCF_NO_BUMP)) || techniqueLevels(kEntryTexBumpSpecular).base == -1)
        return CMaterial_Tex::Create(kind, given, count, flags);
    return makeMaterial<CMaterial_TexBumpSpecular>(28, kTexBumpSpecularParams, given, count, flags);
}
int CMaterial_TexBumpSpecular::GetPassCount(int mode_) {
    mode = mode_;
    return 1;
}
int CMaterial_TexBumpSpecular::SetupPass(int pass) { return mode == 0 ? texBumpPass(*this, pass, true) : 1; }
void CMaterial_TexBumpSpecular::GetVertexFormat(MaterialVertexFormat& out) { bumpFormat(*this, out); }

// --- CMaterial_MixTABumpSpecular ------------------------------------------------------------------
CMaterial* CMaterial_MixTABumpSpecular::Create(std::int32_t kind, const MaterialParam* given, int count,
                                               std::uint32_t flags) {
    // Without MCF_PRELIT, or with a flag against bumps, CMaterial_MixTA takes over. The technique
    // level is not tested here but later, in GetPassCount and SetupPass.
    if (!(flags & MCF_PRELIT) || (flags & (MCF_SIMPLE | MCF_NO_BUMP)))
        return CMaterial_MixTA::Create(kind, given, count, flags);
    return makeTestObject(given, count, flags);
}

// Makes the object without the flag test of Create, so MCF_PRELIT may be missing; GetPassCount and
// GetVertexFormat cover that case.
CMaterial* CMaterial_MixTABumpSpecular::makeTestObject(const MaterialParam* given, int count, std::uint32_t flags) {
    return makeMaterial<CMaterial_MixTABumpSpecular>(29, kMixBumpParams, given, count, flags);
}

int CMaterial_MixTABumpSpecular::GetPassCount(int mode_) {
    mode = mode_;
    bool prelit = flags & MCF_PRELIT;
    // Outside mode 3 a prelit material reports four passes, but SetupPass has work for mode 0
    // alone, which it gives to handOffPass.
    if (mode != 3) return prelit ? 4 : 0;
    if (!prelit) return 0;
    // Must agree with SetupPass: the two passes belong to kMixBumpLayerBlended, the single one to
    // kMixBumpLayer or, without a layer, to the vertex and pixel programs.
    if (holdsTexture(*this, LAYER) && techniqueLevels(kEntryMixTABumpSpecular).layer == 0)
        return (stateFlags & MSF_BLENDED) ? 2 : 1;
    return 1;
}

int CMaterial_MixTABumpSpecular::SetupPass(int pass) {
    if (mode == 0) return handOffPass(*this, pass);
    if (mode != 3) return 1;
    if (holdsTexture(*this, LAYER)) {
        // With a layer texture but another technique level the pass leaves the states as they are.
        if (techniqueLevels(kEntryMixTABumpSpecular).layer != 0) return 1;
        return runProgram(*this, (stateFlags & MSF_BLENDED) ? Program(kMixBumpLayerBlended) : Program(kMixBumpLayer), pass);
    }
    C3DLow* low = c3dLow();
    const MaterialRegistry& r = materialRegistry();
    if (pass != 0) {
        low->UnbindTextureParam(0, paramOr(*this, BASE));
        low->UnbindTextureParam(1, paramOr(*this, SECOND));
        low->UnbindTextureParam(2, paramOr(*this, NORMAL));
        setShaders(nullptr, nullptr);
        softwareProcessing(false);
        return 1;
    }
    low->BindTextureParam(0, paramOr(*this, BASE));
    low->BindTextureParam(1, paramOr(*this, SECOND));
    low->BindTextureParam(2, paramOr(*this, NORMAL));
    // Switched on before the vertex program is set, since the device may be unable to run that
    // itself. The clean-up goes the other way round, programs off first.
    softwareProcessing(true);
    setShaders(r.mixBumpVertex, r.mixBumpPixel);
    bumpConstants(*this, 2.0f, true);
    pixelConstantSpecular();
    return 1;
}

void CMaterial_MixTABumpSpecular::GetVertexFormat(MaterialVertexFormat& out) {
    out = MaterialVertexFormat{};
    out.flags = (flags & MCF_PRELIT) ? 0x401C1 : 0x40041;
    addSet(*this, out, 0, BASE);
    addSet(*this, out, 1, SECOND);
    addSet(*this, out, 2, NORMAL);
    // The layer comes last, so sets 0 to 2 keep their places, the stages bound in SetupPass,
    // whether or not it is there.
    if (textureIndexOf(*this, LAYER) != -1) addSet(*this, out, 3, LAYER);
}
