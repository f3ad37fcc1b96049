// Materials of their own effects: two textures crossfaded by a factor (CMaterial_TexMix) or by the
// vertex alpha (CMaterial_Weld), scrolling water (CMaterial_Water), an additive rim glow
// (CMaterial_RimGlow), and the base texture times the vertices' specular colour
// (CMaterial_TexMulVC, made by the registry only).
#include "platform/gpu/gpu_math.h"
#include "render/device/materials/material_classes.h"
#include "render/device/materials/material_local.h"
#include "render/device/materials/material_program.h"
#include "render/device/materials/material_states.h"
#include "render/device/materials/material_time.h"

#include <cmath>

using namespace steps;

namespace {
// The step lists build each effect from texture stages, and the methods below them choose a list
// or set the device state by hand. GetPassCount stores the mode that SetupPass reads in the kinds
// that look at it, so it comes first. SetupPass is then called once per pass and once more with
// the pass number equal to the count, which is when the undo part runs. The projected lights
// differ: they take one light per pass and clean up as soon as no light is left.
constexpr std::uint32_t BASE = MP_TEX_BASE, SECOND = MP_TEX_SECOND, LIGHTMAP = MP_TEX_LIGHTMAP, LAYER = MP_TEX_LAYER,
                        LAMPS = MP_TEX_LAMPS;
const MaterialParam kDiffuse = MaterialParam::Color(MP_DIFFUSE, 1, 1, 1, 1);
const MaterialParam kEmissive = MaterialParam::Color(MP_EMISSIVE, 0, 0, 0, 1);
const MaterialParam kSpecular = MaterialParam::Color(MP_SPECULAR, 1, 1, 1, 1);

const MaterialParam kTexMixParams[] = {MaterialParam::NoTexture(BASE), MaterialParam::NoTexture(SECOND),
                                       MaterialParam::Float(MP_MIX_FACTOR, 0.5f)};
const MaterialParam kWaterParams[] = {MaterialParam::NoTexture(MP_TEX_NORMAL), MaterialParam::NoTexture(MP_TEX_ENVIRONMENT),
                                      MaterialParam::NoTexture(MP_TEX_DETAIL), MaterialParam::NoTexture(BASE),
                                      MaterialParam::NoTexture(SECOND),        kDiffuse,
                                      kSpecular,                               MaterialParam::Float(MP_BUMP_SCALE, 16.0f)};
const MaterialParam kRimGlowParams[] = {kDiffuse, kSpecular, MaterialParam::Float(MP_SPECULAR_POWER, 16.0f), kEmissive};
const MaterialParam kWeldParams[] = {MaterialParam::NoTexture(BASE), MaterialParam::NoTexture(SECOND)};
const MaterialParam kTexMulVCParams[] = {MaterialParam::NoTexture(LIGHTMAP), MaterialParam::NoTexture(LAYER),
                                         MaterialParam::NoTexture(LAMPS),    MaterialParam::NoTexture(BASE),
                                         kDiffuse,                           kEmissive};

// Stage 0 gives base * (1 - f) and stage 1 adds second * f, with f in the texture factor. For f =
// 0.25, base 0.8 and second 0.4 the result is 0.6 + 0.1 = 0.7. The vertex colour takes no part,
// and the alpha operations stay as they are.
constexpr Step kTexMix[] = {bind(0, BASE), bind(1, SECOND), factor(kFactorMix), colorArg2(0, TFACTOR | COMPLEMENT),
                            colorOp(1, MULTIPLYADD), colorArg2(1, TFACTOR), restore(), release(0, BASE),
                            release(1, SECOND), colorArg2(0, CURRENT), colorOp(1, DISABLE), colorArg2(1, CURRENT)};

// The same crossfade as kTexMix, but with the vertex alpha as weight, so it can vary over the
// mesh: alpha 0 shows the base texture, alpha 1 the second. The colour arguments need
// ALPHAREPLICATE, or they would read the vertex's red, green and blue. The alpha channels are
// faded by the same weights. The undo returns stage 0's second alpha argument to TFACTOR, on which
// the other lists rely.
constexpr Step kWeld[] = {lighting(false), bind(0, BASE), bind(1, SECOND),
                          colorArg2(0, DIFFUSE | COMPLEMENT | ALPHAREPLICATE), alphaArg2(0, DIFFUSE | COMPLEMENT),
                          colorOp(1, MULTIPLYADD), colorArg2(1, DIFFUSE | ALPHAREPLICATE), alphaOp(1, MULTIPLYADD),
                          alphaArg2(1, DIFFUSE), restore(), release(0, BASE), release(1, SECOND), colorArg2(0, CURRENT),
                          alphaArg2(0, TFACTOR), colorOp(1, DISABLE), colorArg2(1, CURRENT), alphaOp(1, DISABLE),
                          alphaArg2(1, CURRENT)};

// --- CMaterial_TexMulVC: S is the vertices' specular colour --------------------------------------
constexpr Step kMulLit[] = {material(kMaterialDiffuse), render(kGpuRsDiffuseMaterialSource, kGpuMcsColor2), bind(0, BASE),
                            factor(kFactorPlain), restore(), release(0, BASE),
                            render(kGpuRsDiffuseMaterialSource, kGpuMcsMaterial)};
// The lit list above makes lighting read the vertices' second colour as the diffuse material, so S
// is already in the lit result. Here the diffuse colour is multiplied by the base texture without
// S.
constexpr Step kMulPrelit[] = {bind(0, BASE), factor(kFactorPlain), restore(), release(0, BASE)};
// Computes base * S * light map in two stages. The light map stands in for the diffuse colour,
// which argument 2 no longer reads.
#define LM_PASS bind(0, BASE), bind(1, LIGHTMAP), colorArg2(0, SPECULAR), colorOp(1, MODULATE), factor(kFactorPlain)
#define LM_UNDO release(0, BASE), release(1, LIGHTMAP), colorArg2(0, CURRENT), colorOp(1, DISABLE)
constexpr Step kMulLightmap1[] = {LM_PASS, restore(), LM_UNDO};
constexpr Step kMulLightmap0[] = {LM_PASS, mipNone(), restore(), LM_UNDO, mipBack()};
#define LAYER_PASS bind(0, BASE), bind(1, LAYER), colorOp(1, MODULATE), factor(kFactorPlain)
// A third stage multiplies base * diffuse * layer by S, so one pass is enough.
constexpr Step kMulLayer2[] = {LAYER_PASS, colorOp(2, MODULATE), colorArg1(2, SPECULAR), restore(), release(0, BASE),
                               release(1, LAYER), colorOp(1, DISABLE), colorOp(2, DISABLE), colorArg1(2, TEXTURE)};
// With two stages, S has to be multiplied into the frame by a second pass. Both textures come off
// first, and stage 0 then selects the specular colour alone.
constexpr Step kMulLayer1[] = {LAYER_PASS, nextPass(), release(0, BASE), release(1, LAYER), multiplyBlend(),
                               colorOp(0, SELECTARG2), colorArg2(0, SPECULAR), colorOp(1, DISABLE), restore(),
                               restoreBlend(), colorOp(0, MODULATE), colorArg2(0, CURRENT)};
// A multiplying second pass over a blended surface would also darken what shows through it, so
// blended materials do without S at this level.
constexpr Step kMulLayerBlended1[] = {LAYER_PASS, restore(), release(0, BASE), release(1, LAYER), colorOp(1, DISABLE)};
// Despite its name, SetupPass takes this list at level 0 for opaque materials too.
constexpr Step kMulLayerBlended0[] = {LAYER_PASS, mipNone(), restore(), release(0, BASE), release(1, LAYER),
                                      colorOp(1, DISABLE), mipBack()};
// The light has to be summed before the base texture scales it: (layer * diffuse + lamps) * base *
// S. With 0.8, 0.5, 0.1, 0.5 and 0.6 that is 0.5 * 0.5 * 0.6 = 0.15. That puts the base texture in
// stage 2, so each tci step points a stage at its texture's set: 1 for the layer, 2 for the lamps,
// 0 for the base. The undo must restore all three.
constexpr Step kMulLayerLamps2[] = {bind(0, LAYER), tci(0, 1), bind(1, LAMPS), tci(1, 2), bind(2, BASE), tci(2, 0),
                                    colorOp(1, ADD), colorOp(2, MODULATE), colorOp(3, MODULATE), colorArg1(3, SPECULAR),
                                    factor(kFactorPlain), restore(), release(0, LAYER), release(1, LAMPS),
                                    release(2, BASE), tci(0, 0), tci(1, 1), tci(2, 2), colorOp(1, DISABLE),
                                    colorOp(2, DISABLE), colorOp(3, DISABLE), colorArg1(3, TEXTURE)};
#define LL_PASS1 multiplyBlend(), release(0, BASE), bind(0, LAYER), tci(0, 1), bind(1, LAMPS), tci(1, 2)
#define LL_UNDO restoreBlend(), release(0, LAYER), release(1, LAMPS), tci(0, 0), tci(1, 1), colorOp(1, DISABLE)
// The product is split over two passes: base * S first, then the frame times layer * diffuse +
// lamps. Argument 2 of stage 0 must return to CURRENT before the second pass, or the layer would
// be multiplied by S instead of the diffuse colour.
constexpr Step kMulLayerLamps1[] = {bind(0, BASE), colorArg2(0, SPECULAR), factor(kFactorPlain), nextPass(), LL_PASS1,
                                    colorArg2(0, CURRENT), colorOp(1, ADD), restore(), LL_UNDO};
// Level 0 still takes two passes but draws the base texture alone in the first, without S.
// GetPassCount therefore answers 2 for any opaque level other than 2.
constexpr Step kMulLayerLamps0[] = {bind(0, BASE), colorOp(0, SELECTARG1), factor(kFactorPlain), nextPass(), LL_PASS1,
                                    colorOp(0, MODULATE), colorOp(1, ADD), mipNone(), restore(), LL_UNDO, mipBack()};
constexpr Step kMulLamps2[] = {bind(0, LAMPS), tci(0, 2), bind(1, BASE), tci(1, 0), colorOp(0, ADD), colorOp(1, MODULATE),
                               colorOp(2, MODULATE), colorArg1(2, SPECULAR), factor(kFactorPlain), restore(),
                               release(0, LAMPS), release(1, BASE), tci(0, 0), tci(1, 1), colorOp(0, MODULATE),
                               colorOp(1, DISABLE), colorOp(2, DISABLE), colorArg1(2, TEXTURE)};
// The first pass draws base * S and the second multiplies the frame by lamps + diffuse. The base
// texture is released before stage 0 takes the lamps.
constexpr Step kMulLamps1[] = {bind(0, BASE), colorArg2(0, SPECULAR), factor(kFactorPlain), nextPass(), multiplyBlend(),
                               release(0, BASE), bind(0, LAMPS), tci(0, 2), colorOp(0, ADD), colorArg2(0, CURRENT),
                               restore(), restoreBlend(), release(0, LAMPS), tci(0, 0), colorOp(0, MODULATE)};
constexpr Step kMulLampsBlended1[] = {bind(0, BASE), bind(1, LAMPS), tci(1, 2), colorOp(1, ADD), factor(kFactorPlain),
                                      restore(), release(0, BASE), release(1, LAMPS), tci(1, 1), colorArg2(0, CURRENT),
                                      colorOp(1, DISABLE)};
constexpr Step kMulLamps0[] = {bind(0, LAMPS), tci(0, 2), bind(1, BASE), tci(1, 0), colorOp(0, ADD), colorOp(1, MODULATE),
                               mipNone(), factor(kFactorPlain), restore(), release(0, LAMPS), release(1, BASE),
                               tci(0, 0), tci(1, 1), colorOp(0, MODULATE), colorOp(1, DISABLE), mipBack()};
#undef LM_PASS
#undef LM_UNDO
#undef LAYER_PASS
#undef LL_PASS1
#undef LL_UNDO

// The projected-light stages' sampler: clamped in u, v and w, with the given filters.
void projectSampler(std::uint32_t s, std::uint32_t mip, std::uint32_t filter) {
    clampSampler(s, true);
    setSamplerState(s, kGpuSampMipFilter, mip);
    setSamplerState(s, kGpuSampMinFilter, filter);
    setSamplerState(s, kGpuSampMagFilter, filter);
}

// Multiplies from left to right. The matrices here act on row vectors, with the offset in the last
// row, so the first one listed is applied to the point first. An empty list gives the identity.
GpuMatrix product(std::initializer_list<GpuMatrix> ms) {
    GpuMatrix out;
    gpuMatrixIdentity(&out);
    for (const GpuMatrix& m : ms) gpuMatrixMultiply(&out, &out, &m);
    return out;
}
}  // namespace

