// Begin, passes and end of a material; the fixed-function helpers; the light queries; and what the
// passes of particular classes set, case by case.
#include "material_fixture.h"

#include "platform/gpu/gpu_math.h"
#include "render/device/materials/material_shadow.h"
#include "render/device/materials/material_states.h"
#include "render/device/materials/material_time.h"

#include <cmath>
#include <vector>

namespace {
// Drives materials through the device layer and reads back what reached the device. The usual path
// is BeginMaterial, which returns a pass count for the mode, then SetMaterialPass for each pass,
// which returns 0 when there is nothing to draw, then EndMaterial, which puts shared states back.
// Light tests first hand over a table with SetLights and then choose from it with SetActiveLights.
// The fixture's helpers query stage, sampler, texture and matrix state, and the recorder shows
// which calls were made at all. Clock, global alpha and shadow settings lie outside the material,
// so tests set them before the pass that reads them.
class MaterialPasses : public MaterialTest {
protected:
    void SetUp() override {
        MaterialTest::SetUp();
        openWith(kGpuCapsShaderModel2);
    }

    std::uint32_t stage(std::uint32_t s, GpuTextureStageState state) {
        std::uint32_t v = 0;
        device()->GetTextureStageState(s, state, &v);
        return v;
    }
    std::uint32_t sampler(std::uint32_t s, GpuSamplerState state) {
        std::uint32_t v = 0;
        device()->GetSamplerState(s, state, &v);
        return v;
    }
    // GetTexture adds a reference, which is dropped at once so that the helper does not keep
    // textures alive. The pointer returned is meant for comparison and not for use.
    GpuBaseTexture* stageTexture(std::uint32_t s) {
        GpuBaseTexture* t = nullptr;
        device()->GetTexture(s, &t);
        if (t) t->Release();
        return t;
    }
    GpuMatrix textureMatrix(std::uint32_t s) {
        GpuMatrix m;
        device()->GetTransform(kGpuTsTexture0 + s, &m);
        return m;
    }

