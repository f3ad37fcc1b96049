// The scene engine's viewports and cameras: the two lists of viewport roots, the views in them,
// the iteration the picking walks, the point conversions and the forwarders to the device layer.
#include "render/device/c3dlow.h"
#include "render/scene/gfx_engine.h"
#include "render/scene/views/ordered_list.h"
#include "render/scene/views/render_view.h"
#include "render/scene/views/viewport_root.h"
#include "resources/resource_node.h"
#include "resources/typed/scene_nodes.h"

namespace {

// Passed to use() in createViewport, where a negative result ends the call without a root.
constexpr std::uint32_t kUseLoad = 0x80000000u;
// Radians in one degree, so 60 degrees becomes about 1.0472.
constexpr float kDegrees = 0.0174533f;

// The cast is unchecked, so it may only be given links taken from the two root lists, not links of
// the views inside a root.
ViewportRoot* rootOf(ListLink* link) { return static_cast<ViewportRoot*>(link); }

// An empty reference gives U_INVALID, so the switches below send it to their default branch
// instead of reading a null node.
int typeOf(const ResourceRef& ref) { return ref.node() ? ref.node()->type : U_INVALID; }

}  // namespace

// Roots are matched by node pointer. An empty reference is turned away first, or it would match a
// root whose own reference holds no node.
ViewportRoot* GfxEngine::findIn(const List& list, const ResourceRef& viewport) const {
    if (!viewport.node()) return nullptr;
    for (ListLink* l = list.first(); l; l = l->next())
        if (rootOf(l)->viewportRef.node() == viewport.node()) return rootOf(l);
    return nullptr;
}

// A new root starts in the inactive list and is not shown until moveToActive takes it from there.
// A caller that already has the payload passes it in and skips the loading; otherwise a failed
// load or a payload of another type gives null and no root is made.
ViewportRoot* GfxEngine::createViewport(const ResourceRef& viewport, ViewportPayload* payload) {
    ResourceNode* node = viewport.node();
    if (!node) return nullptr;
    if (!payload) {
        if (node->type != U_IGAME) node->setRequestedDetail(1.0f);
        if (node->use(kUseLoad, 0.0f, 0.0f) < 0) return nullptr;
        payload = dynamic_cast<ViewportPayload*>(node->getPayload(1.0f));
        if (!payload) return nullptr;
    }
    auto* root = new ViewportRoot(viewport, payload);
    inactiveRoots.append(root);
    return root;
}

void GfxEngine::showViewport(const ResourceRef& viewport, std::uint32_t priority, int) {
    if (typeOf(viewport) == U_VIEWPORT) moveToActive(viewport, priority);
}

// Only an inactive root takes the new priority. One that is already active is returned as it
// stands, with its old priority and its old place in the list.
ViewportRoot* GfxEngine::moveToActive(const ResourceRef& viewport, std::uint32_t priority) {
    if (ViewportRoot* root = findIn(inactiveRoots, viewport)) {
        // The priority goes in before the insertion because the ordering test below reads it from
        // the root, and the root leaves the inactive list before it is linked into the active one.
        root->setPriority(priority);
        root->detach();
        root->updateRect();
        root->markActivated();
        insertOrdered(activeRoots, root, [root](ListLink* l) { return rootOf(l)->priority >= root->priority; });
        return root;
    }
    return findIn(activeRoots, viewport);
}

// The root is not destroyed but goes to the end of the inactive list, where showViewport can find
// it again. The result is 1 only for camera and microphone nodes, which are left untouched; a
// viewport gives 0 whether or not it was active.
int GfxEngine::hideViewport(const ResourceRef& viewport) {
    switch (typeOf(viewport)) {
    case U_VIEWPORT:
        if (ViewportRoot* root = findIn(activeRoots, viewport)) {
            root->resetViews();
            root->detach();
            inactiveRoots.append(root);
        }
        return 0;
    case U_SOUNDMIXER:
        // Nothing makes sound-mixer roots, so a mixer's root is never found among them.
        return 0;
    case U_TRCAMERA:
    case U_TRMICROPHONE: return 1;
    default: return 0;
    }
}

