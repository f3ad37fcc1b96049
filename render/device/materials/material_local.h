// render/device/materials: what the material files share. Not for the rest of the renderer.
#pragma once

#include "platform/gpu/gpu.h"
#include "render/device/c3dlow.h"

#include <cstring>

// Device calls of the materials; without a device they do nothing. A value the device holds
// already is not sent again: a material's restore and the next material's pass set many of the
// same states, and the device hears only what changes.
inline void setRenderState(GpuDevice* d, GpuRenderState state, std::uint32_t value) {
    std::uint32_t now;
    if (d && (d->GetRenderState(state, &now) != kGpuOk || now != value)) d->SetRenderState(state, value);
}
inline void setStageState(GpuDevice* d, std::uint32_t stage, GpuTextureStageState state, std::uint32_t value) {
    std::uint32_t now;
    if (d && (d->GetTextureStageState(stage, state, &now) != kGpuOk || now != value))
        d->SetTextureStageState(stage, state, value);
}
inline void setSamplerState(GpuDevice* d, std::uint32_t sampler, GpuSamplerState state, std::uint32_t value) {
    std::uint32_t now;
    if (d && (d->GetSamplerState(sampler, state, &now) != kGpuOk || now != value)) d->SetSamplerState(sampler, state, value);
}
inline void setRenderState(GpuRenderState state, std::uint32_t value) { setRenderState(c3dDevice(), state, value); }
inline void setStageState(std::uint32_t stage, GpuTextureStageState state, std::uint32_t value) {
    setStageState(c3dDevice(), stage, state, value);
}
inline void setSamplerState(std::uint32_t sampler, GpuSamplerState state, std::uint32_t value) {
    setSamplerState(c3dDevice(), sampler, state, value);
}
// Textures go as they are: a restore unbinds what the next pass binds, and asking the device
// what it holds costs as much as telling it.
inline void setStageTexture(std::uint32_t stage, GpuBaseTexture* texture) {
    if (GpuDevice* d = c3dDevice()) d->SetTexture(stage, texture);
}
inline void setTextureTransform(std::uint32_t stage, const GpuMatrix& m) {
    GpuDevice* d = c3dDevice();
    GpuMatrix now;
    if (d && (d->GetTransform(kGpuTsTexture0 + stage, &now) != kGpuOk || std::memcmp(&now, &m, sizeof m) != 0))
        d->SetTransform(kGpuTsTexture0 + stage, &m);
}
// The clamped addressing and the device layer's filters of a sampler, as projecting passes set them.
void clampSampler(std::uint32_t sampler, bool w);
void samplerFiltersBack(std::uint32_t sampler);
// A stage that projected a texture back at the baseline: no texture, its own coordinate set, no
// transform, wrapped addressing and the device layer's filters.
void unprojectStage(std::uint32_t stage);
