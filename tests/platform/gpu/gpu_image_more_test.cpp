// More of what the OpenGL device draws: texture formats, coordinate generation and transforms,
// vertex blending, the engine's own shaders, and the state-cache switch.
#include "platform/gpu/gpu_gl_fixture.h"
#include "platform/gpu/gpu_math.h"
#include "platform/gpu/gpu_shaders.h"

#include <cmath>
#include <functional>
#include <string>

namespace {

class GpuImagesMore : public GlDeviceTest {
protected:
    // A frame drawn with the state cache, then on a device without it: the same picture.
    void expectSameWithoutTheCache(const char* name, const std::function<GpuImage()>& frame) {
        GpuImage cached = frame();
        close();
        open(kGpuCapsShaderModel2, false);
        GpuImage uncached = frame();
        EXPECT_EQ(gpuCompareImages(name, uncached, cached, 0), "");
    }
};

TEST_F(GpuImagesMore, TextureFormatsReadTheirChannels) {
    struct Case {
        GpuFormat format;
        std::uint32_t texel;  // as the format stores it
        std::uint32_t argb;   // what it reads as
    } cases[] = {
        {kGpuFmtA8R8G8B8, 0xFF336699u, 0xFF336699u},
        {kGpuFmtX8R8G8B8, 0x00336699u, 0xFF336699u},
        {kGpuFmtR5G6B5, 0xF800u, 0xFFFF0000u},
        {kGpuFmtA4R4G4B4, 0xFF0Fu, 0xFFFF00FFu},
        {kGpuFmtA1R5G5B5, 0x83E0u, 0xFF00FF00u},
    };
    clear(0xFF000000u);
    device->BeginScene();
    std::vector<GpuTexture*> textures;
    for (std::size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        GpuTexture* t = nullptr;
        ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, cases[i].format, kGpuPoolManaged, &t), kGpuOk);
        GpuLockedRect r;
        t->LockRect(0, &r, nullptr, 0);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                auto* row = static_cast<std::uint8_t*>(r.bits) + y * r.pitch;
                if (cases[i].format == kGpuFmtA8R8G8B8 || cases[i].format == kGpuFmtX8R8G8B8)
                    std::memcpy(row + x * 4, &cases[i].texel, 4);
                else
                    std::memcpy(row + x * 2, &cases[i].texel, 2);
            }
        t->UnlockRect(0);
        textures.push_back(t);
        device->SetTexture(0, t);
        drawQuad(static_cast<float>(i * 8), 0, static_cast<float>(i * 8 + 8), 8, 0xFFFFFFFFu);
    }
    // A DXT1 texture of one block: colour 0 red, every index 0.
    GpuTexture* dxt = nullptr;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, kGpuFmtDxt1, kGpuPoolManaged, &dxt), kGpuOk);
    GpuLockedRect r;
    dxt->LockRect(0, &r, nullptr, 0);
    const std::uint8_t block[8] = {0x00, 0xF8, 0x00, 0x00, 0, 0, 0, 0};
    std::memcpy(r.bits, block, 8);
    dxt->UnlockRect(0);
    textures.push_back(dxt);
    device->SetTexture(0, dxt);
    drawQuad(48, 0, 56, 8, 0xFFFFFFFFu);
    device->EndScene();
    device->SetTexture(0, nullptr);
    GpuImage expected(kSize, kSize, 0xFF000000u);
    for (std::size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
        expected.fillRect(static_cast<int>(i * 8), 0, static_cast<int>(i * 8 + 8), 8, cases[i].argb);
    expected.fillRect(48, 0, 56, 8, 0xFFFF0000u);
    EXPECT_EQ(gpuCompareImages("formats", capture(), expected, 2), "");
    for (GpuTexture* t : textures) t->Release();
}

// Two texels, red then green: what a stage's coordinates pick shows which texel they reach.
class GpuCoordinates : public GlDeviceTest {
protected:
    void SetUp() override {
        GlDeviceTest::SetUp();
        std::uint32_t texels[2] = {0xFFFF0000u, 0xFF00FF00u};
        tex.p = texture(2, 1, texels);
        device->SetTexture(0, tex);
        device->SetRenderState(kGpuRsLighting, 0);
        clear(0xFF000000u);
    }
    void TearDown() override {
        device->SetTexture(0, nullptr);
        tex.reset();
        GlDeviceTest::TearDown();
    }
    GpuHold<GpuTexture> tex;
};

