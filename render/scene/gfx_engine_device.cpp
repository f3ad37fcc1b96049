/*
 * Opens the main window, makes a GPU system and device on it, and carries each frame from begin to
 * present, with mode listing, gamma and screen capture on the side. Create must succeed before
 * anything is drawn; without a device the frame operations do nothing or return a failure value.
 * The recorded width, height and depth feed both device creation and the reset inside BeginFrame,
 * so a mode change waits there. The message handler and the object share the window through one
 * file-level pointer, which tells teardown whether the window still exists.
 */
#include "render/scene/gfx_engine_device.h"

#include "framework/config_settings.h"
#include "platform/os/os.h"
#include "platform/window/window.h"
#include "runtime/core/error.h"
#include "runtime/core/format.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Equals window_ while the window lives. The message handler is a plain function without an
// object, so it works through this pointer.
Window* g_window = nullptr;

// The window's procedure. A close request ends the main loop; the window itself stays until the
// device made on it is gone at shutdown, since the device draws into it until then. A window the
// system destroyed is gone, and ends the loop too.
void dispatch(const OsMessage& m) {
    switch (m.id) {
    case kWindowMsgClose:
        osPostQuit();
        return;
    case kWindowMsgDestroy:
        // Clearing the pointer is what lets Destroy see that this window is already gone.
        g_window = nullptr;
        osPostQuit();
        return;
    default:
        if (g_window) windowDefaultProc(g_window, m);
    }
}

}  // namespace

GfxDevice::~GfxDevice() { Destroy(); }

// Calling it again tears down the old window and device first. A failure at any step leaves no
// window, system or device behind, though the requested mode stays recorded.
bool GfxDevice::Create(int width, int height, int depth, bool windowed) {
    Destroy();
    width_ = width;
    height_ = height;
    depth_ = depth;
    windowed_ = windowed;
    window_ = windowCreate(mainWindowTitle(), 5, 5, width, height, windowed ? 0u : kWindowBorderless);
    if (!window_) {
        diagPrintf("Video: no window (%s)", windowLastError());
        osErrorBox(mainWindowTitle(), "Create hw 3d device FAILED");
        return false;
    }
    g_window = window_;
    osSetMessageHandler(dispatch);
    windowFocus(window_);

    GpuSystemOptions options;
    system_ = gpuCreateSystem(options);
    if (system_) {
        // Needs only the system, so the list is filled before the device exists.
        listModes();
        GpuPresentParameters pp;
        pp.windowed = windowed;
        // In a window the requested size shapes only the window and the back buffer gets 0 x 0;
        // full screen passes the size on.
        pp.backBufferWidth = windowed ? 0u : static_cast<std::uint32_t>(width);
        pp.backBufferHeight = windowed ? 0u : static_cast<std::uint32_t>(height);
        // Only 16 selects the 16-bit format; any other depth, 24 for example, gets the 32-bit one.
        pp.backBufferFormat = depth == 16 ? kGpuFmtR5G6B5 : kGpuFmtX8R8G8B8;
        pp.swapEffect = windowed ? kGpuSwapDiscard : kGpuSwapFlip;
        pp.presentationInterval = windowed ? kGpuPresentIntervalImmediate : kGpuPresentIntervalDefault;
        pp.enableAutoDepthStencil = true;
        pp.autoDepthStencilFormat = kGpuFmtD24S8;
        GpuResult r = system_->CreateDevice(0, kGpuDevHal, window_, kGpuCreateMixedVertexProcessing | kGpuCreateMultithreaded,
                                            &pp, &device_);
        // Falls back to software vertex processing when the mixed kind is refused; the error text
        // printed below then belongs to this second try.
        if (gpuFailed(r))
            r = system_->CreateDevice(0, kGpuDevHal, window_, kGpuCreateSoftwareVertexProcessing | kGpuCreateMultithreaded,
                                      &pp, &device_);
        if (gpuFailed(r)) device_ = nullptr;
    }
    if (!device_) {
        diagPrintf("Video: no device (%s)", gpuLastError());
        osErrorBox(mainWindowTitle(), "Create hw 3d device FAILED");
        Destroy();
        return false;
    }
    // No ramp has been sent to the new device, so a gamma setting of 1 sends none and any other
    // value is sent by the first BeginFrame.
    appliedGamma_ = 1.0f;
    Clear(true, true, 0xFF000000u);
    return true;
}

