// The painter in the running game on the default data: GameInit's mouse cursor, moved onto the
// boot lid of the car that the chase camera shows in the middle of the view, and a few lines added
// to GameInit that paint what lies under it (no traffic, so that nothing else comes into the
// view). Screenshots before and after show the lid's red paint blue, and the car's body beside it
// still red.
#include "tests/app/boot_support.h"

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

TEST(PainterScripts, PaintPartTurnsThePartUnderTheCursorBlue) {
    makeData();
    editSource("GameInit", "startTraffic\\(\\);", "");
    // Once the city and the car are there: the cursor onto the lid, a shot, the paint (opaque
    // blue), and a shot a little later, once the tint is in the lid's own copy of the paint.
    editSource("GameInit", "frames = frames \\+ 1;",
               "frames = frames + 1;\n"
               "            if (frames == 140) cursor.queueEvent(this, 16, \"move 0,0.4\");\n"
               "            if (frames == 150) GfxEngine.printScreen(\"unpainted.tga\");\n"
               "            if (frames == 151) Painter.paintPart(cursor, 0xFF1E46DC);\n"
               "            if (frames == 180) {\n"
               "                GfxEngine.printScreen(\"painted.tga\");\n"
               "                System.exit();\n"
               "            }");
    boot::Outcome r = runVelmora("");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(dataFile("error.log"), "");

    Shot before, after;
    ASSERT_TRUE(readShot("unpainted.tga", &before));
    ASSERT_TRUE(readShot("painted.tga", &after));
    // The lid: the panel across the car's back under the cursor; the body: the car's roof above.
    const auto lid = [](const Shot& s, bool (*test)(std::uint32_t)) { return shareIn(s, 0.42f, 0.66f, 0.58f, 0.73f, test); };
    const auto roof = [](const Shot& s, bool (*test)(std::uint32_t)) { return shareIn(s, 0.42f, 0.55f, 0.58f, 0.6f, test); };
    EXPECT_GT(lid(before, red), 0.9f) << "the lid's red paint under the cursor";
    EXPECT_GT(lid(after, blue), 0.9f) << "painted blue";
    EXPECT_GT(roof(after, red), 0.9f) << "the body keeps its own paint";
}

}  // namespace
