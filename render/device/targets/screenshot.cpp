// Screenshots: the front buffer captured into memory and written as an uncompressed 24-bit TGA
// file (rows from the top, each pixel blue, green, red).
//
// The file goes where the file layer writes: the path in the game folder, or the overlay when
// that fails. A path that would leave them (an absolute path, a drive, ".." above the top, a link
// that leads out) is refused and logged, since scripts choose it.
#include "render/device/c3dlow.h"

#include "runtime/core/byteorder.h"
#include "runtime/core/error.h"
#include "runtime/files/osfile.h"
#include "runtime/files/vfs.h"

#include <new>
#include <vector>

namespace {
constexpr int kTgaHeader = 18;
}  // namespace

// Windowed, the layer captures the window's picture, which has the back buffer's size; full
// screen, the display mode's, which is the same.
const void* C3DLow::CaptureFrontBuffer(std::int32_t* pitch) {
    ReleaseFrontBuffer();
    if (!device_ || !backBufferSurface_) return nullptr;
    GpuSurfaceDesc d;
    if (gpuFailed(backBufferSurface_->GetDesc(&d))) return nullptr;
    if (gpuFailed(device_->CreateOffscreenPlainSurface(d.width, d.height, kGpuFmtA8R8G8B8, kGpuPoolScratch,
                                                      &frontCapture_))) {
        frontCapture_ = nullptr;
        return nullptr;
    }
    GpuLockedRect locked;
    if (gpuFailed(device_->GetFrontBufferData(frontCapture_)) ||
        gpuFailed(frontCapture_->LockRect(&locked, nullptr, kGpuLockReadOnly))) {
        frontCapture_->Release();
        frontCapture_ = nullptr;
        return nullptr;
    }
    if (pitch) *pitch = locked.pitch;
    return locked.bits;
}

void C3DLow::ReleaseFrontBuffer() {
    if (!frontCapture_) return;
    frontCapture_->UnlockRect();
    frontCapture_->Release();
    frontCapture_ = nullptr;
}

int C3DLow::SaveScreenshot(const char* path) {
    if (!path || !*path || !osPathStaysInside(path)) {
        logError("Screenshot refused: \"%s\" leaves the game folder", path ? path : "");
        return 0;
    }
    VfsHandle file = Vfs::openWrite(path);
    if (!file) return 0;
    bool written = false;
    std::int32_t pitch = 0;
    if (const void* pixels = CaptureFrontBuffer(&pitch)) {
        GpuSurfaceDesc d;
        frontCapture_->GetDesc(&d);
        std::uint8_t header[kTgaHeader] = {};
        header[2] = 2;  // uncompressed true colour
        putU16LE(header + 12, d.width);
        putU16LE(header + 14, d.height);
        header[16] = 24;
        header[17] = 0x20;  // the first row is the top row
        written = Vfs::write(file, header, kTgaHeader) == kTgaHeader;
        std::vector<std::uint8_t> row;
        if (written) {
            try {
                row.resize(static_cast<std::size_t>(d.width) * 3);
            } catch (const std::bad_alloc&) {
                written = false;  // the file keeps its header only
            }
        }
        // Rows are read by the capture's pitch, whatever padding it has.
        for (std::uint32_t y = 0; written && y < d.height; ++y) {
            const std::uint8_t* in = static_cast<const std::uint8_t*>(pixels) + static_cast<std::ptrdiff_t>(y) * pitch;
            for (std::uint32_t x = 0; x < d.width; ++x) {
                row[3 * x] = in[4 * x];
                row[3 * x + 1] = in[4 * x + 1];
                row[3 * x + 2] = in[4 * x + 2];
            }
            written = Vfs::write(file, row.data(), static_cast<int>(row.size())) == static_cast<int>(row.size());
        }
        ReleaseFrontBuffer();
    }
    return Vfs::close(file) == 0 && written ? 1 : 0;
}