    // A light record of the scene's table.
    LightRecord light(std::uint32_t type, float range = 100.0f) {
        // The value-initialised record leaves position and ambient at zero, so a test sets just
        // what it needs. The defaults give a white light at the origin pointing straight down,
        // with constant attenuation 1 and therefore no fall-off inside its range.
        LightRecord r{};
        r.light.type = static_cast<GpuLightType>(type);
        r.light.diffuse = r.light.specular = GpuColorValue{1, 1, 1, 1};
        r.light.range = range;
        r.light.attenuation0 = 1;
        r.light.direction = GpuVector{0, -1, 0};
        r.intensity = 1;
        return r;
    }
};

TEST_F(MaterialPasses, NoPassesSetNothing) {
    CMaterial* m = CMaterial_Color::Create(48, nullptr, 0, MCF_ALPHA_TEST | MCF_TWO_SIDED);
    // Drops the calls made while the device was opened, so that the empty list below speaks for
    // BeginMaterial alone. Colour material without prelighting has no pass in mode 3, and then
    // even its alpha test and two-sided flags must not touch the device.
    recorder->clear();
    EXPECT_EQ(low->BeginMaterial(m, 3), 0);
    EXPECT_TRUE(recorder->calls().empty());
    m->Delete(1);
}

// Prelit material takes its colours from the two vertex colours, and no reference is given, so the
// default 56 applies. EndMaterial has to undo the sources, the alpha test and the culling, because
// the next material relies on finding the usual values; mode -1 means no material is begun.
TEST_F(MaterialPasses, PrelitTwoSidedAlphaTestedBeginAndEnd) {
    CMaterial* m = CMaterial_Tex::Create(0, nullptr, 0, MCF_PRELIT | MCF_ALPHA_TEST | MCF_TWO_SIDED);
    ASSERT_EQ(low->BeginMaterial(m, 3), 1);
    EXPECT_EQ(renderState(kGpuRsDiffuseMaterialSource), kGpuMcsColor1);
    EXPECT_EQ(renderState(kGpuRsSpecularMaterialSource), kGpuMcsColor2);
    EXPECT_EQ(renderState(kGpuRsAlphaRef), 56u);
    EXPECT_EQ(renderState(kGpuRsAlphaTestEnable), 1u);
    EXPECT_EQ(renderState(kGpuRsCullMode), kGpuCullNone);
    EXPECT_EQ(low->MaterialMode(), 3);
    low->EndMaterial(m);
    EXPECT_EQ(renderState(kGpuRsDiffuseMaterialSource), kGpuMcsMaterial);
    EXPECT_EQ(renderState(kGpuRsSpecularMaterialSource), kGpuMcsMaterial);
    EXPECT_EQ(renderState(kGpuRsAlphaTestEnable), 0u);
    EXPECT_EQ(renderState(kGpuRsCullMode), kGpuCullCw);
    EXPECT_EQ(low->MaterialMode(), -1);
    m->Delete(1);
}

TEST_F(MaterialPasses, BindingClampsWhatDoesNotRepeatAndMissingTexturesAreNeutral) {
    Texture* t = texture();
    MaterialParam p = MaterialParam::InitTexture(MP_TEX_BASE, 0, 0);
    p.value[1] = 0;
    // The parameter asks for clamping but has no texture yet. The neutral texture is bound instead
    // and the addressing stays at wrap; the clamp comes with a real texture.
    low->BindTextureParam(2, p);
    EXPECT_EQ(stageTexture(2), low->NeutralTexture());
    EXPECT_EQ(sampler(2, kGpuSampAddressU), kGpuTaddressWrap);
    p.value[0] = t->handle();
    low->BindTextureParam(2, p);
    EXPECT_EQ(stageTexture(2), t->device());
    EXPECT_EQ(sampler(2, kGpuSampAddressU), kGpuTaddressClamp);
    EXPECT_EQ(sampler(2, kGpuSampAddressV), kGpuTaddressClamp);
    // Unbinding takes the same parameter as binding did and also returns the addressing to wrap,
    // or the clamp would carry over to the next texture on this stage.
    low->UnbindTextureParam(2, p);
    EXPECT_EQ(stageTexture(2), nullptr);
    EXPECT_EQ(sampler(2, kGpuSampAddressU), kGpuTaddressWrap);
    // A texture still loading binds the neutral one; a texture that is gone binds as none.
    Texture* loading = low->CreateTexture(4, 4, 1, 3);
    p.value[0] = loading->handle();
    low->BindTextureParam(0, p);
    EXPECT_EQ(stageTexture(0), low->NeutralTexture());
    // The parameter keeps the handle after the texture is deleted. Binding has to resolve the
    // handle anew each time, so that a stale one ends at the neutral texture.
    delete loading;
    low->BindTextureParam(0, p);
    EXPECT_EQ(stageTexture(0), low->NeutralTexture());
    // The environment parameter falls back on the device layer's environment texture.
    low->SetEnvironmentTexture(t);
    low->BindTextureParam(1, MaterialParam::NoTexture(MP_TEX_ENVIRONMENT));
    EXPECT_EQ(stageTexture(1), t->device());
    low->SetEnvironmentTexture(nullptr);
}

// An object keeps where its programs' parameters are, not their values: a pass reads what the
// object holds when it runs, a copy reads its own parameters, and parameters declared anew are
// the ones read.
TEST_F(MaterialPasses, PassesReadTheParametersTheirObjectHoldsWhenTheyRun) {
    // One complete draw setup, from begin to end, that returns the diffuse colour the pass gave
    // the device. Each call is a new run on the same object, so a value remembered from an earlier
    // run would show.
    auto diffuse = [this](CMaterial* m) {
        low->BeginMaterial(m, 0);
        low->SetMaterialPass(m, 0);
        GpuMaterial now{};
        device()->GetMaterial(&now);
        low->EndMaterial(m);
        return now.diffuse;
    };
    MaterialParam red = MaterialParam::Color(MP_DIFFUSE, 1, 0, 0, 1);
    CMaterial* m = CMaterial_Color::Create(48, &red, 1, 0);
    EXPECT_EQ(diffuse(m).r, 1.0f);
    m->SetColorParam(MP_DIFFUSE, 0, 1, 0, 1);
    EXPECT_EQ(diffuse(m).g, 1.0f);
    // The copy is taken after the original has drawn, when the original already knows where its
    // parameters are. Those places must lead into the copy's own list, or blue would turn up in
    // the original or green in the copy.
    CMaterial* copy = m->Duplicate();
    copy->SetColorParam(MP_DIFFUSE, 0, 0, 1, 1);
    EXPECT_EQ(diffuse(copy).b, 1.0f);
    GpuColorValue original = diffuse(m);
    EXPECT_EQ(original.g, 1.0f);
    EXPECT_EQ(original.b, 0.0f);
    const MaterialParam grey[] = {MaterialParam::Color(MP_DIFFUSE, 0.5f, 0.5f, 0.5f, 1),
                                  MaterialParam::Color(MP_EMISSIVE, 0, 0, 0, 1)};
    // The new list replaces the one the object has drawn with. Red was last set to 0, so reading
    // 0.5 proves that the pass uses the new entries.
    m->DeclareParams(grey, 2);
    EXPECT_EQ(diffuse(m).r, 0.5f);
    copy->Delete(1);
    m->Delete(1);
    // A texture bound after the object first drew is the one its next pass binds.
    CMaterial* tex = CMaterial_Tex::Create(0, nullptr, 0, 0);
    low->BeginMaterial(tex, 0);
    low->SetMaterialPass(tex, 0);
    EXPECT_EQ(stageTexture(0), low->NeutralTexture());
    low->EndMaterial(tex);
    Texture* t = texture();
    tex->SetParamInt(MP_TEX_BASE, t->handle());
    low->BeginMaterial(tex, 0);
    low->SetMaterialPass(tex, 0);
    EXPECT_EQ(stageTexture(0), t->device());
    low->EndMaterial(tex);
    EXPECT_EQ(stageTexture(0), nullptr);
    tex->Delete(1);
}

// One object drawn in every mode by turns (each mode runs its own program) sets up each pass as
// a new object that only ever drew in that mode does, and restores as it does.
TEST_F(MaterialPasses, AnObjectDrawnInTurnsInEveryModeSetsWhatOneDrawnInOneModeSets) {
    // Collects the states of four stages and all render states into one comparable list. For
    // textures it records just whether one is bound; samplers, matrices and the material colours
    // are not part of it.
    auto snapshot = [this] {
        std::vector<std::uint32_t> s;
        for (std::uint32_t t = 0; t < 4; ++t) {
            for (std::uint32_t i = 0; i < kGpuStageStateSlots; ++i) s.push_back(stage(t, static_cast<GpuTextureStageState>(i)));
            s.push_back(stageTexture(t) != nullptr);
        }
        for (std::uint32_t i = 0; i < kGpuRenderStateSlots; ++i) s.push_back(renderState(static_cast<GpuRenderState>(i)));
        return s;
    };
    // Each pass's states and then the restored ones.
    auto draw = [&](CMaterial* m, int mode) {
        // The loop also ends when SetMaterialPass returns 0, since the count from BeginMaterial
        // may be higher than the passes that draw. A count of 0 means nothing was set, so
        // EndMaterial is skipped. The last snapshot holds the restored states, and lists of
        // different length reveal a different number of passes.
        std::vector<std::vector<std::uint32_t>> states;
        int n = low->BeginMaterial(m, mode);
        for (int pass = 0; pass < n && low->SetMaterialPass(m, pass); ++pass) states.push_back(snapshot());
        if (n) low->EndMaterial(m);
        states.push_back(snapshot());
        return states;
    };
    const MaterialParam diffuse = MaterialParam::Color(MP_DIFFUSE, 0.8f, 0.6f, 0.4f, 1.0f);
    Texture* t = texture();
    for (std::uint32_t flags : {0u, MCF_PRELIT}) {
        for (std::int32_t kind : {0, 1, 48, 50, 8}) {
            SCOPED_TRACE(testing::Message() << "kind " << kind << " flags " << flags);
            CMaterial* shared = low->CreateMaterial(kind, &diffuse, 1, flags);
            shared->SetParamInt(MP_TEX_BASE, t->handle());
            // The order comes back to modes 0, 1 and 3 after others have run, so that a program
            // kept for one mode is used again after a change. The fresh object draws first and the
            // shared one starts from the states it leaves; both must restore fully for the lists
            // to agree.
            for (int mode : {0, 3, 1, 3, 2, 1, 9, 0}) {
                SCOPED_TRACE(mode);
                CMaterial* alone = low->CreateMaterial(kind, &diffuse, 1, flags);
                alone->SetParamInt(MP_TEX_BASE, t->handle());
                auto expected = draw(alone, mode);
                EXPECT_EQ(draw(shared, mode), expected);
                alone->Delete(1);
            }
            shared->Delete(1);
        }
    }
}

TEST_F(MaterialPasses, SphereMapAlongZ) {
    Matrix44 view;
    view.setIdentity();
    low->SetViewMatrix(view, nullptr);
    // The reflection vector becomes a coordinate pair by a row-vector matrix whose row 3 is the
    // offset. With the terms checked here v = 0.5 - 0.5y, so a reflection straight up reads v = 0
    // and one straight down v = 1.
    SetSphereMapTransform(1);
    GpuMatrix m = textureMatrix(1);
    EXPECT_EQ(stage(1, kGpuTssTexCoordIndex), kGpuTciCameraSpaceReflectionVector);
    EXPECT_EQ(stage(1, kGpuTssTextureTransformFlags), kGpuTtffCount2);
    EXPECT_FLOAT_EQ(m.m[0][0], 0.5f);
    EXPECT_FLOAT_EQ(m.m[1][1], -0.5f);
    EXPECT_FLOAT_EQ(m.m[3][0], 0.0f);
    EXPECT_FLOAT_EQ(m.m[3][1], 0.5f);
    // The reset points the stage back at the coordinate set of its own number and turns the
    // transform off. A stage left on reflection vectors would ignore the coordinates of whatever
    // is drawn next.
    ResetTexCoordTransform(1);
    EXPECT_EQ(stage(1, kGpuTssTexCoordIndex), 1u);
    EXPECT_EQ(stage(1, kGpuTssTextureTransformFlags), kGpuTtffDisable);
}

TEST_F(MaterialPasses, BlendPresetsReturnToTheKeptBlend) {
    low->SetFog(FogRecord{1, 10, 100, 0xFF102040});
    // This blend is the kept one. The presets set the device over it for one pass, and
    // EndPassBlend returns to it and not to plain defaults, which is why the alpha test is
    // expected on again afterwards.
    low->SetBlendMode(2, 2);  // alpha blending with the alpha test
    BeginMultiplyBlend();
    EXPECT_EQ(renderState(kGpuRsFogColor), low->BrightenedFogColour());
    EXPECT_EQ(renderState(kGpuRsDestBlend), kGpuBlendSrcColor);
    EXPECT_EQ(renderState(kGpuRsAlphaTestEnable), 0u);
    EndPassBlend();
    EXPECT_EQ(renderState(kGpuRsFogColor), 0xFF102040u);
    EXPECT_EQ(renderState(kGpuRsSrcBlend), kGpuBlendSrcAlpha);
    EXPECT_EQ(renderState(kGpuRsDestBlend), kGpuBlendInvSrcAlpha);
    EXPECT_EQ(renderState(kGpuRsAlphaTestEnable), 1u);
    low->ResetBlend();
    // The argument asks for an alpha test with reference 4 during the pass, and the end call is
    // given the same value. Fog turns black because an additive pass would otherwise add the fog
    // colour a second time.
    BeginAdditiveBlend(true);
    EXPECT_EQ(renderState(kGpuRsAlphaTestEnable), 1u);
    EXPECT_EQ(renderState(kGpuRsAlphaRef), 4u);
    EXPECT_EQ(renderState(kGpuRsFogColor), 0u);
    EndAdditiveBlend(true);
    // The pass's alpha test does not outlive it.
    EXPECT_EQ(renderState(kGpuRsAlphaTestEnable), 0u);
    EXPECT_EQ(renderState(kGpuRsAlphaBlendEnable), 0u);
}

// The index counts usable lights, not table entries. The first light has one texture still loading
// and is passed over, so index 0 means the second light once it is active, and null before. The
// pointer returned leads into the caller's own array, which therefore has to stay in place while
// the lights are set.
TEST_F(MaterialPasses, ProjectedLightsNeedBothTexturesLoaded) {
    LightRecord lights[2] = {light(4), light(4)};
    lights[0].attenuationV = texture();
    lights[0].attenuationH = low->CreateTexture(4, 4, 1, 3);  // still loading
    textures.push_back(lights[0].attenuationH);
    lights[1].attenuationV = lights[1].attenuationH = texture();
    const std::int32_t active[] = {0, 1};
    low->SetLights(lights, 2);
    low->SetActiveLights(active, 1);
    EXPECT_EQ(GetProjectedLight(0), nullptr);
    low->SetActiveLights(active, 2);
    EXPECT_EQ(GetProjectedLight(0), &lights[1]);
    EXPECT_EQ(GetProjectedLight(-1), nullptr);
}

TEST_F(MaterialPasses, CombinedLights) {
    LightRecord lights[3] = {light(kGpuLightDirectional), light(kGpuLightSpot), light(kGpuLightPoint, 5)};
    lights[0].light.position = GpuVector{3, 4, 5};
    lights[0].light.ambient = GpuColorValue{0.25f, 0.25f, 0.25f, 1};
    lights[1].light.position = GpuVector{0, 10, 0};
    lights[1].light.theta = 0.2f;
    lights[1].light.phi = 0.4f;
    lights[2].light.position = GpuVector{15, 0, 0};  // 10 beyond its range
    const std::int32_t active[] = {0, 1, 2};
    low->SetLights(lights, 3);
    Matrix44 world;
    world.setIdentity();
    low->SetWorldMatrix(world);
    // The count of 1 limits the sum to the directional light although the list names three. A
    // single light passes through unchanged, with its position and ambient colour.
    low->SetActiveLights(active, 1);
    LightRecord out;
    low->CombineLights(&out);
    EXPECT_FLOAT_EQ(out.light.diffuse.r, 1.0f);
    EXPECT_FLOAT_EQ(out.light.position.y, 4.0f);
    EXPECT_FLOAT_EQ(out.light.ambient.r, 0.25f);
    // The spot straight above the point adds its whole colour; the far point light nothing.
    LightRecord spot{};
    spot.light.type = kGpuLightPoint;
    // The light is 10 above the origin, well inside its range of 100, and points straight down, so
    // the origin lies on the cone's axis. Constant attenuation leaves the full weight 1, which is
    // returned and also added to the record's colour.
    EXPECT_FLOAT_EQ(AccumulateLight(spot, lights[1]), 1.0f);
    EXPECT_FLOAT_EQ(spot.light.diffuse.g, 1.0f);
    EXPECT_EQ(AccumulateLight(spot, lights[2]), 0.0f);
}

TEST_F(MaterialPasses, IrradianceOfOneLightFromAbove) {
    LightRecord sun = light(kGpuLightDirectional);
    low->SetLights(&sun, 1);
    const std::int32_t active[] = {0};
    low->SetActiveLights(active, 1);
    // The array holds three 4 x 4 matrices of 16 floats; the check below reads the first.
    float m[48];
    low->ComputeIrradianceMatrices(m);
    // Evaluates the quadratic form n M n with n = (x, y, z, 1). The constant, linear and quadratic
    // parts of the approximation are 0.25, 0.5 and 0.3125 for a unit light along the normal.
    // Facing the light they add up to 1.0625; facing away the linear part changes sign and 0.0625
    // remains, so the dark side is not exactly zero.
    auto irradiance = [&](float x, float y, float z) {
        const float n[4] = {x, y, z, 1};
        float e = 0;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) e += n[r] * m[r * 4 + c] * n[c];
        return e;
    };
    EXPECT_NEAR(irradiance(0, 1, 0), 1.0625f, 1e-3f);
    EXPECT_NEAR(irradiance(0, -1, 0), 0.0625f, 1e-3f);
}

