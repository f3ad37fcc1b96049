// render/device/materials: the render-to-texture camera and shadow-map state that the projecting
// materials read at every pass, as the device layer's cameras leave it.
#pragma once

#include "runtime/math/matrix.h"

class Texture;

struct MaterialShadowState {
    // The render-to-texture camera.
    Texture* cameraTarget = nullptr;
    Matrix44 cameraTextureMatrix{};  // camera space of the main view to the target's coordinates
    float cameraScale = 1.0f;
    float cameraCentre[3] = {0, 0, 0};
    bool pole = false;
    // The current atlas entry (none unless atlasCurrent): its texture and matrix.
    bool atlasCurrent = false;
    Texture* atlasTexture = nullptr;
    Matrix44 atlasEntryMatrix{};
    // The hardware shadow-map pass.
    Texture* shadowDepth = nullptr;
    Matrix44 shadowTextureMatrix{};
};

MaterialShadowState& materialShadowState();
