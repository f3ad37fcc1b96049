// Every material class at every technique level, mode and texture configuration, on the recording
// back end: the passes it runs draw, each pass validates where the registry left the level, and
// the device is back at its baseline after the material ends.
#include "material_fixture.h"

#include <cstdio>
#include <functional>

// Collects each difference rather than stopping at the first, so one failing run shows everything
// the material left behind. The comparison is by slot, and the exceptions skip slots before they
// are compared.
std::string baselineDifferences(const GpuStateSnapshot& before, const GpuStateSnapshot& after,
                                const RestoreExceptions& except) {
    std::string out;
    char line[128];
    // Appends one entry such as "render state 7: 1 -> 0; ". snprintf cuts anything longer than the
    // buffer instead of overrunning it.
    auto note = [&](const char* what, unsigned a, unsigned b, unsigned c) {
        std::snprintf(line, sizeof line, "%s %u: %u -> %u; ", what, a, b, c);
        out += line;
    };
    for (unsigned s = 0; s < kGpuRenderStateSlots; ++s) {
        if (s == kGpuRsTextureFactor) continue;
        if (except.lighting && s == kGpuRsLighting) continue;
        if (except.depth && (s == kGpuRsZFunc || s == kGpuRsZWriteEnable || s == kGpuRsZEnable)) continue;
        // The alpha reference has no effect while the alpha test is off, so a leftover value is
        // accepted then. With the test on after the material, it is compared like the rest.
        if (s == kGpuRsAlphaRef && !after.renderStates[kGpuRsAlphaTestEnable]) continue;
        if (before.renderStates[s] != after.renderStates[s]) note("render state", s, before.renderStates[s], after.renderStates[s]);
    }
    for (unsigned t = 0; t < kGpuStages; ++t)
        for (unsigned s = 0; s < kGpuStageStateSlots; ++s)
            if (before.stageStates[t][s] != after.stageStates[t][s]) {
                // The number in the entry is the stage; which of its states differs is appended
                // separately, as "(state 3) ".
                note("stage", t, before.stageStates[t][s], after.stageStates[t][s]);
                out += "(state " + std::to_string(s) + ") ";
            }
    for (unsigned t = 0; t < kGpuSamplers; ++t) {
        // The exception covers the whole of sampler 1, not just its addressing states.
        if (except.sampler1 && t == 1) continue;
        for (unsigned s = 0; s < kGpuSamplerStateSlots; ++s)
            if (before.samplerStates[t][s] != after.samplerStates[t][s]) {
                note("sampler", t, before.samplerStates[t][s], after.samplerStates[t][s]);
                out += "(state " + std::to_string(s) + ") ";
            }
    }
    for (unsigned t = 0; t < kGpuStages; ++t) {
        if (except.stage0Texture && t == 0) continue;
        // The pointers are compared, but only whether one is bound gets printed, so two different
        // textures show up as "1 -> 1".
        if (before.textures[t] != after.textures[t]) note("texture of stage", t, before.textures[t] != nullptr, after.textures[t] != nullptr);
    }
    if (!except.lighting)
        for (unsigned l = 0; l < 8; ++l)
            if (before.lightEnabled[l] != after.lightEnabled[l]) note("light enabled", l, before.lightEnabled[l], after.lightEnabled[l]);
    if (before.vertexShader != after.vertexShader) out += "vertex shader; ";
    if (before.pixelShader != after.pixelShader) out += "pixel shader; ";
    if (before.softwareVertexProcessing != after.softwareVertexProcessing) out += "software vertex processing; ";
    return out;
}

