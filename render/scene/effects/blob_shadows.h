// Blob shadows: textured quads laid on a member's ground plane along the light set's dominant light
// direction, collected per shadow texture over a frame and drawn with sprite batches. A flat blob
// is a centre and two half axes; a pole (a base, an up vector and a half width) casts a strip from
// its foot, cut short where the pole reaches through the plane.
//
// Values are render units (metres x 10), as the render object's shadow block keeps them.
#pragma once

#include "render/device/drawers/drawers.h"
#include "runtime/math/matrix.h"


#include <vector>

// The shadow block of a render object, as the mesh technique copies it.
struct ShadowBlock {
    Vector3 vbase{0, 0, 0};
    Vector3 vup{0, 0, 0};  // unit
    float vupLength = 0.0f;
    float radius = 0.0f;
    Vector3 center{0, 0, 0};
    Vector3 diru{10, 0, 0}, dirv{0, 0, 10};
    float uv[4] = {0, 0, 0, 0};  // u, v of the first corner, then of the opposite one
};

// The plane a batch's shadow falls on: points p with p . normal = offset (render units).
struct GroundPlane {
    Vector3 normal{0, 1, 0};
    float offset = 0.0f;
};

inline constexpr std::uint32_t kBlobColour = 0xFFFF0000u;

class MeshTechnique;
// The shadow block the technique copied from its render object.
ShadowBlock shadowBlockOf(const MeshTechnique& technique);

// The quad of a member with world matrix W, light direction L (unit) and its ground plane; flat
// with the shadow block's centre and axes, else from its pole. False when L runs along the plane.
bool buildBlobQuad(const Matrix44& world, const ShadowBlock& shadow, bool flat, const Vector3& light,
                   const GroundPlane& plane, SpriteQuad* out);

// The frame's quads by shadow texture.
struct BlobQuadList {
    SpriteMaterial material;
    std::vector<SpriteQuad> quads;
};

void clearBlobQuads();
// Appends the quad to the entry of its texture (a new entry for a new texture).
void addBlobQuad(Texture* texture, const SpriteQuad& quad);
const std::vector<BlobQuadList>& blobQuadLists();
// Each entry with quads through one sprite batch.
void drawBlobQuads();

class LightSet;
class MemberSet;
class RenderView;

// The light direction that dominates over the set's bound (unit, render units): directional lights
// with weight 1, each point and spot light reaching the set by its attenuation at the distance
// (a spot only towards where it shines), all scaled by their diffuse colour's length; previous
// when they sum to zero.
Vector3 dominantLight(const LightSet& set, const MemberSet& viewLights, const Vector3& previous);
// The blob quads of the set's members (pre-lit first, then plain) that have a shadow texture and a
// blob or pole shadow block, along light.
void buildSetBlobQuads(const LightSet& set, const Vector3& light);
