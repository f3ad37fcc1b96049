// One object of each material family drawn through OpenGL on llvmpipe, read back and compared with
// the picture the family's program gives, worked out here. A mismatch writes
// "<name>.actual.ppm" and "<name>.expected.ppm" beside the test.
#include "material_fixture.h"

#include "platform/gpu/gpu_image.h"
#include "render/device/materials/material_shadow.h"

#include <cmath>
#include <cstring>
#include <numbers>

namespace {
constexpr int kSize = 64;
constexpr std::uint32_t kBackground = 0xFF808080;

struct Vertex {
    float x, y, z, nx, ny, nz;
    std::uint32_t diffuse, specular;
    float u0, v0, u1, v1;
};
constexpr std::uint32_t kFormat = kGpuFvfXyz | kGpuFvfNormal | kGpuFvfDiffuse | kGpuFvfSpecular | gpuFvfTex(2);

class MaterialImages : public MaterialTest {
protected:
    void SetUp() override {
        MaterialTest::SetUp();
        open(kSize, kSize, 32, true, GpuSystemOptions{});
        quad = low->CreateVertexBuffer(6, kFormat, 0);
        // A camera at the origin looking down -z with a 90 degree view: the square of 10 x 10
        // at z = -10 covers the middle of the target, pixels 16 to 48 each way.
        low->SetNearPlane(1.0f);
        low->SetFarPlane(100.0f);
        low->SetPerspective(std::numbers::pi_v<float> / 2, 1.0f);
        Matrix44 m;
        m.setIdentity();
        low->SetViewMatrix(m, &m);
        low->SetWorldMatrix(m);
        // One white light along the view, onto the square's face.
        sun = LightRecord{};
        sun.light.type = kGpuLightDirectional;
        sun.light.diffuse = sun.light.specular = GpuColorValue{1, 1, 1, 1};
        sun.light.direction = GpuVector{0, 0, -1};
        sun.light.range = 1000;
        sun.intensity = 1;
        low->SetLights(&sun, 1);
        low->SetActiveLights(kActive, 1);
        low->SetLighting(true, true);
    }
    void TearDown() override {
        delete quad;
        MaterialTest::TearDown();
    }

    void fill(std::uint32_t diffuse, std::uint32_t specular) {
        void* p = nullptr;
        ASSERT_TRUE(quad->LockWhole(&p, 0));
        // Clockwise as the window shows them: top left, bottom left, top right; then the other half.
        const Vertex tl{-5, 5, -10, 0, 0, 1, diffuse, specular, 0, 0, 0, 0};
        const Vertex tr{5, 5, -10, 0, 0, 1, diffuse, specular, 1, 0, 1, 0};
        const Vertex bl{-5, -5, -10, 0, 0, 1, diffuse, specular, 0, 1, 0, 1};
        const Vertex br{5, -5, -10, 0, 0, 1, diffuse, specular, 1, 1, 1, 1};
        const Vertex v[6] = {tl, bl, tr, tr, bl, br};
        std::memcpy(p, v, sizeof v);
        quad->Unlock();
    }

    // Draws the square with the material in the mode over the background and shows it.
    GpuImage draw(CMaterial* m, int mode, std::uint32_t diffuse = 0xFFFFFFFF, std::uint32_t specular = 0) {
        fill(diffuse, specular);
        EXPECT_EQ(low->BeginFrame(), 1);
        low->Clear(true, true, kBackground);
        low->SetLighting(true, false);  // the frame begins unlit; the views light what they draw
        GeometryRange range;
        range.vertices = quad;
        range.vertexCount = 6;
        range.primitiveCount = 2;
        EXPECT_GT(low->DrawWithMaterial(&range, m, mode), 0);
        low->EndFrame();
        m->Delete(1);
        EXPECT_EQ(low->Present(), kGpuOk);
        GpuImage image(kSize, kSize, 0);
        GpuSurface* s = nullptr;
        EXPECT_EQ(device()->CreateOffscreenPlainSurface(kSize, kSize, kGpuFmtA8R8G8B8, kGpuPoolSystemMem, &s), kGpuOk);
        EXPECT_EQ(device()->GetFrontBufferData(s), kGpuOk);
        GpuLockedRect r;
        if (s->LockRect(&r, nullptr, kGpuLockReadOnly) == kGpuOk) {
            for (int y = 0; y < kSize; ++y)
                std::memcpy(&image.at(0, y), static_cast<const std::uint8_t*>(r.bits) + y * r.pitch, kSize * 4);
            s->UnlockRect();
        }
        s->Release();
        return image;
    }