// --- CMaterial_TexMix -----------------------------------------------------------------------------
CMaterial* CMaterial_TexMix::Create(std::int32_t kind, const MaterialParam* given, int count, std::uint32_t flags) {
    // kTexMix uses the factor for the mix and leaves alpha alone, so materials that need alpha
    // testing or blending become a plain textured one.
    if (flags & (MCF_SIMPLE | MCF_ALPHA_TEST | MCF_ALPHA_BLEND)) return CMaterial_Tex::Create(kind, given, count, flags);
    CMaterial* m = makeMaterial<CMaterial_TexMix>(55, kTexMixParams, given, count, flags, false);
    m->stateFlags = 0;
    return m;
}
int CMaterial_TexMix::GetPassCount(int mode_) {
    mode = mode_;
    return 1;
}
int CMaterial_TexMix::SetupPass(int pass) { return mode == 0 ? runProgram(*this, kTexMix, pass) : 1; }
void CMaterial_TexMix::GetVertexFormat(MaterialVertexFormat& out) {
    out = MaterialVertexFormat{};
    out.flags = 0x41;
    addSet(*this, out, 0, BASE);
    addSet(*this, out, 1, SECOND);
}

// --- CMaterial_Water ------------------------------------------------------------------------------
CMaterial* CMaterial_Water::Create(std::int32_t kind, const MaterialParam* given, int count, std::uint32_t flags) {
    // Without a water technique the material is made as a plain textured one, so the rest of this
    // class can rely on having one.
    if (materialRegistry().waterTechnique == -1) return CMaterial_Tex::Create(kind, given, count, flags);
    CMaterial* m = makeMaterial<CMaterial_Water>(52, kWaterParams, given, count, flags, false);
    // The flag is added to what makeMaterial set, unlike the kinds here that clear stateFlags.
    m->stateFlags |= MSF_BLENDED;
    for (std::uint32_t tag : {MP_TEX_ENVIRONMENT, MP_TEX_DETAIL})
        if (MaterialParam* p = m->FindParam(tag)) p->value[1] = 0;
    return m;
}
int CMaterial_Water::GetPassCount(int mode_) {
    mode = mode_;
    return 1;
}
int CMaterial_Water::SetupPass(int pass) {
    if (mode != 0) return 1;
    C3DLow* low = c3dLow();
    // The texture matrices keep their last values. Switching the transform flags off is enough,
    // because a stage then ignores its matrix.
    if (pass != 0) {
        low->UnbindTextureParam(0, paramOr(*this, BASE));
        low->UnbindTextureParam(1, paramOr(*this, SECOND));
        setStageState(0, kGpuTssColorOp, kGpuTopModulate);
        setStageState(1, kGpuTssColorOp, kGpuTopDisable);
        setStageState(1, kGpuTssAlphaOp, kGpuTopDisable);
        setStageState(0, kGpuTssTextureTransformFlags, kGpuTtffDisable);
        setStageState(1, kGpuTssTextureTransformFlags, kGpuTtffDisable);
        return 1;
    }
    float t = materialSimTime();
    low->BindTextureParam(0, paramOr(*this, BASE));
    low->BindTextureParam(1, paramOr(*this, SECOND));
    setRenderState(kGpuRsTextureFactor, materialFactor(*this, kFactorPlain));
    GpuMatrix m;
    gpuMatrixIdentity(&m);
    // For two-component coordinates the offset sits in the third row, not the fourth. The base
    // texture drifts steadily: at t = 10 it has moved by 0.8 in u and 0.2 in v.
    m.m[2][0] = 0.08f * t;
    m.m[2][1] = 0.02f * t;
    setTextureTransform(0, m);
    setStageState(0, kGpuTssTextureTransformFlags, kGpuTtffCount2);
    gpuMatrixIdentity(&m);
    // The second texture sways instead of drifting, by at most 0.04 in u and 0.05 in v. The phase
    // of 0.8 keeps both from reaching zero together, so the path is a closed curve and not a line.
    // One round takes 4 * pi, about 12.6 units of time.
    m.m[2][0] = 0.04f * std::sin(0.5f * t);
    m.m[2][1] = 0.05f * std::sin(0.5f * t + 0.8f);
    setTextureTransform(1, m);
    setStageState(1, kGpuTssTextureTransformFlags, kGpuTtffCount2);
    setStageState(0, kGpuTssColorOp, kGpuTopSelectArg1);
    // The second texture covers the base by its own alpha: at 0.25 the result is a quarter second
    // texture and three quarters base. Stage 0 selects its texture alone, so lighting and vertex
    // colour do not affect the water.
    setStageState(1, kGpuTssColorOp, kGpuTopBlendTextureAlpha);
    // The alphas are added: base alpha * factor alpha from stage 0, plus the second texture's. For
    // 0.5 * 0.6 + 0.4 that is 0.7, and sums above 1 are clamped.
    setStageState(1, kGpuTssAlphaOp, kGpuTopAdd);
    return 1;
}
void CMaterial_Water::GetVertexFormat(MaterialVertexFormat& out) {
    out = MaterialVertexFormat{};
    out.flags = (flags & MCF_PRELIT) ? 0x141 : 0x41;
    addSet(*this, out, 0, BASE);
    addSet(*this, out, 1, SECOND);
}

