// GameInit's race on the real physics in the default city on the default car, with a bot driving
// the player's car too: alone, the bot laps the block and crosses the finish line without leaving
// the road; with the two rivals, all three start, drive the lap and finish, each within a bound.
#include "tests/framework/script_api/game_init_world.h"

#include "framework/objects/game_object.h"
#include "framework/world/events.h"
#include "physics/geometry/vec.h"
#include "vm/objects/field_api.h"
#include "world/routes/route_finder.h"
#include "world/traffic/traffic_manager.h"

#include "vehicles/drive/car_step.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// The city's streets: two lanes each way, 3.5 m wide; the compact is some 1.7 m wide.
constexpr float kRoadHalfWidth = 7.0f;
constexpr float kCarHalfWidth = 0.85f;
// The lap is some 525 m: at a mean 8 m/s it takes 65 s.
constexpr float kRaceBound = 90.0f;

class GameInitRace : public GameInitWorld {
protected:
    int rivals = 2;
    void editData() override {
        ASSERT_TRUE(editSource("GameInit", "int autopilot = 0;", "int autopilot = 1;"));
        ASSERT_TRUE(editSource("GameInit", "int rivalCount = 2;", "int rivalCount = " + std::to_string(rivals) + ";"));
    }

    // The racers' times from "race.sav", -1 for one that has not finished; empty before any has.
    static std::vector<float> times(std::size_t count) {
        const std::string bytes = readWholeFile("race.sav");
        if (bytes.size() < 8 + 4 * count) return {};
        std::vector<float> t(count);
        for (std::size_t i = 0; i < count; ++i) std::memcpy(&t[i], bytes.data() + 8 + 4 * i, 4);
        return t;
    }
    static bool allFinished(const std::vector<float>& t) {
        return !t.empty() && std::all_of(t.begin(), t.end(), [](float v) { return v >= 0.0f; });
    }
    // How far the car is beyond the road's edge (its side over the edge; 0 on the road or in a
    // crossing).
    static float offRoad(const CarInstance* car) {
        const TrafficManager* tm = currentTrafficManager();
        const Vector3 p = position(car);
        if (!tm || inCrossing(*tm, p, true)) return 0.0f;
        Vector3 centre = p;
        if (!alignToRoad(*tm, &centre, nullptr)) return 1e9f;
        return std::max(std::hypot(p.x - centre.x, p.z - centre.z) + kCarHalfWidth - kRoadHalfWidth, 0.0f);
    }

    struct Outcome {
        std::vector<float> times;
        float worstOffRoad = 0.0f;
        float longestDrive = 0.0f;
        float seconds = 0.0f;
    };
    Outcome race(std::size_t racers) {
        Outcome o;
        GameWorld& world = gameWorld();
        world.beginRun();
        runFor(0.2f);
        std::vector<CarInstance*> cars = findCars("compact");
        const std::vector<CarInstance*> others = findCars("rival");
        cars.insert(cars.end(), others.begin(), others.end());
        EXPECT_EQ(cars.size(), racers);
        std::vector<Vector3> start;
        for (const CarInstance* c : cars) start.push_back(position(c));
        const float begun = physicsWorld().time;
        while (physicsWorld().time - begun < kRaceBound + 10.0f && !world.quit) {
            world.frame();
            for (std::size_t i = 0; i < cars.size(); ++i) {
                o.worstOffRoad = std::max(o.worstOffRoad, offRoad(cars[i]));
                const Vector3 p = position(cars[i]);
                o.longestDrive = std::max(o.longestDrive, std::hypot(p.x - start[i].x, p.z - start[i].z));
            }
            o.times = times(racers);
            if (allFinished(o.times)) break;
        }
        o.seconds = physicsWorld().time - begun;
        return o;
    }
};

class GameInitLap : public GameInitRace {
protected:
    GameInitLap() { rivals = 0; }
};

// One rival, without a bot of its own, 20 m ahead of the player's car in its lane: the test holds
// it at a slow pace up the street.
class GameInitOvertake : public GameInitRace {
protected:
    GameInitOvertake() { rivals = 1; }
    void editData() override {
        GameInitRace::editData();
        ASSERT_TRUE(editSource("GameInit", "float x = -2.5;", "float x = 2.5;"));
        ASSERT_TRUE(editSource("GameInit", "float z = -4.0 - 8.0 * (i - 1);", "float z = -16.0;"));
        ASSERT_TRUE(editSource("GameInit", "(i == 0 && autopilot == 0)) continue;", "(i == 0 && autopilot == 0) || i == 1) continue;"));
    }
};

TEST_F(GameInitLap, ABotLapsTheBlockOnTheRoadAndCrossesTheFinishLine) {
    const Outcome o = race(1);
    ASSERT_EQ(o.times.size(), 1u) << "it never crossed the finish line on its last leg";
    EXPECT_GT(o.times[0], 0.0f);
    EXPECT_LT(o.times[0], kRaceBound);
    EXPECT_GT(o.longestDrive, 100.0f) << "round the block, not only to the line ahead";
    EXPECT_EQ(o.worstOffRoad, 0.0f) << "the car left the road";
    EXPECT_EQ(readWholeFile("error.log"), "");
    std::printf("lap in %.1f s, %.0f m from the start at the farthest\n", static_cast<double>(o.times[0]),
                static_cast<double>(o.longestDrive));
}

