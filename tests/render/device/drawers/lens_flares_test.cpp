// Lens flares on the recording back end: which sources draw, the glow's size and opacity by the
// edge fade and facing, hidden lights, runs of many sources, ghost spacing, ray angles, and the
// occlusion point.
#include "drawer_fixture.h"

#include "render/device/queries/occlusion.h"

#include <cmath>
#include <numbers>

namespace {
class Flares : public DrawerTest {
protected:
    // A camera at the origin looking down -z through a square 90-degree view: a point at depth 100
    // is at the screen's border when it is 100 to the side.
    void SetUp() override {
        DrawerTest::SetUp();
        low->SetNearPlane(1.0f);
        low->SetFarPlane(1000.0f);
        low->SetPerspective(std::numbers::pi_v<float> / 2, 1.0f);
        Matrix44 identity;
        identity.setIdentity();
        low->SetViewMatrix(identity, &identity);
        record.texture = white;
        record.glowMinSize = 2.0f;
        record.glowMaxSize = 10.0f;
        recorder->clear();
    }
    void TearDown() override {
        for (C3DLowOcclusionQuery* n : nodes) delete n;
        DrawerTest::TearDown();
    }
    static FlareSource at(float x, float y, float z, std::uint32_t colour = 0xFFFFFFFFu) {
        return FlareSource{{x, y, z}, colour, 1.0f, 1.0f, nullptr};
    }
    void draw(const FlareSource* sources, int count) {
        low->FlareBegin(&record);
        low->FlareDraw(sources, count);
        low->FlareEnd();
    }
    // The vertices of a draw, from its stream.
    std::vector<SpriteVertex> drawn(const GpuRecordedDraw& d) {
        std::vector<SpriteVertex> out(d.vertexCount);
        auto* vb = const_cast<GpuVertexBuffer*>(d.state.streams[0]);
        void* p = nullptr;
        if (vb->Lock(static_cast<std::uint32_t>(d.baseVertex) * 24, d.vertexCount * 24, &p, kGpuLockReadOnly) == kGpuOk) {
            std::memcpy(out.data(), p, out.size() * sizeof(SpriteVertex));
            vb->Unlock();
        }
        return out;
    }
    // The half size of the first glow quad of a draw around its glow point.
    float glowSize(const GpuRecordedDraw& d, float gx) { return gx - drawn(d)[0].x; }

    LensFlareMaterial record;
    std::vector<C3DLowOcclusionQuery*> nodes;
};
}  // namespace

TEST_F(Flares, ASourceBehindTheCameraDrawsNothing) {
    FlareSource behind = at(0, 0, 100);
    draw(&behind, 1);
    EXPECT_TRUE(draws().empty());
    record.texture = readyTexture(false);
    FlareSource ahead = at(0, 0, -100);
    recorder->clear();
    draw(&ahead, 1);
    EXPECT_TRUE(recorder->calls().empty()) << "a texture still loading makes the bracket do nothing";
}

// 1 in the middle of the screen, 0.12 at its border and 0 a little beyond.
TEST_F(Flares, TheGlowGrowsTowardsTheMiddleOfTheScreen) {
    struct {
        float x;
        float f;
    } const cases[] = {{0.0f, 1.0f}, {100.0f, 0.12f}, {105.0f, 0.0f}, {50.0f, 0.6f + 0.49999997f * 0.3f}};
    for (const auto& c : cases) {
        recorder->clear();
        FlareSource s = at(c.x, 0, -100);
        draw(&s, 1);
        ASSERT_EQ(draws().size(), 1u) << c.x;
        EXPECT_NEAR(glowSize(draws()[0], c.x), 2.0f + 8.0f * c.f, 1e-3f) << c.x;
    }
}

TEST_F(Flares, WithTheFacingFlagTheGlowFadesWithTheFacing) {
    record.flags = kFlareFacing;
    record.minFacing = 0.5f;
    FlareSource s[3] = {at(0, 0, -100, 0xFF102030u), at(0, 0, -100, 0xFF102030u), at(0, 0, -100)};
    s[0].facing = 0.5f;   // at the minimum: opacity 0
    s[1].facing = 0.75f;  // half way
    s[2].facing = 0.25f;  // below: skipped
    draw(s, 3);
    ASSERT_EQ(draws().size(), 1u);
    EXPECT_EQ(draws()[0].primitiveCount, 4u);
    std::vector<SpriteVertex> v = drawn(draws()[0]);
    EXPECT_NEAR(v[0].x, -2.0f, 1e-3f);
    EXPECT_EQ(v[0].colour, 0x00102030u);
    EXPECT_NEAR(v[4].x, -(2.0f + 8.0f * 0.5f), 1e-3f);
    EXPECT_EQ(v[4].colour >> 24, 127u);
}