// --- CMaterial_RimGlow ----------------------------------------------------------------------------
CMaterial* CMaterial_RimGlow::Create(std::int32_t kind, const MaterialParam* given, int count, std::uint32_t flags) {
    if (flags & (MCF_PRELIT | MCF_SIMPLE)) return CMaterial_Color::Create(kind, given, count, flags);
    return makeMaterial<CMaterial_RimGlow>(53, kRimGlowParams, given, count, flags);
}
int CMaterial_RimGlow::GetPassCount(int mode_) {
    mode = mode_;
    return mode == 0 || mode == 1 ? 1 : 0;
}
int CMaterial_RimGlow::SetupPass(int pass) {
    C3DLow* low = c3dLow();
    GpuDevice* d = c3dDevice();
    if (pass != 0) {
        // The undo ends the additive blend, turns the layer's lighting on again and restores the
        // ambient colour that the setup had set to 0.
        EndAdditiveBlend(false);
        low->SetLighting(true, false);
        setRenderState(kGpuRsAmbient, low->Ambient());
        setStageState(0, kGpuTssColorArg1, kGpuTaTexture);
        setStageState(0, kGpuTssColorArg2, kGpuTaCurrent);
        return 1;
    }
    BeginAdditiveBlend(false);
    // The layer's lighting goes off before the device's is switched on by hand. In the reverse
    // order this call would switch the device's off again and the pass would be unlit.
    low->SetLighting(false, false);
    SetMaterialColor(1, 1, 1, 1);
    setRenderState(kGpuRsLighting, 1);
    setRenderState(kGpuRsAmbient, 0);
    const Matrix44& view = low->GetViewMatrix();
    GpuLight light{};
    light.type = kGpuLightDirectional;
    light.diffuse = GpuColorValue{0.9f, 0.9f, 0.9f, 0.0f};
    // The direction is read from the view matrix for each setup, so the lights turn with the
    // camera. The loop negates it after the first slot, which gives two opposed lights: normals
    // towards either end of that axis are lit, and those at right angles to it get nothing.
    light.direction = GpuVector{view.at(2, 0), view.at(2, 1), view.at(2, 2)};
    light.range = 200.0f;
    for (std::uint32_t slot = 0; slot < 2; ++slot) {
        if (d) d->SetLight(slot, &light);
        low->ClaimLightSlot(static_cast<int>(slot));
        if (d) d->LightEnable(slot, true);
        light.direction = GpuVector{-light.direction.x, -light.direction.y, -light.direction.z};
    }
    setRenderState(kGpuRsTextureFactor, 0x4F204070);
    setStageState(0, kGpuTssColorArg1, kGpuTaTFactor);
    // The complement turns the lighting inside out. A surface facing one of the lights is lit to
    // 0.9 and keeps 0.1 of the factor's colour, while one at right angles to both is black and
    // shows all of it. Ambient light has to be 0 above, or the edges would lose strength.
    setStageState(0, kGpuTssColorArg2, kGpuTaCurrent | kGpuTaComplement);
    return 1;
}
void CMaterial_RimGlow::GetVertexFormat(MaterialVertexFormat& out) {
    out = MaterialVertexFormat{};
    out.flags = 0x41;
}

