// The route follower's closed forms on routes of 1 m chords: the speed limit through a curve of
// known radius and over a crest of known slope change, with the braking distance to where they
// begin, and the aim point on a straight road: as far as the car sees, slid on along the line of
// sight to the road's edge, never past the goal.
#include "tests/world/ai/recording_link.h"
#include "world/ai/route_follow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include <cmath>
#include <functional>

namespace {

constexpr float kHalfWidth = 5.0f;


// A route of n chords of 1 m; chord i heads at yaw(i) in the ground plane and climbs at pitch(i)
// in the direction of increasing distance.
RoadPath chordRoute(int n, const std::function<float(int)>& yaw, const std::function<float(int)>& pitch) {
    RoadPath route;
    Vector3 p{0.0f, 0.0f, 0.0f};
    for (int i = 0; i < n; ++i) {
        const float a = yaw(i), b = pitch(i);
        const Vector3 q{p.x + std::cos(b) * std::cos(a), p.y + std::sin(b), p.z + std::cos(b) * std::sin(a)};
        route.appendLine(p, q, kHalfWidth, 1.0f, 1, kNoSpeedLimit, kNoSpeedLimit, 0);
        p = q;
    }
    return route;
}

float flat(int) { return 0.0f; }

class RouteFollow : public ::testing::Test {
protected:
    void SetUp() override {
        for (BotWheelState& w : state.wheels) w.grip = 1.0f;
        state.wheelbase = 2.5f;
    }
    BotDriver bot;  // braking 6 m/s2, grip share 0.4
    BotCarState state;
};

TEST_F(RouteFollow, ASpeedLimitThroughACurveAndOverACrest) {
    const float g = 1.0f * 0.4f;  // best grip x grip share on the flat
    struct Case {
        const char* what;
        RoadPath route;
        float speed, night, maxHalfWidth;
        float limit;
    };
    // The car at s = 200.5 (the samples fall mid-chord); the first sample lies 17 m ahead and counts
    // 15 m of braking.
    const auto arc = [](float radius) { return [radius](int i) { return static_cast<float>(i) / radius; }; };
    const auto bendAt160 = [](int i) { return i < 160 ? static_cast<float>(160 - i) / 50.0f : 0.0f; };
    const auto crest = [](int i) { return -0.05f * static_cast<float>(i - 183); };  // 0.1 rad over 2 m
    const float crestLimit =
        std::sqrt(std::cos(0.1f) * 2.5f * 19.62f / std::sin(0.1f) * 0.25f + 2.0f * 6.0f * 15.0f);
    Case cases[] = {
        {"straight", chordRoute(300, flat, flat), 2.0f, 0.0f, 0.0f, 100.0f},
        {"radius 50", chordRoute(300, arc(50.0f), flat), 2.0f, 0.0f, 0.0f, std::sqrt(g * 9.81f * 50.0f + 180.0f)},
        {"radius 100", chordRoute(300, arc(100.0f), flat), 2.0f, 0.0f, 0.0f, std::sqrt(g * 9.81f * 100.0f + 180.0f)},
        {"radius 50 on a road half the widest", chordRoute(300, arc(50.0f), flat), 2.0f, 0.0f, 10.0f,
         std::sqrt(g * 9.81f * 50.0f * 0.75f + 180.0f)},
        // Over the whole braking reach the sharpest sample, 41 m off, decides.
        {"a bend 41 m ahead", chordRoute(300, bendAt160, flat), 20.0f, 0.0f, 0.0f,
         std::sqrt(g * 9.81f * 50.0f + 2.0f * 6.0f * 41.0f)},
        {"crest", chordRoute(300, flat, crest), 2.0f, -1.0f, 0.0f, crestLimit},
        {"crest by day", chordRoute(300, flat, crest), 2.0f, 0.0f, 0.0f, 100.0f},
    };
    for (Case& k : cases) {
        SCOPED_TRACE(k.what);
        state.speed = k.speed;
        bot.nightValue = k.night;
        bot.bestGrip = 0.0f;
        const float v = BotAI::roadSpeedLimit(bot, state, k.route, 200.5f, 100.0f, k.maxHalfWidth);
        EXPECT_NEAR(v, k.limit, 0.005f * k.limit);
        EXPECT_EQ(bot.bestGrip, 1.0f);
    }
}

TEST_F(RouteFollow, TheAimReachesAsFarAsTheRoadAllowsAndNeverPastTheGoal) {
    const RoadPath route = chordRoute(300, flat, flat);  // along +x; the car drives toward -x
    state.position = Vector3{200.0f, 0.0f, 0.0f};
    state.forward = Vector3{-1.0f, 0.0f, 0.0f};
    bot.carrot = 100.0f;
    struct Case {
        float m, routeEnd;
        float along, lateral;  // where the aim ends
        float tolerance;
    };
    const Case cases[] = {
        {0.0f, -1.0f, 0.5f, 0.0f, 0.6f},     // on the centre line to the route's start
        {0.0f, 170.0f, 170.0f, 0.0f, 1e-3f},  // held at the goal, 30 m ahead
        // 2.88 m off at 120 m, the line of sight leaves the 5 m half width near 61 m.
        {0.8f, -1.0f, 61.0f, 4.9f, 1.2f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "m " << k.m << " goal at " << k.routeEnd);
        bot.routeEnd = k.routeEnd;
        const float da = BotAI::visibleAimDistance(bot, state, route, 200.0f, k.m);
        EXPECT_NEAR(da, std::max(120.0f, k.routeEnd), 1e-3f) << "the straight is seen up to the carrot";
        float along = 0.0f;
        const Vector3 aim = BotAI::aimPoint(bot, state, route, da, k.m, &along);
        EXPECT_NEAR(along, k.along, k.tolerance);
        EXPECT_NEAR(aim.z, k.lateral, k.m > 0.0f ? 0.1f : 1e-3f);
        EXPECT_LT(std::fabs(aim.z), kHalfWidth);
        if (k.routeEnd > 0.0f) {
            EXPECT_GE(along, k.routeEnd);
        }
    }
}

}  // namespace

