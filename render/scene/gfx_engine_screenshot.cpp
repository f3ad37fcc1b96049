// Screenshots: the picture on the screen as an uncompressed 24-bit TGA file, rows from the top.
// The device layer has no capture of its own yet, so the front buffer is read from its device.
#include "render/scene/gfx_engine.h"

#include "render/device/c3dlow.h"
#include "runtime/core/byteorder.h"
#include "runtime/files/vfs.h"

#include <cstring>
#include <vector>

namespace {

constexpr int kTgaHeader = 18;

// The picture last shown as 32-bit ARGB rows from the top: the display mode's size, the window's
// when windowed. False when it cannot be read.
bool captureFrontBuffer(C3DLow& low, std::vector<std::uint32_t>* pixels, int* width, int* height) {
    GpuDevice* device = c3dDevice();
    if (!device) return false;
    int w = 0, h = 0;
    if (low.IsWindowed()) {
        low.GetViewportSize(&w, &h);
    } else {
        GpuDisplayMode mode;
        if (gpuFailed(device->GetDisplayMode(&mode))) return false;
        w = static_cast<int>(mode.width);
        h = static_cast<int>(mode.height);
    }
    GpuSurface* surface = nullptr;
    if (w <= 0 || h <= 0 ||
        gpuFailed(device->CreateOffscreenPlainSurface(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h),
                                                      kGpuFmtA8R8G8B8, kGpuPoolScratch, &surface)))
        return false;
    bool ok = false;
    GpuLockedRect locked;
    if (!gpuFailed(device->GetFrontBufferData(surface)) && !gpuFailed(surface->LockRect(&locked, nullptr, kGpuLockReadOnly))) {
        pixels->resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
        for (int y = 0; y < h; ++y)
            std::memcpy(pixels->data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(w),
                        static_cast<const std::uint8_t*>(locked.bits) + static_cast<std::ptrdiff_t>(y) * locked.pitch,
                        static_cast<std::size_t>(w) * 4);
        surface->UnlockRect();
        *width = w;
        *height = h;
        ok = true;
    }
    surface->Release();
    return ok;
}

}  // namespace

int GfxEngine::saveScreenshot(const char* file) {
    if (!file) return 0;
    VfsHandle h = Vfs::openWrite(file);
    if (!h) return 0;
    std::vector<std::uint32_t> pixels;
    int width = 0, height = 0;
    // A screen that cannot be read leaves an empty file.
    if (hasDevice() && captureFrontBuffer(*device_, &pixels, &width, &height)) {
        std::uint8_t header[kTgaHeader] = {};
        header[2] = 2;  // uncompressed true colour
        putU16LE(header + 12, static_cast<std::uint32_t>(width));
        putU16LE(header + 14, static_cast<std::uint32_t>(height));
        header[16] = 24;
        header[17] = 0x20;  // the first row is the top row
        Vfs::write(h, header, kTgaHeader);
        std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * 3);
        for (int y = 0; y < height; ++y) {
            const std::uint32_t* in = pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
            for (int x = 0; x < width; ++x) {
                row[static_cast<std::size_t>(x) * 3] = static_cast<std::uint8_t>(in[x]);
                row[static_cast<std::size_t>(x) * 3 + 1] = static_cast<std::uint8_t>(in[x] >> 8);
                row[static_cast<std::size_t>(x) * 3 + 2] = static_cast<std::uint8_t>(in[x] >> 16);
            }
            Vfs::write(h, row.data(), static_cast<int>(row.size()));
        }
    }
    return Vfs::close(h) == 0 ? 1 : 0;
}
