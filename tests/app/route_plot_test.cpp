// The current route drawn as a line, as a script draws it on its map, in the running game on the
// default data: a GameInit of the test's own loads the city (its road network), searches a route
// and plots it, scaled down to a hundredth, under a camera looking straight down on it; the
// screenshot shows the route's L, and nothing is drawn without a route or with a step that does
// not advance.
#include "tests/app/boot_support.h"

#include <algorithm>
#include <cstring>

namespace {

using namespace boot;

constexpr const char kScript[] = R"(class GameInit extends GameType implements Runnable {
    GroundRef city = new GroundRef();
    Viewport view = new Viewport();
    Camera camera = new Camera();
    RenderRef sun = new RenderRef();
    RenderRef route = new RenderRef();
    RenderRef unused = new RenderRef();

    GameInit(int id) {
        city.set(world:20r);
        city.load();
        RenderRef type = new RenderRef();
        type.set(240);
        sun.create(this, type, "sun");
        type.set(253);
        File f = new File("plot.sav");
        f.open(1);
        f.write(unused.plotRoute(this, type, 0xFFFF2020, 10.0, null));
        // Along the street at z = -120 from x = -60 to the crossing at x = 120, then up the street
        // at x = 120 to z = -60.
        f.write(city.findRoute(new Vector3(-60.0, 0.0, -120.0), new Vector3(120.0, 0.0, -60.0)));
        f.write(route.plotRoute(this, type, 0xFFFF2020, 10.0, new Vector3(0.01, 1.0, 0.01)));
        f.write(unused.plotRoute(this, type, 0xFFFF2020, 0.0, null));
        f.write(unused.plotRoute(this, type, 0xFFFF2020, -5.0, null));
        f.close();
        view.create(0, 0.0, 0.0, 1.0, 1.0);
        camera.create(this, view, 0, 60.0, 0.1, 100.0, 0.0, 4.0, 0, 0);
        camera.setMatrix(new Vector3(0.3, 3.0, -0.9), new Ypr(0.0, -1.5708, 0.0));
        view.activate(0);
        Thread t = new Thread(this, "THRD-ROUTE");
        t.start();
    }

    void run() {
        // A second of frames: the line's texture loads meanwhile.
        float end = System.simTime() + 1.0;
        int n = 0;
        while (System.simTime() < end || n < 20) {
            Frontend.render.wait();
            n = n + 1;
        }
        GfxEngine.printScreen("route.tga");
        System.exit();
    }
}
)";

int channel(std::uint32_t p, int shift) { return static_cast<int>((p >> shift) & 0xFF); }
bool isRed(std::uint32_t p) { return channel(p, 16) > 180 && channel(p, 8) < 100 && channel(p, 0) < 100; }

// Where a point of the plotted line (x, z in metres of the scaled plot) is on the screen: the
// camera 3 m above (0.3, -0.9), 60 degrees top to bottom, -z up.
struct Screen {
    int width, height;
    float perMetre() const { return static_cast<float>(height) / 2.0f / (3.0f * 0.57735f); }
    int x(float wx) const { return static_cast<int>(static_cast<float>(width) / 2.0f + (wx - 0.3f) * perMetre()); }
    int y(float wz) const { return static_cast<int>(static_cast<float>(height) / 2.0f + (wz + 0.9f) * perMetre()); }
};

int redIn(const Shot& s, int x0, int x1, int y0, int y1) { return pixelsIn(s, x0, x1, y0, y1, isRed); }

TEST(RoutePlot, TheCurrentRouteIsDrawnAsALineWhereItRuns) {
    makeData();
    writeWholeFile("data/scripts/src/GameInit.java", kScript);
    boot::Outcome r = runVelmora("");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(dataFile("error.log"), "");
    const std::string plot = dataFile("plot.sav");
    ASSERT_GE(plot.size(), 8u + 5 * 4);
    EXPECT_EQ(u32At(plot, 8), 0u) << "no route yet";
    float length = 0.0f;
    const std::uint32_t bits = u32At(plot, 12);
    std::memcpy(&length, &bits, sizeof length);
    EXPECT_GT(length, 180.0f + 60.0f - 1.0f) << "180 m along one street and 60 m up the other";
    EXPECT_LT(length, 180.0f + 60.0f + 5.0f);
    EXPECT_EQ(u32At(plot, 16), 1u) << "drawn";
    EXPECT_EQ(u32At(plot, 20), 0u) << "a step of 0 draws nothing";
    EXPECT_EQ(u32At(plot, 24), 0u) << "nor does a negative one";

    Shot shot;
    ASSERT_TRUE(readShot("route.tga", &shot));
    const Screen at{shot.width, shot.height};
    // The line is 0.12 m wide: a band of some 20 pixels about each leg's centre.
    const int band = 6;
    // The first leg, from x = -0.6 to the corner at 1.2, at z = -1.2; the trail fades toward its
    // oldest point, the route's start.
    const int row = at.y(-1.2f);
    for (float x : {0.5f, 0.8f, 1.1f}) {
        SCOPED_TRACE(x);
        EXPECT_GT(redIn(shot, at.x(x) - 2, at.x(x) + 2, row - band, row + band), 10) << "along the first street";
    }
    // The second leg, at x = 1.2 from the corner to z = -0.6.
    const int column = at.x(1.2f);
    for (float z : {-1.1f, -0.9f, -0.7f}) {
        SCOPED_TRACE(z);
        EXPECT_GT(redIn(shot, column - band, column + band, at.y(z) - 2, at.y(z) + 2), 10) << "up the second street";
    }
    const int margin = 20;
    EXPECT_EQ(redIn(shot, 0, shot.width, 0, row - margin), 0) << "nothing beyond the first street";
    EXPECT_EQ(redIn(shot, column + margin, shot.width, 0, shot.height), 0) << "nor beyond the second";
    EXPECT_EQ(redIn(shot, 0, column - margin, row + margin, shot.height), 0) << "nor inside the corner";
    EXPECT_EQ(redIn(shot, 0, shot.width, at.y(-0.6f) + margin, shot.height), 0) << "the line ends at the route's goal";
    EXPECT_EQ(redIn(shot, 0, at.x(-0.6f) - margin, 0, shot.height), 0) << "and begins at its start";
}

}  // namespace
