// The default data's compact builds its lights as render objects of its own: head lights, brake,
// reversing and indicator lamps, each announced into the car's light list with its light bits and
// hidden until the car's state switches it on.
#include "tests/vehicles/parts/part_fixture.h"

#include "framework/script_api/engine_values.h"
#include "framework/world/events.h"
#include "framework/world/game_world.h"
#include "physics/body/rigid_body.h"
#include "resources/resource_types.h"
#include "tools/content_writer.h"
#include "vehicles/car/car_instance.h"
#include "vehicles/drivetrain/drivetrain.h"

#include <algorithm>

namespace {

class CompactLights : public PartTest {
protected:
    void SetUp() override {
        PartTest::SetUp();
        std::string error;
        ASSERT_TRUE(writeDataFolder(VELMORA_CONTENT_DIR, ".", &error)) << error;
        writePack();
        s.floor(0.0f, 300.0f);
        ResourceRef type;
        type.bindTyped(resourceEngine().idOf("cars.rpk", 401), U_TGAME);
        node_ = createGameInstanceNode(scene::refTo(s.world), type, "0,0.3,0,0,0,0", "compact");
        car_ = static_cast<CarInstance*>(record(node_));
        ASSERT_NE(car_, nullptr);
        type_ = dynamic_cast<CarType*>(typeOf(node_));
        ASSERT_NE(type_, nullptr);
        node_->requestedDetail = 1.0f;  // in view, near
    }
    void TearDown() override {
        engineValues().timeOfDay = 12 * 3600;
        PartTest::TearDown();
    }
    std::vector<const CarLight*> lights() const {
        std::vector<const CarLight*> out;
        for (const ListLink* l = car_->fx.lights.first(); l; l = l->next()) out.push_back(static_cast<const CarLight*>(l));
        return out;
    }
    // The lights shown, by their bits, in list order ("4 4 1 ..." of those shown).
    std::string shown() const {
        std::string out;
        for (const CarLight* l : lights())
            if (!(l->node.node()->flags & RIF_INVISIBLE)) out += (out.empty() ? "" : " ") + std::to_string(l->kind);
        return out;
    }

    GameInstanceNode* node_ = nullptr;
    CarInstance* car_ = nullptr;
    CarType* type_ = nullptr;
};

TEST_F(CompactLights, EveryLampIsInTheLightListWithItsBitsAndHidden) {
    const std::vector<const CarLight*> all = lights();
    std::vector<std::uint32_t> kinds;
    for (const CarLight* l : all) kinds.push_back(l->kind);
    EXPECT_EQ(kinds, (std::vector<std::uint32_t>{4, 4, 1, 1, 2, 16, 32, 16, 32}));
    const float indicator = 0.4f + 0.01f * static_cast<float>(car_->ref.id() & 15u);
    for (const CarLight* l : all) {
        ASSERT_NE(l->node.node(), nullptr);
        EXPECT_EQ(l->node.node()->type, U_IRENDER) << "a render object of the car";
        EXPECT_EQ(l->node.node()->parent(), node_);
        EXPECT_NE(l->node.node()->flags & RIF_INVISIBLE, 0u) << "dark until switched on";
        const bool blinks = l->kind & 0x30;
        EXPECT_FLOAT_EQ(l->blinkPeriod, blinks ? indicator : 0.0f) << l->kind;
        EXPECT_FLOAT_EQ(l->onUntil, blinks ? indicator * 0.5f : 0.0f) << l->kind;
    }
    int objects = 0;
    for (int i = 0; i < car_->renderObjectCount; ++i) objects += car_->renderObjects[i].node() ? 1 : 0;
    EXPECT_EQ(objects, 10) << "the body and its nine lamps";
}

TEST_F(CompactLights, TheCarsBrakeGearAndTheNightSwitchItsLamps) {
    struct Case {
        const char* what;
        float brake;
        int gear, hour;
        bool running;
        const char* lit;
    } cases[] = {
        {"day, rolling", 0.0f, 1, 12, true, ""},
        {"braking", 0.8f, 1, 12, true, "1 1"},
        {"reversing", 0.0f, Drivetrain::kReverseGear, 12, true, "2"},
        {"night", 0.0f, 1, 23, true, "4 4"},
        {"night, braking in reverse", 1.0f, Drivetrain::kReverseGear, 2, true, "4 4 1 1 2"},
        {"night, engine off: all fade", 1.0f, 1, 23, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        car_->topBody()->wake();
        car_->drive.flags &= ~(kCarResting | kCarWoken);
        engineValues().timeOfDay = c.hour * 3600;
        car_->drive.brake = c.brake;
        car_->drive.gear = c.gear;
        car_->drive.engineSpeed = c.running ? 2.0f * car_->drivetrain->idleSpeed : 0.0f;
        car_->fx.brakeLight = car_->fx.reverseLight = car_->fx.headLight = 0.0f;
        type_->animate(car_, 0.05f);  // 20 x dt: the levels reach their targets at once
        EXPECT_EQ(shown(), c.lit);
    }
}

// A car parked asleep is still lit as a script sets it: its engine set idling by the "idle"
// command and the night by the game's clock switch its head lights at the next frame, and the day
// switches them off; with the engine off they stay dark.
TEST_F(CompactLights, AParkedCarsLampsFollowTheNightAndItsEngineAtOnce) {
    struct Case {
        const char* what;
        int hour;
        bool idling;
        const char* lit;
    } cases[] = {
        {"night, idling", 23, true, "4 4"},
        {"day, idling", 12, true, ""},
        {"night again", 2, true, "4 4"},
        {"night, engine off", 23, false, ""},
    };
    car_->topBody()->sleep();
    car_->drive.flags |= kCarResting;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        car_->drive.engineSpeed = 0.0f;
        if (c.idling) gameWorld().sendEvent(scene::refTo(node_), ResourceRef(), kEventText, EventParam::ofText("idle"), nullptr);
        engineValues().timeOfDay = c.hour * 3600;
        type_->animate(car_, 0.05f);
        ASSERT_TRUE(car_->topBody()->isAsleep()) << "still parked";
        EXPECT_EQ(shown(), c.lit);
    }
}

}  // namespace

