// Sprite batches on the recording back end: what each kind writes, how adds share and split
// draws, and the states a batch sets and gives back.
#include "drawer_fixture.h"

#include <cmath>
#include <cstring>

namespace {
class Sprites : public DrawerTest {
protected:
    // The camera looks down -z with the world unrotated: right (1, 0, 0), up (0, 1, 0).
    void SetUp() override {
        DrawerTest::SetUp();
        Matrix44 identity;
        identity.setIdentity();
        low->SetWorldMatrix(identity);
        low->SetViewMatrix(identity, &identity);
        material.texture = white;
        recorder->clear();
    }
    SpriteMaterial material;
};

BillboardParticle billboard(float x, float y, float z, float size, float angle = 0.0f) {
    return BillboardParticle{{x, y, z}, size, 0.0f, 0.0f, 0xFF336699u, angle};
}
}  // namespace

TEST_F(Sprites, ATextureNotYetLoadedMakesTheBatchDrawNothing) {
    material.texture = readyTexture(false);
    low->SpriteBatchBegin(&material);
    BillboardParticle b = billboard(0, 0, 0, 1);
    low->SpriteBatchAddBillboards(&b, 1);
    low->SpriteBatchEnd();
    EXPECT_TRUE(draws().empty());
    EXPECT_TRUE(recorder->calls().empty()) << "nothing set, nothing restored";
    material.texture = nullptr;
    low->SpriteBatchBegin(&material);
    low->SpriteBatchAddBillboards(&b, 1);
    low->SpriteBatchEnd();
    EXPECT_TRUE(recorder->calls().empty());
}

// 1500 billboards: 1024 quads fill the buffer and go out when the other 476 do not fit.
TEST_F(Sprites, LongArraysGoInChunksOfTheBuffer) {
    std::vector<BillboardParticle> many(1500, billboard(0, 0, 0, 1));
    low->SpriteBatchBegin(&material);
    low->SpriteBatchAddBillboards(many.data(), static_cast<int>(many.size()));
    ASSERT_EQ(draws().size(), 1u);
    low->SpriteBatchEnd();
    ASSERT_EQ(draws().size(), 2u);
    EXPECT_EQ(draws()[0].kind, kGpuDrawIndexedPrimitive);
    EXPECT_EQ(draws()[0].primitiveCount, 2048u);
    EXPECT_EQ(draws()[0].vertexCount, 4096u);
    EXPECT_EQ(draws()[1].primitiveCount, 952u);
    EXPECT_EQ(draws()[1].vertexCount, 1904u);
    EXPECT_EQ(draws()[1].baseVertex, 0) << "the buffer started afresh";
    // Quads and counts that fill no chunk share one draw.
    recorder->clear();
    low->SpriteBatchBegin(&material);
    low->SpriteBatchAddBillboards(many.data(), 3);
    low->SpriteBatchAddBillboards(many.data(), 5);
    SpriteQuad q{};
    low->SpriteBatchAddQuads(&q, 1);
    low->SpriteBatchAddBillboards(many.data(), 0);
    low->SpriteBatchAddBillboards(nullptr, 4);
    low->SpriteBatchEnd();
    ASSERT_EQ(draws().size(), 1u);
    EXPECT_EQ(draws()[0].primitiveCount, 18u);
}

TEST_F(Sprites, QuadsPendingAreDrawnBeforeTrianglesAreAppended) {
    SpriteQuad q[2] = {};
    const TriangleParticle one{{0, 0, 0}, 1.0f, 0, 0, 1, 0, 0, 1, {0, 0, 0, 1}, 0xFFFFFFFFu};
    TriangleParticle t[3] = {one, one, one};
    low->SpriteBatchBegin(&material);
    low->SpriteBatchAddQuads(q, 2);
    low->SpriteBatchAddTriangles(t, 3);
    ASSERT_EQ(draws().size(), 1u);
    EXPECT_EQ(draws()[0].kind, kGpuDrawIndexedPrimitive);
    EXPECT_EQ(draws()[0].primitiveCount, 4u);
    low->SpriteBatchAddQuads(q, 1);
    ASSERT_EQ(draws().size(), 2u);
    EXPECT_EQ(draws()[1].kind, kGpuDrawPrimitive);
    EXPECT_EQ(draws()[1].primitiveCount, 3u);
    EXPECT_EQ(draws()[1].start, draws()[0].baseVertex + 8u);
    low->SpriteBatchEnd();
    ASSERT_EQ(draws().size(), 3u);
    EXPECT_EQ(draws()[2].primitiveCount, 2u);
    // The triangle's corners: the rotated x and y axes, and back along both.
    std::vector<SpriteVertex> v = spriteVertices(static_cast<int>(draws()[1].start), 3);
    expectAt(v[0], 10, 0, 0, "x axis");
    expectAt(v[1], 0, 10, 0, "y axis");
    expectAt(v[2], -7.5f, -7.5f, 0, "back");
    EXPECT_EQ(v[1].s, 1.0f);
}

