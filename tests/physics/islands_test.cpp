// Islands of contacts in the step's passes: each island of bodies joined by contacts is relaxed
// until it settles or has run its sweeps of the step, so that a heap still being struck neither
// keeps a box elsewhere in all of its passes nor runs them without bound.
#include "physics/scene_fixture.h"

#include <algorithm>
#include <vector>

namespace {

using IslandsTest = SceneTest;

// A box settling onto the ground apart from a heap that keeps the steps in many passes: the box's
// island runs its own sweeps of each step and no more. Its relaxation version counts the changes
// the relaxation makes to it: a few for each of its corner contacts in each of the island's 16
// sweeps, where the heap's passes would take it to 250 and more.
TEST_F(IslandsTest, ABoxSettlingApartFromABusyHeapRunsOnlyItsOwnSweeps) {
    s.box("ground", {20, 0.5f, 20}, 0.0f, {0, -0.5f, 0});
    dropColumns(s, 36, 3, 3.0f);
    RigidBody* apart = s.box("apart", {0.25f, 0.25f, 0.25f}, 10.0f, {10.0f, 0.25f + 0.025f, 0.0f});
    int awakeSteps = 0, mostPasses = 0, mostChanges = 0;
    for (int i = 0; i < 100 && !apart->isAsleep(); ++i) {
        const std::uint32_t before = apart->relaxVersion;
        scene::Scene::frame();
        ++awakeSteps;
        mostPasses = std::max(mostPasses, world.passCount);
        mostChanges = std::max(mostChanges, static_cast<int>(apart->relaxVersion - before));
    }
    ASSERT_GT(awakeSteps, 10);
    EXPECT_GE(mostPasses, 6) << "the heap keeps the steps in their passes";
    EXPECT_GT(mostChanges, 0);
    EXPECT_LE(mostChanges, 180);
    EXPECT_TRUE(apart->isAsleep());
}

}  // namespace
