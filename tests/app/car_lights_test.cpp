// The car's lights as the player sees them, in the running game on the default data: a GameInit of
// the test's own puts the compact on the yard in the city, a player in its seat driven by a pad
// session (the throttle held in neutral, then the brake), and a camera above and behind the car;
// screenshots by day and by night show the head lights on the ground ahead of the car by night
// only, the brake lamps lit while the brake is held, and the car's shadow on the ground.
#include "tests/app/boot_support.h"

#include <cstdlib>
#include <tuple>
#include <utility>

namespace {

using namespace boot;

constexpr const char kScript[] = R"(class GameInit extends GameType implements Runnable {
    GroundRef city = new GroundRef();
    GroundRef yard = new GroundRef();
    Viewport view = new Viewport();
    RenderRef sun = new RenderRef();
    Vehicle car = new Vehicle();
    GameRef player = new GameRef();
    Camera camera = new Camera();

    // The yard on the city's ground and the sun as GameInit has them, the compact at the yard's
    // near end facing along it, and its player, driven by the pad (device 2); a camera stands above
    // and behind the car, looking down past it along the yard.
    GameInit(int id) {
        city.set(world:20r);
        // The whole city at once, as GameInit loads it: the car stands on loaded ground.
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
        int pack = System.openLib("cars.rpk");
        GameRef carType = new GameRef();
        carType.set(pack * 65536 + 401);
        car.create(city, carType, "2.5,0,4,0,0,0", "compact");
        car.setPos(new Vector3(2.5, 0.0, 4.0));
        view.create(0, 0.0, 0.0, 1.0, 1.0);
        camera.create(city, view, 0, 60.0, 0.1, 200.0, 0.0, 4.0, 0, 0);
        camera.setMatrix(new Vector3(2.5, 5.0, 11.0), new Ypr(0.0, -0.45, 0.0));
        view.activate(0);
        GameRef playerType = new GameRef();
        playerType.set(system:290r);
        player.create(this, playerType, "", "player");
        player.queueEvent(this, 16, "device 2");
        player.queueEvent(this, 16, "controllable " + car.id());
        Thread t = new Thread(this, "THRD-LIGHTS");
        t.start();
    }

    // Frames until the game's clock has gone on by seconds, and at least count of them.
    void frames(float seconds, int count) {
        float end = System.simTime() + seconds;
        int n = 0;
        while (System.simTime() < end || n < count) {
            Frontend.render.wait();
            n = n + 1;
        }
    }

    // The pad's throttle and brake (controls 2 and 3 of device 2).
    float pedal(int control) {
        return Input.getAxis(2, control);
    }
    void note(String what) {
        File f = new File("lights_" + what + ".txt");
        if (f.open(1) == 0) return;
        f.write("throttle " + pedal(2) + " brake " + pedal(3) + " sim " + System.simTime() + " gear " + car.getInfo(54, 0) +
                " kmh " + (int) (Math.sqrt(car.getSpeedSquare()) * 3.6));
        f.close();
    }

    // In neutral with the throttle held, the engine turning and the car standing: by day every
    // lamp dark, by night the head lights, and with the brake the brake lamps too; last the ground
    // without the car.
    void run() {
        System.syncGameTime(43200.0);
        while (pedal(2) < 0.5) Frontend.render.wait();
        frames(1.0, 20);
        note("day");
        GfxEngine.printScreen("day.tga");
        System.syncGameTime(82800.0);
        frames(0.5, 10);
        note("night");
        GfxEngine.printScreen("night.tga");
        while (pedal(3) < 0.5) Frontend.render.wait();
        frames(0.5, 10);
        note("braking");
        GfxEngine.printScreen("braking.tga");
        // The ground as it is without the car.
        car.destroy();
        frames(0.5, 10);
        GfxEngine.printScreen("empty.tga");
        System.exit();
    }
}
)";

// The pad in the generic layout: control 2 the throttle, 3 the brake. It starts once the game
// has had time to load; the car stays in neutral.
constexpr const char kPad[] = "pad 4 6 0 Lights Pad\n10000 axis 2 -32767\n16000 axis 3 -32767\n";

