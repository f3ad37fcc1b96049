// The fixture of the tests of a car with parts on the real physics: a car on the floor, in the
// world's control and drive lists, with hinged door slots, a bumper slot, a slot that turns with a
// driver input and a slot that ties its part's wear to the clutch; parts made and fitted to it.
#pragma once

#include "tests/vehicles/parts/part_fixture.h"

#include "framework/config_settings.h"
#include "physics/body/rigid_body.h"
#include "physics/contact/joint.h"
#include "physics/geometry/vec.h"
#include "tests/vehicles/car/car_text.h"
#include "vehicles/car/car_instance.h"

#include <string>

// Local 1: the car, with a hinged door slot on each side (the left door opens toward -x, the right
// one toward +x), a bumper slot at the front, a slot that turns up to 1 rad about y with input 5,
// a clutch slot (wear kind 9), and a wing that pushes forward with input 70 (kind 6, 800 N at 1).
// Local 2 and 3: the doors; 4: the bumper, which takes little (resistance 1); 5: a mirror; 6: a
// clutch.
inline const std::string kCarSlots =
    "driver 0 1\n"
    "slot -0.88 0.55 0  0 0 0  7\ncompatible 2 0\n"
    "flap -0.88 0.55 -0.5  0 -1 0  0 0 1  0 1.2  0.5 1.2 0 0.5\n"
    "slot 0.88 0.55 0  0 0 0  8\ncompatible 3 0\n"
    "flap 0.88 0.55 -0.5  0 1 0  0 0 1  0 1.2  0.5 1.2 0 0.5\n"
    "slot -0.6 0.45 -1.95  0 0 0  11\ncompatible 4 0\n"
    "slot 0 0.6 1.0  0 0 0  12\ncompatible 5 0\nslotmove 5 1.0 0 1 0\n"
    "slot 0 0.4 -1.0  0 0 0  13\ncompatible 6 0\nslotdmgmode 9\n"
    "wing 4587526  0 0.3 0  0 0 1  800 0 1  0 0 0 0\n";
inline const char* const kLeftDoor = "body 0 0 0  0 0 0  24 box 0.03 0.3 0.5\nslot 0 0 0  0 0 0  1\nattach 2 0\n";
inline const char* const kRightDoor = "body 0 0 0  0 0 0  24 box 0.03 0.3 0.5\nslot 0 0 0  0 0 0  1\nattach 3 0\n";
inline const char* const kBumper = "body 0 0 0  0 0 0  8 box 0.6 0.1 0.1\nslot 0 0 0  0 0 0  1\nattach 4 0\ndamage 1\n";
inline const char* const kMirror = "body 0.3 0 0  0 0 0  2 box 0.1 0.1 0.1\nslot 0 0 0  0 0 0  1\nattach 5 0\n";
inline const char* const kClutch = "body 0 0 0  0 0 0  5 box 0.1 0.1 0.1\nslot 0 0 0  0 0 0  1\nattach 6 0\n";

class CarWithParts : public PartTest {
protected:
    void SetUp() override {
        PartTest::SetUp();
        s.floor(0.0f, 300.0f);
        define(carText(kCarSlots), 1, "car");
        define(kLeftDoor, 2, "part");
        define(kRightDoor, 3, "part");
        define(kBumper, 4, "part");
        define(kMirror, 5, "part");
        define(kClutch, 6, "part");
        writePack();
        engineSettings().deformation = 1.0f;
        carNode_ = make(1, "0,0.25,0,0,0,0");
        car_ = static_cast<CarInstance*>(record(carNode_));
        ASSERT_NE(car_, nullptr);
        type_ = static_cast<CarType*>(typeOf(carNode_));
        type_->damageScale = 1.0f;
        car_->drive.flags |= kCarNoWear;
        car_->drive.flags &= ~kCarEngineRunning;
        scene::Scene::file(carNode_);
        gameWorld().addToList(scene::refTo(carNode_), kWantsControl);
        gameWorld().addToList(scene::refTo(carNode_), kWantsDrive);
    }
    void TearDown() override {
        gameWorld().removeFromList(scene::refTo(carNode_), kWantsControl);
        gameWorld().removeFromList(scene::refTo(carNode_), kWantsDrive);
        engineSettings().deformation = 0.0f;
        PartTest::TearDown();
    }
    void frame(int n = 1) {
        for (int i = 0; i < n; ++i) {
            gameWorld().controlObject(scene::kStep, scene::refTo(carNode_));
            scene::Scene::frame();
        }
    }
    GameInstanceNode* fit(std::uint32_t local, int slot) {
        GameInstanceNode* p = make(local);
        install(p, carNode_, carNode_, slot);
        EXPECT_EQ(record(p)->partState, kPartInstalled);
        return p;
    }
    RigidBody* chassis() const { return car_->chassisBody(); }
    // A body's place in the chassis frame.
    Vector3 inChassis(const RigidBody* body) const {
        return vec::rotateT(chassis()->getRotation(), vec::sub(body->currentState().position, chassis()->currentState().position));
    }
    // A blow of strength s on the car body at a chassis point, from outside along the outward
    // direction (the joint's normal points from the other body into the car).
    void hit(const Vector3& at, const Vector3& outward, float s, int index = -1) {
        Joint j;
        j.bodyA.moveTo(chassis());
        j.pointA = at;
        j.normal = vec::neg(vec::rotate(chassis()->getRotation(), outward));
        type_->contact(car_, &j, s, index);
    }
    void shove(float dvx) {
        RigidBody* top = car_->topBody();
        top->wake();
        for (BodyState& st : top->states) st.velocity.x += dvx;
    }

    GameInstanceNode* carNode_ = nullptr;
    CarInstance* car_ = nullptr;
    CarType* type_ = nullptr;
};
