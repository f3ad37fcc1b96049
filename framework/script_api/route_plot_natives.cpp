// RenderRef.plotRoute: the current route (ground_service.h) drawn as a line under a parent, a
// point every step metres along it, each as wide as the road there, lying flat just below the
// ground level of the map it is drawn on.
#include "framework/handles/handle_ops.h"
#include "framework/script_api/ground_service.h"
#include "framework/script_api/script_api.h"
#include "vm/objects/instance.h"

#include <cmath>

namespace {

constexpr float kLineHeight = -0.0005f;
// A step that small on a long route would only lay points the line drops as too close.
constexpr int kMostPoints = 65536;

const ResourceRef& refOr(std::int32_t peer) {
    static const ResourceRef none;
    const ResourceRef* r = refOfPeer(peer);
    return r ? *r : none;
}

}  // namespace

NativeResult nativeRenderRefPlotRoute(CallInfo* call) {
    Instance* self = nullptr;
    std::int32_t parent = 0, type = 0, colour = 0;
    float step = 0.0f;
    Instance* scale = nullptr;
    call->parseParameters(&self, &parent, &type, &colour, &step, &scale);
    GroundService& ground = groundService();
    ResourceRef* ref = peerOf(self);
    // A step that does not advance would never end the line.
    if (!ground.hasRoute() || !ref || !(step > 0.0f)) return NativeResult(0);
    if (!RenderRef::lineCreate(*ref, refOr(parent), refOr(type), nullptr, nullptr, "line")) return NativeResult(0);
    const Vector3 s = scale ? readVector3(scale) : Vector3{1.0f, 1.0f, 1.0f};
    const Vector3 up{0.0f, 1.0f, 0.0f};
    const float length = ground.routeLength();
    const double advance = length > 0.0f ? static_cast<double>(step) / static_cast<double>(length) : 1.0;
    // Counted rather than summed, so that a step far below the length still ends.
    const double stride = std::fmax(advance, 1.0 / kMostPoints);
    for (int i = 0; i <= kMostPoints; ++i) {
        const double c = stride * i;
        if (!(c < 1.0)) break;
        Vector3 p{0.0f, 0.0f, 0.0f};
        if (!ground.routePoint(static_cast<float>(c), &p)) break;
        const Vector3 at{p.x * s.x, kLineHeight, p.z * s.z};
        RenderRef::lineAdd(*ref, at, up, colour, ground.routeWidth(static_cast<float>(c)));
    }
    return NativeResult(1);
}
