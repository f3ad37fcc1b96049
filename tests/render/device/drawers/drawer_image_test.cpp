// The drawers through llvmpipe against pictures made here: sprites of every colour rule, a skid
// mark fading in from its old end, and a lens flare behind and in front of geometry, with real
// occlusion queries and with the emulated ones.
#include "../device_images.h"

#include "platform/gpu/gpu_math.h"
#include "render/device/drawers/drawers.h"
#include "render/device/queries/occlusion.h"

#include <numbers>

namespace {
Matrix44 identity() {
    Matrix44 m;
    m.setIdentity();
    return m;
}

class DrawerImages : public DeviceImageTest {
protected:
    void SetUp() override {
        DeviceImageTest::SetUp();
        openImages(kSize, kSize, caps);
        white = texture(GpuImage(4, 4, 0xFFFFFFFFu));
    }
    void alphaBlend() {
        device()->SetRenderState(kGpuRsAlphaBlendEnable, 1);
        device()->SetRenderState(kGpuRsSrcBlend, kGpuBlendSrcAlpha);
        device()->SetRenderState(kGpuRsDestBlend, kGpuBlendInvSrcAlpha);
    }
    GpuCapsProfile caps = kGpuCapsShaderModel2;
    Texture* white = nullptr;
};

// Half-pixel corners, so that a square covers [x0, x1) x [y0, y1) exactly.
BillboardParticle square(float cx, float cy, float half, std::uint32_t colour) {
    return BillboardParticle{{(cx - 0.5f) / 10.0f, (cy - 0.5f) / 10.0f, 0.0f}, half / 10.0f, 0, 0, colour, 0};
}
}  // namespace

// An unlit red billboard, a green one tinted by a half-bright sun, a blue ready-made quad and a
// white quad turned 60 degrees from the view, which fades to 1 - 0.5^4 of its alpha.
TEST_F(DrawerImages, Sprites) {
    ASSERT_EQ(low->BeginFrame(), 1);
    low->Clear(true, true, 0xFF000000u);
    pixelCamera();
    alphaBlend();
    LightRecord sun{};
    sun.light.type = kGpuLightDirectional;
    sun.light.diffuse = GpuColorValue{0.5f, 0.5f, 0.5f, 1.0f};
    low->SetLights(&sun, 1);
    const std::int32_t active = 0;
    low->SetActiveLights(&active, 1);

    SpriteMaterial unlit;
    unlit.texture = white;
    unlit.flags = kSpriteOwnColour | kSpriteOwnSize | kSpriteUnlit;
    BillboardParticle red = square(16, 16, 4, 0xFFFF0000u);
    low->SpriteBatchBegin(&unlit);
    low->SpriteBatchAddBillboards(&red, 1);
    SpriteQuad blue{};
    blue.corners[0] = {7.5f, 39.5f, 0}, blue.corners[1] = {7.5f, 55.5f, 0};
    blue.corners[2] = {23.5f, 55.5f, 0}, blue.corners[3] = {23.5f, 39.5f, 0};
    blue.colour = 0xFF0000FFu;
    blue.s1 = blue.t1 = 1.0f;
    low->SpriteBatchAddQuads(&blue, 1);
    low->SpriteBatchEnd();

    SpriteMaterial lit = unlit;
    lit.flags = kSpriteOwnColour | kSpriteOwnSize;
    BillboardParticle green = square(48, 16, 4, 0xFF00FF00u);
    low->SpriteBatchBegin(&lit);
    low->SpriteBatchAddBillboards(&green, 1);
    low->SpriteBatchEnd();

    SpriteMaterial fading = unlit;
    fading.flags = kSpriteOwnColour | kSpriteUnlit | kSpriteFacingFade;
    SpriteQuad turned = blue;
    for (Vector3& c : turned.corners) c.x += 32.0f;
    turned.colour = 0xFFFFFFFFu;
    turned.normal = {0.0f, 0.8660254f, 0.5f};
    low->SpriteBatchBegin(&fading);
    low->SpriteBatchAddQuads(&turned, 1);
    low->SpriteBatchEnd();
    low->EndFrame();

    GpuImage expected(kSize, kSize, 0xFF000000u);
    expected.fillRect(12, 12, 20, 20, 0xFFFF0000u);
    expected.fillRect(44, 12, 52, 20, 0xFF007F00u);
    expected.fillRect(8, 40, 24, 56, 0xFF0000FFu);
    expected.fillRect(40, 40, 56, 56, 0xFFEFEFEFu);
    auto skip = edgeBands(kSize, kSize, {{12, 12, 20, 20}, {44, 12, 52, 20}, {8, 40, 24, 56}, {40, 40, 56, 56}});
    EXPECT_EQ(gpuCompareImages("sprites", capture(), expected, 3, &skip), "");
}

