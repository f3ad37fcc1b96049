// Projected shadows of light sets. For each light set the view lists for shadows the shadow pass
// takes the dominant light over the set's bound; when the set is near enough for its detail, its
// casters are drawn as silhouettes into the engine's shadow texture by a camera aimed along that
// light, and the texture is projected onto the merged geometry (roads and the like); so is each
// member's own shadow texture, by a camera along the member's pole. Blob quads come last.
//
// Values are render units (metres x 10) unless named in metres.
#pragma once

#include "runtime/math/matrix.h"

#include <cstdint>

class LightSet;
class RenderView;
class Texture;

// How much of a set's shadow detail shows from the camera (metres): 1 for an infinite bound or a
// camera at its centre, else the bound's angular size by the view's level-of-detail values,
// clamped to 0-1.
float shadowDetailFactor(const LightSet& set, const Vector3& camera, float cotHalfFov, float lodBias, float lodAmp);
// The set's shadow centre, radius words and radius from its bound, and its dominant light.
void updateShadowFrame(LightSet& set, const RenderView& view);
// The set's shadow texture and members' pole textures on the receivers when its detail is at
// least the "shadow_detail" setting, then its blob quads.
void drawShadows(LightSet& set, const RenderView& view, Texture* target);
// Every merged-geometry technique's receiving group drawn through its projecting material.
void drawMergedReceivers();
// The view's shadow pass over the sets the collection listed for shadows.
void lightSetShadowPass(RenderView& view);