// Two-float coordinates take a translation from the third row of the texture matrix.
TEST_F(GpuCoordinates, TwoFloatCoordinatesMoveByTheThirdRow) {
    GpuMatrix m;
    gpuMatrixIdentity(&m);
    m.m[2][0] = 0.5f;
    device->SetTransform(kGpuTsTexture0, &m);
    device->SetTextureStageState(0, kGpuTssTextureTransformFlags, kGpuTtffCount2);
    device->BeginScene();
    drawQuad(0, 0, 64, 64, 0xFFFFFFFFu);
    device->EndScene();
    GpuImage expected(kSize, kSize, 0xFF00FF00u);
    expected.fillRect(32, 0, 64, 64, 0xFFFF0000u);  // wrapped round
    auto skip = std::vector<std::uint8_t>(kSize * kSize, 0);
    for (int y = 0; y < kSize; ++y) skip[y * kSize + 31] = skip[y * kSize + 32] = skip[y * kSize + 63] = skip[y * kSize] = 1;
    EXPECT_EQ(gpuCompareImages("coords-2d", capture(), expected, 0, &skip), "");
}

// Camera-space positions (x, y, z, 1) go through the matrix with its last row as translation.
TEST_F(GpuCoordinates, CameraSpacePositionsGenerateCoordinates) {
    GpuMatrix m;
    gpuMatrixScaling(&m, 0.5f, 0.5f, 1.0f);
    m.m[3][0] = 0.5f;
    device->SetTransform(kGpuTsTexture0, &m);
    device->SetTextureStageState(0, kGpuTssTexCoordIndex, kGpuTciCameraSpacePosition);
    device->SetTextureStageState(0, kGpuTssTextureTransformFlags, kGpuTtffCount2);
    device->SetSamplerState(0, kGpuSampAddressU, kGpuTaddressClamp);
    const std::uint32_t w = 0xFFFFFFFFu;
    ColorVertex v[6] = {{-1, 1, 0.5f, w}, {1, 1, 0.5f, w}, {1, -1, 0.5f, w},
                        {-1, 1, 0.5f, w}, {1, -1, 0.5f, w}, {-1, -1, 0.5f, w}};
    device->SetFVF(kColorFvf);
    device->BeginScene();
    ASSERT_EQ(device->DrawPrimitiveUP(kGpuPtTriangleList, 2, v, sizeof v[0]), kGpuOk);
    device->EndScene();
    GpuImage expected(kSize, kSize, 0xFFFF0000u);
    expected.fillRect(32, 0, 64, 64, 0xFF00FF00u);
    auto skip = std::vector<std::uint8_t>(kSize * kSize, 0);
    for (int y = 0; y < kSize; ++y) skip[y * kSize + 31] = skip[y * kSize + 32] = 1;
    EXPECT_EQ(gpuCompareImages("coords-camera", capture(), expected, 0, &skip), "");
}

// One blend weight between two world matrices: weight 1 follows the first, weight 0 the second.
TEST_F(GpuImagesMore, VertexBlendingWeighsTheWorldMatrices) {
    struct BlendVertex {
        float x, y, z, weight;
        std::uint32_t color;
    };
    GpuMatrix left, right;
    gpuMatrixTranslation(&left, -0.5f, 0.0f, 0.0f);
    gpuMatrixTranslation(&right, 0.5f, 0.0f, 0.0f);
    device->SetTransform(gpuTsWorldMatrix(0), &left);
    device->SetTransform(gpuTsWorldMatrix(1), &right);
    device->SetRenderState(kGpuRsVertexBlend, kGpuVbf1Weights);
    device->SetRenderState(kGpuRsLighting, 0);
    const std::uint32_t c = 0xFF00FFFFu;
    auto square = [c](float weight, BlendVertex* v) {
        const float s = 0.25f;
        BlendVertex q[6] = {{-s, s, 0.5f, weight, c}, {s, s, 0.5f, weight, c}, {s, -s, 0.5f, weight, c},
                            {-s, s, 0.5f, weight, c}, {s, -s, 0.5f, weight, c}, {-s, -s, 0.5f, weight, c}};
        std::memcpy(v, q, sizeof q);
    };
    BlendVertex v[12];
    square(1.0f, v);
    square(0.0f, v + 6);
    clear(0xFF000000u);
    device->SetFVF(kGpuFvfXyzB1 | kGpuFvfDiffuse);
    device->BeginScene();
    ASSERT_EQ(device->DrawPrimitiveUP(kGpuPtTriangleList, 4, v, sizeof v[0]), kGpuOk);
    device->EndScene();
    GpuImage expected(kSize, kSize, 0xFF000000u);
    expected.fillRect(8, 24, 24, 40, c);
    expected.fillRect(40, 24, 56, 40, c);
    auto skip = std::vector<std::uint8_t>(kSize * kSize, 0);
    auto band = [&](int x0, int y0, int x1, int y1) {
        for (int y = y0 - 1; y <= y1; ++y)
            for (int x = x0 - 1; x <= x1; ++x)
                if (x == x0 - 1 || x == x0 || x == x1 - 1 || x == x1 || y == y0 - 1 || y == y0 || y == y1 - 1 || y == y1)
                    skip[y * kSize + x] = 1;
    };
    band(8, 24, 24, 40);
    band(40, 24, 56, 40);
    EXPECT_EQ(gpuCompareImages("blending", capture(), expected, 0, &skip), "");
}

