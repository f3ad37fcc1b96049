// The driving modes on plain records: the race's progress slots and the leader's easing off, the
// aim limit of a car off the road, the spline file, the start wait, the traffic budget, the
// steering's smoothing and a follow target that cannot be read.
#include "tests/world/ai/recording_link.h"
#include "world/ai/ai_modes.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>

namespace {

// Half the width of the test road in metres. A car's usable share of it is 1.4 m less, 3.6 m,
// which is where the aim test starts to shorten the aim.
constexpr float kHalfWidth = 5.0f;

// A straight road along x from 0 (the goal) to 400.
std::unique_ptr<RoadPath> straightRoute() {
    // Distances along the route are measured from the goal, so a larger value is farther back: the
    // car at x = 100 has 100 m to go, and a carrot of 400 is still at the far end. Tests that
    // drive this road must keep that direction, or "ahead" and "behind" swap.
    auto r = std::make_unique<RoadPath>();
    r->init();
    r->appendLine(Vector3{0.0f, 0.0f, 0.0f}, Vector3{400.0f, 0.0f, 0.0f}, kHalfWidth, 1.0f, 1, kNoSpeedLimit, kNoSpeedLimit, 0);
    return r;
}

// Each test gets a fresh brain, car state and link, and calls the mode functions on them directly,
// with no physics behind. Nothing moves the car between steps: position, speed and gear stay as
// set until a test writes them again.
class Modes : public ::testing::Test {
protected:
    void SetUp() override {
        // Race slots and the traffic budget belong to BotAI rather than to a brain, so they
        // outlast a fixture. They are reset before and after each test; otherwise the slot numbers
        // expected below would depend on which test ran first.
        BotAI::resetSharedTables();
        brain.driver.link = &link;
        brain.driver.engineRunning = 1;
        brain.driver.driveLayout = 4;
        state.dt = 1.0f / 30.0f;
        for (BotWheelState& w : state.wheels) {
            w.load = 1.0f;
            w.grip = 1.0f;
        }
        // On the road at 100 m from the goal, heading for it.
        state.position = Vector3{100.0f, 0.0f, 0.0f};
        state.forward = state.velocityDir = Vector3{-1.0f, 0.0f, 0.0f};
        state.speed = 10.0f;
        state.gear = 2;
    }
    void TearDown() override { BotAI::resetSharedTables(); }