// The bot in the player's car comes up behind the slower car in its lane, goes by it on the other
// lane without touching it and stays on the road.
TEST_F(GameInitOvertake, TheBotPassesASlowerCarAheadInItsLane) {
    GameWorld& world = gameWorld();
    world.beginRun();
    runFor(0.2f);
    CarInstance* car = findCar();
    const std::vector<CarInstance*> others = findCars("rival");
    ASSERT_NE(car, nullptr);
    ASSERT_EQ(others.size(), 1u);
    CarInstance* slow = others[0];
    slow->drive.flags = (slow->drive.flags & ~kCarSemiAutomatic) | kCarAutomatic;
    // The compacts are some 4.2 m long and 1.7 m wide: side by side, their centres at least 1.8 m
    // apart across the street clear each other.
    float closest = 1e9f, tightest = 1e9f, worstOffRoad = 0.0f;
    float seconds = 0.0f;
    const float begun = physicsWorld().time;
    // The pass is done 15 m ahead, before the street's end at z = -120.
    while (physicsWorld().time - begun < 30.0f && position(car).z > position(slow).z - 15.0f && !world.quit) {
        DriverInputs in;
        const float v = vec::length(slow->topBody()->currentState().velocity);
        in.throttle = std::clamp((6.0f - v) * 0.3f, 0.0f, 1.0f);
        in.brake = std::clamp((v - 7.0f) * 0.3f, 0.0f, 1.0f);
        setDriverInputs(slow, in);
        world.frame();
        const Vector3 a = position(car), b = position(slow);
        closest = std::min(closest, std::hypot(a.x - b.x, a.z - b.z));
        if (std::fabs(a.z - b.z) < 4.5f) tightest = std::min(tightest, std::fabs(a.x - b.x));
        worstOffRoad = std::max(worstOffRoad, offRoad(car));
        seconds = physicsWorld().time - begun;
    }
    EXPECT_LT(position(car).z, position(slow).z - 15.0f) << "passed, 15 m ahead";
    EXPECT_GT(position(slow).z, -120.0f) << "on the street, before its end";
    EXPECT_GT(closest, 2.0f) << "without touching it";
    EXPECT_GT(tightest, 1.8f) << "beside it on the other lane";
    EXPECT_EQ(worstOffRoad, 0.0f) << "the car left the road";
    EXPECT_EQ(readWholeFile("error.log"), "");
    std::printf("passed in %.1f s, %.1f m apart at the closest, %.1f m across the street beside it\n",
                static_cast<double>(seconds), static_cast<double>(closest), static_cast<double>(tightest));
}

// A script listening on the finish line hears the car come into it, from the line, and the text
// names the line itself: its body is the first of the pair.
TEST_F(GameInitLap, TheFinishLineTellsAScriptListeningOnItOfTheCarComingIn) {
    const std::uint32_t type = addType("LineWatch",
                                       "class LineWatch extends GameType {\n"
                                       "    int heard;\n    int from;\n    int named;\n"
                                       "    void handleEvent(GameRef sender, int kind, String text) {\n"
                                       "        if (kind != 32) return;\n"
                                       "        heard = heard + 1;\n        from = sender.id();\n        named = text.intValue();\n"
                                       "    }\n}\n");
    ASSERT_NE(type, 0u);
    ResourceRef watchType, line;
    watchType.bindTyped(type, U_TGAME);
    line.bindTyped(resourceEngine().idOf("world.rpk", 51), U_IGAME);
    GameWorld& world = gameWorld();
    world.beginRun();
    runFor(0.2f);
    ASSERT_NE(line.node(), nullptr);
    GameInstanceNode* watch = createGameInstanceNode(city(), watchType, "", "line_watch");
    ASSERT_NE(watch, nullptr);
    ResourceRef watchRef;
    watchRef.set(watch);
    GameRef::addNotification(line, watchRef, kEventCollisionBegins, 0, EventParam(), nullptr);
    GameRef::setEventMask(watchRef, kEventCollisionBegins);
    // The car reaches the line, 44 m up the street, on its first leg.
    const CarInstance* car = findCar();
    ASSERT_NE(car, nullptr);
    for (int i = 0; i < 2000 && position(car).z > -45.0f && !world.quit; ++i) world.frame();
    ASSERT_LT(position(car).z, -45.0f) << "the car drove through the line";
    Instance* script = watch->payload.scriptObject;
    ASSERT_NE(script, nullptr);
    EXPECT_GE(vm_get_int_field(script, "heard"), 1);
    EXPECT_EQ(vm_get_int_field(script, "from"), static_cast<int>(line.id()));
    EXPECT_EQ(vm_get_int_field(script, "named"), static_cast<int>(line.id()));
    gameWorld().queueDestroy(watchRef);
}

TEST_F(GameInitRace, TheRivalsStartDriveTheLapAndFinish) {
    const Outcome o = race(3);
    ASSERT_EQ(o.times.size(), 3u) << "nobody finished";
    for (std::size_t i = 0; i < o.times.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_GT(o.times[i], 0.0f) << "finished";
        EXPECT_LT(o.times[i], kRaceBound);
    }
    EXPECT_EQ(readWholeFile("error.log"), "");
    std::printf("finished in %.1f, %.1f and %.1f s; at most %.2f m off the road\n", static_cast<double>(o.times[0]),
                static_cast<double>(o.times[1]), static_cast<double>(o.times[2]), static_cast<double>(o.worstOffRoad));
}

}  // namespace
