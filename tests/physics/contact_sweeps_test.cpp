// The relaxation sweeps of a pass, run on packed copies of the contacts and their roots, end where
// the same sweeps run on the joints end: what they change is written back whole, and only the
// rounding differs.
#include "physics/contact/contact_sweeps.h"
#include "physics/scene_fixture.h"

#include <functional>
#include <vector>

namespace {

using ContactSweepsTest = SceneTest;

struct End {
    std::vector<Vector3> positions, velocities;
    std::vector<bool> asleep;
    std::uint64_t packed = 0;
};

struct Case {
    const char* name;
    std::function<std::vector<RigidBody*>(scene::Scene&)> build;
    int steps;
};

RigidBody* ground(scene::Scene& s) { return s.box("ground", {20, 0.5f, 20}, 0.0f, {0, -0.5f, 0}); }

// Boxes stacked square: a stack with its boxes off each other's centres tips one way or the other
// on a change in the last bit, and so does a heap.
std::vector<RigidBody*> stack(scene::Scene& s) {
    ground(s);
    std::vector<RigidBody*> boxes;
    for (int i = 0; i < 3; ++i)
        boxes.push_back(s.box("crate", {0.25f, 0.25f, 0.25f}, 10.0f, {0.0f, 0.27f + 0.52f * static_cast<float>(i), 0.0f}));
    return boxes;
}

std::vector<RigidBody*> sliding(scene::Scene& s) {
    ground(s);
    RigidBody* b = s.box("crate", {0.25f, 0.25f, 0.25f}, 10.0f, {0, 0.27f, 0});
    RigidBody* on = s.box("crate", {0.2f, 0.2f, 0.2f}, 5.0f, {0, 0.72f, 0});
    for (RigidBody* x : {b, on})
        for (BodyState& st : x->states) st.velocity = {3.0f, 0.0f, 1.0f};
    return {b, on};
}

// A light box under a heavy one: the light one is held against the ground.
std::vector<RigidBody*> heavyOnLight(scene::Scene& s) {
    ground(s);
    return {s.box("light", {0.25f, 0.1f, 0.25f}, 1.0f, {0, 0.12f, 0}),
            s.box("heavy", {0.4f, 0.4f, 0.4f}, 100.0f, {0.05f, 0.64f, 0})};
}

TEST_F(ContactSweepsTest, PackedSweepsEndWhereTheJointsSweepsEnd) {
    const Case cases[] = {
        {"a stack of three settling", stack, 150},
        {"two boxes sliding to a stop, one on the other", sliding, 100},
        {"a heavy box on a light one", heavyOnLight, 120},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        End ends[2];
        for (int packed = 0; packed < 2; ++packed) {
            ContactSweeps::enabled = packed == 1;
            const std::uint64_t relaxations = ContactSweeps::relaxations;
            const std::vector<RigidBody*> bodies = c.build(s);
            scene::Scene::run(c.steps);
            End& e = ends[packed];
            for (RigidBody* b : bodies) {
                e.positions.push_back(b->currentState().position);
                e.velocities.push_back(b->currentState().velocity);
                e.asleep.push_back(b->isAsleep());
            }
            e.packed = ContactSweeps::relaxations - relaxations;
            s.stop();
            world.shutdown();
            world.init();
            s.start();
        }
        ContactSweeps::enabled = true;
        EXPECT_EQ(ends[0].packed, 0u);
        EXPECT_GT(ends[1].packed, 100u) << "the sweeps ran on the copies";
        for (std::size_t i = 0; i < ends[0].positions.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_VEC_NEAR(ends[1].positions[i], ends[0].positions[i].x, ends[0].positions[i].y, ends[0].positions[i].z, 2e-3f);
            EXPECT_VEC_NEAR(ends[1].velocities[i], ends[0].velocities[i].x, ends[0].velocities[i].y, ends[0].velocities[i].z, 0.02f);
            EXPECT_EQ(ends[1].asleep[i], ends[0].asleep[i]);
            EXPECT_GT(ends[1].positions[i].y, 0.0f);
        }
    }
}

}  // namespace
