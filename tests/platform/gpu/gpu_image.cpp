/*
 * Compares a picture read from the device with one a test built, and saves both when they differ.
 * gpuCaptureFront supplies pixels from the front buffer, gpuArgb builds expected colours, and
 * gpuCompareImages returns a text that is empty on agreement. Its caller therefore only has to
 * compare that text with an empty string.
 */
#include "platform/gpu/gpu_image.h"

#include "platform/gpu/gpu.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

void GpuImage::writePpm(const std::string& path) const {
    FILE* f = std::fopen(path.c_str(), "wb");
    // An unwritable path is passed over silently; the comparison still reports its mismatch.
    if (!f) return;
    std::fprintf(f, "P6\n%d %d\n255\n", width, height);
    for (std::uint32_t p : pixels) {
        // Alpha is dropped, as P6 stores three bytes per pixel.
        unsigned char rgb[3] = {static_cast<unsigned char>(p >> 16), static_cast<unsigned char>(p >> 8),
                                static_cast<unsigned char>(p)};
        std::fwrite(rgb, 1, 3, f);
    }
    std::fclose(f);
}

std::string gpuCompareImages(const std::string& name, const GpuImage& actual, const GpuImage& expected, int tolerance,
                             const std::vector<std::uint8_t>* skip) {
    char what[256] = "";
    if (actual.width != expected.width || actual.height != expected.height) {
        std::snprintf(what, sizeof what, "size %dx%d, expected %dx%d", actual.width, actual.height, expected.width,
                      expected.height);
    } else {
        int bad = 0;
        for (int y = 0; y < actual.height; ++y)
            for (int x = 0; x < actual.width; ++x) {
                if (skip && (*skip)[static_cast<std::size_t>(y) * actual.width + x]) continue;
                std::uint32_t a = actual.at(x, y), e = expected.at(x, y);
                // Shifts 0, 8 and 16 cover blue, green and red; alpha is not compared.
                for (int shift = 0; shift < 24; shift += 8)
                    if (std::abs(static_cast<int>((a >> shift) & 255) - static_cast<int>((e >> shift) & 255)) > tolerance) {
                        // Only the first bad pixel in row order is described, while the rest are
                        // just counted.
                        if (!bad++)
                            std::snprintf(what, sizeof what, "pixel (%d, %d) is %06X, expected %06X", x, y,
                                          a & 0xFFFFFF, e & 0xFFFFFF);
                        // Leaves the channel loop so that a pixel wrong in several channels counts
                        // once.
                        break;
                    }
            }
        if (bad) {
            char more[64];
            std::snprintf(more, sizeof more, " (%d pixels differ)", bad);
            // The text is joined in a separate string because snprintf must not read from the
            // buffer it writes.
            std::string text = std::string(what) + more;
            std::snprintf(what, sizeof what, "%s", text.c_str());
        }
    }
    if (!what[0]) return "";
    actual.writePpm(name + ".actual.ppm");
    expected.writePpm(name + ".expected.ppm");
    return what;
}

std::uint32_t gpuArgb(float a, float r, float g, float b) {
    // Clamps first, then rounds halves up: 0.5 gives 127.5 and so 128, or 0x80.
    auto c = [](float v) { return static_cast<std::uint32_t>(std::lround((v < 0 ? 0 : v > 1 ? 1 : v) * 255.0f)); };
    return c(a) << 24 | c(r) << 16 | c(g) << 8 | c(b);
}

GpuImage gpuCaptureFront(GpuDevice* device, int width, int height) {
    GpuImage image(width, height, 0xFF000000u);
    GpuSurface* s = nullptr;
    if (gpuFailed(device->CreateOffscreenPlainSurface(static_cast<std::uint32_t>(width),
                                                      static_cast<std::uint32_t>(height), kGpuFmtA8R8G8B8,
                                                      kGpuPoolSystemMem, &s)))
        return image;
    GpuLockedRect r;
    // The lock is tried only after a successful read, and the unlock runs only if the lock
    // succeeded.
    if (!gpuFailed(device->GetFrontBufferData(s)) && !gpuFailed(s->LockRect(&r, nullptr, kGpuLockReadOnly))) {
        for (int y = 0; y < height; ++y)
            std::memcpy(&image.at(0, y), static_cast<const std::uint8_t*>(r.bits) + y * r.pitch,
                        static_cast<std::size_t>(width) * 4);
        s->UnlockRect();
    }
    // Reached whether or not the read worked, so the surface is released either way.
    s->Release();
    return image;
}
