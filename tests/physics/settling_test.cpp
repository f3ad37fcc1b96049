// Heaps of boxes dropped from a height: however hard the late ones strike the early ones, the heap
// comes to rest and goes to sleep, with nothing through the ground.
#include "physics/scene_fixture.h"

#include <cmath>
#include <vector>

namespace {

using SettlingTest = SceneTest;

TEST_F(SettlingTest, BoxesDroppedHardOntoAHeapComeToRestAndSleep) {
    // Nine columns of boxes 3 m apart in height: the top ones strike the heap at about 13 m/s and
    // sink deep into the boxes they hit.
    s.box("ground", {20, 0.5f, 20}, 0.0f, {0, -0.5f, 0});
    std::vector<RigidBody*> boxes = dropColumns(s, 36, 3, 3.0f);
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
    EXPECT_LT(allAsleepAt, 350);  // the last box lands at about 1.4 s
    int below = 0;
    for (RigidBody* b : boxes) below += b->currentState().position.y < 0.0f;
    EXPECT_EQ(below, 0);
}

}  // namespace
