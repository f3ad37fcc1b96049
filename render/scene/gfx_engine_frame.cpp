// One frame of the scene engine.
#include "render/scene/gfx_engine.h"

#include "framework/script_api/engine_values.h"
#include "render/device/c3dlow.h"
#include "resources/resource_node.h"

namespace {

constexpr std::uint32_t kOpaque = 0xFF000000u;

}  // namespace

void GfxEngine::renderFrame() {
    // The environment map is fetched every frame, so that it loads and stays loaded while it is
    // the global one; it becomes the device's environment texture once textures have theirs.
    if (device_) device_->SetEnvironmentTexture(nullptr);
    if (envMap_.node()) envMap_.fetch(kUseLoadNow, 1.0f, 0.0f, 10.0f);

    // The frame that the previous call finished is shown now, unless a view asked to skip it.
    if (!skipPresent && hasDevice()) {
        device_->Present();
        ++framesPresented_;
    }
    skipPresent = 0;

    if (!hasDevice() || !device_->BeginFrame()) return;
    // Where no viewport draws, the background is the current fog colour rather than what the
    // buffer held before.
    if (activeRoots.isEmpty())
        device_->Clear(true, true, static_cast<std::uint32_t>(engineValues().fogColour) | kOpaque);
    device_->EndFrame();
    ++framesDrawn_;
}