// --- CMaterial_Weld -------------------------------------------------------------------------------
CMaterial* CMaterial_Weld::Create(std::int32_t, const MaterialParam* given, int count, std::uint32_t flags) {
    CMaterial* m = makeMaterial<CMaterial_Weld>(kKindWeld, kWeldParams, given, count, flags, false);
    m->stateFlags = 0;
    return m;
}
int CMaterial_Weld::GetPassCount(int mode_) {
    mode = mode_;
    return 1;
}
int CMaterial_Weld::SetupPass(int pass) { return mode == 0 ? runProgram(*this, kWeld, pass) : 1; }
void CMaterial_Weld::GetVertexFormat(MaterialVertexFormat& out) {
    out = MaterialVertexFormat{};
    out.flags = 0x181;
    addSet(*this, out, 0, BASE);
    addSet(*this, out, 1, SECOND);
}

// --- CMaterial_ProjectedLights --------------------------------------------------------------------
CMaterial* CMaterial_ProjectedLights::Create(std::int32_t, const MaterialParam* given, int count, std::uint32_t flags) {
    static const MaterialParam params[] = {kDiffuse};
    CMaterial* m = makeMaterial<CMaterial_ProjectedLights>(kKindProjectedLights, params, given, count, flags, false);
    m->stateFlags = 0;
    return m;
}
// This is an upper bound and does not depend on the mode: SetupPass returns 0 at the first pass
// without a light.
int CMaterial_ProjectedLights::GetPassCount(int) { return 4; }
int CMaterial_ProjectedLights::SetupPass(int pass) {
    // The pass number is the light's index. With two lights, passes 0 and 1 each add one light,
    // and pass 2 finds none, undoes the states and returns 0. Depth writing stays off because the
    // same surface is drawn again for each light.
    if (const LightRecord* l = GetProjectedLight(pass)) {
        BeginAdditiveBlend(true);
        setRenderState(kGpuRsZWriteEnable, 0);
        setRenderState(kGpuRsTextureFactor, 0xFFFFFFFF);
        SetupProjectedLightStages(*l, 0);
        return 1;
    }
    // This branch also runs when there was no light at all, so it must not depend on an earlier
    // setup.
    EndAdditiveBlend(true);
    setRenderState(kGpuRsZWriteEnable, 1);
    ResetProjectedLightStages(0);
    setStageState(0, kGpuTssColorOp, kGpuTopModulate);
    setStageState(0, kGpuTssAlphaOp, kGpuTopModulate);
    return 0;
}
void CMaterial_ProjectedLights::GetVertexFormat(MaterialVertexFormat& out) {
    out = MaterialVertexFormat{};
    out.flags = 0x41;
}

