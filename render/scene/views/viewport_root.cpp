/*
 * Keeps the views of one viewport in two lists and draws the active ones. A view is made into the
 * inactive list, moved to its ordered place in the active list, and moved back when switched off,
 * so it can return without being loaded again. Each frame refreshes the rectangle, deletes views
 * whose camera has died, then begins and draws the active views in list order. The root owns the
 * views in both lists.
 */
#include "render/scene/views/viewport_root.h"

#include "render/scene/gfx_engine.h"
#include "render/scene/instances/render_instance.h"
#include "render/scene/views/ordered_list.h"
#include "render/scene/views/render_view.h"
#include "resources/resource_node.h"
#include "resources/typed/render_type_nodes.h"
#include "resources/typed/scene_nodes.h"

#include <algorithm>

namespace {

constexpr std::uint32_t kUseLoad = 0x80000000u;
constexpr std::uint32_t kKeep = 0xFFFFFFFFu;

RenderView* viewOf(ListLink* link) { return static_cast<RenderView*>(link); }

RenderView* findIn(const List& list, std::uint32_t id) {
    for (ListLink* l = list.first(); l; l = l->next())
        if (viewOf(l)->cameraRef.id() == id) return viewOf(l);
    return nullptr;
}

// The loop ends only because deleting a view also takes it off its list.
void destroyAll(List& list) {
    while (ListLink* l = list.first()) delete viewOf(l);
}

void destroyDead(List& list) {
    for (ListLink* l = list.first(); l;) {
        // Read before the delete, which would take the link with it.
        ListLink* next = l->next();
        if (viewOf(l)->cameraRef.id() == 0) delete viewOf(l);
        l = next;
    }
}

}  // namespace

// Without a payload the root keeps its defaults, the full screen and priority 0; a payload
// priority of -1 also leaves 0.
ViewportRoot::ViewportRoot(const ResourceRef& viewport, const ViewportPayload* payload) {
    viewportRef.set(viewport.node());
    if (payload) {
        if (payload->priority != -1) priority = static_cast<std::uint32_t>(payload->priority);
        rect[0] = payload->left;
        rect[1] = payload->top;
        rect[2] = payload->width;
        rect[3] = payload->height;
    }
    computePixelRect();
}

ViewportRoot::~ViewportRoot() {
    destroyAll(activeViews);
    destroyAll(inactiveViews);
    // The viewport node keeps the roots made from it and deletes them when it goes; it forgets
    // this one now.
    if (auto* node = dynamic_cast<ViewportNode*>(viewportRef.node())) {
        auto& roots = node->payload.roots;
        roots.erase(std::remove(roots.begin(), roots.end(), static_cast<void*>(this)), roots.end());
    }
    // Released last, because the lookup above still needs the node.
    viewportRef.release();
}

void ViewportRoot::setPriority(std::uint32_t value) {
    if (value != kKeep) priority = value;
}

// Touches the active views only, then clears the bit that markActivated sets.
void ViewportRoot::resetViews() {
    for (ListLink* l = activeViews.first(); l; l = l->next()) viewOf(l)->resetRecords();
    clearFlags &= ~1u;
}

// Despite its name it leaves a new view inactive; activateView is what gets it drawn. Every check
// that can fail comes before the view is created, so a null return leaves both lists as they were
// and the call can be repeated later.
RenderView* ViewportRoot::activateCamera(const ResourceRef& camera) {
    if (RenderView* v = findIn(inactiveViews, camera.id())) return v;
    if (RenderView* v = findIn(activeViews, camera.id())) return v;
    if (!camera.node()) return nullptr;
    auto* instance = dynamic_cast<RenderInstance*>(camera.fetch(kUseLoad, 1.0f, 0.0f, 0.0f));
    ResourceNode* definition = instance ? instance->type.node() : nullptr;
    if (!definition || definition->type != U_TRCAMERA) return nullptr;
    definition->setRequestedDetail(1.0f);
    if (definition->use(kUseLoad, 0.0f, 0.0f) < 0) return nullptr;
    auto* payload = dynamic_cast<RenderCameraPayload*>(definition->getPayload(1.0f));
    if (!payload) return nullptr;
    auto* view = new RenderView(camera, *payload);
    inactiveViews.append(view);
    return view;
}

