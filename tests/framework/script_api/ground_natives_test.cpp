// GroundRef's water and current-route natives from scripts on the default data: the water only
// through a bound ground and with both factors above 0, the route natives on the route the last
// search left (none at start).
#include "physics/physics_world.h"
#include "physics/service/physics_service.h"
#include "tests/framework/script_api/default_world.h"
#include "world/roads/current_route.h"
#include "world/world.h"

namespace {

class GroundNatives : public DefaultWorld {
protected:
    void SetUp() override {
        physicsWorld().init();
        DefaultWorld::SetUp();
        gameWorld().setPhysics(&physicsService());
        registerWorldTypes();
    }
    void TearDown() override {
        clearCurrentRoute();
        registerWorldTypes(false);
        DefaultWorld::TearDown();
        physicsWorld().shutdown();
    }
};

const std::string kShow =
    "static void show(Vector3 v) { if (v == null) { out(\"null\"); return; } out(Float.toString(v.x, \"%.3f\") + \" \" + "
    "Float.toString(v.y, \"%.3f\") + \" \" + Float.toString(v.z, \"%.3f\")); }\n"
    "static void show(float f) { out(Float.toString(f, \"%.3f\")); }\n";

TEST_F(GroundNatives, TheWaterNeedsABoundGroundAndBothFactors) {
    PhysicsWorld& w = physicsWorld();
    w.waterOn = 0;
    EXPECT_EQ(probe("GroundRef g = new GroundRef(); g.setWater(2.0, 100.0, 50.0);"), "");
    EXPECT_EQ(w.waterOn, 0) << "an unbound ground does nothing";

    EXPECT_EQ(probe("GroundRef g = new GroundRef(); g.set(system:3r); g.setWater(2.0, 100.0, 50.0);"
                    " g.addWaterLimit(new Vector3(0.0, 0.0, 5.0), new Vector3(0.0, 0.0, -1.0));"),
              "");
    EXPECT_EQ(w.waterOn, 1);
    EXPECT_FLOAT_EQ(w.waterPoint.y, 2.0f);
    EXPECT_FLOAT_EQ(w.waterNormal.y, 1.0f);
    EXPECT_FLOAT_EQ(w.waterBuoyancy, 100.0f);
    EXPECT_FLOAT_EQ(w.waterDrag, 50.0f);
    EXPECT_EQ(w.waterLimitCount, 1);

    EXPECT_EQ(probe("GroundRef g = new GroundRef(); g.set(system:3r);"
                    " g.setWater(new Vector3(1.0, -3.0, 0.0), new Vector3(0.0, 2.0, 0.0), 10.0, 20.0);"),
              "");
    EXPECT_EQ(w.waterOn, 1);
    EXPECT_FLOAT_EQ(w.waterPoint.y, -3.0f);
    EXPECT_EQ(w.waterLimitCount, 0) << "a new surface drops the limits";
    EXPECT_EQ(probe("GroundRef g = new GroundRef(); g.set(system:3r); g.setWater(2.0, 100.0, 0.0);"), "");
    EXPECT_EQ(w.waterOn, 0) << "a drag of 0 switches the water off";
}

TEST_F(GroundNatives, TheRouteNativesReadTheCurrentRoute) {
    const std::string calls =
        "GroundRef g = new GroundRef(); show(g.getRouteLength()); show(g.getRoutePos(0.5));"
        " show(g.getRouteDist(new Vector3(24.0, 0.0, 7.0))); show(g.getRouteDist(new Vector3(16.0, 0.0, 0.0)));"
        " show(g.getRouteDist(new Vector3(48.0, 0.0, 0.0))); show(g.getRouteDist(null));";
    EXPECT_EQ(probe(calls, kShow), "0.000\nnull\n0.000\n0.000\n0.000\n0.000\n") << "no route at start";

    RoadPath path;
    path.appendLine(Vector3{0, 0, 0}, Vector3{64, 0, 0}, 0.0f, 1.0f, 1, kNoSpeedLimit, kNoSpeedLimit, 0);
    EXPECT_FLOAT_EQ(setCurrentRoute(std::move(path), Vector3{16, 0, 3}, Vector3{48, 0, -2}), 32.0f);
    EXPECT_EQ(probe(calls, kShow), "32.000\n32.000 0.000 0.000\n0.250\n0.000\n1.000\n-1.000\n")
        << "the length, the point halfway, and the shares of the way of three points";
}

}  // namespace
