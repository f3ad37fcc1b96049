// Trail definitions and flame files of any bytes: read, and when accepted a trail laid with points
// and a welded seam animated and drawn headless. Nothing loops, reads past the input or divides by
// a zero width, height or layout.
#include "fuzz/fuzz_support.h"
#include "render/scene/effects/trail.h"
#include "render/scene/effects/welding.h"

#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzInitOnce();
    const char* text = reinterpret_cast<const char*>(data);
    std::unique_ptr<TrailDef> def(TrailDef::parse(text, size, nullptr));
    if (def) {
        Trail trail(nullptr, nullptr, def.get(), static_cast<std::uint32_t>(size & 7));
        for (int i = 0; i < 40; ++i)
            trail.addPoint({static_cast<float>(i) * 0.7f, 0, static_cast<float>(i % 3)}, {0, 1, 0}, 0xFFFFFFFFu, 0.3f);
        trail.updateAll(1.0f);
    }
    FlameAnim flame;
    if (flame.parse(text, size, nullptr)) {
        WeldSeam seam;
        seam.setFlame(&flame);
        Welder::clearPoints();
        for (int i = 0; i < 5; ++i) Welder::addPoint({static_cast<float>(i), 0, 0}, {0, 0, 1});
        Welder::buildSeam(seam, 0.0f);
        Welder::weld(seam, {1.5f, 0, 1}, {1.5f, 0, -1}, 3.0f);
        for (int k = 1; k <= 8; ++k) seam.updateSegments(static_cast<float>(k) * 0.5f);
        seam.draw(0);
        Welder::progress(seam);
    }
    return 0;
}
