// Traffic lights on a ground with the small network: a light binds the signal of the stop line
// within 25 m of it, shows that signal's lamp with its glow (at the lamp, in the lamp's colour,
// on its body or standing in its own frame) and follows the crossing's phases; "light" and
// "color" lines set the lamps; without traffic, or once the traffic is gone, it stays dark.
#include "tests/world/ground/ground_fixture.h"
#include "tests/world/roads/network_fixture.h"
#include "framework/objects/game_type.h"
#include "framework/handles/handle_ops.h"
#include "framework/world/event_param.h"
#include "framework/world/events.h"
#include "render/scene/instances/render_instance.h"
#include "world/lights/traffic_light_type.h"
#include "world/traffic/traffic_manager.h"

#include <string>

namespace {

// The tests define light types as text in the pack, make a ground whose network has one crossing
// with lights, and create light instances under that ground. The ground must come first, because a
// light looks for its stop line when it is created. To change the signal, a test writes the phase
// and timer of the crossing in the traffic manager and then calls the type's update or sends a
// timer event. The outcome is read from the lamp the light says it shows and from the render
// instance of its glow.
class TrafficLights : public GroundTest {
protected:
    void SetUp() override {
        GroundTest::SetUp();
        registerTrafficLightType();
        writeWholeFile("city.roads", writeRoadNetwork(smallNetwork()));
    }
    // The type is unregistered only after the base has finished, so whatever the base takes down
    // can still reach it.
    void TearDown() override {
        GroundTest::TearDown();
        registerTrafficLightType(false);
    }
    // The cast is unchecked, so the number must belong to a definition of the "trlight" kind.
    TrafficLightType* lightType(std::uint32_t local = 3) {
        return static_cast<TrafficLightType*>(nativeTypeOf(resourceEngine().idOf(kPack, local)));
    }
    // Null if there is no glow yet or if its node holds something other than a render instance.
    static RenderInstance* glowOf(const TrafficLightInstance* l) {
        return l->glowInstance.node() ? dynamic_cast<RenderInstance*>(l->glowInstance.node()->getPayload(1.0f)) : nullptr;
    }
    // The payload is loaded at once, so a type can be read even before an instance of it exists.
    // The result is null when the node gives no payload.
    static Gametype* nativeTypeOf(std::uint32_t id) {
        GameTypePayload* payload = gameTypePayloadOf(resourceEngine().getNode(id, U_TGAME), kUseLoadNow);
        return payload ? payload->nativeType : nullptr;
    }
    // The parameter text holds the position, the yaw, two zero angles and a final 1.
    // std::to_string writes six decimals, so a yaw of 1.5707964 arrives as 1.570796. The result is
    // null if the instance could not be created.
    TrafficLightInstance* light(const Vector3& at, std::uint32_t local = 3, float yaw = 0.0f) {
        ResourceRef type;
        type.bindTyped(resourceEngine().idOf(kPack, local), U_TGAME);
        const std::string params = std::to_string(at.x) + "," + std::to_string(at.y) + "," + std::to_string(at.z) + "," +
                                   std::to_string(yaw) + ",0,0,1";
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
    // The lights hang straight above the stop line, so the height is the whole distance. The limit
    // itself is outside: 24.9 binds and 25.0 does not.
    for (const Case& k : {Case{3.0f, true}, Case{24.9f, true}, Case{25.0f, false}, Case{40.0f, false}}) {
        SCOPED_TRACE(k.above);
        TrafficLightInstance* l = light(Vector3{kStopLine.x, kStopLine.y + k.above, kStopLine.z});
        ASSERT_NE(l, nullptr);
        // The crossing is an index into the light crossings, so 0 is a valid one and -1 means
        // unbound.
        EXPECT_EQ(l->crossing, k.bound ? 0 : -1);
        if (k.bound) {
            EXPECT_EQ(l->signal, 0);
            EXPECT_NE(l->ref.node()->flags & RIF_UPDATEABLE, 0u) << "every update reaches the type";
        }
    }
    // The stop line is about 92 m from here, far beyond the 25 m.
    TrafficLightInstance* nearPlain = light(Vector3{2.0f, 0.0f, 0.0f});
    EXPECT_EQ(nearPlain->crossing, -1) << "the nearest crossing has no lights";
}

TEST_F(TrafficLights, LightAndColorLinesSetTheLamps) {
    // The offsets of several "light" lines add up and move all three lamps together: (0, 1, 0) and
    // (0, 0, 0.5) take the first lamp from (0, 0.2, 0.2) to (0, 1.2, 0.7).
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
    // Writing to the crossing sets the signal without running the traffic. The reference lives in
    // the manager, so it must not be used once the manager is reset below.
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
    // Amber belongs to the same phase as green and is told from it by the timer alone. The last
    // row goes back to green to show that a lamp can light again after another one.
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
    // The last case left green showing. The light must notice that the manager is gone before it
    // uses its crossing index, and the 3 shows that it kept its lamp.
    EXPECT_EQ(l->shownLamp, 3);
}

TEST_F(TrafficLights, WithoutTrafficALightStaysDark) {
    define("light 5 0 0 0\n", 3, "trlight");
    // The network field is present but empty, so the ground has no traffic manager to bind to.
    makeGround("0x0,0,0,0,0,0,0,,");
    TrafficLightInstance* l = light(kStopLine);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->crossing, -1);
    lightType()->update(l, 1.0f);
    EXPECT_FALSE(l->glowInstance.node());
    // Query 7 answers 1 for a dark light too, so it says nothing about the lamp.
    EXPECT_EQ(lightType()->getInfo(l, 7, nullptr), 1);
}

TEST_F(TrafficLights, TheGlowSitsAtItsLampInItsColour) {
    define("light 5 0 0 0\n", 3, "trlight");
    define("body 0 0 0 0 0 0 5 ball 0.5\nlight 5 0 0 0\n", 4, "trlight");
    GroundInstance* g = makeGround("0x0,0,0,0,0,0,0,,city.roads");
    LightCross& c = g->trafficManager->network.lightCrossings[0];
    // Turned a quarter round y: the lamp offsets (x, y, z) lie at (z, y, -x) in the world.
    const Vector3 at{kStopLine.x, 4.0f, kStopLine.z};
    // For green, the offset (0, -0.4, 0.2) turns into (0.2, -0.4, 0), which puts the glow at
    // (94.2, 3.6, -2).
    TrafficLightInstance* standing = light(at, 3, 1.5707964f);
    TrafficLightInstance* onBody = light(at, 4);
    ASSERT_TRUE(standing && onBody);
    ASSERT_TRUE(onBody->mainBodyNode.node());
    ASSERT_FALSE(standing->physics.node());
    struct Case {
        int phase;
        float timer;
        int lamp;  // 0 red, 1 amber, 2 green
        std::uint32_t colour;
    } cases[] = {{0, 0.0f, 2, 0xFF00FF00u}, {0, 3.0f, 1, 0xFFFFFF00u}, {1, 0.0f, 0, 0xFFFF0000u}};
    const Vector3 offsets[3] = {{0.0f, 0.2f, 0.2f}, {0.0f, -0.1f, 0.2f}, {0.0f, -0.4f, 0.2f}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.lamp);
        c.phase = k.phase;
        c.timer = k.timer;
        lightType(3)->update(standing, 1.0f);
        // The one on a body follows its timer events.
        lightType(4)->handleEvent(onBody, ResourceRef(), kEventTimer, EventParam());
        const Vector3& o = offsets[k.lamp];
        // The light without a body has its glow placed in the world with no parent, so the turned
        // offset is added to its position. The glow on a body hangs from the body node, and its
        // place is the plain offset.
        const struct {
            TrafficLightInstance* light;
            Vector3 place;  // m, in its parent's frame
            const ResourceNode* parent;
        } shown[] = {
            {standing, Vector3{at.x + o.z, at.y + o.y, at.z - o.x}, nullptr},
            {onBody, o, onBody->mainBodyNode.node()},
        };
        for (const auto& w : shown) {
            RenderInstance* glow = glowOf(w.light);
            ASSERT_NE(glow, nullptr);
            EXPECT_EQ(glow->colour, k.colour);
            Matrix44 m;
            ResourceRef parent;
            // The call must return 1 before the matrix and the parent mean anything, hence the
            // assert.
            ASSERT_EQ(RenderRef::getBoneMatrix(w.light->glowInstance, RenderRef::getBoneId(w.light->glowInstance, "bone00"),
                                               &parent, &m),
                      1);
            EXPECT_EQ(parent.node(), w.parent);
            // Row 3 of the matrix holds the translation, at ten units to the metre: a height of
            // 3.6 m reads as 36.
            EXPECT_NEAR(m.at(3, 0), 10.0f * w.place.x, 1e-3f);
            EXPECT_NEAR(m.at(3, 1), 10.0f * w.place.y, 1e-3f);
            EXPECT_NEAR(m.at(3, 2), 10.0f * w.place.z, 1e-3f);
        }
    }
    // Without a body the timer does nothing.
    c.phase = 0;
    c.timer = 0.0f;
    lightType(3)->handleEvent(standing, ResourceRef(), kEventTimer, EventParam());
    // The last case left red showing and the signal has just been set to green, so a light that
    // followed the event would show 3 here.
    EXPECT_EQ(standing->shownLamp, 1);
}

TEST_F(TrafficLights, AGlowNumberThatIsNoRenderObjectNamesALight) {
    // The node with the number used in the "light" line is of the light kind, not a render object.
    // The number is the same, and the kind of node found there decides what the glow refers to.
    addNode(7, U_TRLIGHT);
    define("light 7 0 0 0\n", 3, "trlight");
    makeGround("0x0,0,0,0,0,0,0,,city.roads");
    ASSERT_NE(light(kStopLine), nullptr);
    ASSERT_NE(lightType()->glow.node(), nullptr);
    EXPECT_EQ(lightType()->glow.id(), resourceEngine().idOf(kPack, 7));
    EXPECT_EQ(lightType()->glow.node()->type, U_TRLIGHT);
}

}  // namespace