TEST_F(MaterialPasses, ProjectedLightsDrawOnePassPerLight) {
    LightRecord lights[2] = {light(4, 50), light(5, 50)};
    for (LightRecord& l : lights) l.attenuationV = l.attenuationH = texture();
    lights[1].light.phi = 1.0f;
    const std::int32_t active[] = {0, 1};
    low->SetLights(lights, 2);
    low->SetActiveLights(active, 2);
    CMaterial* m = low->CreateMaterial(kKindProjectedLights, nullptr, 0, 0);
    // The count is 4 however many lights are active. Two lights fill passes 0 and 1, and the
    // remaining passes answer 0, so a caller has to look at the result of SetMaterialPass before
    // it draws.
    ASSERT_EQ(low->BeginMaterial(m, 0), 4);
    EXPECT_EQ(low->SetMaterialPass(m, 0), 1);
    EXPECT_EQ(renderState(kGpuRsSrcBlend), kGpuBlendOne);
    EXPECT_EQ(renderState(kGpuRsZWriteEnable), 0u);
    EXPECT_EQ(stage(0, kGpuTssTextureTransformFlags), kGpuTtffCount3 | kGpuTtffProjected);
    // Type 4 of range 50 at the origin: k = 0.01 across, and u = 0.01 z + 0.5 along the light on the
    // second stage (z the height below the light).
    Matrix44 view;
    view.setIdentity();
    low->SetViewMatrix(view, nullptr);
    // The pass is set again because the texture matrices are worked out from the view when the
    // pass is set; changing the view alone does not update them.
    low->SetMaterialPass(m, 0);
    GpuMatrix across = textureMatrix(0), along = textureMatrix(1);
    // The factor is 0.5 / 50 = 0.01. Along the light u starts at 0.5 at its own height and reaches
    // 0.5 + 50 * 0.01 = 1 at the end of the range below it; y falls on the way down, hence the
    // minus sign.
    EXPECT_FLOAT_EQ(std::fabs(across.m[0][0]), 0.01f);
    EXPECT_FLOAT_EQ(along.m[1][0], -0.01f);
    EXPECT_FLOAT_EQ(along.m[3][0], 0.5f);
    EXPECT_EQ(low->SetMaterialPass(m, 1), 1);
    EXPECT_EQ(low->SetMaterialPass(m, 2), 0);
    EXPECT_EQ(low->SetMaterialPass(m, 3), 0);
    // Depth writes, off while the lights are added, are on again once the passes have run out,
    // before EndMaterial is called.
    EXPECT_EQ(renderState(kGpuRsZWriteEnable), 1u);
    low->EndMaterial(m);
    EXPECT_EQ(stageTexture(0), nullptr);
    EXPECT_EQ(stage(1, kGpuTssColorOp), kGpuTopDisable);
    m->Delete(1);
}

