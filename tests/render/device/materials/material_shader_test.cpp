// The classes drawn with vertex and pixel programs: the bump-mapped base texture with and without
// its highlight, the prelit mix lit from a normal map, and the textured class's skinning programs;
// the constants each pass sets, their fallbacks, and the registry's validation of each on itself.
#include "material_fixture.h"

#include "platform/gpu/gpu_math.h"
#include "render/device/shaders/shaders.h"

#include <typeinfo>

namespace {
class MaterialShaders : public MaterialTest {
protected:
    void SetUp() override {
        MaterialTest::SetUp();
        openWith(kGpuCapsShaderModel2);
        Matrix44 identity;
        identity.setIdentity();
        low->SetWorldMatrix(identity);
        low->SetViewMatrix(identity, &identity);
    }

    template <class T> bool makes(std::int32_t kind, std::uint32_t flags) {
        CMaterial* m = low->CreateMaterial(kind, nullptr, 0, flags);
        bool is = typeid(*m) == typeid(T);
        m->Delete(1);
        return is;
    }

    // The state the pass draws under: the material begun in the mode, its first pass set up and a
    // triangle drawn, then the material ended.
    GpuStateSnapshot drawFirstPass(CMaterial* m, int mode) {
        recorder->clear();
        device()->BeginScene();
        int n = low->BeginMaterial(m, mode);
        EXPECT_GE(n, 1);
        EXPECT_EQ(low->SetMaterialPass(m, 0), 1);
        const float v[3][3] = {};
        device()->SetFVF(kGpuFvfXyz);
        device()->DrawPrimitiveUP(kGpuPtTriangleList, 1, v, 12);
        low->EndMaterial(m);
        device()->EndScene();
        EXPECT_FALSE(recorder->draws().empty());
        return recorder->draws().empty() ? GpuStateSnapshot{} : recorder->draws().back().state;
    }

