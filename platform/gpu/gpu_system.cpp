// The checks and mode lists every back end answers the same way.
#include "platform/gpu/gpu_local.h"

#include <algorithm>

// Answers what the adapter supports and creates the device, from the refused formats, the mode
// list and the capability profile. Malformed arguments give kGpuErrInvalidCall, while a
// well-formed request for an unsupported format gives kGpuErrNotAvailable. CreateDevice reuses
// CheckDeviceType for full-screen requests, and that in turn needs a mode from
// GetAdapterModeCount. The device object itself comes from newDevice and counts as created only
// once its start succeeds.
GpuSystemCommon::GpuSystemCommon(const GpuSystemOptions& o) : options(o) {
    if (o.refusedFormats) refused.assign(o.refusedFormats, o.refusedFormats + o.refusedFormatCount);
    // The borrowed pointers are dropped so that options never refers to the caller's arrays after
    // construction; the refused formats live on in the copy.
    options.refusedFormats = nullptr;
    options.refusedFormatCount = 0;
    options.modes = nullptr;
    options.modeCount = 0;
}

bool GpuSystemCommon::isRefused(GpuFormat format) const {
    return std::find(refused.begin(), refused.end(), format) != refused.end();
}

GpuResult GpuSystemCommon::GetDeviceCaps(std::uint32_t adapter, GpuDeviceType type, GpuCaps* caps) const {
    if (!validAdapter(adapter) || type != kGpuDevHal || !caps) return kGpuErrInvalidCall;
    gpuCapsOfProfile(options.caps, caps);
    // Set after the profile has filled the record, as the profile call is not told the adapter.
    caps->adapterOrdinal = adapter;
    return kGpuOk;
}

namespace {
bool displayFormat(GpuFormat f) { return f == kGpuFmtX8R8G8B8 || f == kGpuFmtR5G6B5 || f == kGpuFmtX1R5G5B5; }

bool backBufferFormat(GpuFormat f) {
    return f == kGpuFmtX8R8G8B8 || f == kGpuFmtA8R8G8B8 || f == kGpuFmtR5G6B5 || f == kGpuFmtX1R5G5B5 ||
           f == kGpuFmtA1R5G5B5;
}

// Meant for formats that passed the checks above: anything but the two 8-bit-per-channel formats
// counts as 16.
std::uint32_t colorBits(GpuFormat f) { return f == kGpuFmtX8R8G8B8 || f == kGpuFmtA8R8G8B8 ? 32 : 16; }
}  // namespace

GpuResult GpuSystemCommon::CheckDeviceType(std::uint32_t adapter, GpuDeviceType type, GpuFormat display,
                                           GpuFormat backBuffer, bool windowed) const {
    if (!validAdapter(adapter) || type != kGpuDevHal) return kGpuErrInvalidCall;
    if (!displayFormat(display) || !backBufferFormat(backBuffer) || isRefused(display) || isRefused(backBuffer))
        return kGpuErrNotAvailable;
    // A full-screen back buffer has the display's depth; a window's may differ (it is converted).
    if (!windowed && colorBits(display) != colorBits(backBuffer)) return kGpuErrNotAvailable;
    // Full screen also needs at least one mode in the display format; a window uses the desktop as
    // it is.
    if (!windowed && GetAdapterModeCount(adapter, display) == 0) return kGpuErrNotAvailable;
    return kGpuOk;
}

GpuResult GpuSystemCommon::CheckDeviceFormat(std::uint32_t adapter, GpuDeviceType type, GpuFormat adapterFormat,
                                             std::uint32_t usage, GpuResourceType resourceType,
                                             GpuFormat format) const {
    if (!validAdapter(adapter) || type != kGpuDevHal) return kGpuErrInvalidCall;
    if (!displayFormat(adapterFormat) || isRefused(format) || isRefused(adapterFormat)) return kGpuErrNotAvailable;
    const GpuFormatInfo* info = gpuFormatInfo(format);
    if (!info) return kGpuErrNotAvailable;
    // The usage bits pick the rule: depth formats pass only with depth usage and never for cube
    // textures, and asking for both usages at once fails.
    bool rt = usage & kGpuUsageRenderTarget, ds = usage & kGpuUsageDepthStencil;
    if (rt && ds) return kGpuErrNotAvailable;
    if (ds) return info->depth && resourceType != kGpuRtypeCubeTexture ? kGpuOk : kGpuErrNotAvailable;
    if (info->depth) return kGpuErrNotAvailable;
    if (rt)
        return gpuPixelFormatReadable(format) && format != kGpuFmtR8G8B8 && format != kGpuFmtX4R4G4B4 ? kGpuOk
                                                                                                     : kGpuErrNotAvailable;
    if (info->block && resourceType == kGpuRtypeSurface) return kGpuOk;
    return kGpuOk;
}

