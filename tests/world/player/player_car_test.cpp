// A player in a car on the real physics: the keys reach the car through the player's axes once the
// player has taken the driver's seat, and leaving the seat leaves the car without a driver.
#include "tests/vehicles/types/type_fixture.h"

#include "framework/world/events.h"
#include "physics/body/rigid_body.h"
#include "physics/geometry/vec.h"
#include "runtime/input/input.h"
#include "tests/platform/input_test_events.h"
#include "tests/runtime/input/input_clock.h"
#include "tests/vehicles/car/car_text.h"
#include "vehicles/car/car_instance.h"
#include "world/player/player_type.h"

#include <string>

namespace {

// Puts a car and a player with the keyboard layout on a flat floor. The tests talk to the player
// through tell() and advance time through drive(), which runs input, control and physics in step.
class PlayerInCar : public VehicleTypeTest {
protected:
    void SetUp() override {
        VehicleTypeTest::SetUp();
        registerPlayerType();
        // The clock is replaced before input opens, so input time moves only when a test frame
        // moves it.
        inputTestNow() = 1000.0;
        Input::setClock([] { return inputTestNow(); });
        Input::init();
        s.floor(0.0f, 300.0f);
        define(carText(), 1, "car");
        addNode(2, U_TGAME, "native player\n");
        ASSERT_NE(loadType<CarType>(1), nullptr);
        carNode_ = spawn("0,0.25,0,0,0,0", 1);
        playerNode_ = spawn("", 2);
        ASSERT_NE(carNode_, nullptr);
        ASSERT_NE(playerNode_, nullptr);
        car = static_cast<CarInstance*>(carNode_->payload.nativeInstance);
        ASSERT_NE(car, nullptr);
        scene::Scene::file(carNode_);
        // The car is put on both lists by hand, and TearDown takes it off them again.
        gameWorld().addToList(carRef(), kWantsControl);
        gameWorld().addToList(carRef(), kWantsDrive);
        // An automatic gearbox lets the throttle key alone set the car moving, and wear is
        // switched off so that it cannot affect the run.
        car->drive.flags = (car->drive.flags & ~kCarSemiAutomatic) | kCarAutomatic | kCarNoWear;
        tell(playerRef(), "device 0");  // the keyboard layout
    }
    void TearDown() override {
        // TearDown also runs when an assertion in SetUp failed, and the car may not exist then.
        if (carNode_) {
            gameWorld().removeFromList(carRef(), kWantsControl);
            gameWorld().removeFromList(carRef(), kWantsDrive);
        }
        Input::shutdown();
        Input::setClock(nullptr);
        // Key events that were pushed but not read would otherwise reach the next test.
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        VehicleTypeTest::TearDown();
        registerPlayerType(false);
    }

    ResourceRef carRef() const { return scene::refTo(carNode_); }
    ResourceRef playerRef() const { return scene::refTo(playerNode_); }
    static void tell(const ResourceRef& to, const std::string& text) {
        gameWorld().sendEvent(to, ResourceRef(), kEventText, EventParam::ofText(text.c_str()), nullptr);
    }
    // Frames of input, the car's control step and a world step with its drive step.
    void drive(int frames) {
        for (int i = 0; i < frames; ++i) {
            // Input comes first, so the control step sees this frame's keys and the world step
            // then moves the car by them. kStep is in seconds and the input clock in milliseconds,
            // hence the factor 1000.
            inputTestFrame(1000.0f * scene::kStep);
            gameWorld().controlObject(scene::kStep, carRef());
            scene::Scene::frame();
        }
    }
    const BodyState& motion() const { return car->topBody()->currentState(); }

    CarInstance* car = nullptr;
    GameInstanceNode* carNode_ = nullptr;
    GameInstanceNode* playerNode_ = nullptr;
};

TEST_F(PlayerInCar, TheThrottleKeyDrivesTheCarForwardAndTheBrakeKeyStopsIt) {
    drive(50);  // settles on its springs
    tell(playerRef(), "controllable " + std::to_string(carRef().id()));
    ASSERT_EQ(car->seatReference.node(), playerRef().node()) << "the player took the driver's seat";
    // Copied as a number, because motion() refers to the live state, which changes with each
    // frame.
    const float z0 = motion().position.z;

    pushKey(SDL_SCANCODE_UP, SDLK_UP, true);
    drive(150);
    EXPECT_GT(car->inputs.throttle, 0.5f);
    EXPECT_EQ(car->inputs.steer, 0.0f);
    const Vector3 v = motion().velocity;
    EXPECT_LT(motion().position.z, z0 - 5.0f) << "moved toward -z of its frame";
    EXPECT_LT(v.z, -3.0f);
    EXPECT_LT(std::abs(v.x), 0.1f * std::abs(v.z)) << "straight ahead";

    pushKey(SDL_SCANCODE_UP, SDLK_UP, false);
    pushKey(SDL_SCANCODE_DOWN, SDLK_DOWN, true);
    // The braking run has 250 frames against 150 of throttle, which leaves time to come to a full
    // stop.
    drive(250);
    EXPECT_LT(vec::length(motion().velocity), 0.1f) << "released and braked: stopped";
}

TEST_F(PlayerInCar, ACarLeftByItsDriverNoLongerReadsTheKeys) {
    tell(playerRef(), "controllable " + std::to_string(carRef().id()));
    tell(playerRef(), "control " + std::to_string(carRef().id()));
    ASSERT_EQ(car->seatReference.node(), playerRef().node());
    tell(playerRef(), "leave " + std::to_string(carRef().id()));
    // Leaving must clear both records of the driver: the car's seat reference and the occupant of
    // seat 0.
    EXPECT_EQ(car->seatReference.node(), nullptr);
    EXPECT_EQ(car->seats[0].occupant.node(), nullptr);

    pushKey(SDL_SCANCODE_UP, SDLK_UP, true);
    drive(100);
    // A small speed is allowed because the car was not given time to settle on its springs first.
    // The throttle below has to be exactly 0.
    EXPECT_LT(vec::length(motion().velocity), 0.1f);
    EXPECT_EQ(car->inputs.throttle, 0.0f);
}

}  // namespace
