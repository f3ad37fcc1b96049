/*
 * Turns a screen position into a physics ray for the views under it and reports the first hit. The
 * position is mapped into each viewport's rectangle, viewports that don't contain it are skipped,
 * and the rest try their views in turn. The first view whose ray hits ends the search, even if a
 * later view would hit something nearer.
 */
#include "render/scene/views/view_pick.h"

#include "framework/world/picking.h"
#include "physics/body/rigid_body.h"
#include "physics/physics_world.h"
#include "render/scene/gfx_engine.h"
#include "render/scene/views/render_view.h"
#include "render/scene/views/viewport_root.h"

namespace {

// Device units are metres x 10.
Vector3 toMetres(const Vector3& v) { return Vector3{v.x * 0.1f, v.y * 0.1f, v.z * 0.1f}; }

bool inScreen(float a) { return a >= -1.0f && a <= 1.0f; }  // false for NaN (a root of no size)

// Null outputs are skipped, so a caller asks only for what it needs.
void copyHit(const RayCast& hit, const Vector3& farPoint, const Vector3& nearPoint, const PickOutputs& out) {
    if (out.object) out.object->set(hit.object.node());
    if (out.body) out.body->moveTo(hit.hitBody());
    if (out.point) *out.point = hit.point;
    if (out.normal) *out.normal = hit.normal;
    if (out.triangle) *out.triangle = hit.triangle;
    if (out.fraction) *out.fraction = hit.fraction;
    if (out.material) *out.material = hit.material;
    if (out.farPoint) *out.farPoint = farPoint;
    if (out.nearPoint) *out.nearPoint = nearPoint;
}

}  // namespace

int castPickThroughViews(float sx, float sy, const PickOutputs& out) {
    const GfxEngine& gfx = gfxEngine();
    for (ViewportRoot* root = gfx.nextViewport(nullptr); root; root = gfx.nextViewport(root)) {
        const float* r = root->rect;  // left, top, width, height
        // Maps the rectangle's edges to -1 and 1. With left 0.5 and width 0.5, sx 0.5 gives (0.5 -
        // 0) / 0.5 - 1 = 0, the middle of the viewport.
        const float u = (sx - (2.0f * r[0] - 1.0f)) / r[2] - 1.0f;
        const float v = (sy - (2.0f * r[1] - 1.0f)) / r[3] - 1.0f;
        if (!inScreen(u) || !inScreen(v)) continue;
        for (RenderView* view = GfxEngine::firstCamera(root); view; view = GfxEngine::nextCamera(view)) {
            Vector3 farPoint{}, nearPoint{};
            GfxEngine::unprojectPoint(view, &farPoint, Vector3{u, -v, 1.0f});
            GfxEngine::unprojectPoint(view, &nearPoint, Vector3{u, -v, 0.0f});
            farPoint = toMetres(farPoint);
            nearPoint = toMetres(nearPoint);
            // From the far point to the eye: faces count only when the eye is in front of them.
            float fraction = 1.0f;
            if (!physicsWorld().rayCast(Segment{farPoint, nearPoint}, view->regionRef, &fraction)) continue;
            // Copied only after a successful cast, which keeps the outputs untouched on a miss.
            copyHit(rayCastRecord(), farPoint, nearPoint, out);
            return 1;
        }
    }
    return 0;
}
