// The fixed-function helpers of the materials: the device material, texture-coordinate transforms,
// blend presets and the textures a stage gets.
#include "render/device/materials/material_states.h"

#include "render/device/materials/material_local.h"
#include "render/device/textures/texture.h"

#include <cmath>
#include <cstring>
#include <numbers>

namespace {
// The one device material the helpers fill.
GpuMaterial g_material{};

constexpr GpuColorValue kBlack{0, 0, 0, 0};

// The alpha is the caller's choice: only diffuse passes on the parameter's own alpha, while
// specular and emissive colours go in with 0.
GpuColorValue colorOf(const MaterialParam& p, float alpha) { return GpuColorValue{p.red(), p.green(), p.blue(), alpha}; }

// Handed to the device, unless it holds that material already.
GpuResult apply() {
    // The record is compared with what the device reports, so a material set elsewhere is still
    // replaced. The comparison is bytewise: 0.0 and -0.0 count as different, which only costs one
    // extra call. If the device can't report its material, the record is sent anyway.
    GpuDevice* d = c3dDevice();
    if (!d) return kGpuErrInvalidCall;
    GpuMaterial now;
    if (d->GetMaterial(&now) == kGpuOk && std::memcmp(&now, &g_material, sizeof now) == 0) return kGpuOk;
    return d->SetMaterial(&g_material);
}

// Ambient follows diffuse here, so ambient light is scaled by the same colour.
void setAll(GpuColorValue diffuse, GpuColorValue specular, GpuColorValue emissive, float power) {
    g_material.diffuse = diffuse;
    g_material.ambient = diffuse;
    g_material.specular = specular;
    g_material.emissive = emissive;
    g_material.power = power;
}
}  // namespace

GpuResult SetMaterialColor(float r, float g, float b, float a) {
    setAll(GpuColorValue{r, g, b, a}, kBlack, kBlack, 0.0f);
    return apply();
}

GpuResult SetMaterialColorEmissive(const MaterialParam& emissive, float r, float g, float b, float a) {
    setAll(GpuColorValue{r, g, b, a}, kBlack, colorOf(emissive, 0.0f), 0.0f);
    return apply();
}

GpuResult SetMaterialFromParams(const MaterialParam& emissive, const MaterialParam& diffuse) {
    setAll(colorOf(diffuse, diffuse.alpha()), kBlack, colorOf(emissive, 0.0f), 0.0f);
    return apply();
}

GpuResult SetMaterialColorSpecular(const MaterialParam& emissive, float r, float g, float b, float a,
                                   const MaterialParam& specular, float power) {
    setAll(GpuColorValue{r, g, b, a}, colorOf(specular, 0.0f), colorOf(emissive, 0.0f), power);
    return apply();
}

GpuResult SetMaterialFromParamsSpecular(const MaterialParam& emissive, const MaterialParam& diffuse,
                                        const MaterialParam& specular, float power) {
    setAll(colorOf(diffuse, diffuse.alpha()), colorOf(specular, 0.0f), colorOf(emissive, 0.0f), power);
    return apply();
}

GpuResult SetMaterialSpecularParam(const MaterialParam& specular, float power) {
    // Written field by field because setAll would turn the ambient colour black along with
    // diffuse.
    g_material.diffuse = kBlack;
    g_material.specular = colorOf(specular, 0.0f);
    g_material.emissive = kBlack;
    g_material.power = power;
    return apply();
}

GpuResult SetMaterialSpecularColor(float r, float g, float b, float power) {
    g_material.diffuse = kBlack;
    g_material.specular = GpuColorValue{r, g, b, 0.0f};
    g_material.emissive = kBlack;
    g_material.power = power;
    return apply();
}

GpuResult SetDeviceMaterial(const GpuMaterial& material) {
    g_material = material;
    return apply();
}

