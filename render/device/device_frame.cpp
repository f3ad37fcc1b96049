// The frame: present, clear, begin and end, the gamma ramp, loss and reset, and the fatal path.
#include "render/device/c3dlow.h"

#include "framework/config_settings.h"
#include "platform/os/os.h"
#include "render/device/main_window.h"
#include "render/device/textures/texture.h"
#include "runtime/core/error.h"

#include <cmath>
#include <cstdio>

namespace {
float g_appliedGamma = 1.0f;
std::uint32_t g_presents = 0;

// Just below 1, so that geometry drawn at the far plane still passes the depth test.
constexpr std::uint32_t kClearDepthBits = 0x3F7FFF58u;
}  // namespace

float appliedGamma() { return g_appliedGamma; }
std::uint32_t presentCounter() { return g_presents; }

GpuResult C3DLow::Present() {
    ++g_presents;
    return device_ ? device_->Present() : kGpuErrInvalidCall;
}

void C3DLow::Clear(bool target, bool depth, std::uint32_t colour) {
    if (!device_) return;
    std::uint32_t flags = (target ? kGpuClearTarget : 0u) | (depth ? kGpuClearZBuffer : 0u);
    if (flags) device_->Clear(0, nullptr, flags, colour, gpuBitsFloat(kClearDepthBits), 0);
}

void C3DLow::ClearAll() {
    if (!device_) return;
    device_->Clear(0, nullptr, kGpuClearTarget | kGpuClearZBuffer, 0, 1.0f, 0);
    Present();
    device_->Clear(0, nullptr, kGpuClearTarget, 0, 1.0f, 0);
    Present();
    device_->Clear(0, nullptr, kGpuClearTarget, 0, 1.0f, 0);
}

void C3DLow::applyGamma() {
    float gamma = engineSettings().gamma;
    if (gamma == g_appliedGamma) return;
    g_appliedGamma = gamma;
    GpuGammaRamp ramp;
    for (int i = 0; i < 256; ++i) {
        double v = std::pow(i / 255.0, static_cast<double>(gamma)) * 65535.0;
        std::uint16_t entry = v >= 65535.0 ? 65535 : static_cast<std::uint16_t>(v);
        ramp.red[i] = ramp.green[i] = ramp.blue[i] = entry;
    }
    device_->SetGammaRamp(0, &ramp);
}

int C3DLow::BeginFrame() {
    if (!device_) return 0;
    applyGamma();
    GpuResult level = device_->TestCooperativeLevel();
    if (level == kGpuErrDeviceLost) return 0;
    bool reset = level == kGpuErrDeviceNotReset || (level == kGpuOk && resetPending_);
    if (!reset && level != kGpuOk && resetPending_) return 0;
    if (reset && !resetDevice()) return 0;
    if (!device_) return 0;  // the reset took the fatal path

    PollOcclusionQueries();
    clearOcclusionTarget();
    // A pool over its budget is worked off two releases a frame; render copies are counted down
    // up to the first that expires, which gives its texture back.
    if (textureManager_) textureManager_->TrimPool(false);
    vertexBuffers_->ReleaseLast(false);
    indexBuffers_->ReleaseLast(false);
    if (textureManager_) textureManager_->FlushRenderCopies(1);
    vertexBuffers_->RestartAppend();
    indexBuffers_->RestartAppend();

    device_->BeginScene();
    SetLighting(false, true);
    renderState(kGpuRsCullMode, cullMode_);
    renderState(kGpuRsZWriteEnable, 1);
    srcBlend_ = destBlend_ = kGpuBlendOne;
    renderState(kGpuRsSrcBlend, srcBlend_);
    renderState(kGpuRsDestBlend, destBlend_);
    blendEnabled_ = 0;
    renderState(kGpuRsAlphaBlendEnable, 0);
    renderState(kGpuRsZFunc, kGpuCmpLessEqual);

    renderTargetBound_ = false;
    sprites_ = SpriteBatchState{};
    text_.pendingVertices = text_.pendingTriangles = 0;
    blendIndices_ = nullptr;
    blendCount_ = 0;
    vertexBuffersCreated = indexBuffersCreated = texturesCreated = 0;
    return 1;
}

// Text still pending is drawn blended over the frame, without depth writes; a render texture left
// bound lets go before the scene ends.
void C3DLow::EndFrame() {
    if (text_.pendingTriangles > 0) {
        SetBlendMode(2, 1);
        ResetBlend();
    }
    if (renderTargetBound_) SetRenderTargetTexture(nullptr, nullptr);
    if (device_) device_->EndScene();
}

// The DEFAULT pool goes once per loss, however many resets the device refuses; it comes back when
// a reset succeeds. A refused reset leaves the frame skipped and the reset to the next frame.
bool C3DLow::resetDevice() {
    if (!defaultPoolReleased_) {
        OnDeviceLost();
        defaultPoolReleased_ = true;
    }
    if (gpuFailed(device_->Reset(&present_))) {
        osDebugOutput("Reset failed\n");
        return false;
    }
    resetPending_ = false;
    defaultPoolReleased_ = false;
    OnDeviceReset();
    return true;
}

void C3DLow::OnDeviceLost() {
    for (std::uint32_t i = 0; i < 8; ++i) stageTexture(i, nullptr);
    device_->SetStreamSource(0, nullptr, 0, 0);
    device_->SetIndices(nullptr);
    vertexBuffers_->ReleaseDynamic();
    indexBuffers_->ReleaseDynamic();
    for (GpuSurface*& s : drawerSurfaces_) {
        if (s) s->Release();
        s = nullptr;
    }
    drawerSurfaceCount_ = 0;
    if (textureManager_) textureManager_->BackupAll();
    ReleaseOcclusion();
    releaseKeptSurfaces();
    if (videoHooks_.lost) videoHooks_.lost();
}

void C3DLow::OnDeviceReset() {
    vertexBuffers_->RecreateDynamic();
    indexBuffers_->RecreateDynamic();
    if (textureManager_) textureManager_->RestoreAll();
    keepSurfaces();
    RestoreOcclusion();
    transform(kGpuTsProjection, projection_);
    transform(kGpuTsView, view_);
    refreshClientRect();
    const WindowRect& client = mainWindow().client;
    if (windowed_)
        SetViewport(ViewportRect{0, 0, client.right - client.left, client.bottom - client.top});
    else
        SetViewport(ViewportRect{0, 0, requestedWidth_, requestedHeight_});
    SetDefaultStates();
    if (videoHooks_.reset) videoHooks_.reset();
}

// --- The fatal path ------------------------------------------------------------------------------------
namespace {
void fatalPath(GpuResult result, const char* text) {
    if (!gpuFailed(result)) return;
    char message[128];
    std::snprintf(message, sizeof message, "The graphics device failed (error 0x%08X).",
                  static_cast<unsigned>(result));
    const char* title = mainWindow().title;
    showErrorBox(title, message);
    if (text && *text) showErrorBox(title, text);
    if (C3DLow* low = c3dLow()) {
        low->Destroy();
        low->DestroyMainWindow();
    }
}
}  // namespace

void fatalD3DError(GpuResult result) { fatalPath(result, nullptr); }
void fatalD3DErrorText(GpuResult result, const char* text) { fatalPath(result, text); }
