// The scene's half of screen picking (framework/world/picking.h): the shown viewports from the top
// down, the views of each from the last drawn, a segment unprojected through each view from the
// far plane to the near one, in metres, cast through the physics world below the view's region.
#pragma once

struct PickOutputs;

// 1 at the first view whose segment hits, with out filled; 0 and out untouched when none does.
int castPickThroughViews(float sx, float sy, const PickOutputs& out);
