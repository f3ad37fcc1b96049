// The OpenGL system: the display SDL opens windows on, its modes as SDL lists them, and the one
// device on the game's window.
#include "platform/gpu/gl/gl_local.h"
#include "platform/window/window.h"

#include <cstdio>

namespace {
// Only a depth of 16 gives the 16-bit format; anything else, 24 and 32 included, counts as
// kGpuFmtX8R8G8B8.
GpuFormat formatOfBits(int bits) { return bits == 16 ? kGpuFmtR5G6B5 : kGpuFmtX8R8G8B8; }

// Presents display 0 as the single adapter. Its mode list is read once, on construction, so later
// changes to the display's modes do not show in it.
class GlSystem final : public GpuSystemCommon {
public:
    explicit GlSystem(const GpuSystemOptions& o) : GpuSystemCommon(o) {
        for (int i = 0, n = windowDisplayModeCount(0); i < n; ++i) {
            WindowDisplayMode m;
            // A mode that cannot be read is left out, so the list may be shorter than the count.
            if (!windowDisplayMode(0, i, &m)) continue;
            modes.push_back(GpuDisplayMode{static_cast<std::uint32_t>(m.width), static_cast<std::uint32_t>(m.height),
                                           static_cast<std::uint32_t>(m.refreshRate), formatOfBits(m.bitsPerPixel)});
        }
    }

    std::uint32_t GetAdapterCount() const override { return 1; }

    GpuResult GetAdapterIdentifier(std::uint32_t adapter, std::uint32_t, GpuAdapterIdentifier* id) const override {
        if (adapter != 0 || !id) return kGpuErrInvalidCall;
        *id = GpuAdapterIdentifier{};
        char display[64];
        windowDisplayName(0, display, sizeof display);
        // snprintf cuts text to the field's size and still ends it with a zero, so a long display
        // name only shortens the description.
        std::snprintf(id->driver, sizeof id->driver, "OpenGL 3.3 core");
        std::snprintf(id->description, sizeof id->description, "OpenGL 3.3 core on display \"%s\"", display);
        std::snprintf(id->deviceName, sizeof id->deviceName, "display0");
        return kGpuOk;
    }

    // Succeeds even if the desktop mode cannot be read: the size and refresh rate are then 0 and
    // the format is kGpuFmtX8R8G8B8.
    GpuResult GetAdapterDisplayMode(std::uint32_t adapter, GpuDisplayMode* mode) const override {
        if (adapter != 0 || !mode) return kGpuErrInvalidCall;
        WindowDisplayMode m;
        // A display that does not say (the offscreen driver) counts as a 32-bit one.
        if (!windowDesktopMode(0, &m)) m = WindowDisplayMode{0, 0, 32, 0};
        *mode = GpuDisplayMode{static_cast<std::uint32_t>(m.width), static_cast<std::uint32_t>(m.height),
                               static_cast<std::uint32_t>(m.refreshRate), formatOfBits(m.bitsPerPixel)};
        return kGpuOk;
    }

    GpuDeviceCommon* newDevice(const GpuPresentParameters& p, std::uint32_t behavior) override {
        if (!p.deviceWindow) return nullptr;  // OpenGL draws on a window's context
        return new GlDevice(this, options.caps, p, behavior, options);
    }
};
}  // namespace

// Returns null when there is no display, after passing on the window layer's error text. The check
// comes first because the constructor reads the modes of display 0.
GpuSystem* gpuCreateGlSystem(const GpuSystemOptions& options) {
    if (windowDisplayCount() == 0) {
        gpuSetLastError(windowLastError());
        return nullptr;
    }
    return new GlSystem(options);
}
