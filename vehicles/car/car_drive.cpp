// A car object's calls from the world: the control step once a frame with its driver's inputs, the
// drive step in every physics sub-step, the struts' ground touches, and its queries.
#include "vehicles/car/car_instance.h"
#include "vehicles/car/car_traffic.h"

#include "framework/config_settings.h"
#include "framework/world/events.h"
#include "framework/world/game_world.h"
#include "physics/body/rigid_body.h"
#include "physics/contact/joint.h"
#include "physics/elements/wheel_suspension.h"
#include "physics/geometry/vec.h"
#include "physics/physics_world.h"
#include "vehicles/car/car_commands.h"
#include "vehicles/drive/driver_inputs.h"
#include "vehicles/drivetrain/drivetrain.h"
#include "vehicles/types/car_type.h"

#include <cmath>

namespace {

constexpr float kPi = 3.14159265f;

CarStepType stepTypeOf(const CarType* type) { return CarStepType{type->steerHelp, type->turn, nullptr}; }

}  // namespace

// The inputs are copied, so the caller's need not outlive the call. From then on control() prefers
// them to a seated driver's, until releaseDriverInputs resets them to their defaults and clears
// the mark.
void setDriverInputs(CarInstance* car, const DriverInputs& inputs) {
    if (!car) return;
    car->inputs = inputs;
    car->scriptedInputs = true;
}

void releaseDriverInputs(CarInstance* car) {
    if (!car) return;
    car->inputs = DriverInputs{};
    car->scriptedInputs = false;
}

void CarType::control(InstanceData* record, float dt) {
    auto* car = static_cast<CarInstance*>(record);
    // A traffic agent moves the car.
    if (!car || !car->drivetrain || car->wheelCount() == 0 || car->trafficAgent) return;
    // Stays null when neither a script nor a seat supplies inputs. controlCar then gets the null,
    // and the flap test below has to check for it.
    const DriverInputs* inputs = nullptr;
    if (car->scriptedInputs) {
        inputs = &car->inputs;
    } else if (car->seatReference.node()) {
        car->inputs = readDriverInputs(car->seatReference);
        inputs = &car->inputs;
        readBodyPartControls(car);
    }
    // Set before controlCar and the flap test, since both work with the drive state of this frame.
    car->drive.health = car->condition;  // the car's health is its part condition
    const ControlResult r = controlCar(car->drive, *car->drivetrain, car->wheelDrive.get(), car->bodies(), stepTypeOf(this),
                                       inputs, engineSettings(), physicsWorld().time, dt);
    car->upshifts += r.shifts.up;
    if (inputs && inputs->lift != 0.0f && car->drive.health > 0.0f) unlockFlaps(car);
    // drive() returns before its own placement while the car rests, so wheels steered at a
    // standstill get their new pose here.
    if (car->drive.flags & (kCarSteeringPoseDirty | kCarWheelPoseDirty)) placeWheelBodies(car);
}

void CarType::drive(InstanceData* record, float dt) {
    auto* car = static_cast<CarInstance*>(record);
    if (!car || !car->drivetrain || car->wheelCount() == 0 || car->trafficAgent) return;
    const RigidBody* top = car->topBody();
    if (!top) return;
    DriveContext ctx;
    ctx.dt = dt;
    ctx.now = physicsWorld().time;
    ctx.internalDamage = engineSettings().internalDamage;
    ctx.chassisSpeed = vec::length(top->currentState().velocity);
    DriveEvents events;
    // A raw pointer into the vector: it holds only while the list is not resized, so no modulator
    // may be added or dropped during driveCar.
    TorqueModulator* modulators = car->torqueModulators.list.data();
    const int modulatorCount = static_cast<int>(car->torqueModulators.list.size());
    driveCar(car->drive, *car->drivetrain, car->wheelDrive.get(), car->bodies(), stepTypeOf(this), modulators, modulatorCount, ctx,
             events);
    // Comes after driveCar, which is handed the events this reads partsWear from, and before the
    // resting test, so that body parts are stepped on a resting car too.
    driveBodyParts(car, dt, events.partsWear);
    if (car->drive.flags & kCarResting) return;
    for (int i = 0; i < car->wheelCount(); ++i) {
        CarWheel& w = car->wheel(i);
        // The remainder keeps the angle within half a turn either way, so it loses no precision on
        // a long drive. For example 3.1 rad plus 50 rad/s over 0.002 s is 3.2, stored as about
        // -3.083.
        w.rollAngle = std::remainder(w.rollAngle + car->wheelDrive[static_cast<std::size_t>(i)].tyre.omega * dt, 2.0f * kPi);
    }
    placeWheelBodies(car);
}

int CarType::handleEvent(InstanceData* record, const ResourceRef& sender, int code, const EventParam& param) {
    auto* car = static_cast<CarInstance*>(record);
    // The car's own handler goes first; an empty result means it left the event to the steps below
    // and finally to PartType.
    if (std::optional<int> r = carEvent(*this, car, sender, code, param)) return *r;
    if (car && (code & static_cast<int>(kEventKindMask)) == kEventCollisionBegins) {
        // A strut's touch is its wheel's ground; any other begins as the part's.
        if (const auto* j = static_cast<const Joint*>(param.record(kEventRecordJoint))) {
            // Each strut is offered the joint until one claims it. An unclaimed joint falls
            // through to the part's handling.
            for (int i = 0; i < car->wheelCount(); ++i)
                if (WheelSuspension* e = car->wheel(i).element(); e && e->onContact(j)) return 1;
        }
    }
    if (car && (code & static_cast<int>(kEventKindMask)) == kEventText && param.text() && seatCommand(car, param.text()))
        return 1;
    return PartType::handleEvent(record, sender, code, param);
}

void CarType::update(InstanceData* record, float) {
    auto* car = static_cast<CarInstance*>(record);
    // control() and drive() return early for such a car, so this is its step here, taken only when
    // there is a traffic side.
    if (car && car->trafficAgent && carTrafficSide()) carTrafficSide()->syncToCar(car->trafficAgent);
}

int CarType::getInfo(InstanceData* record, int code, void* out) {
    if (std::optional<int> r = carQuery(*this, static_cast<CarInstance*>(record), code, out)) return *r;
    if (int result = 0; carTrafficQuery(this, static_cast<CarInstance*>(record), code, out, &result)) return result;
    switch (code) {
    case kQueryKind:
        return kKindCar;
    case kWantsControl:
    case kWantsDrive:
    case kWantsAnimate:
        // A null record or a car without wheels declines these calls, in line with the early
        // returns of control() and drive().
        return record && static_cast<CarInstance*>(record)->wheelCount() > 0 ? 1 : 0;
    default:
        return PartType::getInfo(record, code, out);
    }
}
