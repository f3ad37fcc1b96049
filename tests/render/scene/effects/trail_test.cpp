// Trails: the definition file, the ribbon each point extends, the ring, the end cap, and the point
// budget that fades the oldest trails.
#include "framework/config_settings.h"
#include "render/scene/effects/trail.h"
#include "render/scene/scene_fixture.h"
#include "tools/effect_text_writer.h"

#include <cmath>
#include <memory>
#include <vector>

namespace {

std::unique_ptr<TrailDef> defOf(const std::string& text, std::string* why = nullptr) {
    std::string reason;
    std::unique_ptr<TrailDef> d(TrailDef::parse(text.data(), text.size(), &reason));
    if (why) *why = reason;
    return d;
}

TEST(TrailDefText, KeywordsSetTheDefinition) {
    std::string why;
    auto d = defOf("MaxCount 8\ntexture 0x1A\nwidth 0.2, 0.6\nheight 0.5\nuv_normal 0 0 0.5 1\nuv_end 0.5 0 1 1\n"
                   "fade 0.25\nsparkle 3\n\n",
                   &why);
    ASSERT_TRUE(d) << why;
    EXPECT_EQ(d->maxCount, 8);
    EXPECT_EQ(d->textureId, 0x1Au);
    EXPECT_FLOAT_EQ(d->minWidth, 0.1f);
    EXPECT_FLOAT_EQ(d->maxWidth, 0.3f);
    EXPECT_FLOAT_EQ(d->height, 0.5f);
    EXPECT_FLOAT_EQ(d->uvNormal[2], 0.5f);
    EXPECT_FLOAT_EQ(d->uvEnd[0], 0.5f);
    EXPECT_FLOAT_EQ(d->fade, 0.25f);
    EXPECT_FLOAT_EQ(d->life, 1.0f);
    auto bare = defOf("maxcount\nfade\n");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->maxCount, 100);
    EXPECT_FLOAT_EQ(bare->fade, 0.0f);
}

TEST(TrailDefText, TheWritersTextReadsBackExactly) {
    const std::string text = TrailTextWriter(true)
                                 .maxCount(99999)
                                 .texture(0xBEEF)
                                 .width(0.123457f, 0.7f)
                                 .height(0.0001f)
                                 .uvNormal(0.1f, 0.2f, 0.3f, 0.4f)
                                 .uvEnd(1.0f / 3, 0, 1, 2.0f / 3)
                                 .fade(0.015625f)
                                 .build();
    std::string why;
    auto d = defOf(text, &why);
    ASSERT_TRUE(d) << why << "\n" << text;
    EXPECT_EQ(d->maxCount, 99999);
    EXPECT_EQ(d->textureId, 0xBEEFu);
    EXPECT_EQ(d->minWidth, 0.123457f / 2);
    EXPECT_EQ(d->maxWidth, 0.7f / 2);
    EXPECT_EQ(d->height, 0.0001f);
    EXPECT_EQ(d->uvNormal[3], 0.4f);
    EXPECT_EQ(d->uvEnd[0], 1.0f / 3);
    EXPECT_EQ(d->uvEnd[3], 2.0f / 3);
    EXPECT_EQ(d->fade, 0.015625f);
}

class TrailFiles : public SceneTest {};

TEST_F(TrailFiles, DamagedLinesAreRefusedWithTheFileAndLine) {
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"maxcount 1", "line 1: maxcount 1 is not 2 to 100000 points"},
        {"maxcount 5000000", "line 1: maxcount 5000000 is not 2 to 100000 points"},
        {"maxcount many", "line 1: maxcount has \"many\" where a whole number belongs"},
        {"texture 26", "line 1: texture has \"26\" where a hexadecimal number belongs"},
        {"\nwidth 0.2", "line 2: width ends where a number belongs"},
        {"width 0 1", "line 1: width needs 0 < minimum <= maximum"},
        {"width 0.6 0.2", "line 1: width needs 0 < minimum <= maximum"},
        {"height 0", "line 1: height must be above 0"},
        {"uv_end 0 0 1", "line 1: uv_end ends where a number belongs"},
        {"fade half", "line 1: fade has \"half\" where a number belongs"},
    };
    for (const auto& c : cases) {
        std::string why;
        EXPECT_FALSE(defOf(c.text, &why)) << c.text;
        EXPECT_EQ(why, c.message) << c.text;
        std::remove("error.log");
        writeWholeFile("tyre.txt", c.text);
        EXPECT_EQ(TrailDef::load("tyre.txt"), nullptr);
        EXPECT_NE(readWholeFile("error.log").find(std::string("Damaged trail definition tyre.txt: ") + c.message),
                  std::string::npos)
            << c.text;
    }
    EXPECT_EQ(TrailDef::load("missing.txt"), nullptr);
    writeWholeFile("tyre.txt", "maxcount 4\n");
    std::unique_ptr<TrailDef> d(TrailDef::load("tyre.txt"));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->maxCount, 4);
}

