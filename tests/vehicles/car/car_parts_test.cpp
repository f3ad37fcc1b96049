// A car's own rules for the parts that join it: the part on the engine slot runs the engine, a
// wheel part with a mount slot moves its wheel's mount; taking them off undoes both.
#include "tests/vehicles/parts/part_fixture.h"

#include "physics/elements/wheel_suspension.h"
#include "physics/body/rigid_body.h"
#include "vehicles/car/car_instance.h"

namespace {

// Local 1: a car without a driver (its engine starts off) with an engine slot and a slot on the
// first wheel's body. Local 2: an engine. Local 3: a wheel whose own slot moves the mount 5 cm out.
const char* const kCar =
    "body 0 0.55 0  0 0 0  1000 box 0.85 0.3 1.95\n"
    "type 16 sphere 0.3\nspring 0.22 0.07 0.35\nwheel -0.72 0.3 -1.25  0 0 0  1 1 1\n"
    "type 16 sphere 0.3\nspring 0.22 0.07 0.35\nwheel 0.72 0.3 -1.25  0 0 0  1 1 1\n"
    "nodriver\n"
    "slot 0 0.5 -1.4  0 0 0  401\ncompatible 2 0\n"
    "slot 0 0 0  0 0 0  1\ncompatible 3 0\nslottype 101\n";
const char* const kEngine = "body 0 0 0  0 0 0  100 box 0.3 0.3 0.3\nslot 0 0 0  0 0 0  1\nattach 2 0\n";
const char* const kWheel = "body 0 0 0  0 0 0  12 sphere 0.3\nslot -0.05 0 0  0 0 0  1\nattach 3 0\nslottype 1048576\n";
// Local 4: a car with a slot on its second wheel, turned and behind a centre of mass off its
// origin.
const char* const kSlottedCar =
    "body 0 0.55 0  0 0 0  1000 box 0.85 0.3 1.95\ncenter 0 -0.12 0.1\n"
    "type 16 sphere 0.3\nspring 0.22 0.07 0.35\nwheel -0.72 0.3 -1.25  0 0 0  1 1 1\n"
    "type 16 sphere 0.3\nspring 0.22 0.07 0.35\nwheel 0.72 0.3 -1.25  0.2 0 0  1 1 1\n"
    "nodriver\n"
    "slot 0 0.5 -1.4  0 0 0  401\ncompatible 2 0\n"
    "slot 0 0 0  0 0 0  102\ncompatible 3 0\nslottype 102\n";

class CarParts : public PartTest {
protected:
    void SetUp() override {
        PartTest::SetUp();
        define(kCar, 1, "car");
        define(kEngine, 2, "part");
        define(kWheel, 3, "part");
        define(kSlottedCar, 4, "car");
        writePack();
    }
};

TEST_F(CarParts, TheEnginePartRunsTheEngineAndAWheelPartMovesItsMountUntilTheyGo) {
    GameInstanceNode* carNode = make(1);
    auto* car = static_cast<CarInstance*>(record(carNode));
    ASSERT_NE(car, nullptr);
    ASSERT_EQ(car->wheelCount(), 2);
    EXPECT_FALSE(car->drive.flags & kCarEngineRunning);

    GameInstanceNode* engine = make(2);
    install(engine, carNode, carNode, 401);
    ASSERT_EQ(record(engine)->partState, kPartInstalled);
    EXPECT_TRUE(car->drive.flags & kCarEngineRunning);

    const Vector3 mount = car->wheel(0).mount;
    GameInstanceNode* wheel = make(3);
    install(wheel, carNode, carNode, 1);
    ASSERT_EQ(record(wheel)->partState, kPartInstalled);
    CarWheel& w = car->wheel(0);
    EXPECT_EQ(w.mountSlot, &record(wheel)->slot(0));
    EXPECT_EQ(w.state & kWheelOwnPose, kWheelOwnPose);
    EXPECT_NEAR(w.mount.x, mount.x - 0.05f, 1e-5f);
    EXPECT_EQ(car->wheel(1).mountSlot, nullptr) << "only the wheel it sits on";
    // The strut went with the mount.
    const RigidBody* strut = w.element()->strutBody();
    EXPECT_NEAR(strut->attachment->offset.x, mount.x - 0.05f, 1e-5f);

    command(wheel, "remove 0 " + id(carNode));
    EXPECT_EQ(w.mountSlot, nullptr);
    EXPECT_EQ(w.state & kWheelOwnPose, 0u);
    EXPECT_NEAR(w.mount.x, mount.x, 1e-5f);
    EXPECT_NEAR(strut->attachment->offset.x, mount.x, 1e-5f);
    command(engine, "remove 0 " + id(carNode));
    EXPECT_FALSE(car->drive.flags & kCarEngineRunning);
    EXPECT_EQ(errorLog(), "");
}

// Query 47 of a car: the body a slot sits on; a slot on a wheel also gives the car's main body
// and the wheel's place on it, from the centre of mass to the wheel's bone; an id the car has no
// slot for leaves the record alone.
TEST_F(CarParts, TheSlotPoseOfAWheelSlotIsTheWheelsPlaceOnTheMainBody) {
    GameInstanceNode* carNode = make(4);
    auto* car = static_cast<CarInstance*>(record(carNode));
    ASSERT_NE(car, nullptr);
    const CarType* type = static_cast<const CarType*>(typeOf(carNode));
    const CarWheel& w = car->wheel(1);

    SlotBodyQuery wheel;
    wheel.slotId = 102;
    const int answer = gameWorld().getInfo(scene::refTo(carNode), 47, &wheel);
    ASSERT_NE(wheel.body.node(), nullptr);
    EXPECT_NE(wheel.body.node(), car->mainBody.node()) << "the slot sits on the wheel";
    EXPECT_EQ(answer, static_cast<int>(wheel.body.id()));
    EXPECT_EQ(wheel.carBody.node(), car->mainBody.node());
    EXPECT_NEAR(wheel.position.x, w.mount.x - type->centreOfMass.x + w.bonePosition.x, 1e-5f);
    EXPECT_NEAR(wheel.position.y, w.mount.y - type->centreOfMass.y + w.bonePosition.y, 1e-5f);
    EXPECT_NEAR(wheel.position.z, w.mount.z - type->centreOfMass.z + w.bonePosition.z, 1e-5f);
    EXPECT_NE(w.bonePosition.y, 0.0f);
    EXPECT_NE(type->centreOfMass.z, 0.0f);
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k) EXPECT_EQ(wheel.rotation.at(i, k), w.rotation.at(i, k));
    EXPECT_NE(w.rotation.at(0, 0), 1.0f) << "the wheel's own turn";

    SlotBodyQuery engine;
    engine.slotId = 401;
    EXPECT_EQ(gameWorld().getInfo(scene::refTo(carNode), 47, &engine), static_cast<int>(car->mainBody.id()));
    EXPECT_EQ(engine.carBody.node(), nullptr) << "a slot on the main body has no wheel pose";
    EXPECT_EQ(engine.position.x, 0.0f);

    SlotBodyQuery none;
    none.slotId = 999;
    none.body.set(carNode);
    EXPECT_EQ(gameWorld().getInfo(scene::refTo(carNode), 47, &none), 0);
    EXPECT_EQ(none.body.node(), carNode) << "untouched";
    EXPECT_EQ(gameWorld().getInfo(scene::refTo(carNode), 47, nullptr), 0);
}

}  // namespace
