// What the device layer draws, through OpenGL on llvmpipe, read back and compared with pictures
// made here. A mismatch writes "<name>.actual.ppm" and "<name>.expected.ppm" into the test's folder.
#include "device_fixture.h"

#include "platform/gpu/gpu_image.h"

#include <cmath>
#include <cstring>
#include <numbers>

namespace {
constexpr int kSize = 64;

struct ScreenVertex {
    float x, y, z, rhw;
    std::uint32_t colour;
    float u, v;
};
constexpr std::uint32_t kScreenFormat = kGpuFvfXyzRhw | kGpuFvfDiffuse | gpuFvfTex(1);

struct NormalVertex {
    float x, y, z, nx, ny, nz;
};
constexpr std::uint32_t kNormalFormat = kGpuFvfXyz | kGpuFvfNormal;

// The pixels a shape's edge may or may not cover: a one-pixel band around a rectangle.
std::vector<std::uint8_t> edgesOf(int x0, int y0, int x1, int y1) {
    std::vector<std::uint8_t> skip(static_cast<std::size_t>(kSize) * kSize, 0);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            bool nearX = (x >= x0 - 1 && x <= x0) || (x >= x1 - 1 && x <= x1);
            bool nearY = (y >= y0 - 1 && y <= y0) || (y >= y1 - 1 && y <= y1);
            bool inX = x >= x0 - 1 && x <= x1, inY = y >= y0 - 1 && y <= y1;
            if ((nearX && inY) || (nearY && inX)) skip[static_cast<std::size_t>(y) * kSize + x] = 1;
        }
    return skip;
}

Matrix44 identity() {
    Matrix44 m;
    m.setIdentity();
    return m;
}

