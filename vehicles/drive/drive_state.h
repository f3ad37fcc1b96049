// The values a car's drive, control and body-force steps work on, as plain records: the car's
// own (CarDriveState), each wheel's (WheelDrive) and what the steps read of and hand back to a
// wheel's suspension element (SuspensionView). The car instance keeps these records and gathers
// the views from its physics elements before a step and applies them after, so the numerics
// (drive_step.h, control_step.h, body_forces.h) never touch a body.
//
// Wear: every wear or damage value grows from 0 toward 1 and is held at 1 (the wear rule). A
// value below 0 cannot come from the steps themselves; the script entries that set wear refuse
// one (checkScriptWear). Should one still arrive, the rule holds it at 0 and says so, rather than
// end the game from inside a physics step.
//
// Units: m, s, rad, rad/s, N, N m, kg m^2, degrees Celsius; engine speeds in rad/s unless named rpm.
#pragma once

#include "runtime/math/matrix.h"
#include "runtime/math/vector.h"
#include "vehicles/drive/tyre_model.h"

#include <cstdint>

// The car's flags word.
inline constexpr std::uint32_t kCarResting = 0x1;     // the chassis sleeps
inline constexpr std::uint32_t kCarWoken = 0x2;       // woken by the control step, until the body is awake
inline constexpr std::uint32_t kCarStopped = 0x4;     // held in place ("stop")
inline constexpr std::uint32_t kCarAutomatic = 0x10;
inline constexpr std::uint32_t kCarSemiAutomatic = 0x20;
inline constexpr std::uint32_t kCarAutoClutch = 0x40;
inline constexpr std::uint32_t kCarAbs = 0x80;
inline constexpr std::uint32_t kCarAsr = 0x100;
inline constexpr std::uint32_t kCarNoSteerHelp = 0x200;
inline constexpr std::uint32_t kCarNoWear = 0x400;
inline constexpr std::uint32_t kCarCruise = 0x1000;
inline constexpr std::uint32_t kCarObstacle = 0x2000;
inline constexpr std::uint32_t kCarEngineRunning = 0x4000;
inline constexpr std::uint32_t kCarHeadingReversed = 0x8000;
inline constexpr std::uint32_t kCarBrakeLock = 0x40000;
inline constexpr std::uint32_t kCarEsp = 0x80000;
inline constexpr std::uint32_t kCarSteeringPoseDirty = 0x100000;
inline constexpr std::uint32_t kCarWheelPoseDirty = 0x200000;
inline constexpr std::uint32_t kCarShiftLatch = 0x400000;
inline constexpr std::uint32_t kCarAbsActive = 0x1000000;
inline constexpr std::uint32_t kCarAsrActive = 0x2000000;

// A wear or damage value and the rate its increments are multiplied by.
struct WearRecord {
    float wear = 0.0f;
    float rate = 0.0f;
};

// A heated part: it gains heat / capacity and relaxes toward ambient.
struct HeatRecord {
    float temperature = 20.0f;  // degrees C
    float ambient = 20.0f;
    float cooling = 0.0f;       // relaxation coefficient
    float capacity = 1.0f;      // J per degree
};

// What the wear rule found.
enum class WearCheck { Ok, Worn, Invalid };

// k(w): 1 - 0.6 w^2 below 1, else 0.1.
float wearFactor(float wear);
// The tyre's grip factor: 1 - 0.4 w^2 below 1, else 0.5.
float tyreWearFactor(float wear);
// The wear rule: at or above 1 the value becomes 1 (Worn); below 0, or a non-number, it becomes 0
// (Invalid).
WearCheck applyWearRule(float& wear);
// wear += increment x rate when that is positive, then the rule; true when this call took the
// value to 1 (the step of a failure). invalid is set when the rule found a bad value.
bool addWear(WearRecord& record, float increment, bool& invalid);
// A wear value given by a script: below 0, or a non-number, is refused (false) with the error
// "Invalid wear! (<what> <value>)" in the error log, and the script goes on; the game does not end
// over a script's number.
bool checkScriptWear(const char* what, float value);
// T -= |T - ambient| x cooling x (T - ambient) x dt, never past ambient.
void relaxTemperature(float& temperature, float ambient, float cooling, float dt);

// A torque modulator (Chassis.setBuck): it switches the throttle factor on and off at random
// intervals that grow with engine speed.
struct TorqueModulator {
    std::int32_t id = 0;
    float baseInterval = 0.0f;   // s
    float duty = 0.0f;           // share of the time off
    float intervalPerRpm = 0.0f;  // s per rpm
    float throttleFactor = 1.0f;
    std::int32_t on = 0;
    float nextToggle = 0.0f;     // physics time
};

// The car's drive, control and body-force values.
struct CarDriveState {
    std::uint32_t flags = 0;
    float health = 1.0f;

    // Driver inputs: steer -1..1, pedals 0..1, clutch 0 engaged .. 1 free.
    float steerInput = 0.0f;
    float appliedSteer = 0.0f;
    float throttle = 0.0f;
    float brake = 0.0f;
    float clutch = 0.0f;
    float handbrake = 0.0f;
    float nitroInput = 0.0f;
    float lift = 0.0f;
    float push = 0.0f;
    float pitchInput = 0.0f;
    float yawInput = 0.0f;

