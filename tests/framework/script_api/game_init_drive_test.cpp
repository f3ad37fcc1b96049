// The city's ground as a world of its own, and the default data's car as GameInit puts it on that
// ground, driven end to end in the world run frame by frame by GameInit's player: keys of the
// keyboard's default mapping (into first, full throttle for 5 s, the brake, then a turn) reach it
// through the player's seat, and its state shows that it moved, turned and stopped. GameInit loads
// the city whole: the walk objects of its pavements, which its pedestrian manager fills at the
// density it starts with, the walkers off the streets and out of the car, and the finish line
// ahead of the car, which counts what enters it.
#include "framework/objects/game_type.h"
#include "physics/body/rigid_body.h"
#include "physics/instance/physics_instance.h"
#include "physics/physics_world.h"
#include "physics/service/physics_service.h"
#include "physics/geometry/vec.h"
#include "platform/input_test_events.h"
#include "runtime/core/handles.h"
#include "runtime/input/input.h"
#include "tests/framework/script_api/game_init_world.h"
#include "tools/physics_scenes.h"
#include "vehicles/car/car_instance.h"
#include "vehicles/types/part_type.h"
#include "world/pedestrians/pedestrian_manager.h"
#include "world/pedestrians/walkway.h"
#include "world/triggers/trigger_type.h"
#include "world/world.h"

#include <cmath>

