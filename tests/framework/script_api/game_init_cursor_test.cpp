// GameInit's mouse cursor in the world run frame by frame: the player's mouse (SDL motion events)
// moves it, it picks through a stand-in view that looks straight down on the yard (the real
// physics cast), and with the setting "MouseHelp" its information line names what it picks: the
// ground's own faces at first, then a body of the car once the mouse has moved it over the car.
#include "framework/handles/handle_ops.h"
#include "framework/world/picking.h"
#include "physics/body/rigid_body.h"
#include "physics/cast/ray_cast.h"
#include "platform/input_test_events.h"
#include "render/scene/instances/render_instance.h"
#include "resources/handle_ops.h"
#include "tests/framework/script_api/game_init_world.h"
#include "world/cursor/cursor_type.h"

#include <cmath>
#include <cstdio>

namespace {

ResourceRef gCity;

// The view: screen x -1..1 spans 16 m of the yard across, centred 4 m left of the car's start
// (2.5, 0, 4), so that the car lies at screen x 0.5; the cast runs from 20 m up to 1 m down.
int castDown(float sx, float sy, const PickOutputs& out) {
    const float x = -1.5f + 8.0f * sx, z = 4.0f + 8.0f * sy;
    const Vector3 farPoint{x, -1.0f, z}, nearPoint{x, 20.0f, z};
    float fraction = 1.0f;
    if (!physicsWorld().rayCast(Segment{farPoint, nearPoint}, gCity, &fraction)) return 0;
    const RayCast& hit = rayCastRecord();
    if (out.object) out.object->set(hit.object.node());
    if (out.body) out.body->moveTo(hit.hitBody());
    if (out.point) *out.point = hit.point;
    if (out.triangle) *out.triangle = hit.triangle;
    if (out.fraction) *out.fraction = hit.fraction;
    if (out.material) *out.material = hit.material;
    if (out.farPoint) *out.farPoint = farPoint;
    if (out.nearPoint) *out.nearPoint = nearPoint;
    return 1;
}

// The information line's text (the only text with a buffer of its own here).
char gLine[kCursorTextSize + 1];

class GameInitCursor : public GameInitWorld {
protected:
    void SetUp() override {
        GameInitWorld::SetUp();
        engineSettings().mouseHelp = 1;
        gCity = city();
        savedCast_ = pickHooks().castViews;
        pickHooks().castViews = castDown;
        savedHooks_ = sceneHandleHooks();
        registerRenderInstanceNodes();
        std::snprintf(gLine, sizeof gLine, "(never written)");
        resourceRefHooks().createRenderInstance = [](const ResourceRef& parent, const ResourceRef&,
                                                     const char* name) -> ResourceNode* {
            return std::string(name) == "r_text2" ? createRenderInstanceNode(parent, ResourceRef(), name) : nullptr;
        };
        sceneHandleHooks().makeTextBuffer = [](NodePayload*, int, std::uint32_t, float, std::uint32_t) { return gLine; };
        sceneHandleHooks().textBuffer = [](NodePayload*, int* capacity) {
            *capacity = kCursorTextSize;
            return gLine;
        };
    }
    void TearDown() override {
        pickHooks().castViews = savedCast_;
        sceneHandleHooks() = savedHooks_;
        resourceRefHooks().createRenderInstance = nullptr;
        resourceEngine().setNodeMaker(U_IRENDER, nullptr);
        gCity.release();
        GameInitWorld::TearDown();
    }

    CursorInstance* cursor() const {
        auto* n = dynamic_cast<GameInstanceNode*>(childNamed("cursor"));
        return n ? static_cast<CursorInstance*>(n->payload.nativeInstance) : nullptr;
    }
    // Mouse steps of a pixel, a frame each, toward x until the cursor rests within 0.03 of it
    // (the cursor runs on a little after a step: the mouse's speed is read a frame late).
    static void moveMouseTo(const CursorInstance* c, float x) {
        for (int round = 0; round < 5 && std::fabs(c->position.x - x) > 0.03f; ++round) {
            for (int i = 0; i < 400 && std::fabs(c->position.x - x) > 0.03f; ++i) {
                pushMouseMotion(c->position.x < x ? 1 : -1, 0);
                frames(1);
            }
            frames(5);
        }
    }
    static std::string line() { return gLine; }

private:
    int (*savedCast_)(float, float, const PickOutputs&) = nullptr;
    SceneHandleHooks savedHooks_;
};

TEST_F(GameInitCursor, TheMouseMovesTheCursorOverTheCarAndItsLineNamesTheCarsBody) {
    GameWorld& world = gameWorld();
    world.beginRun();
    frames(60);
    CursorInstance* c = cursor();
    ASSERT_NE(c, nullptr) << "GameInit made no cursor under the city";
    ASSERT_NE(c->controller.node(), nullptr) << "the player moves it";
    EXPECT_EQ(c->parent.node(), gCity.node()) << "its texts are the city's";
    ASSERT_NE(c->info.node(), nullptr) << "the information line";
    EXPECT_EQ(line(), "?") << "the middle of the view: the ground's own faces, no node";
    EXPECT_EQ(c->position.x, 0.0f) << "the mouse has not moved";

    moveMouseTo(c, 0.5f);
    ASSERT_NEAR(c->position.x, 0.5f, 0.03f) << "the mouse moved the cursor";
    ResourceRef hovered;
    ASSERT_NE(world.getInfo(c->ref, kInfoCursorHovered, &hovered), 0) << "something is under the cursor";
    CarInstance* car = carOf(hovered);
    if (!car && hovered.node() && hovered.node()->parent()) {
        ResourceRef holder;
        holder.set(hovered.node()->parent());
        car = carOf(holder);  // one of its parts
    }
    ASSERT_NE(car, nullptr) << "the car or one of its parts";
    EXPECT_NE(line(), "?") << "the car's body has a node to name";
    const RigidBody* body = c->hoveredNode.owner<RigidBody>();
    ASSERT_NE(body, nullptr);
    // The physics node its object made for the body it picked.
    const ResourceNode* n = body->node.node();
    for (ResourceNode* k = hovered.node()->firstChild(); k && !n; k = k->nextSibling())
        if (auto* p = dynamic_cast<PhysicsInstanceNode*>(k); p && p->payload.getBody() == body) n = k;
    ASSERT_NE(n, nullptr);
    const BoundVolume& b = n->asInstance()->bound;
    const double r = b.mode == kBoundSphere ? b.v[3]
                     : b.mode == kBoundBox  ? std::sqrt(static_cast<double>(b.v[3] * b.v[3] + b.v[4] * b.v[4] + b.v[5] * b.v[5]))
                                            : 0.0;
    char expected[160];
    std::snprintf(expected, sizeof expected, "%s (%08X) detail:%.3f (R=%.3f) mat:", n->alias ? n->alias : "", n->id,
                  static_cast<double>(n->detail), r);
    EXPECT_EQ(line().rfind(expected, 0), 0u) << line() << "\nnot the line of " << expected;

    moveMouseTo(c, 0.0f);
    EXPECT_EQ(line(), "?") << "back over the ground";
    EXPECT_FALSE(world.quit);
    EXPECT_EQ(readWholeFile("error.log"), "");
}

}  // namespace