TEST_F(MaterialPasses, PrelitKindsHandTheirLightPassesOver) {
    CMaterial* m = CMaterial_TexSpheremap::Create(8, nullptr, 0, MCF_PRELIT);
    // The count of 4 comes from the light passes and says nothing about active lights. With none
    // active the very first pass answers 0.
    EXPECT_EQ(low->BeginMaterial(m, 0), 4);
    EXPECT_EQ(low->SetMaterialPass(m, 0), 0);  // no projected light is active
    low->EndMaterial(m);
    m->Delete(1);
    m = CMaterial_Tex::Create(0, nullptr, 0, MCF_PRELIT);
    ASSERT_EQ(low->BeginMaterial(m, 1), 4);
    EXPECT_EQ(low->SetMaterialPass(m, 0), 1);
    EXPECT_NE(stageTexture(0), nullptr);
    // The textured kind draws its base in pass 0, with the neutral texture here. Pass 1 must
    // already have taken that texture off stage 0, or it would colour the pass that follows.
    EXPECT_EQ(low->SetMaterialPass(m, 1), 1);
    EXPECT_EQ(stageTexture(0), nullptr);
    low->EndMaterial(m);
    m->Delete(1);
    m = CMaterial_Tex::Create(0, nullptr, 0, 0);
    EXPECT_EQ(m->GetPassCount(3), 0);
    m->Delete(1);
}

