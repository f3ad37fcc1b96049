// Screenshots: the picture on the screen as an uncompressed 24-bit TGA file, rows from the top.
#include "render/scene/gfx_engine.h"

#include "render/scene/gfx_engine_device.h"
#include "runtime/core/byteorder.h"
#include "runtime/files/vfs.h"

#include <vector>

namespace {

constexpr int kTgaHeader = 18;

}  // namespace

int GfxEngine::saveScreenshot(const char* file) {
    if (!file) return 0;
    VfsHandle h = Vfs::openWrite(file);
    if (!h) return 0;
    std::vector<std::uint32_t> pixels;
    int width = 0, height = 0;
    // A screen that cannot be read leaves an empty file.
    if (hasDevice() && device_->CaptureFrontBuffer(&pixels, &width, &height)) {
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
