// Triggers: the shape the creation text names (a sphere of radius 10 without a word), the body
// that reports contacts without being pushed, the count of bodies inside by the begin and end
// events, and the move that resizes a sphere and its bound but no other shape.
#include "framework/handles/handle_ops.h"
#include "physics/instance/handle_ops_physics.h"
#include "runtime/containers/event_args.h"
#include "tests/objects/object_fixture.h"
#include "world/triggers/trigger_type.h"

namespace {

// The fixture declares node type 2 as a native trigger, and trigger() spawns from that type.
class Triggers : public ObjectTest {
protected:
    void SetUp() override {
        // The base fixture is set up first, because addNode and writePack work on what it
        // prepares. The pack is written last so that it holds the added node.
        ObjectTest::SetUp();
        registerTriggerType();
        addNode(2, U_TGAME, "native trigger\n");
        writePack();
    }
    void TearDown() override {
        // Teardown runs the base first and drops the trigger type afterwards, so the type stays
        // registered while the base fixture cleans up.
        ObjectTest::TearDown();
        registerTriggerType(false);
    }
    // Returns null when the spawn fails. The cast holds only because type 2 was declared as a
    // trigger in SetUp.
    TriggerInstance* trigger(const char* text) {
        GameInstanceNode* node = spawn(text, 2);
        return node ? static_cast<TriggerInstance*>(node->payload.nativeInstance) : nullptr;
    }
    static const CollisionGeometry* geometry(const TriggerInstance* t) {
        return t->shape() ? t->shape()->getGeometry() : nullptr;
    }
    TriggerType type_;
};

TEST_F(Triggers, TheTextNamesTheShapeAndASphereOfTenIsTheDefault) {
    struct Case {
        const char* text;
        int kind;
        float d1, d2, d3;
    };
    // The second text ends in a comma, so its shape word is empty and still gives the default
    // sphere. "Sphere", "box" and "ROD" show that case does not matter, and dimensions a shape
    // does not use must read 0.
    const Case cases[] = {
        {"0,0,0,0,0,0", kGeometrySphere, 10.0f, 0.0f, 0.0f},
        {"0,0,0,0,0,0,", kGeometrySphere, 10.0f, 0.0f, 0.0f},
        {"0,0,0,0,0,0,Sphere,2.5", kGeometrySphere, 2.5f, 0.0f, 0.0f},
        {"1,2,3,0,0,0,box,2,1,0.5", kGeometryBox, 2.0f, 1.0f, 0.5f},
        {"1,2,3,0,0,0,ROD,3,0.5", kGeometryRodZ, 3.0f, 0.5f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TriggerInstance* t = trigger(c.text);
        ASSERT_NE(t, nullptr);
        const CollisionGeometry* g = geometry(t);
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->kind, c.kind);
        EXPECT_FLOAT_EQ(g->dimension1, c.d1);
        EXPECT_FLOAT_EQ(g->dimension2, c.d2);
        EXPECT_FLOAT_EQ(g->dimension3, c.d3);
        EXPECT_FALSE(t->shape()->isStatic()) << "massless, yet not static";
        EXPECT_NE(t->shape()->flags & kShapeNoMeshTests, 0u);
        const RigidBody* body = PhysicsRef::bodyOf(t->physics);
        ASSERT_NE(body, nullptr);
        // The comparison is with the whole mask, since a test for nonzero would pass with just one
        // of its bits set.
        EXPECT_EQ(body->flags & kTriggerBodyFlags, kTriggerBodyFlags);
        EXPECT_EQ(body->flags & kBodyDynamic, 0u);
        const auto* node = static_cast<GameInstanceNode*>(t->ref.node());
        EXPECT_NE(node->payload.payloadFlags & kPayloadTrigger, 0u);
        EXPECT_EQ(t->occupants, 0);
        EXPECT_EQ(type_.getInfo(t, 22, nullptr), 1);
        EXPECT_EQ(type_.getInfo(t, 1, nullptr), 0);
    }
}

TEST_F(Triggers, BeginsAndEndsCountTheBodiesInside) {
    TriggerInstance* t = trigger("0,0,0,0,0,0,box,1,1,1");
    ASSERT_NE(t, nullptr);
    const ResourceRef none;
    // The count goes 1, 2, 1.
    for (int code : {kEventCollisionBegins, kEventCollisionBegins, kEventCollisionEnds})
        EXPECT_EQ(type_.handleEvent(t, none, code, EventParam::ofInt(0)), 1);
    EXPECT_EQ(t->occupants, 1) << "two in, one out";
    // A text event is accepted with 1 as well, but it must leave the count alone.
    EXPECT_EQ(type_.handleEvent(t, none, kEventText, EventParam::ofText("reset")), 1);
    EXPECT_EQ(t->occupants, 1);
}

TEST_F(Triggers, AMoveResizesASphereAndItsBoundButNoOtherShape) {
    TriggerInstance* sphere = trigger("0,0,0,0,0,0");
    TriggerInstance* box = trigger("0,0,0,0,0,0,box,1,2,3");
    ASSERT_NE(sphere, nullptr);
    ASSERT_NE(box, nullptr);
    for (TriggerInstance* t : {sphere, box}) {
        EventArgs args;
        // The floats are the position, three zeros and a radius of 3.5. The box gets the same
        // radius, which shows that it ignores it.
        ASSERT_TRUE(args.pack("fffffff", 5.0f, 1.0f, -2.0f, 0.0f, 0.0f, 0.0f, 3.5f));
        GameRef::reCreate(ResourceRef(t->ref), &args);
        const RigidBody* body = PhysicsRef::bodyOf(t->physics);
        ASSERT_NE(body, nullptr);
        EXPECT_FLOAT_EQ(body->currentState().position.x, 5.0f);
        EXPECT_FLOAT_EQ(body->currentState().position.z, -2.0f);
    }
    EXPECT_FLOAT_EQ(geometry(sphere)->dimension1, 3.5f);
    // The bounding radius is the radius plus a margin of 0.05, and the node's bound must follow
    // it: v[3] is that radius and v[0] the new x.
    EXPECT_FLOAT_EQ(geometry(sphere)->boundingRadius, 3.55f);
    const auto* node = static_cast<const InstanceNode*>(sphere->physics.node());
    EXPECT_EQ(node->bound.mode, kBoundSphere);
    EXPECT_FLOAT_EQ(node->bound.v[3], 3.55f);
    EXPECT_FLOAT_EQ(node->bound.v[0], 5.0f);
    EXPECT_FLOAT_EQ(geometry(box)->dimension1, 1.0f) << "a box keeps its size";
    // The count is kept through a move.
    sphere->occupants = 2;
    EventArgs args;
    // The last value is a radius of 0, which must leave the 3.5 of the earlier move in place.
    ASSERT_TRUE(args.pack("fffffff", 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f));
    GameRef::reCreate(ResourceRef(sphere->ref), &args);
    EXPECT_EQ(sphere->occupants, 2);
    EXPECT_FLOAT_EQ(geometry(sphere)->dimension1, 3.5f) << "0 is no radius";
}

}  // namespace
