// The route follower's closed forms on routes of 1 m chords: the speed limit through a curve of
// known radius and over a crest of known slope change, with the braking distance to where they
// begin, and the aim point on a straight road: as far as the car sees, slid on along the line of
// sight to the road's edge, never past the goal.
#include "world/ai/route_follow.h"

#include <gtest/gtest.h>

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
