// Viewports and cameras through the scene engine: roots made from viewport nodes, shown and hidden
// in priority order and walked from the top down, their pixel rectangles, the camera views inside
// them in their order with their warm-up, the camera pass (zoom, aspect, projection) and what goes
// when a viewport or camera node dies.
#include "framework/config_settings.h"
#include "framework/script_api/map_view.h"
#include "render/scene/gfx_engine.h"
#include "render/scene/instances/render_instance.h"
#include "render/scene/instances/runtime_creators.h"
#include "render/scene/views/render_view.h"
#include "render/scene/views/scene_engine_fixture.h"
#include "render/scene/views/viewport_root.h"
#include "resources/typed/render_type_nodes.h"
#include "resources/typed/scene_nodes.h"
#include "resources/typed/typed_node.h"

#include <cmath>
#include <vector>

namespace {

// Takes viewports and camera views through their life by calling the engine directly and reading
// its lists back. Creating a viewport node makes an inactive root; activateCamera adds an inactive
// view to it, activateView puts that view among the drawn ones, and showViewport does the same for
// the root. renderFrame then runs the camera pass and drops views whose camera is gone. The two
// helpers flatten the engine's lists into vectors, roots from the top down but views in drawing
// order, so the two read in opposite directions.
class Viewports : public SceneEngineTest {
protected:
    std::vector<std::uint32_t> activePriorities() const {
        std::vector<std::uint32_t> out;
        for (ViewportRoot* r = gfx.nextViewport(nullptr); r; r = gfx.nextViewport(r)) out.push_back(r->priority);
        return out;
    }

