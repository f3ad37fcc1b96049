// The points a sensed body's shape gives its avoidance record, in the body's frame (a moving
// body's record keeps them there): one circle for round and squat shapes, end circles, corner
// cones and circles between for long ones.
#include "physics/shape/collision_geometry.h"
#include "world/ai/bot_type.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

struct Circle {
    float x, z, radius;
    bool cone;
};

std::vector<Circle> pointsOf(int kind, Vector3 halfExtents, float boundingRadius) {
    CollisionGeometry g;
    g.kind = kind;
    g.halfExtents = halfExtents;
    g.boundingRadius = boundingRadius;
    AvoidanceBody body;
    body.rotation.identity();
    AvoidanceRecord record;
    record.kind = kAvoidMoving;
    addShapePoints(record, body, &g, 1.4f);
    std::vector<Circle> out;
    for (const AvoidancePoint& p : record.points) out.push_back({p.center.x, p.center.z, p.radius, p.halfAngle != -1.0f});
    std::sort(out.begin(), out.end(), [](const Circle& a, const Circle& b) {
        return a.cone != b.cone ? !a.cone : a.x != b.x ? a.x < b.x : a.z < b.z;
    });
    return out;
}

TEST(BotSensorPoints, EachShapeGivesItsCircles) {
    struct Case {
        const char* what;
        int kind;
        Vector3 half;
        float bound;
        std::vector<Circle> circles;
    };
    const Case cases[] = {
        {"a sphere", kGeometrySphere, {1, 1, 1}, 1.2f, {{0, 0, 1.2f, false}}},
        {"a squat box", kGeometryBox, {1.0f, 0.5f, 1.4f}, 2.0f, {{0, 0, 1.4f, false}}},
        // 4 x 1 x 1: ends 1.5 m out, no cones at a width of 1 m, no room for one between.
        {"a 4 m beam", kGeometryBox, {2.0f, 0.5f, 0.5f}, 2.2f, {{-1.5f, 0, 0.5f, false}, {1.5f, 0, 0.5f, false}}},
        // 2 x 10 along z: ends at 4, one circle between (floor(8 / 4.8)), cones from the corners.
        {"a long convex shape",
         kGeometryConvexMesh,
         {1.0f, 1.0f, 5.0f},
         5.2f,
         {{0, -4, 1, false},
          {0, 0, 1, false},
          {0, 4, 1, false},
          {-1, -5, 0.1f, true},
          {-1, 5, 0.1f, true},
          {1, -5, 0.1f, true},
          {1, 5, 0.1f, true}}},
        {"a triangle mesh", kGeometryTriangleMesh, {5, 1, 5}, 7.0f, {}},
        {"a rod", kGeometryRodZ, {0.5f, 0.5f, 3.0f}, 3.1f, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<Circle> got = pointsOf(c.kind, c.half, c.bound);
        ASSERT_EQ(got.size(), c.circles.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_NEAR(got[i].x, c.circles[i].x, 1e-5f);
            EXPECT_NEAR(got[i].z, c.circles[i].z, 1e-5f);
            EXPECT_NEAR(got[i].radius, c.circles[i].radius, 1e-5f);
            EXPECT_EQ(got[i].cone, c.circles[i].cone);
        }
    }
}

}  // namespace
