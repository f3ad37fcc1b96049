// Heaps of boxes dropped from a height: however hard the late ones strike the early ones, the heap
// comes to rest and goes to sleep, with nothing through the ground.
#include "physics/scene_fixture.h"

#include <cmath>
#include <vector>

namespace {

using SettlingTest = SceneTest;

// Nine columns of boxes, each box dropped 3 m above the one below it: the top ones strike the
// heap at about 15 m/s and sink deep into the boxes they hit.
std::vector<RigidBody*> dropHeap(scene::Scene& s, int count) {
    s.box("ground", {20, 0.5f, 20}, 0.0f, {0, -0.5f, 0});
    std::vector<RigidBody*> boxes;
    for (int i = 0; i < count; ++i) {
        const int layer = i / 9;
        const float x = (static_cast<float>(i % 3) - 1.0f) * 0.6f + 0.05f * static_cast<float>(layer % 3);
        const float z = (static_cast<float>((i / 3) % 3) - 1.0f) * 0.6f - 0.05f * static_cast<float>(layer % 2);
        Matrix34 r;
        r.identity();
        r.fromAxisAngle(0, 1, 0, 0.3f * static_cast<float>(i % 7));
        boxes.push_back(s.box("crate", {i % 5 == 0 ? 0.4f : 0.25f, 0.25f, 0.25f}, 10.0f,
                              {x, 0.5f + 3.0f * static_cast<float>(layer), z}, &r));
    }
    return boxes;
}

TEST_F(SettlingTest, BoxesDroppedHardOntoAHeapComeToRestAndSleep) {
    std::vector<RigidBody*> boxes = dropHeap(s, 36);
    // The step from which every box sleeps to the end of the 10 s.
    int allAsleepAt = -1;
    for (int i = 0; i < 500; ++i) {
        scene::Scene::frame();
        bool all = true;
        for (RigidBody* b : boxes) all = all && b->isAsleep();
        if (!all) allAsleepAt = -1;
        else if (allAsleepAt < 0) allAsleepAt = i;
    }
    EXPECT_GE(allAsleepAt, 0);
    EXPECT_LT(allAsleepAt, 350);  // the last box lands at about 1.6 s
    int below = 0;
    for (RigidBody* b : boxes) below += b->currentState().position.y < 0.0f;
    EXPECT_EQ(below, 0);
}

}  // namespace
