// Drawing a view: its queues in their fixed order, with the device-state changes and passes
// between them. A warming view draws and clears nothing.
#include "render/device/c3dlow.h"
#include "render/device/materials/material.h"
#include "render/scene/batches/lights.h"
#include "render/scene/batches/render_technique.h"
#include "render/scene/device_scene.h"
#include "render/scene/effects/debug_lines.h"
#include "render/scene/effects/light_flares.h"
#include "render/scene/effects/projected_shadows.h"
#include "render/scene/gfx_engine.h"
#include "render/scene/meshes/mesh_resource.h"
#include "render/scene/views/render_queue.h"
#include "render/scene/views/render_view.h"
#include "render/scene/views/view_collection.h"
#include "render/scene/views/viewport_root.h"

#include <algorithm>

namespace {

// The colour a view clears its target to when its clear flags ask for it.
constexpr std::uint32_t kViewClearColour = 0xFF0000FFu;
constexpr std::int32_t kProjectedLightKind = 0xFFFFFC;
// Caps both the light list handed to the device and the number of material passes tried for each
// mesh group.
constexpr int kMaxActiveLights = 8;

Matrix44 identity() {
    Matrix44 m;
    m.setIdentity();
    return m;
}

// Returned by reference so that releaseViewDrawing can null the pointer, after which the next
// projected-light pass makes the material again.
CMaterial*& projectedLightMaterial() {
    static CMaterial* material = nullptr;
    return material;
}

// The dynamic lights of the listed light sets on the device, then every merged-geometry group
// drawn once more through the projected-light material.
void projectedLightPass(RenderView& view, C3DLow* device) {
    device->SetLighting(false, false);
    CMaterial*& material = projectedLightMaterial();
    if (!material) material = device->CreateMaterial(kProjectedLightKind, nullptr, 0, 0);
    static std::vector<std::int32_t> active;
    active.clear();
    const FrameLights& f = frameLights();
    for (std::uint32_t key : f.projectedSets) {
        const LightSet* set = view.findLightSet(key);
        if (!set) continue;
        for (std::int32_t index : set->lightList) {
            if (index < 0 || index >= static_cast<std::int32_t>(f.table.size())) continue;
            const int type = static_cast<int>(f.table[static_cast<std::size_t>(index)].light.type);
            // A light shared by several sets is entered once and takes one of the eight places:
            // sets listing 2, 5 and 5, 7 give 2, 5, 7.
            if ((type == kLightKindDynamicPoint || type == kLightKindDynamicSpot) &&
                std::find(active.begin(), active.end(), index) == active.end())
                active.push_back(index);
        }
    }
    // Lights past the eighth are left out, in the order the sets were listed. The list is set even
    // when nothing is drawn below.
    device->SetActiveLights(active.data(), std::min(static_cast<int>(active.size()), kMaxActiveLights));
    if (view.objectBatches.empty() || !material) return;
    // With the identity as world matrix the merged parts are drawn at the coordinates their
    // vertices hold.
    device->SetWorldMatrix(identity());
    for (MergedGeometryTechnique* t : MergedGeometryTechnique::all()) {
        if (!t->mesh) continue;
        for (MeshGroup* g : t->mesh->groups) {
            device->BeginMaterial(material, 0);
            for (int pass = 0; pass < kMaxActiveLights; ++pass) {
                // A group is drawn through its first part alone, once per pass; SetMaterialPass
                // returning false ends the passes.
                const MeshPart* part = g->parts.empty() ? nullptr : g->parts.front();
                if (!part) continue;
                if (!device->SetMaterialPass(material, pass)) break;
                drawPartRecords(*part, device);
            }
            device->EndMaterial(material);
        }
    }
}

// The directional lights of the view, for what draws after the lit queues.
void enableDirectionalLights(const RenderView& view, C3DLow* device) {
    static std::vector<std::int32_t> list;
    list.clear();
    for (int i = 0; i < view.lights.count(); ++i) {
        const auto* l = view.lights.as<LightInstance>(i);
        // deviceIndex is -1 for a light that collectLights kept out of the frame's table, such as
        // a fake one, so there is no index to activate.
        if (l->kind() == kLightKindDirectional && !l->invisible && l->deviceIndex >= 0) list.push_back(l->deviceIndex);
    }
    device->SetActiveLights(list.data(), static_cast<int>(list.size()));
}

}  // namespace

void releaseViewDrawing() {
    if (CMaterial*& m = projectedLightMaterial()) {
        m->Delete(1);
        m = nullptr;
    }
}

ViewDrawSwitches& viewDrawSwitches() {
    static ViewDrawSwitches switches;
    return switches;
}

void RenderView::render(ViewportRoot& root) {
    GfxEngine& engine = gfxEngine();
    C3DLow* device = engine.device();
    // Leaving before the clear keeps the target as it was. The current view is nulled on this way
    // out as on the normal one.
    if (warming || !device) {
        currentView() = nullptr;
        return;
    }
    const ViewDrawSwitches& on = viewDrawSwitches();
    // The stage advances outside the switch tests, so a step that is switched off still takes its
    // number and the later queues keep theirs.
    std::uint32_t& stage = renderStage();
    ViewQueues& q = queues();

    // A clear bit counts when both the root and the view set it: 3 in the root and 1 in the view
    // give 1, hence Clear(false, true, colour).
    const std::uint32_t m = root.clearFlags & clearFlags;
    if (m) device->Clear((m & 2) != 0, (m & 1) != 0, kViewClearColour);
    q.sky.run();
    ++stage;
    if (on.worldList) q.worldSpace.run();
    ++stage;
    if (on.secondPass) q.secondPass.run();
    ++stage;
    if (on.lightSetReset) q.lightSetReset.run();
    ++stage;
    if (on.opaque) q.opaque.run();
    ++stage;
    if (on.opaque) q.dynamicLight.run();
    ++stage;
    device->SetLighting(false, false);
    q.skidmarks.run();
    // The welding queue runs twice, told apart by weldingPass: with 0 ahead of the shadow pass and
    // the sorted queues, with 1 after them.
    weldingPass() = 0;
    q.welding.run();
    engine.flushAttachments(this);
    if (on.shadows && engine.shadowMode) lightSetShadowPass(*this);
    // The listed sets are those of the view collected last, so this view must be drawn before
    // another one is collected.
    if (on.projectedLights && !frameLights().projectedSets.empty()) projectedLightPass(*this, device);
    if (on.unlitSorted) q.unlitSorted.run();
    ++stage;
    if (on.litSorted) q.litSorted.run();
    ++stage;
    device->SetLighting(false, false);
    weldingPass() = 1;
    q.welding.run();
    enableDirectionalLights(*this, device);
    device->SetLighting(false, false);
    q.particles.run();
    device->BeginOcclusionQuery();
    collectLightFlares(*this);
    device->EndOcclusionQuery();
    device->SetBlendMode(0, 1);
    drawLightFlares(device);
    device->ResetBlend();
    device->SetActiveLights(nullptr, 0);
    q.alpha.run();
    engine.applyAttachments(this);
    device->SetWorldMatrix(identity());
    DebugLine::drawAll();
    currentView() = nullptr;
}
