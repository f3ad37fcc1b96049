// The path planner from the origin (0, 0) toward an aim 10 m along +z: the turns past one and
// two clusters, the shrunk circle round the origin, the range, which obstacles form one cluster
// (touching, or a gap seen edge-on from afar), a merge of two clusters, and the zero aim.
#include "world/ai/path_planner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// The obstacle at distance d and bearing beta (positive toward -x, as the planner turns +z) whose
// radius, inflated by 5 % without margin, shadows the half angle delta.
struct Shadow {
    float x, z, radius;
};
Shadow shadowOf(float beta, float delta, float d) {
    return Shadow{-std::sin(beta) * d, std::cos(beta) * d, d * std::sin(delta) / 1.05f};
}

// The turn of the planned vector from +z, and its length.
float turnOf(float x, float z) { return std::atan2(-x, z); }

class Planner : public ::testing::Test {
protected:
    void aimAhead(float minRange = 0.0f) { p.setTarget(0.0f, 0.0f, 0.0f, 10.0f, 0.0f, minRange, 0); }
    void add(const Shadow& s) { p.addObstacle(s.x, s.z, 0.0f, 0.0f, s.radius); }
    float planned(float* length = nullptr) {
        float x = 0.0f, z = 0.0f;
        p.plan(0.0f, 1.0f, &x, &z);
        if (length) *length = std::hypot(x, z);
        return turnOf(x, z);
    }
    BotPathPlanner p;
};

TEST_F(Planner, TurnsByTheSmallerWayPastTheClusters) {
    struct Shade {
        float beta, delta, d;
    };
    struct Case {
        const char* what;
        std::vector<Shade> shades;
        float turn;
    };
    const Case cases[] = {
        {"nothing", {}, 0.0f},
        {"ahead, [-0.1, 0.2]", {{0.05f, 0.15f, 8.0f}}, -0.1f},
        {"ahead, [-0.2, 0.1]", {{-0.05f, 0.15f, 8.0f}}, 0.1f},
        {"a tie goes positive", {{0.0f, 0.3f, 8.0f}}, 0.3f},
        {"off to one side", {{0.5f, 0.2f, 8.0f}}, 0.0f},
        // The near cluster [-0.3, 0.1] sends the positive side to 0.1, the far one [0.05, 0.45]
        // on to 0.45: the negative side's 0.3 is smaller.
        {"two clusters", {{-0.1f, 0.2f, 5.0f}, {0.25f, 0.2f, 9.0f}}, -0.3f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        aimAhead();
        for (const Shade& s : k.shades) add(shadowOf(s.beta, s.delta, s.d));
        float length = 0.0f;
        EXPECT_NEAR(planned(&length), k.turn, 1e-4f);
        EXPECT_NEAR(length, 10.0f, 1e-4f);
    }
}

TEST_F(Planner, AnOriginInsideACircleShrinksItToLeaveAGap) {
    aimAhead();
    p.addObstacle(0.0f, 10.0f, 0.0f, 0.0f, 9.8f);  // 10.29 m inflated, 10 m away
    ASSERT_EQ(p.obstacles().size(), 1u);
    EXPECT_FLOAT_EQ(p.obstacles()[0].radius, 9.5f);
    ASSERT_EQ(p.clusters().size(), 1u);
    EXPECT_FLOAT_EQ(p.clusters()[0].nearestGap, 0.5f);
    EXPECT_NEAR(planned(), std::asin(0.95f), 1e-4f);
    aimAhead();
    p.addObstacle(0.0f, 0.0f, 0.0f, 0.0f, 1.0f);  // at the origin itself: no gap at all
    EXPECT_TRUE(p.obstacles().empty());
}

TEST_F(Planner, ObstaclesBeyondTheRangeAreIgnored) {
    struct Case {
        float minRange;
        bool kept;
    };
    // 20 m off with 1.05 m inflated: a gap of 18.95 m.
    for (const Case& k : {Case{0.0f, false}, Case{18.0f, false}, Case{19.0f, true}}) {
        SCOPED_TRACE(testing::Message() << "minimum range " << k.minRange);
        aimAhead(k.minRange);
        EXPECT_FLOAT_EQ(p.range(), std::fmax(10.0f, k.minRange));
        p.addObstacle(0.0f, 20.0f, 0.0f, 0.0f, 1.0f);
        EXPECT_EQ(p.obstacles().size(), k.kept ? 1u : 0u);
    }
}

TEST_F(Planner, WhichObstaclesFormOneCluster) {
    const float r = 0.6f / 1.05f;  // 0.6 m inflated
    struct Case {
        const char* what;
        float x1, z1, x2, z2;
        std::size_t clusters;
    };
    const Case cases[] = {
        {"1 m apart side by side", -0.5f, 8.0f, 0.5f, 8.0f, 1},
        {"2 m apart side by side, near", -1.0f, 1.5f, 1.0f, 1.5f, 2},
        {"2 m apart side by side, far", -1.0f, 9.0f, 1.0f, 9.0f, 2},
        // Far away a gap along the line of sight closes up to 3 x 1.2 m.
        {"3 m apart one behind the other, far", 0.0f, 7.0f, 0.0f, 10.0f, 1},
        {"4 m apart one behind the other, far", 0.0f, 6.0f, 0.0f, 10.0f, 2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        p.setTarget(0.0f, 0.0f, 0.0f, 10.0f, 0.0f, 0.0f, 0);
        p.addObstacle(k.x1, k.z1, 0.0f, 0.0f, r);
        p.addObstacle(k.x2, k.z2, 0.0f, 0.0f, r);
        ASSERT_EQ(p.clusters().size(), k.clusters);
        if (k.clusters != 1) continue;
        const PlannerCluster& c = p.clusters()[0];
        // Both shadows lie within the merged interval.
        for (const PlannerObstacle& o : p.obstacles()) {
            const float half = std::asin(o.radius / o.distance);
            float lo = o.bearing - half, hi = o.bearing + half;
            if (lo < 0.0f) lo += 2.0f * 3.14159265f, hi += 2.0f * 3.14159265f;
            EXPECT_LE(c.interval.lo, lo + 1e-5f);
            EXPECT_GE(c.interval.hi, hi - 1e-5f);
        }
    }
}

TEST_F(Planner, AnObstacleTouchingTwoClustersMergesThem) {
    const float r = 0.6f / 1.05f;
    aimAhead();
    p.addObstacle(-1.1f, 8.0f, 0.0f, 0.0f, r);
    p.addObstacle(1.1f, 8.0f, 0.0f, 0.0f, r);
    ASSERT_EQ(p.clusters().size(), 2u);
    p.addObstacle(0.0f, 8.0f, 0.0f, 0.0f, r);
    ASSERT_EQ(p.clusters().size(), 1u);
    int members = 0;
    for (std::int32_t j = p.clusters()[0].first; j >= 0 && members < 10; j = p.obstacles()[static_cast<std::size_t>(j)].next)
        ++members;
    EXPECT_EQ(members, 3);
    // The car passes the whole row: 1.1 m + 0.6 m off at 8 m, either side.
    EXPECT_NEAR(std::fabs(planned()), std::atan2(1.1f, 8.0f) + std::asin(0.6f / std::hypot(1.1f, 8.0f)), 1e-3f);
}

TEST_F(Planner, AZeroAimPlansTheZeroVector) {
    p.setTarget(0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 20.0f, 0);
    p.addObstacle(0.0f, 5.0f, 0.0f, 0.0f, 1.0f);
    float x = 1.0f, z = 1.0f;
    p.plan(0.0f, 1.0f, &x, &z);
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(z, 0.0f);
}

}  // namespace