// The engine's shaders in the layer's convention: the vertex side passes a constant register as
// the colour, the pixel side scales it by a pixel constant; the alpha test still applies after.
TEST_F(GpuImagesMore, EngineShadersReadTheirConstantRegisters) {
    const std::string vs = "void vsMain() { oPos = vec4(inPosition.xyz, 1.0); oD0 = c[3]; }";
    const std::string ps = "void psMain() { oC0 = vD0 * p[1]; }";
    GpuHold<GpuVertexShader> vertex;
    GpuHold<GpuPixelShader> pixel;
    ASSERT_EQ(device->CreateVertexShader(vs.data(), vs.size(), vertex.out()), kGpuOk) << gpuShaderLog();
    ASSERT_EQ(device->CreatePixelShader(ps.data(), ps.size(), pixel.out()), kGpuOk) << gpuShaderLog();
    const std::string broken = "void vsMain() { oPos = undefinedThing; }";
    GpuHold<GpuVertexShader> refused;
    EXPECT_EQ(device->CreateVertexShader(broken.data(), broken.size(), refused.out()), kGpuErrInvalidCall);
    EXPECT_NE(std::string(gpuShaderLog()).find("undefinedThing"), std::string::npos) << gpuShaderLog();
    float colour[4] = {1.0f, 0.5f, 0.25f, 1.0f}, scale[4] = {0.5f, 1.0f, 1.0f, 1.0f};
    device->SetVertexShaderConstantF(3, colour, 1);
    device->SetPixelShaderConstantF(1, scale, 1);
    device->SetVertexShader(vertex);
    device->SetPixelShader(pixel);
    clear(0xFF000000u);
    const std::uint32_t w = 0xFFFFFFFFu;
    ColorVertex v[6] = {{-1, 1, 0.5f, w}, {0, 1, 0.5f, w}, {0, -1, 0.5f, w},
                        {-1, 1, 0.5f, w}, {0, -1, 0.5f, w}, {-1, -1, 0.5f, w}};
    device->SetFVF(kColorFvf);
    device->BeginScene();
    ASSERT_EQ(device->DrawPrimitiveUP(kGpuPtTriangleList, 2, v, sizeof v[0]), kGpuOk);
    // The same with the fixed-function pixel side: the vertex colour times the texture factor,
    // which the engine's vertex shader does not hand on.
    device->SetPixelShader(nullptr);
    device->SetRenderState(kGpuRsTextureFactor, 0xFF808080u);
    device->SetTextureStageState(0, kGpuTssColorOp, kGpuTopModulate);
    device->SetTextureStageState(0, kGpuTssColorArg1, kGpuTaDiffuse);
    device->SetTextureStageState(0, kGpuTssColorArg2, kGpuTaTFactor);
    device->SetTextureStageState(0, kGpuTssAlphaArg1, kGpuTaDiffuse);  // no texture read
    ColorVertex right[6] = {{0, 1, 0.5f, w}, {1, 1, 0.5f, w}, {1, -1, 0.5f, w},
                            {0, 1, 0.5f, w}, {1, -1, 0.5f, w}, {0, -1, 0.5f, w}};
    ASSERT_EQ(device->DrawPrimitiveUP(kGpuPtTriangleList, 2, right, sizeof right[0]), kGpuOk);
    device->EndScene();
    device->SetVertexShader(nullptr);
    GpuImage expected(kSize, kSize, 0xFF000000u);
    expected.fillRect(0, 0, 32, 64, gpuArgb(1.0f, 0.5f, 0.5f, 0.25f));
    const float half = 128.0f / 255.0f;
    expected.fillRect(32, 0, 64, 64, gpuArgb(1.0f, half, 0.5f * half, 0.25f * half));
    auto skip = std::vector<std::uint8_t>(kSize * kSize, 0);
    for (int y = 0; y < kSize; ++y) skip[y * kSize + 31] = skip[y * kSize + 32] = 1;
    EXPECT_EQ(gpuCompareImages("shaders", capture(), expected, 2, &skip), "");
}

