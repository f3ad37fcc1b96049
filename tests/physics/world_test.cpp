// The world, its shapes and bodies: what createShape makes of each kind, static shapes, bodies in
// the root trees, attaching, detaching and deleting, and the links that deletion clears.
#include "physics/physics_world.h"
#include "physics/physics_fixture.h"
#include "resources/resource_engine.h"
#include "resources/typed/physics_body_node.h"
#include "runtime/core/memory.h"
#include "support/files.h"
#include "tools/mesh_writer.h"

#include <cstring>
#include <list>

#include <new>

namespace {

using WorldTest = PhysicsTest;

// The tests build shapes and bodies in the fixture's world and then read back the trees, counters
// and links. A shape comes from sizes or from a resource node, and a body made from it goes under
// the active root if it has mass. The world's two root bodies and their shapes are included in
// bodyCount and shapeCount, so a fresh world already reports 2 of each. Later tests compare counts
// before and after deletion, which shows what a body takes with it and what outlives it.
TEST_F(WorldTest, InitMakesTheTwoRootsWithTheDefaults) {
    EXPECT_NE(world.activeRoot, nullptr);
    EXPECT_NE(world.sleepingRoot, nullptr);
    EXPECT_TRUE(world.activeRoot->getShape()->flags & kShapeRoot);
    EXPECT_TRUE(world.sleepingRoot->getShape()->isStatic());
    EXPECT_EQ(world.bodyCount, 2);
    EXPECT_EQ(world.shapeCount, 2);
    EXPECT_FLOAT_EQ(world.gravity.y, -9.81f);
    EXPECT_FLOAT_EQ(world.airDensity, 1.2928f);
    EXPECT_FLOAT_EQ(world.maxStep, 0.02f);
    EXPECT_EQ(world.gravityOn, 1);
    EXPECT_EQ(world.waterOn, 0);
    EXPECT_FLOAT_EQ(world.waterPoint.y, -7.0f);
    EXPECT_FLOAT_EQ(world.waterNormal.y, -1.0f);
}

// What d1 to d3 mean depends on the kind: the radius of a sphere, the half extents of a box, or
// the half length and radius of a rod.
struct KindCase {
    const char* name;
    int kind;
    float mass, d1, d2, d3;
    float radius, skin, volume;
    Vector3 half;
    Vector3 inverseInertia;  // the diagonal
};

TEST_F(WorldTest, ShapesOfEachKindGetTheirBoundsVolumeAndInertia) {
    // A solid cylinder turned across its axis has I = m (r^2 / 4 + L^2 / 12). With m = 3, r = 0.25
    // and L = 2 that is 1.0469, so the inverse is about 0.955.
    const float across = 1.0f / (3.0f * (0.25f * 0.25f / 4.0f + 2.0f * 2.0f / 12.0f));
    // Bounds include a margin of 0.05: the rod reaches 1 + 0.25 + 0.05 = 1.3. The sphere has I =
    // 0.4 * 2 * 0.25 = 0.2 and inverse 5, and the box has 4 / 3 * (4 + 9) about x. A mesh without
    // a file gets the inertia of a sphere of radius 1, inverse 2.5 / mass, which is 1.25 for mass
    // 2.
    const KindCase cases[] = {
        {"sphere", kGeometrySphere, 2, 0.5f, 0, 0, 0.55f, 0.5f, 0.5236f, {0.55f, 0.55f, 0.55f}, {5, 5, 5}},
        {"box", kGeometryBox, 4, 1, 2, 3, std::sqrt(14.0f) + 0.05f, 0, 48, {1.05f, 2.05f, 3.05f},
         {3.0f / (4 * 13), 3.0f / (4 * 10), 3.0f / (4 * 5)}},
        {"rod y", kGeometryRodY, 3, 1, 0.25f, 0, 1.3f, 0.25f, 0, {0.3f, 1.3f, 0.3f},
         {across, 2.0f / (3 * 0.0625f), across}},
        {"rod x", kGeometryRodX, 3, 1, 0.25f, 0, 1.3f, 0.25f, 0, {1.3f, 0.3f, 0.3f},
         {2.0f / (3 * 0.0625f), across, across}},
        {"convex mesh without a file", kGeometryConvexMesh, 2, 0, 0, 0, 0, 0, 4.18879f, {0, 0, 0}, {1.25f, 1.25f, 1.25f}},
        {"triangle mesh without a file", kGeometryTriangleMesh, 5, 0, 0, 0, 0, 0, 0, {0, 0, 0}, {0.5f, 0.5f, 0.5f}},
        {"none", kGeometryNone, 1, 0, 0, 0, 0, 0, 0, {0, 0, 0}, {0, 0, 0}},
    };
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.name);
        PhysicsShape* s = world.createShape(c.mass, c.kind, c.d1, c.d2, c.d3, nullptr);
        const CollisionGeometry* g = s->getGeometry();
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->kind, c.kind);
        EXPECT_NEAR(g->boundingRadius, c.radius, 1e-5f);
        EXPECT_NEAR(g->skin, c.skin, 1e-6f);
        EXPECT_NEAR(g->volume, c.volume, 1e-4f);
        EXPECT_NEAR(s->volume, c.volume, 1e-4f);
        EXPECT_VEC_NEAR(g->halfExtents, c.half.x, c.half.y, c.half.z, 1e-5f);
        EXPECT_NEAR(s->inverseInertia.at(0, 0), c.inverseInertia.x, 1e-4f);
        EXPECT_NEAR(s->inverseInertia.at(1, 1), c.inverseInertia.y, 1e-4f);
        EXPECT_NEAR(s->inverseInertia.at(2, 2), c.inverseInertia.z, 1e-4f);
        EXPECT_FLOAT_EQ(s->inverseMass, 1.0f / c.mass);
        // Drag is negative and proportional to mass: the box of mass 4 gets -0.02 and -0.04.
        EXPECT_FLOAT_EQ(s->linearDrag, -0.005f * c.mass);
        EXPECT_FLOAT_EQ(s->angularDrag, -0.01f * c.mass);
        // A shape made from sizes owns its geometry, in contrast to one made from a node, which
        // shares the node's.
        EXPECT_EQ(s->flags, kShapeDeletedWithBody | kShapeOwnsGeometry);
        EXPECT_FLOAT_EQ(g->friction, 0.6f);
        EXPECT_FLOAT_EQ(g->collisionCoefficient, 0.2f);
        // The inertia is the inverse of the inverse inertia wherever that has one.
        if (c.inverseInertia.x > 0) {
            EXPECT_NEAR(s->inertia.at(0, 0) * c.inverseInertia.x, 1.0f, 1e-5f);
        }
    }
}