// A hidden light keeps its glow but loses its rays and flares; a visible one has both draws, the
// rays and flares without the depth test.
TEST_F(Flares, AHiddenLightKeepsOnlyItsGlow) {
    record.rayCount = 2;
    record.flareCount = 1;
    record.textureMode = 2;
    C3DLowOcclusionQuery* q = low->CreateOcclusionQuery();
    nodes.push_back(q);
    FlareSource s = at(0, 0, -100);
    s.query = q;
    draw(&s, 1);
    ASSERT_EQ(draws().size(), 1u);
    q->visible = 1;
    recorder->clear();
    draw(&s, 1);
    ASSERT_EQ(draws().size(), 2u);
    EXPECT_EQ(draws()[1].primitiveCount, 6u) << "two rays and one flare";
    EXPECT_EQ(draws()[1].state.renderStates[kGpuRsZEnable], kGpuZbFalse);
    EXPECT_EQ(draws()[0].state.renderStates[kGpuRsZEnable], kGpuZbTrue);
    EXPECT_EQ(renderState(kGpuRsZEnable), kGpuZbTrue);
}

TEST_F(Flares, DirectionalGlowsGoOutInRunsOfSixteen) {
    record.flags = kFlareDirectional;
    std::vector<FlareSource> suns(65, at(0, 0, -1));
    draw(suns.data(), 65);
    ASSERT_EQ(draws().size(), 5u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(draws()[static_cast<std::size_t>(i)].primitiveCount, 32u);
    EXPECT_EQ(draws()[4].primitiveCount, 2u);
    // In screen space at the middle of the screen (render size 64 x 48), 50 times the sizes.
    const GpuRecordedDraw& d = draws()[4];
    EXPECT_EQ(d.state.streamStrides[0], 28u);
    EXPECT_EQ(d.state.fvf, kGpuFvfXyzRhw | kGpuFvfDiffuse | gpuFvfTex(1));
    struct ScreenVertex {
        float x, y, z, rhw;
        std::uint32_t colour;
        float s, t;
    } v[4];
    void* p = nullptr;
    auto* vb = const_cast<GpuVertexBuffer*>(d.state.streams[0]);
    ASSERT_EQ(vb->Lock(static_cast<std::uint32_t>(d.baseVertex) * 28, 4 * 28, &p, kGpuLockReadOnly), kGpuOk);
    std::memcpy(v, p, sizeof v);
    vb->Unlock();
    EXPECT_NEAR(v[0].x, 32.0f + 500.0f, 1e-2f);
    EXPECT_NEAR(v[0].y, 24.0f + 500.0f, 1e-2f);
    EXPECT_FLOAT_EQ(v[0].z, 0.99999f);
    EXPECT_EQ(renderState(kGpuRsCullMode), kGpuCullCw);
}

// With the ghost table, 8 or 16 flares lie evenly from the light (t = 0) to its mirror (t = 2).
TEST_F(Flares, GhostsSpreadEvenlyAlongTheLine) {
    for (int n : {8, 16}) {
        record.flags = kFlareGhostTable;
        record.flareCount = n;
        record.flareMinSize = record.flareMaxSize = 1.0f;
        for (int k = 0; k < 8; ++k) record.ghostTable[k] = static_cast<float>(k) * 2.0f / static_cast<float>(n > 8 ? n : 8);
        recorder->clear();
        FlareSource s = at(50, 0, -100);
        draw(&s, 1);
        ASSERT_EQ(draws().size(), 2u);
        std::vector<SpriteVertex> v = drawn(draws()[1]);
        for (int i = 0; i < n; ++i) {
            float cx = 0.0f;
            for (int c = 0; c < 4; ++c) cx += v[static_cast<std::size_t>(4 * i + c)].x * 0.25f;
            float t = 2.0f * static_cast<float>(i) / static_cast<float>(n - 1);
            EXPECT_NEAR(cx, 50.0f - t * 50.0f, 1e-2f) << n << " flares, flare " << i;
        }
    }
    // One flare of the table stays on the light.
    record.flareCount = 1;
    recorder->clear();
    FlareSource s = at(50, 0, -100);
    draw(&s, 1);
    std::vector<SpriteVertex> v = drawn(draws()[1]);
    EXPECT_NEAR((v[0].x + v[3].x) * 0.5f, 50.0f, 1e-3f);
}

TEST_F(Flares, RayAnglesWrapRoundTheTurn) {
    record.rayCount = 1;
    record.rayFirstAngle = 360.0f;
    record.rayMinWidth = record.rayMaxWidth = 1.0f;
    record.rayMinLength = record.rayMaxLength = 8.0f;
    record.textureMode = 1;
    FlareSource s = at(0, 0, -100);
    draw(&s, 1);
    ASSERT_EQ(draws().size(), 2u);
    // a0 = 4 + 0.5 - 4: half way through the first quarter, a ray across the screen.
    std::vector<SpriteVertex> v = drawn(draws()[1]);
    expectAt(v[0], -8.0f, -1.0f, -100.0f, "first corner");
    expectAt(v[3], 8.0f, 1.0f, -100.0f, "last corner");
    EXPECT_EQ(v[0].s, 0.5f);
    EXPECT_EQ(v[1].t, 0.25f);
    EXPECT_EQ(countDebugText("Error In LensFlareMaterial invalid TextureMode\n"), 0);
    record.flareCount = 1;
    recorder->clear();
    draw(&s, 1);
    EXPECT_EQ(countDebugText("Error In LensFlareMaterial invalid TextureMode\n"), 1);
}

TEST_F(Flares, TheOcclusionPointCountsPixelsWithoutColour) {
    C3DLowOcclusionQuery* q = low->CreateOcclusionQuery();
    nodes.push_back(q);
    FlareSource s = at(0, 0, -100);
    s.query = q;
    record.glowOffset = 10.0f;
    low->FlareOcclusionPoint(&record, &s);
    ASSERT_EQ(draws().size(), 1u);
    const GpuRecordedDraw& d = draws()[0];
    EXPECT_EQ(d.type, kGpuPtPointList);
    EXPECT_EQ(d.state.renderStates[kGpuRsColorWriteEnable], 0u);
    EXPECT_EQ(gpuBitsFloat(d.state.renderStates[kGpuRsPointSize]), 3.0f);
    EXPECT_EQ(d.state.renderStates[kGpuRsZWriteEnable], 0u);
    std::vector<SpriteVertex> v = spriteVertices(static_cast<int>(d.start), 1);
    EXPECT_EQ(v[0].colour, 0x1FFFFFFFu);
    expectAt(v[0], 0, 0, -90, "pulled towards the camera");
    EXPECT_FLOAT_EQ(q->x, 0.5f);
    EXPECT_FLOAT_EQ(q->y, 0.5f);
    EXPECT_TRUE(q->pending);
    EXPECT_EQ(renderState(kGpuRsColorWriteEnable), 0xFu);
    EXPECT_EQ(renderState(kGpuRsZWriteEnable), 1u);
    // A query still pending is not drawn again; no query, no point.
    recorder->clear();
    low->FlareOcclusionPoint(&record, &s);
    s.query = nullptr;
    low->FlareOcclusionPoint(&record, &s);
    EXPECT_TRUE(draws().empty());
}

// Without query support the point is opaque white, so that the read-back target shows it.
class FlareOcclusion : public DrawerTest {
protected:
    FlareOcclusion() { caps = kGpuCapsFixedFunction; }
};

TEST_F(FlareOcclusion, WithoutQueriesThePointIsOpaqueWhite) {
    C3DLowOcclusionQuery* q = low->CreateOcclusionQuery();
    ASSERT_NE(q, nullptr);
    LensFlareMaterial record;
    record.flags = kFlareDirectional;
    FlareSource s{{0, 0, -1}, 0xFFFFFFFFu, 1, 1, q};
    low->FlareOcclusionPoint(&record, &s);
    ASSERT_EQ(draws().size(), 1u);
    EXPECT_EQ(spriteVertices(static_cast<int>(draws()[0].start), 1)[0].colour, 0xFFFFFFFFu);
    EXPECT_EQ(recorder->countState(kGpuCallSetRenderState, kGpuRsColorWriteEnable), 0u);
    delete q;
}
