// The default city, made from content/world/city.layout by our writers: its network reads whole
// and is a connected grid of streets whose lanes meet at crossings with turns between them, and
// its ground is asphalt where the streets are and grass between them.
#include "resources/resource_engine.h"
#include "support/file_layer.h"
#include "tests/world/content/default_layout.h"
#include "tools/city_layout.h"
#include "world/roads/road_elements.h"
#include "world/pedestrians/pedestrian_manager.h"
#include "world/roads/road_network.h"
#include "world/traffic/traffic_manager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace {

// Runs the default layout through the generators and checks what comes out: the road network by
// way of its byte image, the ground face by face, the lights and buildings against a started
// traffic manager, and the pavements by way of their text form in a pedestrian manager. Most
// expected values are worked out from the layout's own spacing, widths and counts, the others are
// fixed for a grid of 5 columns. One test gives the layout reader faulty texts instead. A failed
// read in defaultLayout is recorded but does not stop the calling test.
CityLayout defaultLayout() {
    CityLayout c;
    std::string error;
    EXPECT_TRUE(readDefaultCityLayout(&c, &error)) << error;
    return c;
}

TEST(DefaultCity, ItsNetworkReadsWholeAndLinksEveryLaneAtBothEnds) {
    const CityLayout c = defaultLayout();
    ASSERT_EQ(c.columns, 5);
    ASSERT_EQ(c.lanes, 2);
    // Writer and reader have to agree on the bytes, since the checks below see only what was read
    // back from the image.
    const std::string image = writeRoadNetwork(cityRoadNetwork(c));
    RoadNetwork net;
    RoadNetworkFault fault;
    ASSERT_TRUE(readRoadNetwork(reinterpret_cast<const std::uint8_t*>(image.data()), image.size(), &net, &fault))
        << fault.what << " at " << fault.offset;
    EXPECT_EQ(net.crossings.count, 16u) << "the ring";
    EXPECT_EQ(net.lightCrossings.count, 9u) << "the crossings inside it have lights";
    // In a 5 x 5 grid each axis has 5 streets of 4 roads, 40 together. Two lanes each way make 4
    // lanes a road, hence 160.
    EXPECT_EQ(net.roads.count, 40u);
    EXPECT_EQ(net.lanes.count, 160u);
    for (const TrafficLane& l : net.lanes) {
        ASSERT_NE(l.startCrossing(), nullptr);
        ASSERT_NE(l.endCrossing(), nullptr);
        EXPECT_GE(l.startLink, 0);
        EXPECT_GE(l.endLink, 0);
        // Traffic runs from endA to endB, the path from endB back to endA.
        EXPECT_LT(l.path.startPoint.distanceSquared(l.endB), 1e-6f);
        EXPECT_LT(l.path.endPoint.distanceSquared(l.endA), 1e-6f);
        // A lane stops at the edge of the crossing at either end, so it is one spacing long less a
        // half width at each.
        EXPECT_NEAR(l.path.length, c.spacing - 2 * c.halfWidth(), 1e-3f);
    }
    for (std::uint32_t i = 0; i < net.crossingCount(); ++i) {
        const RoadElement& x = *net.crossingAt(i);
        // A road brings its lanes in and out, 2 x 2 = 4 links. A corner of the grid thus has 8
        // links and 2 roads, giving 2 x 2 x 1 = 4 connections; an inner crossing has 16 links and
        // 4 roads, giving 4 x 2 x 3 = 24.
        const int roads = x.linkCount() / (2 * c.lanes);
        ASSERT_GE(roads, 2) << i;
        // Each entering lane may go on into the lane of its number on every other road.
        EXPECT_EQ(x.connectionCount(), roads * c.lanes * (roads - 1)) << i;
        for (const CrossConnection& k : x.connections) {
            const CrossLink& from = x.links[k.fromLink];
            const CrossLink& to = x.links[k.toLink];
            EXPECT_EQ(from.incoming, 1);
            EXPECT_EQ(to.incoming, 0);
            // The turn runs from the exit's start back to the entry's end, as lanes do.
            EXPECT_LT(k.path.pointAt(0.0f).distanceSquared(to.lane->endA), 1e-4f);
            // The distances are squared: 1e-3 lets this end be off by about 0.03, while the limit
            // of 1e-4 at the other end allows 0.01.
            EXPECT_LT(k.path.pointAt(k.path.length).distanceSquared(from.lane->endB), 1e-3f);
            // Holds both ways: a curved turn must have a signal, and a path that is not curved
            // must have none.
            EXPECT_EQ(k.turnSignal == 0, k.path.curved == 0) << "straight on without the indicator";
        }
    }
}

