/*
 * Draws the shadows of a frame's light sets onto the merged receivers. For each set
 * lightSetShadowPass first refreshes the light direction and bounds, then drawShadows renders the
 * queued casters into a target texture, projects it, projects the members' own pole textures, and
 * collects blob quads. The quads of the sets are drawn together at the end. The sets share one
 * target within a pass, so each must be projected before the next set draws into it.
 */
#include "render/scene/effects/projected_shadows.h"

#include "framework/config_settings.h"
#include "render/device/c3dlow.h"
#include "render/device/materials/material.h"
#include "render/scene/batches/batch_drawable.h"
#include "render/scene/batches/lights.h"
#include "render/scene/batches/mesh_batch.h"
#include "render/scene/batches/render_technique.h"
#include "render/scene/device_scene.h"
#include "render/scene/effects/blob_shadows.h"
#include "render/scene/effects/particle_math.h"
#include "render/scene/gfx_engine.h"
#include "render/scene/meshes/mesh_resource.h"
#include "render/scene/views/render_view.h"
#include "render/scene/views/view_collection.h"

#include <algorithm>
#include <cmath>

using namespace pmath;

namespace {

constexpr std::uint32_t kBlobShadow = 0x10000;
constexpr std::uint32_t kShadowTexture = 0x20000;

Matrix44 identity() {
    Matrix44 m;
    m.setIdentity();
    return m;
}

bool hasCentre(const BoundVolume& b) { return b.mode == kBoundSphere || b.mode == kBoundBox; }

// The members' pole shadow textures, each projected by a camera along its pole. The set's lights
// go on only for a projection, so that blob quads of sets without one draw as before.
void projectPoleTextures(const MemberSet& members, const LightSet& set, C3DLow* device) {
    for (int i = 0; i < members.count(); ++i) {
        auto* b = dynamic_cast<MeshBatch*>(members.at(i));
        auto* t = b ? dynamic_cast<MeshTechnique*>(b->technique) : nullptr;
        // The masked compare wants the texture bit without the blob bit: 0x20000 passes, 0x30000
        // does not.
        if (!t || (t->flags & (kShadowTexture | kBlobShadow)) != kShadowTexture || !t->shadowDeviceTexture) continue;
        const ShadowBlock s = shadowBlockOf(*t);
        // The base is a point and the up vector a direction, so the batch's translation moves the
        // pole without tilting it.
        const Vector3 base = transformPoint(b->world, s.vbase);
        const Vector3 up = transformDirection(b->world, s.vup);
        const float baseWords[3] = {base.x, base.y, base.z}, upWords[3] = {up.x, up.y, up.z};
        const float light[3] = {set.shadowDir.x, set.shadowDir.y, set.shadowDir.z};
        if (!device->TargetCameraPole(t->shadowDeviceTexture, baseWords, upWords, s.vupLength, s.radius, light)) continue;
        set.enableLights();
        device->SetWorldMatrix(identity());
        drawMergedReceivers();
    }
}

}  // namespace

// ---- The shadow queue ----------------------------------------------------------------------------

bool ShadowQueue::begin() {
    C3DLow* device = c3dLow();
    if (items_.empty() || !device) return false;
    device->BeginTargetRender();
    return true;
}

// Repeats begin's test, so the caller may call it even when begin returned false.
void ShadowQueue::end() {
    if (C3DLow* device = c3dLow(); device && !items_.empty()) device->EndTargetRender();
}

int ShadowQueue::render() {
    C3DLow* device = c3dLow();
    const RenderView* view = currentView();
    if (!device || !view) return 0;
    int drawn = 0;
    for (BatchDrawable* d : items_.items()) {
        RenderBatch* b = d->batch;
        if (!b) continue;
        device->SetWorldMatrix(b->world);
        const LightSet* set = view->findLightSet(b->lightSetKey);
        GeometryRange range;
        if (!d->record || !d->record->vertexBuffer || !set || b->invisible || !toGeometryRange(*d->record, &range)) continue;
        // The caster's position relative to the set's centre, which updateShadowFrame must have
        // refreshed for this frame.
        const float offset[3] = {b->world.at(3, 0) - set->shadowCentre.x, b->world.at(3, 1) - set->shadowCentre.y,
                                 b->world.at(3, 2) - set->shadowCentre.z};
        // The last argument is true for the first caster really drawn in this call; skipped ones
        // do not use it up.
        device->TargetDraw(&range, offset, drawn == 0);
        ++drawn;
    }
    return drawn;
}

// ---- The pass ------------------------------------------------------------------------------------

