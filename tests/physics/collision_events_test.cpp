// What game objects hear of the physics: 1 an impact (a new contact's impulse above the body's
// threshold, or any blow to a sleeping body), 32 a touch or a pair that begins, 64 a pair that ends,
// 512 a body of the object's tree in water; to whom each goes and when none is sent.
#include "physics/event_fixture.h"

#include <cmath>

namespace {

class CollisionEventsTest : public EventTest {
protected:
    // Steps until the body sleeps; false when it does not within the frames.
    static bool settle(RigidBody* b, int frames) {
        for (int i = 0; i < frames && !b->isAsleep(); ++i) scene::Scene::frame();
        return b->isAsleep();
    }
    // Both the bodies of a heard joint, in either order.
    static bool names(const Heard& h, const RigidBody* x, const RigidBody* y) {
        return h.isJoint && ((h.first == x && h.second == y) || (h.first == y && h.second == x));
    }
};

TEST_F(CollisionEventsTest, ALandingIsAnImpactOnlyForABodyWhoseThresholdTheBlowExceeds) {
    struct Case {
        float threshold;  // N s, the crate's; < 0 keeps its default (a tenth of its mass)
        bool heard;
    };
    for (const Case& c : {Case{-1.0f, true}, Case{0.0f, true}, Case{1e6f, false}}) {
        SCOPED_TRACE(c.threshold);
        GameInstanceNode* floor = hearing("floor");
        GameInstanceNode* crate = hearing("crate");
        RigidBody* g = ground(floor);
        RigidBody* b = box(crate, {0.5f, 0.5f, 0.5f}, 2.0f, {0, 1.5f, 0});
        if (c.threshold >= 0.0f) b->impactThreshold = c.threshold;
        listener->heard.clear();
        scene::Scene::run(60);
        ASSERT_GT(world.contactsMade, 0);

        const std::vector<Heard> impacts = listener->of(crate, kEventContact);
        EXPECT_EQ(!impacts.empty(), c.heard);
        for (const Heard& h : impacts) {
            EXPECT_TRUE(names(h, b, g));
            EXPECT_GT(h.normalImpulse, b->impactThreshold);
        }
        // The ground's threshold is that of static bodies, far above a crate's blow; contacts
        // between bodies are never touches or pairs.
        EXPECT_TRUE(listener->of(floor).empty());
        for (const Heard& h : listener->heard) EXPECT_EQ(h.code, kEventContact);
        world.deleteBody(b);
        world.deleteBody(g);
        scene::Scene::run(2);
    }
}

TEST_F(CollisionEventsTest, ABodyStruckInItsSleepIsAlwaysTold) {
    GameInstanceNode* floor = hearing("floor");
    GameInstanceNode* lower = hearing("lower");
    GameInstanceNode* upper = hearing("upper");
    ground(floor);
    RigidBody* a = box(lower, {0.5f, 0.5f, 0.5f}, 2.0f, {0, 0.52f, 0});
    a->impactThreshold = 1e6f;
    ASSERT_TRUE(settle(a, 400)) << "the lower box comes to rest and sleeps";
    listener->heard.clear();

    // A light touch from above, far below either threshold.
    RigidBody* b = box(upper, {0.5f, 0.5f, 0.5f}, 2.0f, {0, 1.6f, 0});
    b->impactThreshold = 1e6f;
    scene::Scene::run(40);
    const std::vector<Heard> impacts = listener->of(lower, kEventContact);
    ASSERT_FALSE(impacts.empty()) << "the sleeper hears the blow that woke it";
    EXPECT_TRUE(names(impacts[0], a, b));
    EXPECT_LT(impacts[0].normalImpulse, 1e6f);
    EXPECT_TRUE(listener->of(upper, kEventContact).empty()) << "the awake striker hears nothing below its threshold";
}

TEST_F(CollisionEventsTest, AnImpactOnAPartIsToldToThePartsObjectAndToItsCompoundsObject) {
    GameInstanceNode* floor = hearing("floor");
    GameInstanceNode* car = hearing("car");
    GameInstanceNode* wheel = hearing("wheel", car);
    ground(floor);
    RigidBody* root = box(car, {0.3f, 0.3f, 0.3f}, 1.0f, {0, 1.5f, 0});
    RigidBody* part = world.createAttachedBody(root, world.createShape(1.0f, kGeometryBox, 0.3f, 0.3f, 0.3f, nullptr),
                                               {0.8f, 1.5f, 0}, nullptr);
    world.rebuildCompound(root);
    part->owner.set(wheel);
    part->impactThreshold = 0.0f;
    root->impactThreshold = 0.0f;
    listener->heard.clear();
    scene::Scene::run(60);

    const std::vector<Heard> toWheel = listener->of(wheel, kEventContact);
    const std::vector<Heard> toCar = listener->of(car, kEventContact);
    ASSERT_FALSE(toWheel.empty());
    EXPECT_EQ(toWheel.size(), toCar.size()) << "each impact of the part reaches both objects";
    EXPECT_TRUE(toWheel[0].first == part || toWheel[0].second == part);
}

// Touches come from the narrow phase (wheel struts, segment crossings); they are sent at once.
TEST_F(CollisionEventsTest, ATouchIsToldEveryTimeUnlessTheBodyTracksItsPairs) {
    GameInstanceNode* car = hearing("car");
    GameInstanceNode* cart = hearing("cart");
    GameInstanceNode* load = hearing("load", cart);
    RigidBody* a = box(car, {0.5f, 0.5f, 0.5f}, 1.0f, {0, 1, 0});
    RigidBody* root = box(cart, {0.5f, 0.5f, 0.5f}, 1.0f, {0, 0, 0});
    RigidBody* b = world.createAttachedBody(root, world.createShape(1.0f, kGeometryBox, 0.2f, 0.2f, 0.2f, nullptr),
                                            {0.6f, 0, 0}, nullptr);
    world.rebuildCompound(root);
    b->owner.set(load);
    PhysicsFace face;
    face.material = 7;
    const Vector3 up{0, 1, 0}, pa{0, -0.5f, 0}, pb{0, 0.2f, 0};

    // Untracked: the toucher alone hears every touch, with the face and the touch's values.
    for (int i = 0; i < 3; ++i) world.addCollisionPair(a, b, &face, pa, pb, up, 0.01f);
    std::vector<Heard> heard = listener->of(car, kEventCollisionBegins);
    ASSERT_EQ(heard.size(), 3u);
    EXPECT_EQ(heard[0].first, a);
    EXPECT_EQ(heard[0].second, b);
    EXPECT_EQ(heard[0].face, &face);
    EXPECT_EQ(heard[0].face->material, 7);
    EXPECT_VEC_NEAR(heard[0].normal, 0.0f, 1.0f, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(heard[0].gap, 0.01f);
    EXPECT_EQ(listener->heard.size(), 3u) << "the partner hears nothing";
    EXPECT_EQ(world.pairCount, 0);

    // Tracked: one begin for the pair with the partner's compound, told to both objects.
    listener->heard.clear();
    a->flags |= kBodyTracksPairs;
    for (int i = 0; i < 5; ++i) {
        world.addCollisionPair(a, b, &face, pa, pb, up, 0.01f);
        world.expireCollisions();
        world.time += world.stepLength;
    }
    EXPECT_EQ(world.pairCount, 1);
    heard = listener->of(car, kEventCollisionBegins);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].second, root) << "the pair is with the partner's attachment root";
    EXPECT_EQ(listener->of(cart, kEventCollisionBegins).size(), 1u);
    EXPECT_TRUE(listener->of(load).empty());
    EXPECT_TRUE(listener->of(car, kEventCollisionEnds).empty());

