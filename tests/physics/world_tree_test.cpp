// Scene-node bounds and world-tree placement: a body's node bound over its motion, game objects
// refitted around their physics instances, nodes filed under the ancestor and the container that
// hold them, and the node refresh queue.
#include "framework/objects/game_object.h"
#include "physics/physics_fixture.h"
#include "physics/tree/world_tree.h"
#include "resources/resource_engine.h"

#include <new>

namespace {

// A game object as the tree sees it: a bound and a payload that may have polygons.
class ObjectNode : public InstanceNode {
public:
    using InstanceNode::InstanceNode;
    // The float argument is ignored: the same embedded payload comes back for any value. The
    // pointer is good only as long as the node lives, and tests reach the payload through a
    // static_cast to set its polygonCount.
    NodePayload* getPayload(float) override { return &payload; }
    GameInstancePayload payload;
};

// A cube given by its centre and one half extent: v[0..2] hold the centre, v[3..5] the half
// extents. box(50, 0, 0, 10) thus spans 40 to 60 in x and -10 to 10 in y and z.
BoundVolume box(float x, float y, float z, float h) {
    BoundVolume b;
    b.mode = kBoundBox;
    const float v[6] = {x, y, z, h, h, h};
    std::copy(v, v + 6, b.v);
    return b;
}

class WorldTreeTest : public PhysicsTest {
protected:
    void SetUp() override {
        PhysicsTest::SetUp();
        // Every U_IGAME node made after this is an ObjectNode, and the static_casts to ObjectNode
        // in the tests rest on that. A failed allocation gives null, which make() reports.
        engine().setNodeMaker(U_IGAME, [](const ResourceDescriptor& d, const BoundVolume* b, int e) -> ResourceNode* {
            return new (std::nothrow) ObjectNode(d, b, e);
        });
        engine().init();
        // The list is static and outlives each test, so ids left by an earlier one would upset the
        // count of hook calls.
        moved.clear();
        // The lambda captures nothing; it can reach the list only because moved is static.
        gameObjectHooks().addToBroadPhase = [](const ResourceRef& r) { moved.push_back(r.id()); };
        BoundVolume infinite;
        top = make(U_IGAME, nullptr, &infinite);
        // The flag marks where the upward search ends. A node that fits nowhere below stays a
        // direct child of top.
        top->flags |= RIF_WORLDTREEROOT;
        // left spans -10 to 10 in x and right 40 to 60. With the gap between them, a small box
        // fits in one, in the other, or in neither, but not in both.
        left = make(U_IGAME, top, nullptr, box(0, 0, 0, 10));
        right = make(U_IGAME, top, nullptr, box(50, 0, 0, 10));
    }
    // The nodes go with the engine first, then the maker and the hook are taken out, so that
    // neither stays installed for a later fixture.
    void TearDown() override {
        engine().deinit();
        engine().setNodeMaker(U_IGAME, nullptr);
        gameObjectHooks().addToBroadPhase = nullptr;
        PhysicsTest::TearDown();
    }

    ResourceEngine& engine() { return resourceEngine(); }
    // An id of 0 asks for a run-time id, and a null parent is passed on as parent id 0. When
    // infinite is given it wins over bound. With neither given the bound is a default BoundVolume,
    // which is infinite as well.
    ResourceNode* make(int type, ResourceNode* parent, const BoundVolume* infinite = nullptr, BoundVolume bound = {},
                       std::uint32_t id = 0) {
        ResourceDescriptor d;
        d.type = type;
        d.id = id ? id : engine().allocRuntimeId();
        ResourceNode* n = engine().createNodeUnder(d.id, parent ? parent->id : 0, d, parent, infinite ? infinite : &bound, 0);
        EXPECT_NE(n, nullptr);
        return n;
    }
    // A reference, so tests can also write through it. Writing changes the bound alone: the node
    // keeps its parent until it is relocated or the queue is processed.
    static BoundVolume& boundOf(ResourceNode* n) { return n->asInstance()->bound; }

