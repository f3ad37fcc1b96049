// Angular occlusion: occluders block their angular span around the observer for what lies wholly
// beyond them, seen from above; as counts of what a view over a known scene drops, against the
// angles its occluder's corners and its candidates' spheres give.
#include "render/scene/views/angular_occlusion.h"
#include "render/scene/batches/render_batch.h"
#include "render/scene/views/scene_world_fixture.h"
#include "render/scene/views/view_records.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <set>

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kSquareRadius = 0.70710678f;

// The observer at the origin looking along -z: positive angles lie to the left (negative x).
AngularOcclusion looking() {
    AngularOcclusion o;
    o.reset(0, 0, 0, -1, kPi, true);
    return o;
}

std::set<int> visible(AngularOcclusion& o) {
    std::set<int> out;
    AngularOcclusion::Result r;
    while (o.nextResult(&r)) out.insert(r.candidate);
    return out;
}

TEST(AngularOcclusion, AnOccluderHidesOnlyWhatLiesWhollyBeyondItWithinItsSpan) {
    AngularOcclusion o = looking();
    EXPECT_NEAR(o.angleOf(-1, -1), kPi / 4, 1e-5f);
    EXPECT_NEAR(o.angleOf(1, -1), -kPi / 4, 1e-5f);
    // A wall 10 m wide from 9 to 11 m ahead.
    const float wall[4][2] = {{-5, -9}, {5, -9}, {5, -11}, {-5, -11}};
    o.addQuadOccluder(wall);
    o.addCircleOccludee(0, -20, 1, nullptr, 1, 0);     // behind it: hidden
    o.addCircleOccludee(0, -10, 1, nullptr, 2, 0);     // within its distance: stays
    o.addCircleOccludee(15, -20, 1, nullptr, 3, 0);    // beside it
    o.addCircleOccludee(9, -20, 3, nullptr, 4, 0);     // partly behind its edge
    o.addCircleOccludee(0, 0.05f, 1, nullptr, 5, 0);   // around the observer: always seen
    EXPECT_EQ(visible(o), (std::set<int>{2, 3, 4, 5}));
    ASSERT_EQ(o.edges().size(), 4u);
    EXPECT_NEAR(o.edges()[1], -std::atan2(5.0f, 9.0f), 1e-4f);
    EXPECT_NEAR(o.edges()[2], std::atan2(5.0f, 9.0f), 1e-4f);
}

TEST(AngularOcclusion, AnOccluderAroundTheObserverBlocksNothing) {
    AngularOcclusion o = looking();
    o.addCircleOccluder(0, -0.5f, 0.45f);  // d - r = 0.05
    const float around[4][2] = {{-2, -2}, {2, -2}, {2, 2}, {-2, 2}};
    o.addQuadOccluder(around);
    o.addCircleOccludee(0, -20, 1, nullptr, 1, 0);
    EXPECT_EQ(visible(o), (std::set<int>{1}));
    EXPECT_EQ(o.edges().size(), 2u);
}

TEST(AngularOcclusion, SpansJoinAndWhenEveryDirectionIsBlockedTheRestIsDropped) {
    AngularOcclusion o = looking();
    // Two circles whose spans overlap make one blocked gap, then a ring of circles closes it all.
    o.addCircleOccluder(-1, -5, 1.5f);
    o.addCircleOccluder(1, -5, 1.5f);
    AngularOcclusion::Result r;
    o.addCircleOccludee(0, -30, 0.5f, nullptr, 1, 0);
    EXPECT_FALSE(o.nextResult(&r));
    EXPECT_EQ(o.edges().size(), 4u) << "one blocked gap";

    AngularOcclusion ring = looking();
    for (int i = 0; i < 12; ++i) {
        const float a = 2 * kPi * static_cast<float>(i) / 12;
        ring.addCircleOccluder(3 * std::sin(a), -3 * std::cos(a), 1.6f);
    }
    for (int i = 0; i < 5; ++i) ring.addCircleOccludee(static_cast<float>(i), -50, 1, nullptr, 10 + i, 0);
    EXPECT_TRUE(visible(ring).empty());
    EXPECT_TRUE(ring.edges().empty());
}