TEST_F(MaterialPasses, TextureFactors) {
    MaterialParam quarter = MaterialParam::Float(MP_MIX_FACTOR, 0.25f);
    CMaterial* mix = CMaterial_TexMix::Create(55, &quarter, 1, 0);
    low->BeginMaterial(mix, 0);
    low->SetMaterialPass(mix, 0);
    // The mix factor fills all three colour bytes, cut and not rounded: 0.25 * 255 = 63.75 gives
    // 0x3F. The global alpha below follows the same rule, 127.5 giving 127 in the top byte.
    EXPECT_EQ(renderState(kGpuRsTextureFactor), 0xFF3F3F3Fu);
    low->EndMaterial(mix);
    mix->Delete(1);
    low->SetGlobalAlpha(0.5f);
    CMaterial* color = CMaterial_Color::Create(48, nullptr, 0, 0);
    low->BeginMaterial(color, 0);
    low->SetMaterialPass(color, 0);
    EXPECT_EQ(renderState(kGpuRsTextureFactor) >> 24, 127u);
    low->EndMaterial(color);
    color->Delete(1);
    // Global alpha belongs to the device layer and outlives the material, so it is put back to
    // opaque.
    low->SetGlobalAlpha(1.0f);
}

TEST_F(MaterialPasses, WaterScrollsWithTheClock) {
    // A fixed clock makes the scroll repeatable. At time 0 the first layer has no offset, while
    // the second already has 0.05 * sin(0.8), about 0.036, since its wave has a phase of its own.
    setMaterialClock([] { return 0.0f; });
    CMaterial* m = low->CreateMaterial(52, nullptr, 0, 0);
    EXPECT_TRUE(m->stateFlags & MSF_BLENDED);
    EXPECT_EQ(m->FindParam(MP_TEX_DETAIL)->wrap(), 0u);
    low->BeginMaterial(m, 0);
    low->SetMaterialPass(m, 0);
    GpuMatrix t0 = textureMatrix(0), t1 = textureMatrix(1);
    EXPECT_EQ(t0.m[2][0], 0.0f);
    EXPECT_EQ(t0.m[2][1], 0.0f);
    EXPECT_EQ(t1.m[2][0], 0.0f);
    EXPECT_NEAR(t1.m[2][1], 0.05f * std::sin(0.8f), 1e-6f);
    setMaterialClock([] { return 10.0f; });
    // Setting the pass again is enough to move the water, as the clock is read there and not in
    // BeginMaterial. Ten seconds give an offset of 0.8, or 0.08 a second. The offsets are in row 2
    // because the coordinates are two-dimensional.
    low->SetMaterialPass(m, 0);
    EXPECT_FLOAT_EQ(textureMatrix(0).m[2][0], 0.8f);
    low->EndMaterial(m);
    // The clock is shared by all materials; null takes the test's function out again.
    setMaterialClock(nullptr);
    m->Delete(1);
}

