// Lights and light sets without a device: where a light is, what it reaches, which lights a set
// selects (the first directional one, then up to four spot and four point lights, dynamic ones
// first) and when a set lights its members in software again.
#include "render/scene/batches/lights.h"
#include "render/scene/batches/render_batch.h"
#include "render/scene/instances/render_instance.h"
#include "resources/typed/render_type_nodes.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// A light of the view: its definition, the instance that places it, its table index.
struct TestLight {
    RenderLightPayload def;
    RenderInstance instance;
    std::unique_ptr<LightInstance> light;

    TestLight(std::int32_t type, bool dynamic, float x, float y, float z, float range, int index,
              float dx = 0, float dy = 0, float dz = -1) {
        def.light.type = type;
        def.light.range = range;
        def.light.direction[0] = dx, def.light.direction[1] = dy, def.light.direction[2] = dz;
        if (dynamic) def.light.lightFlags &= ~1u;
        instance.bones.push_back(std::make_unique<BoneEntry>());
        Matrix44& m = instance.bones.front()->world;
        m.at(3, 0) = x, m.at(3, 1) = y, m.at(3, 2) = z;
        light = std::make_unique<LightInstance>(ResourceRef(), ResourceRef(), &def, &instance);
        light->deviceIndex = index;
    }
};

// A batch that only counts its software lighting.
class CountingBatch : public RenderBatch {
public:
    CountingBatch() : RenderBatch(ResourceRef(), nullptr, nullptr) {}
    void lightVertices(const std::int32_t*, int count, int weighted) override {
        ++calls;
        lastCount = count;
        lastWeighted = weighted;
    }
    int calls = 0, lastCount = 0, lastWeighted = 0;
};

// A set whose bound is a box of half extents 1 m at (cx, cy, cz) metres.
std::unique_ptr<LightSet> setAt(float cx, float cy, float cz) {
    auto set = std::make_unique<LightSet>(1);
    set->bound.mode = kBoundBox;
    set->bound.v[0] = cx, set->bound.v[1] = cy, set->bound.v[2] = cz;
    set->bound.v[3] = set->bound.v[4] = set->bound.v[5] = 1.0f;
    return set;
}

TEST(Lights, ALightIsPlacedByItsInstanceAndTakesItsKindFromItsDefinition) {
    TestLight point(kLightPoint, false, 10, 20, 30, 50, 0);
    EXPECT_EQ(point.light->kind(), kLightKindPoint);
    EXPECT_FLOAT_EQ(point.light->light.position.x, 10.0f);
    EXPECT_EQ(point.light->bound.mode, kBoundSphere);
    EXPECT_FLOAT_EQ(point.light->bound.v[2], 3.0f) << "metres";
    EXPECT_FLOAT_EQ(point.light->bound.v[3], 5.0f);
    TestLight spot(kLightSpot, true, 0, 0, 0, 50, 1);
    EXPECT_EQ(spot.light->kind(), kLightKindDynamicSpot);
    TestLight fake(kLightFakePoint, false, 0, 0, 0, 50, 2);
    EXPECT_EQ(fake.light->fake, 1u);
    EXPECT_EQ(fake.light->kind(), kLightKindFake);
    EXPECT_FALSE(fake.light->affects(BoundVolume{}));
}

TEST(Lights, WhatALightReaches) {
    // Device units: a test sphere of radius 10 at 30 from the light along x; the reach is 20 + 10.
    TestLight point(kLightPoint, false, 0, 0, 0, 20, 0);
    BoundVolume test;
    test.mode = kBoundSphere;
    test.v[0] = 30, test.v[3] = 10;
    EXPECT_TRUE(point.light->affects(test)) << "exactly range + radius away";
    test.v[0] = 30.01f;
    EXPECT_FALSE(point.light->affects(test));
    // A spot facing +x reaches what is ahead, and what is behind it by at most the radius.
    TestLight spot(kLightSpot, false, 0, 0, 0, 100, 1, 1, 0, 0);
    test.v[0] = -9;
    EXPECT_TRUE(spot.light->affects(test));
    test.v[0] = -11;
    EXPECT_FALSE(spot.light->affects(test));
    // An infinite test volume counts as a point at the origin.
    TestLight far(kLightPoint, false, 500, 0, 0, 100, 2);
    EXPECT_FALSE(far.light->affects(BoundVolume{}));
    EXPECT_TRUE(point.light->affects(BoundVolume{}));
}