class DeviceImages : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        open(kSize, kSize, 32, true, GpuSystemOptions{});
        quads = low->CreateVertexBuffer(64, kScreenFormat, kBufferDynamic);
    }
    void TearDown() override {
        delete quads;
        DeviceTest::TearDown();
    }

    // What the window shows after the device layer presents.
    GpuImage capture() {
        EXPECT_EQ(low->Present(), kGpuOk);
        return gpuCaptureFront(device(), kSize, kSize);
    }

    // A pre-transformed quad over the pixels [x0, x1) x [y0, y1), appended to a dynamic buffer and
    // drawn through the shared quad indices, as the drawers draw.
    void drawQuad(float x0, float y0, float x1, float y1, std::uint32_t colour) {
        void* p = nullptr;
        ASSERT_TRUE(quads->LockAppend(4, &p, 0));
        // Down the left edge, then the right: the quad indices make both triangles clockwise
        // as the window shows them, which the device layer's culling keeps.
        const ScreenVertex q[4] = {{x0 - 0.5f, y0 - 0.5f, 0.5f, 1.0f, colour, 0.0f, 0.0f},
                                   {x0 - 0.5f, y1 - 0.5f, 0.5f, 1.0f, colour, 0.0f, 1.0f},
                                   {x1 - 0.5f, y0 - 0.5f, 0.5f, 1.0f, colour, 1.0f, 0.0f},
                                   {x1 - 0.5f, y1 - 0.5f, 0.5f, 1.0f, colour, 1.0f, 1.0f}};
        std::memcpy(p, q, sizeof q);
        quads->Unlock();
        GeometryRange range;
        range.vertices = quads;
        range.indices = low->QuadIndexBuffer();
        range.vertexCount = 4;
        range.primitiveCount = 2;
        range.baseVertex = -4;  // the appended vertices end at the append position
        low->DrawGeometry(&range);
    }

    // The diffuse colour through stage 0 with the texture factor's alpha, as an untextured
    // material draws.
    void untextured() {
        device()->SetTextureStageState(0, kGpuTssColorOp, kGpuTopSelectArg1);
        device()->SetTextureStageState(0, kGpuTssColorArg1, kGpuTaDiffuse);
        device()->SetTextureStageState(0, kGpuTssAlphaArg1, kGpuTaDiffuse);
    }

    // A camera at the origin looking down -z with a 90 degree view: a square at z = -10 covering
    // x and y from -10 to 10 fills the target.
    void camera() {
        low->SetNearPlane(1.0f);
        low->SetFarPlane(100.0f);
        low->SetPerspective(std::numbers::pi_v<float> / 2, 1.0f);
        Matrix44 view = identity();
        low->SetViewMatrix(view, &view);
    }

    // A static buffer of two squares of 10 x 10 render units at z = -10: the left one at x -10..0,
    // the right one at 0..10, both from y 0 to 10 (the top half), with the given normals.
    void drawSquares(float leftNormalZ, float rightNormalX) {
        VertexBuffer* vb = low->CreateVertexBuffer(8, kNormalFormat, 0);
        IndexBuffer* ib = low->CreateIndexBuffer(4, 0);
        void* p = nullptr;
        ASSERT_TRUE(vb->LockWhole(&p, 0));
        const NormalVertex v[8] = {
            {-10, 10, -10, 0, 0, leftNormalZ}, {0, 10, -10, 0, 0, leftNormalZ},
            {-10, 0, -10, 0, 0, leftNormalZ},  {0, 0, -10, 0, 0, leftNormalZ},
            {0, 10, -10, rightNormalX, 0, 0},  {10, 10, -10, rightNormalX, 0, 0},
            {0, 0, -10, rightNormalX, 0, 0},   {10, 0, -10, rightNormalX, 0, 0},
        };
        std::memcpy(p, v, sizeof v);
        vb->Unlock();
        ASSERT_TRUE(ib->Lock(0, 12, &p, 0));
        // Clockwise as the window shows them: the front faces under the clockwise culling of
        // the device layer's right-handed projection.
        const std::uint16_t index[12] = {0, 2, 1, 1, 2, 3, 4, 6, 5, 5, 6, 7};
        std::memcpy(p, index, sizeof index);
        ib->Unlock();
        GeometryRange range;
        range.vertices = vb;
        range.indices = ib;
        range.vertexCount = 8;
        range.primitiveCount = 4;
        low->DrawGeometry(&range);
        delete vb;
        delete ib;
    }

    VertexBuffer* quads = nullptr;
};
}  // namespace

TEST_F(DeviceImages, ClearsFillTheTargetAndTheViewport) {
    ASSERT_EQ(low->BeginFrame(), 1);
    low->Clear(true, true, 0xFF336699u);
    low->SetViewport(ViewportRect{16, 8, 16, 24});
    low->Clear(true, false, 0xFFFF0000u);
    low->SetViewport(ViewportRect{0, 0, kSize, kSize});
    low->EndFrame();
    GpuImage expected(kSize, kSize, 0xFF336699u);
    expected.fillRect(16, 8, 32, 32, 0xFFFF0000u);
    EXPECT_EQ(gpuCompareImages("device-clears", capture(), expected, 0), "");
}

TEST_F(DeviceImages, PreTransformedQuadsThroughTheQuadIndices) {
    ASSERT_EQ(low->BeginFrame(), 1);
    low->Clear(true, true, 0xFF000000u);
    untextured();
    drawQuad(8, 4, 24, 12, 0xFF00FF00u);
    drawQuad(40, 40, 41, 41, 0xFFFFFFFFu);
    drawQuad(0, 60, 64, 64, 0xFF0000FFu);
    low->EndFrame();
    GpuImage expected(kSize, kSize, 0xFF000000u);
    expected.fillRect(8, 4, 24, 12, 0xFF00FF00u);
    expected.at(40, 40) = 0xFFFFFFFFu;
    expected.fillRect(0, 60, 64, 64, 0xFF0000FFu);
    EXPECT_EQ(gpuCompareImages("device-quads", capture(), expected, 0), "");
}

