// The city as the player sees it, in the running game on the default data: a GameInit of the
// test's own loads the city with the yard on it as GameInit does, and a camera 40 m above the
// street along z at x = 0, half way between the crossings at z = 0 and z = 120, looks straight
// down. The street's asphalt shows grey across the middle of the picture and the grass of the
// blocks green on either side of it; then the camera over the yard sees the yard's grass.
#include "tests/app/boot_support.h"

#include <cstdlib>

namespace {

using namespace boot;

constexpr const char kScript[] = R"(class GameInit extends GameType implements Runnable {
    GroundRef city = new GroundRef();
    GroundRef yard = new GroundRef();
    Viewport view = new Viewport();
    RenderRef sun = new RenderRef();
    Camera camera = new Camera();

    GameInit(int id) {
        city.set(world:20r);
        int precache = Config.current.ground_precache;
        Config.current.ground_precache = 1;
        city.load();
        Config.current.ground_precache = precache;
        yard.set(system:207r);
        yard.load();
        yard.setParent(city);
        RenderRef type = new RenderRef();
        type.set(240);
        sun.create(city, type, "sun");
        view.create(0, 0.0, 0.0, 1.0, 1.0);
        camera.create(city, view, 0, 60.0, 0.1, 200.0, 0.0, 4.0, 0, 0);
        camera.setMatrix(new Vector3(0.0, 40.0, 60.0), new Ypr(0.0, -1.5707, 0.0));
        view.activate(0);
        Thread t = new Thread(this, "THRD-CITY");
        t.start();
    }

    void frames(int count) {
        for (int i = 0; i < count; i = i + 1) Frontend.render.wait();
    }

    void run() {
        System.syncGameTime(43200.0);
        frames(20);
        GfxEngine.printScreen("street.tga");
        camera.setMatrix(new Vector3(0.0, 40.0, -10.0), new Ypr(0.0, -1.5707, 0.0));
        frames(10);
        GfxEngine.printScreen("yard.tga");
        System.exit();
    }
}
)";

int channel(std::uint32_t p, int shift) { return static_cast<int>((p >> shift) & 0xFF); }
// Asphalt: a dark grey, its three channels close.
bool asphalt(std::uint32_t p) {
    const int r = channel(p, 16), g = channel(p, 8), b = channel(p, 0);
    return std::abs(r - g) < 16 && std::abs(g - b) < 16 && g > 0x20 && g < 0x78;
}
// Grass: green above red and blue.
bool grass(std::uint32_t p) { return channel(p, 8) > channel(p, 16) + 16 && channel(p, 8) > channel(p, 0) + 16; }

// The share of the pixels of the columns [x0, x1) and the rows [y0, y1) that pass.
template <class Test> double share(const Shot& s, int x0, int x1, int y0, int y1, Test test) {
    int in = 0, all = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x, ++all) in += test(s.at(x, y)) ? 1 : 0;
    return all ? static_cast<double>(in) / all : 0.0;
}

TEST(CityView, AStreetSeenFromAboveShowsItsAsphaltBetweenTheGrassOfItsBlocks) {
    makeData();
    writeWholeFile("data/scripts/src/GameInit.java", kScript);
    const Outcome r = runVelmora("");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(dataFile("error.log"), "");
    Shot street, yard;
    ASSERT_TRUE(readShot("street.tga", &street));
    ASSERT_TRUE(readShot("yard.tga", &yard));
    // 60 degrees across 800 pixels from 40 m up: the street's 14 m take the middle 180 pixels.
    const int w = street.width, h = street.height, mid = w / 2;
    EXPECT_GT(share(street, mid - 60, mid + 60, 0, h, asphalt), 0.9) << "the street";
    EXPECT_GT(share(street, 0, mid - 150, 0, h, grass), 0.9) << "the block on the left";
    EXPECT_GT(share(street, mid + 150, w, 0, h, grass), 0.9) << "the block on the right";
    // The yard's own grass where it lies on the street (it reaches 20 m either way of the camera).
    EXPECT_GT(share(yard, mid - 60, mid + 60, h / 4, h - h / 4, grass), 0.9) << "the yard";
}

}  // namespace