// A white mark of 13 points 4 pixels apart, faded in over half its length (24 pixels): its
// brightness over black rises linearly from the oldest point and is full from the middle on.
TEST_F(DrawerImages, ASkidMarkFadesInFromItsOldEnd) {
    ASSERT_EQ(low->BeginFrame(), 1);
    low->Clear(true, true, 0xFF000000u);
    pixelCamera();
    alphaBlend();
    std::vector<TrailPoint> points(13);
    for (int i = 0; i < 13; ++i) {
        TrailPoint& p = points[static_cast<std::size_t>(i)];
        p.position = {(7.5f + 4.0f * static_cast<float>(i)) / 10.0f, 3.15f, 0.0f};
        p.halfWidth = {0.0f, -0.4f, 0.0f};  // the first edge above: the winding the culling keeps
        p.s1 = 1.0f;
        p.colour = 0xFFFFFFFFu;
        p.segmentLength = i ? 0.4f : 0.0f;
    }
    TrailPointRing ring;
    ring.capacity = ring.count = 13;
    ring.totalLength = 4.8f;
    ring.start = points.data();
    ring.end = points.data() + 13;
    SkidMaterial mark;
    mark.texture = white;
    mark.fade = 0.5f;
    low->SkidmarkBegin(&mark);
    low->SkidmarkAdd(&ring);
    low->SkidmarkEnd();
    low->EndFrame();

    GpuImage expected(kSize, kSize, 0xFF000000u);
    for (int x = 8; x < 56; ++x) {
        float k = (static_cast<float>(x) - 7.5f) / 24.0f;
        for (int y = 28; y < 36; ++y) expected.at(x, y) = gpuArgb(1.0f, k > 1 ? 1 : k, k > 1 ? 1 : k, k > 1 ? 1 : k);
    }
    auto skip = edgeBands(kSize, kSize, {{8, 28, 56, 36}});
    EXPECT_EQ(gpuCompareImages("skid-mark", capture(), expected, 3, &skip), "");
}

// A light at the screen's (16, 16) with a grey wall either in front of it or behind it. In front,
// the light's query finds it hidden: the glow is behind the wall and there is no ghost. Behind,
// the glow lies over the wall and the ghost shines at the point mirrored through the middle.
class FlareImages : public DrawerImages, public ::testing::WithParamInterface<GpuCapsProfile> {
protected:
    FlareImages() { caps = GetParam(); }

    void camera() {
        low->SetNearPlane(1.0f);
        low->SetFarPlane(1000.0f);
        low->SetPerspective(std::numbers::pi_v<float> / 2, 1.0f);
        Matrix44 i = identity();
        low->SetViewMatrix(i, &i);
        low->SetWorldMatrix(i);
        device()->SetTextureStageState(0, kGpuTssColorOp, kGpuTopSelectArg1);
        device()->SetTextureStageState(0, kGpuTssColorArg1, kGpuTaDiffuse);
    }

    // The wall covers the pixels [4, 28) of both axes at its depth.
    void wall(float depth) {
        struct V {
            float x, y, z;
            std::uint32_t colour;
        };
        float a = 0.875f * depth, b = 0.125f * depth;
        const V strip[4] = {{-a, a, -depth, 0xFF606060u}, {-a, b, -depth, 0xFF606060u}, {-b, a, -depth, 0xFF606060u},
                            {-b, b, -depth, 0xFF606060u}};
        device()->SetRenderState(kGpuRsCullMode, kGpuCullNone);
        device()->SetFVF(kGpuFvfXyz | kGpuFvfDiffuse);
        device()->DrawPrimitiveUP(kGpuPtTriangleStrip, 2, strip, sizeof(V));
        device()->SetRenderState(kGpuRsCullMode, kGpuCullCw);
    }

    GpuImage scene(float wallDepth) {
        LensFlareMaterial record;
        record.texture = white;
        record.glowMaxSize = 40.0f;
        record.flareCount = 1;
        record.flareMaxSize = 40.0f;
        C3DLowOcclusionQuery* query = low->CreateOcclusionQuery();
        EXPECT_NE(query, nullptr);
        FlareSource light{{-160.0f, 160.0f, -320.0f}, 0xFFFFFFFFu, 1.0f, 1.0f, query};
        // Frames until the query has answered (the first one tests, later ones collect).
        for (int i = 0; i < 20 && (i == 0 || query->pending); ++i) {
            EXPECT_EQ(low->BeginFrame(), 1);
            low->Clear(true, true, 0xFF000000u);
            camera();
            wall(wallDepth);
            if (i == 0) {
                low->BeginOcclusionQuery();
                low->FlareOcclusionPoint(&record, &light);
                low->EndOcclusionQuery();
            }
            low->EndFrame();
            EXPECT_EQ(low->Present(), kGpuOk);
        }
        EXPECT_FALSE(query->pending);
        EXPECT_EQ(low->BeginFrame(), 1);
        low->Clear(true, true, 0xFF000000u);
        camera();
        wall(wallDepth);
        low->SetBlendMode(0, 1);
        low->FlareBegin(&record);
        low->FlareDraw(&light, 1);
        low->FlareEnd();
        low->ResetBlend();
        low->EndFrame();
        delete query;
        return capture();
    }
};

TEST_P(FlareImages, ALightBehindAWallAndInFrontOfIt) {
    GpuImage hidden(kSize, kSize, 0xFF000000u);
    hidden.fillRect(4, 4, 28, 28, 0xFF606060u);
    auto skip = edgeBands(kSize, kSize, {{4, 4, 28, 28}, {13, 13, 19, 19}, {45, 45, 51, 51}});
    EXPECT_EQ(gpuCompareImages("flare-hidden", scene(300.0f), hidden, 3, &skip), "");

    GpuImage shining = hidden;
    shining.fillRect(13, 13, 19, 19, 0xFFFFFFFFu);
    shining.fillRect(45, 45, 51, 51, 0xFFFFFFFFu);
    EXPECT_EQ(gpuCompareImages("flare-shining", scene(400.0f), shining, 3, &skip), "");
}

INSTANTIATE_TEST_SUITE_P(Queries, FlareImages, ::testing::Values(kGpuCapsShaderModel2, kGpuCapsFixedFunction),
                         [](const auto& info) { return info.param == kGpuCapsShaderModel2 ? "Real" : "Emulated"; });
