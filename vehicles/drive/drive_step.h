// The drive step's numerics: what one physics sub-step does to a car's engine, transmission,
// wheels and brakes, over the records of drive_state.h.
//
// The car runs them in this order within each sub-step, between the physics world's force
// application and its integration: driveEngine (friction, idle governor, starter, modulators, rev
// limiter, nitro, power, heat and engine wear), driveWheels (the wheels' inertias, tyre heat and
// wear, suspension wear, the differential and the anti-roll bars, or the held state of a stopped
// car), then the car's own contact velocities, then driveClutch (the coupling of engine and
// driveshaft and its wear), driveBrakes (down to an exact stop, never past it) and driveWobble
// (bent wheels), then the tyre forces.
//
// Torques are impulses per sub-step divided by an inertia, not multiplied by dt; sub-steps are at
// most 0.02 s and the constants hold per sub-step. Nothing here allocates. Divisions by values a
// script or definition can set to 0 are guarded: a zero engine inertia or wheel inertia leaves
// the speed alone, a zero heat capacity neither heats nor cools, a zero wear rate wears nothing,
// and a coupling with no drive weight runs the engine free.
#pragma once

#include "vehicles/drive/drive_state.h"

#include <cstdint>

class Drivetrain;

// What every step reads of the world.
struct DriveContext {
    float dt = 0.02f;             // s
    float now = 0.0f;             // the physics world's time, s
    float internalDamage = 1.0f;  // the "internal_damage" setting
    float chassisSpeed = 0.0f;    // |v| of the chassis, m/s
};

// What happened in a step that the car plays or applies.
struct DriveEvents {
    bool engineFailed = false;
    bool invalidWear = false;
    std::uint32_t tyreBurst = 0;         // one bit per wheel
    std::uint32_t brakeFailed = 0;
    std::uint32_t suspensionFailed = 0;
    bool partsWear = false;  // the car moved with wear on: the installed parts wear this step
};

// The rev limiter's share of the step below the limit: 1 when rpm and the predicted rpm are both at
// or below it, 0 when both are above, else the fraction of the way.
float revLimiterFactor(float rpm, float lastRpm, float limit);

// The engine, while it runs (else its speed is 0); the total torque for driveClutch.
float driveEngine(CarDriveState& car, const Drivetrain& d, TorqueModulator* modulators, int modulatorCount,
                  const DriveContext& ctx, DriveEvents& events);
// What an engine failure does to the car's own drivetrain: both frictions x 50.
void failEngineFriction(Drivetrain& own);

// The wheels' inertias, heat and wear, the differential and the anti-roll bars; a resting car only
// cools, a stopped one is held (its views get zero forces: resuspend stays clear).
void driveWheels(CarDriveState& car, const Drivetrain& d, WheelDrive* wheels, SuspensionView* views, int count,
                 const DriveContext& ctx, DriveEvents& events);
// The held state of a stopped car: wheels still, cooling, the clutch free.
void driveStopped(CarDriveState& car, WheelDrive* wheels, int count, float dt);

// The clutch between engine and driveshaft, with torque the total of driveEngine.
void driveClutch(CarDriveState& car, const Drivetrain& d, WheelDrive* wheels, const SuspensionView* views, int count,
                 float torque, const DriveContext& ctx, DriveEvents& events);

// Brakes one wheel's speed by the impulse d (rad/s), stopping it exactly rather than reversing it;
// the forward contact velocity follows. Returns the new speed.
float brakeWheel(TyreState& tyre, float d);
// The brakes of every wheel with an element, their heat and wear.
void driveBrakes(CarDriveState& car, const Drivetrain& d, WheelDrive* wheels, const SuspensionView* views, int count,
                 const DriveContext& ctx, DriveEvents& events);

// Bent wheels: the wobble moves each rolling wheel's suspension lengths.
void driveWobble(CarDriveState& car, WheelDrive* wheels, SuspensionView* views, int count, float dt);