TEST(LightSelection, TheSunThenFourSpotsAndFourPointsDynamicOnesFirst) {
    std::vector<std::unique_ptr<TestLight>> lights;
    MemberSet view;
    int index = 0;
    auto add = [&](std::int32_t type, bool dynamic) {
        lights.push_back(std::make_unique<TestLight>(type, dynamic, 0, 0, 0, 1000, index++));
        view.add(lights.back()->light.get());
    };
    add(kLightSpot, false);       // 0
    add(kLightSpot, false);       // 1
    add(kLightDirectional, false);  // 2
    add(kLightSpot, true);        // 3
    add(kLightSpot, false);       // 4
    add(kLightSpot, true);        // 5
    add(kLightPoint, false);      // 6
    add(kLightDirectional, false);  // 7: only the first directional light counts
    add(kLightPoint, true);       // 8
    auto set = setAt(0, 0, 0);
    set->selectLights(view);
    EXPECT_EQ(set->lightList, (std::vector<std::int32_t>{2, 3, 5, 0, 1, 8, 6}));
    EXPECT_EQ(set->softList, set->lightList);
    // Two bits an entry: 01 the sun, 11 each spot, 10 each point.
    EXPECT_EQ(set->lightMask, 0x1u | 0xFFu << 2 | 0xAu << 10);
    EXPECT_EQ(set->dynamicCount, 3);
    EXPECT_EQ(set->directionalCount, 2);

    // Without a directional light a set selects nothing.
    MemberSet dark;
    for (auto& l : lights)
        if (l->light->kind() != kLightKindDirectional) dark.add(l->light.get());
    set->selectLights(dark);
    EXPECT_TRUE(set->lightList.empty());
    EXPECT_EQ(set->lightMask, 0u);
}

TEST(LightSelection, AnInfiniteSetTakesTheSunAndWhatReachesTheOrigin) {
    TestLight sun(kLightDirectional, false, 0, 0, 0, 0, 0);
    TestLight near(kLightPoint, false, 50, 0, 0, 100, 1);
    TestLight far(kLightPoint, false, 500, 0, 0, 100, 2);
    MemberSet view;
    for (TestLight* l : {&sun, &near, &far}) view.add(l->light.get());
    LightSet set(7);
    set.selectLights(view);
    EXPECT_EQ(set.lightList, (std::vector<std::int32_t>{0, 1}));
}

TEST(LightSelection, SoftwareLightingRunsAgainWhenTheSetGainsLightsOrMembers) {
    TestLight sun(kLightDirectional, false, 0, 0, 0, 0, 0);
    TestLight lamp(kLightPoint, false, 0, 0, 0, 100, 1);
    MemberSet view;
    view.add(sun.light.get());
    auto set = setAt(0, 0, 0);
    CountingBatch lit, merged;
    set->addPreLit(&lit);
    set->addMerged(&merged);
    set->selectLights(view);
    EXPECT_EQ(lit.calls, 1) << "a new member";
    EXPECT_EQ(lit.lastWeighted, -1);
    EXPECT_EQ(merged.lastWeighted, 0) << "merged geometry weights the sun";
    set->selectLights(view);
    EXPECT_EQ(lit.calls, 1) << "nothing changed";
    view.add(lamp.light.get());
    set->selectLights(view);
    EXPECT_EQ(lit.calls, 2) << "a static light more";
    EXPECT_EQ(lit.lastCount, 2);
    view.remove(lamp.light.get());
    set->selectLights(view);
    EXPECT_EQ(lit.calls, 2) << "a static light fewer changes nothing";
    lit.memberships.clear();
    merged.memberships.clear();
}

TEST(LightSelection, AMemberThatGoesLeavesItsSetsAndASetThatGoesLeavesItsMembers) {
    auto set = std::make_unique<LightSet>(3);
    auto a = std::make_unique<CountingBatch>();
    auto b = std::make_unique<CountingBatch>();
    set->addPlain(a.get());
    set->addPlain(b.get());
    set->addPlain(a.get());
    EXPECT_EQ(set->plain.count(), 2) << "a member is added once";
    a.reset();
    ASSERT_EQ(set->plain.count(), 1);
    EXPECT_EQ(set->plain.at(0), b.get());
    set.reset();
    EXPECT_TRUE(b->memberships.empty());
}

}  // namespace