// The same frame with the state cache on and off: the differences reach GL exactly.
// A stage without a texture goes on when none of its operations reads the texture argument: the
// alpha arguments of a disabled alpha operation, or the first argument of SELECTARG2, name it by
// default.
TEST_F(GpuImagesMore, TextureArgumentsThatNoOperationReadsNeedNoTexture) {
    clear(0xFF000000u);
    device->BeginScene();
    device->SetRenderState(kGpuRsTextureFactor, 0xFF2080C0u);
    device->SetTextureStageState(0, kGpuTssColorOp, kGpuTopSelectArg2);
    device->SetTextureStageState(0, kGpuTssColorArg2, kGpuTaTFactor);
    device->SetTextureStageState(0, kGpuTssAlphaOp, kGpuTopSelectArg2);
    device->SetTextureStageState(0, kGpuTssAlphaArg2, kGpuTaDiffuse);
    device->SetTextureStageState(1, kGpuTssColorOp, kGpuTopAdd);
    device->SetTextureStageState(1, kGpuTssColorArg1, kGpuTaDiffuse);
    drawQuad(0, 0, 64, 64, 0xFF202020u);
    device->EndScene();
    GpuImage expected(kSize, kSize, 0xFF40A0E0u);
    EXPECT_EQ(gpuCompareImages("unread-texture-arguments", capture(), expected, 1), "");
}

