// The welding effect: the flame file, the seam's segments from the welder's points, the torch's
// hits, the flame animation of each segment and the seam's progress.
#include "render/scene/effects/welding.h"
#include "render/scene/scene_fixture.h"
#include "render/scene/views/scene_world_fixture.h"
#include "tools/effect_text_writer.h"
#include "tools/pack_writer.h"

#include <cmath>

namespace {

const char* kFlame =
    "; a welding flame\r\n[frames]\r\n0 0.25\r\n0.25 0.5\r\n0.5 0.75\r\n0.75 1\r\n[anims]\r\n2 4 1\r\n2 2 0.5\r\n"
    "[config]\r\nvscale 0.4\r\nflamecutter\r\n[other]\r\n1 2 3\r\n";

TEST(FlameAnimText, SectionsGiveFramesAnimsAndConfig) {
    FlameAnim f;
    EXPECT_TRUE(f.frames.empty());
    EXPECT_EQ(f.type, kFlameWelding);
    std::string why;
    ASSERT_TRUE(f.parse(kFlame, std::strlen(kFlame), &why)) << why;
    ASSERT_EQ(f.frames.size(), 4u);
    EXPECT_FLOAT_EQ(f.frames[1].u0, 0.25f);
    EXPECT_FLOAT_EQ(f.frames[3].u1, 1.0f);
    ASSERT_EQ(f.anims.size(), 2u);
    EXPECT_EQ(f.anims[1].frameCount, 2);
    EXPECT_FLOAT_EQ(f.anims[0].speedHit, 4.0f);
    EXPECT_FLOAT_EQ(f.anims[1].speedOther, 0.5f);
    EXPECT_FLOAT_EQ(f.vscale, 0.4f);
    EXPECT_EQ(f.type, kFlameCutter);
    // Frames without anims keep the arrays as they were.
    FlameAnim g;
    ASSERT_TRUE(g.parse("[frames]\n0 1\n[config]\nwelding\n", 25, &why));
    EXPECT_TRUE(g.frames.empty());
    EXPECT_EQ(g.type, kFlameWelding);
}

class FlameFiles : public SceneTest {};

TEST_F(FlameFiles, DamagedLinesAreRefusedAndAMissingFileLeavesTheDefaults) {
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"[frames]\n0", "line 2: frame ends where a number belongs"},
        {"[frames]\n0 wide", "line 2: frame has \"wide\" where a number belongs"},
        {"[anims]\n2.5 1 1", "line 2: anim has \"2.5\" where a whole number belongs"},
        {"[anims]\n-3 1 1", "line 2: an anim of -3 frames"},
        {"[config]\nvscale", "line 2: vscale ends where a number belongs"},
    };
    for (const auto& c : cases) {
        std::remove("error.log");
        writeWholeFile("flame.txt", c.text);
        FlameAnim f;
        EXPECT_FALSE(f.load("flame.txt")) << c.text;
        EXPECT_TRUE(f.frames.empty());
        EXPECT_NE(readWholeFile("error.log").find(std::string("Damaged flame file flame.txt: ") + c.message), std::string::npos)
            << c.text;
    }
    FlameAnim missing;
    EXPECT_TRUE(missing.load("missing.txt"));
    EXPECT_FLOAT_EQ(missing.vscale, 0.2f);
    writeWholeFile("flame.txt", kFlame);
    FlameAnim f;
    EXPECT_TRUE(f.load("flame.txt"));
    EXPECT_EQ(f.frames.size(), 4u);
}

class WeldTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(flame.parse(kFlame, std::strlen(kFlame), nullptr));
        seam.setFlame(&flame);
        Welder::clearPoints();
    }
    void TearDown() override { Welder::clearPoints(); }

    // A straight seam along x with its normal up the z axis, one metre a segment.
    void straight(int points) {
        for (int i = 0; i < points; ++i) Welder::addPoint({static_cast<float>(i), 0, 0}, {0, 0, 1});
        Welder::buildSeam(seam, 5.0f);
    }

    FlameAnim flame;
    WeldSeam seam;
};

