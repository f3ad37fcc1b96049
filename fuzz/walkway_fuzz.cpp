// Walkway data: the input is the decoded bytes (length field first) and, read as text, the
// letters. A walkway the reader takes is registered with a manager next to a copy of itself
// behind its portals, given walkers and run for a few frames with a car crossing it, so that
// every edge, border and walker the data makes is followed as the game follows it.
#include "fuzz/fuzz_support.h"
#include "world/pedestrians/pedestrian_manager.h"

#include <string>

namespace {

volatile float gSink = 0.0f;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzInitOnce();
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<std::uint8_t> decoded;
    if (decodeWalkwayLetters(text.c_str(), &decoded, nullptr)) gSink = static_cast<float>(decoded.size());

    WalkwayData walkway;
    if (!readWalkwayData(data, size, &walkway, nullptr)) return 0;
    PedestrianManager pm(0.0f);
    // One walker a walkway: every walker's way through the geometry is followed, without the
    // thousand a walkway of a huge area would get.
    pm.setDensity(1.0f, 0.0f);
    const ResourceRef none;
    std::int32_t other = 2;
    for (const WalkwayEdgeData& e : walkway.edges)
        if (e.neighbourId != -1) other = e.neighbourId;
    walkway.links.push_back(1);
    walkway.links.push_back(other);
    Walkway* w = pm.addWalkway(1, walkway, none);
    if (other != 1) pm.addWalkway(other, walkway, none);
    if (!w) return 0;
    gSink = w->pointToWorld(1.0f, 1.0f).y + w->area;
    for (int frame = 1; frame <= 3; ++frame) {
        pm.clearObstacles();
        pm.addObstacle(Vector3{w->originX, 0.0f, w->originZ + frame}, Vector3{0.0f, 0.0f, 10.0f}, 3.0f);
        pm.update(0.05f * static_cast<float>(frame), 1);
    }
    gSink = pm.distance(0, 0.0f, 0.0f, 0.0f);
    pm.removeWalkway(1);
    pm.update(1.0f, 1);
    return 0;
}