TEST_F(WorldTest, TheWheelStrutShapeHasTheRodRadiusAsSkin) {
    PhysicsShape* s = world.createShape(0.01f, kGeometryRodY, 0.3f, 0.05f, 0, nullptr);
    // A rod's second size becomes its skin unchanged, here 0.05.
    EXPECT_FLOAT_EQ(s->getGeometry()->skin, 0.05f);
}

// Mass 0 stands for a body that cannot be moved, so the inverse mass and inverse inertia are 0.
// The inertia is 0 as well, so for a static shape the two are not reciprocals.
TEST_F(WorldTest, AMasslessShapeIsStaticAndItsBodiesStayOutOfBothTrees) {
    PhysicsShape* s = world.createShape(0.0f, kGeometryBox, 1, 1, 1, nullptr);
    EXPECT_TRUE(s->isStatic());
    EXPECT_EQ(s->inverseMass, 0.0f);
    EXPECT_EQ(s->linearDrag, 0.0f);
    EXPECT_EQ(s->inverseInertia.at(0, 0), 0.0f);
    EXPECT_EQ(s->inertia.at(0, 0), 0.0f);
    RigidBody* b = body(s, {1, 2, 3});
    EXPECT_FALSE(b->flags & kBodyDynamic);
    EXPECT_FLOAT_EQ(b->impactThreshold, 1000.0f);
    // A null parent already rules out both roots; the walk over the active root's children
    // confirms that no list entry was left behind.
    EXPECT_EQ(b->parent, nullptr);
    for (RigidBody* c = world.activeRoot->firstChild; c; c = c->nextSibling) EXPECT_NE(c, b);
}

