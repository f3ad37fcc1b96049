// render/device/materials: the concrete material classes. Each has a creator that the factory
// calls with (kind, given parameters, count, creation flags) and that may make a simpler class
// instead; the kind argument is ignored, each object keeps its own class's kind id.
#pragma once

#include "render/device/materials/material.h"
#include "render/device/materials/material_registry.h"

using MaterialCreator = CMaterial* (*)(std::int32_t kind, const MaterialParam* given, int count, std::uint32_t flags);

// The shallow copy every class's Clone makes.
template <class T> class MaterialOf : public CMaterial {
public:
    CMaterial* Clone() override {
        T* c = new T;
        c->kind = kind;
        c->stateFlags = stateFlags;
        c->alphaRef = alphaRef;
        c->flags = flags;
        c->block = block;
        c->blockSize = blockSize;
        c->params = params;
        c->paramCount = paramCount;
        c->extra = extra;
        c->mode = mode;
        return c;
    }
};

// Makes an object of class T: kind id, creation flags, state flags (MSF_PRELIT from MCF_PRELIT and
// MSF_BLENDED from MCF_ALPHA_BLEND unless said otherwise), the declared defaults, then the given
// parameters.
template <class T, int N>
T* makeMaterial(std::int32_t kind, const MaterialParam (&defaults)[N], const MaterialParam* given, int count,
                std::uint32_t flags, bool blendedFromFlags = true) {
    T* m = new T;
    m->kind = kind;
    m->flags = flags;
    if (flags & MCF_PRELIT) m->stateFlags |= MSF_PRELIT;
    if (blendedFromFlags && (flags & MCF_ALPHA_BLEND)) m->stateFlags |= MSF_BLENDED;
    m->DeclareParams(defaults, N);
    m->ApplyParams(given, count);
    return m;
}

#define VELMORA_MATERIAL_CLASS(Name)                                                                 \
    class Name : public MaterialOf<Name> {                                                           \
    public:                                                                                          \
        static CMaterial* Create(std::int32_t kind, const MaterialParam* given, int count, std::uint32_t flags); \
        int GetPassCount(int mode) override;                                                         \
        int SetupPass(int pass) override;                                                            \
        void GetVertexFormat(MaterialVertexFormat& out) override;                                    \
    }

VELMORA_MATERIAL_CLASS(CMaterial_Tex);
VELMORA_MATERIAL_CLASS(CMaterial_MixTA);
VELMORA_MATERIAL_CLASS(CMaterial_MixVCA);
VELMORA_MATERIAL_CLASS(CMaterial_ColorMixTex);
VELMORA_MATERIAL_CLASS(CMaterial_Color);
VELMORA_MATERIAL_CLASS(CMaterial_ColorSpecular);
VELMORA_MATERIAL_CLASS(CMaterial_ColorSpheremap);
VELMORA_MATERIAL_CLASS(CMaterial_ColorSpecularSpheremap);
VELMORA_MATERIAL_CLASS(CMaterial_TexSpecular);
VELMORA_MATERIAL_CLASS(CMaterial_MixTASpecular);
VELMORA_MATERIAL_CLASS(CMaterial_ColorMixTexSpecular);
VELMORA_MATERIAL_CLASS(CMaterial_TexSpheremap);
VELMORA_MATERIAL_CLASS(CMaterial_MixTASpheremap);
VELMORA_MATERIAL_CLASS(CMaterial_ColorMixTexSpheremap);
VELMORA_MATERIAL_CLASS(CMaterial_TexSpecularSpheremap);
VELMORA_MATERIAL_CLASS(CMaterial_MixTASpecularSpheremap);
VELMORA_MATERIAL_CLASS(CMaterial_MixTASpecularSpheremapMasked);
VELMORA_MATERIAL_CLASS(CMaterial_ColorMixTexSpecularSpheremap);
VELMORA_MATERIAL_CLASS(CMaterial_TexMix);
VELMORA_MATERIAL_CLASS(CMaterial_Water);
VELMORA_MATERIAL_CLASS(CMaterial_RimGlow);
VELMORA_MATERIAL_CLASS(CMaterial_Weld);
VELMORA_MATERIAL_CLASS(CMaterial_ProjectedLights);
VELMORA_MATERIAL_CLASS(CMaterial_TexMulVC);
VELMORA_MATERIAL_CLASS(CMaterial_ProjectedDecal);
VELMORA_MATERIAL_CLASS(CMaterial_ShadowMap);
VELMORA_MATERIAL_CLASS(CMaterial_ProjectedShadowTexture);
VELMORA_MATERIAL_CLASS(CMaterial_TexBump);
VELMORA_MATERIAL_CLASS(CMaterial_TexBumpSpecular);

class CMaterial_MixTABumpSpecular : public MaterialOf<CMaterial_MixTABumpSpecular> {
public:
    static CMaterial* Create(std::int32_t kind, const MaterialParam* given, int count, std::uint32_t flags);
    // The object itself whatever the flags say, as the registry validates it.
    static CMaterial* makeTestObject(const MaterialParam* given, int count, std::uint32_t flags);
    int GetPassCount(int mode) override;
    int SetupPass(int pass) override;
    void GetVertexFormat(MaterialVertexFormat& out) override;
};

#undef VELMORA_MATERIAL_CLASS

// The projected-light stages of one light, and their undoing (any pair of stages).
void SetupProjectedLightStages(const struct LightRecord& light, std::uint32_t stage);
void ResetProjectedLightStages(std::uint32_t stage);

// --- What the textured and colour families share ---------------------------------------------------
// The mode-3 configuration, chosen by the textures an object holds.
enum PrelitConfig : int { kConfigPrelit, kConfigLightmap, kConfigLayer, kConfigLamps, kConfigLayerLamps };
PrelitConfig prelitConfig(const CMaterial& material);
int configLevel(const TechniqueLevels& levels, PrelitConfig config);
// Whether modes 0 (prelit) and 9 hand the passes to the default material.
bool handsOff(const CMaterial& material, int mode);
// Whether a texture parameter of the tag holds a live texture.
bool holdsTexture(const CMaterial& material, std::uint32_t tag);
// The texture index of the parameter of the tag, -1 without one.
std::int32_t textureIndexOf(const CMaterial& material, std::uint32_t tag);
// Sets k.. from lightmap, else layer, then lamps (with a placeholder before them), from k on; the
// set count is the number made.
void addPrelitSets(const CMaterial& material, MaterialVertexFormat& out, int k);
void addSet(const CMaterial& material, MaterialVertexFormat& out, int i, std::uint32_t tag);
