// A bot's debug overlay in the running game on the default data: a GameInit of the test's own
// puts a bot in a compact on the city's ground and gives it its screen object; the screenshot
// shows the overlay's eight red lines from the middle of the view rightwards in the top half; once
// the bot has lost its car the first two go; once it is told of no screen object nothing red is
// left.
#include "tests/app/boot_support.h"

#include <algorithm>
#include <vector>

namespace {

using namespace boot;

constexpr const char kScript[] = R"(class GameInit extends GameType implements Runnable {
    GroundRef city = new GroundRef();
    Viewport view = new Viewport();
    Camera camera = new Camera();
    Vehicle car = new Vehicle();
    GameRef bot = new GameRef();

    GameInit(int id) {
        city.set(world:20r);
        city.load();
        GameRef type = new GameRef();
        type.set(System.openLib("cars.rpk") * 65536 + 401);
        car.create(city, type, "2.5,0,4,0,0,0", "compact");
        car.setPos(new Vector3(2.5, 0.0, 4.0));
        type.set(system:292r);
        bot.create(this, type, "0,1.0", "bot");
        bot.queueEvent(this, 16, "controllable " + car.id());
        bot.queueEvent(this, 16, "control " + car.id());
        bot.queueEvent(this, 16, "osd " + this.id());
        view.create(0, 0.0, 0.0, 1.0, 1.0);
        // The camera looks at nothing of GameInit's own world: the overlay alone is drawn.
        camera.create(this, view, 0, 60.0, 0.1, 100.0, 0.0, 4.0, 0, 0);
        view.activate(0);
        Thread t = new Thread(this, "THRD-OVERLAY");
        t.start();
    }

    void frames(int count) {
        for (int n = 0; n < count; n = n + 1) Frontend.render.wait();
    }

    void run() {
        frames(30);
        GfxEngine.printScreen("on.tga");
        bot.queueEvent(this, 16, "lost " + car.id());
        frames(10);
        GfxEngine.printScreen("lost.tga");
        bot.queueEvent(this, 16, "osd 0");
        frames(10);
        GfxEngine.printScreen("off.tga");
        System.exit();
    }
}
)";

int channel(std::uint32_t p, int shift) { return static_cast<int>((p >> shift) & 0xFF); }
bool isRed(std::uint32_t p) { return channel(p, 16) > 150 && channel(p, 8) < 80 && channel(p, 0) < 80; }

int redIn(const Shot& s, int x0, int x1, int y0, int y1) { return pixelsIn(s, x0, x1, y0, y1, isRed); }

// The first rows of the runs of rows that hold red pixels: one for each line of text.
std::vector<int> redBands(const Shot& s) {
    std::vector<int> bands;
    bool inside = false;
    for (int y = 0; y < s.height; ++y) {
        const bool red = redIn(s, 0, s.width, y, y + 1) > 0;
        if (red && !inside) bands.push_back(y);
        inside = red;
    }
    return bands;
}

TEST(BotOverlay, EightRedLinesShowWhileTheBotHasAScreenObject) {
    makeData();
    writeWholeFile("data/scripts/src/GameInit.java", kScript);
    boot::Outcome r = runVelmora("");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(dataFile("error.log"), "");

    Shot on, lost, off;
    ASSERT_TRUE(readShot("on.tga", &on));
    ASSERT_TRUE(readShot("lost.tga", &lost));
    ASSERT_TRUE(readShot("off.tga", &off));
    // Lines at y = -0.9 to -0.2 of the view (-1 its top), starting at its middle.
    const int top = on.height * 2 / 100, bottom = on.height * 45 / 100, middle = on.width / 2;
    EXPECT_GT(redIn(on, middle, on.width, top, bottom), 200) << "the overlay is drawn";
    EXPECT_EQ(redIn(on, 0, middle - 2, 0, on.height), 0) << "nothing left of the middle";
    EXPECT_EQ(redIn(on, 0, on.width, bottom, on.height), 0) << "nor below the eighth line";
    const std::vector<int> lines = redBands(on);
    ASSERT_EQ(lines.size(), 8u) << "four lines of the AI and one for each of the compact's wheels";
    // Without a car the AI's figures of the speed and the pedals go; the rest stays.
    EXPECT_EQ(redBands(lost), std::vector<int>(lines.begin() + 2, lines.end())) << "the first two lines went with the car";
    EXPECT_EQ(redIn(off, 0, off.width, 0, off.height), 0) << "without a screen object the lines go";
}

}  // namespace
