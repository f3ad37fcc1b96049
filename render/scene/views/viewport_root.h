// Viewport roots: the scene engine's object for one viewport resource, a rectangle of the screen
// (fractions of the device viewport) with a priority among the viewports and the cameras that
// draw into it. Each camera shown in the viewport is a RenderView; the root keeps the active
// views, drawn every frame in ascending order, and the inactive ones, made but not drawn. Views
// are known inside a root by the id of their camera instance node; a view whose camera instance
// died goes at the root's next frame, active or not.
//
// The scene engine (gfx_engine.h) makes roots when viewport nodes load, orders the active ones by
// priority and asks each once per frame to render; roots are deleted only by the engine's frame,
// when their viewport node has died, or with the engine or the node.
#pragma once

#include "resources/resource_ref.h"
#include "runtime/containers/list.h"

#include <cstdint>

class RenderView;
class ViewportPayload;

class ViewportRoot : public ListLink {
public:
    ViewportRoot(const ResourceRef& viewport, const ViewportPayload* payload);
    ~ViewportRoot() override;
    ViewportRoot(const ViewportRoot&) = delete;
    ViewportRoot& operator=(const ViewportRoot&) = delete;

    // 0xFFFFFFFF keeps the priority.
    void setPriority(std::uint32_t value);
    std::uint32_t getPriority() const { return priority; }
    void markActivated() { clearFlags |= 1; }
    void resetViews();

    // Finds or makes the camera instance's view (inactive); null while the camera instance or its
    // definition is not ready.
    RenderView* activateCamera(const ResourceRef& camera);
    RenderView* findCamera(const ResourceRef& camera) const;
    // With null the last active view, else the active view before the given one; null at the start.
    RenderView* viewBefore(const RenderView* view) const;
    RenderView* firstView() const;
    // Moves the camera's inactive view into the active ones at order (0xFFFFFFFF keeps its order),
    // before the first active view of the same or a higher order; an active view is returned as it
    // is. Null when the root has no view of the camera.
    RenderView* activateView(const ResourceRef& camera, std::uint32_t order);
    int deactivateView(const ResourceRef& camera);
    int updateRect();
    void render();
    void dropDeadViews();

    bool isDead() const { return viewportRef.id() == 0; }

    std::uint32_t clearFlags = 0;
    std::uint32_t priority = 0;
    ResourceRef viewportRef;
    List activeViews;
    List inactiveViews;
    float rect[4] = {0, 0, 1, 1};       // left, top, width, height: fractions
    float pixelRect[4] = {0, 0, 0, 0};  // the same in pixels

private:
    void computePixelRect();
};