TEST_F(WeldTest, PairsOfPointsMakeSegmentsWithStretchedOuterAndHalfWidthInnerCorners) {
    straight(1);
    EXPECT_TRUE(seam.segments.empty());
    Welder::clearPoints();
    straight(2);
    ASSERT_EQ(seam.segments.size(), 1u);
    const WeldSegment& s = seam.segments[0];
    EXPECT_FLOAT_EQ(s.lastTime, 5.0f);
    EXPECT_FLOAT_EQ(s.amount, 1.0f);
    // n x d = z x x = y; the outer quad is stretched by 0.25 / (0.21875 - 0.03125) about its middle.
    const float k = 0.25f / 0.1875f;
    const struct {
        const WeldCorner& c;
        float x, y, v;
    } corners[] = {
        {s.outer[0], 0.5f - 0.5f * k, 0.05f, 0},     {s.outer[1], 0.5f - 0.5f * k, -0.05f, 0},
        {s.outer[2], 0.5f + 0.5f * k, 0.05f, 0.25f}, {s.outer[3], 0.5f + 0.5f * k, -0.05f, 0.25f},
        {s.inner[0], 0, 0.025f, 0},                  {s.inner[3], 1, -0.025f, 0.25f},
    };
    for (const auto& c : corners) {
        EXPECT_NEAR(c.c.position.x, c.x, 1e-6);
        EXPECT_NEAR(c.c.position.y, c.y, 1e-6);
        EXPECT_FLOAT_EQ(c.c.position.z, 0.0f);
        EXPECT_FLOAT_EQ(c.c.v, c.v);
    }
    EXPECT_NEAR(s.centre.x, 0.5f, 1e-6);
    EXPECT_NEAR(s.radius, 0.5f * std::sqrt(k * k + 0.01f), 1e-6);
    // Later segments start at the end edge of the one before and carry v on.
    Welder::clearPoints();
    straight(4);
    ASSERT_EQ(seam.segments.size(), 3u);
    EXPECT_FLOAT_EQ(seam.segments[2].inner[0].position.x, 2.0f);
    EXPECT_FLOAT_EQ(seam.segments[2].inner[3].v, 0.75f);
}

TEST_F(WeldTest, TheTorchHitsTheSegmentsItCrossesAndTheFlamesPlayToTheirEnd) {
    straight(4);
    EXPECT_FLOAT_EQ(Welder::progress(seam), 0.0f);
    const Vector3 above{1.5f, 0.01f, 1}, below{1.5f, 0.01f, -1};
    EXPECT_EQ(Welder::weld(seam, {7, 0, 1}, {7, 0, -1}, 2.0f), 0);  // past the seam
    EXPECT_EQ(Welder::weld(seam, above, {1.5f, 0.01f, 0.5f}, 2.0f), 0);  // stops short of it
    EXPECT_EQ(Welder::weld(seam, above, below, 0.0f), 1);  // counted, not marked
    EXPECT_FALSE(seam.segments[1].hit);
    EXPECT_EQ(Welder::weld(seam, above, below, 2.0f), 1);
    EXPECT_TRUE(seam.segments[1].hit);
    EXPECT_FLOAT_EQ(seam.segments[1].amount, 2.0f);
    // Hit: the first anim's 4 frames a second at rate 2 for 0.25 s gives 2 frames.
    seam.updateSegments(5.25f);
    EXPECT_FLOAT_EQ(seam.segments[1].position, 2.0f);
    EXPECT_TRUE(seam.segments[1].wasHit);
    EXPECT_FLOAT_EQ(seam.segments[0].position, 0.25f);  // not hit: 1 frame a second
    // Position 2 falls in the second anim (frames 2 and 3): 0.5 a second otherwise, at rate 2.
    seam.updateSegments(5.5f);
    EXPECT_FLOAT_EQ(seam.segments[1].position, 2.25f);
    EXPECT_FALSE(seam.segments[1].wasHit);
    seam.updateSegments(60.0f);
    for (const WeldSegment& s : seam.segments) {
        EXPECT_TRUE(s.done);
        EXPECT_FLOAT_EQ(s.position, 3.0f);  // never past the last frame
    }
    EXPECT_FLOAT_EQ(Welder::progress(seam), 1.0f);
    EXPECT_EQ(Welder::weld(seam, above, below, 2.0f), 0);  // done segments take no more hits
}