// A mode with no pass makes BeginMaterial return 0, so the glow is left out of mode 3 without the
// caller knowing the kind.
TEST_F(MaterialPasses, RimGlowDrawsOnlyLit) {
    CMaterial* m = low->CreateMaterial(53, nullptr, 0, 0);
    EXPECT_EQ(m->GetPassCount(3), 0);
    EXPECT_EQ(m->GetPassCount(1), 1);
    m->Delete(1);
}

TEST_F(MaterialPasses, TheShadowRampRisesHoldsAndFalls) {
    Texture* ramp = materialRegistry().rampTexture;
    ASSERT_NE(ramp, nullptr);
    const std::uint32_t* texels = ramp->LockForRead();
    ASSERT_NE(texels, nullptr);
    // All four bytes of a texel are equal. The rise is 4 a texel, so texel 10 holds 40, or 0x28.
    // The fall is 16 a texel: 130 lies 13 before the zero at 143 and holds 13 * 16 = 208, or 0xD0.
    EXPECT_EQ(texels[100], 0xFFFFFFFFu);
    EXPECT_EQ(texels[130], 0xD0D0D0D0u);
    EXPECT_EQ(texels[143], 0u);
    EXPECT_EQ(texels[200], 0u);
    EXPECT_EQ(texels[10], 0x28282828u);
    ramp->UnlockRead();
}