namespace {
// One class under test: its own creator, the slot of the technique table that the test overwrites
// for it, and the states it may leave changed in any mode.
struct ClassCase {
    const char* name;
    MaterialCreator create;
    MaterialEntry entry;
    RestoreExceptions except;
};

// Some rows share a slot, such as Tex, TexMix, Water, ProjectedLights and ProjectedDecal on
// kEntryTex. Restoring the slot after each run therefore protects the later rows too.
const ClassCase kClasses[] = {
    {"Tex", CMaterial_Tex::Create, kEntryTex, {}},
    {"MixTA", CMaterial_MixTA::Create, kEntryMixTA, {}},
    {"MixVCA", CMaterial_MixVCA::Create, kEntryMixVCA, {}},
    {"ColorMixTex", CMaterial_ColorMixTex::Create, kEntryColorMixTex, {}},
    {"Color", CMaterial_Color::Create, kEntryColor, {}},
    {"ColorSpecular", CMaterial_ColorSpecular::Create, kEntryColorSpecular, {}},
    {"ColorSpheremap", CMaterial_ColorSpheremap::Create, kEntryColorSpheremap, {}},
    {"ColorSpecularSpheremap", CMaterial_ColorSpecularSpheremap::Create, kEntryColorSpecularSpheremap, {}},
    {"TexSpecular", CMaterial_TexSpecular::Create, kEntryTexSpecular, {}},
    {"MixTASpecular", CMaterial_MixTASpecular::Create, kEntryMixTASpecular, {}},
    {"ColorMixTexSpecular", CMaterial_ColorMixTexSpecular::Create, kEntryColorMixTexSpecular, {}},
    {"TexSpheremap", CMaterial_TexSpheremap::Create, kEntryTexSpheremap, {}},
    {"MixTASpheremap", CMaterial_MixTASpheremap::Create, kEntryMixTASpheremap, {}},
    {"ColorMixTexSpheremap", CMaterial_ColorMixTexSpheremap::Create, kEntryColorMixTexSpheremap, {}},
    {"TexSpecularSpheremap", CMaterial_TexSpecularSpheremap::Create, kEntryTexSpecularSpheremap, {}},
    {"MixTASpecularSpheremap", CMaterial_MixTASpecularSpheremap::Create, kEntryMixTASpecularSpheremap, {}},
    {"MixTASpecularSpheremapMasked", CMaterial_MixTASpecularSpheremapMasked::Create,
     kEntryMixTASpecularSpheremapMasked, {}},
    {"ColorMixTexSpecularSpheremap", CMaterial_ColorMixTexSpecularSpheremap::Create,
     kEntryColorMixTexSpecularSpheremap, {}},
    {"TexMix", CMaterial_TexMix::Create, kEntryTex, {}},
    {"Water", CMaterial_Water::Create, kEntryTex, {}},
    {"RimGlow", CMaterial_RimGlow::Create, kEntryColor, {}},
    {"Weld", CMaterial_Weld::Create, kEntryWeld, {.lighting = true}},
    {"ProjectedLights", CMaterial_ProjectedLights::Create, kEntryTex, {.lighting = true}},
    {"TexMulVC", CMaterial_TexMulVC::Create, kEntryTexMulVC, {}},
    {"ProjectedDecal", CMaterial_ProjectedDecal::Create, kEntryTex, {.depth = true, .sampler1 = true}},
    {"ShadowMap", CMaterial_ShadowMap::Create, kEntryShadowMap, {.stage0Texture = true}},
    {"ProjectedShadowTexture", CMaterial_ProjectedShadowTexture::Create, kEntryProjectedShadowTexture, {}},
    {"TexBump", CMaterial_TexBump::Create, kEntryTexBump, {}},
    {"TexBumpSpecular", CMaterial_TexBumpSpecular::Create, kEntryTexBumpSpecular, {}},
    {"MixTABumpSpecular", CMaterial_MixTABumpSpecular::Create, kEntryMixTABumpSpecular, {}},
};

// The test counts through these values from first to last and uses them as indices into
// kTextureNames, so they must stay consecutive and both lists in the same order.
enum Textures { kNone, kLightmap, kLayer, kLamps, kLayerLamps };
const char* const kTextureNames[] = {"none", "lightmap", "layer", "lamps", "layer+lamps"};

class MaterialHarness : public MaterialTest {
protected:
    void SetUp() override {
        MaterialTest::SetUp();
        openWith(kGpuCapsShaderModel2);
        // Two projected lights, so that the hand-off passes draw.
        for (LightRecord& r : lights) {
            // The record is cleared before its fields are set, so the changes to lights[1] have to
            // come after this loop. The textures belong to the fixture, which deletes them; the
            // lights only hold pointers.
            r = LightRecord{};
            r.light.type = static_cast<GpuLightType>(4);
            r.light.diffuse = GpuColorValue{1, 1, 1, 1};
            r.light.range = 50;
            r.light.attenuation0 = 1;
            r.intensity = 1;
            r.attenuationV = texture();
            r.attenuationH = texture();
        }
        lights[1].light.type = static_cast<GpuLightType>(5);
        lights[1].light.phi = 1.0f;
        lights[1].light.theta = 0.5f;
        lights[1].light.direction = GpuVector{0, -1, 0};
        // The lights go in before the active list, whose 0 and 1 are indices into them.
        low->SetLights(lights, 2);
        low->SetActiveLights(active, 2);
        bound = texture();
    }

    // Binds what the configuration asks, and a texture clamped on both axes to the base, second
    // and environment parameters, so that their samplers must be set back too.
    void bindTextures(CMaterial* m, Textures config) {
        // Works on the parameters the material already has, so a class without a given role is
        // simply left without that texture.
        for (int i = 0; i < m->paramCount; ++i) {
            MaterialParam& p = m->params[i];
            if (p.kind() != MPK_TEXTURE) continue;
            // The tag carries more than the role, so it is masked before being compared.
            std::uint32_t role = p.tag & kMaterialTagMask;
            // These five roles are bound in each configuration. Light map, layer and lamps depend
            // on it: kLayerLamps binds the last two and leaves the light map as it was created.
            bool bind = role == MP_TEX_BASE || role == MP_TEX_SECOND || role == MP_TEX_ENVIRONMENT ||
                        role == MP_TEX_NORMAL || role == MP_TEX_DETAIL;
            if (role == MP_TEX_LIGHTMAP && config == kLightmap) {
                p.setTextureIndex(0);
                bind = true;
            }
            if (role == MP_TEX_LAYER && (config == kLayer || config == kLayerLamps)) bind = true;
            if (role == MP_TEX_LAMPS && (config == kLamps || config == kLayerLamps)) bind = true;
            if (bind) {
                // The material stores the handle of the one shared texture, which must therefore
                // outlive it; the fixture deletes textures only at the end of the test.
                p.value[0] = bound->handle();
                p.value[1] = 0;
            }
        }
    }

