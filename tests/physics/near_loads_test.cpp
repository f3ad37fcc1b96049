// Loads asked for near a moving object: the game objects within the mover's reach (its box grown
// by 5 m) below a node it does not touch are used ahead of its arrival, those not loaded are
// asked to load, and this happens at most once a frame.
#include "physics/narrow/narrow_local.h"
#include "physics/scene_fixture.h"
#include "resources/frame_counter.h"

#include <cstring>

namespace {

class NearLoadsTest : public SceneTest {
protected:
    static void place(ResourceNode* n, Vector3 c, float h) {
        BoundVolume& b = n->asInstance()->bound;
        b.mode = kBoundBox;
        const float v[6] = {c.x, c.y, c.z, h, h, h};
        std::memcpy(b.v, v, sizeof v);
    }
};

TEST_F(NearLoadsTest, ObjectsInReachOfAMoverAreUsedAheadOnceAFrame) {
    GameInstanceNode* car = s.object("car");
    place(car, {0, 0, 0}, 1.0f);
    const float reach[6] = {0, 0, 0, 6, 6, 6};
    // A block the car does not touch, with objects in and out of its reach.
    GameInstanceNode* block = s.object("block");
    place(block, {4, 0, 0}, 1.0f);
    GameInstanceNode* near = s.object("near", block);
    place(near, {3.5f, 0, 0}, 0.5f);
    GameInstanceNode* far = s.object("far", block);
    place(far, {20, 0, 0}, 0.5f);
    GameInstanceNode* unloaded = s.object("unloaded", block);
    place(unloaded, {4.5f, 0, 0}, 0.5f);
    unloaded->setLoaded(0);

    ++frameCounter;
    const std::uint32_t before = frameCounter - 1;
    near->lastUse = far->lastUse = before;
    EXPECT_EQ(world.collideNodeTree(car, block, nullptr, 0, reach), 0);
    EXPECT_EQ(near->lastUse, frameCounter);
    EXPECT_EQ(far->lastUse, before) << "out of reach";
    EXPECT_TRUE(unloaded->isLoaded()) << "its load was asked for";

    // Within the same frame, after its pair update, no more.
    world.updatePairs();
    near->lastUse = before;
    world.collideNodeTree(car, block, nullptr, 0, reach);
    EXPECT_EQ(near->lastUse, before);

    // The next frame asks again.
    ++frameCounter;
    world.collideNodeTree(car, block, nullptr, 0, reach);
    EXPECT_EQ(near->lastUse, frameCounter);
}

TEST_F(NearLoadsTest, MarkingALoadedObjectUsedLeavesWhatTheWalksReadValid) {
    // What a walk read holds while nothing outside the physics ran: a loaded object at its detail
    // that takes no updates is only marked used; one that takes updates or wants more detail asks
    // the resource engine for more.
    const struct {
        const char* name;
        int flags;
        float detail;
        bool outside;
    } cases[] = {
        {"plain", 0, 1.0f, false},
        {"updateable", RIF_UPDATEABLE, 1.0f, true},
        {"below its detail", 0, 0.5f, true},
    };
    const float reach[6] = {0, 0, 0, 6, 6, 6};
    for (const auto& c : cases) {
        GameInstanceNode* block = s.object("block");
        place(block, {0, 0, 0}, 1.0f);
        GameInstanceNode* o = s.object("object", block);
        place(o, {0.5f, 0, 0}, 0.5f);
        o->flags |= c.flags;
        o->requestedDetail = 1.0f;
        o->detail = c.detail;
        ++frameCounter;
        const std::uint64_t before = narrow::outsideCalls;
        world.requestNearLoads(nullptr, block, nullptr, 0, reach);
        EXPECT_EQ(o->lastUse, frameCounter) << c.name;
        EXPECT_EQ(narrow::outsideCalls != before, c.outside) << c.name;
    }
}

}  // namespace
