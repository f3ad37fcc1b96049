// render/device: the cameras that draw into textures for shadows.
//
// The render-to-texture camera is an orthographic camera aimed along a light's direction at a
// centre with a radius (TargetCameraAim), or along an object's vertical pole (TargetCameraPole);
// it keeps its target, a texture matrix from camera space of the main view to the target's
// coordinates, its scale, centre and pole flag, which the projecting materials read. A target pass
// (BeginTargetRender, a TargetDraw per caster, EndTargetRender) draws the casters as an opaque
// white silhouette into the target.
//
// Beside it, an atlas of 16-bit render textures with big and small entries, each drawn with a box
// fitted camera, and a hardware shadow-map pass into a colour and a depth texture with a depth
// bias and the texture matrix of the shadow. While a pass is open the device's view and projection
// differ from the kept ones; each end operation puts them back.
#pragma once

#include "runtime/math/matrix.h"

#include <cstdint>
#include <vector>

class Texture;

// An axis-aligned box: the x pair, the y pair and the z pair (first, second).
struct TargetBox {
    float x0, x1, y0, y1, z0, z1;
};

struct TargetAtlasEntry {
    std::int32_t x = 0;       // pixels
    std::int32_t width = 0;   // pixels
    std::int32_t texture = 0; // index into the atlas's textures
    Matrix44 matrix{};        // world to the entry's clip space, after AtlasEntryCamera
};

// Owns its textures, which go with it.
struct TargetAtlas {
    std::int32_t entryHeight = 0;  // also every texture's height
    std::int32_t entryCount = 0;
    TargetAtlasEntry* entries = nullptr;
    std::int32_t textureCount = 0;
    Texture** textures = nullptr;

    TargetAtlas() = default;
    ~TargetAtlas();
    TargetAtlas(const TargetAtlas&) = delete;
    TargetAtlas& operator=(const TargetAtlas&) = delete;

    std::vector<TargetAtlasEntry> entryStore;
    std::vector<Texture*> textureStore;
};

struct ShadowPass {
    Texture* colour = nullptr;
    Texture* depth = nullptr;  // none: the device's depth surface
    TargetBox box{};
    Matrix44* viewOut = nullptr;
    Matrix44* projectionOut = nullptr;
};