class TrailTest : public ::testing::Test {
protected:
    void SetUp() override {
        budget_ = engineSettings().skidmarkMax;
        engineSettings().skidmarkMax = 256;
        def.maxCount = 10;
        def.minWidth = 0.1f;
        def.maxWidth = 0.4f;
        def.height = 1.0f;
        def.uvNormal[0] = 0.0f, def.uvNormal[1] = 0.0f, def.uvNormal[2] = 0.5f, def.uvNormal[3] = 2.0f;
        def.uvEnd[0] = 0.5f, def.uvEnd[1] = 0.25f, def.uvEnd[2] = 1.0f, def.uvEnd[3] = 0.75f;
    }
    void TearDown() override { engineSettings().skidmarkMax = budget_; }

    // n more points along +x, step apart, on from the newest.
    static void along(Trail& t, int n, float step = 1.0f, float width = 0.2f) {
        const float x0 = t.ring.count ? t.point(t.ring.count - 1).position.x + step : 0.0f;
        for (int i = 0; i < n; ++i)
            t.addPoint({x0 + static_cast<float>(i) * step, 0, 0}, {0, 1, 0}, 0xFF000000u + i, width);
    }

    TrailDef def;

private:
    int budget_ = 0;
};

TEST_F(TrailTest, EachPointExtendsTheRibbonWithItsSideAndTextureCoordinates) {
    Trail t(nullptr, nullptr, &def, 0);
    t.addPoint({0, 0, 0}, {0, 1, 0}, 1, 0.2f);
    EXPECT_FALSE(t.boundsValid);
    t.addPoint({0.5f, 0, 0}, {0, 1, 0}, 2, 0.2f);  // nearer than the height: ignored
    t.addPoint({2, 0, 0}, {0, 2, 0}, 3, 0.2f);
    t.addPoint({2, 0, 3}, {0, 1, 0}, 4, 9.0f);  // the width clamped to 0.4
    ASSERT_EQ(t.ring.count, 3);
    EXPECT_EQ(Trail::totalPoints(), 3);
    const TrailPoint &a = t.point(0), &b = t.point(1), &c = t.point(2);
    EXPECT_EQ(b.colour, 3u);
    // up x forward: the side of a ribbon along +x is -z, of one along +z is +x.
    EXPECT_FLOAT_EQ(a.halfWidth.z, -0.2f);
    EXPECT_FLOAT_EQ(b.halfWidth.x, 0.4f);
    EXPECT_FLOAT_EQ(c.halfWidth.x, 0.4f);
    // u: the body's range scaled by width / minimum width about its centre 0.25.
    EXPECT_FLOAT_EQ(a.s0, 0.25f + 0.5f);
    EXPECT_FLOAT_EQ(a.s1, 0.25f - 0.5f);
    EXPECT_FLOAT_EQ(c.s0, 0.25f + 1.0f);
    // v: the length so far over the height, times the body's v range.
    EXPECT_FLOAT_EQ(a.t0, 0.0f);
    EXPECT_FLOAT_EQ(b.t0, 4.0f);
    EXPECT_FLOAT_EQ(c.t1, 10.0f);
    EXPECT_FLOAT_EQ(a.segmentLength, 0.0f);
    EXPECT_FLOAT_EQ(c.segmentLength, 3.0f);
    EXPECT_FLOAT_EQ(t.ring.totalLength, 5.0f);
    ASSERT_TRUE(t.boundsValid);
    EXPECT_FLOAT_EQ(t.centre.x, 1.0f);
    EXPECT_FLOAT_EQ(t.centre.z, 1.5f);
    EXPECT_FLOAT_EQ(t.halfExtents.x, 1.0f);
    EXPECT_FLOAT_EQ(t.halfExtents.y, 0.0f);

    Trail fixed(nullptr, nullptr, &def, kTrailFixedWidth | kTrailMirrorU);
    along(fixed, 2, 1.0f, 0.3f);
    EXPECT_FLOAT_EQ(fixed.point(0).halfWidth.z, -0.1f);
    EXPECT_FLOAT_EQ(fixed.point(0).s0, 0.0f);  // mirrored: left and right swap
    EXPECT_FLOAT_EQ(fixed.point(0).s1, 0.5f);
}