    // Reads the list itself instead of the engine's camera walk, which runs the other way. The
    // cast holds because a RenderView is its own list link.
    static std::vector<RenderView*> activeViews(const ViewportRoot* root) {
        std::vector<RenderView*> out;
        for (ListLink* l = root->activeViews.first(); l; l = l->next()) out.push_back(static_cast<RenderView*>(l));
        return out;
    }
};

TEST_F(Viewports, RootsAreShownInPriorityOrderAndWalkedFromTheTop) {
    ResourceRef a = viewport(5), b = viewport(1), c = viewport(3);
    ASSERT_TRUE(gfx.findViewport(a) && gfx.findViewport(b) && gfx.findViewport(c)) << "a viewport node makes its root";
    EXPECT_EQ(gfx.nextViewport(nullptr), nullptr) << "new roots are inactive";

    // The priority 0xFFFFFFFF keeps the one the node was created with, here 5, 1 and 3; another
    // value replaces it, as the 7 does for c further down.
    for (ResourceRef* r : {&a, &b, &c}) gfx.showViewport(*r, 0xFFFFFFFFu, 0);
    EXPECT_EQ(activePriorities(), (std::vector<std::uint32_t>{5, 3, 1})) << "drawn 1, 3, 5; walked from the top";
    EXPECT_EQ(gfx.nextViewport(nullptr), gfx.findViewport(a));

    // Showing a shown viewport again keeps its place and its priority.
    EXPECT_EQ(gfx.moveToActive(b, 9), gfx.findViewport(b));
    EXPECT_EQ(activePriorities(), (std::vector<std::uint32_t>{5, 3, 1}));

    EXPECT_EQ(gfx.hideViewport(c), 0);
    EXPECT_EQ(activePriorities(), (std::vector<std::uint32_t>{5, 1}));
    gfx.showViewport(c, 7, 0);
    EXPECT_EQ(activePriorities(), (std::vector<std::uint32_t>{7, 5, 1})) << "a new priority on the way back";

    // Only viewport nodes are shown; cameras and microphones answer 1 to a hide, others 0.
    ResourceRef cam = camera();
    gfx.showViewport(cam, 0, 0);
    EXPECT_EQ(gfx.hideViewport(cam), 0) << "a render instance is no camera type";
    ResourceRef camType = refOf(createRenderCameraNode(ResourceRef(), 0.0f, 90.0f, 1, 100, 0, 1, 0));
    EXPECT_EQ(gfx.hideViewport(camType), 1);
    EXPECT_EQ(gfx.hideViewport(ResourceRef()), 0);
}

TEST_F(Viewports, ARootsPixelRectangleAndItsViewsAspect) {
    // On the 800 x 600 window a left of 0.5 and a width of 0.5 both become 400 pixels. The
    // rectangle holds left, top, width and height, so its third entry is 400 and not the right
    // edge at 800.
    ResourceRef right = viewport(0, 0.5f, 0.0f, 0.5f, 1.0f);
    ViewportRoot* root = gfx.findViewport(right);
    ASSERT_TRUE(root);
    EXPECT_FLOAT_EQ(root->pixelRect[0], 400.0f);
    EXPECT_FLOAT_EQ(root->pixelRect[1], 0.0f);
    EXPECT_FLOAT_EQ(root->pixelRect[2], 400.0f);
    EXPECT_FLOAT_EQ(root->pixelRect[3], 600.0f);

    // The camera's ratio is height over width, the inverse of the view's aspect: 0.5 comes out as
    // 2.0.
    ResourceRef viewportAspect = camera(90.0f, 0.0f), ownAspect = camera(90.0f, 0.5f);
    RenderView* a = gfx.activateCamera(right, viewportAspect);
    RenderView* b = gfx.activateCamera(right, ownAspect);
    ASSERT_TRUE(a && b);
    gfx.activateView(right, viewportAspect, 0, -1);
    gfx.activateView(right, ownAspect, 1, -1);
    gfx.showViewport(right, 0, 0);
    // The aspects are read after a frame, since the viewport's share comes in with the camera
    // pass; for that both views are active and the root is shown.
    gfx.renderFrame();
    EXPECT_FLOAT_EQ(a->aspect, 400.0f / 600.0f) << "an aspect of 0 takes the viewport's";
    EXPECT_FLOAT_EQ(b->aspect, 2.0f) << "a camera's own aspect (width / height) wins";
}

TEST_F(Viewports, ViewsAreDrawnByOrderAndKeepTheirPlace) {
    ResourceRef vp = viewport(0);
    ResourceRef first = camera(), second = camera(), third = camera();
    for (ResourceRef* c : {&first, &second, &third}) ASSERT_TRUE(gfx.activateCamera(vp, *c));
    EXPECT_EQ(gfx.activateCamera(vp, first), gfx.findViewport(vp)->findCamera(first)) << "one view per camera";
    ViewportRoot* root = gfx.findViewport(vp);
    EXPECT_TRUE(activeViews(root).empty()) << "views are made inactive";

    // A view goes in ahead of those with an equal order: first gives v1, second (2) gives v2, v1,
    // and third (5) lands before v1, giving v2, v3, v1.
    EXPECT_EQ(gfx.activateView(vp, first, 5, -1), 0);
    gfx.activateView(vp, second, 2, -1);
    gfx.activateView(vp, third, 5, -1);
    RenderView* v1 = root->findCamera(first);
    RenderView* v2 = root->findCamera(second);
    RenderView* v3 = root->findCamera(third);
    EXPECT_EQ(activeViews(root), (std::vector<RenderView*>{v2, v3, v1})) << "orders 5, 2, 5 draw as 2, the second 5, the first 5";
    gfx.activateView(vp, second, 9, -1);
    EXPECT_EQ(v2->order, 2u) << "an active view keeps its order";

    // The camera walk goes from the last view to the first.
    std::vector<RenderView*> walked;
    for (RenderView* v = GfxEngine::firstCamera(root); v; v = GfxEngine::nextCamera(v)) walked.push_back(v);
    EXPECT_EQ(walked, (std::vector<RenderView*>{v1, v3, v2}));

    // Deactivating moves the view out of the drawn list but keeps it in the root, so findCamera
    // still returns v3. deactivateCamera below deletes the view, and v1 must not be used after it.
    gfx.deactivateView(vp, third);
    EXPECT_EQ(activeViews(root), (std::vector<RenderView*>{v2, v1}));
    gfx.deactivateView(vp, third);
    EXPECT_EQ(root->findCamera(third), v3) << "deactivating an inactive view changes nothing";

    gfx.deactivateCamera(vp, first);
    EXPECT_EQ(root->findCamera(first), nullptr) << "the view is deleted";
    EXPECT_EQ(activeViews(root), (std::vector<RenderView*>{v2}));
}

TEST_F(Viewports, AViewWhoseCameraDiedGoesAtTheNextFrame) {
    ResourceRef vp = viewport(0);
    ResourceRef active = camera(), inactive = camera();
    gfx.activateCamera(vp, active);
    gfx.activateCamera(vp, inactive);
    gfx.activateView(vp, active, 0, -1);
    gfx.showViewport(vp, 0, 0);
    ViewportRoot* root = gfx.findViewport(vp);
    delete active.node();
    delete inactive.node();
    // The death of the camera node does not touch the lists at once; the frame that follows clears
    // both the active and the inactive one.
    EXPECT_EQ(activeViews(root).size(), 1u);
    gfx.renderFrame();
    EXPECT_TRUE(activeViews(root).empty());
    EXPECT_TRUE(root->inactiveViews.isEmpty());
}

TEST_F(Viewports, AViewportWhoseNodeDiedIsGone) {
    ResourceRef vp = viewport(0);
    gfx.showViewport(vp, 0, 0);
    ResourceRef held = vp;
    delete vp.node();
    // Unlike a view, the root is gone before any frame runs, and the lookup through a second
    // reference finds nothing either. The frame at the end has to get by without a viewport.
    EXPECT_EQ(gfx.findViewport(held), nullptr);
    EXPECT_EQ(gfx.hideViewport(held), 0);
    EXPECT_EQ(gfx.nextViewport(nullptr), nullptr);
    gfx.renderFrame();
}

TEST_F(Viewports, ANewViewWarmsUpUnshownThenTakesItsBudgets) {
    ResourceRef vp = viewport(0);
    ResourceRef cam = camera();
    gfx.activateCamera(vp, cam);
    // The test sets the frame counter by hand, so activation and the first frame both happen at
    // 100 and the warm-up can be followed by number.
    frameCounter = 100;
    gfx.activateView(vp, cam, 0, -1);
    gfx.showViewport(vp, 0, 0);
    RenderView* v = gfx.findViewport(vp)->findCamera(cam);
    frameCounter = 100;
    gfx.renderFrame();
    const int shown = gfx.framesPresented();
    for (std::uint32_t frame = 101; frame <= 104; ++frame) {
        frameCounter = frame;
        gfx.renderFrame();
        EXPECT_EQ(v->instanceBudget, 1024u) << "frame " << frame;
        EXPECT_EQ(skipPresent, 1u) << "a warming view keeps its frame from being shown";
    }
    // At 105 the view has stopped warming and its budgets drop from 1024 to 16 instances and 8
    // objects. The presented count still stands still through 106 and rises with the call after
    // it.
    frameCounter = 105;
    gfx.renderFrame();
    EXPECT_EQ(v->warming, 0u);
    EXPECT_EQ(v->instanceBudget, 16u);
    EXPECT_EQ(v->objectBudget, 8u);
    frameCounter = 106;
    gfx.renderFrame();
    EXPECT_EQ(gfx.framesPresented(), shown) << "no warm-up frame is shown";
    EXPECT_EQ(skipPresent, 0u);
    gfx.renderFrame();
    EXPECT_EQ(gfx.framesPresented(), shown + 1);
}

TEST_F(Viewports, FarAndFogScaleWithTheAngleOfView) {
    ResourceRef vp = viewport(0);
    // The far plane of 100 m is 1000 device units, and 90 degrees leaves it unscaled. For 45
    // degrees, 1.5538 is the square root of tan 45 / tan 22.5 = 2.4142, and 1.2465 is the square
    // root of 1.5538.
    struct Case {
        float aov, construction, perFrame;
    } cases[] = {{90.0f, 1.0f, 1.0f}, {45.0f, 1.5538f, 1.2465f}};
    for (const Case& c : cases) {
        ResourceRef cam = camera(c.aov);
        RenderView* v = gfx.activateCamera(vp, cam);
        ASSERT_TRUE(v);
        // Dividing by the construction factor recovers the unscaled fog end. The refresh must
        // start from unscaled values again: the far plane goes from 1553.8 to 1246.5, where
        // scaling on top of the first result would give about 1937.
        const float fogEnd = v->fog.end / c.construction;
        EXPECT_NEAR(v->farPlane, 1000.0f * c.construction, 0.5f) << c.aov;
        EXPECT_TRUE(v->refreshCamera(1.0f));
        EXPECT_NEAR(v->farPlane, 1000.0f * c.perFrame, 0.5f) << c.aov;
        EXPECT_NEAR(v->fog.end, fogEnd * c.perFrame, fogEnd * 1e-3f) << c.aov;
    }
}

TEST_F(Viewports, ProjectingAndUnprojectingGivesThePointBack) {
    ResourceRef vp = viewport(0);
    ResourceRef cam = camera(60.0f, 0.0f, Vector3{1, 2, 3});
    RenderView* v = gfx.activateCamera(vp, cam);
    // No frame is drawn here, so the camera pass is run by hand to give the view its matrices
    // before anything is projected.
    ASSERT_TRUE(v && v->refreshCamera(4.0f / 3.0f));
    // The view's position is in metres, while projectPoint takes device units, ten to the metre:
    // this camera stands at (10, 20, 30) there.
    EXPECT_FLOAT_EQ(v->position.z, 3.0f);
    const Vector3 world{14.0f, 17.0f, -40.0f};  // device units, in front of the camera
    Vector3 screen{}, back{};
    GfxEngine::projectPoint(v, &screen, world);
    EXPECT_TRUE(std::fabs(screen.x) < 1 && std::fabs(screen.y) < 1 && screen.z > 0 && screen.z < 1);
    GfxEngine::unprojectPoint(v, &back, screen);
    EXPECT_NEAR(back.x, world.x, 1e-2f);
    EXPECT_NEAR(back.y, world.y, 1e-2f);
    EXPECT_NEAR(back.z, world.z, 1e-2f);
    // The camera looks along its negated back axis: the point straight ahead is the centre.
    GfxEngine::projectPoint(v, &screen, Vector3{10.0f, 20.0f, -100.0f});
    EXPECT_NEAR(screen.x, 0.0f, 1e-5f);
    EXPECT_NEAR(screen.y, 0.0f, 1e-5f);
    Vector3 untouched{7, 7, 7};
    // Without a view the output is left as it was and its address is still returned.
    EXPECT_EQ(GfxEngine::unprojectPoint(nullptr, &untouched, screen)->x, 7.0f);
}

// The map natives reach the viewport's first shown view through the installed hooks; a point far
// off to the side comes back on the border of the screen, in its direction.
TEST_F(Viewports, TheMapViewClampsAFarPointToTheBorder) {
    ResourceRef vp = viewport(0);
    ResourceRef cam = camera(60.0f, 0.0f, Vector3{1, 2, 3});
    RenderView* v = gfx.activateCamera(vp, cam);
    ASSERT_TRUE(v && v->refreshCamera(4.0f / 3.0f));
    const MapViewHooks& h = mapViewHooks();
    ASSERT_TRUE(h.firstView && h.project && h.unproject);
    EXPECT_EQ(h.firstView(vp), nullptr) << "no view is shown yet";
    // An active view is enough for the hook; the viewport itself is never shown in this test.
    gfx.activateView(vp, cam, 0, -1);
    ASSERT_EQ(h.firstView(vp), v);
    EXPECT_EQ(h.firstView(ResourceRef()), nullptr);

    struct Case {
        Vector3 world;  // device units
        bool inside;
    };
    // From the camera at (10, 20, 30) the second point lies 890 units to the side and 130 ahead,
    // so it ends on the 0.9 border. The third is further off vertically than sideways and is
    // stopped by the 0.85 one.
    const Case cases[] = {{{14.0f, 17.0f, -40.0f}, true}, {{900.0f, 20.0f, -100.0f}, false}, {{-300.0f, -800.0f, -100.0f}, false}};
    for (const Case& c : cases) {
        const Vector3 before = h.project(v, c.world);
        // clampToScreen answers with a world point, which has to be projected again before it can
        // be compared with the borders.
        const Vector3 s = h.project(v, clampToScreen(v, c.world));
        EXPECT_LE(std::fabs(s.x), 0.9f + 1e-4f);
        EXPECT_LE(std::fabs(s.y), 0.85f + 1e-4f);
        // Equal cross products put both points on one line through the screen's centre. The
        // tolerance grows with before.x, which is large for the far points.
        EXPECT_NEAR(s.x * before.y, s.y * before.x, 1e-4f * std::fabs(before.x)) << "toward the point";
        if (c.inside) EXPECT_NEAR(s.x, before.x, 1e-4f);
        else EXPECT_TRUE(std::fabs(std::fabs(s.x) - 0.9f) < 1e-3f || std::fabs(std::fabs(s.y) - 0.85f) < 1e-3f);
    }
}

TEST_F(Viewports, ATintWaitsForItsTexture) {
    // An empty reference never yields a texture, so the link is still queued after the frame and
    // the teardown runs with it pending.
    ResourceRef missing;
    gfx.addResourceLink(missing, 0xFF00FF00u, 0);
    gfx.renderFrame();
    EXPECT_FALSE(gfx.resourceLinks.isEmpty()) << "a link without its texture stays for a later frame";
}

}  // namespace