// With rotation the corners of angle 0 are a quarter turn from the unrotated ones; angles are
// clamped to 0..360 degrees; half a quarter puts the corner on an axis, near the diagonal's length.
TEST_F(Sprites, BillboardCornersUnrotatedAndTurned) {
    const float H = 5.0f;
    struct {
        std::uint32_t flags;
        float angle;
        float c0x, c0y;  // the first corner from the centre
    } const cases[] = {
        {kSpriteOwnSize, 0, -H, -H},
        {kSpriteOwnSize | kSpriteRotate, 0, H, -H},
        {kSpriteOwnSize | kSpriteRotate, -10, H, -H},
        {kSpriteOwnSize | kSpriteRotate, 400, H, -H},
        {kSpriteOwnSize | kSpriteRotate, 360, H, -H},
        {kSpriteOwnSize | kSpriteRotate, 45, 0, -H * 1.41f},
        {kSpriteOwnSize | kSpriteRotate, 90, -H, -H},
    };
    for (const auto& c : cases) {
        material.flags = c.flags;
        recorder->clear();
        low->SpriteBatchBegin(&material);
        BillboardParticle b = billboard(1, 2, 3, 0.5f, c.angle);
        low->SpriteBatchAddBillboards(&b, 1);
        low->SpriteBatchEnd();
        ASSERT_EQ(draws().size(), 1u);
        std::vector<SpriteVertex> v = spriteVertices(draws()[0].baseVertex, 4);
        std::string what = "angle " + std::to_string(c.angle);
        expectAt(v[0], 10 + c.c0x, 20 + c.c0y, 30, what.c_str());
        expectAt(v[3], 10 - c.c0x, 20 - c.c0y, 30, what.c_str());
        EXPECT_EQ(v[0].colour, 0xFFFFFFFFu) << "without its flag the record's colour is not used";
    }
    // The texture cell with the record's offset, and the record's colour with its flag.
    material.flags = kSpriteOwnColour;
    material.s0 = 0.25f, material.t0 = 0.5f, material.s1 = 0.5f, material.t1 = 0.75f;
    recorder->clear();
    low->SpriteBatchBegin(&material);
    BillboardParticle b = billboard(0, 0, 0, 3.0f);
    b.ds = 0.25f;
    low->SpriteBatchAddBillboards(&b, 1);
    low->SpriteBatchEnd();
    std::vector<SpriteVertex> v = spriteVertices(draws()[0].baseVertex, 4);
    expectAt(v[0], -10, -10, 0, "size 1 without its flag");
    EXPECT_EQ(v[0].colour, 0xFF336699u);
    EXPECT_EQ(v[0].s, 0.5f);
    EXPECT_EQ(v[1].s, 0.75f);
    EXPECT_EQ(v[2].t, 0.75f);
}

TEST_F(Sprites, UprightBillboardsKeepTheRightVectorLevel) {
    // A view rolled by 90 degrees about z: the camera's right is the world's y.
    Matrix44 rolled;
    rolled.setIdentity();
    rolled.at(0, 0) = 0, rolled.at(0, 1) = -1, rolled.at(1, 0) = 1, rolled.at(1, 1) = 0;
    low->SetViewMatrix(rolled, nullptr);
    material.flags = kSpriteUpright;
    low->SpriteBatchBegin(&material);
    BillboardParticle b = billboard(0, 0, 0, 1);
    low->SpriteBatchAddBillboards(&b, 1);
    low->SpriteBatchEnd();
    std::vector<SpriteVertex> v = spriteVertices(draws()[0].baseVertex, 4);
    // Q1 - Q0 runs along the right vector: no vertical part.
    EXPECT_NEAR(v[1].y - v[0].y, 0.0f, 1e-4f);
    EXPECT_NEAR(std::fabs(v[1].x - v[0].x), 20.0f, 1e-3f);
}

// A streak without velocity points right on the screen and is 0.001 x its length factor x 10
// long; a moving one trails its motion and its tip fades by H / L.
TEST_F(Sprites, StreaksTrailTheirMotion) {
    material.flags = kSpriteOwnSize | kSpriteOwnColour;
    StreakParticle s[2] = {{{0, 0, 0}, 0.1f, 0xFF00FF00u, {0, 0, 0}, 2.0f},
                           {{0, 0, 0}, 0.1f, 0xC000FF00u, {0, -4.0f, 0}, 1.0f}};
    low->SpriteBatchBegin(&material);
    low->SpriteBatchAddStreaks(s, 2);
    low->SpriteBatchEnd();
    std::vector<SpriteVertex> v = spriteVertices(draws()[0].baseVertex, 8);
    const float H = 1.0f, L = 0.001f * 2.0f * 10.0f;
    expectAt(v[1], L + H, 0, 0, "resting tip");
    expectAt(v[2], -H, 0, 0, "resting tail");
    expectAt(v[0], 0, -H, 0, "resting side");
    EXPECT_EQ(v[1].colour >> 24, 0xFFu) << "H / L above 1 keeps the alpha";
    // Moving down at 4 m/s: the long point goes up, 40 units and H beyond.
    expectAt(v[5], 0, 40.0f + H, 0, "moving tip");
    EXPECT_EQ(v[5].colour >> 24, static_cast<std::uint32_t>(0xC0 * (H / 40.0f)));
    EXPECT_EQ(v[5].colour & 0xFFFFFFu, 0x00FF00u);
}

