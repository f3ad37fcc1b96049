// Traffic lights on a ground with the small network: a light binds the signal of the stop line
// within 25 m of it, shows that signal's lamp with its glow and follows the crossing's phases;
// "light" and "color" lines set the lamps; without traffic, or once the traffic is gone, it stays
// dark.
#include "tests/world/ground/ground_fixture.h"
#include "tests/world/roads/network_fixture.h"
#include "framework/objects/game_type.h"
#include "world/lights/traffic_light_type.h"
#include "world/traffic/traffic_manager.h"

#include <string>

namespace {

class TrafficLights : public GroundTest {
protected:
    void SetUp() override {
        GroundTest::SetUp();
        registerTrafficLightType();
        writeWholeFile("city.roads", writeRoadNetwork(smallNetwork()));
    }
    void TearDown() override {
        GroundTest::TearDown();
        registerTrafficLightType(false);
    }
    TrafficLightType* lightType() {
        return static_cast<TrafficLightType*>(nativeTypeOf(resourceEngine().idOf(kPack, 3)));
    }
    static Gametype* nativeTypeOf(std::uint32_t id) {
        GameTypePayload* payload = gameTypePayloadOf(resourceEngine().getNode(id, U_TGAME), kUseLoadNow);
        return payload ? payload->nativeType : nullptr;
    }
    TrafficLightInstance* light(const Vector3& at) {
        ResourceRef type;
        type.bindTyped(resourceEngine().idOf(kPack, 3), U_TGAME);
        const std::string params = std::to_string(at.x) + "," + std::to_string(at.y) + "," + std::to_string(at.z) + ",0,0,0,1";
        GameInstanceNode* node = createGameInstanceNode(ground_, type, params.c_str(), "light");
        return node ? static_cast<TrafficLightInstance*>(node->payload.nativeInstance) : nullptr;
    }
};

// The stop line of the light crossing's incoming link: the start of lane 0.
const Vector3 kStopLine{94.0f, 0.0f, -2.0f};

TEST_F(TrafficLights, ALightBindsTheStopLineWithin25Metres) {
    define("light 5 0 0 0\n", 3, "trlight");
    GroundInstance* g = makeGround("0x0,0,0,0,0,0,0,,city.roads");
    ASSERT_NE(g, nullptr);
    ASSERT_NE(g->trafficManager, nullptr);
    struct Case {
        float above;
        bool bound;
    };
    for (const Case& k : {Case{3.0f, true}, Case{24.9f, true}, Case{25.0f, false}, Case{40.0f, false}}) {
        SCOPED_TRACE(k.above);
        TrafficLightInstance* l = light(Vector3{kStopLine.x, kStopLine.y + k.above, kStopLine.z});
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(l->crossing, k.bound ? 0 : -1);
        if (k.bound) {
            EXPECT_EQ(l->signal, 0);
            EXPECT_NE(l->ref.node()->flags & RIF_UPDATEABLE, 0u) << "every update reaches the type";
        }
    }
    TrafficLightInstance* nearPlain = light(Vector3{2.0f, 0.0f, 0.0f});
    EXPECT_EQ(nearPlain->crossing, -1) << "the nearest crossing has no lights";
}

TEST_F(TrafficLights, LightAndColorLinesSetTheLamps) {
    define("light 5 0 1 0\nlight 5 0 0 0.5\ncolor 1 2 3 4\n", 3, "trlight");
    makeGround("0x0,0,0,0,0,0,0,,city.roads");
    ASSERT_NE(light(kStopLine), nullptr);
    TrafficLightType* t = lightType();
    ASSERT_NE(t, nullptr);
    const Vector3 defaults[3] = {{0.0f, 0.2f, 0.2f}, {0.0f, -0.1f, 0.2f}, {0.0f, -0.4f, 0.2f}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(t->lampOffsets[i].x, defaults[i].x);
        EXPECT_FLOAT_EQ(t->lampOffsets[i].y, defaults[i].y + 1.0f);
        EXPECT_FLOAT_EQ(t->lampOffsets[i].z, defaults[i].z + 0.5f);
    }
    for (int i = 0; i < 4; ++i) EXPECT_EQ(t->lampColors[i], static_cast<std::uint32_t>(i + 1)) << "white included";
    EXPECT_EQ(t->glow.id(), resourceEngine().idOf(kPack, 5));
}

TEST_F(TrafficLights, TheGlowFollowsTheSignal) {
    define("light 5 0 0 0\n", 3, "trlight");
    GroundInstance* g = makeGround("0x0,0,0,0,0,0,0,,city.roads");
    TrafficManager& tm = *g->trafficManager;
    LightCross& c = tm.network.lightCrossings[0];
    TrafficLightInstance* l = light(Vector3{kStopLine.x, 4.0f, kStopLine.z});
    ASSERT_NE(l, nullptr);
    TrafficLightType* t = lightType();
    struct Case {
        int phase;
        float timer;
        int shown;  // lamp state + 1
        const char* what;
    };
    const Case cases[] = {
        {0, 0.0f, 3, "green"}, {0, 2.0f, 2, "amber"}, {1, 0.0f, 1, "red"}, {0, 0.0f, 3, "green again"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        c.phase = k.phase;
        c.timer = k.timer;
        t->update(l, 1.0f);
        EXPECT_TRUE(l->glowInstance.node()) << "a glow named glow under the light";
        EXPECT_EQ(l->shownLamp, k.shown);
    }

    // The traffic goes before the light: it stays as it is.
    g->trafficManager.reset();
    t->update(l, 1.0f);
    EXPECT_EQ(l->shownLamp, 3);
}

TEST_F(TrafficLights, WithoutTrafficALightStaysDark) {
    define("light 5 0 0 0\n", 3, "trlight");
    makeGround("0x0,0,0,0,0,0,0,,");
    TrafficLightInstance* l = light(kStopLine);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->crossing, -1);
    lightType()->update(l, 1.0f);
    EXPECT_FALSE(l->glowInstance.node());
    EXPECT_EQ(lightType()->getInfo(l, 7, nullptr), 1);
}

}  // namespace
