// Physics instance nodes: the body's pose kept as the node's transform, the instance nodes it
// refreshes when it updates, its definition, and its unload, which takes the body with it.
#include "physics/scene_fixture.h"
#include "resources/instance_node.h"
#include "resources/frame_counter.h"
#include "runtime/core/memory.h"

#include <cstring>
#include <vector>

namespace {

// These tests drive physics instance nodes through update, request, load and unload and read the
// results from the node's payload. An update copies the body's current state into the payload,
// then marks the linked nodes and queues them on the RefreshList it is given, if there is one.
// Loading turns a line of text into the payload's flags, and unloading takes the body out of the
// world. The hooks that one test replaces are shared state, so TearDown puts the defaults back.
class PhysicsInstanceTest : public SceneTest {
protected:
    void TearDown() override {
        // The refreshLast hook set by a test would otherwise stay in force for whatever runs next
        // in the same process.
        physicsInstanceHooks() = PhysicsInstanceHooks{};
        SceneTest::TearDown();
    }
    // The nodes of a refresh list, in order.
    static std::vector<InstanceNode*> drain(RefreshList& list) {
        // Reading is destructive: takeFirst removes nodes until it returns false, so the list is
        // empty afterwards and can be drained only once.
        std::vector<InstanceNode*> out;
        InstanceNode* n = nullptr;
        while (list.takeFirst(&n)) out.push_back(n);
        return out;
    }
};

TEST_F(PhysicsInstanceTest, AnUpdateTakesTheBodysCurrentPose) {
    struct Case {
        std::int32_t flags;
        bool turns;
    };
    for (const Case& c : {Case{kInstanceFollowsPose, true}, Case{kInstanceFollowsPosition, false}}) {
        SCOPED_TRACE(c.flags);
        RigidBody* b = s.box("crate", {0.5f, 0.5f, 0.5f}, 1.0f, {1, 2, 3});
        auto* node = dynamic_cast<PhysicsInstanceNode*>(b->node.node());
        ASSERT_NE(node, nullptr);
        node->payload.flags = c.flags;
        const Matrix34 r = rotationOf(0, 1, 0, 0.5f);
        b->currentState().position = {4, 5, 6};
        b->currentState().rotation = r;
        // Moving to a new frame makes the requestStamp check below meaningful, since a stamp left
        // by an earlier frame could not equal the new count.
        ++frameCounter;
        EXPECT_EQ(node->update(1.0f, nullptr), 1);
        EXPECT_VEC_NEAR(node->payload.position, 4.0f, 5.0f, 6.0f, 0.0f);
        Matrix34 expected;
        expected.identity();
        // A node that follows only the position must keep an identity rotation, although its body
        // was turned by 0.5 rad as well.
        if (c.turns) expected = r;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) EXPECT_FLOAT_EQ(node->payload.rotation.at(i, j), expected.at(i, j));
        EXPECT_EQ(node->requestStamp, frameCounter);
    }
}

TEST_F(PhysicsInstanceTest, AnUpdateRefreshesItsLinkedInstancesOnce) {
    RigidBody* b = s.box("crate", {0.5f, 0.5f, 0.5f}, 1.0f, {0, 1, 0});
    auto* node = dynamic_cast<PhysicsInstanceNode*>(b->node.node());
    ASSERT_NE(node, nullptr);
    PhysicsInstancePayload& p = node->payload;
    EXPECT_EQ(node->request(1.0f, 0.0f, 0.0f), 0) << "nothing to refresh: no update";

    GameInstanceNode* shown = s.object("shown");
    GameInstanceNode* hidden = s.object("hidden");
    GameInstanceNode* waiting = s.object("waiting");
    GameInstanceNode* last = s.object("last");
    GameInstanceNode* gone = s.object("gone");
    for (ResourceNode* n : {static_cast<ResourceNode*>(shown), static_cast<ResourceNode*>(hidden),
                            static_cast<ResourceNode*>(waiting), static_cast<ResourceNode*>(last),
                            static_cast<ResourceNode*>(gone)}) {
        ResourceRef r;
        r.set(n);
        // Linking has a side effect on the linked node: it gains RIF_REGISTEREDUPDATE, which the
        // next line checks.
        ASSERT_NE(p.linkParent(r), nullptr);
        EXPECT_TRUE(n->flags & RIF_REGISTEREDUPDATE);
    }
    // The same arguments returned 0 before the links were made, so having nodes to refresh is what
    // changes the answer.
    EXPECT_NE(node->request(1.0f, 0.0f, 0.0f), 0);
    hidden->flags |= RIF_INVISIBLE;
    waiting->flags |= RIF_UPDATEWTN;  // already waiting for its refresh
    delete gone;
    // The alias is tested first because strcmp must not be given a null pointer.
    physicsInstanceHooks().refreshLast = [](ResourceNode* n) { return n->alias && std::strcmp(n->alias, "last") == 0; };
    // "last" goes to the tail of the list, the others to its head.
    RefreshList refresh;
    EXPECT_EQ(node->update(1.0f, &refresh), 1);
    const std::vector<InstanceNode*> order = drain(refresh);
    // Five nodes were linked, but hidden is invisible, waiting already carries the mark and gone
    // is deleted, which leaves shown and last.
    ASSERT_EQ(order.size(), 2u);
    EXPECT_EQ(order[0], shown->asInstance());
    EXPECT_EQ(order[1], last->asInstance());
    EXPECT_TRUE(shown->flags & RIF_UPDATEWTN);
    EXPECT_FALSE(hidden->flags & RIF_UPDATEWTN);
    int links = 0;
    // Of the five links, those of shown, hidden, waiting and last remain. Being passed over by a
    // refresh does not unlink a node.
    for (ListLink* l = p.linked.first(); l; l = l->next()) ++links;
    EXPECT_EQ(links, 4) << "the dead node's link is gone";

    // Marked, they are not listed again until refreshed.
    RefreshList again;
    // Draining the first list did not clear RIF_UPDATEWTN, so shown and last are now passed over
    // just as waiting was.
    node->update(1.0f, &again);
    EXPECT_TRUE(again.isEmpty());
}

