// Road networks for the route tests, loaded into a traffic manager through the network writer: the
// 3 x 3 city of the layout builder (one lane each way, 120 m spacing, no lights unless asked),
// which a test may change before it is written.
//
// The city's crossing (i, j) lies at (120 i - 120, 0, 120 j - 120); without lights it is plain
// crossing j x 3 + i. Its
// roads: 0..5 along x (row j, columns i and i + 1: road 2 j + i), 6..11 along z (column i, rows j
// and j + 1: road 6 + 2 i + j); crossing A is the one of the lower index, and the centre path runs
// from the crossing B end to the crossing A end, 113 m long.
#pragma once

#include "tests/world/traffic/city_fixture.h"
#include "world/routes/route_finder.h"

#include <cmath>

inline CityLayout smallCity() {
    CityLayout layout;
    layout.columns = layout.rows = 3;
    layout.lanes = 1;
    layout.spacing = 120.0f;
    layout.groundSize = 480.0f;
    layout.lights = CityLayout::Lights::None;
    return layout;
}

class RouteNetwork : public CityTraffic {
protected:
    void load(const RoadNetworkDescription& net) {
        const std::string image = writeRoadNetwork(net);
        tm = std::make_unique<TrafficManager>();
        ASSERT_TRUE(tm->load(reinterpret_cast<const std::uint8_t*>(image.data()), image.size(), "routes.roads"));
        tm->start(0.0f);
    }
    void loadCity(CityLayout::Lights lights = CityLayout::Lights::None) {
        CityLayout layout = smallCity();
        layout.lights = lights;
        load(cityRoadNetwork(layout));
    }

    // The crossing at grid point (i, j), plain or with lights.
    RoadElement& crossing(int i, int j) {
        const Vector3 at = smallCity().crossingAt(i, j);
        for (std::uint32_t n = 0; n < tm->network.crossingCount(); ++n)
            if (tm->network.crossingAt(n)->position.distanceSquared(at) < 1e-6f) return *tm->network.crossingAt(n);
        ADD_FAILURE() << "no crossing at (" << i << ", " << j << ")";
        return *tm->network.crossingAt(0);
    }
    RoadSegment& road(int r) { return tm->network.roads[static_cast<std::uint32_t>(r)]; }
    // The point of the road's centre line at distance along from its crossing B end.
    Vector3 onRoad(int r, float along) { return road(r).path.centerAt(along); }
};

inline float flatDistance(const Vector3& a, const Vector3& b) { return std::hypot(a.x - b.x, a.z - b.z); }
