// The wheel strut's touch test: a strut that reaches another body or crosses a ground triangle is
// told so by touch events (32), never by a contact; a strut that tracks its pairs hears a touch once.
#include "physics/event_fixture.h"

#include <cmath>

namespace {

constexpr float kHalf = 0.3f;    // the rod's half length
constexpr float kRadius = 0.05f;  // and its radius, the strut's skin
constexpr float kGlide = 0.5f;   // m/s

class WheelStrutTest : public EventTest {
protected:
    void SetUp() override {
        EventTest::SetUp();
        world.gravityOn = 0;  // the struts stay at their height
    }
    // A strut of the car: a rod along y whose +d1 end is up, centred at y, gliding along x fast
    // enough not to fall asleep.
    RigidBody* strut(GameInstanceNode* car, Vector3 at, bool tracks = false) {
        PhysicsShape* rod = world.createShape(1.0f, kGeometryRodY, kHalf, kRadius, 0, nullptr);
        rod->linearDrag = 0.0f;
        RigidBody* b = scene::Scene::body(car, rod, at);
        b->flags |= kBodyWheelStrut | (tracks ? kBodyTracksPairs : 0u);
        b->currentState().velocity = b->nextState().velocity = {kGlide, 0, 0};
        return b;
    }
    int touchesOf(const ResourceNode* o) const { return static_cast<int>(listener->of(o, kEventCollisionBegins).size()); }
};

TEST_F(WheelStrutTest, AStrutNearAShapeTouchesItWithinItsSkin) {
    struct Case {
        float end;  // height of the rod's lower end above the box's top
        bool touches;
    };
    for (const Case& c : {Case{0.03f, true}, Case{0.0f, true}, Case{kRadius + 0.01f, false}}) {
        SCOPED_TRACE(c.end);
        GameInstanceNode* car = hearing("car");
        GameInstanceNode* block = hearing("block");
        RigidBody* g = box(block, {1, 0.5f, 1}, 0.0f, {0, -0.5f, 0});
        RigidBody* s = strut(car, {0.2f, kHalf + c.end, 0.1f});
        listener->heard.clear();
        world.narrowPhaseWheel(s, g, s->nextState(), g->nextState(), s->geometry(), g->geometry());
        const std::vector<Heard> heard = listener->of(car, kEventCollisionBegins);
        ASSERT_EQ(heard.size(), c.touches ? 1u : 0u);
        EXPECT_TRUE(listener->of(block).empty()) << "the strut does not track pairs: only its car hears";
        if (c.touches) {
            EXPECT_EQ(heard[0].first, s);
            EXPECT_EQ(heard[0].second, g);
            EXPECT_VEC_NEAR(heard[0].normal, 0.0f, 1.0f, 0.0f, 1e-4f);  // from the box toward the strut
            EXPECT_NEAR(heard[0].gap, c.end, 1e-4f) << "the distance of the rod's axis from the box";
            EXPECT_NEAR(heard[0].pointA.y, -kHalf, 1e-4f) << "the rod's lower end, in the strut's frame";
        }
        EXPECT_EQ(world.contactCount, 0);
        world.deleteBody(s);
        world.deleteBody(g);
    }
}

TEST_F(WheelStrutTest, AStrutOnABodyHearsTouchesAndMakesNoContact) {
    struct Case {
        bool tracks;
        int touches;  // over the frames
    };
    constexpr int kFrames = 5;
    for (const Case& c : {Case{false, kFrames}, Case{true, 1}}) {
        SCOPED_TRACE(c.tracks);
        GameInstanceNode* car = hearing("car");
        GameInstanceNode* floor = hearing("floor");
        RigidBody* g = ground(floor);
        RigidBody* s = strut(car, {0.2f, kHalf + 0.02f, 0.1f}, c.tracks);
        listener->heard.clear();
        scene::Scene::run(kFrames);
        EXPECT_EQ(touchesOf(car), c.touches);
        EXPECT_EQ(touchesOf(floor), c.tracks ? 1 : 0) << "a tracked pair's begin reaches the partner's object";
        EXPECT_EQ(world.contactsMade, 0);
        EXPECT_EQ(world.contactCount, 0);
        EXPECT_NEAR(s->currentState().position.y, kHalf + 0.02f, 1e-5f) << "nothing pushed the strut";
        world.deleteBody(s);
        world.deleteBody(g);
        scene::Scene::run(4);  // the pair ends
    }
}

TEST_F(WheelStrutTest, TwoStrutsNeverTouch) {
    GameInstanceNode* car = hearing("car");
    GameInstanceNode* other = hearing("other");
    RigidBody* a = strut(car, {0, 1, 0});
    RigidBody* b = strut(other, {0.05f, 1.1f, 0});
    EXPECT_EQ(world.collideBodies(a, b), 0);
    scene::Scene::run(3);
    EXPECT_TRUE(listener->heard.empty());
    EXPECT_EQ(world.contactCount, 0);
}

TEST_F(WheelStrutTest, AStrutCrossingAGroundTriangleIsToldInEveryStepWithTheTriangle) {
    struct Case {
        bool tracks;
        int touches;
    };
    constexpr int kFrames = 5;
    float x = 0.0f;  // each case on a floor of its own
    for (const Case& c : {Case{false, kFrames}, Case{true, 1}}) {
        SCOPED_TRACE(c.tracks);
        GameInstanceNode* floor = s.mesh("floor", {{x - 2, 0, -2}, {x + 2, 0, -2}, {x + 2, 0, 2}, {x - 2, 0, 2}},
                                         {0, 2, 1, 0, 3, 2}, 9);
        GameInstanceNode* car = hearing("car");
        RigidBody* st = strut(car, {x + 0.3f, 0.1f, 0.2f}, c.tracks);  // from y = -0.2 to 0.4
        x += 20.0f;
        listener->heard.clear();
        scene::Scene::run(kFrames);
        const std::vector<Heard> heard = listener->of(car, kEventCollisionBegins);
        ASSERT_EQ(static_cast<int>(heard.size()), c.touches);
        const PhysicsFace* faces = floor->payload.faces;
        for (const Heard& h : heard) {
            EXPECT_EQ(h.first, st);
            ASSERT_NE(h.face, nullptr);
            EXPECT_TRUE(h.face == &faces[0] || h.face == &faces[1]) << "the triangle record itself";
            EXPECT_EQ(h.face->material, 9);
            EXPECT_VEC_NEAR(h.normal, 0.0f, 1.0f, 0.0f, 1e-5f);
        }
        EXPECT_EQ(world.contactsMade, 0);
        world.deleteBody(st);
        scene::Scene::run(4);
    }
}

}  // namespace
