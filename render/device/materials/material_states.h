// render/device/materials: the fixed-function helpers that the material classes share: the device
// material record, sphere-map and plain texture coordinates, blend presets with their restores, and
// the queries over the device layer's active lights. Each works on the one C3DLow and its device.
#pragma once

#include "platform/gpu/gpu.h"
#include "render/device/c3dlow.h"
#include "render/device/materials/material.h"

// The device material. The parameters are colour parameters; their floats are used. Parts a helper
// does not take from its arguments are black (0, 0, 0, 0); the two specular-only helpers keep the
// ambient colour of the last call. Each returns the device's result.
GpuResult SetMaterialColor(float r, float g, float b, float a);
GpuResult SetMaterialColorEmissive(const MaterialParam& emissive, float r, float g, float b, float a);
GpuResult SetMaterialFromParams(const MaterialParam& emissive, const MaterialParam& diffuse);
GpuResult SetMaterialColorSpecular(const MaterialParam& emissive, float r, float g, float b, float a,
                                   const MaterialParam& specular, float power);
GpuResult SetMaterialFromParamsSpecular(const MaterialParam& emissive, const MaterialParam& diffuse,
                                        const MaterialParam& specular, float power);
GpuResult SetMaterialSpecularParam(const MaterialParam& specular, float power);
GpuResult SetMaterialSpecularColor(float r, float g, float b, float power);
// Sets the device material whole (the shadow materials' colours).
GpuResult SetDeviceMaterial(const GpuMaterial& material);

// Coordinates of the stage from the camera-space reflection vector through a matrix that scrolls
// the map sideways with the camera's heading; and back to the stage's own coordinate set.
void SetSphereMapTransform(std::uint32_t stage);
void ResetTexCoordTransform(std::uint32_t stage);

// Blend presets over the device layer's kept blend and fog state; each changes only the device.
void BeginMultiplyBlend();
void BeginInverseMultiplyBlend();
void EndPassBlend();
void BeginAdditiveBlend(bool alphaTest);
void EndAdditiveBlend(bool alphaTest);

// The n-th projected light (type 4 or 5 with both attenuation textures loaded) or the n-th
// directional light among the first eight active lights; null when there are fewer.
const LightRecord* GetProjectedLight(int n);
const LightRecord* GetDirectionalLight(int n);
// Adds the light's share at the lighting point (the world matrix's translation) to combined and
// returns that share's weight cubed (0 for a light that does not reach the point).
float AccumulateLight(LightRecord& combined, const LightRecord& light);

// Whether a texture is loaded, and the device texture a stage gets for it: none without one, the
// neutral texture while it is not loaded.
bool textureLoaded(const Texture* texture);
GpuBaseTexture* stageTextureOf(const Texture* texture);
// The texture a texture parameter binds, or null (none bound, or its handle is stale).
Texture* boundTexture(const MaterialParam& param);
