// The pedestrian manager on walkways of its own: walkers by density (the 32-bit densities give
// 9 walkers to a first 1000 m², not 10), kept inside their walls, apart from each other and out of
// the way of a car driving at them, passed through portals onto the next walkway or ended behind
// a portal to a walkway that is not there, and followed by their figures.
#include "tests/world/pedestrians/walkway_fixture.h"
#include "support/error_capture.h"
#include "world/pedestrians/pedestrian_manager.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

namespace {

constexpr float kFrame = 1.0f / 30.0f;

WalkwayData dataOf(const WalkwayRecord& record) {
    WalkwayData data;
    WalkwayFault fault;
    EXPECT_TRUE(readWalkText(walkText(1, record), &data, &fault)) << fault.what;
    return data;
}

class Walkers : public ::testing::Test {
protected:
    void SetUp() override { std::srand(1); }

    Walkway* add(std::int32_t id, const WalkwayRecord& record) { return pm.addWalkway(id, dataOf(record), none); }
    static std::vector<Walker*> walkersOf(const Walkway* w) {
        std::vector<Walker*> out;
        for (Walker* k = w->walkers; k; k = k->next) out.push_back(k);
        return out;
    }
    // One walker alone on a walkway: the per-walkway figure 0 still lets one in.
    Walker* lone(std::int32_t id, const WalkwayRecord& record) {
        pm.setDensity(1.0f, 0.0f);
        Walkway* w = add(id, record);
        EXPECT_NE(w, nullptr);
        return w ? w->walkers : nullptr;
    }
    static void place(Walker* k, float x, float z, float hx, float hz) {
        k->x = k->prevX = x;
        k->z = k->prevZ = z;
        k->headX = hx;
        k->headZ = hz;
    }
    void frame() {
        now += kFrame;
        pm.update(now, 1);
    }

