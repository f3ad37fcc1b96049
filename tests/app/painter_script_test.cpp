// The painter in the running game on the default data: GameInit's mouse cursor, moved onto the
// boot lid of the car that the chase camera shows in the middle of the view, and a few lines added
// to GameInit that paint what lies under it (no traffic, so that nothing else comes into the
// view). Screenshots before and after show the lid's red paint blue, and the car's body beside it
// still red. A big decal put the same way shows on the bonnet round the cursor.
#include "tests/app/boot_support.h"

#include <cmath>

namespace {

using namespace boot;

int channel(std::uint32_t p, int shift) { return static_cast<int>((p >> shift) & 0xFF); }
bool red(std::uint32_t p) { return channel(p, 16) >= 0x30 && channel(p, 16) * 2 > channel(p, 8) * 5 && channel(p, 16) * 2 > channel(p, 0) * 5; }
bool blue(std::uint32_t p) { return channel(p, 0) >= 0x30 && channel(p, 0) * 2 > channel(p, 8) * 3 && channel(p, 0) * 2 > channel(p, 16) * 5; }

// The share of the pixels in the rectangle (fractions of the shot) that pass.
template <class Test> float shareIn(const Shot& s, float x0, float y0, float x1, float y1, Test test) {
    int n = 0, all = 0;
    for (int y = static_cast<int>(y0 * s.height); y < static_cast<int>(y1 * s.height); ++y)
        for (int x = static_cast<int>(x0 * s.width); x < static_cast<int>(x1 * s.width); ++x, ++all) n += test(s.at(x, y)) ? 1 : 0;
    return all ? static_cast<float>(n) / static_cast<float>(all) : 0.0f;
}

// GameInit's cursor moved to the point of the view given ("x,y"), a shot, the paint, and a shot
// a little later, once the paint is in the part's own copy of its texture; the game ends then.
void paintUnderTheCursor(const std::string& move, const std::string& paint, Shot* before, Shot* after) {
    editSource("GameInit", "frames = frames \\+ 1;",
               "frames = frames + 1;\n"
               "            if (frames == 140) cursor.queueEvent(this, 16, \"move " + move + "\");\n"
               "            if (frames == 150) GfxEngine.printScreen(\"before.tga\");\n"
               "            if (frames == 151) " + paint + ";\n"
               "            if (frames == 180) {\n"
               "                GfxEngine.printScreen(\"after.tga\");\n"
               "                System.exit();\n"
               "            }");
    boot::Outcome r = runVelmora("");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(dataFile("error.log"), "");
    ASSERT_TRUE(readShot("before.tga", before));
    ASSERT_TRUE(readShot("after.tga", after));
}

TEST(PainterScripts, PaintPartTurnsThePartUnderTheCursorBlue) {
    makeData();
    editSource("GameInit", "startTraffic\\(\\);", "");
    // Once the city and the car are there: the cursor onto the lid, and the paint (opaque blue).
    Shot before, after;
    ASSERT_NO_FATAL_FAILURE(paintUnderTheCursor("0,0.4", "Painter.paintPart(cursor, 0xFF1E46DC)", &before, &after));
    // The lid: the panel across the car's back under the cursor; the body: the car's roof above.
    const auto lid = [](const Shot& s, bool (*test)(std::uint32_t)) { return shareIn(s, 0.42f, 0.66f, 0.58f, 0.73f, test); };
    const auto roof = [](const Shot& s, bool (*test)(std::uint32_t)) { return shareIn(s, 0.42f, 0.55f, 0.58f, 0.6f, test); };
    EXPECT_GT(lid(before, red), 0.9f) << "the lid's red paint under the cursor";
    EXPECT_GT(lid(after, blue), 0.9f) << "painted blue";
    EXPECT_GT(roof(after, red), 0.9f) << "the body keeps its own paint";
}

// The decal's green, bright beside the sky's and the ground's.
bool decalGreen(std::uint32_t p) { return channel(p, 8) >= 0x60 && channel(p, 8) > 2 * channel(p, 16) && channel(p, 8) > 2 * channel(p, 0); }

// A big decal (cars.rpk's green square on a clear border, 0.4 m wide) put with the cursor on the
// bonnet, seen by the chase camera turned round to the car's front: the green shows round the
// cursor on the bonnet and nowhere else, and the rest of the bonnet keeps its red.
TEST(PainterScripts, BigDecalShowsOnTheBonnetUnderTheCursor) {
    makeData();
    editSource("GameInit", "startTraffic\\(\\);", "");
    editSource("GameInit", "\"2\\.5,2\\.2,9\\.8,0,", "\"2.5,2.2,-3.0,3.14159,");
    editSource("GameInit", "0,1\\.5,0 6 0,0,0", "0,1.5,0 5 0,0,0");
    editSource("GameInit", "0,0\\.5,-4 0,0,-1", "0,0,0 0,0,-1");
    // The cursor at (-0.15, 0.07) of the view: the bonnet's left half, clear of the engine.
    Shot before, after;
    ASSERT_NO_FATAL_FAILURE(paintUnderTheCursor(
        "-0.15,0.07", "Painter.doPaint(cursor, -1, System.openLib(\"cars.rpk\") * 65536 + 211, 1, 0.0, 0.4, 0)", &before,
        &after));
    const float x = 0.5f - 0.15f * 0.5f, y = 0.5f + 0.07f * 0.5f;
    const auto core = [&](const Shot& s, bool (*test)(std::uint32_t)) { return shareIn(s, x - 0.012f, y - 0.012f, x + 0.012f, y + 0.012f, test); };
    EXPECT_GT(core(before, red), 0.9f) << "the bonnet's paint under the cursor";
    EXPECT_GT(core(after, decalGreen), 0.9f) << "the decal under the cursor";
    // Anywhere but round the cursor (the decal's own size and a margin) no pixel is the decal's.
    int elsewhere = 0;
    for (int py = 0; py < after.height; ++py)
        for (int px = 0; px < after.width; ++px) {
            const float fx = static_cast<float>(px) / static_cast<float>(after.width), fy = static_cast<float>(py) / static_cast<float>(after.height);
            if (std::fabs(fx - x) < 0.06f && std::fabs(fy - y) < 0.06f) continue;
            elsewhere += decalGreen(after.at(px, py)) ? 1 : 0;
        }
    EXPECT_EQ(elsewhere, 0) << "the decal's green away from the cursor";
    EXPECT_EQ(shareIn(before, 0.0f, 0.0f, 1.0f, 1.0f, decalGreen), 0.0f) << "no such green before the decal";
    // The bonnet's right half, past the engine.
    EXPECT_GT(shareIn(after, 0.575f, 0.51f, 0.625f, 0.55f, red), 0.9f) << "the bonnet's paint beside the decal";
}

}  // namespace