// Releases in reverse order of creation: device, system, then window. Every pointer is nulled, so
// a second call, such as the destructor's after a failed Create, finds nothing to release.
void GfxDevice::Destroy() {
    if (device_) device_->Release();
    device_ = nullptr;
    if (system_) system_->Release();
    system_ = nullptr;
    modes_.clear();
    if (window_) {
        // A window the system destroyed already is only forgotten.
        Window* w = window_ == g_window ? window_ : nullptr;
        window_ = nullptr;
        g_window = nullptr;
        windowDestroy(w);
    }
}

void GfxDevice::listModes() {
    modes_.clear();
    const struct {
        GpuFormat format;
        int depth;
    } kinds[] = {{kGpuFmtX8R8G8B8, 32}, {kGpuFmtR5G6B5, 16}};
    for (const auto& k : kinds) {
        std::uint32_t n = system_->GetAdapterModeCount(0, k.format);
        for (std::uint32_t i = 0; i < n; ++i) {
            GpuDisplayMode m;
            if (gpuFailed(system_->EnumAdapterModes(0, k.format, i, &m))) continue;
            GfxDisplayMode mode{static_cast<int>(m.width), static_cast<int>(m.height), k.depth};
            auto same = [&](const GfxDisplayMode& o) {
                return o.width == mode.width && o.height == mode.height && o.depth == mode.depth;
            };
            // Entries that agree in width, height and depth merge into one, since nothing else
            // about a mode is kept.
            if (std::none_of(modes_.begin(), modes_.end(), same)) modes_.push_back(mode);
        }
    }
    // The sorted position is the index that FindCurrentMode returns and FormatModeText takes; 800
    // x 600 x 16 comes just before 800 x 600 x 32.
    std::sort(modes_.begin(), modes_.end(), [](const GfxDisplayMode& a, const GfxDisplayMode& b) {
        if (a.width != b.width) return a.width < b.width;
        if (a.height != b.height) return a.height < b.height;
        return a.depth < b.depth;
    });
}

GpuResult GfxDevice::Present() { return device_ ? device_->Present() : kGpuErrInvalidCall; }

void GfxDevice::applyGamma() {
    float gamma = engineSettings().gamma;
    if (gamma == appliedGamma_) return;
    appliedGamma_ = gamma;
    GpuGammaRamp ramp;
    for (int i = 0; i < 256; ++i) {
        // Maps 0..255 to 0..65535 along a power curve. With gamma 2, entry 128 is (128/255)^2 *
        // 65535, stored as 16512; a gamma above 1 darkens the middle and leaves both ends in
        // place.
        double v = std::pow(static_cast<double>(i) / 255.0, static_cast<double>(gamma)) * 65535.0;
        auto e = static_cast<std::uint16_t>(std::min(65535.0, std::floor(v)));
        ramp.red[i] = ramp.green[i] = ramp.blue[i] = e;
    }
    device_->SetGammaRamp(0, &ramp);
}

// EndFrame belongs only after a result of 1, because on 0 no scene was begun.
int GfxDevice::BeginFrame() {
    if (!device_) return 0;
    applyGamma();
    GpuResult level = device_->TestCooperativeLevel();
    if (level == kGpuErrDeviceLost) return 0;
    // The device can be reset now, and the reset takes the mode recorded by Create or ChangeMode.
    // If it fails, this frame is skipped and the next call checks the level again.
    if (level == kGpuErrDeviceNotReset) {
        GpuPresentParameters pp;
        pp.windowed = windowed_;
        pp.backBufferWidth = windowed_ ? 0u : static_cast<std::uint32_t>(width_);
        pp.backBufferHeight = windowed_ ? 0u : static_cast<std::uint32_t>(height_);
        pp.backBufferFormat = depth_ == 16 ? kGpuFmtR5G6B5 : kGpuFmtX8R8G8B8;
        pp.enableAutoDepthStencil = true;
        pp.autoDepthStencilFormat = kGpuFmtD24S8;
        if (gpuFailed(device_->Reset(&pp))) return 0;
    }
    return gpuFailed(device_->BeginScene()) ? 0 : 1;
}

