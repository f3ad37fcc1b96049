// The window icon (resource 107), drawn here: a white V on a deep red disc, 32 x 32.
#include "render/device/main_window.h"

#include <cmath>

namespace {
// Distance from p to the segment a-b.
float segmentDistance(float px, float py, float ax, float ay, float bx, float by) {
    float dx = bx - ax, dy = by - ay;
    // Position of the nearest point along the line, 0 at a and 1 at b, clamped so that points
    // beyond an end measure to that end. The two ends must differ, or this divides by zero.
    float t = ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy);
    t = t < 0 ? 0 : t > 1 ? 1 : t;
    float x = ax + t * dx - px, y = ay + t * dy - py;
    return std::sqrt(x * x + y * y);
}

struct Icon {
    std::uint32_t pixels[32 * 32];
    Icon() {
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                // Distances are measured from pixel centres, hence the half.
                float cx = static_cast<float>(x) + 0.5f, cy = static_cast<float>(y) + 0.5f;
                float r = std::sqrt((cx - 16) * (cx - 16) + (cy - 16) * (cy - 16));
                std::uint32_t p = 0;
                if (r <= 15.5f) p = 0xFF8C1020u;
                float v = std::fmin(segmentDistance(cx, cy, 8, 8, 16, 25), segmentDistance(cx, cy, 24, 8, 16, 25));
                // Tested after the disc so that the V covers it.
                if (v <= 2.2f) p = 0xFFFFFFFFu;
                pixels[y * 32 + x] = p;
            }
    }
};
}  // namespace

const std::uint32_t* windowIconImage(int id, int* width, int* height) {
    // Drawn once, on the first call; the returned pixels stay owned here.
    static const Icon icon;
    if (id != 107) return nullptr;
    *width = *height = 32;
    return icon.pixels;
}