TEST_F(WorldTest, ADynamicBodyIsTheFirstChildOfTheActiveRootWithItsPoseInBothStates) {
    PhysicsShape* s = world.createShape(10.0f, kGeometrySphere, 1, 0, 0, nullptr);
    // The flags must be set before the bodies are made, because a body takes its own from the
    // shape at creation.
    s->flags |= kShapeNoCollision | kShapeSimple | kShapeNoGravity;
    const Matrix34 r = rotationOf(0, 1, 0, 0.5f);
    // A world time other than zero shows that the new states are stamped with the current time.
    world.time = 3.0f;
    RigidBody* a = body(s, {1, 2, 3}, &r);
    RigidBody* b = body(s, {4, 5, 6});
    // New bodies are linked in at the head of the list, so the later one comes first.
    EXPECT_EQ(world.activeRoot->firstChild, b);
    EXPECT_EQ(b->nextSibling, a);
    EXPECT_EQ(a->flags, kBodyDynamic | kBodyNoCollision | kBodySimple | kBodyNoGravity);
    EXPECT_FLOAT_EQ(a->impactThreshold, 1.0f);
    EXPECT_EQ(s->bodyCount, 2);
    // Both states must hold the pose from the start, or code reading the other state would see a
    // body without a valid position.
    for (const BodyState& st : a->states) {
        EXPECT_VEC_NEAR(st.position, 1, 2, 3, 0);
        EXPECT_FLOAT_EQ(st.time, 3.0f);
        EXPECT_TRUE(st.flags & kStateUpToDate);
        EXPECT_LT(st.rotation.distanceSquared(r), 1e-10f);
        // W = R I^-1 R^T of a sphere is its own diagonal.
        EXPECT_NEAR(st.worldInverseInertia.at(1, 1), 0.25f, 1e-6f);
    }
}

TEST_F(WorldTest, AttachingStoresTheOffsetInTheParentFrameAndDetachingKeepsTheMotion) {
    PhysicsShape* ps = world.createShape(5.0f, kGeometryBox, 1, 1, 1, nullptr);
    PhysicsShape* cs = world.createShape(1.0f, kGeometrySphere, 0.5f, 0, 0, nullptr);
    const Matrix34 r = rotationOf(0, 0, 1, 1.5707963f);
    RigidBody* parent = body(ps, {1, 0, 0}, &r);
    // The position passed in is in world coordinates; the offset in the parent's frame is worked
    // out from it.
    RigidBody* child = world.createAttachedBody(parent, cs, {1, 2, 0}, nullptr);
    EXPECT_EQ(parent->firstChild, child);
    EXPECT_TRUE(parent->flags & kBodyHasChildren);
    EXPECT_TRUE(child->flags & kBodyAttached);
    // Rp^T (p - pp): (0, 2, 0) seen from a parent turned a quarter about z.
    EXPECT_VEC_NEAR(child->attachment->offset, 2, 0, 0, 1e-5f);
    // q = qp * attachment rotation.
    Quaternion composed;
    composed.setProduct(parent->currentState().orientation, child->attachment->rotation);
    // The child is unturned in the world, so the parent's turn and the attachment's must cancel to
    // the identity. Its w may be 1 or -1, as a quaternion and its negative are the same rotation.
    EXPECT_NEAR(std::fabs(composed.w), 1.0f, 1e-5f);

    // The motion is written straight into the child's state while it is still attached, with
    // values that detaching must carry over.
    BodyState& c = child->currentState();
    c.velocity = {1, 2, 3};
    c.angularVelocity = {0, 0, 4};
    world.detachBody(child);
    EXPECT_EQ(child->parent, nullptr);
    EXPECT_EQ(child->attachment, nullptr);
    EXPECT_FALSE(child->flags & kBodyAttached);
    EXPECT_VEC_NEAR(child->currentState().velocity, 1, 2, 3, 0);
    EXPECT_VEC_NEAR(child->currentState().angularVelocity, 0, 0, 4, 1e-6f);
    // L = I w for the unit-mass sphere of radius 0.5 (I = 0.1).
    EXPECT_NEAR(child->currentState().angularMomentum.z, 0.4f, 1e-5f);
    // The parent lost its only part: it is rebuilt as a static compound.
    EXPECT_TRUE(ps->isStatic());
    // The child now hangs under no root, so a walk through the trees would not reach it.
    world.deleteBody(child);
}

TEST_F(WorldTest, AttachToARootLinksWithoutAnAttachment) {
    PhysicsShape* s = world.createShape(1.0f, kGeometrySphere, 1, 0, 0, nullptr);
    RigidBody* b = body(s);
    // The body was already under the active root, so this is a move: it must leave that list as it
    // enters the other. Offsets belong to bodies attached to other bodies, and a root needs none.
    b->attachTo(world.sleepingRoot);
    EXPECT_EQ(world.sleepingRoot->firstChild, b);
    EXPECT_EQ(world.activeRoot->firstChild, nullptr);
    EXPECT_EQ(b->attachment, nullptr);
    EXPECT_FALSE(b->flags & kBodyAttached);
}

