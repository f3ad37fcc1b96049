// The default data's car driven hard by a pad on the city's ground: its doors, bonnet and boot lid
// stay latched and still on the body through a full-throttle launch and an emergency stop, and a
// door whose latch has broken swings open on the outside of a hard turn.
#include "physics/body/rigid_body.h"
#include "physics/geometry/vec.h"
#include "tests/framework/script_api/game_init_world.h"
#include "vehicles/car/car_instance.h"
#include "vehicles/drive/flap_step.h"
#include "vehicles/types/part_type.h"

#include <cmath>
#include <string_view>
#include <vector>

namespace {

// The pad in the generic layout (2 the throttle, 3 the brake, the first button shifts up): into
// first, full throttle at once for 5 s, then the full brake at once.
constexpr char kHardDriving[] =
    "pad 4 6 0 Session Pad\n"
    "500 button 0 1\n900 button 0 0\n"
    "1000 axis 2 -32767\n"
    "6000 axis 2 0\n6000 axis 3 -32767\n";

// Into first, the throttle, then a hard turn to the left with the throttle still held.
constexpr char kHardTurn[] =
    "pad 4 6 0 Session Pad\n"
    "500 button 0 1\n900 button 0 0\n"
    "1000 axis 2 -32767\n"
    "4000 axis 0 -32767\n";

class GameInitDoors : public GameInitPadWorld {
protected:
    std::string_view padSession() const override { return kHardDriving; }

    // A hinged part's place on the body: its origin and z axis in the body's frame.
    struct Place {
        Vector3 at, z;
    };
    static Place placeOf(const FlapState& f) {
        const RigidBody* body = f.carBody.owner<RigidBody>();
        const RigidBody* part = f.partBody.owner<RigidBody>();
        const Matrix34& r = body->getRotation();
        return {vec::rotateT(r, vec::sub(part->currentState().position, body->currentState().position)),
                vec::rotateT(r, vec::column(part->currentState().rotation, 2))};
    }
    static float moved(const Place& a, const Place& b) {
        return std::fmax(vec::length(vec::sub(a.at, b.at)), vec::length(vec::sub(a.z, b.z)));
    }

    // Frames until the session's clock reads seconds: how far each hinged part left its place, and
    // the frames on which one was not latched.
    struct Watch {
        std::vector<float> moved, widest;  // widest: the largest hinge angle
        int unlatched = 0;
        float fastest = 0.0f;
    };
    Watch driveUntil(CarInstance* car, float seconds, const std::vector<Place>& places) {
        Watch w;
        w.moved.assign(places.size(), 0.0f);
        w.widest.assign(places.size(), 0.0f);
        GameWorld& world = gameWorld();
        for (int i = 0; i < 3000 && physicsWorld().time < seconds && !world.quit; ++i) {
            world.frame();
            w.fastest = std::fmax(w.fastest, vec::length(car->topBody()->currentState().velocity));
            for (int k = 0; k < car->flapCount; ++k) {
                if (!(car->flaps[k].flags & kFlapLocked)) ++w.unlatched;
                w.moved[k] = std::fmax(w.moved[k], moved(placeOf(car->flaps[k]), places[k]));
                w.widest[k] = std::fmax(w.widest[k], car->flaps[k].angle);
            }
        }
        return w;
    }
    CarInstance* start(std::vector<Place>& places) {
        gameWorld().beginRun();
        runFor(0.3f);
        CarInstance* car = findCar();
        if (!car) return nullptr;
        for (int k = 0; k < car->flapCount; ++k) {
            if (!car->flaps[k].carBody.owner() || !car->flaps[k].partBody.owner()) return nullptr;
            places.push_back(placeOf(car->flaps[k]));
        }
        return car;
    }
};

TEST_F(GameInitDoors, TheCompactsDoorsStayShutThroughAFullThrottleLaunchAndAnEmergencyStop) {
    std::vector<Place> places;
    CarInstance* car = start(places);
    ASSERT_NE(car, nullptr);
    ASSERT_EQ(car->flapCount, 4) << "two doors, the bonnet and the boot lid";
    struct Phase {
        const char* what;
        float until, fastest;
    } phases[] = {{"the launch", 6.0f, 12.0f}, {"the stop", 14.0f, 0.0f}};
    for (const Phase& p : phases) {
        const Watch w = driveUntil(car, p.until, places);
        EXPECT_EQ(w.unlatched, 0) << p.what;
        for (int k = 0; k < car->flapCount; ++k) EXPECT_LT(w.moved[k], 1e-3f) << p.what << ": hinged part " << k;
        EXPECT_GE(w.fastest, p.fastest) << p.what << ": a hard launch";
    }
    EXPECT_LT(vec::length(car->topBody()->currentState().velocity), 0.5f) << "the brake stopped it";
    EXPECT_EQ(readWholeFile("error.log"), "");
}

class GameInitDoorsTurning : public GameInitDoors {
protected:
    std::string_view padSession() const override { return kHardTurn; }
};

// Its latch broken as the car goes, the door on the outside of the turn swings open.
TEST_F(GameInitDoorsTurning, ADoorWhoseLatchBrokeSwingsOpen) {
    std::vector<Place> places;
    CarInstance* car = start(places);
    ASSERT_NE(car, nullptr);
    ASSERT_EQ(car->flapCount, 4);
    // The right door: the one on the body's +x side, beside the seats.
    int door = -1;
    for (int k = 0; k < car->flapCount; ++k)
        if (places[k].at.x > 0.5f && std::fabs(places[k].at.z) < 0.5f) door = k;
    ASSERT_GE(door, 0);
    driveUntil(car, 3.5f, places);
    ASSERT_TRUE(unlockFlap(car->flaps[door])) << "its latch breaks, as a blow beside it breaks it";
    const Watch w = driveUntil(car, 7.0f, places);
    EXPECT_GT(w.widest[door], 0.15f) << "it swings open";
    EXPECT_LE(w.widest[door], car->flaps[door].definition->params[1] + 1e-3f) << "within its hinge's range";
    EXPECT_GT(w.moved[door], 0.15f) << "the part goes with it";
    for (int k = 0; k < car->flapCount; ++k)
        if (k != door) {
            EXPECT_LT(w.moved[k], 1e-3f) << "hinged part " << k << " stays latched";
        }
}

}  // namespace
