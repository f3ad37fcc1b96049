// The effect natives as a script uses them, in the running game on the default data: a GameInit
// of the test's own makes the spark fountain, moves its jet, stops it, and welds the seam, taking
// a screenshot after each step; the screenshots' pixels show the sparks where the jet is and none
// once the system stopped, and the seam, whose points the script gave as it was made, welded.
#include "tests/app/boot_support.h"

namespace {

using namespace boot;

constexpr const char kScript[] = R"(class GameInit extends GameType implements Runnable {
    Viewport view = new Viewport();
    Camera camera = new Camera();
    RenderRef sun = new RenderRef();
    ParticleSystem sparks = new ParticleSystem();
    Welder seam = new Welder();
    Vector3 up = new Vector3(0.0, 1.0, 0.0);

    GameInit(int id) {
        RenderRef type = new RenderRef();
        type.set(240);
        sun.create(this, type, "sun");
        type.set(252);
        sparks.init(this, type, "sparks");
        type.set(254);
        seam.create(this, type, "seam");
        Vector3[] points = new Vector3[5];
        for (int i = 0; i < 5; i = i + 1) points[i] = new Vector3(-0.4 + 0.2 * i, -0.5, -2.5);
        seam.addPoints(points, 0.05, up);
        view.create(0, 0.0, 0.0, 1.0, 1.0);
        camera.create(this, view, 0, 60.0, 0.1, 100.0, 0.0, 4.0, 0, 0);
        view.activate(0);
        Thread t = new Thread(this, "THRD-EFFECTS");
        t.start();
    }

    // Frames until the effects' clock has gone on by seconds, and at least count of them.
    void frames(float seconds, int count) {
        float end = System.simTime() + seconds;
        int n = 0;
        while (System.simTime() < end || n < count) {
            Frontend.render.wait();
            n = n + 1;
        }
    }

    void run() {
        frames(1.0, 20);
        GfxEngine.printScreen("right.tga");
        sparks.setSource("jet", new Vector3(-1.8, -1.15, -5.0), 0.0, 0.0, new Vector3(0.0, 3.2, 0.0), 0.3, 0.0, 60.0, null);
        frames(2.0, 5);
        GfxEngine.printScreen("left.tga");
        sparks.stop();
        frames(2.0, 5);
        GfxEngine.printScreen("stopped.tga");
        float start = System.simTime();
        float t = 0.0;
        while (t < 1.0) {
            float x = -0.4 + 0.8 * t;
            seam.weld(new Vector3(x, -0.2, -2.5), new Vector3(x, -0.8, -2.5), 2.0);
            Frontend.render.wait();
            t = System.simTime() - start;
        }
        GfxEngine.printScreen("welding.tga");
        File f = new File("welder.sav");
        if (f.open(1) != 0) {
            f.write((int) (seam.progress() * 1000.0));
            f.close();
        }
        System.exit();
    }
}
)";

int channel(std::uint32_t p, int shift) { return static_cast<int>((p >> shift) & 0xFF); }
// Sparks and the seam, brighter than the sky (0x8BBAD8) behind them.
bool isBright(std::uint32_t p) { return channel(p, 16) > 200; }

// The pixels of the shot in the columns x0..x1 and the rows y0..y1 that pass.
int countIn(const Shot& s, int x0, int x1, int y0, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) n += isBright(s.at(x, y)) ? 1 : 0;
    return n;
}

TEST(EffectScripts, AScriptMakesMovesAndStopsASparkFountainAndWeldsASeam) {
    makeData();
    writeWholeFile("data/scripts/src/GameInit.java", kScript);
    boot::Outcome r = runVelmora("");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(dataFile("error.log"), "");

    Shot right, left, stopped, welding;
    ASSERT_TRUE(readShot("right.tga", &right));
    ASSERT_TRUE(readShot("left.tga", &left));
    ASSERT_TRUE(readShot("stopped.tga", &stopped));
    ASSERT_TRUE(readShot("welding.tga", &welding));
    // The jet 1.8 m to either side shows about a sixth of the screen off the middle, the seam
    // 0.4 m to either side in the middle.
    const int w = right.width, h = right.height, inner = w * 41 / 100, outer = w * 59 / 100;
    const int middle0 = w * 43 / 100, middle1 = w * 57 / 100;
    EXPECT_GT(countIn(right, outer, w, 0, h), 20) << "the jet where its definition puts it, right of the camera";
    EXPECT_EQ(countIn(right, 0, inner, 0, h), 0);
    EXPECT_GT(countIn(left, 0, inner, 0, h), 20) << "moved to the left";
    EXPECT_EQ(countIn(left, outer, w, 0, h), 0) << "the sparks on the right died";
    EXPECT_EQ(countIn(stopped, 0, inner, 0, h) + countIn(stopped, outer, w, 0, h), 0) << "stopped, the system empties";
    // The seam, its points given in the constructor before its render object was loaded.
    EXPECT_GT(countIn(welding, middle0, middle1, 0, h), 20) << "the seam in the middle";
    const std::string progress = dataFile("welder.sav");
    ASSERT_GE(progress.size(), 12u);
    EXPECT_GT(static_cast<int>(u32At(progress, 8)), 0) << "the torch went along the seam";
}

}  // namespace