TEST(DefaultCity, ItsGroundIsAsphaltOnTheStreetsAndGrassBetween) {
    const CityLayout c = defaultLayout();
    const CityGround g = cityGround(c);
    ASSERT_FALSE(g.faces.empty());
    std::set<std::int32_t> materials;
    double area = 0.0;
    for (const GameObjectFace& f : g.faces) {
        const Vector3 &a = g.vertices[f.vertex[0]], &b = g.vertices[f.vertex[1]], &d = g.vertices[f.vertex[2]];
        // The centroid stands for the whole face, so the expected material is right only while no
        // face straddles a street's edge.
        const float cx = (a.x + b.x + d.x) / 3, cz = (a.z + b.z + d.z) / 3;
        // On a street: near a grid line, inside the grid.
        bool street = false;
        // A street's strip runs on to the outermost crossing plus a half width. Taking absolute
        // values relies on a grid centred on the origin.
        for (int i = 0; i < c.columns; ++i)
            street |= std::fabs(cx - c.crossingAt(i, 0).x) < c.halfWidth() && std::fabs(cz) < c.crossingAt(0, c.rows - 1).z + c.halfWidth();
        for (int j = 0; j < c.rows; ++j)
            street |= std::fabs(cz - c.crossingAt(0, j).z) < c.halfWidth() && std::fabs(cx) < c.crossingAt(c.columns - 1, 0).x + c.halfWidth();
        EXPECT_EQ(f.material, street ? static_cast<std::int32_t>(kSurfaceAsphalt) : static_cast<std::int32_t>(kSurfaceGrass))
            << cx << " " << cz;
        materials.insert(f.material);
        // Wound so that (b - a) x (d - a) points up, as the face's normal does.
        const float ny = (b.z - a.z) * (d.x - a.x) - (b.x - a.x) * (d.z - a.z);
        EXPECT_FLOAT_EQ(f.normal[1], 1.0f);
        EXPECT_GT(ny, 0.0f) << cx << " " << cz;
        // The vertical part of the cross product is twice the triangle's area seen from above,
        // hence the half.
        area += 0.5 * ny;
    }
    // The loop alone would also pass if all faces lay on streets, or none did.
    EXPECT_EQ(materials.size(), 2u);
    EXPECT_NEAR(area, double(c.groundSize) * c.groundSize, 1.0) << "the faces cover the ground once";
}

// Every road into a light crossing has a light beside its stop line that finds that road's signal;
// the buildings stand inside their blocks, clear of the streets.
TEST(DefaultCity, ItsLightsFindTheirSignalsAndItsBuildingsStandInTheBlocks) {
    // The file layer starts before the engine and stops after it. The inner block ends the traffic
    // manager's life while both are still up.
    startFileLayer();
    resourceEngine().init();
    {
        const CityLayout c = defaultLayout();
        const std::string image = writeRoadNetwork(cityRoadNetwork(c));
        TrafficManager tm;
        ASSERT_TRUE(tm.load(reinterpret_cast<const std::uint8_t*>(image.data()), image.size(), "city.roads"));
        tm.start(0.0f);
        // A road has a crossing at both ends and may need a light at each, so only crossing and
        // road together name one approach.
        std::set<std::pair<const LightCross*, const RoadSegment*>> signalled;
        int buildings = 0;
        for (const CityProp& p : cityProps(c)) {
            if (p.kind == CityProp::Kind::Building) {
                ++buildings;
                // The centre must keep the street's half width plus the building's own from every
                // column line, and below from every row line, so that the walls stay off the
                // street.
                for (int i = 0; i < c.columns; ++i)
                    EXPECT_GT(std::fabs(p.position.x - c.crossingAt(i, 0).x), c.halfWidth() + kBuildingHalfWidth);
                for (int j = 0; j < c.rows; ++j)
                    EXPECT_GT(std::fabs(p.position.z - c.crossingAt(0, j).z), c.halfWidth() + kBuildingHalfWidth);
                continue;
            }
            int link = -1;
            // The answer has two parts, the crossing and an index into its links, so the null
            // check has to come before the index is used.
            const LightCross* x = tm.findLightSignal(p.position.x, p.position.y + 3.6f, p.position.z, &link);
            ASSERT_NE(x, nullptr) << p.position.x << " " << p.position.z;
            const CrossLink& l = x->links[static_cast<std::size_t>(link)];
            EXPECT_EQ(l.incoming, 1);
            EXPECT_TRUE(signalled.emplace(x, l.lane->road).second) << "one light a road";
            // It faces the traffic coming up to the line.
            const Vector3 back = l.lane->path.directionAt(0.0f);
            // The path runs against the traffic, so its direction at 0 points back at the oncoming
            // cars. The dot product of two unit vectors is 1 only when the light faces that way.
            EXPECT_NEAR(std::sin(p.yaw) * back.x + std::cos(p.yaw) * back.z, 1.0f, 1e-3f);
        }
        std::size_t entries = 0;
        for (const LightCross& x : tm.network.lightCrossings) {
            // Two entering lanes of one road are a single approach, so the set reduces lanes to
            // roads: 9 crossings with 4 roads each make 36 entries.
            std::set<const RoadSegment*> roads;
            for (const CrossLink& l : x.links)
                if (l.incoming) roads.insert(l.lane->road);
            entries += roads.size();
        }
        // No pair was entered twice, so equal counts mean that no approach is left without a
        // light.
        EXPECT_EQ(signalled.size(), entries);
        EXPECT_EQ(buildings, 8) << "every other block of the 4 x 4";
    }
    resourceEngine().deinit();
    stopFileLayer();
}

