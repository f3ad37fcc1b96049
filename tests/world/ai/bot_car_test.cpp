// Bots in cars on the real physics: the bot takes the driver's seat and the car reads the AI's
// axes through the typed driver query; it drives to a point on either side, laps a closed spline
// within its lane, backs away from a wall it ran into, and passes a slower car on a city street.
#include "tests/vehicles/types/type_fixture.h"

#include "framework/world/events.h"
#include "physics/body/rigid_body.h"
#include "physics/geometry/vec.h"
#include "tests/vehicles/car/car_text.h"
#include "vehicles/car/car_instance.h"
#include "tools/city_layout.h"
#include "world/ai/bot_type.h"
#include "world/traffic/traffic_manager.h"
#include "world/triggers/trigger_type.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

namespace {

constexpr float kPi = 3.14159265f;

class BotInCar : public VehicleTypeTest {
protected:
    void SetUp() override {
        VehicleTypeTest::SetUp();
        registerPlayerType();
        registerBotType();
        registerTriggerType();
        BotAI::resetSharedTables();
        s.floor(0.0f, 400.0f);
        define(carText(), 1, "car");
        addNode(2, U_TGAME, "native bot\n");
        ASSERT_NE(loadType<CarType>(1), nullptr);
    }
    void TearDown() override {
        // The fixture's world goes without its objects' deaths: the bots leave their cars first.
        for (GameInstanceNode* b : bots_) {
            tell(scene::refTo(b), "AI_stop");
            for (GameInstanceNode* c : cars_) tell(scene::refTo(b), "lost " + std::to_string(scene::refTo(c).id()));
        }
        gameWorld().processPending();
        for (GameInstanceNode* c : cars_) {
            gameWorld().removeFromList(scene::refTo(c), kWantsControl);
            gameWorld().removeFromList(scene::refTo(c), kWantsDrive);
        }
        VehicleTypeTest::TearDown();
        registerTriggerType(false);
        registerBotType(false);
        registerPlayerType(false);
    }

    // A car at rest at (x, z) heading along yaw (0: toward -z).
    CarInstance* addCar(float x, float z, float yaw = 0.0f) {
        char text[96];
        std::snprintf(text, sizeof text, "%f,0.25,%f,%f,0,0", static_cast<double>(x), static_cast<double>(z),
                      static_cast<double>(yaw));
        GameInstanceNode* node = spawn(text, 1);
        if (!node) return nullptr;
        cars_.push_back(node);
        scene::Scene::file(node);
        gameWorld().addToList(scene::refTo(node), kWantsControl);
        gameWorld().addToList(scene::refTo(node), kWantsDrive);
        auto* car = static_cast<CarInstance*>(node->payload.nativeInstance);
        // What the bot's "transmission 5" and "steerhelp 0" ask of the car: it shifts between the
        // forward gears itself, the bot into and out of reverse.
        car->drive.flags = (car->drive.flags & ~kCarAutomatic) | kCarSemiAutomatic | kCarAutoClutch | kCarNoWear |
                           kCarNoSteerHelp;
        return car;
    }
    // A bot of the creation text in the driver's seat of the car.
    BotInstance* addBot(CarInstance* car, const char* params = "") {
        GameInstanceNode* node = spawn(params, 2);
        if (!node) return nullptr;
        bots_.push_back(node);
        if (car) {
            const std::string id = std::to_string(car->ref.id());
            tell(scene::refTo(node), "controllable " + id);
            tell(scene::refTo(node), "control " + id);
        }
        return BotType::of(scene::refTo(node));
    }
    static void tell(const ResourceRef& to, const std::string& text) {
        gameWorld().sendEvent(to, ResourceRef(), kEventText, EventParam::ofText(text.c_str()), nullptr);
    }
    static void tell(BotInstance* bot, const std::string& text) { tell(bot->ref, text); }
    // Frames of the bots' and cars' control steps and a world step with the drive steps.
    void run(int frames) {
        for (int i = 0; i < frames; ++i) frame();
    }
    void frame() {
        for (GameInstanceNode* b : bots_) gameWorld().controlObject(scene::kStep, scene::refTo(b));
        for (GameInstanceNode* c : cars_) gameWorld().controlObject(scene::kStep, scene::refTo(c));
        scene::Scene::frame();
    }
    static const BodyState& motion(const CarInstance* car) { return car->topBody()->currentState(); }
    static float speed(const CarInstance* car) { return vec::length(motion(car).velocity); }

