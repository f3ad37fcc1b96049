// A blow on a sleeping body in the middle of a pass's sweeps: the relaxation that wakes it runs on
// its joint, and the sweeps after it treat the woken body as awake, on the copies as on the joints.
#include "physics/contact/contact_sweeps.h"
#include "physics/scene_fixture.h"

#include <vector>

namespace {

using SweepsWakeTest = SceneTest;

struct Woken {
    std::vector<Vector3> velocities, positions;
    std::vector<bool> asleep;
    std::uint64_t handedBack = 0;
};

// A stack of three comes to rest and sleeps; then the top box alone is woken and thrown down onto
// the one below, whose established contact with it sees a sleeper struck in the sweeps. The state
// after that step.
Woken strikeSleepingStack(scene::Scene& s, float speed) {
    s.box("ground", {20, 0.5f, 20}, 0.0f, {0, -0.5f, 0});
    std::vector<RigidBody*> boxes;
    for (int i = 0; i < 3; ++i)
        boxes.push_back(s.box("crate", {0.25f, 0.25f, 0.25f}, 10.0f, {0.0f, 0.27f + 0.52f * static_cast<float>(i), 0.0f}));
    const auto allAsleep = [&] {
        for (RigidBody* b : boxes)
            if (!b->isAsleep()) return false;
        return true;
    };
    for (int i = 0; i < 400 && !allAsleep(); ++i) scene::Scene::run(1);
    Woken w;
    if (!allAsleep()) return w;
    RigidBody* top = boxes[2];
    top->wake();
    for (BodyState& st : top->states) st.velocity = {0.3f, -speed, 0.0f};
    const std::uint64_t handedBack = ContactSweeps::handedBack;
    scene::Scene::frame();
    w.handedBack = ContactSweeps::handedBack - handedBack;
    for (RigidBody* b : boxes) {
        w.velocities.push_back(b->currentState().velocity);
        w.positions.push_back(b->currentState().position);
        w.asleep.push_back(b->isAsleep());
    }
    return w;
}

TEST_F(SweepsWakeTest, BodiesWokenInTheSweepsAreRelaxedAsOnTheJoints) {
    for (const float speed : {0.8f, 2.5f}) {
        SCOPED_TRACE(speed);
        Woken ends[2];
        for (int packed = 0; packed < 2; ++packed) {
            ContactSweeps::enabled = packed == 1;
            ends[packed] = strikeSleepingStack(s, speed);
            s.stop();
            world.shutdown();
            world.init();
            s.start();
        }
        ContactSweeps::enabled = true;
        ASSERT_EQ(ends[1].velocities.size(), 3u) << "the stack went to sleep";
        ASSERT_EQ(ends[0].velocities.size(), 3u);
        EXPECT_GT(ends[1].handedBack, 0u) << "a relaxation on the copies met the sleeper struck";
        for (std::size_t i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            EXPECT_FALSE(ends[1].asleep[i]);
            EXPECT_EQ(ends[1].asleep[i], ends[0].asleep[i]);
            const Vector3& v = ends[0].velocities[i];
            EXPECT_VEC_NEAR(ends[1].velocities[i], v.x, v.y, v.z, 1e-3f);
            const Vector3& p = ends[0].positions[i];
            EXPECT_VEC_NEAR(ends[1].positions[i], p.x, p.y, p.z, 1e-4f);
        }
    }
}

}  // namespace