// The squares through the world, view and projection; the left one faces a directional light,
// the right one stands across it and takes only the ambient light.
TEST_F(DeviceImages, TransformedAndLitTriangles) {
    ASSERT_EQ(low->BeginFrame(), 1);
    low->Clear(true, true, 0xFF000000u);
    camera();
    low->SetWorldMatrix(identity());
    LightRecord sun{};
    sun.light.type = kGpuLightDirectional;
    sun.light.diffuse = GpuColorValue{0.75f, 0.5f, 0.25f, 1.0f};
    sun.light.direction = GpuVector{0.0f, 0.0f, -1.0f};
    sun.light.range = 1000.0f;
    sun.intensity = 1.0f;
    low->SetLights(&sun, 1);
    const std::int32_t active = 0;
    low->SetActiveLights(&active, 1);
    low->SetLighting(true, false);
    low->SetAmbient(0xFF202020u);
    drawSquares(1.0f, 1.0f);
    // The world matrix moves the squares down into the bottom half.
    Matrix44 down = identity();
    down.at(3, 1) = -10.0f;
    low->SetWorldMatrix(down);
    low->SetLighting(false, false);
    drawSquares(1.0f, 1.0f);
    low->EndFrame();
    const float ambient = 32.0f / 255.0f;
    GpuImage expected(kSize, kSize, 0xFF000000u);
    expected.fillRect(0, 0, 32, 32, gpuArgb(1.0f, ambient + 0.75f, ambient + 0.5f, ambient + 0.25f));
    expected.fillRect(32, 0, 64, 32, gpuArgb(1.0f, ambient, ambient, ambient));
    // Unlit, the material's white.
    expected.fillRect(0, 32, 64, 64, 0xFFFFFFFFu);
    auto skip = edgesOf(0, 0, 64, 64);
    for (int y = 0; y < kSize; ++y) skip[y * kSize + 31] = skip[y * kSize + 32] = 1;
    for (int x = 0; x < kSize; ++x) skip[31 * kSize + x] = skip[32 * kSize + x] = 1;
    EXPECT_EQ(gpuCompareImages("device-lit", capture(), expected, 2, &skip), "");
}

TEST_F(DeviceImages, CulledWindingIsNotDrawn) {
    ASSERT_EQ(low->BeginFrame(), 1);
    low->Clear(true, true, 0xFF000000u);
    camera();
    low->SetWorldMatrix(identity());
    Matrix44 mirror = identity();
    mirror.at(0, 0) = -1.0f;  // turns both squares' winding
    low->SetWorldMatrix(mirror);
    drawSquares(1.0f, 1.0f);
    low->EndFrame();
    EXPECT_EQ(gpuCompareImages("device-culled", capture(), GpuImage(kSize, kSize, 0xFF000000u), 0), "");
}

// Linear fog from 0 to 20 units in front of the camera: a square 10 units away is half fog.
TEST_F(DeviceImages, FogMixesByDistance) {
    ASSERT_EQ(low->BeginFrame(), 1);
    low->Clear(true, true, 0xFF000000u);
    camera();
    low->SetWorldMatrix(identity());
    low->SetFog(FogRecord{1, 0.0f, 20.0f, 0xFF0000FFu});
    drawSquares(1.0f, 1.0f);
    low->SetFog(FogRecord{0, 0.0f, 20.0f, 0xFF0000FFu});
    Matrix44 down = identity();
    down.at(3, 1) = -10.0f;
    low->SetWorldMatrix(down);
    drawSquares(1.0f, 1.0f);
    low->EndFrame();
    GpuImage expected(kSize, kSize, 0xFF000000u);
    expected.fillRect(0, 0, 64, 32, gpuArgb(1.0f, 0.5f, 0.5f, 1.0f));
    expected.fillRect(0, 32, 64, 64, 0xFFFFFFFFu);
    auto skip = edgesOf(0, 0, 64, 64);
    for (int x = 0; x < kSize; ++x) skip[31 * kSize + x] = skip[32 * kSize + x] = 1;
    EXPECT_EQ(gpuCompareImages("device-fog", capture(), expected, 2, &skip), "");
}