TEST_F(GpuImagesMore, TheStateCacheSwitchDrawsTheSamePicture) {
    auto frame = [this]() {
        std::uint32_t texels[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
        GpuHold<GpuTexture> tex(texture(2, 2, texels));
        clear(0xFF202020u);
        device->BeginScene();
        for (int i = 0; i < 16; ++i) {
            device->SetTexture(0, (i % 3) ? tex.p : nullptr);
            device->SetRenderState(kGpuRsAlphaBlendEnable, i & 1);
            device->SetRenderState(kGpuRsSrcBlend, (i & 2) ? kGpuBlendOne : kGpuBlendSrcAlpha);
            device->SetRenderState(kGpuRsDestBlend, (i & 4) ? kGpuBlendOne : kGpuBlendInvSrcAlpha);
            device->SetRenderState(kGpuRsTextureFactor, 0x40000000u | static_cast<std::uint32_t>(i * 16));
            device->SetTextureStageState(1, kGpuTssColorOp, (i & 8) ? kGpuTopAdd : kGpuTopDisable);
            device->SetTextureStageState(1, kGpuTssColorArg2, kGpuTaTFactor);
            float x = static_cast<float>((i % 4) * 16), y = static_cast<float>((i / 4) * 16);
            drawQuad(x, y, x + 20, y + 20, 0x80FFFFFFu | static_cast<std::uint32_t>(i * 8) << 8);
        }
        device->EndScene();
        device->SetTexture(0, nullptr);
        return capture();
    };
    expectSameWithoutTheCache("state-cache", frame);
}

// States that shape the generated program, each changed alone between two draws of the same
// vertices, reach the next draw: the picture is the one drawn with the state cache off, where
// every draw looks its program up afresh.
TEST_F(GpuImagesMore, ProgramStatesChangedBetweenDrawsReachTheNextDraw) {
    auto frame = [this]() {
        std::uint32_t texels[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
        GpuHold<GpuTexture> tex(texture(2, 2, texels));
        GpuDevice* d = device;
        const std::function<void()> steps[] = {
            [] {},
            [d] { d->SetRenderState(kGpuRsAlphaTestEnable, 1); },
            [d] { d->SetRenderState(kGpuRsAlphaFunc, kGpuCmpLess); },
            [d] { d->SetRenderState(kGpuRsAlphaTestEnable, 0); },
            [d] { d->SetRenderState(kGpuRsFogEnable, 1); },
            [d] { d->SetRenderState(kGpuRsFogEnable, 0); },
            [d] { d->SetTextureStageState(0, kGpuTssColorOp, kGpuTopAdd); },
            [d] { d->SetTextureStageState(0, kGpuTssColorOp, kGpuTopModulate); },
            [d] { d->SetTexture(0, nullptr); },
            [d, &tex] { d->SetTexture(0, tex.p); },
            // A stage past the end changes, then the end moves past it.
            [d] { d->SetTextureStageState(0, kGpuTssColorOp, kGpuTopDisable); },
            [d] {
                d->SetTextureStageState(1, kGpuTssColorOp, kGpuTopAdd);
                d->SetTextureStageState(1, kGpuTssColorArg1, kGpuTaCurrent);
                d->SetTextureStageState(1, kGpuTssColorArg2, kGpuTaTFactor);
            },
            [d] { d->SetTextureStageState(0, kGpuTssColorOp, kGpuTopModulate); },
            [d] { d->SetTexture(0, nullptr); },
            [d, &tex] { d->SetTexture(0, tex.p); },
            [d] { d->SetTextureStageState(1, kGpuTssColorOp, kGpuTopDisable); },
        };
        clear(0xFF202020u);
        d->SetRenderState(kGpuRsAlphaFunc, kGpuCmpGreater);
        d->SetRenderState(kGpuRsAlphaRef, 0x80);
        d->SetRenderState(kGpuRsFogColor, 0xFF00FF00u);
        d->SetRenderState(kGpuRsTextureFactor, 0xFF004080u);
        d->SetTexture(0, tex);
        d->SetTextureStageState(0, kGpuTssColorOp, kGpuTopModulate);
        d->SetTextureStageState(0, kGpuTssColorArg2, kGpuTaDiffuse);
        d->BeginScene();
        int i = 0;
        for (const auto& step : steps) {
            step();
            float x = static_cast<float>((i % 5) * 12), y = static_cast<float>((i / 5) * 16);
            drawQuad(x, y, x + 12, y + 16, 0x40806040u);
            ++i;
        }
        d->EndScene();
        d->SetTexture(0, nullptr);
        return capture();
    };
    expectSameWithoutTheCache("program-states", frame);
}

// Lights switched on and off and changed in kind between draws of lit vertices reach the next
// draw, also when the states come back to ones drawn before: the picture is the one drawn with the
// state cache off.
TEST_F(GpuImagesMore, LightsChangedBetweenDrawsReachTheNextDraw) {
    auto frame = [this]() {
        GpuDevice* d = device;
        GpuLight sun = {}, lamp = {};
        sun.type = kGpuLightDirectional;
        sun.diffuse = {1.0f, 0.5f, 0.25f, 1.0f};
        sun.direction = {0.0f, 0.0f, 1.0f};
        lamp.type = kGpuLightPoint;
        lamp.diffuse = {0.25f, 0.5f, 1.0f, 1.0f};
        lamp.range = 10.0f;
        lamp.attenuation0 = 1.0f;
        const std::function<void()> steps[] = {
            [d, &sun] {
                d->SetLight(0, &sun);
                d->LightEnable(0, true);
            },
            [d] { d->LightEnable(0, false); },
            [d] { d->LightEnable(0, true); },
            [d, &lamp] { d->SetLight(0, &lamp); },
            [d, &sun] { d->SetLight(0, &sun); },
            [d, &lamp] {
                d->SetLight(1, &lamp);
                d->LightEnable(1, true);
            },
            [d] { d->LightEnable(0, false); },
            [d] { d->SetRenderState(kGpuRsLighting, 0); },
            [d] { d->SetRenderState(kGpuRsLighting, 1); },
            [d] { d->LightEnable(1, false); },
        };
        GpuMaterial m = {};
        m.diffuse = m.ambient = {1.0f, 1.0f, 1.0f, 1.0f};
        d->SetMaterial(&m);
        d->SetRenderState(kGpuRsAmbient, 0xFF202020u);
        d->SetFVF(kLitFvf);
        clear(0xFF000000u);
        d->BeginScene();
        int i = 0;
        for (const auto& step : steps) {
            step();
            // Cells of a quarter of the target's width and height, in clip space.
            float x = -1.0f + 0.5f * static_cast<float>(i % 4) + 0.05f, y = 1.0f - 0.5f * static_cast<float>(i / 4) - 0.05f;
            float w = 0.4f;
            LitVertex v[6] = {{x, y, 0.5f, 0, 0, -1},     {x + w, y, 0.5f, 0, 0, -1}, {x + w, y - w, 0.5f, 0, 0, -1},
                              {x, y, 0.5f, 0, 0, -1},     {x + w, y - w, 0.5f, 0, 0, -1}, {x, y - w, 0.5f, 0, 0, -1}};
            EXPECT_EQ(d->DrawPrimitiveUP(kGpuPtTriangleList, 2, v, sizeof v[0]), kGpuOk);
            ++i;
        }
        d->EndScene();
        return capture();
    };
    expectSameWithoutTheCache("lights", frame);
}

// A reset returns every state to its default, and the first draw after it draws with those: the
// program of the states before the reset is not taken for them.
TEST_F(GpuImagesMore, TheFirstDrawAfterAResetHasTheDefaultStates) {
    auto frame = [this]() {
        device->SetRenderState(kGpuRsTextureFactor, 0xFF00FF00u);
        device->SetTextureStageState(0, kGpuTssColorOp, kGpuTopSelectArg2);
        device->SetTextureStageState(0, kGpuTssColorArg2, kGpuTaTFactor);
        device->SetTextureStageState(0, kGpuTssAlphaOp, kGpuTopSelectArg2);  // reads no texture
        clear(0xFF000000u);
        device->BeginScene();
        drawQuad(8, 8, 40, 40, 0xFFC08040u);
        device->EndScene();
        EXPECT_EQ(capture().at(20, 20), 0xFF00FF00u) << "the texture factor";
        EXPECT_EQ(device->Reset(&params), kGpuOk);
        clear(0xFF000000u);
        device->BeginScene();
        drawQuad(8, 8, 40, 40, 0xFFC08040u);
        device->EndScene();
        GpuImage shot = capture();
        EXPECT_EQ(shot.at(20, 20), 0xFFC08040u) << "the vertex colour, which the default stage passes on";
        return shot;
    };
    expectSameWithoutTheCache("after-reset", frame);
}

// The point size reaches points drawn right after triangles of the same states, and polygons drawn
// as points; the triangles before them stay whole.
TEST_F(GpuImagesMore, PointSizeReachesPointsDrawnAfterTriangles) {
    clear(0xFF000000u);
    device->SetRenderState(kGpuRsPointSize, gpuFloatBits(6.0f));
    device->BeginScene();
    drawQuad(0, 0, 8, 8, 0xFFFFFFFFu);
    RhwVertex point{32.0f, 12.0f, 0.5f, 1.0f, 0xFFFFFFFFu, 0.0f, 0.0f};
    EXPECT_EQ(device->DrawPrimitiveUP(kGpuPtPointList, 1, &point, sizeof point), kGpuOk);
    device->SetRenderState(kGpuRsFillMode, kGpuFillPoint);
    drawQuad(20, 40, 44, 56, 0xFFFFFFFFu);  // its four corners
    device->SetRenderState(kGpuRsFillMode, kGpuFillSolid);
    device->EndScene();
    GpuImage image = capture();
    auto lit = [&](int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) n += (image.at(x, y) & 0xFFFFFF) != 0;
        return n;
    };
    EXPECT_EQ(lit(0, 0, 8, 8), 64);
    EXPECT_EQ(lit(24, 4, 40, 20), 36) << "a point of six pixels across";
    EXPECT_EQ(lit(12, 32, 52, 64), 4 * 36) << "the quad's corners as points";
}

// Raster states, the fog colour and clears between draws of the same vertices: each change
// reaches the next draw, and a clear (which writes every channel and depth inside a scissor of its
// own) leaves the masks and the scissor the draws asked for.
TEST_F(GpuImagesMore, RasterStatesAndClearsBetweenDrawsReachTheNextDraw) {
    auto frame = [this]() {
        GpuDevice* d = device;
        const GpuRect corner{0, 0, 8, 8}, band{0, 20, 64, 44};
        const std::function<void()> steps[] = {
            [] {},
            [d] { d->SetRenderState(kGpuRsColorWriteEnable, 1u << 2); },  // red only
            [d, corner] { d->Clear(1, &corner, kGpuClearTarget, 0xFF0000FFu, 1.0f, 0); },
            [] {},
            [d] { d->SetRenderState(kGpuRsColorWriteEnable, 0xF); },
            [d, band] {
                d->SetScissorRect(&band);
                d->SetRenderState(kGpuRsScissorTestEnable, 1);
            },
            [d] { d->Clear(0, nullptr, kGpuClearZBuffer, 0, 1.0f, 0); },
            [d] { d->SetRenderState(kGpuRsScissorTestEnable, 0); },
            [d] { d->Clear(0, nullptr, kGpuClearZBuffer, 0, 1.0f, 0); },
            [d] {
                d->SetRenderState(kGpuRsAlphaBlendEnable, 1);
                d->SetRenderState(kGpuRsSrcBlend, kGpuBlendOne);
                d->SetRenderState(kGpuRsDestBlend, kGpuBlendOne);
            },
            [d] { d->SetRenderState(kGpuRsBlendOp, kGpuBlendOpRevSubtract); },
            [d] { d->SetRenderState(kGpuRsAlphaBlendEnable, 0); },
            [d] { d->SetRenderState(kGpuRsFogEnable, 1); },
            [d] { d->SetRenderState(kGpuRsFogColor, 0xFFFF00FFu); },
            [d] { d->SetRenderState(kGpuRsFogEnable, 0); },
            [d] { d->SetRenderState(kGpuRsZFunc, kGpuCmpNever); },
            [d] { d->SetRenderState(kGpuRsZFunc, kGpuCmpAlways); },
            [d] {
                GpuViewport v{0, 0, 32, 32, 0.0f, 1.0f};
                d->SetViewport(&v);
            },
        };
        clear(0xFF202020u);
        d->SetRenderState(kGpuRsFogColor, 0xFF00FF00u);
        d->BeginScene();
        int i = 0;
        for (const auto& step : steps) {
            step();
            float x = static_cast<float>((i % 6) * 10), y = static_cast<float>((i / 6) * 20);
            drawQuad(x, y, x + 10, y + 20, 0x80806040u | static_cast<std::uint32_t>(i * 9) << 16);
            ++i;
        }
        d->EndScene();
        return capture();
    };
    expectSameWithoutTheCache("raster-states", frame);
}

}  // namespace

