/*
 * Resets a pick's outputs to their no-hit values, then passes the screen point to the installed
 * hook and turns its answer into 1 or 0.
 */
#include "framework/world/picking.h"

PickHooks& pickHooks() {
    static PickHooks hooks;
    return hooks;
}

int pickWorldFromScreen(const float* screen, const PickOutputs& out) {
    if (out.object) out.object->release();
    if (out.body) out.body->unlink();
    if (out.point) *out.point = Vector3{};
    if (out.normal) *out.normal = Vector3{};
    if (out.fraction) *out.fraction = 0.0f;
    if (out.material) *out.material = 0;
    if (out.triangle) *out.triangle = -1;
    // Tested after the reset, so a null screen or an absent hook still leaves no-hit values.
    if (!screen || !pickHooks().castViews) return 0;
    return pickHooks().castViews(screen[0], screen[1], out) ? 1 : 0;
}

int pickWorldFromScreen(const float* screen, ResourceRef* outObject, CountedLink* outBody, Vector3* outPoint,
                        Vector3* outNormal, std::int32_t* outTriangle, float* outFraction, Vector3* outFar,
                        Vector3* outNear, std::int32_t* outMaterial) {
    // Filled by position: the order must match PickOutputs, where far precedes near; swapping them
    // would still compile.
    return pickWorldFromScreen(screen, PickOutputs{outObject, outBody, outPoint, outNormal, outTriangle, outFraction,
                                                   outFar, outNear, outMaterial});
}
