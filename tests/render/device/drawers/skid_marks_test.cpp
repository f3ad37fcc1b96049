// Skid marks on the recording back end: the strips of trails of every length, the head points,
// the fade of the old end, a ring that wraps, and trails that never join one another.
#include "drawer_fixture.h"

namespace {
class SkidMarks : public DrawerTest {
protected:
    void SetUp() override {
        DrawerTest::SetUp();
        material.texture = white;
    }
    // n points along x, one metre apart, half a metre wide, the oldest at index oldest of the
    // ring's storage.
    TrailPointRing ring(int n, int oldest = 0, int capacity = 0) {
        if (capacity < n) capacity = n;
        points.assign(static_cast<std::size_t>(capacity), TrailPoint{});
        for (int i = 0; i < n; ++i) {
            TrailPoint& p = points[static_cast<std::size_t>((oldest + i) % capacity)];
            p.position = {static_cast<float>(i), 0.0f, 0.0f};
            p.halfWidth = {0.0f, 0.0f, 0.5f};
            p.s0 = p.s1 = static_cast<float>(i);
            p.t1 = 1.0f;
            p.colour = 0xFF808080u;
            p.segmentLength = i == 0 ? 0.0f : 1.0f;
        }
        TrailPointRing r;
        r.capacity = capacity;
        r.oldest = oldest;
        r.count = n;
        r.totalLength = static_cast<float>(n - 1);
        r.start = points.data();
        r.end = points.data() + capacity;
        return r;
    }
    void drawOne(const TrailPointRing& r) {
        low->SkidmarkBegin(&material);
        low->SkidmarkAdd(&r);
        low->SkidmarkEnd();
    }
    SkidMaterial material;
    std::vector<TrailPoint> points;
};
}  // namespace

TEST_F(SkidMarks, OnePointDrawsNothingAndTwoDrawOneQuad) {
    drawOne(ring(1));
    EXPECT_TRUE(draws().empty());
    drawOne(ring(2));
    ASSERT_EQ(draws().size(), 1u);
    EXPECT_EQ(draws()[0].primitiveCount, 2u);
    EXPECT_EQ(draws()[0].vertexCount, 4u);
    EXPECT_EQ(draws()[0].state.indices, low->StripIndexBuffer()->buffer);
    std::vector<SpriteVertex> v = spriteVertices(draws()[0].baseVertex, 4);
    expectAt(v[0], 0, 0, 5, "first edge of the first point");
    expectAt(v[1], 0, 0, -5, "second edge");
    expectAt(v[3], 10, 0, -5, "second point");
    EXPECT_EQ(v[3].t, 1.0f);
}

TEST_F(SkidMarks, HeadPointsTakeTheNewestPointsPlace) {
    material.head = 1;
    material.headA.position = {20, 0, 0};
    material.headB.position = {21, 0, 0};
    material.headB.colour = 0xFFFFFFFFu;
    drawOne(ring(10));
    ASSERT_EQ(draws().size(), 1u);
    EXPECT_EQ(draws()[0].primitiveCount, 20u) << "9 ring points and 2 head points: 11 pairs";
    EXPECT_EQ(draws()[0].vertexCount, 22u);
    std::vector<SpriteVertex> v = spriteVertices(draws()[0].baseVertex, 22);
    expectAt(v[16], 80, 0, 5, "the ninth ring point");
    expectAt(v[18], 200, 0, 0, "head A");
    expectAt(v[20], 210, 0, 0, "head B");
}

// fade 0.5 on a 20 m mark: the alpha rises over the first 10 m from the oldest point.
TEST_F(SkidMarks, TheOldEndFadesIn) {
    material.fade = 0.5f;
    drawOne(ring(21));
    std::vector<SpriteVertex> v = spriteVertices(draws()[0].baseVertex, 42);
    for (int i = 0; i <= 20; ++i) {
        std::uint32_t alpha = i >= 10 ? 255u : static_cast<std::uint32_t>(255.0f * static_cast<float>(i) / 10.0f);
        EXPECT_EQ(v[static_cast<std::size_t>(2 * i)].colour >> 24, alpha) << "point " << i;
        EXPECT_EQ(v[static_cast<std::size_t>(2 * i + 1)].colour, v[static_cast<std::size_t>(2 * i)].colour);
        EXPECT_EQ(v[static_cast<std::size_t>(2 * i)].colour & 0xFFFFFFu, 0x808080u);
    }
    // The alpha scale takes the whole mark down, and never past the colour's alpha byte.
    material.fade = 0.0f;
    material.alphaScale = 0.5f;
    recorder->clear();
    drawOne(ring(3));
    EXPECT_EQ(spriteVertices(draws()[0].baseVertex, 1)[0].colour >> 24, 127u);
    material.alphaScale = 3.0f;
    recorder->clear();
    drawOne(ring(3));
    EXPECT_EQ(spriteVertices(draws()[0].baseVertex, 1)[0].colour >> 24, 255u);
}

