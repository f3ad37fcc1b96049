// One frame of the scene engine.
#include "render/scene/gfx_engine.h"

#include "framework/script_api/engine_values.h"
#include "render/device/c3dlow.h"
#include "render/scene/batches/render_technique.h"
#include "render/scene/meshes/instance_pool.h"
#include "render/scene/meshes/part_registry.h"
#include "render/scene/meshes/texture_resource.h"
#include "render/scene/video_texture.h"
#include "render/scene/views/angular_occlusion.h"
#include "render/scene/views/viewport_root.h"
#include "resources/typed/texture_node.h"
#include "resources/resource_node.h"

namespace {

constexpr std::uint32_t kOpaque = 0xFF000000u;

}  // namespace

void GfxEngine::renderFrame() {
    if (AngularOcclusion* o = angularOcclusion()) o->occluders = o->occludees = o->hidden = 0;
    RenderTechnique::walk();
    // The environment map is fetched every frame, so that it loads and stays loaded while it is
    // the global one, and it is the device's environment texture once its texture is there.
    if (device_) {
        device_->SetEnvironmentTexture(nullptr);
        auto* payload = dynamic_cast<TexturePayload*>(envMap_.fetch(kUseLoadNow, 1.0f, 0.0f, 10.0f));
        auto* resource = payload ? dynamic_cast<TextureResource*>(payload->resource) : nullptr;
        if (resource && resource->texture()) device_->SetEnvironmentTexture(resource->texture());
    }

    // The frame that the previous call finished is shown now, unless a view asked to skip it.
    if (!skipPresent && hasDevice()) {
        device_->Present();
        ++framesPresented_;
    }
    skipPresent = 0;
    deleteRoots(true);

    if (!hasDevice() || !device_->BeginFrame()) return;
    // A movie into a texture is drawn behind everything, right after the frame begins; else the
    // background is the current fog colour rather than what the buffer held before.
    if (movieInTexture()) VideoTexture::drawQuad();
    else
        device_->Clear(true, true, static_cast<std::uint32_t>(engineValues().fogColour) | kOpaque);
    for (ListLink* l = inactiveRoots.first(); l; l = l->next()) static_cast<ViewportRoot*>(l)->dropDeadViews();
    for (ListLink* l = activeRoots.first(); l; l = l->next()) static_cast<ViewportRoot*>(l)->render();
    // Views leave the device viewport theirs; the rest of the frame (and the next frame's clear)
    // covers the whole target.
    if (!activeRoots.isEmpty()) {
        int width = 0, height = 0;
        device_->GetViewportSize(&width, &height);
        device_->SetViewport(ViewportRect{0, 0, width, height});
    }
    processResourceLinks();
    device_->EndFrame();
    ++framesDrawn_;
    // New mesh parts get their device buffers once the frame is drawn.
    sceneFrameParity() ^= 1;
    flushStaticParts();
    flushInstancePools();
    flushDynamicParts();
}

bool GfxEngine::movieInWindow() {
    if (!VideoTexture::isPlayingInWindow()) return false;
    VideoTexture::serve();
    return true;
}

bool GfxEngine::movieInTexture() { return VideoTexture::isPlaying() && !VideoTexture::isPlayingInWindow(); }
