// Screen picking through the scene engine's viewports and views into the physics world: a camera
// at the origin looking along -z at a crate (a box body) in front of a wall (a game object's own
// faces, material 7) on the right; and against the pixels a drawn scene shows.
#include "framework/world/picking.h"
#include "physics/physics_world.h"
#include "render/scene/views/scene_world_fixture.h"
#include "render/scene/views/viewport_root.h"
#include "tools/physics_scenes.h"

#include <cmath>

namespace {

constexpr float kTol = 1e-3f;

::testing::AssertionResult isNear(const Vector3& v, float x, float y, float z, float tol = kTol) {
    if (std::fabs(v.x - x) <= tol && std::fabs(v.y - y) <= tol && std::fabs(v.z - z) <= tol)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << v.x << ", " << v.y << ", " << v.z << ") is not (" << x << ", " << y
                                         << ", " << z << ")";
}

// Everything a pick writes, with markers that show what it left alone.
struct Pick {
    ResourceRef object;
    CountedLink body;
    Vector3 point{9, 9, 9}, normal{9, 9, 9}, farPoint{7, 7, 7}, nearPoint{7, 7, 7};
    std::int32_t triangle = 9, material = 9;
    float fraction = 9.0f;

    int at(float sx, float sy) {
        const float screen[2] = {sx, sy};
        return pickWorldFromScreen(screen, &object, &body, &point, &normal, &triangle, &fraction, &farPoint,
                                   &nearPoint, &material);
    }
    // The hit lies on the segment that was cast, at the fraction from its near end.
    void expectOnSegment(const Vector3& world) const {
        EXPECT_NEAR(world.x, nearPoint.x + fraction * (farPoint.x - nearPoint.x), kTol);
        EXPECT_NEAR(world.y, nearPoint.y + fraction * (farPoint.y - nearPoint.y), kTol);
        EXPECT_NEAR(world.z, nearPoint.z + fraction * (farPoint.z - nearPoint.z), kTol);
    }
};

// The game objects, bodies and world node the picks see: a world that is the root of its world tree.
void startPickWorld(scene::Scene& s) {
    registerGameObjectNodes();
    registerGameTypeNodes();
    registerPhysicsInstanceNodes();
    physicsWorld().init();
    s.world = createRuntimeNode(ResourceRef(), U_IGAME, RIF_INSTANCE, "world", nullptr, 0);
    s.world->setLoaded(1);
    s.world->detail = 1.0f;
    s.world->flags |= RIF_WORLDTREEROOT;
    ResourceRef self;
    self.set(s.world);
    s.world->setOwner(self);
    s.world->asInstance()->bound.initInfinite();
}
// After the scene's nodes went.
void stopPickWorld() {
    resourceEngine().setNodeMaker(U_IGAME, nullptr);
    resourceEngine().setNodeMaker(U_TGAME, nullptr);
    resourceEngine().setNodeMaker(U_IPHYSICS, nullptr);
    physicsWorld().shutdown();
}

class Picking : public SceneEngineTest {
protected:
    void SetUp() override {
        SceneEngineTest::SetUp();
        startPickWorld(s);
        crate = s.box("crate", {1, 1, 1}, 1.0f, {0, 0, -10});
        wall = s.mesh("wall", {{5, -5, -20}, {15, -5, -20}, {15, 5, -20}, {5, 5, -20}}, {0, 1, 2, 0, 2, 3}, 7);
    }
    void TearDown() override {
        SceneEngineTest::TearDown();  // the nodes go before the bodies they name
        stopPickWorld();
    }

    // A shown viewport with one camera in the world at position, drawn once so that the view has
    // its matrices and its region.
    RenderView* show(int priority, Vector3 at, float left = 0, float top = 0, float width = 1, float height = 1) {
        ResourceRef vp = viewport(priority, left, top, width, height);
        ResourceRef cam = camera(90.0f, 0.0f, at, refOf(s.world));
        RenderView* view = gfx.activateCamera(vp, cam);
        gfx.activateView(vp, cam, 0, -1);
        gfx.showViewport(vp, static_cast<std::uint32_t>(priority), 0);
        gfx.renderFrame();
        return view;
    }
    // The screen point of a pick (y down) where the view shows a world point (metres).
    static void screenOf(const RenderView* view, const Vector3& world, float* sx, float* sy) {
        Vector3 screen{};
        GfxEngine::projectPoint(view, &screen, Vector3{world.x * 10, world.y * 10, world.z * 10});
        *sx = screen.x;
        *sy = -screen.y;
    }