// Lights the surface through two textures. Stage s projects one across the light's beam or, for a
// point light, over the horizontal plane; stage s + 1 looks up the falloff along the remaining
// axis. Device light 0 decides which faces are turned to the light. The caller sets blending and
// the texture factor, and needs ResetProjectedLightStages with the same s afterwards.
void SetupProjectedLightStages(const LightRecord& record, std::uint32_t s) {
    C3DLow* low = c3dLow();
    GpuDevice* d = c3dDevice();
    const GpuLight& l = record.light;
    low->SetLighting(false, false);
    setRenderState(kGpuRsLighting, 1);
    if (d) d->LightEnable(0, true);
    GpuLight light = l;
    light.type = kGpuLightPoint;
    // Light and material at 1024 make the product so large that a face turned even slightly to the
    // light is clamped to full white, while one turned away gets nothing from it. The light thus
    // acts as a facing test, and the textures give the shading.
    light.diffuse = GpuColorValue{1024, 1024, 1024, 1};
    light.specular = light.ambient = GpuColorValue{0, 0, 0, 0};
    // The device light reaches 20 times further and does not fade, so that the light ends where
    // the textures end it, at l.range.
    light.range = l.range * 20.0f;
    light.attenuation0 = 1;
    light.attenuation1 = light.attenuation2 = 0;
    if (d) d->SetLight(0, &light);
    GpuMaterial material{};
    material.diffuse = material.ambient = GpuColorValue{1024, 1024, 1024, 1};
    SetDeviceMaterial(material);
    setStageTexture(s, stageTextureOf(record.attenuationV));
    setStageTexture(s + 1, stageTextureOf(record.attenuationH));

    // The stages generate their coordinates in camera space, so the inverse view matrix must come
    // first in both products to take the point to world space before the light's own view.
    GpuMatrix inverseView = toGpuMatrix(low->GetInverseViewMatrix());
    // A point light looks straight up, so its view's x and y lie in the horizontal plane. Other
    // types look against their direction: a right-handed look-at has z pointing backwards, so
    // distance along the beam comes out as a positive z, which the second stage needs.
    bool point = l.type == 4;
    GpuVector at = point ? GpuVector{l.position.x, l.position.y + 1, l.position.z}
                         : GpuVector{l.position.x - l.direction.x, l.position.y - l.direction.y,
                                     l.position.z - l.direction.z};
    // Looking straight up or down along the up direction leaves the look-at without its x and y
    // axes, and the projection of the first stage would collapse to its centre: (0, 0, 1) serves.
    GpuVector way{at.x - l.position.x, at.y - l.position.y, at.z - l.position.z};
    // A point light takes this branch too, since its way is (0, 1, 0). The limit is relative to
    // the vertical part, so it does not depend on the vector's length.
    bool vertical = std::fabs(way.x) + std::fabs(way.z) <= 1e-6f * std::fabs(way.y);
    GpuVector up = vertical ? GpuVector{0, 0, 1} : GpuVector{0, 1, 0};
    GpuMatrix view, projection;
    gpuMatrixLookAtRH(&view, &l.position, &at, &up);
    if (point) {
        // With a range of 10, k is 0.05: an offset of 10 becomes 0.5, which the 0.5 in q moves to
        // the texture's edge at 1. The range must not be 0, as dk below divides by it as well.
        float k = 0.5f / l.range;
        gpuMatrixScaling(&projection, k, k, 1);
    } else {
        // The near and far distances do not affect the coordinates, because q drops the projected
        // z.
        gpuMatrixPerspectiveFovRH(&projection, l.phi, 1.0f, 0.01f, 1000.0f);
    }
    GpuMatrix q{};
    q.m[0][0] = q.m[1][1] = 1;
    // Maps (x, y, z, w) to (x + 0.5w, y + 0.5w, w, w). The third component has to be w because a
    // three-component projected coordinate is divided by it, which gives x / w + 0.5. For a point
    // light w is 1 and the division changes nothing.
    q.m[3][0] = q.m[3][1] = 0.5f;
    q.m[3][2] = q.m[3][3] = 1;
    setTextureTransform(s, product({inverseView, view, projection, q}));
    setStageState(s, kGpuTssTexCoordIndex, kGpuTciCameraSpacePosition);
    setStageState(s, kGpuTssTextureTransformFlags, kGpuTtffCount3 | kGpuTtffProjected);
    projectSampler(s, kGpuTexfLinear, kGpuTexfLinear);

    // A spot's falloff runs from 0 at the light to 1 at its range: at distance 5 of 10 it reads
    // 0.5. A point light's runs over both sides, with the light at 0.5, so 5 below it reads 5 *
    // 0.05 + 0.5 = 0.75. The other coordinate is fixed at 0.5, as the table varies along one axis.
    float dk = point ? 0.5f / l.range : 1.0f / l.range, c = point ? 0.5f : 0.0f;
    GpuMatrix dm{};
    dm.m[2][0] = dk;
    dm.m[2][2] = 1;
    dm.m[3][0] = c;
    dm.m[3][1] = 0.5f;
    dm.m[3][3] = 1;
    setTextureTransform(s + 1, product({inverseView, view, dm}));
    setStageState(s + 1, kGpuTssTexCoordIndex, kGpuTciCameraSpacePosition);
    setStageState(s + 1, kGpuTssTextureTransformFlags, kGpuTtffCount2);
    setStageState(s + 1, kGpuTssColorOp, kGpuTopModulate);
    setStageState(s + 1, kGpuTssAlphaOp, kGpuTopModulate);
    projectSampler(s + 1, kGpuTexfNone, kGpuTexfPoint);
}