ViewportRoot* GfxEngine::findViewport(const ResourceRef& viewport) const {
    if (ViewportRoot* root = findIn(inactiveRoots, viewport)) return root;
    return findIn(activeRoots, viewport);
}

RenderView* GfxEngine::activateCamera(const ResourceRef& viewport, const ResourceRef& camera) {
    ViewportRoot* root = findIn(activeRoots, viewport);
    if (!root) root = findIn(inactiveRoots, viewport);
    return root ? root->activateCamera(camera) : nullptr;
}

// An unknown viewport is ignored, and a camera that is not found gives a null pointer, which
// delete accepts.
void GfxEngine::deactivateCamera(const ResourceRef& viewport, const ResourceRef& camera) {
    if (ViewportRoot* root = findViewport(viewport)) releaseObject(root->findCamera(camera));
}

// The result does not tell whether a view was activated: a viewport gives 0 even when it has no
// root. Only a sound mixer gives 1.
int GfxEngine::activateView(const ResourceRef& viewport, const ResourceRef& camera, std::uint32_t order, int) {
    switch (typeOf(viewport)) {
    case U_VIEWPORT:
        if (ViewportRoot* root = findViewport(viewport)) root->activateView(camera, order);
        return 0;
    case U_SOUNDMIXER: return 1;
    default: return 0;
    }
}

int GfxEngine::deactivateView(const ResourceRef& viewport, const ResourceRef& camera) {
    switch (typeOf(viewport)) {
    case U_VIEWPORT:
        if (ViewportRoot* root = findViewport(viewport)) root->deactivateView(camera);
        return 0;
    case U_SOUNDMIXER: return 1;
    default: return 0;
    }
}

void GfxEngine::releaseObject(ListLink* object) { delete object; }

// Walks the active list from its last root to its first. Null starts the walk, and null comes back
// once the first root has been passed.
ViewportRoot* GfxEngine::nextViewport(const ViewportRoot* root) const {
    ListLink* l = root ? root->prev() : activeRoots.last();
    return l ? rootOf(l) : nullptr;
}

RenderView* GfxEngine::firstCamera(const ViewportRoot* root) { return root ? root->viewBefore(nullptr) : nullptr; }

// Views are walked backwards too, but here a null view ends the walk instead of starting it again;
// firstCamera starts it.
RenderView* GfxEngine::nextCamera(const RenderView* view) {
    ListLink* l = view ? view->prev() : nullptr;
    return l ? static_cast<RenderView*>(l) : nullptr;
}

// Without a view, out keeps what it held, and since out is returned either way the caller cannot
// tell from the result.
Vector3* GfxEngine::projectPoint(const RenderView* view, Vector3* out, const Vector3& world) {
    if (view) view->project(out, world);
    return out;
}

Vector3* GfxEngine::unprojectPoint(const RenderView* view, Vector3* out, const Vector3& screen) {
    if (view) view->unproject(out, screen);
    return out;
}

void GfxEngine::setViewportRect(const ViewportRect& rect) {
    if (device_) device_->SetViewport(rect);
}

void GfxEngine::setViewMatrix(const Matrix44& view, const Matrix44* inverse) {
    if (device_) device_->SetViewMatrix(view, inverse);
}

void GfxEngine::setFarPlane(float far) {
    if (device_) device_->SetFarPlane(far);
}

void GfxEngine::setNearPlane(float near) {
    if (device_) device_->SetNearPlane(near);
}

// The device takes the angle in radians while callers give degrees; the aspect passes through
// unchanged.
void GfxEngine::setPerspectiveDegrees(float fovDegrees, float aspect) {
    if (device_) device_->SetPerspective(fovDegrees * kDegrees, aspect);
}

// Roots whose viewport node died go, inactive ones first; at shutdown every root goes.
void GfxEngine::deleteRoots(bool deadOnly) {
    for (List* list : {&inactiveRoots, &activeRoots})
        for (ListLink* l = list->first(); l;) {
            // The next link is read before the root is deleted, because the link is part of the
            // root and goes with it.
            ListLink* next = l->next();
            if (!deadOnly || rootOf(l)->isDead()) delete rootOf(l);
            l = next;
        }
}
