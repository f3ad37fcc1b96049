// Steering toward a point: straight at it without obstacles, round what the sensor reports, with
// static points of another height and moving bodies that draw away ahead left out, oncoming ones
// met where they will be, and the zero aim and negative speed goals of the edge.
#include "tests/world/ai/recording_link.h"
#include "world/ai/ai_steering.h"
#include "world/ai/path_planner.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

class Steering : public ::testing::Test {
protected:
    void SetUp() override {
        bot.link = &link;
        bot.engineRunning = 1;
        bot.driveLayout = 4;
        state.gear = 2;
        state.dt = 1.0f / 30.0f;
        state.forward = Vector3{0.0f, 0.0f, 1.0f};
        state.velocityDir = state.forward;
        for (BotWheelState& w : state.wheels) w.load = w.grip = 1.0f;
        body.rotation.identity();
    }
    float steerTo(float x, float z, float goal = 10.0f) {
        return BotAI::driveToPoint(bot, steering, state, sensed, x, z, 0.0f, 0.0f, 0.0f, goal);
    }
    // A record of one plain point of radius 1 m at the body's origin.
    void sense(int kind, float halfHeight = 1.0f) {
        record.kind = kind;
        record.points.clear();
        record.addPoint(body, Vector3{0.0f, 0.0f, 0.0f}, 1.0f, halfHeight);
        sensed = {SensedObstacle{&record, &body}};
    }

    RecordingLink link;
    BotDriver bot;
    BotSteering steering;
    BotCarState state;
    AvoidanceRecord record;
    AvoidanceBody body;
    std::vector<SensedObstacle> sensed;
};

TEST_F(Steering, WithNothingSensedItSteersStraightAtTheTarget) {
    // The nose is 1 m ahead: the aim (10, 19) lies to the -x side of +z, a negative demand.
    EXPECT_NEAR(steerTo(10.0f, 20.0f), -std::atan2(10.0f, 19.0f), 1e-5f);
    EXPECT_NEAR(steering.plannedDirX, 10.0f, 1e-4f);
    EXPECT_NEAR(steering.plannedDirZ, 19.0f, 1e-4f);
    EXPECT_EQ(link.sensorAsks, 1);
    EXPECT_NEAR(steerTo(0.0f, 1.0f), 1.5707963f, 1e-5f) << "a target at the nose: the zero aim";
}

TEST_F(Steering, ANegativeSpeedGoalStops) {
    state.speed = 5.0f;
    steerTo(0.0f, 30.0f, -5.0f);
    EXPECT_EQ(bot.axis(kAxisGearLever), 0.0f) << "no shift toward reverse";
    EXPECT_EQ(bot.axis(kAxisBrake), 127.0f);
}

TEST_F(Steering, SensedObstaclesThatCount) {
    struct Case {
        const char* what;
        int kind;
        Vector3 at, velocity;
        float carSpeed;
        bool avoided;
        float obstacleZ;  // where the planner got it
    };
    const Case cases[] = {
        {"static ahead", kAvoidStatic, {0.0f, 0.5f, 10.0f}, {0, 0, 0}, 0.0f, true, 10.0f},
        {"static 5 m above", kAvoidStatic, {0.0f, 5.0f, 10.0f}, {0, 0, 0}, 0.0f, false, 0.0f},
        {"drawing away 6 m ahead", kAvoidMoving, {0.0f, 0.0f, 6.0f}, {0, 0, 12}, 10.0f, false, 0.0f},
        {"drawing away 4 m ahead", kAvoidMoving, {0.0f, 0.0f, 4.0f}, {0, 0, 12}, 10.0f, true, 4.0f},
        // Closing at 20 m/s from 20 m: it is met after 1 s, 10 m on.
        {"oncoming", kAvoidMoving, {0.0f, 0.0f, 20.0f}, {0, 0, -10}, 10.0f, true, 10.0f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        body.position = k.at;
        body.velocity = k.velocity;
        state.speed = k.carSpeed;
        sense(k.kind);
        const float demand = steerTo(0.0f, 30.0f);
        const BotPathPlanner& p = botPathPlanner();
        ASSERT_EQ(p.obstacles().size(), k.avoided ? 1u : 0u);
        if (!k.avoided) {
            EXPECT_EQ(demand, 0.0f);
            continue;
        }
        EXPECT_NE(demand, 0.0f);
        EXPECT_NEAR(p.obstacles()[0].z, k.obstacleZ, 1e-4f);
    }
    // A moving body closing faster than 1 m/s counts larger, by up to 1.3.
    body.position = Vector3{0.0f, 0.0f, 4.0f};
    body.velocity = Vector3{0.0f, 0.0f, 12.0f};
    state.speed = 10.0f;
    sense(kAvoidMoving);
    steerTo(0.0f, 30.0f);
    EXPECT_NEAR(botPathPlanner().obstacles()[0].radius, (1.3f + bot.roadMargin) * 1.05f, 1e-4f);
}

TEST_F(Steering, ARecordWhoseBodyIsGoneIsDropped) {
    body.position = Vector3{0.0f, 0.0f, 10.0f};
    sense(kAvoidStatic);
    sensed[0].body = nullptr;
    steerTo(0.0f, 30.0f);
    EXPECT_TRUE(sensed.empty());
    EXPECT_TRUE(botPathPlanner().obstacles().empty());
}

}  // namespace