// The device layer's lighting flag goes off with the device's, so that the caller's SetLighting(on)
// switches it on again also when no light was set up.
void ResetProjectedLightStages(std::uint32_t s) {
    c3dLow()->SetLighting(false, false);
    setRenderState(kGpuRsLighting, 0);
    if (GpuDevice* d = c3dDevice()) d->LightEnable(0, false);
    // Stage s keeps its operations here because the setup did not change them; stage s + 1 was
    // switched to MODULATE and has to be disabled.
    unprojectStage(s);
    unprojectStage(s + 1);
    setStageState(s + 1, kGpuTssColorOp, kGpuTopDisable);
    setStageState(s + 1, kGpuTssAlphaOp, kGpuTopDisable);
}

// --- CMaterial_TexMulVC ---------------------------------------------------------------------------
CMaterial* CMaterial_TexMulVC::Create(std::int32_t, const MaterialParam* given, int count, std::uint32_t flags) {
    return makeMaterial<CMaterial_TexMulVC>(54, kTexMulVCParams, given, count, flags);
}

// Mirrors the choice of list in SetupPass, so the two must be changed together. Blended materials
// get one pass in mode 3, because their lists avoid the multiplying second pass.
int CMaterial_TexMulVC::GetPassCount(int mode_) {
    mode = mode_;
    bool prelit = flags & MCF_PRELIT, blended = stateFlags & MSF_BLENDED;
    const TechniqueLevels& l = techniqueLevels(kEntryTexMulVC);
    if (mode == 3) {
        if (!prelit) return 0;
        switch (prelitConfig(*this)) {
        case kConfigLightmap: return 1;
        // Opaque layer plus lamps needs two passes at level 0 as well as level 1, while layer or
        // lamps alone needs them at level 1 only.
        case kConfigLayerLamps: return blended ? 1 : l.layerLamps == 2 ? 1 : 2;
        case kConfigLayer: return blended ? 1 : l.layer == 1 ? 2 : 1;
        case kConfigLamps: return blended ? 1 : l.lamps == 1 ? 2 : 1;
        case kConfigPrelit: return 1;
        }
    }
    if (mode == 9) return 4;
    return prelit ? 4 : 1;
}

