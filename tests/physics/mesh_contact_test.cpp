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
// and the ground, and thrown down faster than their size a step. None goes below the ground, and
// none is thrown faster than a shove by a car at under 6 m/s could.
TEST_F(MeshContactTest, PropsStruckByCarsStayAboveTheMeshGround) {
    auto* native = new scene::CarType;  // the game type's node deletes it
    const std::vector<RigidBody*> bodies = scene::cars(s, *native, 50, 200);
    // The centres below the ground's surface, and the fastest prop, over the steps.
    int below = 0;
    float fastest = 0.0f;
    for (int step = 0; step < 500; ++step) {
        scene::Scene::frame();
        for (std::size_t i = 0; i < 200; ++i) {
            const BodyState& c = bodies[i]->currentState();
            below += c.position.y < scene::groundHeight(c.position.x, c.position.z);
            fastest = std::fmax(fastest, vec::length(c.velocity));
        }
    }
    EXPECT_EQ(below, 0);
    EXPECT_LT(fastest, 15.0f);
    for (const auto& [id, car] : native->cars) gameWorld().removeFromList(car.body->owner, kWantsDrive);
}

// A car drives over a loose prop on a mesh floor: one low enough for the chassis to clear, under
// a wheel or at its edge, squeezes the wheel's stiff spring through it against the floor; a taller
// one is shoved by the chassis first and then run over. The prop is never thrown faster than a
// bounce off the car could throw it (at most (1 + 0.5) x 6 m/s, the car's top speed), and never
// sinks into the floor.
TEST_F(MeshContactTest, ACarDrivingOverAPropNeverThrowsItOrDrivesItIntoTheFloor) {
    struct Case {
        float half;  // m, the prop's half size
        float x;     // m, off the car's middle (the wheels at 0.8)
    };
    for (const Case& c : {Case{0.2f, 0.8f}, Case{0.25f, 1.1f}, Case{0.28f, 0.8f}, Case{0.28f, 0.95f}, Case{0.32f, 0.8f}}) {
        SCOPED_TRACE(testing::Message() << "prop " << c.half << " m at x " << c.x);
        s.floor(0.0f, 30.0f);
        auto* native = new scene::CarType;  // the game type's node deletes it
        RigidBody* car = scene::car(s, *native, scene::Scene::type("car", native), 0.0f, -6.0f, 0.0f);
        RigidBody* prop = s.box("prop", {c.half, c.half, c.half}, 15.0f, {c.x, c.half + 0.01f, 0.0f});
        float fastest = 0.0f, lowest = 1.0f;
        for (int step = 0; step < 250; ++step) {
            scene::Scene::frame();
            fastest = std::fmax(fastest, vec::length(prop->currentState().velocity));
            lowest = std::fmin(lowest, prop->currentState().position.y);
        }
        EXPECT_GT(car->currentState().position.z, 4.0f) << "the car drove past";
        EXPECT_LT(fastest, 10.0f);
        EXPECT_GT(lowest, 0.5f * c.half);
        gameWorld().removeFromList(car->owner, kWantsDrive);
        s.stop();
        world.shutdown();
        world.init();
        s.start();
    }
}

}  // namespace