TEST_F(SkidMarks, ARingWrapsFromItsEndToItsStart) {
    drawOne(ring(5, 6, 8));
    std::vector<SpriteVertex> v = spriteVertices(draws()[0].baseVertex, 10);
    for (int i = 0; i < 5; ++i) expectAt(v[static_cast<std::size_t>(2 * i)], 10.0f * i, 0, 5, "in order");
}

// Each trail is a strip of its own: a second trail in the same batch is not joined to the first
// by a quad across the gap between them.
TEST_F(SkidMarks, TrailsOfOneBatchStayApart) {
    TrailPointRing first = ring(3);
    std::vector<TrailPoint> firstPoints = points;
    first.start = firstPoints.data();
    first.end = firstPoints.data() + firstPoints.size();
    TrailPointRing second = ring(4);
    low->SkidmarkBegin(&material);
    low->SkidmarkAdd(&first);
    low->SkidmarkAdd(&second);
    low->SkidmarkEnd();
    ASSERT_EQ(draws().size(), 2u);
    EXPECT_EQ(draws()[0].primitiveCount, 4u);
    EXPECT_EQ(draws()[0].vertexCount, 6u);
    EXPECT_EQ(draws()[1].primitiveCount, 6u);
    EXPECT_EQ(draws()[1].vertexCount, 8u);
    EXPECT_EQ(draws()[1].baseVertex, draws()[0].baseVertex + 8);
}

TEST_F(SkidMarks, TooLongMarksAreCutToTheirOldestPoints) {
    drawOne(ring(3000));
    EXPECT_EQ(countDebugText("Skidmark is too long\n"), 1);
    ASSERT_EQ(draws().size(), 1u);
    EXPECT_EQ(draws()[0].primitiveCount, 2u * 512u - 2u) << "512 points, as many as the strip indices hold";
    std::vector<SpriteVertex> v = spriteVertices(draws()[0].baseVertex, 2);
    expectAt(v[0], 0, 0, 5, "the oldest point first");
    recorder->clear();
    drawOne(ring(600));
    EXPECT_EQ(countDebugText("Skidmark is too long\n"), 1) << "the index limit cuts quietly";
    EXPECT_EQ(draws()[0].primitiveCount, 1022u);
}

TEST_F(SkidMarks, WithoutLightsTheTintIsWhiteAndTheStatesComeBack) {
    low->SkidmarkBegin(&material);
    TrailPointRing r = ring(2);
    low->SkidmarkAdd(&r);
    low->SkidmarkEnd();
    const GpuStateSnapshot& s = draws()[0].state;
    EXPECT_EQ(s.renderStates[kGpuRsTextureFactor], 0xFFFFFFFFu);
    EXPECT_EQ(s.renderStates[kGpuRsDiffuseMaterialSource], kGpuMcsColor1);
    EXPECT_EQ(s.stageStates[1][kGpuTssColorOp], kGpuTopModulate);
    EXPECT_EQ(s.renderStates[kGpuRsCullMode], kGpuCullCw) << "culling is the caller's";
    EXPECT_EQ(renderState(kGpuRsDiffuseMaterialSource), kGpuMcsMaterial);
    std::uint32_t v = 0;
    device()->GetTextureStageState(1, kGpuTssAlphaOp, &v);
    EXPECT_EQ(v, kGpuTopDisable);
    // A texture still loading: nothing at all.
    material.texture = readyTexture(false);
    recorder->clear();
    drawOne(ring(5));
    EXPECT_TRUE(recorder->calls().empty());
}
