// Reuse across steps: a pair's closest features are kept in its feature cache and found again in
// the next test of the pair, until the pair's bounding spheres part or a partner goes; triangles of
// collision meshes keep their face shapes while in use, and the pool of 256 hands out the one
// unused the longest when it is full.
#include "physics/scene_fixture.h"
#include "physics/world/face_shape.h"

#include <vector>

namespace {

class FeatureCacheTest : public SceneTest {
protected:
    // A box of half size 0.5, dynamic unless static, with both states at its pose.
    RigidBody* cube(float mass, Vector3 at) {
        RigidBody* b = body(world.createShape(mass, kGeometryBox, 0.5f, 0.5f, 0.5f, nullptr), at);
        b->nextState() = b->currentState();
        return b;
    }
    // The next step's test of the pair: the new contact resolved, as the step does.
    int test(RigidBody* a, RigidBody* b) {
        const int made = world.collideBodies(a, b);
        world.resolveNewContacts();
        return made;
    }
};

TEST_F(FeatureCacheTest, APairKeepsItsFeaturesFromTestToTest) {
    RigidBody* ground = cube(0.0f, {0, -0.5f, 0});
    RigidBody* a = cube(1.0f, {0.1f, 0.505f, 0.1f});
    ASSERT_EQ(test(a, ground), 1);
    FeatureCache* cache = FeatureCache::find(a, ground);
    ASSERT_NE(cache, nullptr);
    EXPECT_NE(cache->feature1, nullptr);
    EXPECT_NE(cache->feature2, nullptr);
    const int count = world.featureCacheCount;

    world.time = 1.0f;
    test(a, ground);
    EXPECT_EQ(FeatureCache::find(a, ground), cache) << "the same record, not a new one";
    EXPECT_EQ(world.featureCacheCount, count);
    EXPECT_FLOAT_EQ(cache->lastUse, 1.0f);
    EXPECT_EQ(FeatureCache::find(ground, a), cache) << "either order";
}

// Pairs moved apart diagonally, corner to corner: spheres 0.04 m apart still keep the record,
// 0.06 m apart do not.
struct PartCase {
    float apart;  // m, between the bounding spheres
    bool kept;
};
constexpr PartCase kPartCases[] = {{0.04f, true}, {0.06f, false}};
const Vector3 kDiagonal = vec::scale(vec::make(1, 1, 1), 1.0f / std::sqrt(3.0f));

TEST_F(FeatureCacheTest, APairWhoseSpheresPartLosesItsCache) {
    for (const PartCase& c : kPartCases) {
        SCOPED_TRACE(c.kept);
        world.gravityOn = 0;
        RigidBody* a = cube(1.0f, {0, 0, 0});
        RigidBody* b = cube(0.0f, {1.005f, 0, 0});
        const float r = a->geometry()->boundingRadius + b->geometry()->boundingRadius;
        ASSERT_EQ(test(a, b), 1);
        ASSERT_NE(FeatureCache::find(a, b), nullptr);
        b->currentState().position = b->nextState().position = vec::scale(kDiagonal, r + c.apart);
        EXPECT_EQ(test(a, b), 0);
        EXPECT_EQ(FeatureCache::find(a, b) != nullptr, c.kept);
        world.deleteBody(a);
    }
}

// The same through the steps' pair updates, whose tests end a pair apart at the bounds before it
// is marked as tested: the record goes all the same, and one that stays is searched from.
TEST_F(FeatureCacheTest, InThePairUpdateAPairWhoseSpheresPartLosesItsCache) {
    for (const PartCase& c : kPartCases) {
        SCOPED_TRACE(c.kept);
        world.gravityOn = 0;
        RigidBody* a = s.box("crate", {0.5f, 0.5f, 0.5f}, 1.0f, {0, 0, 0});
        RigidBody* b = s.box("crate", {0.5f, 0.5f, 0.5f}, 0.0f, {1.005f, 0, 0});
        const float r = a->geometry()->boundingRadius + b->geometry()->boundingRadius;
        scene::Scene::frame();
        FeatureCache* cache = FeatureCache::find(a, b);
        ASSERT_NE(cache, nullptr);
        b->currentState().position = b->nextState().position = vec::scale(kDiagonal, r + c.apart);
        a->currentState().position = a->nextState().position = Vector3{};
        a->currentState().velocity = a->nextState().velocity = Vector3{};
        a->wake();
        const int tests = world.bodyTests;
        world.time = 5.0f;
        scene::Scene::frame();
        EXPECT_GT(world.bodyTests, tests) << "the pair was met";
        // Looked for in the world's chain: find would stamp it.
        bool present = false;
        for (const FeatureCache* rec = world.featureCacheHead; rec; rec = rec->next) present = present || rec == cache;
        EXPECT_EQ(present, c.kept);
        if (present) {
            EXPECT_GE(cache->lastUse, 5.0f) << "searched from the record in the second update";
        }
        world.deleteBody(a);
        world.deleteBody(b);
    }
}

TEST_F(FeatureCacheTest, ABodyHoldingItsNewContactOfTheStepIsNotTestedAgainInIt) {
    world.gravityOn = 0;
    RigidBody* a = cube(1.0f, {0, 0, 0});
    RigidBody* b = cube(1.0f, {1.005f, 0, 0});
    RigidBody* c = cube(1.0f, {-1.005f, 0, 0});
    ASSERT_EQ(world.collideBodies(a, b), 1);
    const int made = world.contactsMade;
    EXPECT_EQ(world.collideBodies(a, c), 0);
    EXPECT_EQ(world.contactsMade, made);
    EXPECT_EQ(FeatureCache::find(a, c), nullptr) << "not even searched";
    world.resolveNewContacts();
    EXPECT_EQ(world.collideBodies(a, c), 1) << "the next step tests it";
}

TEST_F(FeatureCacheTest, ABoxRestingOnAMeshKeepsItsTrianglesShapesAndCaches) {
    GameInstanceNode* floor = s.floor(0.0f, 5.0f);
    RigidBody* box = s.box("crate", {0.4f, 0.4f, 0.4f}, 1.0f, {0.3f, 0.6f, 0.2f});
    scene::Scene::run(30);
    ASSERT_GT(world.contactCount, 0);
    PhysicsFace* faces = floor->payload.faces;
    std::vector<FaceShape*> shapes;
    std::vector<FeatureCache*> caches;
    for (int f = 0; f < 2; ++f) {
        auto* shape = static_cast<FaceShape*>(faces[f].shape);
        if (!shape) continue;
        EXPECT_EQ(shape->owner, &faces[f]) << "the triangle and its shape name each other";
        shapes.push_back(shape);
        caches.push_back(FeatureCache::findFace(box, shape));
    }
    ASSERT_FALSE(shapes.empty());
    const int count = world.faceShapeCount;
    box->wake();
    scene::Scene::run(5);
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        EXPECT_EQ(shapes[i]->owner->shape, shapes[i]);
        if (caches[i]) {
            EXPECT_EQ(FeatureCache::findFace(box, shapes[i]), caches[i]);
        }
    }
    EXPECT_EQ(world.faceShapeCount, count) << "no new face shapes for the same triangles";