// The alpha kind blends by the texture factor's alpha, as the materials set it, and its alpha test
// drops texels of alpha 4 or less.
TEST_F(DeviceImages, AlphaBlendAndAlphaTest) {
    const std::uint32_t texels[2] = {0x04FFFFFFu, 0xFFFFFFFFu};
    GpuTexture* texture = nullptr;
    ASSERT_EQ(device()->CreateTexture(2, 1, 1, 0, kGpuFmtA8R8G8B8, kGpuPoolManaged, &texture), kGpuOk);
    GpuLockedRect r;
    ASSERT_EQ(texture->LockRect(0, &r, nullptr, 0), kGpuOk);
    std::memcpy(r.bits, texels, sizeof texels);
    texture->UnlockRect(0);

    ASSERT_EQ(low->BeginFrame(), 1);
    low->Clear(true, true, 0xFF0000FFu);
    low->SetBlendMode(2, 1);
    untextured();
    device()->SetRenderState(kGpuRsTextureFactor, 0x80FFFFFFu);
    drawQuad(0, 0, 32, 64, 0xFFFF0000u);
    device()->SetRenderState(kGpuRsTextureFactor, 0xFFFFFFFFu);
    device()->SetTexture(0, texture);
    device()->SetSamplerState(0, kGpuSampMinFilter, kGpuTexfPoint);
    device()->SetSamplerState(0, kGpuSampMagFilter, kGpuTexfPoint);
    device()->SetTextureStageState(0, kGpuTssColorOp, kGpuTopSelectArg1);
    device()->SetTextureStageState(0, kGpuTssColorArg1, kGpuTaTexture);
    device()->SetTextureStageState(0, kGpuTssAlphaArg1, kGpuTaTexture);
    drawQuad(32, 0, 64, 64, 0xFFFFFFFFu);
    low->ResetBlend();
    device()->SetTexture(0, nullptr);
    low->EndFrame();
    texture->Release();
    GpuImage expected(kSize, kSize, 0xFF0000FFu);
    const float a = 128.0f / 255.0f;
    expected.fillRect(0, 0, 32, 64, gpuArgb(1.0f, a, 0.0f, 1.0f - a));
    expected.fillRect(48, 0, 64, 64, 0xFFFFFFFFu);
    EXPECT_EQ(gpuCompareImages("device-alpha", capture(), expected, 1), "");
}