    // Untouched for more than two steps but still within reach: the pair holds.
    world.time += 5.0f * world.stepLength;
    world.expireCollisions();
    EXPECT_EQ(world.pairCount, 1);
    // Apart: it ends once, told to both.
    a->nextState().position = {10, 1, 0};
    world.expireCollisions();
    world.expireCollisions();
    EXPECT_EQ(world.pairCount, 0);
    heard = listener->of(car, kEventCollisionEnds);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].first, a);
    EXPECT_EQ(heard[0].second, root);
    EXPECT_EQ(listener->of(cart, kEventCollisionEnds).size(), 1u);
    // A new touch begins a new pair.
    world.addCollisionPair(a, b, &face, pa, pb, up, 0.0f);
    EXPECT_EQ(listener->of(car, kEventCollisionBegins).size(), 2u);
}

TEST_F(CollisionEventsTest, APairEndsWhenABodyGoesAndOnlyASurvivingToucherIsTold) {
    struct Case {
        bool deleteToucher;
    };
    for (const Case& c : {Case{true}, Case{false}}) {
        SCOPED_TRACE(c.deleteToucher);
        GameInstanceNode* car = hearing("car");
        GameInstanceNode* wall = hearing("wall");
        RigidBody* a = box(car, {0.5f, 0.5f, 0.5f}, 1.0f, {0, 1, 0});
        RigidBody* b = box(wall, {0.5f, 0.5f, 0.5f}, 1.0f, {0, 0, 0});
        a->flags |= kBodyTracksPairs;
        world.addCollisionPair(a, b, nullptr, {}, {}, {0, 1, 0}, 0.0f);
        ASSERT_EQ(world.pairCount, 1);
        listener->heard.clear();
        world.deleteBody(c.deleteToucher ? a : b);
        world.expireCollisions();
        EXPECT_EQ(world.pairCount, 0);
        if (c.deleteToucher) {
            EXPECT_TRUE(listener->heard.empty());
        } else {
            EXPECT_EQ(listener->of(car, kEventCollisionEnds).size(), 1u);
            EXPECT_TRUE(listener->of(wall).empty());
        }
        world.deleteBody(c.deleteToucher ? b : a);
    }
}