    static inline std::vector<std::uint32_t> moved;
    ResourceNode* top = nullptr;
    ResourceNode* left = nullptr;
    ResourceNode* right = nullptr;
};

TEST_F(WorldTreeTest, ABodysNodeBoundCoversItsMotionOverTheStep) {
    ResourceNode* physics = make(U_IPHYSICS, left);
    // A sphere of radius 0.45 that moves from x = 0 to x = 1 sweeps -0.45 to 1.45: centre 0.5,
    // half extent 0.95. The expected 1.0 is that plus 0.05, and across the motion 0.45 + 0.05
    // gives 0.5.
    RigidBody* b = body(world.createShape(1.0f, kGeometrySphere, 0.45f, 0, 0, nullptr));
    b->node.set(physics);
    b->nextState().position = {1, 0, 0};
    // Making the nodes may have left updates pending, so only the difference is checked.
    const int before = engine().pendingUpdates();
    RigidBody::updateNodeBounds(b);
    const BoundVolume& bound = boundOf(physics);
    EXPECT_EQ(bound.mode, kBoundBox);
    const float expected[6] = {0.5f, 0, 0, 1.0f, 0.5f, 0.5f};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(bound.v[i], expected[i], 1e-6f) << i;
    // A physics instance is updateable: it asks for an update.
    EXPECT_EQ(engine().pendingUpdates(), before + 1);
}

TEST_F(WorldTreeTest, AGameObjectIsRefittedAroundItsPhysicsInstancesOnly) {
    ResourceNode* object = make(U_IGAME, left, nullptr, box(0, 0, 0, 1));
    ResourceNode* a = make(U_IPHYSICS, object, nullptr, box(1, 0, 0, 1));
    BoundVolume sphere;
    sphere.mode = kBoundSphere;
    sphere.v[0] = -2;
    // For a sphere v[3] is the radius, so this one spans -2.5 to -1.5 in x.
    sphere.v[3] = 0.5f;
    ResourceNode* b = make(U_IPHYSICS, object, nullptr, sphere);
    make(U_IPHYSICS, object, nullptr, BoundVolume{});   // infinite: left out
    make(U_IGAME, object, nullptr, box(100, 0, 0, 1));  // not a physics instance
    (void)a;
    (void)b;
    SpatialTree::updateNode(object);
    const BoundVolume& bound = boundOf(object);
    EXPECT_EQ(bound.mode, kBoundBox);
    // The box spans 0 to 2 in x and the sphere -2.5 to -1.5. Together that is -2.5 to 2, so the
    // centre is -0.25 and the half extent 2.25. In y and z the box is the wider, with 1. Had the
    // game object at x = 100 counted, the box would reach 101.
    const float expected[6] = {-0.25f, 0, 0, 2.25f, 1, 1};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(bound.v[i], expected[i], 1e-6f) << i;
    // Without physics children the bound stays.
    ResourceNode* bare = make(U_IGAME, left, nullptr, box(3, 3, 3, 0.5f));
    SpatialTree::updateNode(bare);
    EXPECT_FLOAT_EQ(boundOf(bare).v[0], 3.0f);
    EXPECT_FLOAT_EQ(boundOf(bare).v[3], 0.5f);
}

TEST_F(WorldTreeTest, ANodeThatLeavesItsContainerMovesToTheOneThatHoldsIt) {
    // The id is given by hand, so that the change to a run-time id can be seen after the move.
    ResourceNode* object = make(U_IGAME, left, nullptr, box(0, 0, 0, 1), 0x00010005);
    // relocateNode returns 0 when the parent stays and 1 when it changes. Here the box still lies
    // inside left.
    EXPECT_EQ(SpatialTree::relocateNode(object), 0);
    EXPECT_EQ(object->parent(), left);
    // The box now spans 51 to 53 in x and 0 to 2 in y: outside left, inside right.
    boundOf(object) = box(52, 1, 0, 1);
    EXPECT_EQ(SpatialTree::relocateNode(object), 1);
    EXPECT_EQ(object->parent(), right);
    // It went up to the world-tree root, was heard of there, then down into the container.
    ASSERT_EQ(moved.size(), 1u);
    // The hook saw the old id, so it is called before the node gets its new one. Code that swaps
    // these two steps breaks this check.
    EXPECT_EQ(moved[0], 0x00010005u);
    // A pack node that moved gets a run-time id.
    EXPECT_TRUE(isRuntimeId(object->id));
    // A second call finds the node still held by its new parent and does nothing.
    EXPECT_EQ(SpatialTree::relocateNode(object), 0);
}

TEST_F(WorldTreeTest, TheUpwardSearchStopsAtAnObjectAndTheDownwardOneSkipsObjectsWithPolygons) {
    ResourceNode* building = make(U_IGAME, top, nullptr, box(-50, 0, 0, 10));
    // The building's box, -60 to -40 in x, does hold the car at -51 to -49. Its polygons alone
    // keep the car from being filed under it.
    static_cast<ObjectNode*>(building)->payload.polygonCount = 3;
    ResourceNode* car = make(U_IGAME, top, nullptr, box(-50, 0, 0, 1));
    EXPECT_EQ(SpatialTree::relocateNode(car), 0);
    EXPECT_EQ(car->parent(), top);

    ResourceNode* vehicle = make(U_IGAME, left, nullptr, box(0, 0, 0, 5));
    vehicle->flags |= RIF_OBJECT;
    // The wheel lies outside the vehicle, whose box ends at x = 5, and outside left and right too.
    // Without the stop at RIF_OBJECT it would climb to top; with it, it keeps its parent.
    ResourceNode* wheel = make(U_IGAME, vehicle, nullptr, box(30, 0, 0, 1));
    EXPECT_EQ(SpatialTree::relocateNode(wheel), 0);
    EXPECT_EQ(wheel->parent(), vehicle);
}

TEST_F(WorldTreeTest, AnInfiniteBoundIsNeverMoved) {
    BoundVolume infinite;
    ResourceNode* sky = make(U_IGAME, left, &infinite);
    // left's finite box cannot hold an infinite bound, yet the node is neither sent up nor
    // reported as moved.
    EXPECT_EQ(SpatialTree::relocateNode(sky), 0);
    EXPECT_EQ(sky->parent(), left);
}

TEST_F(WorldTreeTest, RefreshingASubtreeFilesItsObjectsChildrenFirst) {
    ResourceNode* group = make(U_IGAME, left, nullptr, box(0, 0, 0, 2));
    ResourceNode* member = make(U_IGAME, group, nullptr, box(0, 0, 0, 1));
    // The body drags its parent's bound along: member is refitted to 49..51 in x, which only right
    // holds. group has no physics child of its own, so its bound stays at -2 to 2 and it remains
    // under left.
    ResourceNode* body = make(U_IPHYSICS, member, nullptr, box(50, 0, 0, 1));
    (void)body;
    SpatialTree::refreshSubtree(group);
    EXPECT_EQ(member->parent(), right);
    EXPECT_EQ(group->parent(), left);
}

TEST_F(WorldTreeTest, TheQueueHoldsANodeOnceAndLetsItGoWithItsMark) {
    ResourceNode* object = make(U_IGAME, left, nullptr, box(0, 0, 0, 1));
    ResourceNode* gone = make(U_IGAME, left, nullptr, box(1, 0, 0, 1));
    ResourceRef ref, goneRef;
    ref.set(object);
    goneRef.set(gone);
    queueNodeRefresh(ref);
    // The second call adds nothing, since the node already carries RIF_UPDATECOLLISION. The count
    // of two below is object and gone.
    queueNodeRefresh(ref);
    queueNodeRefresh(goneRef);
    EXPECT_TRUE(object->flags & RIF_UPDATECOLLISION);
    int entries = 0;
    for (ListLink* l = nodeRefreshQueue().first(); l; l = l->next()) ++entries;
    EXPECT_EQ(entries, 2);
    // The queue still has an entry for this node. Processing has to drop it without touching the
    // deleted node.
    delete gone;
    world.processNodeQueue();
    // First and last being equal means at most one entry. The mark still set on object tells that
    // it is the one left: a live node stays queued after it is processed.
    EXPECT_EQ(nodeRefreshQueue().first(), nodeRefreshQueue().last());
    EXPECT_TRUE(object->flags & RIF_UPDATECOLLISION);
    // A node that no longer collides leaves the queue, and can be queued again later.
    object->flags |= RIF_NOCOLLISION;
    world.processNodeQueue();
    EXPECT_TRUE(nodeRefreshQueue().isEmpty());
    EXPECT_FALSE(object->flags & RIF_UPDATECOLLISION);
    // Both steps matter for queueing again: the collision ban is lifted here, and the mark was
    // cleared when the node left. A mark left behind would make the next call do nothing.
    object->flags &= ~RIF_NOCOLLISION;
    queueNodeRefresh(ref);
    EXPECT_FALSE(nodeRefreshQueue().isEmpty());
}

TEST_F(WorldTreeTest, TheQueueRefitsAndRelocatesItsNodesWithTheirObjectChildren) {
    ResourceNode* object = make(U_IGAME, left, nullptr, box(0, 0, 0, 1));
    ResourceNode* inner = make(U_IGAME, object, nullptr, box(0, 0, 0, 0.5f));
    make(U_IPHYSICS, object, nullptr, box(49, 0, 0, 1));
    make(U_IPHYSICS, inner, nullptr, box(48, 0, 0, 0.5f));
    ResourceRef ref;
    ref.set(object);
    // Only the outer object is queued; inner is reached as its child.
    queueNodeRefresh(ref);
    world.processNodeQueue();
    EXPECT_EQ(object->parent(), right);
    EXPECT_NEAR(boundOf(inner).v[0], 48.0f, 1e-6f);
    // The centre is exactly 49, so the old box around 0 is not merged in, and neither is inner's.
    // With inner's 47.5 to 48.5 added, the centre would be 48.75.
    EXPECT_NEAR(boundOf(object).v[0], 49.0f, 1e-6f);
}

TEST_F(WorldTreeTest, AmongManyContainersTheQueueFilesEachNodeInTheFirstThatHoldsIt) {
    // A row of overlapping containers (so that a node may fit in two), one with polygons, a sphere
    // and a refitted one among them, then an object, then containers the way down never reaches.
    std::vector<ResourceNode*> containers;
    for (int i = 0; i < 40; ++i) {
        // Centres are 3 apart and boxes 4 wide, so neighbours share a strip 1 wide: the first
        // spans 98 to 102, the second 101 to 105. A node 0.8 wide can lie wholly in such a strip,
        // and then the order of the siblings decides.
        BoundVolume b = box(100.0f + 3.0f * static_cast<float>(i), 0, 0, 2.0f);
        if (i == 7) {
            b.mode = kBoundSphere;
            b.v[3] = 3.0f;
        }
        containers.push_back(make(U_IGAME, top, nullptr, b));
    }
    // This container spans 134 to 138. Node 9, at 135.0 to 135.8, fits in no other one before the
    // stop, so it ends at the root.
    static_cast<ObjectNode*>(containers[12])->payload.polygonCount = 1;
    ResourceNode* refitted = containers[20];
    // The part has the same box as its container for now, so the refit in the first run changes
    // nothing. Moving it later is what makes the second run's refit matter.
    ResourceNode* part = make(U_IPHYSICS, refitted, nullptr, box(160, 0, 0, 2.0f));
    ResourceNode* stop = make(U_IGAME, top, nullptr, box(500, 0, 0, 1));
    // The way down ends at the first sibling with RIF_OBJECT. beyond spans 110 to 150 and would
    // hold many nodes, but comes after this one.
    stop->flags |= RIF_OBJECT;
    ResourceNode* beyond = make(U_IGAME, top, nullptr, box(130, 0, 0, 20));
    for (ResourceNode* c : containers) c->flags &= ~RIF_OBJECT;
    beyond->flags &= ~RIF_OBJECT;
    std::vector<ResourceNode*> nodes;
    for (int i = 0; i < 30; ++i) {
        nodes.push_back(make(U_IGAME, top, nullptr, box(98.5f + 4.1f * static_cast<float>(i), 0.3f, 0, 0.4f)));
        nodes.back()->flags |= RIF_OBJECT;
    }
    // Two nodes where the refit's old and new boxes lie.
    nodes.push_back(make(U_IGAME, top, nullptr, box(160.2f, 0, 0, 0.5f)));
    // No container is here in the first run, so this node stays at the root. In the second the
    // refitted container arrives and takes it, while the nodes near 160 lose theirs.
    nodes.push_back(make(U_IGAME, top, nullptr, box(250.2f, 0, 0, 0.5f)));
    nodes.push_back(make(U_IGAME, top, nullptr, box(159.8f, 0, 0, 0.5f)));
    for (ResourceNode* n : nodes) n->flags |= RIF_OBJECT;
    // Where the way down from the root files a node: the first container before the first object
    // that holds it and has no polygons (the root itself when none does; left and right are far).
    auto expected = [&](ResourceNode* n) -> ResourceNode* {
        const BoundVolume& b = boundOf(n);
        for (ResourceNode* c = top->firstChild(); c && !(c->flags & RIF_OBJECT); c = c->nextSibling()) {
            if (c == n || static_cast<ObjectNode*>(c)->payload.polygonCount > 0) continue;
            const BoundVolume& h = boundOf(c);
            if ((h.classifyBox({b.v[0], b.v[1], b.v[2]}, {b.v[3], b.v[4], b.v[5]}) & 8) != 0) return c;
        }
        return top;
    };
    auto run = [&](const char* what) {
        std::vector<ResourceNode*> want;
        for (ResourceNode* n : nodes) {
            // Each run starts from the root, as a node that left its container would.
            n->moveToEndOf(top);
            want.push_back(nullptr);
        }
        // The first node goes down before the container's refit, the others after it.
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            ResourceRef r;
            // The order becomes nodes[0], the refitted container, nodes[1] and then the rest. At i
            // == 1 two entries are queued, so no node is left out.
            r.set(i == 1 ? refitted : nodes[i]);
            queueNodeRefresh(r);
            if (i == 1) {
                r.set(nodes[i]);
                queueNodeRefresh(r);
            }
        }
        want[0] = expected(nodes[0]);
        const BoundVolume before = boundOf(refitted);
        // The part's bound is lent to the container to work out what the nodes after the refit
        // should find. It is put back before the queue runs, so that the queue has to do the refit
        // itself.
        boundOf(refitted) = boundOf(part);
        for (std::size_t i = 1; i < nodes.size(); ++i) want[i] = expected(nodes[i]);
        boundOf(refitted) = before;
        world.processNodeQueue();
        for (std::size_t i = 0; i < nodes.size(); ++i) EXPECT_EQ(nodes[i]->parent(), want[i]) << what << ", node " << i;
        // Live nodes stay queued after processing. Emptying the queue lets the next run queue them
        // afresh in its own order.
        clearNodeQueue();
    };
    run("first run");
    // Between runs a container moves, another grows over its neighbours, the refit moves too.
    boundOf(containers[3]) = box(140, 0, 0, 2.0f);
    // Its old place, 188 to 192, is left empty: node 22, at 188.3 to 189.1, was filed here and now
    // ends at the root.
    boundOf(containers[30]) = box(150, 0, 0, 9.0f);
    boundOf(part) = box(250, 0, 0, 2.0f);
    run("after the containers changed");
}