// A holder of links to bodies, as elements, joints and wheel records are.
struct Holder {
    // The link empties when the body it points to is deleted, so a holder asks owner() and does
    // not keep a bare pointer.
    CountedLink link;
};

TEST_F(WorldTest, DeletingABodyDeletesItsSubtreeClearsItsLinksAndItsLastShape) {
    PhysicsShape* shared = world.createShape(1.0f, kGeometrySphere, 1, 0, 0, nullptr);
    PhysicsShape* kept = world.createShape(1.0f, kGeometrySphere, 1, 0, 0, nullptr);
    // Without this flag the shape is not deleted along with its last body, and the test has to
    // delete it at the end.
    kept->flags &= ~kShapeDeletedWithBody;
    RigidBody* root = body(shared);
    RigidBody* second = body(shared, {5, 0, 0});
    RigidBody* child = world.createAttachedBody(root, kept, {0, 1, 0}, nullptr);
    Holder onRoot, onChild;
    onRoot.link.moveTo(root);
    onChild.link.moveTo(child);
    // The counts are taken after all the bodies exist, so the differences below come from deletion
    // alone.
    const int bodies = world.bodyCount, shapes = world.shapeCount;

    EXPECT_EQ(world.deleteBody(root), 1);
    EXPECT_EQ(onRoot.link.owner(), nullptr);
    EXPECT_EQ(onChild.link.owner(), nullptr);
    // Two bodies go with one call: the root of the subtree and its attached child.
    EXPECT_EQ(world.bodyCount, bodies - 2);
    // The shared shape lives on with its second body; the kept shape survives its last body.
    EXPECT_EQ(world.shapeCount, shapes);
    EXPECT_EQ(shared->bodyCount, 1);
    EXPECT_EQ(kept->bodyCount, 0);
    EXPECT_EQ(world.activeRoot->firstChild, second);

    EXPECT_EQ(world.deleteBody(second), 1);
    // The second body was the last user of the shared shape, which still has its flag and so is
    // deleted with it.
    EXPECT_EQ(world.shapeCount, shapes - 1);
    // Null is accepted and reported as 0, meaning nothing was deleted.
    EXPECT_EQ(world.deleteBody(nullptr), 0);
    world.deleteShape(kept);
}

TEST_F(WorldTest, DeletingABodyDropsTheFeatureCachesThatNameIt) {
    PhysicsShape* s = world.createShape(1.0f, kGeometrySphere, 1, 0, 0, nullptr);
    RigidBody* a = body(s);
    RigidBody* b = body(s, {3, 0, 0});
    RigidBody* c = body(s, {6, 0, 0});
    // One cache is entered in the lists of both its bodies, and it can be looked up with the two
    // in either order.
    FeatureCache* ab = FeatureCache::create(a, b);
    FeatureCache* bc = FeatureCache::create(b, c);
    ASSERT_NE(ab, nullptr);
    EXPECT_EQ(FeatureCache::find(b, a), ab);
    EXPECT_EQ(FeatureCache::find(c, b), bc);
    EXPECT_EQ(FeatureCache::find(a, c), nullptr);
    EXPECT_EQ(world.featureCacheCount, 2);
    world.deleteBody(a);
    EXPECT_EQ(world.featureCacheCount, 1);
    // Deleting a must also take the shared cache out of b's list, or b would be left with a
    // pointer to a freed entry. The cache between b and c has to survive this.
    EXPECT_EQ(b->featureCaches.count, 1);
    EXPECT_EQ(FeatureCache::find(b, c), bc);
    world.deleteBody(b);
    EXPECT_EQ(world.featureCacheCount, 0);
    EXPECT_EQ(c->featureCaches.first, nullptr);
}

