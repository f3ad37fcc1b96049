// render/device/materials: what the material files share. Not for the rest of the renderer.
#pragma once

#include "platform/gpu/gpu.h"
#include "render/device/c3dlow.h"

// Device calls of the materials; without a device they do nothing.
inline void setRenderState(GpuRenderState state, std::uint32_t value) {
    if (GpuDevice* d = c3dDevice()) d->SetRenderState(state, value);
}
inline void setStageState(std::uint32_t stage, GpuTextureStageState state, std::uint32_t value) {
    if (GpuDevice* d = c3dDevice()) d->SetTextureStageState(stage, state, value);
}
inline void setSamplerState(std::uint32_t sampler, GpuSamplerState state, std::uint32_t value) {
    if (GpuDevice* d = c3dDevice()) d->SetSamplerState(sampler, state, value);
}
inline void setStageTexture(std::uint32_t stage, GpuBaseTexture* texture) {
    if (GpuDevice* d = c3dDevice()) d->SetTexture(stage, texture);
}
inline void setTextureTransform(std::uint32_t stage, const GpuMatrix& m) {
    if (GpuDevice* d = c3dDevice()) d->SetTransform(kGpuTsTexture0 + stage, &m);
}
// The clamped addressing and the device layer's filters of a sampler, as projecting passes set them.
void clampSampler(std::uint32_t sampler, bool w);
void samplerFiltersBack(std::uint32_t sampler);
// A stage that projected a texture back at the baseline: no texture, its own coordinate set, no
// transform, wrapped addressing and the device layer's filters.
void unprojectStage(std::uint32_t stage);