float shadowDetailFactor(const LightSet& set, const Vector3& camera, float cotHalfFov, float lodBias, float lodAmp) {
    const BoundVolume& b = set.bound;
    if (!hasCentre(b)) return 1.0f;
    const Vector3 d = sub(camera, Vector3{b.v[0], b.v[1], b.v[2]});
    const float distance2 = dot(d, d);
    if (distance2 <= 0.0001f) return 1.0f;
    const float r = boundRadius(b);
    const float e = std::sqrt(r * r / distance2) * cotHalfFov * lodAmp + lodBias;
    return std::clamp(e, 0.0f, 1.0f);
}

// Bounds are scaled by 10 into render units, the units of the batch matrices they are compared
// with. The old shadowDir is passed to dominantLight, so it has to survive from frame to frame.
void updateShadowFrame(LightSet& set, const RenderView& view) {
    const BoundVolume& b = set.bound;
    set.shadowCentre = hasCentre(b) ? Vector3{b.v[0] * 10, b.v[1] * 10, b.v[2] * 10} : Vector3{0, 0, 0};
    set.shadowExtents = hasCentre(b) ? Vector3{b.v[3] * 10, b.v[4] * 10, b.v[5] * 10} : Vector3{0, 0, 0};
    set.shadowRadius = boundRadius(b) * 10.0f;
    set.shadowDir = dominantLight(set, view.lights, set.shadowDir);
}

void drawMergedReceivers() {
    C3DLow* device = c3dLow();
    if (!device) return;
    for (MergedGeometryTechnique* t : MergedGeometryTechnique::all()) {
        MeshGroup* g = t->mesh ? t->mesh->extraGroup : nullptr;
        CMaterial* m = g ? deviceMaterialOf(g->material) : nullptr;
        if (!m) continue;
        const int passes = device->BeginMaterial(m, 0);
        for (int pass = 0; pass < passes; ++pass) {
            // Only the first part of the extra group is drawn. An empty group skips the drawing
            // but still reaches EndMaterial, which keeps the begin and end calls paired.
            const MeshPart* part = g->parts.empty() ? nullptr : g->parts.front();
            if (!part) continue;
            device->SetMaterialPass(m, pass);
            drawPartRecords(*part, device);
        }
        device->EndMaterial(m);
    }
}

namespace {

// The casters into the target along the set's light, then the target on the receivers when
// something was drawn and the view has game objects' batches.
void renderShadowTexture(LightSet& set, const RenderView& view, Texture* target, C3DLow* device) {
    const float dir[3] = {set.shadowDir.x, set.shadowDir.y, set.shadowDir.z};
    const float centre[3] = {set.shadowCentre.x, set.shadowCentre.y, set.shadowCentre.z};
    // A camera that cannot aim (no radius) would draw into the last target it had.
    if (!target || !device->TargetCameraAim(target, dir, centre, set.shadowRadius)) return;
    int drawn = 0;
    // The queue is rendered once and then again for as long as nextPass returns true; drawn adds
    // up over the passes.
    if (set.shadowQueue.begin()) do drawn += set.shadowQueue.render();
        while (set.shadowQueue.nextPass());
    set.shadowQueue.end();
    if (!drawn || view.objectBatches.empty()) return;
    set.enableLights();
    // Rendering the casters left the last batch's matrix on the device, so it is replaced before
    // the receivers are drawn.
    device->SetWorldMatrix(identity());
    drawMergedReceivers();
}

}  // namespace

void drawShadows(LightSet& set, const RenderView& view, Texture* target) {
    C3DLow* device = c3dLow();
    if (!device) return;
    // Sets too small on screen for the shadowDetail setting lose both kinds of projected texture,
    // while their blob quads are still built.
    if (shadowDetailFactor(set, view.position, view.cotHalfFov, view.lodBias, view.lodAmp) >= engineSettings().shadowDetail) {
        renderShadowTexture(set, view, target, device);
        projectPoleTextures(set.preLit, set, device);
        projectPoleTextures(set.plain, set, device);
    }
    buildSetBlobQuads(set, set.shadowDir);
}

void lightSetShadowPass(RenderView& view) {
    C3DLow* device = c3dLow();
    if (!device) return;
    GfxEngine& engine = gfxEngine();
    // The low bit of shadowPass alternates between two textures.
    Texture* target = engine.shadowTexture(static_cast<int>(engine.shadowPass & 1));
    device->SetBlendMode(2, 1);
    // Emptied before the loop because drawShadows adds quads set by set; the single draw comes
    // after the loop, still under the blend mode set above.
    clearBlobQuads();
    for (std::uint32_t key : frameLights().shadowSets)
        if (LightSet* set = view.findLightSet(key)) {
            updateShadowFrame(*set, view);
            drawShadows(*set, view, target);
        }
    drawBlobQuads();
    device->ResetBlend();
}
