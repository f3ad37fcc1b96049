// Drawing with a material: begin in a mode, each pass, end; and binding texture parameters.
#include "render/device/c3dlow.h"

#include "render/device/materials/material.h"
#include "render/device/materials/material_local.h"
#include "render/device/materials/material_states.h"
#include "render/device/shaders/shaders.h"
#include "render/device/textures/texture.h"

int C3DLow::BeginMaterial(CMaterial* material, int mode) {
    passState_ = static_cast<std::uint32_t>(mode);
    int n = material->GetPassCount(mode);
    // With no passes no render state has been touched yet, and DrawWithMaterial skips EndMaterial.
    if (n == 0) return 0;
    if (ShaderConstantCache* constants = shaderConstantCache()) constants->ClearQueue();
    if (mode == 3) {
        // Mode 3 takes diffuse and specular from the vertex colours; EndMaterial points both back
        // at the material.
        renderState(kGpuRsDiffuseMaterialSource, kGpuMcsColor1);
        renderState(kGpuRsSpecularMaterialSource, kGpuMcsColor2);
    }
    if (material->alphaRef != 0) {
        renderState(kGpuRsAlphaRef, static_cast<std::uint32_t>(material->alphaRef));
        renderState(kGpuRsAlphaTestEnable, 1);
    }
    if (material->flags & MCF_TWO_SIDED) renderState(kGpuRsCullMode, kGpuCullNone);
    return n;
}

int C3DLow::SetMaterialPass(CMaterial* material, int pass) {
    if (MaterialMode() == 1) ApplyBlendMatrices();
    return material->SetupPass(pass);
}

void C3DLow::EndMaterial(CMaterial* material) {
    // Taken first, while passState_ still holds what BeginMaterial stored, because the steps below
    // must undo that same mode.
    int mode = MaterialMode();
    // Pass -1 asks for the restore: runProgram runs a program's restore steps for any pass outside
    // its range.
    material->SetupPass(-1);
    if (mode == 1) ClearBlendMatrices();
    SetBlendMatrices(nullptr, 0);
    if (mode == 3) {
        renderState(kGpuRsDiffuseMaterialSource, kGpuMcsMaterial);
        renderState(kGpuRsSpecularMaterialSource, kGpuMcsMaterial);
    }
    if (material->alphaRef != 0) renderState(kGpuRsAlphaTestEnable, 0);
    if (material->flags & MCF_TWO_SIDED) renderState(kGpuRsCullMode, cullMode_);
    passState_ = static_cast<std::uint32_t>(-1);
}

int C3DLow::DrawWithMaterial(const GeometryRange* range, CMaterial* material, int mode) {
    // A prelit material overrides the caller's mode.
    if (material->stateFlags & MSF_PRELIT) {
        SetLighting(false, false);
        mode = 3;
    }
    int n = BeginMaterial(material, mode);
    if (n == 0) return 0;
    // A pass whose setup returns 0 ends the drawing early, but EndMaterial still runs and the
    // result is still the full pass count.
    for (int pass = 0; pass < n && SetMaterialPass(material, pass); ++pass) DrawGeometry(range);
    EndMaterial(material);
    return n;
}

// Tries the parameter's own texture, then the shared environment texture if the tag asks for it,
// then the neutral one. Addressing is only ever switched to clamp here, so the sampler must
// already be wrapping; UnbindTextureParam puts that back and needs the same stage and parameter.
void C3DLow::BindTextureParam(std::uint32_t stage, const MaterialParam& param) {
    if (Texture* t = boundTexture(param)) {
        if (!(param.wrap() & 1)) setSamplerState(stage, kGpuSampAddressU, kGpuTaddressClamp);
        if (!(param.wrap() & 2)) setSamplerState(stage, kGpuSampAddressV, kGpuTaddressClamp);
        setStageTexture(stage, stageTextureOf(t));
        return;
    }
    if ((param.tag & kMaterialTagMask) == MP_TEX_ENVIRONMENT && environmentTexture_) {
        setStageTexture(stage, stageTextureOf(environmentTexture_));
        return;
    }
    setStageTexture(stage, neutralTexture_);
}

void C3DLow::UnbindTextureParam(std::uint32_t stage, const MaterialParam& param) {
    // A texture that died while bound still had its sampler clamped.
    if (param.kind() == MPK_TEXTURE && param.texture() != 0) {
        if (!(param.wrap() & 1)) setSamplerState(stage, kGpuSampAddressU, kGpuTaddressWrap);
        if (!(param.wrap() & 2)) setSamplerState(stage, kGpuSampAddressV, kGpuTaddressWrap);
    }
    setStageTexture(stage, nullptr);
}
