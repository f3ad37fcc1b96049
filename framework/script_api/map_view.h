// What the on-screen map (the Navigator natives) asks of the scene engine: the view a viewport's
// map is drawn through and the point conversions through it. The scene installs the hooks when it
// starts; until then the map camera still follows its object but the map symbols stay where they
// are.
#pragma once

#include "runtime/math/vector.h"

class RenderView;
class ResourceRef;

struct MapViewHooks {
    // The first camera view of the viewport's root; null without one.
    const RenderView* (*firstView)(const ResourceRef& viewport) = nullptr;
    // World (render units) to screen (-1..1, depth 0..1) through the view, and back.
    Vector3 (*project)(const RenderView* view, const Vector3& world) = nullptr;
    Vector3 (*unproject)(const RenderView* view, const Vector3& screen) = nullptr;
};
MapViewHooks& mapViewHooks();

// Navigator::clampToScreen: the point (render units) moved onto the map's border, toward where it
// lies, when its screen point is outside x in [-0.9, 0.9] or y in [-0.85, 0.85].
Vector3 clampToScreen(const RenderView* view, const Vector3& point);
