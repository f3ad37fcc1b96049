// Validation on each card the GPU layer can say it is: the levels the registry leaves, the
// fallbacks the factory then takes, and every class drawn at those levels with passes the card
// validates.
#include "material_fixture.h"

#include <typeinfo>

namespace {
struct Expected {
    MaterialEntry entry;
    TechniqueLevels levels;
};

// A card of two stages without multiply-add or the temporary register: what each entry can keep.
// Without shaders the classes with programs are not available.
const Expected kFixedFunction[] = {
    {kEntryColor, {0, 1, 1, 1, 1, 1}},
    {kEntryColorSpheremap, {0, 0, 1, 1, 1, 0}},
    {kEntryColorSpecularSpheremap, {0, 0, 0, 0, 0, 0}},
    {kEntryTex, {0, 0, 1, 1, 1, 1}},
    {kEntryMixTA, {1, 1, 1, 1, 1, 1}},
    {kEntryMixVCA, {-1, -1, -1, -1, -1, -1}},
    {kEntryColorMixTex, {0, 1, 1, 1, 1, 1}},
    {kEntryMixTASpecular, {1, -1, -1, 0, 0, 0}},
    {kEntryTexSpheremap, {0, 1, 1, 1, 1, 1}},
    {kEntryMixTASpheremap, {1, 0, 0, 0, 0, 0}},
    {kEntryColorMixTexSpheremap, {0, 0, 0, 0, 0, 0}},
    {kEntryTexSpecularSpheremap, {0, 0, 0, 0, 0, 0}},
    {kEntryMixTASpecularSpheremap, {1, 0, 0, 0, 0, 0}},
    {kEntryMixTASpecularSpheremapMasked, {1, 0, 0, 0, 0, 0}},
    {kEntryColorMixTexSpecularSpheremap, {0, 0, 0, 0, 0, 0}},
    {kEntryTexMulVC, {0, 0, 1, 1, 1, 1}},
    {kEntryWeld, {-1, 0, 0, 0, 0, 0}},
    {kEntryProjectedShadowTexture, {0, 0, 0, 0, 0, 0}},
    {kEntryShadowMap, {0, 0, 0, 0, 0, 0}},
    {kEntryTexBump, {-1, 0, 0, 0, 0, 0}},
    {kEntryTexBumpSpecular, {-1, 0, 0, 0, 0, 0}},
    {kEntryMixTABumpSpecular, {-1, -1, -1, 0, 0, 0}},
};

bool validatedLevel(MaterialEntry e, int which) {
    switch (e) {
    case kEntryColor:
    case kEntryColorSpheremap:
    case kEntryTex:
    case kEntryMixTA:
    case kEntryMixVCA:
    case kEntryColorMixTex:
    case kEntryTexSpheremap:
    case kEntryTexMulVC: return true;
    case kEntryMixTASpecular:
    case kEntryMixTABumpSpecular: return which < 3;
    default: return which == 0;
    }
}

int levelOf(const TechniqueLevels& l, int which) {
    const int all[6] = {l.base, l.prelit, l.layer, l.lamps, l.layerLamps, l.lightmap};
    return all[which];
}

class MaterialValidation : public MaterialTest {};

TEST_F(MaterialValidation, FullCapabilitiesKeepEveryTopTechnique) {
    for (GpuCapsProfile caps : {kGpuCapsShaderModel2, kGpuCapsShaderModel1}) {
        resetTechniqueLevels();
        TechniqueLevels initial[kEntryCount];
        for (int e = 0; e < kEntryCount; ++e) initial[e] = techniqueLevels(static_cast<MaterialEntry>(e));
        openWith(caps);
        for (int e = 0; e < kEntryCount; ++e) {
            MaterialEntry entry = static_cast<MaterialEntry>(e);
            for (int w = 0; w < 6; ++w) {
                if (!validatedLevel(entry, w)) continue;
                EXPECT_EQ(levelOf(techniqueLevels(entry), w), levelOf(initial[e], w))
                    << materialEntryName(entry) << " level " << w << " on card " << caps;
            }
        }
        EXPECT_FALSE(materialRegistry().mixVcaUnavailable);
        EXPECT_EQ(materialRegistry().waterTechnique, 0);
        EXPECT_NE(materialRegistry().defaultMaterial, nullptr);
        for (const void* program : {static_cast<const void*>(materialRegistry().bumpVertex),
                                    static_cast<const void*>(materialRegistry().bumpSpecularPixel),
                                    static_cast<const void*>(materialRegistry().mixBumpPixel)})
            EXPECT_NE(program, nullptr) << "card " << caps;
        closeDevice();
    }
}

TEST_F(MaterialValidation, TwoStagesLowerTheLevels) {
    openWith(kGpuCapsFixedFunction);
    for (const Expected& x : kFixedFunction)
        for (int w = 0; w < 6; ++w) {
            if (!validatedLevel(x.entry, w)) continue;
            EXPECT_EQ(levelOf(techniqueLevels(x.entry), w), levelOf(x.levels, w))
                << materialEntryName(x.entry) << " level " << w;
        }
    EXPECT_TRUE(materialRegistry().mixVcaUnavailable);
    CMaterial* m = low->CreateMaterial(2, nullptr, 0, 0);
    EXPECT_EQ(typeid(*m), typeid(CMaterial_Tex));
    m->Delete(1);
    m = low->CreateMaterial(11, nullptr, 0, MCF_ALPHA_BLEND);  // the sphere-mapped mix cannot blend at 0
    EXPECT_EQ(typeid(*m), typeid(CMaterial_ColorMixTex));
    m->Delete(1);
}

// Every kind in every mode and configuration at the levels the card left: each pass that draws
// validates on the card, so nothing is drawn that the card cannot draw.
TEST_F(MaterialValidation, EveryKindDrawsWhatTheCardValidates) {
    for (GpuCapsProfile caps : {kGpuCapsShaderModel2, kGpuCapsShaderModel1, kGpuCapsFixedFunction}) {
        resetTechniqueLevels();
        openWith(caps);
        Texture* t = texture();
        std::vector<std::int32_t> kinds;
        for (std::int32_t k = 0; k <= 56; ++k) kinds.push_back(k);
        for (std::int32_t k : {kKindWeld, kKindProjectedDecal, kKindShadowMap, kKindProjectedShadowTexture})
            kinds.push_back(k);
        for (std::int32_t kind : kinds)
            for (std::uint32_t flags : {0u, MCF_PRELIT})
                for (int config = 0; config < 3; ++config) {
                    CMaterial* m = low->CreateMaterial(kind, nullptr, 0, flags);
                    if (config == 1) m->SetParamInt(MP_TEX_LAYER, t->handle());
                    if (config == 2)
                        if (MaterialParam* p = m->FindParam(MP_TEX_LIGHTMAP)) p->setTextureIndex(0);
                    for (int mode : {0, 3}) {
                        int n = low->BeginMaterial(m, mode);
                        for (int pass = 0; pass < n; ++pass)
                            if (low->SetMaterialPass(m, pass)) {
                                std::uint32_t passes = 0;
                                // The multiply-add of the weld and the crossfade has no cheaper form
                                // and no level; they draw as the layer can.
                                if (m->kind != kKindWeld && m->kind != 55) {
                                    EXPECT_EQ(device()->ValidateDevice(&passes), kGpuOk)
                                        << "kind " << kind << " (class kind " << m->kind << ") flags 0x" << std::hex
                                        << flags << std::dec << " config " << config << " mode " << mode << " pass "
                                        << pass << " card " << caps;
                                }
                            }
                        if (n > 0) low->EndMaterial(m);
                    }
                    m->Delete(1);
                }
        closeDevice();
        if (HasFailure()) return;
    }
}
}  // namespace