namespace {

// A point light lights the vertices within its range, weakened by its attenuation, and the colour
// between them is interpolated; beyond the range only the ambient is left. The four corners of the
// quad lie at the same distance from the light, so the whole quad has their colour.
TEST_F(GpuImagesMore, PointLightsReachAsFarAsTheirRange) {
    const float d = std::sqrt(0.2f * 0.2f * 2 + 0.5f * 0.5f), facing = 0.5f / d;
    struct Case {
        float range, attenuation1;
        float lit;  // the diffuse factor at the corners
    } cases[] = {{0.4f, 0.0f, 0.0f}, {1.0f, 0.0f, facing}, {1.0f, 2.0f, facing / (1.0f + 2.0f * d)}};
    GpuMaterial m = {};
    m.diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
    m.ambient = {1.0f, 1.0f, 1.0f, 1.0f};
    device->SetMaterial(&m);
    device->SetRenderState(kGpuRsAmbient, 0xFF101010u);
    const float s = 0.2f;
    LitVertex v[6] = {{-s, s, 0.5f, 0, 0, -1}, {s, s, 0.5f, 0, 0, -1}, {s, -s, 0.5f, 0, 0, -1},
                      {-s, s, 0.5f, 0, 0, -1}, {s, -s, 0.5f, 0, 0, -1}, {-s, -s, 0.5f, 0, 0, -1}};
    for (const Case& c : cases) {
        GpuLight lamp = {};
        lamp.type = kGpuLightPoint;
        lamp.diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
        lamp.range = c.range;
        lamp.attenuation0 = 1.0f;
        lamp.attenuation1 = c.attenuation1;
        ASSERT_EQ(device->SetLight(0, &lamp), kGpuOk);
        device->LightEnable(0, true);
        clear(0xFF000000u);
        device->SetFVF(kLitFvf);
        device->BeginScene();
        ASSERT_EQ(device->DrawPrimitiveUP(kGpuPtTriangleList, 2, v, sizeof v[0]), kGpuOk);
        device->EndScene();
        GpuImage shot = capture();
        float level = 16.0f / 255.0f + c.lit;
        GpuImage expected(4, 4, gpuArgb(1.0f, level, level, level)), centre(4, 4, 0);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) centre.at(x, y) = shot.at(30 + x, 30 + y);
        EXPECT_EQ(gpuCompareImages("point-light", centre, expected, 3), "") << "range " << c.range;
    }
}

}  // namespace