TEST(DefaultCity, LayoutsWithAFaultAreRefusedWithTheirLine) {
    struct Case {
        const char* text;
        const char* fault;
    } cases[] = {
        {"grid 1 5\n", "line 1: a grid has 2 to 16 crossings each way"},
        {"\nlanes 5\n", "line 2: a street has 1 to 4 lanes each way"},
        {"spacing ten\n", "line 1: expected network, ground, grid, spacing, lanes, speed or lights with its values"},
        {"lights some\n", "line 1: expected network, ground, grid, spacing, lanes, speed or lights with its values"},
        {"spacing 10\n", "the spacing leaves no road between the crossings"},
        {"ground 300\n", "the grid does not fit on the ground"},
    };
    for (const Case& k : cases) {
        CityLayout c;
        std::string error;
        EXPECT_FALSE(readCityLayout(k.text, &c, &error)) << k.text;
        EXPECT_EQ(error, k.fault) << k.text;
    }
}

TEST(DefaultCity, ItsPavementsAreWalkwaysBesideTheStreetsThatFillAtTheDefaultDensity) {
    const CityLayout c = defaultLayout();
    const std::vector<CityWalkway> pavements = cityWalkways(c);
    // Only the streets along x have pavements, one on either side: 2 x 5 x 4 = 40. This is why the
    // walkers' distance below is measured to the rows alone.
    ASSERT_EQ(pavements.size(), static_cast<std::size_t>(2 * c.rows * (c.columns - 1)));
    PedestrianManager pm(0.0f);
    const ResourceRef none;
    float area = 0.0f;
    for (const CityWalkway& p : pavements) {
        SCOPED_TRACE(p.id);
        // The data follows the first semicolon as letters, which are decoded to bytes and then to
        // the walkway, so the text form is tested along with the shape.
        const std::string text = walkText(p.id, p.walkway);
        std::vector<std::uint8_t> bytes;
        WalkwayData data;
        WalkwayFault fault;
        ASSERT_TRUE(decodeWalkwayLetters(text.c_str() + text.find(';') + 1, &bytes, &fault) &&
                    readWalkwayData(bytes.data(), bytes.size(), &data, &fault))
            << fault.what;
        Walkway* w = pm.addWalkway(p.id, data, none);
        ASSERT_NE(w, nullptr);
        // The pavement is as long as the road between two crossings, without the crossings
        // themselves.
        EXPECT_NEAR(w->area, (c.spacing - 2.0f * c.halfWidth()) * kPavementWidth, 0.01f);
        area += w->area;
        // Off the asphalt: between the street's edge and 3 m beyond it.
        for (const Walker* k = w->walkers; k; k = k->next) {
            // A walker's x and z are in the walkway's frame and must be turned into world
            // coordinates before they can be compared with the streets.
            const Vector3 at = w->pointToWorld(k->x, k->z);
            float nearest = 1e9f;
            for (int j = 0; j < c.rows; ++j) nearest = std::min(nearest, std::fabs(at.z - c.crossingAt(0, j).z));
            EXPECT_GE(nearest, c.halfWidth());
            EXPECT_LE(nearest, c.halfWidth() + kPavementWidth);
        }
    }
    EXPECT_FLOAT_EQ(pm.activeArea(), area);
    // Truncation makes the order of widening matter: 0.01f is slightly less than 0.01, so an area
    // of exactly 10000 would give 99 walkers, not 100.
    const int expected = static_cast<int>(std::trunc(static_cast<double>(0.01f) * static_cast<double>(area)));
    EXPECT_EQ(pm.walkerCount(), expected) << "the total density decides in the end";
    EXPECT_GT(expected, 100);
    // The manager is given the time itself, not a step. It was built at time 0, so the count
    // starts at 1 and runs for 10 s in steps of a thirtieth.
    for (int f = 1; f <= 300; ++f) pm.update(static_cast<float>(f) / 30.0f, 1);
    EXPECT_EQ(pm.walkerCount(), expected) << "walled: none lost";
}

}  // namespace
