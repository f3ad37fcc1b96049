#include "world/world.h"

#include "framework/script_api/ground_service.h"
#include "world/buildings/building_type.h"
#include "world/ground/ground_type.h"
#include "world/roads/current_route.h"
#include "world/roads/road_type.h"

namespace {

class WorldGround : public GroundService {
public:
    bool hasRoute() override { return currentRoute().present; }
    float routeLength() override { return currentRoute().present ? currentRoute().length : 0.0f; }
    bool routePoint(float t, Vector3* out) override {
        const CurrentRoute& r = currentRoute();
        if (!r.present) return false;
        *out = r.path.pointAt((1.0f - t) * r.from + t * r.to, 0.0f);
        return true;
    }
    float routeFraction(const Vector3& point) override {
        const CurrentRoute& r = currentRoute();
        if (!r.present || !(r.length > 0.0f)) return 0.0f;
        float s = 0.0f, lateral = 0.0f;
        if (!r.path.project(point.x, point.z, &s, &lateral)) return 0.0f;
        return (s - r.from) / (r.to - r.from);
    }
};

WorldGround gGround;

}  // namespace

void registerWorldTypes(bool install) {
    registerGroundType(install);
    registerRoadType(install);
    registerBuildingType(install);
    setGroundService(install ? &gGround : nullptr);
}
