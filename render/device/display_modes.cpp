// Adapters, the display-mode list the scripts offer, and the back-buffer and depth formats that
// creation and mode changes choose.
#include "render/device/c3dlow.h"
#include "render/device/main_window.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {
// Lists adapters and display modes and picks formats by asking the system object what the hardware
// supports. EnumDisplayModes gathers modes format by format, dropping duplicates, and sorts them;
// the lookup and text functions then work on that list by position. The two Choose functions walk
// preference lists and return the first supported format, or kGpuFmtUnknown. SetDisplayMode only
// records a new full-screen mode and requests a reset, which BeginFrame carries out later.
int depthOf(GpuFormat format) { return format == kGpuFmtA8R8G8B8 || format == kGpuFmtX8R8G8B8 ? 32 : 16; }

// Callers test this before trusting depthOf, which answers 16 for anything that is not a 32-bit
// colour format, even kGpuFmtUnknown.
bool isColourFormat(GpuFormat format) {
    return format == kGpuFmtA8R8G8B8 || format == kGpuFmtX8R8G8B8 || format == kGpuFmtR5G6B5 ||
           format == kGpuFmtX1R5G5B5;
}

// Colour depth descending, then width, then height ascending.
bool compareDisplayModes(const DisplayMode& a, const DisplayMode& b) {
    // The deeper mode comes first whatever its size, so 1024x768 at 32 bits precedes 640x480 at
    // 16.
    if (a.depth != b.depth) return a.depth > b.depth;
    if (a.width != b.width) return a.width < b.width;
    return a.height < b.height;
}
}  // namespace

// The table handed out points into adapters_, so it holds only until the next call refills that
// vector. At most 16 adapters are listed, and without a system object the count is 0.
int C3DLow::EnumAdapters(AdapterInfo** table) {
    adapters_.clear();
    std::uint32_t count = system_ ? system_->GetAdapterCount() : 0;
    for (std::uint32_t i = 0; i < count && adapters_.size() < 16; ++i) {
        GpuCaps caps;
        system_->GetDeviceCaps(i, kGpuDevHal, &caps);
        GpuAdapterIdentifier id;
        system_->GetAdapterIdentifier(i, 0, &id);
        AdapterInfo info{};
        std::snprintf(info.driverName, sizeof info.driverName, "%s", id.driver);
        info.index = static_cast<std::int32_t>(i);
        adapters_.push_back(info);
    }
    if (table) *table = adapters_.data();
    return static_cast<int>(adapters_.size());
}

void C3DLow::SetAdapter(int index) { adapter_ = index; }

void C3DLow::EnumDisplayModes(int adapter) {
    modes_.clear();
    if (!system_ || adapter < 0) return;
    std::uint32_t a = static_cast<std::uint32_t>(adapter);
    // An upper bound, since filtering and duplicate removal can only shorten the list.
    modes_.reserve(system_->GetAdapterModeCount(a, kGpuFmtX8R8G8B8) + system_->GetAdapterModeCount(a, kGpuFmtX1R5G5B5) +
                   system_->GetAdapterModeCount(a, kGpuFmtR5G6B5));
    AddModesOfFormat(adapter, kGpuFmtX8R8G8B8);
    AddModesOfFormat(adapter, kGpuFmtX1R5G5B5);
    AddModesOfFormat(adapter, kGpuFmtR5G6B5);
    // Sorting changes positions but not the index stored in each mode, which remains its number
    // within its own format's enumeration.
    std::sort(modes_.begin(), modes_.end(), compareDisplayModes);
}