    scene::Scene s;
    RigidBody* crate = nullptr;
    GameInstanceNode* wall = nullptr;
};

TEST_F(Picking, TheCentreHitsTheNearestBodyAndTheSideTheWallsFace) {
    RenderView* view = show(1, {0, 0, 0});
    ASSERT_TRUE(view);
    ASSERT_EQ(view->regionRef.node(), s.world) << "the camera stands in the world";

    Pick p;
    ASSERT_EQ(p.at(0.0f, 0.0f), 1);
    EXPECT_EQ(p.object.node(), crate->owner.node());
    EXPECT_EQ(p.body.owner<RigidBody>(), crate);
    EXPECT_TRUE(isNear(p.point, 0, 0, 1)) << "the crate's front face, in its frame";
    EXPECT_TRUE(isNear(p.normal, 0, 0, 0));
    EXPECT_EQ(p.triangle, 0);
    EXPECT_EQ(p.material, 0);
    EXPECT_TRUE(isNear(p.nearPoint, 0, 0, -1)) << "the near plane, metres";
    EXPECT_TRUE(isNear(p.farPoint, 0, 0, -100, 0.01f));
    EXPECT_NEAR(p.fraction, 8.0f / 99.0f, 1e-4f) << "from the near point to the crate at z = -9";

    // Where the view shows a point of the wall's upper triangle, the wall is hit there; the link
    // to the crate from the last pick is gone.
    float sx = 0, sy = 0;
    screenOf(view, {10, 2, -20}, &sx, &sy);
    ASSERT_TRUE(std::fabs(sx) < 1 && std::fabs(sy) < 1);
    ASSERT_EQ(p.at(sx, sy), 1);
    EXPECT_EQ(p.object.node(), wall);
    EXPECT_EQ(p.body.owner<RigidBody>(), nullptr);
    EXPECT_TRUE(isNear(p.point, 10, 2, -20)) << "a face of the object itself: world point";
    EXPECT_TRUE(isNear(p.normal, 0, 0, 1));
    EXPECT_EQ(p.triangle, 1);
    EXPECT_EQ(p.material, 7);
    p.expectOnSegment(p.point);
}

TEST_F(Picking, AMissClearsTheHitAndLeavesTheSegmentOutputs) {
    ASSERT_TRUE(show(1, {0, 0, 0}, 0.0f, 0.0f, 0.5f, 1.0f));  // the left half
    Pick p;
    ASSERT_EQ(p.at(-0.5f, 0.0f), 1) << "the left half's centre sees the crate";

    struct Case {
        const char* what;
        float sx, sy;
    } cases[] = {{"nothing in the view there", -0.2f, -0.9f}, {"outside every viewport", 0.5f, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        p.farPoint = p.nearPoint = Vector3{7, 7, 7};
        EXPECT_EQ(p.at(c.sx, c.sy), 0);
        EXPECT_EQ(p.object.node(), nullptr);
        EXPECT_EQ(p.body.owner<RigidBody>(), nullptr);
        EXPECT_TRUE(isNear(p.point, 0, 0, 0));
        EXPECT_TRUE(isNear(p.normal, 0, 0, 0));
        EXPECT_EQ(p.triangle, -1);
        EXPECT_EQ(p.fraction, 0.0f);
        EXPECT_EQ(p.material, 0);
        EXPECT_TRUE(isNear(p.farPoint, 7, 7, 7));
        EXPECT_TRUE(isNear(p.nearPoint, 7, 7, 7));
    }

    // Every output may be left out.
    const float centre[2] = {-0.5f, 0.0f};
    EXPECT_EQ(pickWorldFromScreen(centre, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              1);
}

TEST_F(Picking, ThePointGoesThroughTheTopViewportThatHoldsIt) {
    // Each half looks at the crate from its own place; over the whole screen a view looks above
    // everything, and over the left half, on top of all, one more looks at the crate.
    show(3, {0.5f, 0, 0}, 0.0f, 0.0f, 0.5f, 1.0f);
    show(3, {-0.5f, 0, 0}, 0.5f, 0.0f, 0.5f, 1.0f);
    show(5, {0, 30, 0});
    show(9, {0.25f, 0, 0}, 0.0f, 0.0f, 0.5f, 1.0f);

    struct Case {
        const char* what;
        float sx;
        float cameraX;  // the camera whose view cast: the near point lies 1 m ahead of it
    } cases[] = {
        {"the left half: the top viewport there", -0.5f, 0.25f},
        {"the right half: the view above everything misses, the half below it hits", 0.5f, -0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Pick p;
        ASSERT_EQ(p.at(c.sx, 0.0f), 1);
        EXPECT_TRUE(isNear(p.nearPoint, c.cameraX, 0, -1)) << "the centre of that viewport";
        EXPECT_EQ(p.body.owner<RigidBody>(), crate);
        EXPECT_TRUE(isNear(p.point, c.cameraX, 0, 1));
    }
}

// Against what the screen shows: a red face drawn where a static box stands, read back from
// llvmpipe; the pick through every pixel that shows the face hits the box there, and through every
// pixel that shows the background hits nothing.
class PickedImage : public SceneWorldTest {
protected:
    void SetUp() override {
        SceneWorldTest::SetUp();
        startPickWorld(s);
        world = refOf(s.world);
    }
    void TearDown() override {
        SceneWorldTest::TearDown();
        stopPickWorld();
    }

    scene::Scene s;
};

bool isRed(std::uint32_t p) { return redOf(p) > 180 && greenOf(p) < 80 && blueOf(p) < 80; }
bool isFog(std::uint32_t p) {
    return std::abs(redOf(p) - 0x20) < 8 && std::abs(greenOf(p) - 0x40) < 8 && std::abs(blueOf(p) - 0x60) < 8;
}

TEST_F(PickedImage, APixelThatShowsTheFacePicksTheBoxBehindIt) {
    // The box's front face at z = -4.8, 2 m square, to the right of the view's axis.
    RigidBody* box = s.box("crate", {1.0f, 1.0f, 0.2f}, 0.0f, {1.0f, 0.5f, -5.0f});
    const ResourceRef face = renderObject(squareMesh("face.scx", prelitTexturedMaterial(0), 1.0f, 0.5f, -4.8f),
                                          plainTexture("red.dds", 0xFFFF0000u));
    ASSERT_TRUE(instanceOf(face, 0, 0, 0, "face", &world).node());
    showCamera();
    const GpuImage shown = frames(10);

    int red = 0, fog = 0;
    for (int y = 1; y < kHeight - 1; y += 3) {
        for (int x = 1; x < kWidth - 1; x += 3) {
            const std::uint32_t p = shown.at(x, y);
            // Pixels beside an edge may be either.
            bool mixed = false;
            for (auto [dx, dy] : {std::pair{-1, 0}, std::pair{1, 0}, std::pair{0, -1}, std::pair{0, 1}})
                mixed = mixed || isRed(shown.at(x + dx, y + dy)) != isRed(p);
            if (mixed || (!isRed(p) && !isFog(p))) continue;
            SCOPED_TRACE(::testing::Message() << "pixel " << x << ", " << y);
            const float screen[2] = {(static_cast<float>(x) + 0.5f) / kWidth * 2.0f - 1.0f,
                                     (static_cast<float>(y) + 0.5f) / kHeight * 2.0f - 1.0f};
            ResourceRef object;
            CountedLink body;
            Vector3 point{};
            const int hit = pickWorldFromScreen(screen, &object, &body, &point, nullptr, nullptr, nullptr, nullptr,
                                                nullptr, nullptr);
            if (isRed(p)) {
                ++red;
                ASSERT_EQ(hit, 1);
                EXPECT_EQ(object.node(), box->owner.node());
                EXPECT_EQ(body.owner<RigidBody>(), box);
                EXPECT_NEAR(point.z, 0.2f, 1e-3f) << "on the front face, in the box's frame";
                EXPECT_LE(std::fabs(point.x), 1.0f + 1e-3f);
                EXPECT_LE(std::fabs(point.y), 1.0f + 1e-3f);
            } else {
                ++fog;
                EXPECT_EQ(hit, 0);
                EXPECT_EQ(object.node(), nullptr);
            }
        }
    }
    EXPECT_GT(red, 20) << "the face was drawn";
    EXPECT_GT(fog, 50);
}

}  // namespace