TEST_F(PhysicsInstanceTest, TheDefinitionGivesTheTransformsFlags) {
    struct Case {
        const char* text;  // null: no data
        std::int32_t flags;
        float result;
    };
    GameInstanceNode* o = s.object("holder");
    for (const Case& c : {Case{"flags 1\r\n", kInstanceFollowsPosition, 1.0f}, Case{"flags 0\r\n", kInstanceFollowsPose, 1.0f},
                          Case{nullptr, kInstanceFollowsPose, 0.0f}}) {
        SCOPED_TRACE(c.text ? c.text : "none");
        void* data = nullptr;
        std::size_t length = 0;
        if (c.text) {
            // The length counts the terminating zero, so the copied text stays a valid C string.
            length = std::strlen(c.text) + 1;
            data = memAlloc(static_cast<std::ptrdiff_t>(length));
            std::memcpy(data, c.text, length);
        }
        ResourceRef parent;
        parent.set(o);
        auto* node = dynamic_cast<PhysicsInstanceNode*>(createRuntimeNode(parent, U_IPHYSICS, RIF_INSTANCE, "p", data, length));
        ASSERT_NE(node, nullptr);
        // A result of 0 does not mean failure: without data the node still counts as loaded and
        // falls back to following the whole pose.
        EXPECT_FLOAT_EQ(node->load(data, 1.0f), c.result);
        EXPECT_TRUE(node->isLoaded());
        EXPECT_EQ(node->payload.flags, c.flags);
        delete node;
    }
}

TEST_F(PhysicsInstanceTest, UnloadingTakesTheBodyOutOfTheWorld) {
    RigidBody* b = s.box("crate", {0.5f, 0.5f, 0.5f}, 1.0f, {0, 1, 0});
    auto* node = dynamic_cast<PhysicsInstanceNode*>(b->node.node());
    ASSERT_NE(node, nullptr);
    GameInstanceNode* shown = s.object("shown");
    ResourceRef r;
    r.set(shown);
    node->payload.linkParent(r);
    // Both counts are taken once the body exists, so the checks below measure the effect of this
    // unload alone.
    const int bodies = world.bodyCount;
    const int live = resourceEngine().livePhysicsInstances;
    node->unload(kUnloadForced);
    EXPECT_FALSE(node->isLoaded());
    EXPECT_EQ(world.bodyCount, bodies - 1);
    EXPECT_EQ(resourceEngine().livePhysicsInstances, live - 1);
    EXPECT_EQ(node->payload.getBody(), nullptr);
    // The link goes although the node it led to is still alive.
    EXPECT_TRUE(node->payload.linked.isEmpty());
    EXPECT_EQ(physicsBodyOf(node), nullptr);
    EXPECT_EQ(node->unload(kUnloadForced), 0) << "a second unload finds nothing";
    // The repeated call must not lower the count again, so unloading twice is harmless to the
    // world's bookkeeping.
    EXPECT_EQ(world.bodyCount, bodies - 1);
}

}  // namespace
