// The broad phase: records follow the moved objects, link the ones whose boxes overlap and let go
// of those left alone.
#include "physics/broad/pair_manager.h"
#include "physics/scene_fixture.h"

#include <algorithm>

namespace {

// Each test drives the fixture's own pair manager by hand: change an object's bound, touch the
// object, then update and look at the links.
class PairManagerTest : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        pm.root.set(s.world);
    }
    void TearDown() override {
        // Runs before the scene is torn down, while the nodes that the manager was given still
        // exist.
        pm.reset();
        SceneTest::TearDown();
    }
    // A game object of the world with a box bound at c, half extents h.
    GameInstanceNode* object(Vector3 c, Vector3 h) {
        GameInstanceNode* o = s.object("thing");
        o->bound.mode = kBoundBox;
        const float v[6] = {c.x, c.y, c.z, h.x, h.y, h.z};
        std::memcpy(o->bound.v, v, sizeof v);
        return o;
    }
    // Changes only the centre and keeps the half extents in v[3] to v[5]. The tests touch the
    // object afterwards to bring its record up to date.
    void place(GameInstanceNode* o, Vector3 c) {
        o->bound.v[0] = c.x;
        o->bound.v[1] = c.y;
        o->bound.v[2] = c.z;
    }
    // Looks in one direction only: a link is kept in the record it starts from, while its partner
    // just counts it in incoming.
    bool linked(ProximityRecord* from, ProximityRecord* to) {
        return std::any_of(from->links.begin(), from->links.end(), [to](const ProximityLink& l) { return l.partner == to; });
    }
    PairManager pm;
};

TEST_F(PairManagerTest, MovingPastAnotherBoxLinksWhileTheyOverlapAndUnlinksAfter) {
    GameInstanceNode* mover = object({-5, 0, 0}, {1, 1, 1});
    GameInstanceNode* other = object({0, 0, 0}, {1, 1, 1});
    ProximityRecord* still = pm.addObject(scene::refTo(other), nullptr);
    ProximityRecord* moving = pm.touchObject(scene::refTo(mover));
    ASSERT_TRUE(still && moving);
    EXPECT_FALSE(linked(moving, still));
    // With half extents of 1 the boxes overlap once their centres are less than 2 apart: at -3 a
    // gap of 1 remains, at -1.5 they overlap by 0.5.
    for (float x : {-3.0f, -1.5f}) {
        place(mover, {x, 0, 0});
        pm.touchObject(scene::refTo(mover));
        pm.update();
    }
    EXPECT_TRUE(linked(moving, still));
    EXPECT_EQ(still->incoming, 1);
    place(mover, {3, 0, 0});
    pm.touchObject(scene::refTo(mover));
    pm.update();
    EXPECT_FALSE(linked(moving, still));
    EXPECT_EQ(still->incoming, 0);
}

TEST_F(PairManagerTest, AnObjectLeftAloneForElevenUpdatesBecomesPassive) {
    GameInstanceNode* mover = object({0, 0, 0}, {1, 1, 1});
    GameInstanceNode* other = object({0.5f, 0, 0}, {1, 1, 1});
    ProximityRecord* still = pm.addObject(scene::refTo(other), nullptr);
    ProximityRecord* r = pm.touchObject(scene::refTo(mover));
    ASSERT_TRUE(r && still);
    EXPECT_TRUE(linked(r, still));
    // Ten updates without a touch leave the record active, and two more must make it passive.
    for (int i = 0; i < 10; ++i) pm.update();
    EXPECT_TRUE(r->flags & kRecordActive);
    pm.update();
    pm.update();
    EXPECT_FALSE(r->flags & kRecordActive);
    EXPECT_TRUE(r->links.empty());
    EXPECT_EQ(pm.root.node(), nullptr) << "with nothing active the world is let go";
    pm.root.set(s.world);  // as the pair update binds it again for a mover
    // Getting the same pointer back shows that the passive record was kept and woken, not replaced
    // by a new one.
    EXPECT_EQ(pm.touchObject(scene::refTo(mover)), r);
    EXPECT_TRUE(r->flags & kRecordActive);
    EXPECT_TRUE(linked(r, still)) << "touched again, it links to its neighbours again";
}

TEST_F(PairManagerTest, ObjectsOfAnotherWorldAreRefused) {
    ResourceNode* otherWorld = createRuntimeNode(ResourceRef(), U_IGAME, RIF_INSTANCE, "elsewhere", nullptr, 0);
    otherWorld->setLoaded(1);
    otherWorld->setOwner(scene::refTo(otherWorld));
    GameInstanceNode* stranger = s.object("stranger", otherWorld);
    // The owner is a world other than the one bound as the manager's root, so the touch must
    // return null and leave neither an active nor a passive record.
    stranger->setOwner(scene::refTo(otherWorld));
    EXPECT_EQ(pm.touchObject(scene::refTo(stranger)), nullptr);
    EXPECT_EQ(pm.activeCount + pm.passiveCount, 0);
}

}  // namespace