int CMaterial_TexMulVC::SetupPass(int pass) {
    if (handsOff(*this, mode)) return handOffPass(*this, pass);
    if (mode == 0 || mode == 1) return runProgram(*this, kMulLit, pass);
    if (mode != 3) return 1;
    const TechniqueLevels& l = techniqueLevels(kEntryTexMulVC);
    bool blended = stateFlags & MSF_BLENDED;
    PrelitConfig c = prelitConfig(*this);
    int level = configLevel(l, c);
    Program p;
    switch (c) {
    // An empty Program stands for a level without a list, and runOrNothing then sets no states.
    case kConfigPrelit: p = level == 0 ? Program(kMulPrelit) : Program{}; break;
    case kConfigLightmap: p = level == 1 ? Program(kMulLightmap1) : level == 0 ? Program(kMulLightmap0) : Program{}; break;
    case kConfigLayer:
        if (level == 2) p = kMulLayer2;
        else if (level == 1) p = blended ? Program(kMulLayerBlended1) : Program(kMulLayer1);
        else if (level == 0) p = kMulLayerBlended0;
        break;
    case kConfigLayerLamps:
        // Below level 2, blended materials fall back to the layer lists and lose the lamps' light,
        // since their two-pass lists would multiply the background too.
        if (level == 2) p = kMulLayerLamps2;
        else if (blended) p = level == 1 ? Program(kMulLayerBlended1) : level == 0 ? Program(kMulLayerBlended0) : Program{};
        else p = level == 1 ? Program(kMulLayerLamps1) : level == 0 ? Program(kMulLayerLamps0) : Program{};
        break;
    case kConfigLamps:
        if (level == 2) p = kMulLamps2;
        else if (level == 1) p = blended ? Program(kMulLampsBlended1) : Program(kMulLamps1);
        else if (level == 0) p = kMulLamps0;
        break;
    }
    return runOrNothing(*this, p, pass);
}

void CMaterial_TexMulVC::GetVertexFormat(MaterialVertexFormat& out) {
    out = MaterialVertexFormat{};
    out.flags = (flags & MCF_PRELIT) ? 0x1C1 : 0x41;
    addSet(*this, out, 0, BASE);
    // The base texture has set 0, so the light textures start at set 1. The tci steps above count
    // on this order: layer in set 1, lamps in set 2.
    addPrelitSets(*this, out, 1);
}