namespace {

// A kinematic car for the route follower: it turns by the steering axis over its wheelbase and
// speeds up and slows down by throttle and brake, always in gear.
struct KinematicCar {
    Vector3 position{0.0f, 0.0f, 0.0f};
    Vector3 forward{0.0f, 0.0f, 1.0f};
    float speed = 0.0f;

    void fill(BotCarState& s, float dt) const {
        s.position = position;
        s.forward = forward;
        s.velocityDir = forward;
        s.speed = speed;
        s.dt = dt;
        s.gear = 3;
        s.wheelbase = 2.5f;
        s.angularVelocity = Vector3{0.0f, speed * std::tan(steer) / 2.5f, 0.0f};
        for (BotWheelState& w : s.wheels) w.load = w.grip = 1.0f;
    }
    void step(const BotDriver& bot, float dt) {
        steer = -bot.netControls[kAxisSteer] / 169.3333f;
        const float accel = 5.0f * bot.netControls[kAxisThrottle] / 127.0f - 8.0f * bot.netControls[kAxisBrake] / 127.0f;
        speed = std::max(0.0f, speed + accel * dt);
        const float turn = speed * std::tan(steer) / 2.5f * dt;  // toward +cross for a positive angle
        const Vector3 f = forward;
        forward = Vector3{f.x * std::cos(turn) - f.z * std::sin(turn), 0.0f, f.z * std::cos(turn) + f.x * std::sin(turn)};
        forward.normalize();
        position.x += forward.x * speed * dt;
        position.z += forward.z * speed * dt;
    }
    float steer = 0.0f;
};

class Follow : public ::testing::Test {
protected:
    void SetUp() override {
        bot.link = &link;
        bot.engineRunning = 1;
        bot.driveLayout = 4;
        bot.nightValue = -1.0f;
        bot.aiMode = 2;
    }
    RecordingLink link;
    BotDriver bot;
    BotSteering steering;
    BotCarState state;
    std::vector<SensedObstacle> sensed;
};

TEST_F(Follow, OnAStraightTheLineIsTheCentreUnlessARivalIsAhead) {
    const RoadPath route = chordRoute(400, flat, flat);
    KinematicCar car;
    car.position = Vector3{300.0f, 0.0f, 0.0f};
    car.forward = Vector3{-1.0f, 0.0f, 0.0f};
    car.speed = 10.0f;
    car.fill(state, 1.0f / 30.0f);
    bot.carrot = 240.0f;
    BotAI::followRoute(bot, steering, state, sensed, route, nullptr, nullptr, 60.0f, 20.0f);
    EXPECT_EQ(steering.lateralTarget, 0.0f);
    EXPECT_FALSE(steering.rivalAhead);
    // The rival 3 m ahead, 1 m to the positive side of the car: the car takes the negative side.
    RivalView rival;
    rival.position = Vector3{297.0f, 0.0f, 1.0f};
    rival.velocity = Vector3{-10.0f, 0.0f, 0.0f};
    rival.forward = Vector3{-1.0f, 0.0f, 0.0f};
    BotAI::followRoute(bot, steering, state, sensed, route, nullptr, &rival, 60.0f, 20.0f);
    const float hh = bot.roadMargin / kHalfWidth * 2.5f;
    EXPECT_NEAR(steering.lateralTarget, std::min(0.0f, 1.0f / kHalfWidth - 1.3f * hh), 1e-5f);
}

TEST_F(Follow, ABotDrivesAClosedCircuitWithinTheRoad) {
    // A circuit of two 200 m straights joined by half circles of radius 40, 5 m either side.
    const float radius = 40.0f, straight = 200.0f;
    const int n = static_cast<int>(2.0f * straight + 2.0f * 3.14159265f * radius);
    const float turnChord = 1.0f / radius;
    auto yaw = [&](int i) {
        const float d = static_cast<float>(i);
        if (d < straight) return 0.0f;
        if (d < straight + 3.14159265f * radius) return (d - straight) * turnChord;
        if (d < 2.0f * straight + 3.14159265f * radius) return 3.14159265f;
        return 3.14159265f + (d - 2.0f * straight - 3.14159265f * radius) * turnChord;
    };
    const RoadPath route = chordRoute(n, yaw, flat);
    KinematicCar car;
    car.position = route.centerAt(route.length - 5.0f);
    const Vector3 d = route.directionAt(route.length - 5.0f);
    car.forward = Vector3{-d.x, 0.0f, -d.z};
    const float dt = 1.0f / 30.0f;
    float worst = 0.0f, fastest = 0.0f;
    float s = route.length, lateral = 0.0f;
    int steps = 0;
    for (; steps < 30 * 200 && s > 10.0f; ++steps) {
        car.fill(state, dt);
        bot.carrot = std::max(s - 60.0f, 0.0f);
        BotAI::followRoute(bot, steering, state, sensed, route, nullptr, nullptr, 60.0f, 25.0f);
        car.step(bot, dt);
        route.project(car.position.x, car.position.z, &s, &lateral);
        worst = std::max(worst, std::fabs(lateral));
        fastest = std::max(fastest, car.speed);
    }
    EXPECT_LE(s, 10.0f) << "the lap is done";
    EXPECT_LT(worst, kHalfWidth - 0.9f) << "the car, 0.9 m either side of its centre, stays on the road";
    EXPECT_GT(fastest, 20.0f);
    EXPECT_LT(static_cast<float>(steps) * dt, 120.0f);
    std::printf("lap of %.0f m in %.1f s, top speed %.1f m/s, at most %.2f m off the centre\n",
                static_cast<double>(route.length), static_cast<double>(steps) * dt, static_cast<double>(fastest),
                static_cast<double>(worst));
}

}  // namespace
