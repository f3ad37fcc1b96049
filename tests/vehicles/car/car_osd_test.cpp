// The driver's display that a seat keeps: made under the occupant's display object when the
// driver's seat is taken (and for no other seat), its damage letters coloured by the car's wear,
// and carried along when the occupant moves to another seat.
#include "tests/vehicles/car/car_animate_fixture.h"

#include "render/scene/instances/instance_hash.h"
#include "render/scene/instances/instance_query.h"
#include "vehicles/car/car_osd.h"

#include <cmath>
#include <functional>

namespace {

// The colour of a condition, at the ends and both sides of each threshold.
TEST(ConditionColour, RedThroughYellowToGreenAndBlueAboveNew) {
    const struct {
        float c;
        std::uint32_t colour;
    } cases[] = {
        {-0.5f, 0xFFFF0000u},  {0.0f, 0xFFFF0000u},   {0.001f, 0xFFFF0100u}, {0.25f, 0xFFFF8000u},
        {0.4995f, 0xFFFFFF00u},  // 512 c rounds to 256: held to a full byte
        {0.5f, 0xFFFFFF00u},   {0.75f, 0xFF7FFF00u},  {0.9995f, 0xFF00FF00u},  // 511 - 512 held to 0
        {1.0f, 0xFF00FF00u},   {1.0001f, 0xFF00007Fu}, {3.0f, 0xFF00007Fu},
    };
    for (const auto& c : cases) EXPECT_EQ(conditionColour(c.c), c.colour) << c.c;
    EXPECT_EQ(conditionColour(std::nanf("")), 0xFFFF0000u) << "no number counts as none left";
}

class SeatDisplay : public CarAnimateTest {
protected:
    // Three seats: the driver's with camera 0, one with camera 1, one without a camera.
    CarType* carType() override {
        return car(carText("camera 0.3 1.0 -0.2 0 0 0 70\ncamera -0.3 1.0 -0.2 0 0 0 70\ndriver 0 1\ncontroller 1\ncontroller -1\n"));
    }
    void SetUp() override {
        instanceHash() = &texts_;  // the scene engine's table, where texts keep their characters
        CarAnimateTest::SetUp();
        font_ = effectType(false);
        type_->gauges[kGaugeGearLetter].renderType = font_;
        type_->gauges[kGaugeGearLetter].position = {0.8f, 0.9f, 0.0f};
        strCopy(type_->gauges[kGaugeGearLetter].format, "%c");
        type_->gauges[kGaugeGeneric].renderType = font_;
        type_->gauges[kGaugeGeneric].position = {0.5f, 0.6f, 0.0f};
        type_->gauges[kGaugeDamage].renderType = font_;
        type_->gauges[kGaugeDamage].position = {0.93f, 0.8f, 0.0f};
    }
    // "activate" of an occupant with its display object (its query 26 is 0: set afterwards).
    void seat(const char* who, const char* osd, int seatIndex) {
        ResourceRef occupant;
        occupant.set(s.object(who));
        CarSeat& st = car_->seats[seatIndex];
        st.occupant.set(occupant.node());
        if (osd) st.osdObject.set(s.object(osd));
        type_->updateSeatState(car_);
        type_->activateSeat(car_, seatIndex);
    }
    // The slots that hold an element, as "slot:text" for texts, "slot:buffer N" for a text buffer of
    // N bytes (its characters and the end) and "slot:object" for others.
    std::vector<std::string> made(int seatIndex) {
        std::vector<std::string> out;
        for (int i = 0; i < kSeatOsdElements; ++i) {
            const ResourceRef& e = car_->seats[seatIndex].osd.elements[i];
            if (!e.node()) continue;
            int capacity = 0;
            std::string what = TextRef::bufferOf(e, &capacity) ? "buffer " + std::to_string(capacity) : "object";
            if (auto* r = dynamic_cast<RenderInstance*>(e.fetch(0x80000000u, 1.0f, 0.0f, 0.0f))) {
                InstanceQuery q(kQueryText);
                r->query(q);
                if ((q.flags & kQueryText) && q.text && *q.text) what = q.text;
            }
            out.push_back(std::to_string(i) + ":" + what);
        }
        return out;
    }
    std::uint32_t colourOf(int seatIndex, int slot) {
        auto* r = dynamic_cast<RenderInstance*>(car_->seats[seatIndex].osd.elements[slot].fetch(0x80000000u, 1.0f, 0.0f, 0.0f));
        return r ? r->colour : 0;
    }
    void TearDown() override {
        CarAnimateTest::TearDown();
        instanceHash() = nullptr;
    }
    InstanceHash texts_;
    ResourceRef font_;
};

const std::vector<std::string> kDriverDisplay = {
    "1:A", "3:D", "4:B", "5:C", "6:E", "7:T", "8:O", "9:d", "10:c", "11:b", "12:a", "13:1", "14:2", "15:3", "16:4",
    "17:7", "18:8", "19:5", "20:6", "21:L", "24:buffer 257", "25:object"};

TEST_F(SeatDisplay, TheDriversSeatGetsItsDisplayUnderTheOccupantsScreenAndNoOtherSeatDoes) {
    struct Case {
        const char* what;
        int seat;
        const char* osd;
        std::vector<std::string> elements;
    } cases[] = {
        {"a passenger with a screen", 1, "osd1", {}},
        {"the driver without a screen", 0, nullptr, {}},
        {"the driver with a screen", 0, "osd0", kDriverDisplay},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        seat(c.what, c.osd, c.seat);
        EXPECT_EQ(made(c.seat), c.elements);
    }
    const CarSeat& driver = car_->seats[0];
    for (int i = 0; i < kSeatOsdElements; ++i) {
        if (const ResourceNode* e = driver.osd.elements[i].node()) {
            EXPECT_EQ(e->parent(), driver.osdObject.node()) << i;
        }
    }
    EXPECT_EQ(colourOf(0, 1), 0xFF00FF00u) << "the letters start green";
    // Taken again, the display is made anew: no element twice.
    const ResourceNode* before = driver.osd.elements[kOsdGauge].node();
    type_->activateSeat(car_, 0);
    EXPECT_EQ(made(0), kDriverDisplay);
    EXPECT_NE(driver.osd.elements[kOsdGauge].node(), before);
    type_->deactivateSeat(car_, 0);
    EXPECT_TRUE(made(0).empty()) << "the display goes with the occupant";
}

TEST_F(SeatDisplay, TheDamageLettersShowTheCarsWearAndItsPartsHealth) {
    seat("driver", "osd", 0);
    ASSERT_EQ(made(0), kDriverDisplay);
    CarDriveState& d = car_->drive;
    d.gear = 7;
    animate();
    EXPECT_EQ(made(0)[20], "24:R") << "the gear number shows the gear's letter";
    struct Case {
        const char* what;
        std::function<void()> set;
        int slot;
        std::uint32_t colour;
    } cases[] = {
        {"a new chassis", [] {}, 1, 0xFF00FF00u},
        {"half the chassis", [&] { d.health = 0.5f; }, 4, 0xFFFFFF00u},
        {"a wrecked chassis is black", [&] { d.health = 0.0f; }, 3, 0xFF000000u},
        {"no engine part: black", [&] { d.engineWear.wear = 0.0f; }, kOsdEngine, 0xFF000000u},
        {"no gearbox part, with gears: its wear", [&] { d.gearboxWear.wear = 0.25f; }, kOsdGearbox, 0xFF7FFF00u},
        {"no clutch part: its wear", [&] { d.clutchWear.wear = 1.0f; }, kOsdClutch, 0xFFFF0000u},
        {"no cooling part: its wear", [&] { d.coolingDamage.wear = 0.5f; }, kOsdCooling, 0xFFFFFF00u},
        {"no tyre part on wheel 2: black", [] {}, kOsdTyre + 2, 0xFF000000u},
        {"a worn brake on wheel 1", [&] { car_->wheelDrive[1].brakeWear.wear = 0.75f; }, kOsdBrake + 1, 0xFFFF8000u},
        {"a new suspension on wheel 3", [] {}, kOsdSuspension + 3, 0xFF00FF00u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.set();
        animate();
        EXPECT_EQ(colourOf(0, c.slot), c.colour);
    }
    // With parts bound: the wear's condition times the part's health; better than new is blue.
    GameInstanceNode* engine = spawn("3,0.25,0,0,0,0");
    GameInstanceNode* gearbox = spawn("6,0.25,0,0,0,0");
    ASSERT_TRUE(engine && gearbox);
    car_->dynoScript.set(engine);
    car_->gearboxPart.set(gearbox);
    partOf(car_->dynoScript).instance->condition = 0.5f;
    partOf(car_->gearboxPart).instance->condition = 2.0f;
    d.engineWear.wear = 0.0f;
    d.gearboxWear.wear = 0.0f;
    animate();
    EXPECT_EQ(colourOf(0, kOsdEngine), 0xFFFFFF00u);
    EXPECT_EQ(colourOf(0, kOsdGearbox), 0xFF00007Fu);
    car_->dynoScript.release();
    car_->gearboxPart.release();
}

TEST_F(SeatDisplay, MovingToAnotherSeatTakesTheOccupantItsViewAndItsDisplayAlong) {
    seat("driver", "osd", 0);
    CarSeat& from = car_->seats[0];
    ResourceRef view;
    view.set(s.object("viewport"));
    from.viewport.set(view.node());
    from.viewCamera.set(car_->cameras[0].node());
    const ResourceNode* occupant = from.occupant.node();
    ASSERT_EQ(car_->seatReference.node(), occupant);

    EXPECT_EQ(type_->moveToSeat(car_, 0, 0), 0) << "to its own seat: nothing";
    EXPECT_EQ(type_->moveToSeat(car_, 0, 3), 0) << "a seat the type lacks: nothing";
    EXPECT_EQ(type_->moveToSeat(car_, 0, 1), 1);
    const CarSeat& to = car_->seats[1];
    EXPECT_EQ(to.occupant.node(), occupant);
    EXPECT_EQ(to.viewport.node(), view.node());
    EXPECT_EQ(to.viewCamera.node(), car_->cameras[1].node()) << "the view shows from the new seat's camera";
    EXPECT_NE(to.osdObject.node(), nullptr);
    EXPECT_TRUE(made(1).empty()) << "a passenger's seat has no driver's display";
    for (const ResourceRef* r : {&from.occupant, &from.occupantCamera, &from.viewport, &from.viewCamera, &from.figure,
                                 &from.osdObject})
        EXPECT_EQ(r->node(), nullptr);
    EXPECT_TRUE(made(0).empty());
    EXPECT_EQ(car_->seatReference.node(), occupant) << "still the first occupied seat: it drives";

    // "prev" from seat 1 finds seat 0 free and moves back: the driver's display is made again,
    // and the view keeps its camera where the seat has none of its own.
    const std::string prev = "prev " + std::to_string(occupant->id);
    gameWorld().sendEvent(scene::refTo(object_), ResourceRef(), 16, EventParam::ofText(prev.c_str()), nullptr);
    EXPECT_EQ(car_->seats[0].occupant.node(), occupant);
    EXPECT_EQ(made(0), kDriverDisplay);
    EXPECT_EQ(car_->seats[0].viewCamera.node(), car_->cameras[0].node());
    type_->moveToSeat(car_, 0, 2);
    EXPECT_EQ(car_->seats[2].viewCamera.node(), car_->cameras[0].node()) << "seat 2 has no camera of its own";
}

}  // namespace