TEST_F(WorldTest, AtMostTwoHundredFiftySixFeatureCachesExist) {
    PhysicsShape* s = world.createShape(1.0f, kGeometrySphere, 1, 0, 0, nullptr);
    std::vector<RigidBody*> bodies;
    // 24 bodies form 24 * 23 / 2 = 276 pairs, which is 20 more than the limit, so the last 20
    // requests must return null.
    for (int i = 0; i < 24; ++i) bodies.push_back(body(s, {float(i), 0, 0}));
    int made = 0;
    for (int i = 0; i < 24; ++i)
        for (int j = i + 1; j < 24; ++j) made += FeatureCache::create(bodies[i], bodies[j]) != nullptr;
    EXPECT_EQ(made, kMaxFeatureCaches);
    EXPECT_EQ(world.featureCacheCount, kMaxFeatureCaches);
}

// Physics-body resource nodes, from their definition texts, with the world's hooks in place.
class ShapeFromNodeTest : public PhysicsTest {
protected:
    void SetUp() override {
        PhysicsTest::SetUp();
        registerTypedNodes();
        resourceEngine().init();
        std::vector<MeshFileVertex> v;
        std::vector<std::uint16_t> idx;
        // The file's units are hundredths of a metre: the box is 1 m wide with its centre at x = 1
        // m. Being off centre, it makes the bounding radius tests sensitive to where the mesh
        // lies.
        const float centre[3] = {100, 0, 0};
        meshBox(50, 50, 50, v, idx, centre);
        writeWholeFile("crate.mesh", MeshFileWriter(4).vertices(kMeshVertexPosition, v).indices(idx).build());
    }
    void TearDown() override {
        // The references go first, while the engine and the world they depend on are still up. The
        // node makers are then cleared so that later tests do not inherit them.
        for (ResourceRef& r : refs) r.release();
        resourceEngine().deinit();
        for (int type = 0; type < kResourceTypes; ++type) resourceEngine().setNodeMaker(type, nullptr);
        PhysicsTest::TearDown();
    }
    // A reference to a run-time physics-body node with the definition text.
    const ResourceRef& node(const std::string& text) {
        const std::uint32_t id = resourceEngine().allocRuntimeId();
        ResourceDescriptor d;
        d.type = U_TPHYSICSBODY;
        d.id = id;
        // The text is copied with its terminating zero, and dataLength counts that byte too.
        d.inlineData = memAlloc(static_cast<std::ptrdiff_t>(text.size() + 1));
        std::memcpy(d.inlineData, text.c_str(), text.size() + 1);
        d.dataLength = static_cast<std::uint32_t>(text.size() + 1);
        // The reference is created in the list first and set there, so it is never copied after it
        // has been bound.
        refs.emplace_back();
        refs.back().set(resourceEngine().createNodeUnder(id, 0, d, nullptr, nullptr, 0));
        return refs.back();
    }
    // A list leaves its elements in place as it grows, so references returned by node() stay valid
    // when a test creates more nodes.
    std::list<ResourceRef> refs;
};

TEST_F(ShapeFromNodeTest, TheNodeReadsItsMeshAndAShapeSharesItsGeometryWithAUsableInertia) {
    const ResourceRef& crate = node("shape crate.mesh\ntype 6\nmass 4\nfriction 0.9\nskin 0.02\n");
    PhysicsShape* s = world.createShapeFromNode(4.0f, crate);
    ASSERT_NE(s, nullptr);
    auto* payload = dynamic_cast<PhysicsBodyPayload*>(crate.node()->getPayload(1.0f));
    ASSERT_NE(payload, nullptr);
    CollisionGeometry* g = payload->geometry;
    ASSERT_NE(g, nullptr);
    // Same address, not an equal copy: what happens to the node's geometry also affects each shape
    // made from it.
    EXPECT_EQ(s->getGeometry(), g);
    EXPECT_EQ(g->kind, kGeometryConvexMesh);
    EXPECT_EQ(g->vertexCount, 8);
    EXPECT_FLOAT_EQ(g->friction, 0.9f);
    EXPECT_FLOAT_EQ(g->skin, 0.02f);
    EXPECT_TRUE(g->polyhedron.isBuilt());
    // The farthest corner is at (1.5, 0.5, 0.5), at a distance of about 1.658, and the margin of
    // 0.05 is added. The radius is measured from the body's origin, not from the middle of the
    // mesh.
    EXPECT_NEAR(g->boundingRadius, std::sqrt(1.5f * 1.5f + 0.5f) + 0.05f, 1e-5f);
    // kShapeOwnsGeometry is missing on purpose, as deleting this shape must not free what the node
    // still uses.
    EXPECT_EQ(s->flags, kShapeDeletedWithBody);
    EXPECT_FLOAT_EQ(s->inverseMass, 0.25f);
    // As for a mesh without a file, the inertia is that of a sphere of radius 1: the inverse is
    // 2.5 / 4 = 0.625, whatever the size of the crate.
    EXPECT_FLOAT_EQ(s->inverseInertia.at(2, 2), 2.5f / 4.0f);
    // Not zero: a compound made of such parts must not count them as point masses.
    EXPECT_FLOAT_EQ(s->inertia.at(2, 2), 4.0f / 2.5f);
    // The node's own shape too.
    ASSERT_NE(payload->shape, nullptr);
    EXPECT_FLOAT_EQ(payload->shape->inertia.at(0, 0), 4.0f / 2.5f);
    EXPECT_EQ(payload->shape->getGeometry(), g);

    const int owned = world.ownedGeometryCount;
    world.deleteShape(s);
    EXPECT_EQ(world.ownedGeometryCount, owned);
    EXPECT_EQ(g->vertexCount, 8);  // not freed with the shape

    // The mass argument decides, not the definition text: the node says 4, yet 0 makes a static
    // shape.
    PhysicsShape* still = world.createShapeFromNode(0.0f, crate);
    ASSERT_NE(still, nullptr);
    EXPECT_TRUE(still->isStatic());
    EXPECT_EQ(still->inertia.at(0, 0), 0.0f);
    // When the node lets its geometry go, the shapes on it see no geometry.
    crate.node()->unload(kUnloadForced);
    EXPECT_EQ(still->getGeometry(), nullptr);
}

