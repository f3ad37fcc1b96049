// Walk objects on a ground: the text "id;letters" registers its walkway with the ground's
// pedestrian manager, a second object of the id shares it, destroying removes it (the manager
// unlinks it at its next update), and texts that carry no walkway, or a damaged one, leave the
// object without one, the damage logged naming the pack and the object.
#include "tests/world/ground/ground_fixture.h"
#include "tests/world/pedestrians/walkway_fixture.h"
#include "world/pedestrians/pedestrian_manager.h"
#include "world/pedestrians/walk_type.h"

namespace {

// Makes walk objects from pack entry 3 and compares three views of a walkway: the object's own
// pointer, the manager's lookup by id and the manager's linked list. The tests make a ground
// first, then walk() turns a text into an object beneath ground_. listed() counts the list, where
// a destroyed object's walkway lingers after the lookup has stopped finding it. In TearDown the
// walk type stays registered until the ground fixture is gone.
class WalkObjects : public GroundTest {
protected:
    void SetUp() override {
        GroundTest::SetUp();
        registerWalkType();
        addNode(3, U_TGAME, "native walk\n");
    }
    void TearDown() override {
        GroundTest::TearDown();
        registerWalkType(false);
    }
    // The 3 has to match the entry that SetUp adds. The result is null when no node is created; a
    // text without a usable walkway still gives an object, with a null walkway.
    WalkInstance* walk(const std::string& text) {
        ResourceRef type;
        type.bindTyped(resourceEngine().idOf(kPack, 3), U_TGAME);
        GameInstanceNode* node = createGameInstanceNode(ground_, type, text.c_str(), "walk");
        return node ? static_cast<WalkInstance*>(node->payload.nativeInstance) : nullptr;
    }
    static int listed(const PedestrianManager& pm) {
        int n = 0;
        for (const Walkway* w = pm.walkways(); w; w = w->next) ++n;
        return n;
    }
};

TEST_F(WalkObjects, AWalkObjectRegistersItsWalkwayAndASecondOneSharesIt) {
    GroundInstance* g = makeGround("0x0,0,0,0,0,0,0,,none.roads");
    ASSERT_NE(g, nullptr);
    ASSERT_NE(g->pedestrianManager, nullptr);
    PedestrianManager& pm = *g->pedestrianManager;
    WalkInstance* first = walk(walkText(7, squareWalkway(7, 10.0f)));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first->walkway, nullptr);
    EXPECT_EQ(first->walkwayId, 7);
    EXPECT_EQ(pm.walkway(7), first->walkway);
    EXPECT_EQ(first->walkway->walkObject.node(), first->ref.node());
    EXPECT_TRUE(first->walkway->active);
    EXPECT_FLOAT_EQ(pm.activeArea(), 100.0f);
    EXPECT_NE(first->ref.node()->flags & RIF_UPDATEABLE, 0u);
    EXPECT_NE(static_cast<GameInstanceNode*>(first->ref.node())->payload.payloadFlags & kGameObjectQueueUpdates, 0u);

    // This square would measure 20 x 20 = 400, so an area still at 100 shows that its letters were
    // neither added nor swapped in.
    WalkInstance* second = walk(walkText(7, squareWalkway(7, 20.0f)));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->walkway, first->walkway) << "the first walkway back";
    EXPECT_FLOAT_EQ(pm.activeArea(), 100.0f);

    WalkType type;
    type.update(first, 1.0f);  // active already: nothing changes
    EXPECT_FLOAT_EQ(pm.activeArea(), 100.0f);

    // The walkway goes with the object it names as its walkObject, here the first, although the
    // second still shares it.
    destroyNow(ResourceRef(first->ref));
    EXPECT_EQ(pm.walkway(7), nullptr);
    EXPECT_FLOAT_EQ(pm.activeArea(), 0.0f);
    EXPECT_EQ(listed(pm), 1) << "until the next update";
    pm.update(pm.now + 0.1f, 1);
    EXPECT_EQ(listed(pm), 0);
    type.update(second, 1.0f);  // its shared walkway went: nothing to activate
    EXPECT_EQ(listed(pm), 0);
    destroyNow(ResourceRef(second->ref));
}

TEST_F(WalkObjects, TextsWithoutAWalkwayOrWithADamagedOneRegisterNothing) {
    GroundInstance* g = makeGround("0x0,0,0,0,0,0,0,,none.roads");
    ASSERT_NE(g, nullptr);
    PedestrianManager& pm = *g->pedestrianManager;
    const std::string letters = walkwayLetters(writeWalkwayBytes(squareWalkway(7, 10.0f)));
    struct Case {
        std::string text;
        const char* logged;
    };
    // Two letters make a byte, so taking ten off the end for id 8 removes five bytes, and the rest
    // no longer holds a whole link count. In AQ the Q completes a pair, so it is decoded and
    // refused.
    const Case cases[] = {
        {"7", nullptr},
        {"", nullptr},
        {"0;" + letters, nullptr},
        {"-3;" + letters, nullptr},
        {"8;" + letters.substr(0, letters.size() - 10), "damaged walkway 8, refused: the link count is missing (byte "},
        {"9;" + letters + "Z", nullptr},  // a single last letter is ignored: registered
        {"10;AQ", "damaged walkway 10, refused: a letter outside A to P (byte 1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 12));
        // The old log is deleted so that the searches below cannot match a line from an earlier
        // case.
        std::remove("error.log");
        WalkInstance* w = walk(c.text);
        ASSERT_NE(w, nullptr);
        if (c.text.rfind("9;", 0) == 0) {
            EXPECT_NE(w->walkway, nullptr);
            continue;
        }
        EXPECT_EQ(w->walkway, nullptr);
        if (c.logged) {
            EXPECT_NE(errorLog().find("objects.rpk: walk object 0x"), std::string::npos) << errorLog();
            EXPECT_NE(errorLog().find(c.logged), std::string::npos) << errorLog();
        }
    }
    EXPECT_EQ(pm.walkway(7), nullptr);
    EXPECT_EQ(pm.walkway(0), nullptr);
    // The one entry is the walkway of id 9; the six other texts added nothing.
    EXPECT_EQ(listed(pm), 1);
}

TEST_F(WalkObjects, AGroundWithoutPedestriansLeavesWalkObjectsBare) {
    // The last field is empty here, where the tests above give a roads name, and without it the
    // ground has no manager to register with.
    GroundInstance* g = makeGround("0x0,0,0,0,0,0,0,,");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->pedestrianManager, nullptr);
    WalkInstance* w = walk(walkText(7, squareWalkway(7, 10.0f)));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->walkway, nullptr);
}

}  // namespace