// ---- A view over a known scene -------------------------------------------------------------------

class ViewOcclusion : public SceneWorldTest {
protected:
    void SetUp() override {
        SceneWorldTest::SetUp();
        BoundVolume& b = static_cast<InstanceNode*>(world.node())->bound;
        b.mode = kBoundBox;
        b.v[3] = b.v[4] = b.v[5] = 1000.0f;
    }

    // A game object at (x, 0, z) with an instance of type; both bounds are spheres of the size of a
    // square of side 1 m.
    ResourceRef object(const ResourceRef& type, float x, float z) {
        ResourceRef o = refOf(createRuntimeNode(world, U_IGAME, RIF_INSTANCE, "obj", nullptr, 0));
        o.node()->setLoaded(1);
        BoundVolume& b = static_cast<InstanceNode*>(o.node())->bound;
        b.mode = kBoundSphere;
        b.v[0] = x, b.v[2] = z;
        b.v[3] = b.v[4] = b.v[5] = kSquareRadius;
        instanceOf(type, x, 0, z, "inst", &o);
        return o;
    }
};

TEST_F(ViewOcclusion, CandidatesBehindAWallGetNoBatchAndBatchesBehindItAreNotDrawn) {
    const ResourceRef grey = renderObject(squareMesh("small.scx", litTexturedMaterial(0), 0, 0, 0, 0.5f), plainTexture("g.dds", 0xFF808080u));
    // A wall: its mesh marks the rectangle x -5..5, z -1..1 about its origin as its occluder.
    squareMesh("wall.scx", litTexturedMaterial(0), 0, 0, 0, 0.5f);
    ResourceRef wallType = renderObject(defined(U_MESH, "sourcefile wall.scx\r\noc_rect -5 -1 5 1\r\n"), plainTexture("w.dds", 0xFF808080u));
    object(wallType, 0, -10);
    ResourceRef early = object(grey, 0, -20);  // behind the wall before the wall has a batch
    showCamera(90.0f, 1);
    frames(8);
    ASSERT_EQ(view()->batches.count(), 2);
    RenderBatch* behind = batchOf(early.node()->firstChild(), view());
    ASSERT_NE(behind, nullptr);
    EXPECT_EQ(behind->occluded, 1u) << "a batch behind the wall is kept but not drawn";

    // New candidates along a row 20 m ahead: those whose sphere lies within the wall's span go.
    const float half = std::atan2(5.0f, 9.0f);
    const float radius = kSquareRadius;
    int hidden = 0, count = 0;
    for (float x = -12.3f; x <= 12.0f; x += 1.5f) {
        object(grey, x, -20);
        const float d = std::hypot(x, 20.0f), a = std::atan2(x, 20.0f), s = std::asin(radius / d);
        hidden += (a - s > -half && a + s < half) ? 1 : 0;
        ++count;
    }
    ASSERT_GT(hidden, 3);
    frames(1);
    EXPECT_EQ(view()->collection()->counts().occluded, hidden);
    EXPECT_EQ(view()->batches.count(), 2 + count - hidden);
}

TEST_F(ViewOcclusion, AViewWithoutOcclusionOccludesNothing) {
    const ResourceRef grey = renderObject(squareMesh("small.scx", litTexturedMaterial(0), 0, 0, 0, 0.5f), plainTexture("g.dds", 0xFF808080u));
    squareMesh("wall.scx", litTexturedMaterial(0), 0, 0, 0, 0.5f);
    ResourceRef wallType = renderObject(defined(U_MESH, "sourcefile wall.scx\r\noc_rect -5 -1 5 1\r\n"), plainTexture("w.dds", 0xFF808080u));
    object(wallType, 0, -10);
    ResourceRef early = object(grey, 0, -20);
    showCamera(90.0f, 0);
    frames(8);
    object(grey, 0, -25);
    frames(1);
    EXPECT_EQ(view()->collection()->counts().occluded, 0);
    EXPECT_EQ(view()->batches.count(), 3);
    EXPECT_EQ(batchOf(early.node()->firstChild(), view())->occluded, 0u);
}

}  // namespace