void SetSphereMapTransform(std::uint32_t stage) {
    C3DLow* low = c3dLow();
    if (!low) return;
    const Matrix44& view = low->GetViewMatrix();
    // The third column holds the camera's viewing axis in world space; its x and z parts give the
    // heading. Looking straight up or down leaves both at 0, so the division is skipped and
    // atan2(0, 0) yields heading 0.
    float m13 = view.at(0, 2), m33 = view.at(2, 2);
    float length = std::sqrt(m13 * m13 + m33 * m33);
    if (length != 0.0f) {
        m13 /= length;
        m33 /= length;
    }
    // Half a turn is worth one map width: looking along +x gives atan2(1, 0) = pi/2 and h = -0.5.
    // The jump between -1 and 1 as the heading passes -z is two whole widths, so it doesn't show
    // while the map repeats.
    float h = -std::atan2(m13, m33) / std::numbers::pi_v<float>;
    GpuMatrix m{};
    // With the reflection vector as a row, u = 0.5x + h and v = 0.5 - 0.5y, so y = 1 reads the top
    // edge (v = 0) and y = -1 the bottom (v = 1).
    m.m[0][0] = 0.5f;
    m.m[1][1] = -0.5f;
    m.m[2][2] = 0.5f;
    m.m[3][3] = 0.5f;
    m.m[3][0] = h;
    m.m[3][1] = 0.5f;
    setStageState(stage, kGpuTssTexCoordIndex, kGpuTciCameraSpaceReflectionVector);
    setStageState(stage, kGpuTssTextureTransformFlags, kGpuTtffCount2);
    setTextureTransform(stage, m);
}

void ResetTexCoordTransform(std::uint32_t stage) {
    setStageState(stage, kGpuTssTextureTransformFlags, kGpuTtffDisable);
    // A plain index also clears the generation mode, which shares this state's upper bits with the
    // index.
    setStageState(stage, kGpuTssTexCoordIndex, stage);
}

// --- Blend presets --------------------------------------------------------------------------------
namespace {
void blend(std::uint32_t source, std::uint32_t destination) {
    setRenderState(kGpuRsAlphaBlendEnable, 1);
    setRenderState(kGpuRsSrcBlend, source);
    setRenderState(kGpuRsDestBlend, destination);
    setRenderState(kGpuRsBlendOp, kGpuBlendOpAdd);
}

void keptBlend() {
    // Not checked for null: both callers have returned already when there is no device layer.
    C3DLow* low = c3dLow();
    setRenderState(kGpuRsAlphaBlendEnable, low->KeptBlendEnabled());
    setRenderState(kGpuRsSrcBlend, low->KeptSourceBlend());
    setRenderState(kGpuRsDestBlend, low->KeptDestinationBlend());
    setRenderState(kGpuRsBlendOp, low->KeptBlendOperation());
}
}  // namespace

void BeginMultiplyBlend() {
    C3DLow* low = c3dLow();
    if (!low) return;
    // Fog is mixed into the source before blending, so here the fog colour works as a factor on
    // the frame.
    if (low->FogOn()) setRenderState(kGpuRsFogColor, low->BrightenedFogColour());
    // The frame becomes frame times source: 0.8 under a source of 0.5 ends at 0.4, and white
    // leaves it alone.
    blend(kGpuBlendZero, kGpuBlendSrcColor);
    if (low->KeptAlphaTest()) setRenderState(kGpuRsAlphaTestEnable, 0);
}

void BeginInverseMultiplyBlend() {
    C3DLow* low = c3dLow();
    if (!low) return;
    // Black is the neutral source here: the frame keeps 1 - source, so full fog leaves it
    // unchanged, while a source of 0.25 keeps three quarters.
    if (low->FogOn()) setRenderState(kGpuRsFogColor, 0);
    blend(kGpuBlendZero, kGpuBlendInvSrcColor);
    if (low->KeptAlphaTest()) setRenderState(kGpuRsAlphaTestEnable, 0);
}