TEST_F(WeldTest, AFlameWithoutFramesHasNothingToPlay) {
    FlameAnim bare;
    seam.setFlame(&bare);
    straight(3);
    seam.updateSegments(6.0f);
    EXPECT_FLOAT_EQ(Welder::progress(seam), 1.0f);
    WeldSeam none;
    EXPECT_EQ(none.flameType(), kFlameWelding);
    EXPECT_FLOAT_EQ(Welder::progress(none), 0.0f);
}

// The torch of the front end's pack: a render instance "torch" under the parent, its seam a
// square of three segments facing +z with the render object's flame; without the pack's node
// there is no torch.
class Torch : public SceneWorldTest {
protected:
    void writePack(bool withTorch) {
        PackWriter pack;
        PackNodeRecord n;
        n.id = withTorch ? 39 : 38;
        n.type = U_TROBJECT;
        n.data = "welding torch.txt\r\n";
        pack.addNode(n);
        ASSERT_TRUE(pack.writeFile("frontend.rpk"));
        writeWholeFile("torch.txt", FlameTextWriter()
                                        .frames()
                                        .frame(0, 0.5f)
                                        .frame(0.5f, 1)
                                        .anims()
                                        .anim(2, 3, 0.75f)
                                        .config()
                                        .vscale(0.3f)
                                        .cutter(false)
                                        .build());
    }
};

TEST_F(Torch, IsASquareSeamWithTheFlameOfItsRenderObject) {
    writePack(true);
    WeldSeam* seam = makeTorch(world);
    ASSERT_NE(seam, nullptr);
    ResourceNode* torch = world.node()->firstChild();
    ASSERT_NE(torch, nullptr);
    EXPECT_STREQ(torch->alias, "torch");
    EXPECT_EQ(static_cast<RenderInstanceNode*>(torch)->payload.weldSeam(), seam);
    ASSERT_NE(seam->flame, nullptr);
    ASSERT_EQ(seam->flame->frames.size(), 2u) << "the flame the render object read";
    EXPECT_EQ(seam->flame->frames[1].u0, 0.5f);
    ASSERT_EQ(seam->flame->anims.size(), 1u);
    EXPECT_EQ(seam->flame->anims[0].speedOther, 0.75f);
    EXPECT_EQ(seam->flame->vscale, 0.3f);
    EXPECT_EQ(seam->flame->type, kFlameWelding);
    ASSERT_EQ(seam->segments.size(), 3u);
    const Vector3 corners[4] = {{-1, -1, 0}, {-1, 1, 0}, {1, 1, 0}, {1, -1, 0}};
    for (std::size_t i = 0; i < 3; ++i) {
        const Vector3 c = seam->segments[i].centre;
        EXPECT_NEAR(c.x, (corners[i].x + corners[i + 1].x) / 2, 0.1f) << i;  // the corners' mitres shift it
        EXPECT_NEAR(c.y, (corners[i].y + corners[i + 1].y) / 2, 0.1f) << i;
        EXPECT_NEAR(c.z, 0.0f, 0.01f) << i;
    }
}

TEST_F(Torch, IsNotMadeWithoutItsNode) {
    writePack(false);
    EXPECT_EQ(makeTorch(world), nullptr);
    EXPECT_EQ(world.node()->firstChild(), nullptr);
}

}  // namespace
