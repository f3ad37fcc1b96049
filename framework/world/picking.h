// Screen picking: what lies under a point of the screen. The point (normalized device
// coordinates, -1 to 1, y down as the cursor moves) is turned into a segment through each shown
// viewport's camera views, from the top viewport down, and cast through the physics world below
// the view's scene root; the first view with a hit answers.
//
// The framework owns the outputs and their rules; the walk over viewports and the cast need the
// scene engine and the physics world, which the scene installs as pickHooks().castViews. Without
// it nothing is ever hit.
#pragma once

#include "resources/resource_ref.h"
#include "runtime/containers/counted_list.h"
#include "runtime/math/vector.h"

#include <cstdint>

// Where a pick writes; every pointer may be null.
struct PickOutputs {
    ResourceRef* object = nullptr;  // the game object hit
    CountedLink* body = nullptr;    // the body hit; none for a hit on a game object's own faces
    Vector3* point = nullptr;       // world point, or in the hit body's frame
    Vector3* normal = nullptr;
    std::int32_t* triangle = nullptr;
    float* fraction = nullptr;     // from the near point (0) to the far point (1)
    Vector3* farPoint = nullptr;   // metres, depth 1
    Vector3* nearPoint = nullptr;  // metres, depth 0
    std::int32_t* material = nullptr;
};

struct PickHooks {
    // Casts through the views at the screen point; on the first hit fills out (the far and near
    // points with the hit's segment) and gives 1, else 0 with out as it was.
    int (*castViews)(float sx, float sy, const PickOutputs& out) = nullptr;
};
PickHooks& pickHooks();

// The outputs are cleared first (object released, body link detached, point, normal, fraction
// and material zero, triangle -1); the far and near points change only on a hit. 1 for a hit,
// else 0. screen holds two floats, x and y.
int pickWorldFromScreen(const float* screen, ResourceRef* outObject, CountedLink* outBody, Vector3* outPoint,
                        Vector3* outNormal, std::int32_t* outTriangle, float* outFraction, Vector3* outFar,
                        Vector3* outNear, std::int32_t* outMaterial);
int pickWorldFromScreen(const float* screen, const PickOutputs& out);