    LightRecord lights[2];
    std::int32_t active[2] = {0, 1};
    Texture* bound = nullptr;
};

TEST_F(MaterialHarness, EveryClassLevelModeAndConfigurationRestoresTheBaseline) {
    const std::uint32_t flagSets[] = {0, MCF_PRELIT, MCF_ALPHA_BLEND, MCF_PRELIT | MCF_ALPHA_BLEND,
                                      MCF_PRELIT | MCF_ALPHA_TEST, MCF_TWO_SIDED};
    EXPECT_TRUE(low->Lighting()) << "the registry left lighting off";
    // Taken before any material has run, and with the same kind of draw as the later snapshots, so
    // the draw itself adds no difference.
    GpuStateSnapshot baseline = snapshot();
    int runs = 0;
    for (const ClassCase& c : kClasses)
        for (std::uint32_t flags : flagSets)
            for (int config = kNone; config <= kLayerLamps; ++config)
                for (int level = -1; level <= 3; ++level)
                    for (int mode = 0; mode <= 9; ++mode) {
                        // A copy, not a reference: the next line overwrites the table entry, and
                        // the copy is what puts it back after the run.
                        TechniqueLevels saved = techniqueLevels(c.entry);
                        techniqueLevels(c.entry) = TechniqueLevels{level, level, level, level, level, level};
                        // The class's own creator is called directly, since the factory could fall
                        // back to another class for some flags and levels. The levels are already
                        // in place by then.
                        CMaterial* m = c.create(0, nullptr, 0, flags);
                        bindTextures(m, static_cast<Textures>(config));
                        // Empties the recording so that the draws counted below are those of this
                        // run alone.
                        recorder->clear();
                        device()->BeginScene();
                        // The number of passes to try. It may be 0 when a level or mode is not
                        // supported, and EndMaterial is then not called, as nothing was begun.
                        int n = low->BeginMaterial(m, mode);
                        int drawn = 0;
                        for (int pass = 0; pass < n; ++pass)
                            if (low->SetMaterialPass(m, pass)) {
                                const float v[3][3] = {};
                                device()->SetFVF(kGpuFvfXyz);
                                EXPECT_EQ(device()->DrawPrimitiveUP(kGpuPtTriangleList, 1, v, 12), kGpuOk);
                                ++drawn;
                            }
                        if (n > 0) low->EndMaterial(m);
                        device()->EndScene();
                        if (n > 0) {
                            // -1 means no material is active, so the end must have cleared the
                            // mode that was begun.
                            EXPECT_EQ(low->MaterialMode(), -1);
                        }
                        // This count has to come before the snapshot, which records a draw of its
                        // own.
                        EXPECT_EQ(static_cast<int>(recorder->draws().size()), drawn);
                        RestoreExceptions except = c.except;
                        // The dynamic-light passes leave lighting off; the caller switches it on.
                        if (mode == 9 || (mode == 0 && (m->flags & MCF_PRELIT)) || m->kind == kKindProjectedLights)
                            except.lighting = true;
                        // The snapshot opens a scene itself, so the run's scene must already be
                        // closed. The material is still alive because its kind goes into the
                        // failure message.
                        std::string diff = baselineDifferences(baseline, snapshot(), except);
                        EXPECT_EQ(diff, "") << c.name << " (kind " << m->kind << ") flags 0x" << std::hex << flags
                                            << std::dec << " " << kTextureNames[config] << " level " << level
                                            << " mode " << mode << " passes " << n;
                        m->Delete(1);
                        techniqueLevels(c.entry) = saved;
                        // The exceptions let lighting, the depth states and the addressing of
                        // sampler 1 stay changed. They are set back by hand here, or the next run
                        // would be blamed for what this one left.
                        low->SetLighting(true, true);
                        device()->SetRenderState(kGpuRsZFunc, baseline.renderStates[kGpuRsZFunc]);
                        device()->SetRenderState(kGpuRsZWriteEnable, baseline.renderStates[kGpuRsZWriteEnable]);
                        device()->SetRenderState(kGpuRsZEnable, baseline.renderStates[kGpuRsZEnable]);
                        for (GpuSamplerState a : {kGpuSampAddressU, kGpuSampAddressV})
                            device()->SetSamplerState(1, a, baseline.samplerStates[1][a]);
                        ++runs;
                        // Stops at the first failing run, as a fault in a shared restore could
                        // otherwise repeat through thousands of combinations.
                        if (HasFailure()) return;
                    }
    // 30 classes, 6 flag sets, 5 configurations, 5 levels from -1 to 3 and 10 modes make 45000
    // runs. The check catches a loop bound or flag set changed without the others.
    EXPECT_EQ(runs, static_cast<int>(std::size(kClasses)) * 6 * 5 * 5 * 10);
}
}  // namespace