#include <thread>

namespace {

// A managed texture of a device made for several threads is filled on another thread (as a movie
// fills its frames) while the device's thread draws it: every draw takes a whole frame, and the
// last one drawn is the last one filled.
using GpuThreads = GlDeviceTest;

TEST_F(GpuThreads, AManagedTextureFilledOnAnotherThreadDraws) {
    GpuHold<GpuTexture> tex;
    ASSERT_EQ(device->CreateTexture(16, 16, 1, 0, kGpuFmtX8R8G8B8, kGpuPoolManaged, tex.out()), kGpuOk);
    device->SetTexture(0, tex);
    const int frames = 200;
    std::thread filler([&tex] {
        for (int i = 1; i <= frames; ++i) {
            GpuLockedRect r;
            if (tex->LockRect(0, &r, nullptr, 0) != kGpuOk) continue;
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x)
                    static_cast<std::uint32_t*>(r.bits)[y * 16 + x] = static_cast<std::uint32_t>(i) * 0x010101u;
            tex->UnlockRect(0);
        }
    });
    for (int i = 0; i < frames; ++i) {
        device->BeginScene();
        drawQuad(0, 0, 16, 16, 0xFFFFFFFFu);
        device->EndScene();
    }
    filler.join();
    clear(0xFF000000u);
    device->BeginScene();
    drawQuad(0, 0, 16, 16, 0xFFFFFFFFu);
    device->EndScene();
    GpuImage shot = capture();
    EXPECT_EQ(shot.at(5, 5), 0xFF000000u | static_cast<std::uint32_t>(frames) * 0x010101u);
    device->SetTexture(0, nullptr);
}

}  // namespace

