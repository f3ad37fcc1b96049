// What a view collects, as counts against the geometry of its frustum: a grid of game objects,
// each holding a render instance, of which the view keeps batches for exactly those the frustum
// reaches and culls the rest; detail levels by distance; and the per-frame budget of new batches.
#include "render/scene/batches/render_batch.h"
#include "render/scene/views/scene_world_fixture.h"
#include "render/scene/views/view_records.h"

#include <cmath>

namespace {

constexpr float kRadius = 1.0f;

class Collection : public SceneWorldTest {
protected:
    // The world has a bound of its own: an unbounded node is taken whole, untested.
    void SetUp() override {
        SceneWorldTest::SetUp();
        BoundVolume& b = static_cast<InstanceNode*>(world.node())->bound;
        b.mode = kBoundBox;
        b.v[3] = b.v[4] = b.v[5] = 1000.0f;
    }

    // A game object under the world at (x, y, z) metres with a sphere bound, holding an instance of
    // object.
    ResourceRef object(const ResourceRef& type, float x, float y, float z) {
        ResourceRef o = refOf(createRuntimeNode(world, U_IGAME, RIF_INSTANCE, "obj", nullptr, 0));
        o.node()->setLoaded(1);
        BoundVolume& b = static_cast<InstanceNode*>(o.node())->bound;
        b.mode = kBoundSphere;
        b.v[0] = x, b.v[1] = y, b.v[2] = z;
        b.v[3] = b.v[4] = b.v[5] = kRadius;
        instanceOf(type, x, y, z, "inst", &o);
        return o;
    }

    ResourceRef cube() {
        return renderObject(squareMesh("unit.scx", litTexturedMaterial(0), 0, 0, 0, 0.5f), plainTexture("grey.dds", 0xFF808080u));
    }

    // Whether a sphere reaches the view of a camera at the origin looking along -z (90 degrees
    // high, the screen's aspect, far 100 m), every plane pushed 2 m out, and its bounding sphere
    // (centre 50 m ahead, radius 60 m).
    static bool reached(float x, float y, float z) {
        const float t = 1.0f, ta = static_cast<float>(kWidth) / kHeight;
        const float sx = std::sqrt(ta * ta + 1), sy = std::sqrt(t * t + 1);
        const float sides[4] = {(x + ta * z) / sx, (-x + ta * z) / sx, (y + t * z) / sy, (-y + t * z) / sy};
        for (float s : sides)
            if (s - 2.0f > kRadius) return false;
        if (-z - 102.0f > kRadius) return false;
        const float d2 = x * x + y * y + (z + 50) * (z + 50);
        return d2 <= (60 + kRadius) * (60 + kRadius);
    }
};

TEST_F(Collection, TheViewKeepsBatchesForWhatItsFrustumReachesAndCullsTheRest) {
    const ResourceRef type = cube();
    int expected = 0, outside = 0;
    // Off the round numbers, so that no sphere just touches a plane.
    for (float x = -89.63f; x <= 90; x += 15)
        for (float z = -129.59f; z <= 30; z += 10) {
            object(type, x, 0, z);
            (reached(x, 0, z) ? expected : outside) += 1;
        }
    ASSERT_GT(expected, 20);
    ASSERT_GT(outside, 20);
    showCamera();
    frames(8);
    EXPECT_EQ(view()->collection()->batchCount(), expected);
    EXPECT_EQ(view()->batches.count(), expected);
    EXPECT_EQ(view()->collection()->counts().culled, outside);

    // Turned round, the view sees what was behind it; what it saw goes with its batches.
    auto* cam = static_cast<RenderInstanceNode*>(camera.node());
    Matrix44& m = cam->payload.findBoneById(cam->payload.getBoneId("bone00"))->world;
    m.at(0, 0) = -1, m.at(2, 2) = -1;
    int behind = 0;
    for (float x = -89.63f; x <= 90; x += 15)
        for (float z = -129.59f; z <= 30; z += 10) behind += reached(-x, 0, -z) ? 1 : 0;
    frames(1);
    EXPECT_EQ(view()->collection()->counts().culled, expected + outside - behind);
    frames(2);
    EXPECT_EQ(view()->collection()->batchCount(), behind) << "the view has warmed up: its budget makes the rest over frames";
}

TEST_F(Collection, DetailFallsWithDistanceAndAnObjectBelowTheThresholdIsHidden) {
    showCamera();
    RenderView* v = view();
    v->position = Vector3{0, 0, 0};
    v->cotHalfFov = 1.0f;
    struct Case {
        float distance, bias, expected;
    } cases[] = {{10.0f, 0.0f, 0.1f}, {0.5f, 0.0f, 1.0f}, {10.0f, 0.2f, 0.3f}};
    for (const Case& c : cases) {
        ResourceRef o = refOf(createRuntimeNode(world, U_IGAME, RIF_INSTANCE, "obj", nullptr, 0));
        BoundVolume& b = static_cast<InstanceNode*>(o.node())->bound;
        b.mode = kBoundSphere;
        b.v[2] = -c.distance;
        b.v[3] = 1.0f;
        v->lodBias = c.bias;
        ++frameCounter;
        v->collection()->setNodeDetail(o.node(), false);
        EXPECT_NEAR(o.node()->keepDetail, std::min(1.0f, c.expected), 1e-5f) << c.distance << " m, bias " << c.bias;
    }
    v->lodBias = 0.0f;

    // With the threshold at 0.2 an object 10 m away (0.1) is hidden and its instance's batch goes.
    const ResourceRef type = cube();
    ResourceRef near = object(type, 0, 0, -3), far = object(type, 0, 0, -10);
    frames(8);
    EXPECT_EQ(v->collection()->batchCount(), 2);
    engineSettings().objectDetail = 0.2f;
    frames(1);
    EXPECT_EQ(v->collection()->batchCount(), 1);
    EXPECT_EQ(batchOf(far.node()->firstChild(), v), nullptr);
    EXPECT_NE(batchOf(near.node()->firstChild(), v), nullptr);
}

TEST_F(Collection, AWarmViewMakesNewBatchesWithinItsBudget) {
    showCamera();
    frames(8);
    ASSERT_FALSE(view()->warming);
    ASSERT_EQ(view()->instanceBudget, 16u);
    const ResourceRef type = cube();
    for (int i = 0; i < 40; ++i) object(type, static_cast<float>(i % 8) - 4.0f, static_cast<float>(i / 8) - 2.0f, -12.0f);
    frames(1);
    EXPECT_EQ(view()->collection()->batchCount(), 17) << "one drawable each: the loop stops once 16 is passed";
    frames(1);
    EXPECT_EQ(view()->collection()->batchCount(), 34);
    frames(1);
    EXPECT_EQ(view()->collection()->batchCount(), 40);
}

}  // namespace
