// Light flares: in a view's queue pass every visible light of a light group whose definition has a
// lens-flare block fills a flare source (where its glow comes from, its colour, how it faces the
// camera, its occlusion query, whose point it draws so that later frames know whether it is
// hidden); each group's flare record, filled from the definition once a frame, then draws its
// sources through the lens-flare drawer.
#pragma once

#include "render/device/drawers/drawers.h"

#include <vector>

class RenderView;
class C3DLow;
class RenderLightPayload;

// The frame's flare records and their sources (glow points), kept between views.
struct FrameFlares {
    std::vector<LensFlareMaterial> records;
    std::vector<FlareSource> sources;
    Vector3 eye{0, 0, 0};  // device units
};
FrameFlares& frameFlares();

// A record of the light definition's lens-flare values; enabled when its texture resolves to a
// device texture.
LensFlareMaterial flareRecordOf(const RenderLightPayload& def, bool directional);

// Collects the sources inside the occlusion-query bracket (the caller opens and closes it).
void collectLightFlares(RenderView& view);
// Each enabled record's glows, rays and flares.
void drawLightFlares(C3DLow* device);
