// Road pieces on a ground: a piece binds the element its text names in the ground's network and
// switches its traffic on when the resource engine updates it at full detail or when it is large
// enough on screen; a piece without traffic to drive stays unbound; destroying a piece switches
// its lanes off, also after the ground's traffic went first.
#include "tests/world/ground/ground_fixture.h"
#include "tests/world/roads/network_fixture.h"
#include "world/roads/road_type.h"
#include "world/traffic/traffic_manager.h"

namespace {

class RoadPieces : public GroundTest {
protected:
    void SetUp() override {
        GroundTest::SetUp();
        registerRoadType();
        addNode(2, U_TGAME, "native road\n");
        writeWholeFile("city.roads", writeRoadNetwork(smallNetwork()));
    }
    void TearDown() override {
        GroundTest::TearDown();
        registerRoadType(false);
        engineSettings() = EngineSettings{};
    }

    // A piece under the ground with the reference text.
    RoadInstance* piece(const char* text) {
        ResourceRef type;
        type.bindTyped(resourceEngine().idOf(kPack, 2), U_TGAME);
        GameInstanceNode* node = createGameInstanceNode(ground_, type, text, "road");
        return node ? static_cast<RoadInstance*>(node->payload.nativeInstance) : nullptr;
    }
    static void destroyPiece(RoadInstance* road) { destroyNow(ResourceRef(road->ref)); }
    static void setSphere(RoadInstance* road, float radius) {
        auto* node = static_cast<GameInstanceNode*>(road->ref.node());
        node->bound.mode = kBoundSphere;
        node->bound.v[3] = radius;
    }
};

TEST_F(RoadPieces, APieceBindsItsElementAndSwitchesItsTrafficOn) {
    GroundInstance* g = makeGround("0x0,0,0,0,0,0,0,,city.roads");
    ASSERT_NE(g, nullptr);
    ASSERT_NE(g->trafficManager, nullptr);
    TrafficManager& tm = *g->trafficManager;
    RoadInstance* road = piece("1;7,0");
    ASSERT_NE(road, nullptr);
    EXPECT_EQ(road->element, static_cast<BindableElement*>(&tm.network.roads[0]));
    EXPECT_EQ(tm.network.roads[0].piece.node(), road->ref.node());
    EXPECT_NE(road->ref.node()->flags & RIF_UPDATEABLE, 0u) << "every update reaches the type";
    auto* payload = &static_cast<GameInstanceNode*>(road->ref.node())->payload;
    EXPECT_NE(payload->payloadFlags & kGameObjectQueueUpdates, 0u);
    EXPECT_EQ(roadTypeId(), static_cast<std::int32_t>(resourceEngine().idOf(kPack, 2)));

    RoadType type;
    type.update(road, 1.0f);
    EXPECT_TRUE(tm.network.lanes[0].isActive()) << "full detail switches the road on at once";
    EXPECT_TRUE(tm.network.lanes[1].isActive());
    EXPECT_FALSE(tm.network.lanes[2].isActive()) << "the other road's lane";

    RoadInstance* crossing = piece("3;7,0");
    ASSERT_NE(crossing, nullptr);
    EXPECT_EQ(crossing->element, static_cast<BindableElement*>(&tm.network.lightCrossings[0]));
    type.update(crossing, 1.0f);  // a crossing has nothing to switch on

    destroyPiece(road);
    EXPECT_FALSE(tm.network.lanes[0].isActive()) << "a destroyed piece switches its lanes off";
    EXPECT_EQ(tm.network.roads[0].piece.node(), nullptr);
    destroyPiece(crossing);
    EXPECT_EQ(tm.network.lightCrossings[0].piece.node(), nullptr);
}

TEST_F(RoadPieces, BelowFullDetailThePiecesSizeOnScreenDecides) {
    GroundInstance* g = makeGround("0x0,0,0,0,0,0,0,,city.roads");
    ASSERT_NE(g, nullptr);
    TrafficManager& tm = *g->trafficManager;
    // With detail 0.5, amplitude 1 and radius 10: f = 7 / 0.5 - 10 = 4, and 2.1 / 4 = 0.525 meets
    // the threshold "object_detail" / "object_detail_amp".
    struct Case {
        float detail, radius, objectDetail;
        bool on;
    } cases[] = {
        {0.5f, 10.0f, 0.5f, true},
        {0.5f, 10.0f, 0.53f, false},
        {0.9f, 10.0f, 100.0f, true},  // f = 7 / 0.9 - 10 < 0: near enough whatever the threshold
        {0.25f, 10.0f, 0.1f, true},   // f = 18, 2.1 / 18 = 0.117
        {0.25f, 10.0f, 0.12f, false},
    };
    RoadType type;
    for (const Case& c : cases) {
        RoadInstance* road = piece("1;7,0");
        ASSERT_NE(road, nullptr);
        setSphere(road, c.radius);
        engineSettings().objectDetail = c.objectDetail;
        engineSettings().objectDetailAmp = 1.0f;
        type.update(road, c.detail);
        EXPECT_EQ(tm.network.lanes[0].isActive(), c.on) << c.detail << " " << c.objectDetail;
        destroyPiece(road);
    }
}

TEST_F(RoadPieces, APieceWithoutTrafficToDriveStaysUnbound) {
    struct Case {
        const char* ground;
        const char* text;
    } cases[] = {
        {"0x0,0,0,0,0,0,0", "1;7,0"},             // no network
        {"0x0,0,0,0,0,0,0,,city.roads", "1;8,0"},  // another network
        {"0x0,0,0,0,0,0,0,,city.roads", "1;7,9"},  // no such road
        {"0x0,0,0,0,0,0,0,,city.roads", ""},
    };
    RoadType type;
    for (const Case& c : cases) {
        GroundInstance* g = makeGround(c.ground);
        ASSERT_NE(g, nullptr) << c.ground;
        RoadInstance* road = piece(c.text);
        ASSERT_NE(road, nullptr) << c.text;
        EXPECT_EQ(road->element, nullptr) << c.ground << " " << c.text;
        EXPECT_EQ(road->ref.node()->flags & RIF_UPDATEABLE, 0u) << c.text;
        type.update(road, 1.0f);
        if (g->trafficManager) {
            EXPECT_TRUE(g->trafficManager->activeLanes.empty()) << c.text;
        }
        destroyPiece(road);
        destroyGround();
    }
}

TEST_F(RoadPieces, APieceOutlivingItsTrafficLetsGoOfIt) {
    GroundInstance* g = makeGround("0x0,0,0,0,0,0,0,,city.roads");
    ASSERT_NE(g, nullptr);
    RoadInstance* road = piece("1;7,0");
    ASSERT_NE(road, nullptr);
    ASSERT_NE(road->element, nullptr);
    // The ground's traffic goes while the piece stays (as when the map unloads its ground first).
    g->trafficManager.reset();
    RoadType type;
    type.update(road, 1.0f);
    EXPECT_EQ(RoadType::elementOf(road), nullptr);
    destroyPiece(road);
}

}  // namespace
