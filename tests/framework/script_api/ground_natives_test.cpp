// GroundRef's water, route, road and pedestrian natives from scripts on the default data: the
// water only through a bound ground and with both factors above 0, the route natives on the route
// the last search left (none at start), route searches and road queries on a small city, and the
// pedestrian ones only on a ground with pedestrians.
#include "physics/physics_world.h"
#include "tests/framework/script_api/ground_world.h"
#include "tools/city_layout.h"
#include "world/roads/current_route.h"
#include "world/traffic/traffic_manager.h"
#include "world/world.h"

#include <cmath>
#include <cstdio>
#include <memory>

namespace {

// Each test runs script snippets through probe and compares the text they print, or the engine
// state they leave behind, with what is expected. The water fields of physicsWorld and the current
// route outlive a single probe, so a later step in a test starts from what the earlier one left.
// The route and city tests run one unchanged script twice, first with nothing set up and then with
// a route or a road network in place, so the difference in the answers comes from that state
// alone.
class GroundNatives : public GroundWorld {};

// Two overloads print one line per result, a vector as three numbers or "null". Three fixed
// decimals let a whole series of answers be compared as one string.
const std::string kShow =
    "static void show(Vector3 v) { if (v == null) { out(\"null\"); return; } out(Float.toString(v.x, \"%.3f\") + \" \" + "
    "Float.toString(v.y, \"%.3f\") + \" \" + Float.toString(v.z, \"%.3f\")); }\n"
    "static void show(float f) { out(Float.toString(f, \"%.3f\")); }\n";

TEST_F(GroundNatives, TheWaterNeedsABoundGroundAndBothFactors) {
    PhysicsWorld& w = physicsWorld();
    // Cleared first, so that the 0 checked after the call is not chance left over from before.
    w.waterOn = 0;
    EXPECT_EQ(probe("GroundRef g = new GroundRef(); g.setWater(2.0, 100.0, 50.0);"), "");
    EXPECT_EQ(w.waterOn, 0) << "an unbound ground does nothing";

    // The limit is added after setWater, since setting a surface drops the limits already there.
    EXPECT_EQ(probe("GroundRef g = new GroundRef(); g.set(system:3r); g.setWater(2.0, 100.0, 50.0);"
                    " g.addWaterLimit(new Vector3(0.0, 0.0, 5.0), new Vector3(0.0, 0.0, -1.0));"),
              "");
    EXPECT_EQ(w.waterOn, 1);
    EXPECT_FLOAT_EQ(w.waterPoint.y, 2.0f);
    EXPECT_FLOAT_EQ(w.waterNormal.y, 1.0f);
    EXPECT_FLOAT_EQ(w.waterBuoyancy, 100.0f);
    EXPECT_FLOAT_EQ(w.waterDrag, 50.0f);
    EXPECT_EQ(w.waterLimitCount, 1);

    // The water is still on from the step before, so it is the new height of -3 and the limit
    // count of 0 that show this call took effect.
    EXPECT_EQ(probe("GroundRef g = new GroundRef(); g.set(system:3r);"
                    " g.setWater(new Vector3(1.0, -3.0, 0.0), new Vector3(0.0, 2.0, 0.0), 10.0, 20.0);"),
              "");
    EXPECT_EQ(w.waterOn, 1);
    EXPECT_FLOAT_EQ(w.waterPoint.y, -3.0f);
    EXPECT_EQ(w.waterLimitCount, 0) << "a new surface drops the limits";
    // The buoyancy stays above 0 here, so the drag alone decides.
    EXPECT_EQ(probe("GroundRef g = new GroundRef(); g.set(system:3r); g.setWater(2.0, 100.0, 0.0);"), "");
    EXPECT_EQ(w.waterOn, 0) << "a drag of 0 switches the water off";
}

TEST_F(GroundNatives, TheRouteNativesReadTheCurrentRoute) {
    // g is never bound: these natives answer from the current route and need no ground.
    const std::string calls =
        "GroundRef g = new GroundRef(); show(g.getRouteLength()); show(g.getRoutePos(0.5));"
        " show(g.getRouteDist(new Vector3(24.0, 0.0, 7.0))); show(g.getRouteDist(new Vector3(16.0, 0.0, 0.0)));"
        " show(g.getRouteDist(new Vector3(48.0, 0.0, 0.0))); show(g.getRouteDist(null));";
    // With no route even the null point gives 0; once there is one, null gives -1 instead.
    EXPECT_EQ(probe(calls, kShow), "0.000\nnull\n0.000\n0.000\n0.000\n0.000\n") << "no route at start";

    RoadPath path;
    path.appendLine(Vector3{0, 0, 0}, Vector3{64, 0, 0}, 0.0f, 1.0f, 1, kNoSpeedLimit, kNoSpeedLimit, 0);
    // Both ends lie off the line and count from the nearest places on it, x = 16 and x = 48, hence
    // 32 m. Halfway is x = 32, and the point at x = 24 is (24 - 16) / 32 = 0.25 of the way, its 7
    // m to the side ignored.
    EXPECT_FLOAT_EQ(setCurrentRoute(std::move(path), Vector3{16, 0, 3}, Vector3{48, 0, -2}), 32.0f);
    EXPECT_EQ(probe(calls, kShow), "32.000\n32.000 0.000 0.000\n0.250\n0.000\n1.000\n-1.000\n")
        << "the length, the point halfway, and the shares of the way of three points";
}

// A 3 x 3 city of 120 m blocks centred on the origin, one lane each way, its crossings at -120, 0
// and 120 on both axes; road 0 runs along z = -120 from x = -116.5 to -3.5.
TEST_F(GroundNatives, RoutesAndRoadQueriesOnTheCity) {
    // Order matters: getRouteLength(a, b) makes the search whose route the next three calls read,
    // and the halts come last.
    const std::string calls =
        "GroundRef g = new GroundRef(); Vector3 a = new Vector3(-60.0, 0.0, -120.0);"
        " Vector3 b = new Vector3(120.0, 0.0, -60.0);"
        " show(g.findRoute(a, null)); show(g.getRouteLength(a, b)); show(g.getRouteLength()); show(g.getRouteDist(a));"
        " show(g.getRouteDist(b)); show(g.getStartDirection(a, new Vector3(120.0, 0.0, -120.0)));"
        " show(g.getNearestCross(new Vector3(10.0, 0.0, 100.0), 0.0));"
        " show(g.getNearestCross(new Vector3(-80.0, 0.0, -120.0), 80.0));"
        " Vector3[] r = g.alignToRoad(new Vector3(-100.0, 0.0, -118.0)); if (r == null) out(\"null\");"
        " else { show(r[0]); show(r[1]); } g.haltTrafficPath(a, null); g.haltTrafficPath(a, b);";
    // Nine lines here but ten with a network, as alignToRoad then prints a point and a direction
    // instead of one "null".
    EXPECT_EQ(probe(calls, kShow), "-1.000\n-1.000\n0.000\n0.000\n0.000\nnull\nnull\nnull\nnull\n")
        << "without a road network";

    CityLayout layout;
    layout.columns = layout.rows = 3;
    layout.lanes = 1;
    layout.groundSize = 480.0f;
    layout.lights = CityLayout::Lights::None;
    const std::string image = writeRoadNetwork(cityRoadNetwork(layout));
    auto tm = std::make_unique<TrafficManager>();
    ASSERT_TRUE(tm->load(reinterpret_cast<const std::uint8_t*>(image.data()), image.size(), "city.roads"));
    tm->start(0.0f);
    // From the middle of road 0 to the middle of road 10 ((2, 0) - (2, 1)): 56.5 m of road 0, the
    // 7 m across (1, 0), road 1 (113 m), the curve round (2, 0) and 56.5 m up road 10.
    const std::string got = probe(calls, kShow);
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; (end = got.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(got.substr(at, end - at));
    ASSERT_EQ(lines.size(), 10u) << got;
    // Compares numbers, not text, so "-0.000" matches 0; a "null" line fails to parse and so never
    // matches.
    auto near = [](const std::string& line, const Vector3& v) {
        float x = 0.0f, y = 0.0f, z = 0.0f;
        return std::sscanf(line.c_str(), "%f %f %f", &x, &y, &z) == 3 && std::fabs(x - v.x) < 1e-3f &&
               std::fabs(y - v.y) < 1e-3f && std::fabs(z - v.z) < 1e-3f;
    };
    EXPECT_EQ(lines[0], "-1.000") << "a null point";
    const float length = std::stof(lines[1]);
    // The straight parts add up to 233 m; the curve may add up to 10 m more.
    EXPECT_GT(length, 56.5f + 7.0f + 113.0f + 56.5f);
    EXPECT_LT(length, 56.5f + 7.0f + 113.0f + 56.5f + 10.0f);
    EXPECT_EQ(lines[2], lines[1]) << "the current route's length";
    EXPECT_EQ(lines[3], "0.000") << "the start's share of the way";
    EXPECT_EQ(lines[4], "1.000");
    EXPECT_TRUE(near(lines[5], Vector3{1.0f, 0.0f, 0.0f})) << lines[5] << ": toward the goal";
    EXPECT_TRUE(near(lines[6], Vector3{0.0f, 0.0f, 120.0f})) << lines[6];
    // From x = -80 the crossings along this road lie 40, 80 and 200 m away, so asking for 80 picks
    // x = 0.
    EXPECT_TRUE(near(lines[7], Vector3{0.0f, 0.0f, -120.0f})) << lines[7] << ": the crossing about 80 m away, not the nearest";
    EXPECT_TRUE(near(lines[8], Vector3{-100.0f, 0.0f, -120.0f})) << lines[8];
    // From x = -100 the road's ends are 16.5 m and 96.5 m away, so the direction is +x.
    EXPECT_TRUE(near(lines[9], Vector3{1.0f, 0.0f, 0.0f})) << lines[9] << ": toward the road's farther end";
    int closed = 0;
    for (const TrafficLane& l : tm->network.lanes) closed += l.closed;
    EXPECT_GT(closed, 0) << "the halt closed the lanes along the route";
}

// The add, remove and density calls print nothing; both -1 lines come from pedestrianDistance,
// first on the bound ground and then on an unbound one, and show that the script ran on past those
// calls.
TEST_F(GroundNatives, ThePedestrianNativesTakeTheTypeByItsHandleAndAnswerWithoutPedestrians) {
    // The ground of "system.rpk" names no road network, so it has no pedestrians.
    EXPECT_EQ(probe("GroundRef g = new GroundRef(); g.set(system:3r); GameRef t = new GameRef(); t.set(system:3r);"
                    " g.addPedestrianType(t); g.removePedestrianType(t); g.setPedestrianDensityN(0.02);"
                    " show(g.pedestrianDistance(new Vector3(0.0, 0.0, 0.0), 0));"
                    " GroundRef none = new GroundRef(); none.addPedestrianType(t);"
                    " show(none.pedestrianDistance(new Vector3(0.0, 0.0, 0.0), 0));",
                    kShow),
              "-1.000\n-1.000\n");
}

}  // namespace