    // Engine and transmission.
    std::int32_t starter = 0;
    float torqueScale1 = 0.0f;  // the drivetrain's, times the engine's wear factor
    float torqueScale2 = 0.0f;
    float gearRatio = 0.0f;
    std::int32_t gear = 0;      // 0 neutral, 1..6 forward, 7 reverse
    std::int32_t restGear = 0;  // the gear when the car went to rest
    float engineSpeed = 0.0f;   // rad/s
    float freeEngineSpeed = 0.0f;  // smoothed, for sounds and displays
    float engineTorque = 0.0f;  // the last free-running sum
    float shiftShock = 0.0f;
    float enginePower = 0.0f;
    float shaftSpeed = 0.0f;    // rad/s at the wheels
    float lastRpm = 0.0f;
    WearRecord engineWear{0.0f, 5e-08f};
    WearRecord clutchWear{0.0f, 5e-08f};
    WearRecord coolingDamage{0.0f, 5e-06f};
    WearRecord gearboxWear{0.0f, 5e-08f};
    float heatCapacity = 320000.0f;
    float engineTemperature = 20.0f;
    float ambientTemperature = 20.0f;
    float coolingCoefficient = 0.00009375f;
    float nitroLeft = 0.0f;

    // Control.
    std::int32_t hornState = 0;
    float shiftTime = -1.0f;  // physics time the shift ends; -1 none
    float handTimer1 = -1.0f;
    float handTimer2 = -1.0f;
    std::int32_t reversePending = 0;
    float steerHelpYawRate = 0.0f;
    float obstacleValue = -1.0f;  // speed limit ahead, m/s; -1 nothing ahead
    float obstacleHeading = 0.0f;
    float obstacleDistance = 0.0f;
    float feedbackCentre = 0.0f;
    float feedbackForce = 0.0f;
    float absPrevious = 0.0f;
    float asrPrevious = 0.0f;
    float autoClutchPrevious = 0.0f;
    float previousFreeEngineSpeed = 0.0f;

    // Body forces, smoothing and odometers.
    float dragValue = 0.0f;
    float smoothedSpeed = 0.0f;
    Vector3 smoothedAcceleration{};
    Vector3 smoothedAngularVelocity{};
    float engineRevolutions = 0.0f;  // rad
    float shaftRevolutions = 0.0f;   // rad
    float distance = 0.0f;           // m
    float mileage = 0.0f;            // m
    WearRecord chassisWear{0.0f, 1e-08f};
};

// A wheel's drive values.
struct WheelDrive {
    Vector3 position{};  // the mount, car frame
    Matrix34 rotation{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}};  // unsteered, car frame
    Vector3 mountAxis{1.0f, 0.0f, 0.0f};  // the first column of the steered mount's rotation
    float steerShare = 0.0f;
    float steerAngle = 0.0f;
    float driveValue = 0.0f;   // the drive share
    float driveWeight = 0.0f;  // its working copy (the stability aid cuts it)
    float driveRatio = 1.0f;   // c, signed
    float brakeShare = 0.0f;
    float handbrakeShare = 0.0f;
    float brakeWorn = 0.0f;
    float handbrakeWorn = 0.0f;
    float bearingFriction = 27.0f;
    float extraBrake = 0.0f;
    float wobblePhase = 0.0f;
    float wobbleAmplitude = 0.0f;
    // Suspension values.
    float springRate = 0.0f;
    float damping = 0.0f;
    float reboundDamping = 0.0f;
    float restLength = 0.0f;
    float upperLimit = 0.0f;
    float lowerLimit = -1.0f;
    // Tyre.
    float friction[2] = {1.0f, 1.0f};      // the wheel's friction values, as worn
    float baseFriction[2] = {1.0f, 1.0f};  // before wear
    HeatRecord tyreHeat{20.0f, 20.0f, 1.0f / 600.0f, 30000.0f};
    HeatRecord brakeHeat{20.0f, 20.0f, 0.001f, 50000.0f};
    WearRecord tyreWear;
    WearRecord brakeWear;
    WearRecord suspensionWear;
    TyreState tyre;
    TyreRecord record;
    Vector3 upperCentre{0.0f, 0.0f, 10000.0f};
    Vector3 lowerCentre{10000.0f, 0.0f, 0.0f};
};

// What the steps read of a wheel's suspension element, and what they hand back to it.
struct SuspensionView {
    bool present = false;   // the wheel has an element
    bool touching = false;  // its length is below its maximum
    bool onSurface = false;  // the contact has a surface material
    float surfaceFriction = 1.0f;
    float load = 0.0f;         // N
    float normalForce = 0.0f;  // |N|, the normal contact force
    float damperWork = 0.0f;   // of the element's last step
    float extensionRate = 0.0f;  // m/s, positive extending
    float length = 0.0f;       // current
    float maxLength = 0.0f;
    float stiffness = 0.0f;    // the element's current values
    float bumpDamping = 0.0f;
    float reboundDamping = 0.0f;

    // Out: the anti-roll bar's extra load, and new settings when they changed.
    float extraLoad = 0.0f;
    bool resuspend = false;
    float setting[7] = {};  // setSuspension's seven values
};