    // The background with the square in one colour, and the square's edges left out of the
    // comparison.
    std::string compare(const char* name, const GpuImage& actual, std::uint32_t inside) {
        GpuImage expected(kSize, kSize, kBackground);
        expected.fillRect(16, 16, 48, 48, inside);
        return gpuCompareImages(name, actual, expected, 3, &skip);
    }

    Texture* solid(std::uint32_t argb) { return texture(argb); }
    void bind(CMaterial* m, std::uint32_t tag, Texture* t) {
        MaterialParam* p = m->FindParam(tag);
        ASSERT_NE(p, nullptr);
        p->value[0] = t->handle();
    }

    static constexpr std::int32_t kActive[1] = {0};
    LightRecord sun;
    VertexBuffer* quad = nullptr;
    std::vector<std::uint8_t> skip = edges();

    static std::vector<std::uint8_t> edges() {
        std::vector<std::uint8_t> s(kSize * kSize, 0);
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                bool nearX = x >= 15 && x <= 16, farX = x >= 47 && x <= 48;
                bool nearY = y >= 15 && y <= 16, farY = y >= 47 && y <= 48;
                if (nearX || farX || nearY || farY) s[y * kSize + x] = 1;
            }
        return s;
    }
};

// Every family in one device: its creation on llvmpipe compiles the fixed-function programs once.
TEST_F(MaterialImages, OneObjectOfEveryFamily) {
    CMaterial* m = nullptr;
    // Textured: the base texture, lit white.
    m = low->CreateMaterial(0, nullptr, 0, 0);
    bind(m, MP_TEX_BASE, solid(0xFF4080C0));
    EXPECT_EQ(compare("material-textured", draw(m, 0), 0xFF4080C0), "");

    // Vertex colour: prelit, the two vertex colours multiplied.
    m = low->CreateMaterial(48, nullptr, 0, MCF_PRELIT);
    EXPECT_EQ(compare("material-vertex-colour", draw(m, 3, 0xFF808080, 0xFFFF8040), gpuArgb(1, 0.502f, 0.251f, 0.125f)), "");

    // Specular: a dark grey lit colour plus a specular colour that power 0 spreads evenly.
    MaterialParam specular[] = {MaterialParam::Color(MP_DIFFUSE, 0.25f, 0.25f, 0.25f, 1),
                                MaterialParam::Color(MP_SPECULAR, 0.5f, 0.25f, 0.0f, 1),
                                MaterialParam::Float(MP_SPECULAR_POWER, 0.0f)};
    m = low->CreateMaterial(49, specular, 3, 0);
    EXPECT_EQ(compare("material-specular", draw(m, 0), gpuArgb(1, 0.75f, 0.5f, 0.25f)), "");

    // Sphere map: the lit colour plus the environment times the reflectivity.
    MaterialParam sphere[] = {MaterialParam::Color(MP_DIFFUSE, 0.25f, 0.25f, 0.25f, 1)};
    m = low->CreateMaterial(50, sphere, 1, 0);
    bind(m, MP_TEX_ENVIRONMENT, solid(0xFF8080FF));
    const float r = 127.0f / 255.0f;
    EXPECT_EQ(compare("material-spheremap", draw(m, 0), gpuArgb(1, 0.25f + 0.502f * r, 0.25f + 0.502f * r, 0.25f + r)), "");

    // Masked: where the second texture is clear, the base and the reflection; where it is opaque,
    // the second alone.
    MaterialParam masked[] = {MaterialParam::Color(MP_SPECULAR, 0, 0, 0, 1)};
    m = low->CreateMaterial(21, masked, 1, 0);
    bind(m, MP_TEX_BASE, solid(0xFF404040));
    bind(m, MP_TEX_ENVIRONMENT, solid(0xFF808080));
    Texture* half = low->CreateTexture(4, 4, 1, 3);
    std::uint32_t texels[16];
    for (int i = 0; i < 16; ++i) texels[i] = (i % 4) < 2 ? 0x00000000u : 0xFFC00000u;
    half->LoadLevelFromMemory(0, texels);
    textures.push_back(half);
    bind(m, MP_TEX_SECOND, half);
    m->FindParam(MP_TEX_SECOND)->value[1] = 0;  // clamped: no texel of the far edge filters in
    GpuImage image = draw(m, 0);
    GpuImage expected(kSize, kSize, kBackground);
    expected.fillRect(16, 16, 32, 48, gpuArgb(1, 0.251f + 0.502f * r, 0.251f + 0.502f * r, 0.251f + 0.502f * r));
    expected.fillRect(32, 16, 48, 48, 0xFFC00000);
    std::vector<std::uint8_t> maskSkip = skip;
    for (int y = 0; y < kSize; ++y)
        for (int x = 26; x < 38; ++x) maskSkip[y * kSize + x] = 1;  // the filtered step between them
    EXPECT_EQ(gpuCompareImages("material-masked", image, expected, 3, &maskSkip), "");

    // Bump: the base texture lit per pixel by the sun along the view, from a normal map tilted
    // 0.6 towards x; the tilt grows with the bump scale, and at scale 0 the map is flat.
    const std::uint32_t tilted = 0xFFCC80E6;  // (0.6, 0.0, 0.8) around 0.5
    auto bumped = [&](float scale) {
        MaterialParam p = MaterialParam::Float(MP_BUMP_SCALE, scale);
        CMaterial* b = low->CreateMaterial(24, &p, 1, 0);
        EXPECT_EQ(b->kind, 24);
        bind(b, MP_TEX_BASE, solid(0xFF4080C0));
        bind(b, MP_TEX_NORMAL, solid(tilted));
        return b;
    };
    auto unit = [](std::uint32_t argb, int shift) { return ((argb >> shift) & 0xFF) / 255.0f * 2.0f - 1.0f; };
    const float nx = unit(tilted, 16), ny = unit(tilted, 8), nz = unit(tilted, 0);
    for (float scale : {1.0f, 0.0f}) {
        float x = nx * scale, y = ny * scale;
        float lit = nz / std::sqrt(x * x + y * y + nz * nz);
        std::uint32_t lit4080C0 = gpuArgb(1, 0x40 / 255.0f * lit, 0x80 / 255.0f * lit, 0xC0 / 255.0f * lit);
        std::string name = scale > 0 ? "material-bump" : "material-bump-flat";
        EXPECT_EQ(compare(name.c_str(), draw(bumped(scale), 0), lit4080C0), "") << scale;
    }

    // Projected light: a dynamic point light in front of the square adds white.
    LightRecord lamp{};
    lamp.light.type = static_cast<GpuLightType>(4);
    lamp.light.diffuse = GpuColorValue{1, 1, 1, 1};
    lamp.light.position = GpuVector{0, 0, -5};
    lamp.light.range = 50;
    lamp.light.attenuation0 = 1;
    lamp.intensity = 1;
    lamp.attenuationV = lamp.attenuationH = solid(0xFFFFFFFF);
    LightRecord lights[2] = {sun, lamp};
    const std::int32_t active[2] = {0, 1};
    low->SetLights(lights, 2);
    low->SetActiveLights(active, 2);
    m = low->CreateMaterial(kKindProjectedLights, nullptr, 0, 0);
    EXPECT_EQ(compare("material-projected-light", draw(m, 0, 0xFF000000), 0xFFFFFFFF), "");
    low->SetLights(&sun, 1);
    low->SetActiveLights(kActive, 1);

    // Decal: the frame times the decal's texture.
    MaterialParam decal[] = {MaterialParam::Color(MP_DIFFUSE, 1, 1, 1, 1)};
    m = low->CreateMaterial(kKindProjectedDecal, decal, 1, 0);
    bind(m, MP_TEX_BASE, solid(0xFFFF8040));
    EXPECT_EQ(compare("material-decal", draw(m, 0), gpuArgb(1, 0.502f, 0.251f, 0.125f)), "");
    device()->SetRenderState(kGpuRsZWriteEnable, 1);

    // Shadow: the frame times one minus the camera's target, where the ramp is full.
    MaterialShadowState& s = materialShadowState();
    s = MaterialShadowState{};
    s.cameraTarget = solid(0xFF808080);
    s.cameraScale = 100;
    s.cameraCentre[1] = 80;  // u = 0.3 over the square: the ramp's full quarter
    m = low->CreateMaterial(kKindProjectedShadowTexture, nullptr, 0, 0);
    EXPECT_EQ(compare("material-shadow", draw(m, 0), gpuArgb(1, 0.251f, 0.251f, 0.251f)), "");
    s = MaterialShadowState{};
}
}  // namespace