    std::vector<GameInstanceNode*> cars_, bots_;
};

TEST_F(BotInCar, TheCarReadsTheBotsAxesAndTheBotItsCommands) {
    CarInstance* car = addCar(0.0f, 0.0f);
    ASSERT_NE(car, nullptr);
    BotInstance* bot = addBot(car, "1,2.0");
    ASSERT_NE(bot, nullptr);
    EXPECT_EQ(car->seatReference.node(), bot->ref.node()) << "the bot took the driver's seat";
    EXPECT_TRUE(bot->brain.leaveOnJoin);
    EXPECT_FLOAT_EQ(bot->brain.driver.aiLevel, 0.75f);
    BotInstance* plain = addBot(nullptr);
    EXPECT_FALSE(plain->brain.leaveOnJoin);
    EXPECT_FLOAT_EQ(plain->brain.driver.aiLevel, 0.5f);

    run(2);
    EXPECT_FLOAT_EQ(car->inputs.brake, 1.0f) << "a new bot stands on the brake";
    auto button = [&](int axis) {
        DriverAxisQuery q;
        q.axis = axis;
        return gameWorld().getInfo(bot->ref, kInfoDriverButton, &q);
    };
    tell(bot, "AI_horn 5");
    EXPECT_EQ(button(kAxisHorn), 127);
    tell(bot, "AI_horn 0");
    EXPECT_EQ(button(kAxisHorn), 0);

    struct Case {
        const char* command;
        float BotBrain::*field;
        float value;
    };
    const Case cases[] = {
        {"AI_BeginRace -3", &BotBrain::launchRevChance, 0.0f},
        {"AI_BeginRace 7", &BotBrain::launchRevChance, 1.0f},
        {"AI_BeginRace", &BotBrain::launchRevChance, 1.0f},
        {"AI_smooth 200", &BotBrain::smoothing, 200.0f},
        {"AI_params 4 0.3", &BotBrain::paramDecel, 4.0f},
        {"AI_params", &BotBrain::paramGrip, 0.3f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        tell(bot, c.command);
        EXPECT_FLOAT_EQ(bot->brain.*c.field, c.value);
    }
    EXPECT_FLOAT_EQ(bot->brain.driver.brakingDecel, 4.0f);
    EXPECT_EQ(gameWorld().getInfo(bot->ref, kInfoBotMode, nullptr), kModeBeginRace);
    tell(bot, "AI_level 0");
    EXPECT_FLOAT_EQ(bot->brain.driver.aiLevel, 0.25f);
    tell(bot, "AI_level");
    EXPECT_FLOAT_EQ(bot->brain.driver.aiLevel, 0.25f) << "a missing number keeps the level";
    tell(bot, "AI_NightRace");
    EXPECT_FLOAT_EQ(bot->brain.driver.nightValue, 100.0f);
    EXPECT_FLOAT_EQ(bot->brain.driver.aiLevel, 0.5f);

    // Four bots asking for the traffic take the budget of three below zero; ending mode 6 gives back.
    tell(bot, "AI_GoToTraffic");
    tell(plain, "AI_GoToTraffic");
    BotInstance* third = addBot(nullptr);
    BotInstance* fourth = addBot(nullptr);
    tell(third, "AI_GoToTraffic");
    tell(fourth, "AI_GoToTraffic");
    EXPECT_EQ(BotAI::trafficBotBudget(), -1);
    tell(fourth, "AI_stop");
    EXPECT_EQ(BotAI::trafficBotBudget(), 0);
    EXPECT_EQ(fourth->brain.driver.axis(kAxisBrake), 127.0f);
}

TEST_F(BotInCar, ABotDrivesItsCarToAPointOffToEitherSide) {
    for (float side : {25.0f, -25.0f}) {
        CarInstance* car = addCar(side * 4.0f, 0.0f);
        BotInstance* bot = addBot(car);
        ASSERT_NE(bot, nullptr);
        run(30);  // settles on its springs
        const Vector3 target{side * 5.0f, 0.0f, -70.0f};
        tell(bot, "AI_GoToTarget " + std::to_string(target.x) + ",0,-70 0,0,-1");
        float nearest = 1e9f;
        for (int i = 0; i < 60 * 20 && nearest > 3.0f; ++i) {
            frame();
            const Vector3 p = motion(car).position;
            nearest = std::min(nearest, std::hypot(p.x - target.x, p.z - target.z));
        }
        EXPECT_LT(nearest, 3.0f) << "steered onto the point";
        EXPECT_GT(car->inputs.throttle, 0.0f);
        tell(bot, "AI_stop");
    }
}

// A circuit of two 120 m straights joined by half circles of radius 50, as a spline point file
// of points 5 m apart with their directions; it ends 30 m short of its start so that the start
// and the goal do not meet.
std::string circuit(float halfWidth, int* count) {
    const float radius = 50.0f, straight = 120.0f;
    std::string text;
    int n = 0;
    auto point = [&](float x, float z, float dx, float dz) {
        char line[160];
        std::snprintf(line, sizeof line, "%.3f 0 %.3f %.4f 0 %.4f %.1f\n", static_cast<double>(x), static_cast<double>(z),
                      static_cast<double>(dx), static_cast<double>(dz), static_cast<double>(halfWidth));
        text += line;
        ++n;
    };
    // Driven from the last point to the first: the points run against the car's way.
    for (float z = -straight / 2 + 30.0f; z < straight / 2; z += 5.0f) point(radius, z, 0.0f, 1.0f);
    for (float a = 0.0f; a < kPi; a += 5.0f / radius)
        point(radius * std::cos(a), straight / 2 + radius * std::sin(a), -std::sin(a), std::cos(a));
    for (float z = straight / 2; z > -straight / 2; z -= 5.0f) point(-radius, z, 0.0f, -1.0f);
    for (float a = kPi; a <= 2.0f * kPi + 0.01f; a += 5.0f / radius)
        point(radius * std::cos(a), -straight / 2 + radius * std::sin(a), -std::sin(a), std::cos(a));
    *count = n;
    return text;
}

TEST_F(BotInCar, ABotLapsAClosedSplineWithinItsLane) {
    int points = 0;
    const float halfWidth = 5.0f;
    writeWholeFile("circuit.txt", circuit(halfWidth, &points));
    // At the spline's end, heading the driven way (-z).
    CarInstance* car = addCar(50.0f, -57.0f);
    BotInstance* bot = addBot(car);
    ASSERT_NE(bot, nullptr);
    run(30);
    tell(bot, "AI_params 6 0.05");  // the test car turns wide at speed: it takes its curves slowly
    tell(bot, "AI_spline 3.6 circuit.txt 0");
    ASSERT_EQ(bot->brain.driver.aiMode, kModeSpline);
    ASSERT_NE(bot->brain.route, nullptr);
    const RoadPath& route = *bot->brain.route;
    float worst = 0.0f, fastest = 0.0f, s = route.length, lateral = 0.0f;
    int frames = 0;
    for (; frames < 60 * 120 && s > 15.0f; ++frames) {
        frame();
        const Vector3 p = motion(car).position;
        // The car starts beside the spline's end: its line counts once it is on.
        if (route.project(p.x, p.z, &s, &lateral) && s < route.length - 20.0f) worst = std::max(worst, std::fabs(lateral));
        fastest = std::max(fastest, speed(car));
    }
    EXPECT_LE(s, 15.0f) << "the lap is done";
    EXPECT_LT(worst, halfWidth - 0.85f) << "the car, 0.85 m either side of its centre, stays in the lane";
    EXPECT_GT(fastest, 12.0f);
    std::printf("lap of %.0f m in %.1f s, top %.1f m/s, at most %.2f m off the centre\n", static_cast<double>(route.length),
                static_cast<double>(frames) * static_cast<double>(scene::kStep), static_cast<double>(fastest),
                static_cast<double>(worst));
}

TEST_F(BotInCar, AStuckBotReversesAwayFromTheWallAndDrivesOn) {
    CarInstance* car = addCar(0.0f, 0.0f);
    BotInstance* bot = addBot(car);
    ASSERT_NE(bot, nullptr);
    // The point lies to the right, behind a short wall beside the car: turning for it, the car
    // runs its nose into the wall. Its sensor sees the wall, so it backs away until its way round
    // the wall lies ahead (some 3 s), and then stops and shifts to go forward.
    s.box("wall", {0.5f, 1.5f, 5.0f}, 0.0f, {3.2f, 1.5f, -3.0f});
    run(30);
    tell(bot, "AI_GoToTarget 40,0,-3 0,0,-1");
    const BotDriver& d = bot->brain.driver;
    int reversingAt = -1, doneAt = -1;
    float reversed = 0.0f;
    Vector3 at{0.0f, 0.0f, 0.0f};
    for (int i = 0; i < 60 * 20 && doneAt < 0; ++i) {
        frame();
        const Vector3 p = motion(car).position;
        Vector3 back{0.0f, 0.0f, 0.0f};
        motion(car).rotation.getColumn(2, back);
        const float forwardSpeed = -vec::dot(motion(car).velocity, back);
        if (reversingAt < 0 && d.recoveryState >= 4 && d.recoveryState <= 6) {
            reversingAt = i;
            at = p;
        }
        if (reversingAt >= 0 && doneAt < 0) reversed = std::max(reversed, std::hypot(p.x - at.x, p.z - at.z));
        if (reversingAt >= 0 && doneAt < 0 && (d.recoveryState == 0 || d.recoveryState == 7) && forwardSpeed > 1.0f) doneAt = i;
    }
    ASSERT_GE(reversingAt, 0) << "it noticed it was stuck";
    EXPECT_GT(reversed, 1.0f) << "it backed away";
    ASSERT_GE(doneAt, 0) << "it drove forward again";
    EXPECT_LT(static_cast<float>(doneAt - reversingAt) * scene::kStep, 8.0f);
}

// The sensor follows the car: as the bot drives down the floor past obstacles either side, each
// is among its avoidance records while it is well inside the sensor's sphere about the car (10 m
// in this mode) and gone once well outside, with the kind its mass gives.
TEST_F(BotInCar, TheSensorFindsWhatItPassesAsTheCarMoves) {
    CarInstance* car = addCar(0.0f, 0.0f);
    BotInstance* bot = addBot(car);
    ASSERT_NE(bot, nullptr);
    struct Obstacle {
        const char* what;
        float mass;
        Vector3 at;
        int kind;
        RigidBody* body = nullptr;
        int seen = 0;  // frames inside
    };
    Obstacle obstacles[] = {
        {"a post", 0.0f, {6.0f, 1.0f, -40.0f}, kAvoidStatic},
        {"a heavy crate", 1000.0f, {-6.0f, 0.5f, -70.0f}, kAvoidMoving},
        {"a light crate", 20.0f, {6.5f, 0.5f, -100.0f}, kAvoidIgnored},
    };
    for (Obstacle& o : obstacles) {
        o.body = s.box(o.what, {0.5f, o.mass > 0.0f ? 0.5f : 1.0f, 0.5f}, o.mass, o.at);
        ASSERT_NE(o.body, nullptr);
    }
    run(30);
    tell(bot, "AI_GoToTarget 0,0,-400 0,0,-1");
    auto recordOf = [&](const Obstacle& o) -> const BotAvoidance* {
        for (const std::unique_ptr<BotAvoidance>& e : bot->avoid)
            if (e->bodyNode.node() == o.body->node.node()) return e.get();
        return nullptr;
    };
    for (int i = 0; i < 60 * 30 && motion(car).position.z > -120.0f; ++i) {
        frame();
        const Vector3 p = motion(car).position;
        for (Obstacle& o : obstacles) {
            SCOPED_TRACE(o.what);
            const Vector3 c = o.body->currentState().position;
            const float apart = std::hypot(p.x - c.x, p.y - c.y, p.z - c.z);
            const BotAvoidance* e = recordOf(o);
            if (apart < 8.5f) {
                ASSERT_NE(e, nullptr) << "at z " << p.z << ", " << apart << " m from it";
                EXPECT_EQ(e->record.kind, o.kind);
                ++o.seen;
            } else if (apart > 12.5f) {
                ASSERT_EQ(e, nullptr) << "at z " << p.z << ", " << apart << " m from it";
            }
        }
    }
    EXPECT_LT(motion(car).position.z, -120.0f) << "the car drove past them all";
    for (const Obstacle& o : obstacles) EXPECT_GT(o.seen, 10) << o.what;
}

// A 3 x 3 city of 120 m blocks, two lanes each way: 7 m either side of a road's centre.
std::unique_ptr<TrafficManager> cityNetwork() {
    CityLayout layout;
    layout.columns = layout.rows = 3;
    layout.lanes = 2;
    layout.spacing = 120.0f;
    layout.groundSize = 480.0f;
    layout.lights = CityLayout::Lights::None;
    const std::string image = writeRoadNetwork(cityRoadNetwork(layout));
    auto tm = std::make_unique<TrafficManager>();
    if (!tm->load(reinterpret_cast<const std::uint8_t*>(image.data()), image.size(), "city.roads")) return nullptr;
    tm->start(0.0f);
    return tm;
}

TEST_F(BotInCar, ARacingBotPassesASlowerCarAhead) {
    // Down the middle street (x = 0) toward -z, from z = 100 to z = -100.
    const std::unique_ptr<TrafficManager> tm = cityNetwork();
    ASSERT_NE(tm, nullptr);
    ASSERT_EQ(currentTrafficManager(), tm.get());
    CarInstance* slow = addCar(0.0f, 60.0f);
    slow->drive.flags = (slow->drive.flags & ~kCarSemiAutomatic) | kCarAutomatic;  // no bot shifts for it
    CarInstance* car = addCar(0.0f, 100.0f);
    BotInstance* bot = addBot(car);
    ASSERT_NE(bot, nullptr);
    run(30);
    tell(bot, "AI_race 0,0,-100 " + std::to_string(slow->ref.id()));
    ASSERT_EQ(bot->brain.driver.aiMode, kModeRace);
    float closest = 1e9f, widest = 0.0f, slowAside = 0.0f;
    int frames = 0;
    for (; frames < 60 * 40 && motion(car).position.z > motion(slow).position.z - 15.0f; ++frames) {
        // The slower car holds 6 m/s on the centre line.
        DriverInputs in;
        const float v = speed(slow);
        in.throttle = std::clamp((6.0f - v) * 0.3f, 0.0f, 1.0f);
        in.brake = std::clamp((v - 7.0f) * 0.3f, 0.0f, 1.0f);
        setDriverInputs(slow, in);
        frame();
        const Vector3 a = motion(car).position, b = motion(slow).position;
        closest = std::min(closest, std::hypot(a.x - b.x, a.z - b.z));
        widest = std::max(widest, std::fabs(a.x));
        slowAside = std::max(slowAside, std::fabs(b.x));
    }
    EXPECT_LT(motion(car).position.z, motion(slow).position.z - 15.0f) << "passed, 15 m ahead";
    EXPECT_LT(slowAside, 0.3f) << "without touching the slower car";
    EXPECT_GT(closest, 2.0f);
    EXPECT_LT(widest, 7.0f - 0.85f) << "within the road";
    std::printf("passed in %.1f s, %.1f m apart at the closest, at most %.1f m aside\n",
                static_cast<double>(frames) * static_cast<double>(scene::kStep), static_cast<double>(closest),
                static_cast<double>(widest));
}

}  // namespace