int channel(std::uint32_t p, int shift) { return static_cast<int>((p >> shift) & 0xFF); }
bool lampRed(std::uint32_t p) { return channel(p, 16) > 200 && channel(p, 8) < 90 && channel(p, 0) < 90; }
// The yard's grass: green above red and blue.
bool grass(std::uint32_t p) { return channel(p, 8) > channel(p, 16) + 8 && channel(p, 8) > channel(p, 0) + 8; }

struct Box {
    int x0, y0, x1, y1;
    bool holds(int x, int y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

// The pixels that pass, inside the box and outside it.
template <class Test> std::pair<int, int> countBy(const Shot& s, const Box& box, Test test) {
    int in = 0, out = 0;
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x)
            if (test(x, y)) (box.holds(x, y) ? in : out) += 1;
    return {in, out};
}

TEST(CarLights, BrakeLampsHeadLightsAndTheCarsShadowShow) {
    makeData();
    writeWholeFile("data/scripts/src/GameInit.java", kScript);
    writeWholeFile("pad.txt", kPad);
    boot::Outcome r = runVelmora("VELMORA_PAD=" + fs::absolute("pad.txt").string());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(dataFile("error.log"), "");
    // Each picture with the car standing in neutral, the throttle held; the brake only in the last.
    for (const char* note : {"lights_day.txt", "lights_night.txt", "lights_braking.txt"}) {
        const std::string text = dataFile(note);
        EXPECT_NE(text.find("throttle 0.999"), std::string::npos) << note << ": " << text;
        const std::size_t at = text.find("gear 0 kmh ");
        ASSERT_NE(at, std::string::npos) << note << ": in neutral: " << text;
        EXPECT_LE(std::atoi(text.c_str() + at + 11), 1) << note << ": standing: " << text;
        EXPECT_NE(text.find(std::string(note) == "lights_braking.txt" ? "brake 0.999" : "brake 0.000"), std::string::npos)
            << note << ": " << text;
    }
    Shot day, night, braking, empty;
    ASSERT_TRUE(readShot("day.tga", &day));
    ASSERT_TRUE(readShot("night.tga", &night));
    ASSERT_TRUE(readShot("braking.tga", &braking));
    ASSERT_TRUE(readShot("empty.tga", &empty));
    ASSERT_EQ(day.width, 800);
    ASSERT_EQ(day.height, 600);
    // The camera looks down past the car (the middle of the picture, its rear at row 470) along the
    // yard: the ground ahead of the car is the middle above row 290.
    const Box car{300, 280, 500, 490}, ahead{300, 170, 500, 290}, aroundCar{290, 270, 530, 500};
    const auto [carIn, carOut] = countBy(day, car, [&](int x, int y) { return day.at(x, y) != empty.at(x, y) && !grass(day.at(x, y)); });
    EXPECT_GT(carIn, 10000) << "the car";
    EXPECT_LT(carOut, carIn / 20);

    // By night the head lights fall on the ground ahead of the car, and on nothing else.
    const auto [litAhead, litElsewhere] = countBy(day, ahead, [&](int x, int y) {
        return grass(night.at(x, y)) && channel(night.at(x, y), 8) >= channel(day.at(x, y), 8) + 8;
    });
    EXPECT_GT(litAhead, 2000) << "the head lights on the ground ahead";
    EXPECT_LT(litElsewhere, litAhead / 4);

    // The brake lamps light while the brake is held.
    for (const auto& [what, shot, lit] : {std::tuple{"by day", &day, false}, std::tuple{"by night", &night, false},
                                          std::tuple{"braking", &braking, true}}) {
        const auto [in, out] = countBy(*shot, car, [&](int x, int y) { return lampRed(shot->at(x, y)); });
        if (lit) {
            EXPECT_GT(in, 50) << what << ": the brake lamps";
        } else {
            EXPECT_EQ(in, 0) << what;
        }
        EXPECT_EQ(out, 0) << what;
    }

    // The car's shadow: the ground beside and under it darker by day than without the car.
    const auto [shade, shadeElsewhere] = countBy(day, aroundCar, [&](int x, int y) {
        const std::uint32_t a = day.at(x, y), e = empty.at(x, y);
        if (!grass(a) || !grass(e)) return false;
        for (int c : {0, 8, 16})
            if (channel(a, c) * 10 >= channel(e, c) * 8) return false;
        return true;
    });
    EXPECT_GT(shade, 500) << "the car's shadow on the ground";
    EXPECT_EQ(shadeElsewhere, 0);
}

}  // namespace