// Three stages: the neutral texture times the vertex colour, a texture added, and the texture
// factor modulated twice over.
TEST_F(DeviceImages, TextureStageChain) {
    std::uint32_t texels[16];
    for (int i = 0; i < 16; ++i)
        texels[i] = 0xFF000000u | static_cast<std::uint32_t>(i * 8) << 16 | static_cast<std::uint32_t>(120 - i * 4) << 8 |
                    static_cast<std::uint32_t>((i % 4) * 20);
    GpuTexture* texture = nullptr;
    ASSERT_EQ(device()->CreateTexture(4, 4, 1, 0, kGpuFmtA8R8G8B8, kGpuPoolManaged, &texture), kGpuOk);
    GpuLockedRect r;
    ASSERT_EQ(texture->LockRect(0, &r, nullptr, 0), kGpuOk);
    for (int y = 0; y < 4; ++y) std::memcpy(static_cast<std::uint8_t*>(r.bits) + y * r.pitch, texels + y * 4, 16);
    texture->UnlockRect(0);

    ASSERT_EQ(low->BeginFrame(), 1);
    low->Clear(true, true, 0xFF000000u);
    GpuDevice* d = device();
    d->SetTexture(0, low->NeutralTexture());
    d->SetTexture(1, texture);
    for (std::uint32_t s = 0; s < 2; ++s) {
        d->SetSamplerState(s, kGpuSampMinFilter, kGpuTexfPoint);
        d->SetSamplerState(s, kGpuSampMagFilter, kGpuTexfPoint);
        d->SetTextureStageState(s, kGpuTssTexCoordIndex, 0);
    }
    d->SetTextureStageState(0, kGpuTssColorOp, kGpuTopModulate);
    d->SetTextureStageState(0, kGpuTssColorArg1, kGpuTaTexture);
    d->SetTextureStageState(0, kGpuTssColorArg2, kGpuTaDiffuse);
    d->SetTextureStageState(1, kGpuTssColorOp, kGpuTopAdd);
    d->SetTextureStageState(1, kGpuTssColorArg1, kGpuTaTexture);
    d->SetTextureStageState(1, kGpuTssColorArg2, kGpuTaCurrent);
    d->SetTextureStageState(1, kGpuTssAlphaOp, kGpuTopSelectArg1);
    d->SetTextureStageState(1, kGpuTssAlphaArg1, kGpuTaCurrent);
    d->SetTextureStageState(2, kGpuTssColorOp, kGpuTopModulate2x);
    d->SetTextureStageState(2, kGpuTssColorArg1, kGpuTaCurrent);
    d->SetTextureStageState(2, kGpuTssColorArg2, kGpuTaTFactor);
    d->SetTextureStageState(2, kGpuTssAlphaOp, kGpuTopSelectArg1);
    d->SetTextureStageState(2, kGpuTssAlphaArg1, kGpuTaCurrent);
    d->SetRenderState(kGpuRsTextureFactor, 0xFF806040u);
    drawQuad(0, 0, 16, 16, 0xFFC0A080u);
    for (std::uint32_t s = 0; s < 3; ++s) d->SetTextureStageState(s, kGpuTssColorOp, s ? kGpuTopDisable : kGpuTopModulate);
    d->SetTexture(0, nullptr);
    d->SetTexture(1, nullptr);
    low->EndFrame();
    texture->Release();

    GpuImage expected(kSize, kSize, 0xFF000000u);
    const float grey = 128.0f / 255.0f;
    const float diffuse[3] = {0xC0 / 255.0f, 0xA0 / 255.0f, 0x80 / 255.0f};
    const float factor[3] = {0x80 / 255.0f, 0x60 / 255.0f, 0x40 / 255.0f};
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            std::uint32_t t = texels[(y / 4) * 4 + x / 4];
            float c[3];
            for (int k = 0; k < 3; ++k) {
                float texel = ((t >> (16 - 8 * k)) & 255) / 255.0f;
                float sum = std::min(1.0f, grey * diffuse[k] + texel);
                c[k] = std::min(1.0f, 2.0f * sum * factor[k]);
            }
            expected.at(x, y) = gpuArgb(1.0f, c[0], c[1], c[2]);
        }
    EXPECT_EQ(gpuCompareImages("device-stages", capture(), expected, 2), "");
}

// A hundred losses and resets on the OpenGL device: every frame after them draws again.
TEST_F(DeviceImages, FramesDrawAgainAfterResets) {
    for (int i = 0; i < 100; ++i) {
        device()->SimulateLoss(kGpuLostResettable);
        ASSERT_EQ(low->BeginFrame(), 1) << i;
        low->EndFrame();
    }
    ASSERT_EQ(low->BeginFrame(), 1);
    low->Clear(true, true, 0xFF000000u);
    untextured();
    drawQuad(4, 4, 12, 12, 0xFFFFFF00u);
    low->EndFrame();
    GpuImage expected(kSize, kSize, 0xFF000000u);
    expected.fillRect(4, 4, 12, 12, 0xFFFFFF00u);
    EXPECT_EQ(gpuCompareImages("device-after-resets", capture(), expected, 0), "");
    EXPECT_TRUE(debugTexts().empty());
}