namespace {

// A cube texture is looked up by direction: each axis reaches the face of its name.
TEST_F(GpuImagesMore, CubeTexturesAnswerByDirection) {
    GpuHold<GpuCubeTexture> cube;
    ASSERT_EQ(device->CreateCubeTexture(2, 1, 0, kGpuFmtA8R8G8B8, kGpuPoolManaged, cube.out()), kGpuOk);
    const std::uint32_t faces[6] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u, 0xFF00FFFFu, 0xFFFF00FFu};
    for (std::uint32_t f = 0; f < 6; ++f) {
        GpuLockedRect r;
        ASSERT_EQ(cube->LockRect(static_cast<GpuCubeFace>(f), 0, &r, nullptr, 0), kGpuOk);
        for (int i = 0; i < 4; ++i) static_cast<std::uint32_t*>(r.bits)[(i / 2) * (r.pitch / 4) + i % 2] = faces[f];
        cube->UnlockRect(static_cast<GpuCubeFace>(f), 0);
    }
    struct Vertex {
        float x, y, z, rhw;
        float s, t, r;
    };
    const float dirs[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    device->SetTexture(0, cube);
    device->SetFVF(kGpuFvfXyzRhw | gpuFvfTex(1) | gpuFvfTexCoordSize3(0));
    clear(0xFF000000u);
    device->BeginScene();
    for (int f = 0; f < 6; ++f) {
        float x0 = static_cast<float>(f * 8) - 0.5f, x1 = x0 + 8.0f;
        const float* d = dirs[f];
        Vertex q[4] = {{x0, -0.5f, 0.5f, 1, d[0], d[1], d[2]}, {x1, -0.5f, 0.5f, 1, d[0], d[1], d[2]},
                       {x0, 7.5f, 0.5f, 1, d[0], d[1], d[2]}, {x1, 7.5f, 0.5f, 1, d[0], d[1], d[2]}};
        ASSERT_EQ(device->DrawPrimitiveUP(kGpuPtTriangleStrip, 2, q, sizeof q[0]), kGpuOk);
    }
    device->EndScene();
    device->SetTexture(0, nullptr);
    GpuImage expected(kSize, kSize, 0xFF000000u);
    for (int f = 0; f < 6; ++f) expected.fillRect(f * 8, 0, f * 8 + 8, 8, faces[f]);
    EXPECT_EQ(gpuCompareImages("cube", capture(), expected, 0), "");
}

// A windowed device reset to a back buffer of another size draws and captures at that size, and
// a reset with no size takes the window's again.
TEST_F(GpuImagesMore, AResetChangesTheBackBufferSize) {
    params.backBufferWidth = 32;
    params.backBufferHeight = 16;
    ASSERT_EQ(device->Reset(&params), kGpuOk);
    GpuViewport v;
    device->GetViewport(&v);
    EXPECT_EQ(v.width, 32u);
    EXPECT_EQ(v.height, 16u);
    device->Clear(0, nullptr, kGpuClearTarget, 0xFF123456u, 1.0f, 0);
    ASSERT_EQ(device->Present(), kGpuOk);
    GpuHold<GpuSurface> shot;
    ASSERT_EQ(device->CreateOffscreenPlainSurface(32, 16, kGpuFmtA8R8G8B8, kGpuPoolSystemMem, shot.out()), kGpuOk);
    ASSERT_EQ(device->GetFrontBufferData(shot), kGpuOk);
    GpuLockedRect r;
    ASSERT_EQ(shot->LockRect(&r, nullptr, kGpuLockReadOnly), kGpuOk);
    EXPECT_EQ(static_cast<const std::uint32_t*>(r.bits)[15 * (r.pitch / 4) + 31], 0xFF123456u);
    shot->UnlockRect();
    params.backBufferWidth = params.backBufferHeight = 0;
    ASSERT_EQ(device->Reset(&params), kGpuOk);
    EXPECT_EQ(params.backBufferWidth, static_cast<std::uint32_t>(kSize));
    clear(0xFF654321u);
    GpuImage expected(kSize, kSize, 0xFF654321u);
    EXPECT_EQ(gpuCompareImages("reset-size", capture(), expected, 0), "");
}

}  // namespace