TEST_F(WorldTreeTest, ContainersSpreadOverXAndZFileEachNodeInTheFirstThatHoldsIt) {
    // Cells on x and z, some large ones over many cells, one unbounded along z, one with a bound
    // that is no number, in an order unlike their places; nodes on cell edges, between and beyond.
    std::vector<ResourceNode*> containers;
    auto add = [&](BoundVolume b) { containers.push_back(make(U_IGAME, top, nullptr, b)); };
    for (int i = 0; i < 36; ++i) {
        // 7 and 36 share no factor, so each of the 36 cells is made exactly once, but out of
        // order: i = 1 gives cell 7, at x = 204 and z = 4. Sibling order thus says nothing about
        // place.
        const int at = (i * 7) % 36;
        add(box(200.0f + 4.0f * static_cast<float>(at % 6), 0, 4.0f * static_cast<float>(at / 6), 2.0f));
        // Made after six cells and before the other thirty, so it loses to the former and wins
        // over the latter wherever both hold a node.
        if (i == 5) add(box(210, 0, 10, 9.0f));
        if (i == 11) {
            BoundVolume strip = box(213, 0, 0, 1.5f);
            // Reaches any z, so it takes the nodes at z = -40 and z = 50, far outside the grid of
            // -2 to 22.
            strip.v[5] = INFINITY;
            add(strip);
        }
        if (i == 17) add(box(204, 0, 16, 5.0f));
        // Ordered comparisons with NaN are false, so this container has no place in any sorting by
        // x. It must not upset the search for the others.
        if (i == 23) add(box(NAN, 0, 8, 2.0f));
    }
    ResourceNode* stop = make(U_IGAME, top, nullptr, box(900, 0, 0, 1));
    stop->flags |= RIF_OBJECT;
    for (ResourceNode* c : containers) c->flags &= ~RIF_OBJECT;
    // Pairs of x and z. At (202, 0) the node spans 201.7 to 202.3, across the edge of two cells,
    // and fits in neither, so it goes to the root. At (206, 6) it lies on a corner of four cells,
    // but the large box around 210 holds it.
    const float spots[][2] = {{200, 0},    {202, 0},   {201.9f, 1.9f}, {206, 6},   {213, -40}, {213.4f, 50},
                              {210, 10},   {219, 19},  {222, 20},      {197, -3},  {230, 30},  {204, 16.5f},
                              {218, 8.1f}, {211, 2.2f}, {199.9f, 20},  {206, 21.9f}};
    std::vector<ResourceNode*> nodes;
    for (const auto& p : spots) {
        nodes.push_back(make(U_IGAME, top, nullptr, box(p[0], 0.2f, p[1], 0.3f)));
        nodes.back()->flags |= RIF_OBJECT;
    }
    auto expected = [&](ResourceNode* n) -> ResourceNode* {
        const BoundVolume& b = boundOf(n);
        for (ResourceNode* c = top->firstChild(); c && !(c->flags & RIF_OBJECT); c = c->nextSibling()) {
            const BoundVolume& h = boundOf(c);
            if (c != n && (h.classifyBox({b.v[0], b.v[1], b.v[2]}, {b.v[3], b.v[4], b.v[5]}) & 8) != 0) return c;
        }
        return top;
    };
    std::vector<ResourceNode*> want;
    for (ResourceNode* n : nodes) {
        // No container is queued here, so their bounds do not change during processing and the
        // answers can be taken up front.
        want.push_back(expected(n));
        ResourceRef r;
        r.set(n);
        queueNodeRefresh(r);
    }
    world.processNodeQueue();
    for (std::size_t i = 0; i < nodes.size(); ++i)
        EXPECT_EQ(nodes[i]->parent(), want[i]) << "node at " << spots[i][0] << ", " << spots[i][1];
    clearNodeQueue();
}