TEST_F(TrailTest, AFullRingKeepsItsNewestPointsAndTheirLength) {
    def.maxCount = 3;
    Trail t(nullptr, nullptr, &def, 0);
    const float xs[] = {0, 1, 3, 6, 10};
    for (float x : xs) t.addPoint({x, 0, 0}, {0, 1, 0}, static_cast<std::uint32_t>(x), 0.2f);
    ASSERT_EQ(t.ring.count, 3);
    EXPECT_EQ(Trail::totalPoints(), 3);
    EXPECT_FLOAT_EQ(t.point(0).position.x, 3.0f);
    EXPECT_FLOAT_EQ(t.point(2).position.x, 10.0f);
    float sum = 0.0f;
    for (int i = 0; i < 3; ++i) sum += t.point(i).segmentLength;
    EXPECT_FLOAT_EQ(t.ring.totalLength, sum);
    EXPECT_EQ(t.ring.oldest, 2);
    EXPECT_EQ(&t.point(0), t.ring.start + 2);
}

// The cap: the point before the newest is pulled back by the height and the two head points span
// the last height with the cap's texture; the next point restores the pulled one.
TEST_F(TrailTest, AnEndCapSpansTheLastHeightAndIsUndoneByTheNextPoint) {
    Trail t(nullptr, nullptr, &def, kTrailEndCap);
    along(t, 3, 2.0f);
    EXPECT_EQ(t.skid.head, 1);
    EXPECT_FLOAT_EQ(t.point(1).position.x, 3.0f);  // 4 - height
    EXPECT_FLOAT_EQ(t.point(1).t0, 6.0f);          // (4 - 1) / 1 x 2
    EXPECT_FLOAT_EQ(t.skid.headA.position.x, 3.0f);
    EXPECT_FLOAT_EQ(t.skid.headB.position.x, 4.0f);
    EXPECT_FLOAT_EQ(t.skid.headA.t0, 0.75f);
    EXPECT_FLOAT_EQ(t.skid.headB.t0, 0.25f);
    EXPECT_FLOAT_EQ(t.skid.headA.s0, 0.75f + 0.5f);
    EXPECT_FLOAT_EQ(t.skid.headA.s1, 0.75f - 0.5f);
    t.addPoint({6, 0, 0}, {0, 1, 0}, 0, 0.2f);
    EXPECT_FLOAT_EQ(t.point(1).position.x, 2.0f);
    EXPECT_FLOAT_EQ(t.point(1).t0, 4.0f);
    EXPECT_FLOAT_EQ(t.point(2).position.x, 5.0f);
}

// The budget: at the total exactly nothing fades; one more finishes the oldest, unless it fades
// already, and a fading oldest with points ends the walk there. A faded trail asks to be deleted.
TEST_F(TrailTest, ThePointBudgetFadesTheOldestTrails) {
    engineSettings().skidmarkMax = 6;
    int calls = 0;
    const TrailCallback count = [](Trail*, void* user, float) { ++*static_cast<int*>(user); };
    auto oldest = std::make_unique<Trail>(count, &calls, &def, 0);
    auto middle = std::make_unique<Trail>(count, &calls, &def, 0);
    auto newest = std::make_unique<Trail>(count, &calls, &def, 0);
    along(*oldest, 2);
    along(*middle, 2);
    along(*newest, 2);
    EXPECT_EQ(newest->updateAll(0.0f), 0);
    EXPECT_FALSE(oldest->fading);
    EXPECT_EQ(calls, 1);
    along(*newest, 1);  // 7 points
    newest->updateAll(0.0f);
    EXPECT_TRUE(oldest->fading);
    EXPECT_TRUE(oldest->flags & kTrailFinished);
    EXPECT_FALSE(middle->fading);
    along(*middle, 1);  // 8: the fading oldest takes 2 off, which leaves 6
    newest->updateAll(0.0f);
    EXPECT_FALSE(middle->fading);
    oldest->updateAll(0.5f);
    EXPECT_FLOAT_EQ(oldest->life, 0.75f);
    EXPECT_FLOAT_EQ(oldest->skid.alphaScale, 0.75f);
    const int before = calls;
    EXPECT_EQ(oldest->updateAll(2.5f), 0);
    EXPECT_FLOAT_EQ(oldest->life, 0.0f);
    EXPECT_EQ(calls, before);  // a finished trail calls back no more
    EXPECT_EQ(oldest->updateAll(2.6f), 1);
    oldest.reset();
    EXPECT_EQ(Trail::totalPoints(), 6);
    EXPECT_EQ(Trail::first(), middle.get());
    EXPECT_EQ(middle->next(), newest.get());
}

}  // namespace