RenderView* ViewportRoot::findCamera(const ResourceRef& camera) const {
    if (RenderView* v = findIn(activeViews, camera.id())) return v;
    return findIn(inactiveViews, camera.id());
}

// Follows the links of whichever list holds the view, so the given view must be an active one.
RenderView* ViewportRoot::viewBefore(const RenderView* view) const {
    ListLink* l = view ? view->prev() : activeViews.last();
    return l ? viewOf(l) : nullptr;
}

RenderView* ViewportRoot::firstView() const {
    ListLink* l = activeViews.first();
    return l ? viewOf(l) : nullptr;
}

RenderView* ViewportRoot::activateView(const ResourceRef& camera, std::uint32_t order) {
    RenderView* view = findIn(inactiveViews, camera.id());
    if (!view) return findIn(activeViews, camera.id());
    // The order must be set before the insertion, which compares against it, and the view must
    // leave the inactive list before it joins another. With active orders 1, 3 and 5, a new view
    // of order 3 goes between 1 and the existing 3, and so is drawn before it.
    view->setOrder(order);
    view->detach();
    view->markActivated();
    insertOrdered(activeViews, view, [view](ListLink* l) { return viewOf(l)->order >= view->order; });
    return view;
}

int ViewportRoot::deactivateView(const ResourceRef& camera) {
    if (RenderView* view = findIn(activeViews, camera.id())) {
        // Records are flushed while the view is still active; the view itself is kept for a later
        // activateView.
        view->flushRecords();
        view->detach();
        inactiveViews.append(view);
    }
    return 0;
}

// Without a device the old pixel values stay. On a 1920 by 1080 device the fractions 0.5, 0, 0.5,
// 1 become 960, 0, 960, 1080.
void ViewportRoot::computePixelRect() {
    GfxEngine& engine = gfxEngine();
    if (!engine.hasDevice()) return;
    int width = 0, height = 0;
    engine.getViewportSize(&width, &height);
    pixelRect[0] = rect[0] * static_cast<float>(width);
    pixelRect[1] = rect[1] * static_cast<float>(height);
    pixelRect[2] = rect[2] * static_cast<float>(width);
    pixelRect[3] = rect[3] * static_cast<float>(height);
}

// Reads the payload again on each call so that changes to the viewport resource take effect; if
// the payload can't be had, the last rectangle stays in use.
int ViewportRoot::updateRect() {
    if (viewportRef.node())
        if (auto* p = dynamic_cast<ViewportPayload*>(viewportRef.fetch(kUseLoad, 1.0f, 0.0f, 10.0f))) {
            rect[0] = p->left;
            rect[1] = p->top;
            rect[2] = p->width;
            rect[3] = p->height;
        }
    if (!gfxEngine().hasDevice()) return 1;
    computePixelRect();
    // The casts drop the fraction: 682.67 pixels becomes 682.
    gfxEngine().setViewportRect(ViewportRect{static_cast<std::int32_t>(pixelRect[0]), static_cast<std::int32_t>(pixelRect[1]),
                                             static_cast<std::int32_t>(pixelRect[2]), static_cast<std::int32_t>(pixelRect[3])});
    return 1;
}

void ViewportRoot::dropDeadViews() {
    destroyDead(inactiveViews);
    destroyDead(activeViews);
}

void ViewportRoot::render() {
    updateRect();
    dropDeadViews();
    // Computed after updateRect so it matches this frame's rectangle. A height of 0 gives an
    // aspect of 0 instead of a division by zero.
    const float aspect = pixelRect[3] != 0.0f ? pixelRect[2] / pixelRect[3] : 0.0f;
    // The next link is read after the view has drawn, so a view must stay in this list while it
    // renders.
    for (ListLink* l = activeViews.first(); l; l = l->next()) {
        viewOf(l)->beginFrame(aspect);
        viewOf(l)->render(*this);
    }
}