    ErrorCapture capture;
    PedestrianManager pm{0.0f};
    ResourceRef none;
    float now = 0.0f;
};

TEST_F(Walkers, DensitiesGiveTheWalkerCountsOfTheirThirtyTwoBitValues) {
    struct Case {
        const char* name;
        float global, perWalkway;
        std::vector<float> sides;  // square walkways activated in turn, m
        std::vector<int> counts;   // walkers each one gets
    };
    const Case cases[] = {
        // 0.011f x 1000 = 10.99999994 and 0.01f x 1000 = 9.99999978: the total stops first.
        {"defaults, 1000 m²", 0.01f, 0.011f, {std::sqrt(1000.0f)}, {9}},
        {"defaults, then another 1000 m²", 0.01f, 0.011f, {std::sqrt(1000.0f), std::sqrt(1000.0f)}, {9, 10}},
        {"defaults, 100 m²", 0.01f, 0.011f, {10.0f}, {0}},
        {"density 0", 0.0f, 0.0f, {std::sqrt(1000.0f)}, {0}},
        // One more than the per-walkway figure when the total allows it.
        {"total allows", 0.1f, 0.011f, {std::sqrt(1000.0f)}, {11}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PedestrianManager m(0.0f);
        m.setDensity(c.global, c.perWalkway);
        int total = 0;
        for (std::size_t i = 0; i < c.sides.size(); ++i) {
            Walkway* w = m.addWalkway(static_cast<std::int32_t>(i + 1), dataOf(squareWalkway(1, c.sides[i])), none);
            ASSERT_NE(w, nullptr);
            const std::vector<Walker*> in = walkersOf(w);
            EXPECT_EQ(static_cast<int>(in.size()), c.counts[i]) << "walkway " << i + 1;
            total += c.counts[i];
            for (const Walker* k : in) {
                EXPECT_GE(k->x, 0.0f);
                EXPECT_LE(k->x, c.sides[i] + 1e-4f);
                EXPECT_GE(k->z, 0.0f);
                EXPECT_LE(k->z, c.sides[i] + 1e-4f);
                EXPECT_FLOAT_EQ(std::hypot(k->headX, k->headZ), 1.0f);
            }
        }
        EXPECT_EQ(m.walkerCount(), total);
        m.update(1.0f, 1);
        EXPECT_EQ(PedestrianManager::lastWalkerCount(), total);
        EXPECT_FLOAT_EQ(PedestrianManager::lastActiveArea(), m.activeArea());
    }
}

TEST_F(Walkers, AWalkerPushedIntoAWallEndsOneRadiusFromIt) {
    Walker* k = lone(1, squareWalkway(1, 100.0f));
    ASSERT_NE(k, nullptr);
    place(k, 0.5f, 50.0f, -0.8f, 0.6f);  // half a radius from the west wall, walking into it
    frame();
    EXPECT_FLOAT_EQ(k->x, 1.0f);
    EXPECT_GT(k->z, 50.0f) << "the step it lost against the wall is taken along it";
    float least = k->x;
    for (int i = 0; i < 300; ++i) {
        frame();
        least = std::min(least, k->x);
    }
    EXPECT_GE(least, 1.0f - 1e-4f) << "never closer than its radius";
    EXPECT_GT(k->headX, -0.8f) << "the wall turned its heading away";
}

// The smallest distance between any two walkers of the walkway over the frames.
float closestApproach(PedestrianManager& pm, const Walkway* w, float* now, int frames) {
    float closest = std::numeric_limits<float>::max();
    for (int f = 0; f < frames; ++f) {
        *now += kFrame;
        pm.update(*now, 1);
        for (const Walker* a = w->walkers; a; a = a->next)
            for (const Walker* b = a->next; b; b = b->next) closest = std::min(closest, std::hypot(a->x - b->x, a->z - b->z));
    }
    return closest;
}

TEST_F(Walkers, WalkersKeepApartWhileTheirWalkwayLinksToItself) {
    // Two rows walking at each other in a corridor, once seeing each other and once not.
    float closest[2] = {0.0f, 0.0f};
    for (int linked = 0; linked < 2; ++linked) {
        PedestrianManager m(0.0f);
        WalkwayRecord corridor = rectangleWalkway(1, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 12.0f, 40.0f, kWalls);
        if (!linked) corridor.links.clear();
        m.setDensity(1.0f, 5.0f / 480.0f);
        Walkway* w = m.addWalkway(1, dataOf(corridor), none);
        ASSERT_NE(w, nullptr);
        std::vector<Walker*> in = walkersOf(w);
        ASSERT_EQ(in.size(), 6u);
        for (std::size_t i = 0; i < in.size(); ++i) {
            const bool north = i % 2 == 0;
            place(in[i], 3.0f + 3.0f * static_cast<float>(i / 2), north ? 5.0f : 35.0f, 0.0f, north ? 1.0f : -1.0f);
        }
        float t = 0.0f;
        closest[linked] = closestApproach(m, w, &t, 900);
    }
    EXPECT_LT(closest[0], 0.5f) << "blind to each other they walk through each other";
    EXPECT_GT(closest[1], 1.0f) << "seeing each other they step aside";
}

TEST_F(Walkers, AWalkerStepsOutOfTheWayOfACarDrivingAtIt) {
    // A car comes up the walkway at 10 m/s straight at the walker, or a little to either side of it.
    for (float offset : {0.0f, -0.5f, 0.5f}) {
        SCOPED_TRACE(offset);
        PedestrianManager m(0.0f);
        m.setDensity(1.0f, 0.0f);
        Walkway* w = m.addWalkway(1, dataOf(squareWalkway(1, 60.0f, -30.0f, -30.0f)), none);
        ASSERT_NE(w, nullptr);
        Walker* k = w->walkers;
        ASSERT_NE(k, nullptr);
        place(k, 30.0f, 30.0f, 1.0f, 0.0f);  // the centre, walking across the car's path
        Vector3 car{offset, 0.0f, -25.0f};
        const Vector3 velocity{0.0f, 0.0f, 10.0f};
        float closest = std::numeric_limits<float>::max(), t = 0.0f;
        for (int f = 0; f < 150; ++f) {
            m.clearObstacles();
            m.addObstacle(car, velocity, 3.0f);
            t += kFrame;
            m.update(t, 1);
            car.z += velocity.z * kFrame;
            const float dx = k->x + w->originX - car.x, dz = k->z + w->originZ - car.z;
            closest = std::min(closest, std::hypot(dx, dz));
        }
        EXPECT_GT(closest, 3.0f) << "never inside the car's radius";
    }
}

TEST_F(Walkers, PortalsPassWalkersOnToTheNextWalkwayOrEndThem) {
    // Two squares side by side, each with its own origin: the east side of the first opens onto
    // the second, whose east side opens onto a walkway that is not there.
    const std::int32_t first[4] = {-1, 2, -1, -1}, second[4] = {-1, 3, -1, 1};
    Walker* k = lone(1, rectangleWalkway(1, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 10.0f, 10.0f, first));
    ASSERT_NE(k, nullptr);
    Walkway* a = pm.walkway(1);
    pm.setDensity(1.0f, -1.0f);  // no walker of its own
    Walkway* b = add(2, rectangleWalkway(2, 10.0f, 0.0f, 0.0f, 0.0f, 0.0f, 10.0f, 10.0f, second));
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->walkers, nullptr);
    ASSERT_EQ(pm.walkerCount(), 1);
    place(k, 8.0f, 5.0f, 1.0f, 0.0f);
    int frames = 0;
    while (k->walkway == a && frames < 300) {
        frame();
        ++frames;
    }
    ASSERT_EQ(k->walkway, b) << "crossed into the second walkway";
    EXPECT_EQ(a->walkers, nullptr);
    EXPECT_EQ(b->walkers, k);
    EXPECT_LT(k->x, 1.0f) << "in the second walkway's frame";
    EXPECT_GE(k->x, -0.5f);
    EXPECT_EQ(pm.walkerCount(), 1);
    const Vector3 world = b->pointToWorld(k->x, k->z);
    EXPECT_NEAR(world.x, 10.0f, 1.0f);
    while (pm.walkerCount() == 1 && frames < 900) {
        frame();
        ++frames;
    }
    EXPECT_EQ(pm.walkerCount(), 0) << "ended behind the portal to walkway 3, which is not there";
    EXPECT_EQ(b->walkers, nullptr);
    EXPECT_EQ(pm.distance(0, 0.0f, 0.0f, 0.0f), -1.0f);
}

TEST_F(Walkers, AFollowerBrakesNearItsTargetAndCatchesUpFromFar) {
    Walker* k = lone(1, squareWalkway(1, 100.0f));
    ASSERT_NE(k, nullptr);
    place(k, 50.0f, 50.0f, 1.0f, 0.0f);
    k->worldX = 49.8f;
    k->worldY = 0.0f;
    k->worldZ = 50.0f;
    k->yaw = std::atan2(1.0f, 0.0f);
    k->worldVel = Vector3{1.0f, 0.0f, 0.0f};
    pm.follow(k, 0.01f);
    EXPECT_NEAR(k->worldVel.x, 0.85f, 1e-5f) << "15 m/s² of braking for 0.01 s";
    EXPECT_NEAR(k->worldX, 49.8085f, 1e-5f);

    // 5 m behind and standing: it turns towards the target and accelerates at 7.5 m/s².
    k->worldX = 45.0f;
    k->worldZ = 50.0f;
    k->yaw = 0.0f;
    k->worldVel = Vector3{0.0f, 0.0f, 0.0f};
    for (int i = 0; i < 60; ++i) pm.follow(k, kFrame);
    EXPECT_NEAR(k->yaw, std::atan2(1.0f, 0.0f), 0.09f);
    EXPECT_NEAR(k->worldX, 50.0f, 0.5f) << "caught up to where it brakes";
}

TEST_F(Walkers, RemovingAWalkwayEndsItsWalkersAndTheUpdateReturnsIt) {
    pm.setDensity(1.0f, 0.011f);
    Walkway* w = add(4, squareWalkway(4, std::sqrt(1000.0f)));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(pm.walkerCount(), 11);
    pm.removeWalkway(4);
    pm.removeWalkway(4);  // gone already: nothing
    EXPECT_EQ(pm.walkerCount(), 0);
    EXPECT_FLOAT_EQ(pm.activeArea(), 0.0f);
    EXPECT_EQ(pm.walkways(), w) << "listed until the update";
    frame();
    EXPECT_EQ(pm.walkways(), nullptr);
    // The id can be registered again.
    EXPECT_NE(add(4, squareWalkway(4, 10.0f)), nullptr);
}

}  // namespace