namespace {

// The race's rivals stay out: they would drive into the car the keys drive.
class GameInitDrive : public GameInitWorld {
protected:
    void editData() override { ASSERT_TRUE(withoutRivals()); }
};

// The city's ground is the root of its world: a body made below it and dropped stays below it
// and comes to rest on its faces, instead of leaving it for the pack's root and falling.
TEST_F(GameInitDrive, ABodyDroppedOnTheLoadedCityGroundRestsOnIt) {
    ASSERT_GE(resourceEngine().registerPack("world.rpk"), 0);
    ResourceRef city;
    ASSERT_TRUE(city.bindTyped(resourceEngine().idOf("world.rpk", 20), U_IGAME));
    ASSERT_NE(city.fetch(kUseLoadNow | 1u, 1.0f, 0.0f, 0.0f), nullptr);
    GameInstanceNode* crate = createGameInstanceNode(city, ResourceRef(), "", "crate");
    ASSERT_NE(crate, nullptr);
    RigidBody* body = scene::Scene::body(crate, physicsWorld().createShape(50.0f, kGeometryBox, 0.5f, 0.5f, 0.5f, nullptr),
                                         Vector3{2.5f, 2.0f, -14.0f});
    body->wake();
    scene::Scene::run(150);
    EXPECT_EQ(crate->parent(), city.node()) << "it stays in the city's world";
    EXPECT_NEAR(body->currentState().position.y, 0.5f, 0.05f) << "on the ground, not through it";
    EXPECT_LT(vec::length(body->currentState().velocity), 0.05f);
    EXPECT_EQ(readWholeFile("error.log"), "");
}

// The keys of the keyboard's default mapping, held for a while of game time.
struct Held {
    SDL_Scancode scan;
    SDL_Keycode key;
};
constexpr Held kShiftUp{SDL_SCANCODE_F, SDLK_f}, kThrottle{SDL_SCANCODE_UP, SDLK_UP}, kBrake{SDL_SCANCODE_DOWN, SDLK_DOWN},
    kLeft{SDL_SCANCODE_LEFT, SDLK_LEFT};

TEST_F(GameInitDrive, ThePlayerDrivesTheCarWithTheKeysItTurnsAndStops) {
    GameWorld& world = gameWorld();
    world.beginRun();
    runFor(1.0f);
    CarInstance* car = findCar();
    ASSERT_NE(car, nullptr) << "GameInit made no car";
    ASSERT_EQ(car->wheelCount(), 4);
    ASSERT_NE(car->seatReference.node(), nullptr) << "the player took the driver's seat";
    const Vector3 start = position(car);
    const float startHeading = heading(car);
    EXPECT_TRUE(car->topBody()->isAsleep()) << "it stands on the ground: nothing moves it";
    auto hold = [](std::initializer_list<Held> keys, float seconds) {
        for (const Held& k : keys) pushKey(k.scan, k.key, true);
        runFor(seconds);
        for (const Held& k : keys) pushKey(k.scan, k.key, false);
    };

    // Into first (the car shifts up from there by itself), then full throttle.
    ResourceRef carRef;
    carRef.set(car->ref.node());
    EXPECT_EQ(world.getInfo(carRef, 54, nullptr), 0) << "neutral";
    hold({kShiftUp}, 0.4f);
    float ratio = 0.0f;
    EXPECT_EQ(world.getInfo(carRef, 54, &ratio), 1) << "the gear the driving line shows";
    EXPECT_EQ(ratio, car->drive.gearRatio);
    EXPECT_GT(ratio, 0.0f);
    hold({kThrottle}, 5.0f);
    const Vector3 afterThrottle = position(car);
    const float driven = std::hypot(afterThrottle.x - start.x, afterThrottle.z - start.z);
    EXPECT_GT(driven, 10.0f) << "5 s of full throttle";
    EXPECT_LT(afterThrottle.z, start.z) << "forward, toward -z";
    Vector3 velocity{};
    EXPECT_EQ(world.getInfo(carRef, 3, &velocity), 1) << "the speed the driving line shows";
    EXPECT_EQ(vec::length(velocity), vec::length(car->topBody()->currentState().velocity));
    EXPECT_GT(vec::length(velocity), 5.0f);
    // Its centre of mass rides some 0.22 m above the wheel mounts, whose struts reach 0.59 m to
    // the ground (at 0) less the sag of springs rated for the 800 kg body under the whole car
    // (0.07 m x its mass / 800 kg, about 0.1 m): 0.7-0.75 m, a few cm less when it squats.
    EXPECT_GT(afterThrottle.y, 0.6f) << "on its wheels, not sunk through the ground";
    EXPECT_LT(afterThrottle.y, 0.85f) << "on the ground, not flying";

    // The compact's brakes take some 7 s to stop it from the speed it reached.
    hold({kBrake}, 8.0f);
    EXPECT_LT(vec::length(car->topBody()->currentState().velocity), 0.5f) << "the brake stopped it";

    hold({kThrottle, kLeft}, 3.0f);
    hold({kBrake}, 8.0f);
    EXPECT_GT(std::fabs(std::remainder(heading(car) - startHeading, 6.2831853f)), 0.5f) << "the turn";
    EXPECT_LT(vec::length(car->topBody()->currentState().velocity), 0.5f) << "and stopped again";
    EXPECT_FALSE(world.quit);
    EXPECT_EQ(readWholeFile("error.log"), "");
}

// A pad session: into first, full throttle for 5 s, the brake, throttle with full left, the brake.
constexpr char kPadSession[] =
    "pad 4 6 0 Session Pad\n"
    "500 button 0 1\n900 button 0 0\n"
    "1000 axis 2 -32767\n"
    "6000 axis 2 0\n6000 axis 3 -32767\n"
    "14000 axis 3 0\n14000 axis 2 -32767\n14000 axis 0 -32767\n"
    "17000 axis 2 0\n17000 axis 0 0\n17000 axis 3 -32767\n"
    "25000 axis 3 0\n";

class GameInitPad : public GameInitPadWorld {
protected:
    std::string_view padSession() const override { return kPadSession; }
    // Frames until the session has played for seconds (it starts with the first frame's input).
    void runUntil(float seconds) {
        GameWorld& world = gameWorld();
        for (int i = 0; i < 3000 && physicsWorld().time < start_ + seconds && !world.quit; ++i) world.frame();
    }
    float start_ = 0.0f;
};

TEST_F(GameInitPad, ARecordedPadSessionDrivesTheCarItTurnsAndStops) {
    GameWorld& world = gameWorld();
    start_ = physicsWorld().time;
    world.beginRun();
    runUntil(0.4f);
    CarInstance* car = findCar();
    ASSERT_NE(car, nullptr) << "GameInit made no car";
    ASSERT_NE(car->seatReference.node(), nullptr);
    const int pad = [] {
        for (int d = 2; d < Input::deviceCount(); ++d)
            if (std::string(Input::deviceName(d)) == "Session Pad") return d;
        return -1;
    }();
    ASSERT_GE(pad, 2) << "the session's pad is listed with the controllers";
    const Vector3 start = position(car);
    const float startHeading = heading(car);

    ResourceRef carRef;
    carRef.set(car->ref.node());
    runUntil(1.0f);
    EXPECT_EQ(world.getInfo(carRef, 54, nullptr), 1) << "the pad's first button shifted into first";
    runUntil(6.0f);
    const Vector3 driven = position(car);
    EXPECT_GT(std::hypot(driven.x - start.x, driven.z - start.z), 10.0f) << "5 s of the pad's throttle";
    EXPECT_LT(driven.z, start.z) << "forward, toward -z";
    EXPECT_LT(std::fabs(std::remainder(heading(car) - startHeading, 6.2831853f)), 0.1f) << "straight";
    EXPECT_GT(vec::length(car->topBody()->currentState().velocity), 5.0f);
    runUntil(14.0f);
    EXPECT_LT(vec::length(car->topBody()->currentState().velocity), 0.5f) << "the pad's brake stopped it";
    runUntil(25.0f);
    EXPECT_GT(std::remainder(heading(car) - startHeading, 6.2831853f), 0.5f) << "turned left by the stick";
    EXPECT_LT(vec::length(car->topBody()->currentState().velocity), 0.5f) << "and stopped again";
    EXPECT_FALSE(world.quit);
    EXPECT_EQ(readWholeFile("error.log"), "");
}

TEST_F(GameInitDrive, TheCityFillsItsPavementsAsTheDensityGives) {
    GameWorld& world = gameWorld();
    world.beginRun();
    for (int i = 0; i < 60 && !world.quit; ++i) world.frame();
    PedestrianManager* pm = pedestrians();
    ASSERT_NE(pm, nullptr) << "the city's ground has no pedestrian manager";
    int walkways = 0;
    for (const Walkway* w = pm->walkways(); w; w = w->next) walkways += w->active ? 1 : 0;
    EXPECT_EQ(walkways, 40) << "every pavement's walk object was loaded with the ground";
    const int expected = static_cast<int>(std::trunc(static_cast<double>(pm->pedestrianDensity) * pm->activeArea()));
    EXPECT_GT(expected, 100);
    EXPECT_EQ(pm->walkerCount(), expected);

    CarInstance* car = findCar();
    ASSERT_NE(car, nullptr);
    const Vector3 at = car->topBody()->currentState().position;
    int figures = 0;
    for (const Walkway* w = pm->walkways(); w; w = w->next) {
        for (const Walker* k = w->walkers; k; k = k->next) {
            figures += k->pedObject.node() ? 1 : 0;
            const Vector3 p = w->pointToWorld(k->x, k->z);
            // The compact is some 4 m long and 1.7 m wide.
            EXPECT_FALSE(std::fabs(p.x - at.x) < 1.0f && std::fabs(p.z - at.z) < 2.2f)
                << "a walker at " << p.x << ", " << p.z << " stands in the car at " << at.x << ", " << at.z;
        }
    }
    EXPECT_GT(figures, 0) << "the walkers show as figures";
    EXPECT_EQ(readWholeFile("error.log"), "");
}

TEST_F(GameInitDrive, TheFinishLineCountsWhatEntersIt) {
    GameWorld& world = gameWorld();
    world.beginRun();
    for (int i = 0; i < 5 && !world.quit; ++i) world.frame();
    ResourceNode* line = resourceEngine().getNode(resourceEngine().idOf("world.rpk", 51), U_IGAME);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->parent(), city().node());
    const GameInstancePayload& p = static_cast<GameInstanceNode*>(line)->payload;
    const GameTypePayload* type = gameTypePayloadOf(p.gameType.node(), kUseLoadNow);
    ASSERT_TRUE(type && dynamic_cast<TriggerType*>(type->nativeType)) << "a trigger";
    auto* trigger = static_cast<TriggerInstance*>(p.nativeInstance);
    ASSERT_NE(trigger, nullptr) << "loaded with the city";
    EXPECT_EQ(trigger->occupants, 0);
    // A crate dropped onto the line, then one beside the street.
    struct Drop {
        Vector3 at;
        int occupants;
    } drops[] = {{{1.0f, 3.0f, -40.0f}, 1}, {{20.0f, 3.0f, -40.0f}, 1}};
    for (const Drop& d : drops) {
        GameInstanceNode* crate = createGameInstanceNode(city(), ResourceRef(), "", "crate");
        ASSERT_NE(crate, nullptr);
        RigidBody* body = scene::Scene::body(crate, physicsWorld().createShape(50.0f, kGeometryBox, 0.5f, 0.5f, 0.5f, nullptr), d.at);
        body->wake();
        for (int i = 0; i < 60 && !world.quit; ++i) world.frame();
        EXPECT_EQ(trigger->occupants, d.occupants) << d.at.x;
    }
    EXPECT_EQ(readWholeFile("error.log"), "");
}

}  // namespace