void C3DLow::AddModesOfFormat(int adapter, GpuFormat format) {
    std::uint32_t a = static_cast<std::uint32_t>(adapter);
    auto check = [&](GpuFormat display, GpuFormat back) {
        return system_->CheckDeviceType(a, kGpuDevHal, display, back, false) == kGpuOk;
    };
    bool x1 = check(kGpuFmtX1R5G5B5, kGpuFmtX1R5G5B5);
    bool r5 = check(kGpuFmtR5G6B5, kGpuFmtR5G6B5);
    bool x8 = check(kGpuFmtX8R8G8B8, kGpuFmtX8R8G8B8);
    bool a8 = check(kGpuFmtX8R8G8B8, kGpuFmtA8R8G8B8);
    // Both formats count as 16 bits deep, so X1R5G5B5 modes are offered only where R5G6B5 is not
    // supported.
    if (r5) x1 = false;
    if (x8) a8 = false;
    std::uint32_t count = system_->GetAdapterModeCount(a, format);
    for (std::uint32_t i = 0; i < count; ++i) {
        GpuDisplayMode mode;
        if (system_->EnumAdapterModes(a, format, i, &mode) != kGpuOk) continue;
        bool passed = (mode.format == kGpuFmtA8R8G8B8 && a8) || (mode.format == kGpuFmtX8R8G8B8 && x8) ||
                      (mode.format == kGpuFmtR5G6B5 && r5) || (mode.format == kGpuFmtX1R5G5B5 && x1);
        if (passed)
            modes_.push_back(DisplayMode{static_cast<std::int32_t>(mode.width), static_cast<std::int32_t>(mode.height),
                                         depthOf(mode.format), static_cast<std::int32_t>(i)});
        // Modes that differ only in their refresh rate appear once.
        if (modes_.size() >= 2) {
            // Entries before the last are already unique, so only the last needs comparing. With
            // 800x600 at two refresh rates, the first stays and the second is popped. When this
            // pass added nothing, the last entry is an old unique one and no match is found.
            const DisplayMode& last = modes_.back();
            for (std::size_t k = 0; k + 1 < modes_.size(); ++k)
                if (modes_[k].depth == last.depth && modes_[k].width == last.width && modes_[k].height == last.height) {
                    modes_.pop_back();
                    break;
                }
        }
    }
}

// Returns 0 both for a match at the first position and for no match, including an empty list.
int C3DLow::FindCurrentMode() const {
    for (std::size_t i = 0; i < modes_.size(); ++i)
        if (modes_[i].width == requestedWidth_ && modes_[i].height == requestedHeight_ &&
            modes_[i].depth == requestedDepth_)
            return static_cast<int>(i);
    return 0;
}

// The caller's buffer must hold 256 bytes. A valid index writes text such as "1024 768 32" and
// returns 1; an invalid one writes an empty string and returns 0.
int C3DLow::FormatModeText(int index, char* out) const {
    if (index < 0 || index >= static_cast<int>(modes_.size())) {
        out[0] = 0;
        return 0;
    }
    const DisplayMode& m = modes_[static_cast<std::size_t>(index)];
    std::snprintf(out, 256, "%d %d %d", m.width, m.height, m.depth);
    return 1;
}

GpuFormat C3DLow::ChooseFullScreenFormat(int depth) const {
    if (!system_) return kGpuFmtUnknown;
    auto renderTarget = [this](GpuFormat display, GpuFormat format) {
        return system_->CheckDeviceFormat(0, kGpuDevHal, display, kGpuUsageRenderTarget, kGpuRtypeSurface, format) ==
               kGpuOk;
    };
    bool x8 = renderTarget(kGpuFmtX8R8G8B8, kGpuFmtX8R8G8B8);
    bool r5 = renderTarget(kGpuFmtR5G6B5, kGpuFmtR5G6B5);
    bool x1 = renderTarget(kGpuFmtX1R5G5B5, kGpuFmtX1R5G5B5);
    // Alpha exists only in the back buffer, so A8R8G8B8 is tested against an X8R8G8B8 display.
    bool a8 = renderTarget(kGpuFmtX8R8G8B8, kGpuFmtA8R8G8B8);
    struct Candidate {
        GpuFormat format;
        bool supported;
    };
    // A request for 16 bits can still end with a 32-bit format when neither 16-bit one is
    // supported. Any other depth uses the second list, which falls back the opposite way.
    const Candidate sixteen[] = {{kGpuFmtR5G6B5, r5}, {kGpuFmtX1R5G5B5, x1}, {kGpuFmtX8R8G8B8, x8}};
    const Candidate other[] = {{kGpuFmtA8R8G8B8, a8}, {kGpuFmtX8R8G8B8, x8}, {kGpuFmtR5G6B5, r5}, {kGpuFmtX1R5G5B5, x1}};
    if (depth == 16) {
        for (const Candidate& c : sixteen)
            if (c.supported) return c.format;
    } else {
        for (const Candidate& c : other)
            if (c.supported) return c.format;
    }
    return kGpuFmtUnknown;
}