TEST_F(ShapeFromNodeTest, ACompoundOfNodeShapedPartsCanTurn) {
    const ResourceRef& crate = node("shape crate.mesh\nmass 2\n");
    RigidBody* c = body(world.createShape(1.0f, kGeometryBox, 1, 1, 1, nullptr));
    world.createAttachedBody(c, world.createShapeFromNode(2.0f, crate), {0, 0, 0}, nullptr);
    world.rebuildCompound(c);
    // The expected value is the part's own, 2.5 / 2 = 1.25, so the mass of the parent's first
    // shape no longer counts. The part sits at the parent's origin and adds nothing through its
    // offset, so an inertia of 0 in the part would leave the compound with none.
    EXPECT_NEAR(c->getShape()->inverseInertia.at(1, 1), 2.5f / 2.0f, 1e-5f);
}

TEST_F(ShapeFromNodeTest, AMissingNodeOrOneWithoutAShapeFileGivesNoShape) {
    ResourceRef none;
    EXPECT_EQ(world.createShapeFromNode(1.0f, none), nullptr);
    ResourceRef id;
    // This reference has an id but no node behind it, which is a different case from the empty
    // reference above. The last case has a node whose text names no shape file.
    id.bind(0x12340001);
    EXPECT_EQ(world.createShapeFromNode(1.0f, id), nullptr);
    EXPECT_EQ(world.createShapeFromNode(1.0f, node("mass 1\n")), nullptr);
}

TEST_F(WorldTest, ShutdownReleasesEveryBodyShapeAndElement) {
    // The destructor counts through a pointer, because the total has to be read after the elements
    // themselves are gone.
    struct Counted : WorldElement {
        explicit Counted(int* d) : deleted(d) {}
        ~Counted() override { ++*deleted; }
        int* deleted;
    };
    int deleted = 0;
    PhysicsShape* s = world.createShape(1.0f, kGeometryBox, 1, 1, 1, nullptr);
    world.createBody(s, {}, nullptr);
    world.addElement(new Counted(&deleted));
    world.parkedElements.append(new Counted(&deleted));
    // Appending to the parked list directly does not touch the counter, so it is raised by hand;
    // addElement needs no such step.
    ++world.elementCount;
    world.shutdown();
    // One element was in use and the other parked, so a count of 2 shows that both lists were
    // emptied and nothing was deleted twice.
    EXPECT_EQ(deleted, 2);
    // Zero and not 2: shutdown removes the roots as well.
    EXPECT_EQ(world.bodyCount, 0);
    EXPECT_EQ(world.shapeCount, 0);
    EXPECT_EQ(world.ownedGeometryCount, 0);
    EXPECT_EQ(world.elementCount, 0);
    // A world that was shut down can be started again, and it has its two roots back.
    world.init();
    EXPECT_EQ(world.bodyCount, 2);
}

}  // namespace