void EndPassBlend() {
    C3DLow* low = c3dLow();
    if (!low) return;
    // Ends either multiply preset. The fog switch and the kept alpha test must be the same as at
    // the start, since only what they let the start change is undone.
    if (low->FogOn()) setRenderState(kGpuRsFogColor, low->FogColour());
    keptBlend();
    if (low->KeptAlphaTest()) setRenderState(kGpuRsAlphaTestEnable, 1);
}

void BeginAdditiveBlend(bool alphaTest) {
    C3DLow* low = c3dLow();
    if (!low) return;
    // Added light has to fade to nothing with distance, so the fog is black; otherwise the fog
    // colour would be added to the frame again.
    setRenderState(kGpuRsFogColor, 0);
    blend(kGpuBlendOne, kGpuBlendOne);
    if (!alphaTest) {
        if (low->KeptAlphaTest()) setRenderState(kGpuRsAlphaTestEnable, 0);
        return;
    }
    if (!low->KeptAlphaTest()) setRenderState(kGpuRsAlphaTestEnable, 1);
    setRenderState(kGpuRsAlphaRef, 4);
}

// The alpha test a pass with it switched on goes back to the kept flag, so that what is drawn next
// is not tested against the pass's reference.
void EndAdditiveBlend(bool alphaTest) {
    // Takes the same alphaTest as the matching begin: with the kept test off, begin(true) followed
    // by end(false) would leave the test on.
    C3DLow* low = c3dLow();
    if (!low) return;
    setRenderState(kGpuRsFogColor, low->FogColour());
    keptBlend();
    if (alphaTest)
        setRenderState(kGpuRsAlphaTestEnable, low->KeptAlphaTest() ? 1u : 0u);
    else if (low->KeptAlphaTest())
        setRenderState(kGpuRsAlphaTestEnable, 1);
}

// --- Textures -------------------------------------------------------------------------------------
bool textureLoaded(const Texture* texture) { return texture && texture->ready() && texture->device(); }

GpuBaseTexture* stageTextureOf(const Texture* texture) {
    if (!texture) return nullptr;
    if (textureLoaded(texture)) return texture->device();
    C3DLow* low = c3dLow();
    return low ? low->NeutralTexture() : nullptr;
}

Texture* boundTexture(const MaterialParam& param) {
    if (param.kind() != MPK_TEXTURE || param.texture() == 0) return nullptr;
    return handles().get<Texture>(param.texture());
}

void clampSampler(std::uint32_t sampler, bool w) {
    setSamplerState(sampler, kGpuSampAddressU, kGpuTaddressClamp);
    setSamplerState(sampler, kGpuSampAddressV, kGpuTaddressClamp);
    if (w) setSamplerState(sampler, kGpuSampAddressW, kGpuTaddressClamp);
}

void samplerFiltersBack(std::uint32_t sampler) {
    C3DLow* low = c3dLow();
    if (!low) return;
    setSamplerState(sampler, kGpuSampMipFilter, low->MipFilter(static_cast<int>(sampler)));
    setSamplerState(sampler, kGpuSampMinFilter, low->MinFilter(static_cast<int>(sampler)));
    setSamplerState(sampler, kGpuSampMagFilter, low->MagFilter(static_cast<int>(sampler)));
}

void unprojectStage(std::uint32_t stage) {
    // Undoes a projected stage except its colour and alpha operations, which the caller resets.
    // The matrix may stay on the device, because it has no effect once transforms are off.
    setStageTexture(stage, nullptr);
    setStageState(stage, kGpuTssTexCoordIndex, stage);
    setStageState(stage, kGpuTssTextureTransformFlags, kGpuTtffDisable);
    for (GpuSamplerState a : {kGpuSampAddressU, kGpuSampAddressV, kGpuSampAddressW})
        setSamplerState(stage, a, kGpuTaddressWrap);
    samplerFiltersBack(stage);
}
