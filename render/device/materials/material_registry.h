// render/device/materials: the technique levels of the material classes and what the registry
// keeps for the life of a device. Levels are process-wide: they start at each entry's initial
// value, only go down while C3DLow::InitMaterials validates, and are not raised by a new device.
#pragma once

#include "platform/gpu/gpu.h"

class CMaterial;
class Texture;

// The best technique of each drawing condition the device may use; -1: not available.
struct TechniqueLevels {
    int base, prelit, layer, lamps, layerLamps, lightmap;
};

enum MaterialEntry : int {
    kEntryColor,
    kEntryColorSpecular,
    kEntryColorSpheremap,
    kEntryColorSpecularSpheremap,
    kEntryTex,
    kEntryMixTA,
    kEntryMixVCA,
    kEntryColorMixTex,
    kEntryTexSpecular,
    kEntryMixTASpecular,
    kEntryMixVCASpecular,
    kEntryColorMixTexSpecular,
    kEntryTexSpheremap,
    kEntryMixTASpheremap,
    kEntryMixVCASpheremap,
    kEntryColorMixTexSpheremap,
    kEntryTexSpecularSpheremap,
    kEntryMixTASpecularSpheremap,
    kEntryMixVCASpecularSpheremap,
    kEntryColorMixTexSpecularSpheremap,
    kEntryMixTASpecularSpheremapMasked,
    kEntryTexMulVC,
    kEntryTexBump,
    kEntryTexBumpSpecular,
    kEntryMixTABumpSpecular,
    kEntryWeld,
    kEntryProjectedShadowTexture,
    kEntryShadowMap,
    kEntryCount,
};

// The entry's validation name ("CMaterial_Tex" ...).
const char* materialEntryName(MaterialEntry entry);
TechniqueLevels& techniqueLevels(MaterialEntry entry);
// Every level back at its initial value, the flags and the water technique too (a new process).
void resetTechniqueLevels();

struct MaterialRegistry {
    bool mixVcaUnavailable = false;
    int waterTechnique = -1;  // -1 until the registry has run, then 0
    // Set from the time of day; read when a material is made from a mesh record.
    bool lampFlag = true;
    CMaterial* defaultMaterial = nullptr;
    Texture* rampTexture = nullptr;
    Texture* testTexture = nullptr;
    // The programs the registry loads: skinning by one to four weights, and the bump classes'.
    GpuVertexShader* skin[4] = {};
    GpuVertexShader* bumpVertex = nullptr;
    GpuPixelShader* bumpPixel = nullptr;
    GpuVertexShader* bumpSpecularVertex = nullptr;
    GpuPixelShader* bumpSpecularPixel = nullptr;
    GpuVertexShader* mixBumpVertex = nullptr;
    GpuPixelShader* mixBumpPixel = nullptr;
};
MaterialRegistry& materialRegistry();

// The default material's pass (the dynamic-light passes that prelit classes hand over): 0 with
// MCF_ALPHA_TEST, and 0 before the registry made the default material.
int handOffPass(const CMaterial& material, int pass);