TEST_F(Sprites, QuadsFadeAsTheyTurnFromTheView) {
    material.flags = kSpriteFacingFade | kSpriteOwnColour;
    SpriteQuad q[2] = {};
    q[0].normal = {0, 0, 1};  // facing the view's third column
    q[1].normal = {1, 0, 0};  // across it
    for (SpriteQuad& x : q) {
        x.colour = 0x80FF0000u;
        x.corners[0] = {0, 0, 0}, x.corners[1] = {0, 1, 0}, x.corners[2] = {1, 1, 0}, x.corners[3] = {1, 0, 0};
        x.s1 = x.t1 = 1.0f;
    }
    low->SpriteBatchBegin(&material);
    low->SpriteBatchAddQuads(q, 2);
    low->SpriteBatchEnd();
    std::vector<SpriteVertex> v = spriteVertices(draws()[0].baseVertex, 8);
    EXPECT_EQ(v[0].colour, 0xFFFF0000u);
    EXPECT_EQ(v[4].colour, 0x00FF0000u);
    // Corners in render units as given, in the order 0, 1, 3, 2 with their cell corners.
    expectAt(v[2], 1, 0, 0, "third vertex is corner 3");
    expectAt(v[3], 1, 1, 0, "fourth vertex is corner 2");
    EXPECT_EQ(v[1].s, 0.0f);
    EXPECT_EQ(v[1].t, 1.0f);
}

TEST_F(Sprites, TheSunTintsLitSpritesAndTheBatchGivesItsStatesBack) {
    LightRecord lights[3] = {};
    lights[0].light.type = kGpuLightDirectional;
    lights[0].light.diffuse = GpuColorValue{0.5f, 0.25f, 0.9f, 1};
    lights[0].light.ambient = GpuColorValue{0.25f, 0.0f, 0.5f, 1};
    lights[1].light.type = kGpuLightPoint;
    lights[1].light.diffuse = GpuColorValue{1, 1, 1, 1};
    lights[2] = lights[0];
    low->SetLights(lights, 3);
    const std::int32_t active[3] = {0, 1, 2};
    low->SetActiveLights(active, 3);
    BillboardParticle b = billboard(0, 0, 0, 1);
    low->SpriteBatchBegin(&material);
    low->SpriteBatchAddBillboards(&b, 1);
    low->SpriteBatchEnd();
    const GpuStateSnapshot& s = draws()[0].state;
    EXPECT_EQ(s.renderStates[kGpuRsTextureFactor], 0xFFFF7FFFu) << "1.5, 0.5 and 1.8 clamped to 1";
    EXPECT_EQ(s.stageStates[1][kGpuTssColorOp], kGpuTopModulate);
    EXPECT_EQ(s.stageStates[1][kGpuTssColorArg1], kGpuTaTFactor);
    EXPECT_EQ(s.renderStates[kGpuRsCullMode], kGpuCullNone);
    EXPECT_EQ(s.renderStates[kGpuRsLighting], 0u);
    EXPECT_EQ(s.stageStates[0][kGpuTssAlphaArg2], kGpuTaCurrent);
    EXPECT_EQ(s.textures[0], white->device());
    EXPECT_EQ(renderState(kGpuRsCullMode), kGpuCullCw);
    std::uint32_t v = 0;
    device()->GetTextureStageState(1, kGpuTssColorOp, &v);
    EXPECT_EQ(v, kGpuTopDisable);
    device()->GetTextureStageState(0, kGpuTssAlphaArg2, &v);
    EXPECT_EQ(v, kGpuTaTFactor);
    GpuBaseTexture* t = reinterpret_cast<GpuBaseTexture*>(1);
    device()->GetTexture(0, &t);
    EXPECT_EQ(t, nullptr);

    // Without a directional light, lit sprites are black; unlit ones leave stage 1 alone.
    const std::int32_t pointOnly = 1;
    low->SetActiveLights(&pointOnly, 1);
    recorder->clear();
    low->SpriteBatchBegin(&material);
    low->SpriteBatchAddBillboards(&b, 1);
    low->SpriteBatchEnd();
    EXPECT_EQ(draws()[0].state.renderStates[kGpuRsTextureFactor], 0xFF000000u);
    material.flags = kSpriteUnlit;
    recorder->clear();
    low->SpriteBatchBegin(&material);
    low->SpriteBatchAddBillboards(&b, 1);
    low->SpriteBatchEnd();
    EXPECT_EQ(recorder->countState(kGpuCallSetTextureStageState, kGpuTssColorOp), 0u);
}