void GfxDevice::EndFrame() {
    if (device_) device_->EndScene();
}

void GfxDevice::Clear(bool target, bool depth, std::uint32_t colour) {
    if (!device_) return;
    std::uint32_t flags = (target ? kGpuClearTarget : 0u) | (depth ? kGpuClearZBuffer : 0u);
    // Depth 0.99999, as the engine always cleared it.
    if (flags) device_->Clear(0, nullptr, flags, colour, 0.99999f, 0);
}

void GfxDevice::GetViewportSize(int* width, int* height) const {
    // Starts as 0 x 0, which is what the caller gets without a device.
    GpuViewport vp{0, 0, 0, 0, 0.0f, 1.0f};
    if (device_) device_->GetViewport(&vp);
    *width = static_cast<int>(vp.width);
    *height = static_cast<int>(vp.height);
}

int GfxDevice::FindCurrentMode() const {
    for (std::size_t i = 0; i < modes_.size(); ++i)
        if (modes_[i].width == width_ && modes_[i].height == height_ && modes_[i].depth == depth_) return static_cast<int>(i);
    // Also the answer when no entry matches or the list is empty, so 0 does not prove that the
    // first mode is current.
    return 0;
}

// The buffer needs room for 256 characters. A valid index gives text such as "1024 768 32" and 1;
// a bad one gives an empty string and 0.
int GfxDevice::FormatModeText(int index, char* out) const {
    if (index < 0 || index >= DisplayModeCount()) {
        out[0] = '\0';
        return 0;
    }
    const GfxDisplayMode& m = modes_[static_cast<std::size_t>(index)];
    formatTextN(out, 256, "%d %d %d", m.width, m.height, m.depth);
    return 1;
}

// Makes no device call, yet FindCurrentMode searches for the new values at once.
void GfxDevice::ChangeMode(int width, int height, int depth) {
    if (width == width_ && height == height_ && depth == depth_) return;
    width_ = width;
    height_ = height;
    depth_ = depth;
}

// The three outputs are written only on success.
bool GfxDevice::CaptureFrontBuffer(std::vector<std::uint32_t>* pixels, int* width, int* height) {
    if (!device_) return false;
    GpuDisplayMode mode;
    if (gpuFailed(device_->GetDisplayMode(&mode))) return false;
    int w = 0, h = 0;
    if (windowed_) GetViewportSize(&w, &h);
    else {
        w = static_cast<int>(mode.width);
        h = static_cast<int>(mode.height);
    }
    GpuSurface* surface = nullptr;
    if (w <= 0 || h <= 0 ||
        gpuFailed(device_->CreateOffscreenPlainSurface(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h),
                                                       kGpuFmtA8R8G8B8, kGpuPoolScratch, &surface)))
        return false;
    bool ok = false;
    GpuLockedRect locked;
    // The lock is tried only after the read succeeded, so the surface is never left locked on
    // failure.
    if (!gpuFailed(device_->GetFrontBufferData(surface)) && !gpuFailed(surface->LockRect(&locked, nullptr, kGpuLockReadOnly))) {
        pixels->resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
        for (int y = 0; y < h; ++y) {
            // Rows are copied one at a time because the pitch may exceed the width times 4. With
            // width 100 and pitch 512, row 2 is read from byte 1024 and written at pixel 200.
            const auto* row = static_cast<const std::uint8_t*>(locked.bits) + static_cast<std::ptrdiff_t>(y) * locked.pitch;
            std::memcpy(pixels->data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(w), row,
                        static_cast<std::size_t>(w) * 4);
        }
        surface->UnlockRect();
        *width = w;
        *height = h;
        ok = true;
    }
    // Reached whether or not the copy worked, so the surface does not leak.
    surface->Release();
    return ok;
}