TEST_F(MaterialPasses, ProjectedShadowsAlongTheCamera) {
    MaterialShadowState& s = materialShadowState();
    // The shadow settings are one shared record, so the test starts from defaults and not from
    // what an earlier user left there.
    s = MaterialShadowState{};
    s.cameraScale = 5;
    s.cameraCentre[1] = 10;
    Matrix44 view;
    view.setIdentity();
    low->SetViewMatrix(view, nullptr);
    CMaterial* m = low->CreateMaterial(kKindProjectedShadowTexture, nullptr, 0, 0);
    EXPECT_EQ(m->GetPassCount(9), 1);
    low->BeginMaterial(m, 0);
    low->SetMaterialPass(m, 0);
    GpuMatrix t = textureMatrix(1);
    // Works out the ramp coordinate from a height. The centre at 10 maps to 0.5 and the slope is 1
    // / (4 * 5) = 0.05, so height 0 lies 10 * 0.05 below that, at u = 0.
    auto u = [&](float y) { return y * t.m[1][0] + t.m[3][0]; };
    EXPECT_FLOAT_EQ(u(10), 0.5f);
    EXPECT_FLOAT_EQ(u(0), 0.0f);
    EXPECT_EQ(low->SetMaterialPass(m, 1), 1);
    EXPECT_EQ(renderState(kGpuRsZWriteEnable), 1u);
    low->EndMaterial(m);
    MaterialVertexFormat f;
    m->GetVertexFormat(f);
    EXPECT_EQ(f.flags, 0xFC1u);
    EXPECT_EQ(f.setCount, 0);
    m->Delete(1);
}

