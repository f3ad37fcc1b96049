// A car's drive and control steps in their order, over its records (drive_state.h) and its
// bodies: the chassis and one suspension element per wheel. The car instance calls driveCar from
// its drive slot in every physics sub-step and controlCar from its control slot once a frame,
// after reading its driver; what needs the car's game object (hinged parts, wings, moving slots,
// the wear of installed parts, sounds) it does itself from the events these return.
//
// driveCar: rest handling, the engine, the wheels, the contact velocities, the clutch, the brakes,
// the wobble of bent wheels, the tyre forces, air drag, the assist forces and the smoothed motion
// with the odometers. controlCar: cruise, the brake lock, the horn, steering feedback, steer help,
// manual shifting, the transmission modes, the pedals' smoothing, the aids, then the steering of
// the wheel mounts and the wake of a resting car.
#pragma once

#include "vehicles/drive/control_step.h"
#include "vehicles/drive/drive_step.h"
#include "vehicles/drive/wheel_physics.h"

class Drivetrain;
class RigidBody;
class WheelSuspension;
struct EngineSettings;

// The car's bodies: the chassis (its attachment root is the car's root body) and each wheel's
// element (null for a wheel without one).
struct CarBodies {
    RigidBody* chassis = nullptr;
    WheelSuspension* const* elements = nullptr;
    int wheelCount = 0;
};

// What the car type gives the steps besides its drivetrain.
struct CarStepType {
    const float* steerHelp = nullptr;  // the six "steerhelp" values
    const float* turn = nullptr;       // the "turn" vector
    const ContactPatch* patches = nullptr;  // per wheel, or null
};

// One physics sub-step. modulators may be null.
void driveCar(CarDriveState& car, const Drivetrain& d, WheelDrive* wheels, const CarBodies& bodies,
              const CarStepType& type, TorqueModulator* modulators, int modulatorCount, const DriveContext& ctx,
              DriveEvents& events);

// The driver's inputs of one frame.
struct DriverInputs {
    float steer = 0.0f, throttle = 0.0f, brake = 0.0f, handbrake = 0.0f, clutch = 0.0f, nitro = 0.0f;
    float shift = 0.0f, horn = 0.0f, lift = 0.0f, push = 0.0f;
};

// What the control step found for the car to act on.
struct ControlResult {
    ShiftEvents shifts;
    SteeringFeedback feedback;
    bool woke = false;  // a resting car woke (its root body has been woken)
};

// One frame. inputs is null for a car without a driver (pedals released, the brake lock held).
ControlResult controlCar(CarDriveState& car, const Drivetrain& d, WheelDrive* wheels, const CarBodies& bodies,
                         const CarStepType& type, const DriverInputs* inputs, const EngineSettings& settings, float now,
                         float dt);

// The chassis motion as the aids read it.
ChassisMotion chassisMotion(const RigidBody* chassis);
// Turns every wheel's mount to its steer angle for the steer input.
void applySteering(CarDriveState& car, const Drivetrain& d, WheelDrive* wheels, const CarBodies& bodies);