GpuFormat C3DLow::ChooseDepthFormat(GpuFormat backBuffer) {
    // Both lists hold the same seven formats in a different order, so the colour depth sets the
    // preference but rules none out.
    static const GpuFormat deep[] = {kGpuFmtD32, kGpuFmtD24X8, kGpuFmtD24S8, kGpuFmtD24X4S4,
                                     kGpuFmtD16Lockable, kGpuFmtD16, kGpuFmtD15S1};
    static const GpuFormat shallow[] = {kGpuFmtD16Lockable, kGpuFmtD16, kGpuFmtD15S1, kGpuFmtD32,
                                        kGpuFmtD24X8, kGpuFmtD24S8, kGpuFmtD24X4S4};
    if (!system_) return kGpuFmtUnknown;
    std::uint32_t a = adapter_ < 0 ? 0u : static_cast<std::uint32_t>(adapter_);
    // Display formats carry no alpha, so the matching X8 format stands for the screen in the
    // checks below.
    GpuFormat display = backBuffer == kGpuFmtA8R8G8B8 ? kGpuFmtX8R8G8B8 : backBuffer;
    // The depth of the back buffer asked for, not the kept one: a mode change keeps the old depth
    // until after the choice.
    const int colourDepth = isColourFormat(backBuffer) ? depthOf(backBuffer) : requestedDepth_;
    for (GpuFormat f : colourDepth == 32 ? deep : shallow)
        if (system_->CheckDeviceFormat(a, kGpuDevHal, display, kGpuUsageDepthStencil, kGpuRtypeSurface, f) == kGpuOk &&
            system_->CheckDepthStencilMatch(a, kGpuDevHal, display, backBuffer, f) == kGpuOk)
            return f;
    // None passes: the device creation that asks for it fails and takes the fatal path.
    return kGpuFmtUnknown;
}

void C3DLow::SetDisplayMode(int width, int height, int depth) {
    // A repeated request costs no reset, and a window keeps its mode because its back buffer
    // follows the desktop.
    if ((width == requestedWidth_ && height == requestedHeight_ && depth == requestedDepth_) || windowed_) return;
    GpuFormat format = ChooseFullScreenFormat(depth);
    present_.backBufferWidth = static_cast<std::uint32_t>(width);
    present_.backBufferHeight = static_cast<std::uint32_t>(height);
    present_.backBufferFormat = format;
    present_.autoDepthStencilFormat = ChooseDepthFormat(format);
    // Drops the light tables, so DrawDebugLights draws no crosses until they are set again.
    lights_ = nullptr;
    lightCount_ = 0;
    activeLights_ = nullptr;
    activeCount_ = 0;
    requestedWidth_ = static_cast<std::int16_t>(width);
    requestedHeight_ = static_cast<std::int16_t>(height);
    viewport_ = ViewportRect{0, 0, width, height};
    renderWidth_ = width;
    renderHeight_ = height;
    // Stores the depth obtained, not the one asked for: a request for 16 that falls back to
    // X8R8G8B8 records 32. An unknown format leaves the old depth.
    if (isColourFormat(format)) requestedDepth_ = static_cast<std::int16_t>(depthOf(format));
    mainWindow().client = WindowRect{0, 0, width, height};
    // The new present parameters take effect when BeginFrame next finds the device ready; a
    // refused reset leaves this flag set, so a later frame tries again.
    resetPending_ = true;
}