// The colour and depth sizes are not compared, so an R5G6B5 target goes with D24S8 if neither is
// refused.
GpuResult GpuSystemCommon::CheckDepthStencilMatch(std::uint32_t adapter, GpuDeviceType type, GpuFormat adapterFormat,
                                                  GpuFormat renderTargetFormat, GpuFormat depthFormat) const {
    if (!validAdapter(adapter) || type != kGpuDevHal) return kGpuErrInvalidCall;
    const GpuFormatInfo* depth = gpuFormatInfo(depthFormat);
    if (!displayFormat(adapterFormat) || !depth || !depth->depth || isRefused(depthFormat) ||
        isRefused(renderTargetFormat) || !gpuPixelFormatReadable(renderTargetFormat))
        return kGpuErrNotAvailable;
    return kGpuOk;
}

// Counts with the same format filter as EnumAdapterModes, so the valid mode indices there run from
// 0 to this count minus 1.
std::uint32_t GpuSystemCommon::GetAdapterModeCount(std::uint32_t adapter, GpuFormat format) const {
    if (!validAdapter(adapter) || isRefused(format)) return 0;
    return static_cast<std::uint32_t>(
        std::count_if(modes.begin(), modes.end(), [format](const GpuDisplayMode& m) { return m.format == format; }));
}

GpuResult GpuSystemCommon::EnumAdapterModes(std::uint32_t adapter, GpuFormat format, std::uint32_t mode,
                                            GpuDisplayMode* out) const {
    if (!validAdapter(adapter) || !out || isRefused(format)) return kGpuErrInvalidCall;
    // The index drops only on modes of the wanted format, because && skips the decrement
    // otherwise. With modes X8R8G8B8, R5G6B5, X8R8G8B8 and index 1 for X8R8G8B8, the first match
    // lowers it to 0, the second entry is passed over and the third is returned.
    for (const GpuDisplayMode& m : modes)
        if (m.format == format && mode-- == 0) {
            *out = m;
            return kGpuOk;
        }
    return kGpuErrInvalidCall;
}

GpuResult GpuSystemCommon::CreateDevice(std::uint32_t adapter, GpuDeviceType type, Window* focus,
                                        std::uint32_t behavior, GpuPresentParameters* p, GpuDevice** out) {
    if (!out) return kGpuErrInvalidCall;
    *out = nullptr;
    // Refuses a second device while one is held; out is already null by now, so a caller sees no
    // stale pointer after a failure.
    if (adapter != 0 || type != kGpuDevHal || !p || device) return kGpuErrInvalidCall;
    // Each !! turns a flag into 0 or 1, so the sum counts the modes chosen: none gives 0, software
    // with hardware gives 2, and both are refused.
    int processing = !!(behavior & kGpuCreateSoftwareVertexProcessing) +
                     !!(behavior & kGpuCreateHardwareVertexProcessing) + !!(behavior & kGpuCreateMixedVertexProcessing);
    if (processing != 1) return kGpuErrInvalidCall;
    // A display format has no alpha, so an A8R8G8B8 back buffer is checked against an X8R8G8B8
    // display.
    GpuFormat display = p->backBufferFormat == kGpuFmtA8R8G8B8 ? kGpuFmtX8R8G8B8 : p->backBufferFormat;
    if (!p->windowed && CheckDeviceType(0, kGpuDevHal, display, p->backBufferFormat, false) != kGpuOk)
        return kGpuErrNotAvailable;
    // Work goes on in a copy, so the caller's parameters change only on success, when they receive
    // those the device holds.
    GpuPresentParameters params = *p;
    if (!params.deviceWindow) params.deviceWindow = focus;
    GpuDeviceCommon* d = newDevice(params, behavior);
    if (!d) return kGpuErrInvalidCall;
    // A device that fails to start is released here, as the caller never gets a pointer to it.
    if (!d->start()) {
        d->Release();
        return kGpuErrNotAvailable;
    }
    *p = d->parameters;
    *out = d;
    return kGpuOk;
}