TEST_F(MaterialPasses, DecalsLeaveTheSecondStageAloneWithoutASecondTexture) {
    CMaterial* m = low->CreateMaterial(kKindProjectedDecal, nullptr, 0, 0);
    // Creation may set states too; clearing here limits the check to the begin and the pass. In a
    // recorded stage call a is the stage and b the state, so any call for stage 1 fails the loop
    // and names its state.
    recorder->clear();
    low->BeginMaterial(m, 0);
    low->SetMaterialPass(m, 0);
    for (const GpuRecordedCall& c : recorder->calls())
        if (c.call == kGpuCallSetTextureStageState) {
            EXPECT_EQ(c.a, 0u) << "state " << c.b;
        }
    EXPECT_EQ(renderState(kGpuRsZWriteEnable), 0u);
    low->EndMaterial(m);
    EXPECT_EQ(renderState(kGpuRsZWriteEnable), 0u);  // the decal leaves depth writes off
    m->Delete(1);
}

TEST_F(MaterialPasses, VertexFormats) {
    MaterialParam lamps = MaterialParam::InitTexture(MP_TEX_LAMPS, 0, 3);
    CMaterial* m = CMaterial_Tex::Create(0, &lamps, 1, MCF_PRELIT);
    MaterialVertexFormat f;
    m->GetVertexFormat(f);
    // The flags add up to 0xFC1, the same value the shadow kind reports with no coordinate sets,
    // so the number of sets has to be read from setCount.
    EXPECT_EQ(f.flags, 0x1C1u | 0x200 | 0x400 | 0x800);
    EXPECT_EQ(f.setCount, 3);
    // The lamps keep their place as third set even when nothing uses the second. The placeholder's
    // channel -1 marks a set without a source, and whoever fills the vertices must expect it.
    EXPECT_EQ(f.sets[1].channel, -1);  // a placeholder before the lamps
    EXPECT_EQ(f.sets[2].channel, 3);
    m->Delete(1);
    MaterialParam given[] = {MaterialParam::InitTexture(MP_TEX_LIGHTMAP, 0, 1), lamps};
    m = CMaterial_TexSpheremap::Create(8, given, 2, MCF_PRELIT);
    m->GetVertexFormat(f);
    EXPECT_EQ(f.setCount, 2);
    m->Delete(1);
}
}  // namespace