TEST_F(WorldTreeTest, PlacingABodyByHandRefreshesItsNodeAndFilesItsObject) {
    ResourceNode* object = make(U_IGAME, left, nullptr, box(0, 0, 0, 1));
    ResourceNode* physics = make(U_IPHYSICS, object, nullptr, box(0, 0, 0, 1));
    RigidBody* b = body(world.createShape(1.0f, kGeometryBox, 0.5f, 0.5f, 0.5f, nullptr));
    b->node.set(physics);
    b->owner.set(object);
    // Both states are set because the node's bound covers the motion between them. With only the
    // next one moved, it would stretch from the old place to the new.
    b->currentState().position = b->nextState().position = {50, 0, 0};
    // No queue run follows: the call itself refreshes the physics node, refits the owner around it
    // and files the owner under right.
    b->placeAttachedBoth();
    EXPECT_NEAR(boundOf(physics).v[0], 50.0f, 1e-6f);
    EXPECT_EQ(object->parent(), right);
}

TEST_F(WorldTreeTest, ARebuiltCompoundGivesItsNodeASphereBound) {
    ResourceNode* physics = make(U_IPHYSICS, left);
    RigidBody* c = body(world.createShape(1.0f, kGeometrySphere, 0.5f, 0, 0, nullptr), {2, 0, 0});
    c->node.set(physics);
    world.createAttachedBody(c, world.createShape(1.0f, kGeometrySphere, 1, 0, 0, nullptr), {4, 0, 0}, nullptr);
    world.rebuildCompound(c);
    const BoundVolume& bound = boundOf(physics);
    EXPECT_EQ(bound.mode, kBoundSphere);
    // The attached body's position is in world space: the centre is 4, not 2 + 4. The expected
    // radius is its own 1 plus 0.06.
    EXPECT_NEAR(bound.v[0], 4.0f, 1e-5f);
    // A sphere bound written here carries its radius in all three of v[3..5].
    for (int i = 3; i < 6; ++i) EXPECT_NEAR(bound.v[i], 1.06f, 1e-5f);
}

TEST_F(WorldTreeTest, TheWorldInstallsItsHookForNewObjects) {
    ASSERT_NE(gameObjectHooks().fitIntoSceneTree, nullptr);
    ResourceNode* object = make(U_IGAME, left, nullptr, box(0, 0, 0, 1));
    make(U_IPHYSICS, object, nullptr, box(51, 0, 0, 1));
    gameObjectHooks().fitIntoSceneTree(object);
    EXPECT_EQ(object->parent(), right);
    world.shutdown();
    EXPECT_EQ(gameObjectHooks().fitIntoSceneTree, nullptr);
    // Shutting down removed the hook, so the world is started again to leave the fixture as the
    // test found it.
    world.init();
}

}  // namespace