    static void expectRegister(const float* r, float x, float y, float z, float w, const char* what) {
        EXPECT_NEAR(r[0], x, 1e-5f) << what;
        EXPECT_NEAR(r[1], y, 1e-5f) << what;
        EXPECT_NEAR(r[2], z, 1e-5f) << what;
        EXPECT_NEAR(r[3], w, 1e-5f) << what;
    }
};

TEST_F(MaterialShaders, TheBumpKindsFallBackToTheTexturedClass) {
    EXPECT_TRUE(makes<CMaterial_TexBump>(24, 0));
    EXPECT_TRUE(makes<CMaterial_TexBump>(24, MCF_NO_BUMP));
    EXPECT_TRUE(makes<CMaterial_Tex>(24, MCF_PRELIT));
    EXPECT_TRUE(makes<CMaterial_Tex>(24, MCF_SIMPLE));
    EXPECT_TRUE(makes<CMaterial_TexBumpSpecular>(28, 0));
    EXPECT_TRUE(makes<CMaterial_Tex>(28, MCF_NO_BUMP));
    EXPECT_TRUE(makes<CMaterial_Tex>(28, MCF_PRELIT));
    EXPECT_TRUE(makes<CMaterial_MixTABumpSpecular>(29, MCF_PRELIT));
    EXPECT_TRUE(makes<CMaterial_MixTA>(29, 0));
    EXPECT_TRUE(makes<CMaterial_MixTA>(29, MCF_PRELIT | MCF_NO_BUMP));
    EXPECT_TRUE(makes<CMaterial_MixTA>(29, MCF_PRELIT | MCF_SIMPLE) || makes<CMaterial_Tex>(29, MCF_PRELIT | MCF_SIMPLE));
    techniqueLevels(kEntryTexBump).base = -1;
    EXPECT_TRUE(makes<CMaterial_Tex>(24, 0));
    // A card without shaders never gets them.
    closeDevice();
    resetTechniqueLevels();
    openWith(kGpuCapsFixedFunction);
    EXPECT_EQ(techniqueLevels(kEntryTexBump).base, -1);
    EXPECT_EQ(techniqueLevels(kEntryTexBumpSpecular).base, -1);
    EXPECT_EQ(materialRegistry().bumpVertex, nullptr);
    EXPECT_TRUE(makes<CMaterial_Tex>(24, 0));
    EXPECT_TRUE(makes<CMaterial_Tex>(28, 0));
}

// Without a directional light and with the identity world: the default direction and colour; the
// bump scale reaches c14 and both of the highlight class's floats.
TEST_F(MaterialShaders, BumpConstantsWithoutALight) {
    MaterialParam scale = MaterialParam::Float(MP_BUMP_SCALE, 2.5f);
    CMaterial* m = low->CreateMaterial(24, &scale, 1, 0);
    ASSERT_EQ(typeid(*m), typeid(CMaterial_TexBump));
    GpuStateSnapshot s = drawFirstPass(m, 0);
    EXPECT_EQ(s.vertexShader, materialRegistry().bumpVertex);
    EXPECT_EQ(s.pixelShader, materialRegistry().bumpPixel);
    EXPECT_NE(s.vertexShader, nullptr);
    EXPECT_NE(s.textures[0], nullptr) << "the neutral texture for the empty base";
    EXPECT_NE(s.textures[1], nullptr);
    expectRegister(s.vertexConstants[12], 1, 0, 0, 0, "c12");
    expectRegister(s.vertexConstants[13], 0.5f, 0.5f, 0, 1, "c13");
    expectRegister(s.vertexConstants[14], 1.0f, 1.0f, 0.5f, 0, "c14");
    expectRegister(s.vertexConstants[15], 1, 1, 1, 0, "c15");
    m->Delete(1);

    m = low->CreateMaterial(28, &scale, 1, 0);
    ASSERT_EQ(typeid(*m), typeid(CMaterial_TexBumpSpecular));
    int floats = 0;
    for (int i = 0; i < m->paramCount; ++i)
        if (m->params[i].tag == MP_BUMP_SCALE) {
            EXPECT_EQ(m->params[i].floatAt(0), 2.5f);
            ++floats;
        }
    EXPECT_EQ(floats, 2);
    s = drawFirstPass(m, 0);
    EXPECT_EQ(s.vertexShader, materialRegistry().bumpSpecularVertex);
    expectRegister(s.vertexConstants[13], 0.5f, 2.0f, 0, 1, "c13 of the highlight");
    expectRegister(s.pixelConstants[0], -0.75f, -0.75f, -0.75f, -0.75f, "pixel c0");
    m->Delete(1);
}

// A turned and moved object under the sun: the light and the eye in the object's own space, and the
// transposed world x view x projection.
TEST_F(MaterialShaders, BumpConstantsFollowTheObject) {
    LightRecord sun{};
    sun.light.type = kGpuLightDirectional;
    sun.light.diffuse = GpuColorValue{0.5f, 0.25f, 0.75f, 1};
    sun.light.direction = GpuVector{0, 1, 0};
    sun.intensity = 1;
    low->SetLights(&sun, 1);
    const std::int32_t active[1] = {0};
    low->SetActiveLights(active, 1);
    // A quarter turn about z (x goes to y), then 10 down z.
    Matrix44 world;
    world.setIdentity();
    world.at(0, 0) = 0, world.at(0, 1) = 1, world.at(1, 0) = -1, world.at(1, 1) = 0;
    world.at(3, 2) = -10;
    low->SetWorldMatrix(world);
    low->SetPerspective(1.0f, 1.0f);

    CMaterial* m = low->CreateMaterial(28, nullptr, 0, 0);
    GpuStateSnapshot s = drawFirstPass(m, 0);
    expectRegister(s.vertexConstants[12], 1, 0, 0, 0, "the world's y is the object's x");
    expectRegister(s.vertexConstants[15], 0.5f, 0.25f, 0.75f, 0, "c15");
    expectRegister(s.vertexConstants[16], 0, 0, 10, 1, "the eye, 10 up the object's z");
    GpuMatrix w = toGpuMatrix(low->GetWorldMatrix()), v = toGpuMatrix(low->GetViewMatrix()),
              p = toGpuMatrix(low->GetProjectionMatrix()), wvp;
    gpuMatrixMultiply(&wvp, &w, &v);
    gpuMatrixMultiply(&wvp, &wvp, &p);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(s.vertexConstants[4 + r][c], wvp.m[c][r], 1e-5f) << r << " " << c;
    m->Delete(1);
}

// Every mode but 0 draws one pass that touches nothing; pass 0's restore leaves no program bound.
TEST_F(MaterialShaders, OtherModesSetNothing) {
    for (std::int32_t kind : {24, 28}) {
        CMaterial* m = low->CreateMaterial(kind, nullptr, 0, 0);
        for (int mode : {1, 2, 3, 4, 5, 6, 7, 8, 9}) {
            EXPECT_EQ(m->GetPassCount(mode), 1) << kind << " mode " << mode;
            recorder->clear();
            EXPECT_EQ(m->SetupPass(0), 1);
            EXPECT_EQ(m->SetupPass(-1), 1);
            EXPECT_TRUE(recorder->calls().empty()) << kind << " mode " << mode;
        }
        drawFirstPass(m, 0);
        GpuVertexShader* vs = reinterpret_cast<GpuVertexShader*>(1);
        device()->GetVertexShader(&vs);
        EXPECT_EQ(vs, nullptr);
        if (vs) vs->Release();
        MaterialVertexFormat f;
        m->GetVertexFormat(f);
        EXPECT_EQ(f.flags, 0x40041u | 0x200 | 0x400);  // position, normal, tangent; two sets
        EXPECT_EQ(f.setCount, 2);
        m->Delete(1);
    }
}

TEST_F(MaterialShaders, ThePrelitMixDrawsItsBumpProgramOrItsLayer) {
    Texture* layer = texture();
    CMaterial* m = low->CreateMaterial(29, nullptr, 0, MCF_PRELIT);
    ASSERT_EQ(typeid(*m), typeid(CMaterial_MixTABumpSpecular));
    EXPECT_EQ(m->GetPassCount(3), 1);
    EXPECT_EQ(m->GetPassCount(0), 4);
    EXPECT_EQ(m->GetPassCount(1), 4);
    GpuStateSnapshot s = drawFirstPass(m, 3);
    EXPECT_EQ(s.vertexShader, materialRegistry().mixBumpVertex);
    EXPECT_NE(s.vertexShader, nullptr);
    EXPECT_EQ(s.pixelShader, materialRegistry().mixBumpPixel);
    for (int t = 0; t < 3; ++t) EXPECT_NE(s.textures[t], nullptr) << t;
    expectRegister(s.vertexConstants[13], 0.5f, 2.0f, 0, 1, "c13");
    expectRegister(s.pixelConstants[0], -0.75f, -0.75f, -0.75f, -0.75f, "pixel c0");
    MaterialVertexFormat f;
    m->GetVertexFormat(f);
    EXPECT_EQ(f.flags, 0x401C1u | 0x200 | 0x400 | 0x800);
    EXPECT_EQ(f.setCount, 3);

    // With a layer texture: the fixed-function layer program, one pass, two when blended.
    m->SetParamInt(MP_TEX_LAYER, layer->handle());
    m->FindParam(MP_TEX_LAYER)->setTextureIndex(1);
    EXPECT_EQ(m->GetPassCount(3), 1);
    s = drawFirstPass(m, 3);
    EXPECT_EQ(s.vertexShader, nullptr);
    EXPECT_EQ(s.stageStates[0][kGpuTssColorArg2], kGpuTaSpecular);
    EXPECT_EQ(s.stageStates[1][kGpuTssColorOp], kGpuTopModulate);
    m->GetVertexFormat(f);
    EXPECT_EQ(f.setCount, 4);
    m->Delete(1);
    m = low->CreateMaterial(29, nullptr, 0, MCF_PRELIT | MCF_ALPHA_BLEND);
    m->SetParamInt(MP_TEX_LAYER, layer->handle());
    EXPECT_EQ(m->GetPassCount(3), 2);
    m->Delete(1);
    // Without its prelit flag the mix draws nothing in mode 3 (only a test object can be so).
    m = CMaterial_MixTABumpSpecular::makeTestObject(nullptr, 0, 0);
    EXPECT_EQ(m->GetPassCount(3), 0);
    EXPECT_EQ(m->GetPassCount(0), 0);
    m->Delete(1);
}

// The registry validates and warms up the prelit mix on an object of its own class, so that its
// programs are the ones the card is asked about; a plain two-texture mix never binds them.
TEST_F(MaterialShaders, TheRegistryValidatesThePrelitMixOnItself) {
    closeDevice();
    resetTechniqueLevels();
    openWith(kGpuCapsShaderModel2);
    // The registry ran inside open(); its draws are the recorder's first.
    const GpuVertexShader* mix = materialRegistry().mixBumpVertex;
    ASSERT_NE(mix, nullptr);
    int mixDraws = 0, bumpDraws = 0;
    for (const GpuRecordedDraw& d : recorder->draws()) {
        mixDraws += d.state.vertexShader == mix;
        bumpDraws += d.state.vertexShader == materialRegistry().bumpVertex;
    }
    EXPECT_GT(mixDraws, 0) << "the warm-up drew the mix's bump program";
    EXPECT_GT(bumpDraws, 0);
    EXPECT_EQ(techniqueLevels(kEntryMixTABumpSpecular).prelit, 0);
    EXPECT_EQ(techniqueLevels(kEntryMixTABumpSpecular).layer, 0);
}

// Modes 5 to 8: the skinning program of one to four weights, its constants, and software vertex
// processing where the card has no vertex programs.
TEST_F(MaterialShaders, TheTexturedClassSkinsWithItsPrograms) {
    for (int mode = 5; mode <= 8; ++mode) {
        CMaterial* m = low->CreateMaterial(0, nullptr, 0, 0);
        GpuStateSnapshot s = drawFirstPass(m, mode);
        EXPECT_EQ(s.vertexShader, materialRegistry().skin[mode - 5]);
        EXPECT_NE(s.vertexShader, nullptr) << mode;
        // Through the constant cache, which the draws of the device layer upload.
        expectRegister(shaderConstantCache()->vertexRegister(0), 1, 0, 0, 765.01f, "c0");
        expectRegister(shaderConstantCache()->vertexRegister(1), 1, 1, 1, 1, "c1, the (white) diffuse colour");
        EXPECT_NE(s.textures[0], nullptr);
        EXPECT_FALSE(s.softwareVertexProcessing);
        m->Delete(1);
    }
    closeDevice();
    resetTechniqueLevels();
    openWith(kGpuCapsFixedFunction);
    CMaterial* m = low->CreateMaterial(0, nullptr, 0, 0);
    GpuStateSnapshot s = drawFirstPass(m, 5);
    EXPECT_TRUE(s.softwareVertexProcessing);
    EXPECT_FALSE(device()->GetSoftwareVertexProcessing()) << "the restore switches it back";
    m->Delete(1);
}
}  // namespace