    // The floor unloads: its face shapes go, the contacts on them end and the box falls.
    for (int f = 0; f < floor->payload.faceCount; ++f)
        if (faces[f].shape) world.releaseFaceShape(static_cast<FaceShape*>(faces[f].shape));
    EXPECT_EQ(world.faceShapeCount, 0);
    floor->payload.faceCount = 0;
    box->wake();
    scene::Scene::run(20);
    EXPECT_EQ(world.contactCount, 0);
    EXPECT_LT(box->currentState().position.y, 0.0f);
}

TEST_F(FeatureCacheTest, AFullPoolHandsOutTheShapeUnusedTheLongest) {
    // 257 triangles of a strip.
    constexpr int kTriangles = kMaxFaceShapes + 1;
    std::vector<float> v(3 * (kTriangles + 2));
    for (int i = 0; i < kTriangles + 2; ++i) {
        v[3 * i] = static_cast<float>(i / 2);
        v[3 * i + 2] = static_cast<float>(i % 2);
    }
    const auto* vertices = reinterpret_cast<const float(*)[3]>(v.data());
    std::vector<PhysicsFace> faces(kTriangles);
    std::vector<FaceShape*> shapes;
    for (int f = 0; f < kTriangles; ++f) {
        faces[f].vertex[0] = f;
        faces[f].vertex[1] = f + 1;
        faces[f].vertex[2] = f + 2;
        faces[f].normal[1] = 1.0f;
    }
    for (int f = 0; f < kMaxFaceShapes; ++f) {
        FaceShape* shape = world.getFaceShape();
        world.setFaceShape(shape, &faces[f], vertices);
        shape->lastUse = static_cast<float>((f * 37) % kMaxFaceShapes) + 1.0f;  // f = 0 is 1.0
        shapes.push_back(shape);
    }
    EXPECT_EQ(world.faceShapeCount, kMaxFaceShapes);
    EXPECT_FLOAT_EQ(shapes[0]->geometry.friction, 0.6f);
    EXPECT_FLOAT_EQ(shapes[0]->geometry.collisionCoefficient, 0.2f);

    // The oldest use earlier than now; when none is earlier, the first of the pool.
    world.time = 0.5f;
    FaceShape* first = world.getFaceShape();
    EXPECT_EQ(first, shapes[0]);
    EXPECT_EQ(faces[0].shape, nullptr) << "its triangle lost it";
    EXPECT_EQ(first->owner, nullptr);
    world.setFaceShape(first, &faces[256], vertices);
    first->lastUse = 1000.0f;

    world.time = 500.0f;
    FaceShape* oldest = world.getFaceShape();
    int expected = -1;
    float best = 1e9f;
    for (int f = 1; f < kMaxFaceShapes; ++f)
        if (shapes[f]->lastUse < best) best = shapes[f]->lastUse, expected = f;
    EXPECT_EQ(oldest, shapes[static_cast<std::size_t>(expected)]);
    EXPECT_EQ(faces[expected].shape, nullptr);
    EXPECT_EQ(world.faceShapeCount, kMaxFaceShapes);

    // A shape that stands for no triangle goes first, whatever its age.
    world.setFaceShape(oldest, &faces[expected], vertices);
    oldest->lastUse = 499.0f;
    world.dropFaceShape(shapes[200]);
    EXPECT_EQ(world.getFaceShape(), shapes[200]);
    // The triangles go before the world: their shapes with them.
    while (ListLink* l = world.faceShapes.first()) world.releaseFaceShape(static_cast<FaceShape*>(l));
}

}  // namespace