TEST_F(CollisionEventsTest, EveryPartInWaterTellsTheCompoundsObjectInEveryStep) {
    const Vector3 up{0, 1, 0}, surface{0, 0, 0}, still{0, 0, 0};
    world.setWater(300.0f, 550.0f, &up, &surface, &still);
    world.waterOn = 1;
    world.gravityOn = 0;
    EXPECT_EQ(world.addWaterLimit({10, 0, 0}, {1, 0, 0}), 0);  // water only where x < 10
    GameInstanceNode* boat = hearing("boat");
    GameInstanceNode* float1 = hearing("float1", boat);
    GameInstanceNode* float2 = hearing("float2", boat);
    GameInstanceNode* away = hearing("away");
    auto wet = [this](float half) {
        PhysicsShape* s = world.createShape(10.0f, kGeometryBox, half, half, half, nullptr);
        s->flags |= kShapeFeelsWater;
        return s;
    };
    RigidBody* root = world.createBody(world.createShape(10.0f, kGeometryBox, 0.5f, 0.5f, 0.5f, nullptr), {0, 3, 0}, nullptr);
    root->owner.set(boat);
    RigidBody* p1 = world.createAttachedBody(root, wet(0.5f), {2, -3, 0}, nullptr);
    RigidBody* p2 = world.createAttachedBody(root, wet(0.5f), {-2, -3, 0}, nullptr);
    world.rebuildCompound(root);
    p1->owner.set(float1);
    p2->owner.set(float2);
    const Vector3 offset = vec::sub(p1->currentState().position, root->currentState().position);
    RigidBody* beyond = world.createBody(wet(0.5f), {12, -3, 0}, nullptr);
    beyond->owner.set(away);

    for (int i = 0; i < 3; ++i) world.step(0.02f);
    const std::vector<Heard> heard = listener->of(boat, kEventWater);
    ASSERT_EQ(heard.size(), 6u) << "one event per part in water per step";
    for (const Heard& h : heard) {
        ASSERT_TRUE(h.isWater);
        EXPECT_NEAR(h.water.volume, 1.0f, 1e-3f);
        // The part's centre of buoyancy, in the root's frame.
        EXPECT_NEAR(std::fabs(h.water.buoyancyPoint.x), std::fabs(offset.x), 1e-3f);
        EXPECT_NEAR(h.water.buoyancyPoint.y, offset.y, 1e-3f);
    }
    EXPECT_TRUE(listener->of(float1).empty());
    EXPECT_TRUE(listener->of(float2).empty());
    EXPECT_TRUE(listener->of(away).empty()) << "beyond the limit there is no water";
    world.deleteBody(root);
    world.deleteBody(beyond);
}

}  // namespace
