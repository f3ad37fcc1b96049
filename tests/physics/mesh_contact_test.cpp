// Bodies against collision meshes: the front side of a triangle collides, its back does not, a
// mesh of more triangles than the narrow phase's table once held works like a small one, and props
// that cars strike stay on a mesh ground.
#include "physics/scene_fixture.h"

#include <vector>

namespace {

class MeshContactTest : public SceneTest {
protected:
    // A flat grid of n x n cells of 1 m at height y, two triangles a cell, facing up.
    void grid(int n, float y) {
        std::vector<Vector3> v;
        std::vector<int> t;
        const float o = -0.5f * static_cast<float>(n);
        for (int z = 0; z <= n; ++z)
            for (int x = 0; x <= n; ++x) v.push_back({o + static_cast<float>(x), y, o + static_cast<float>(z)});
        for (int z = 0; z < n; ++z)
            for (int x = 0; x < n; ++x) {
                const int a = z * (n + 1) + x, b = a + 1, c = a + n + 1, d = c + 1;
                t.insert(t.end(), {a, c, b, b, c, d});
            }
        s.mesh("grid", v, t);
    }
};

TEST_F(MeshContactTest, BoxLandsOnAMeshOfManyTriangles) {
    grid(10, 0.0f);  // 200 triangles
    RigidBody* box = s.box("crate", {0.4f, 0.4f, 0.4f}, 1.0f, {0.3f, 1.5f, 0.2f});
    float lowest = 10.0f;
    for (int i = 0; i < 200; ++i) {
        scene::Scene::frame();
        lowest = std::fmin(lowest, box->currentState().position.y);
    }
    EXPECT_GT(lowest, 0.38f);
    EXPECT_NEAR(box->currentState().position.y, 0.425f, 0.015f);
    EXPECT_GT(world.contactsMade, 0);
}

TEST_F(MeshContactTest, BodyBelowATriangleFallsThroughItsBack) {
    s.floor(0.0f, 5.0f);
    RigidBody* box = s.box("crate", {0.4f, 0.4f, 0.4f}, 1.0f, {0.0f, -0.6f, 0.0f});
    scene::Scene::run(20);
    EXPECT_LT(box->currentState().position.y, -1.0f);
    EXPECT_EQ(world.contactCount, 0);
}

// Cars driving among loose props over a rolling mesh ground roll onto them, shove them and land
// on them: the props are squeezed between a body eighty times their mass, or a wheel's spring,
// and the ground, and thrown down faster than their size a step. None ends below the ground.
TEST_F(MeshContactTest, PropsStruckByCarsStayAboveTheMeshGround) {
    auto* native = new scene::CarType;  // the game type's node deletes it
    const std::vector<RigidBody*> bodies = scene::cars(s, *native, 50, 200);
    scene::Scene::run(500);
    // The centres below the ground's surface (the scene's rolling height).
    int below = 0;
    for (std::size_t i = 0; i < 200; ++i) {
        const Vector3& p = bodies[i]->currentState().position;
        below += p.y < 0.3f * std::sin(0.21f * p.x) * std::cos(0.17f * p.z);
    }
    EXPECT_EQ(below, 0);
    for (const auto& [id, car] : native->cars) gameWorld().removeFromList(car.body->owner, kWantsDrive);
}

}  // namespace
