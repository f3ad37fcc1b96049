// What the scripts' particle and welder natives do through the scene's handle hooks: emitters
// made, moved and deleted by name on an instance's particle system, and a seam laid from the render
// type's flame, welded and reported.
#include "framework/handles/handle_ops.h"
#include "render/scene/effects/effect_hooks.h"
#include "render/scene/effects/particle_actions.h"
#include "render/scene/effects/particle_system.h"
#include "render/scene/effects/welding.h"
#include "render/scene/instances/render_instance.h"
#include "resources/typed/render_object_node.h"

#include <gtest/gtest.h>

namespace {

class EffectHooks : public ::testing::Test {
protected:
    void SetUp() override { installEffectHooks(); }
    void TearDown() override { uninstallEffectHooks(); }
    SceneHandleHooks& h = sceneHandleHooks();
};

TEST_F(EffectHooks, EmittersAreMadeMovedAndDeletedByName) {
    std::string text = "[ACTION]\nmove m\n";
    std::unique_ptr<ParticleSystemDef> def(ParticleSystemDef::parse(text.data(), text.size(), nullptr));
    RenderInstance r;
    h.setParticleSource(&r, "none", false, {0, 0, 0}, 1, 1, {0, 1, 0}, 1, 1, 10, 0);  // no system: nothing
    h.attachParticles(&r, def.get(), nullptr, nullptr, 0);
    ParticleSystem* s = r.particleSystem();
    ASSERT_NE(s, nullptr);
    h.setParticleSource(&r, "Exhaust", false, {1, 2, 3}, 0.5f, 0.25f, {0, 1, 0}, 2, 3, 40, 7);
    h.setParticleSource(&r, "sparks", true, {0, 0, 0}, 1, 1, {0, 5, 0}, 1, 1, 100, 0);
    ASSERT_EQ(s->actions.size(), 3u);
    auto* source = dynamic_cast<SourceAction*>(s->actions[1].get());
    ASSERT_NE(source, nullptr);
    EXPECT_FLOAT_EQ(source->rate, 40.0f);
    EXPECT_EQ(source->boneId, 7);
    auto* sphere = dynamic_cast<SphereDomain*>(source->position.p.get());
    ASSERT_NE(sphere, nullptr);
    EXPECT_FLOAT_EQ(sphere->outer, 0.5f);
    EXPECT_FLOAT_EQ(sphere->inner, 0.25f);
    // The same name in another case moves the emitter and keeps its rate; another kind leaves it.
    h.setParticleSource(&r, "EXHAUST", false, {9, 9, 9}, 1, 1, {0, 2, 0}, 1, 1, 5, 3);
    EXPECT_FLOAT_EQ(static_cast<SphereDomain&>(*source->position.p).c.x, 9.0f);
    EXPECT_FLOAT_EQ(source->rate, 40.0f);
    EXPECT_EQ(source->boneId, 3);
    h.setParticleSource(&r, "exhaust", true, {5, 5, 5}, 1, 1, {0, 2, 0}, 1, 1, 5, 0);
    EXPECT_FLOAT_EQ(static_cast<SphereDomain&>(*source->position.p).c.x, 9.0f);
    EXPECT_EQ(s->actions.size(), 3u);
    h.setParticleFrequency(&r, 0.5f);
    EXPECT_FLOAT_EQ(s->frequency, 0.5f);
    h.deleteParticleAction(&r, "SPARKS");
    ASSERT_EQ(s->actions.size(), 2u);
    EXPECT_STREQ(s->actions[1]->name, "Exhaust");
    h.stopParticles(&r);
    EXPECT_TRUE(s->stopped());
}

TEST_F(EffectHooks, ASeamIsLaidFromTheRenderTypesFlameWeldedAndReported) {
    RenderInstance r;
    const Vector3 points[] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
    h.weldPoints(&r, points, 3, {0, 0, 1});  // no render type: no seam
    EXPECT_EQ(r.weldSeam(), nullptr);
    EXPECT_EQ(h.weld(&r, {0.5f, 0, 1}, {0.5f, 0, -1}, 1), 0);
    EXPECT_FLOAT_EQ(h.weldProgress(&r), 0.0f);
    FlameAnim flame;
    WeldSeam* seam = r.setWeldSeam(&flame);
    Welder::clearPoints();
    for (const Vector3& p : points) Welder::addPoint(p, {0, 0, 1});
    Welder::buildSeam(*seam, 0.0f);
    EXPECT_EQ(h.weld(&r, {0.5f, 0, 1}, {0.5f, 0, -1}, 1), 1);
    seam->updateSegments(1.0f);  // a flame without frames is done at once
    EXPECT_FLOAT_EQ(h.weldProgress(&r), 1.0f);
    Welder::clearPoints();
}

}  // namespace