    // The brain's driver keeps a plain pointer to this link. Declared before the brain, the link
    // is destroyed after it.
    RecordingLink link;
    BotBrain brain;
    BotCarState state;
    std::vector<SensedObstacle> sensed;
};

// A slot holding -1 is free, and a start takes the lowest free one. The ninth bot still gets its
// race but with slot -1, so code that indexes the progress table by slot has to check for that
// first. A freed slot is not handed over by itself: bot 8 gets slot 3 only when it starts again.
TEST_F(Modes, EightRaceSlotsAndTheNinthBotRacesWithoutOne) {
    std::array<BotBrain, 9> bots;
    for (int i = 0; i < 9; ++i) BotAI::startRace(bots[static_cast<std::size_t>(i)], nullptr, nullptr, Vector3{}, false);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(bots[static_cast<std::size_t>(i)].raceSlot, i);
    EXPECT_EQ(bots[8].raceSlot, -1);
    // A second race point replaces the first and keeps one slot.
    BotAI::startRace(bots[3], nullptr, nullptr, Vector3{5.0f, 0.0f, 7.0f}, false);
    EXPECT_EQ(bots[3].raceSlot, 3);
    EXPECT_EQ(bots[3].racePoint.z, 7.0f);
    BotAI::resetMode(bots[3]);
    EXPECT_EQ(BotAI::raceProgress()[3], -1.0f) << "the reset frees the slot";
    BotAI::startRace(bots[8], nullptr, nullptr, Vector3{}, false);
    EXPECT_EQ(bots[8].raceSlot, 3);
    for (BotBrain& b : bots) BotAI::resetMode(b);
}

TEST_F(Modes, ALeaderEasesOffByItsLeadOverTheNextRival) {
    struct Case {
        const char* what;
        float other;  // the other slot's remaining distance; -1 free
        float factor;
    };
    // The bot has 100 m to go.
    const Case cases[] = {
        {"alone", -1.0f, 1.0f},
        {"a rival 5 m behind", 105.0f, 1.0f},
        {"28 m ahead", 128.0f, 0.6f},
        {"33 m ahead", 133.0f, 0.5f},
        {"60 m ahead", 160.0f, 0.5f},
        {"a rival that has not started counts for nothing", 0.0f, 1.0f},
        {"a rival ahead", 50.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BotAI::startRace(brain, nullptr, nullptr, Vector3{}, false);
        brain.route = straightRoute();
        brain.driver.carrot = 400.0f;
        // Slot 5 is written by hand to play the rival, so no second brain is needed. The bot
        // itself holds slot 0, the first free one.
        BotAI::raceProgress()[5] = c.other;
        BotAI::raceStep(brain, state, nullptr, sensed);
        EXPECT_NEAR(BotAI::raceProgress()[brain.raceSlot], 100.0f, 1e-3f);
        // One factor scales both limits, 6.0 for braking and 0.4 for grip: a 28 m lead leaves 3.6
        // and 0.24.
        EXPECT_NEAR(brain.driver.brakingDecel, c.factor * 6.0f, 1e-4f);
        EXPECT_NEAR(brain.driver.gripShare, c.factor * 0.4f, 1e-5f);
        BotAI::raceProgress()[5] = -1.0f;
    }
}

TEST_F(Modes, ACarOffTheRoadAimsNearerAndFarOffItPlansAgain) {
    const float la = BotAI::aimDistance(brain, state.speed);
    EXPECT_EQ(la, 55.0f) << "min(55, 10 x 10 + 20)";
    // Beyond this width the aim distance is divided by 1 plus the excess. At 4.5 m aside the
    // excess is 0.9, so 55 / 1.9 = 28.9 and the carrot lands at 71.1 instead of 45. At the limit
    // itself the divisor is 1, so the aim does not jump there.
    const float w = kHalfWidth - 1.4f;
    struct Case {
        float lateral;
        float carrotBefore;
        float carrot;
        bool keepsRoute;
    };
    // The last two rows bracket the point where the route is given up: 1.5 m past the edge it
    // survives, 2.5 m past it is dropped, though the carrot is still moved in that same step.
    const Case cases[] = {
        {0.0f, 400.0f, 100.0f - la, true},   // the limit moves ahead
        {0.0f, 20.0f, 20.0f, true},          // and never back
        {-3.0f, 400.0f, 100.0f - la, true},  // within the usable width
        {4.5f, 400.0f, 100.0f - la / (4.5f + 1.0f - w), true},
        {6.5f, 400.0f, 100.0f - la / (6.5f + 1.0f - w), true},  // 1.5 m beyond the edge: kept
        {7.5f, 400.0f, 100.0f - la / (7.5f + 1.0f - w), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lateral);
        BotAI::startRace(brain, nullptr, nullptr, Vector3{}, false);
        brain.route = straightRoute();
        // Set beforehand so that the step's clearing of it, together with the route, can be seen.
        brain.startInCrossing = true;
        brain.driver.carrot = c.carrotBefore;
        // The route's normal at a point of travel toward +x is +z.
        state.position = Vector3{100.0f, 0.0f, c.lateral};
        BotAI::raceStep(brain, state, nullptr, sensed);
        EXPECT_NEAR(brain.driver.carrot, std::max(c.carrot, 0.0f), 1e-3f);
        EXPECT_EQ(brain.route != nullptr, c.keepsRoute);
        EXPECT_EQ(brain.startInCrossing, c.keepsRoute) << "a new plan starts from where the car is";
    }
}

TEST_F(Modes, TheSplineFileGivesSegmentsOfTheNextLinesAttributes) {
    // Three of the five lines are usable, which makes two segments: 0 to 10 and, across the
    // skipped point at 20, 10 to 30. Each takes its attributes from the line at its far end. The
    // last line gives only a width, so segment b shows the defaults for the rest.
    const std::string text = "0 0 0 1 0 0\n"
                             "bad line\n"
                             "10 0 0 1 0 0 -1 0.5 0 50 60 0\n"
                             "20 0 0 1 0\n"  // five values: skipped
                             "30 0 0 1 0 0 7\n";
    ASSERT_TRUE(BotAI::loadSpline(brain, 2.0f, text.c_str(), false));
    EXPECT_EQ(brain.driver.aiMode, kModeSpline);
    EXPECT_TRUE(brain.driver.launching);
    ASSERT_EQ(link.car.back(), "transmission 0");
    ASSERT_NE(brain.route, nullptr);
    ASSERT_EQ(brain.route->segmentCount(), 2);
    const PathSegment& a = brain.route->segments[0];
    const PathSegment& b = brain.route->segments[1];
    EXPECT_FLOAT_EQ(a.halfWidth, 2.0f + 1.4f) << "a negative width is the default";
    EXPECT_FLOAT_EQ(a.speedFactor, 0.5f);
    EXPECT_EQ(a.routeFlag, 0);
    EXPECT_FLOAT_EQ(a.endSpeedLimit, 50.0f);
    EXPECT_FLOAT_EQ(a.startSpeedLimit, 60.0f);
    EXPECT_EQ(a.routeMark, 0);
    EXPECT_FLOAT_EQ(b.halfWidth, 7.0f);
    EXPECT_FLOAT_EQ(b.speedFactor, 1.0f);
    EXPECT_EQ(b.routeFlag, 1);
    EXPECT_FLOAT_EQ(b.endSpeedLimit, kNoSpeedLimit);
    EXPECT_EQ(b.routeMark, 1);
    EXPECT_FLOAT_EQ(brain.route->length, 30.0f);

    // A single point makes no segment, so it fails like an empty or absent file. Failure still
    // enters spline mode and drops the route loaded above, so the step has to cope with a null
    // route. The cast is needed because a bare nullptr would not deduce to the same type as the
    // strings.
    for (const char* few : {"5 0 0 1 0 0\n", "", static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(few ? few : "no file");
        EXPECT_FALSE(BotAI::loadSpline(brain, 2.0f, few, false));
        EXPECT_EQ(brain.driver.aiMode, kModeSpline);
        EXPECT_EQ(brain.route, nullptr);
        BotAI::splineStep(brain, state, nullptr, sensed);
        EXPECT_EQ(brain.driver.axis(kAxisThrottle), 0.0f) << "without a spline the car stops";
    }
}

TEST_F(Modes, TheStartWaitRevsByChanceAndHoldsTheClutch) {
    struct Case {
        float chance;
        int draw;
        float throttle;
    };
    // The chance is never below 0.1: 0.1 x 32768 = 3276.8.
    const Case cases[] = {{0.0f, 3276, 127.0f}, {0.0f, 3277, 0.0f}, {0.5f, 16383, 127.0f},
                          {0.5f, 16384, 0.0f},  {1.0f, 0x7FFF, 127.0f}, {0.0f, 0x8000 + 5, 127.0f}};
    // Static so that the lambda can read it with an empty capture list.
    static int draw = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.chance << " " << c.draw);
        brain.launchRevChance = c.chance;
        brain.driver.aiMode = kModeBeginRace;
        draw = c.draw;
        state.gear = 0;
        state.speed = 0.0f;
        state.shiftLever = 0.0f;
        BotAI::modeStep(brain, state, nullptr, sensed, [] { return draw; });
        EXPECT_EQ(brain.driver.axis(kAxisThrottle), c.throttle);
        EXPECT_EQ(brain.driver.axis(kAxisClutch), 127.0f);
        EXPECT_EQ(brain.driver.axis(kAxisBrake), 0.0f);
        EXPECT_EQ(brain.driver.axis(kAxisGearLever), 127.0f) << "into first";
        EXPECT_EQ(link.car.back(), "transmission 2");
    }
    // With the lever already reported as pressed, the same wait lets it go, so that a further
    // shift can be a new press.
    state.shiftLever = 127.0f;
    BotAI::modeStep(brain, state, nullptr, sensed, [] { return 0; });
    EXPECT_EQ(brain.driver.axis(kAxisGearLever), 0.0f) << "the lever pulses";
}

TEST_F(Modes, TheTrafficBudgetLetsLeavingBotsJoinOneAtATime) {
    brain.leaveOnJoin = true;
    brain.driver.aiMode = kModeTrafficSlow;
    BotAI::trafficBotBudget() = 0;
    BotAI::modeStep(brain, state, nullptr, sensed, [] { return 0; });
    EXPECT_EQ(brain.driver.aiMode, kModeTrafficSlow) << "waits for a unit";
    // One unit is enough, and it is taken in the same step that changes the mode, which leaves 0
    // for the next bot waiting.
    BotAI::trafficBotBudget() = 1;
    BotAI::modeStep(brain, state, nullptr, sensed, [] { return 0; });
    EXPECT_EQ(brain.driver.aiMode, kModeTraffic);
    EXPECT_EQ(BotAI::trafficBotBudget(), 0);
    BotAI::resetMode(brain);
    EXPECT_EQ(BotAI::trafficBotBudget(), 1) << "ending mode 6 gives the unit back";
    // Without a traffic manager the approach falls back to stopping.
    brain.driver.aiMode = kModeTraffic;
    BotAI::modeStep(brain, state, nullptr, sensed, [] { return 0; });
    EXPECT_EQ(brain.driver.aiMode, kModeStop);
}

TEST_F(Modes, TheSteeringMovesAtMostItsSmoothingRate) {
    brain.driver.aiMode = kModeTarget;
    brain.targetX = 100.0f;
    brain.targetZ = 80.0f;  // far to the side
    // The rate is per second: 60 x 0.1 s allows 6 units of steering a step, and five steps make
    // 30.
    brain.smoothing = 60.0f;
    state.dt = 0.1f;
    float before = 0.0f;
    for (int i = 0; i < 5; ++i) {
        BotAI::modeStep(brain, state, nullptr, sensed, [] { return 0; });
        EXPECT_LE(std::fabs(brain.driver.axis(kAxisSteer) - before), 6.0f + 1e-4f);
        before = brain.driver.axis(kAxisSteer);
    }
    // The bound in the loop would also hold for a wheel that never turned; this shows that all
    // five steps used the full rate in one direction.
    EXPECT_EQ(std::fabs(before), 30.0f) << "it got there a step at a time";
}

TEST_F(Modes, AFollowerWhoseTargetCannotBeReadStops) {
    BotAI::resetMode(brain);
    brain.driver.aiMode = kModeFollow;
    // The bot believes it has a target, but no position comes back for it. It must brake and not
    // just coast, hence the check on both pedals.
    brain.following = true;  // the link answers nothing
    BotAI::modeStep(brain, state, nullptr, sensed, [] { return 0; });
    EXPECT_EQ(brain.driver.axis(kAxisThrottle), 0.0f);
    EXPECT_GT(brain.driver.axis(kAxisBrake), 0.0f);
}

}  // namespace
