// Pictures for the image tests: what the OpenGL device drew, read back through a front-buffer
// capture, and the picture the test expects, made by the test's own code. A mismatch writes both
// beside the test (in its own folder) as "<name>.actual.ppm" and "<name>.expected.ppm".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct GpuImage {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;  // ARGB, rows from the top

    GpuImage() = default;
    GpuImage(int w, int h, std::uint32_t fill) : width(w), height(h), pixels(static_cast<std::size_t>(w) * h, fill) {}
    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
    std::uint32_t& at(int x, int y) { return pixels[static_cast<std::size_t>(y) * width + x]; }
    void fillRect(int x0, int y0, int x1, int y1, std::uint32_t argb) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) at(x, y) = argb;
    }
    void writePpm(const std::string& path) const;
};

// Empty when the pictures agree: every channel of every pixel within tolerance, except pixels
// marked in skip (0: compare; the edges of shapes whose rasterisation may differ by a pixel).
// Otherwise a description of the first mismatch, and the two pictures are written out.
std::string gpuCompareImages(const std::string& name, const GpuImage& actual, const GpuImage& expected, int tolerance,
                             const std::vector<std::uint8_t>* skip = nullptr);

class GpuDevice;
// The picture the device last presented (width x height from its top left), read through a
// front-buffer capture; black where the capture fails.
GpuImage gpuCaptureFront(GpuDevice* device, int width, int height);

// An ARGB word from 0..1 channels, rounded as the card rounds.
std::uint32_t gpuArgb(float a, float r, float g, float b);
