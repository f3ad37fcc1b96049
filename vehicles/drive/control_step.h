// The control step's numerics: what a car does once a frame with its driver's inputs before the
// physics sub-steps, over the records of drive_state.h.
//
// The car reads its driver (a player's controller or a bot's values) and then, in this order:
// cruise control (applyCruise), the brake lock, the horn, steering feedback, steer help, manual
// shifting, the transmission modes (autoTransmission, semiAutoTransmission, autoClutch) and the
// shift timers, the pedals' smoothing, the aids (applyAbs, applyAsr, applyEsp) and finally the
// steering of the wheel mounts (steerAngle) and waking a resting car (wakeForControl).
//
// Shifts are timed on the physics clock: while a shift runs (0.2 s down, 0.3 s up) the clutch is
// held free and the throttle shut; the shifting hand's timers run 0.3/0.7 s (down) or 0.5/1.0 s
// (up), and the automatic shifts wait for them. What a shift plays and animates (the gear-change
// sound, the gear stick, the hand) the car does from the ShiftEvents these functions count.
//
// Speeds the aids read come as ChassisMotion: the ground's velocity relative to the chassis in the
// chassis frame (x lateral, z forward), so that a car driving straight ahead sees a slip angle of
// 0. Settings that are 0 where the formulas divide by them (an ABS or ASR setting, the maximum
// steer angle, a first gear ratio, a maximum load) switch the part that divides off instead.
#pragma once

#include "vehicles/drive/drive_state.h"

class Drivetrain;
struct EngineSettings;

// What a frame's shifting asks the car to play and animate.
struct ShiftEvents {
    int up = 0;    // gear stick moves up (the first gear-change sound)
    int down = 0;  // down (the second)
    bool handsBack = false;  // the shifting hand returns to the wheel
};

// The chassis motion the aids read.
struct ChassisMotion {
    float lateral = 0.0f;  // m/s, ground relative to the chassis
    float forward = 0.0f;  // m/s; negative while driving ahead
    float speed = 0.0f;    // |velocity|, m/s
    float yawRate = 0.0f;  // rad/s, chassis frame
    float yaw = 0.0f;      // rad, the chassis heading
};

// ---- Inputs ----

// Cruise control: the throttle shut above the obstacle's speed limit and eased from half of it;
// with an obstacle reported, the steering turned toward its heading.
void applyCruise(CarDriveState& car, float maxSteer, const ChassisMotion& motion);
// The brake lock: everything held, the gear out.
void applyBrakeLock(CarDriveState& car, float& shiftRequest);
// The horn's state advances on a press and on a release.
void advanceHorn(CarDriveState& car, float button);

// Steering feedback over the steered wheels on the ground.
struct SteeringFeedback {
    float centre = 0.0f;
    float force = 0.0f;
    float strength = 1.0f;
};
SteeringFeedback steeringFeedback(const CarDriveState& car, float maxSteer, const WheelDrive* wheels,
                                  const SuspensionView* views, int count, float speed);

// Steer help: toward the direction of travel at speed, then the steering's rate limit from oldSteer.
void applySteerHelp(CarDriveState& car, const Drivetrain& d, const float values[6], const EngineSettings& settings,
                    const ChassisMotion& motion, float oldSteer, float dt);

// Manual shifting on the request (above 0.1 up, below -0.1 down), once per press.
void manualShift(CarDriveState& car, const Drivetrain& d, float request, float now, ShiftEvents& events);

// ---- Transmission ----

// The hand timers of a shift and a gear-stick event.
void setGearStick(CarDriveState& car, bool up, float now, ShiftEvents& events);
// Runs the shift and the hand timers on.
void updateShiftTimers(CarDriveState& car, float now, ShiftEvents& events);
// Mean slip ratio of the driven wheels on the ground; 0 without any.
float averageDriveSlip(const WheelDrive* wheels, const SuspensionView* views, int count);
// One gear up or down when the next gear pulls better (or the engine nears its limit); 1 when it
// shifted. rpm is the engine speed the driveshaft imposes, torque the curve's there.
int tryUpshift(CarDriveState& car, const Drivetrain& d, float rpm, float torque, float shaftEngineSpeed, float now,
               ShiftEvents& events);
int tryDownshift(CarDriveState& car, const Drivetrain& d, float rpm, float torque, float now, ShiftEvents& events);

void autoTransmission(CarDriveState& car, const Drivetrain& d, const WheelDrive* wheels, const SuspensionView* views,
                      int count, float now, ShiftEvents& events);
void semiAutoTransmission(CarDriveState& car, const Drivetrain& d, const WheelDrive* wheels,
                          const SuspensionView* views, int count, float now, ShiftEvents& events);
void autoClutch(CarDriveState& car, const Drivetrain& d, float dt);

// The pedals eased toward the frame's inputs; the aids' activity flags cleared.
void smoothPedals(CarDriveState& car, float oldThrottle, float oldBrake, float oldClutch, float dt);

// ---- Aids ----

void applyAbs(CarDriveState& car, const Drivetrain& d, const WheelDrive* wheels, const SuspensionView* views, int count);
void applyAsr(CarDriveState& car, const Drivetrain& d, const WheelDrive* wheels, const SuspensionView* views, int count);
// The stability aid: brakes single wheels and cuts power against a yaw error. At zero horizontal
// speed the error has no direction: it does nothing then, as within the allowed yaw.
void applyEsp(CarDriveState& car, const Drivetrain& d, WheelDrive* wheels, int count, const EngineSettings& settings,
              const ChassisMotion& motion);

// ---- Steering ----

// A wheel's steer angle for the steer input: Ackermann geometry on base length L (0: none) for a
// wheel at lateral position x.
float steerAngle(float maxSteer, float ackermannBase, float steerInput, float steerShare, float x);
// What the end of a control step does about a resting car: 0 nothing, 1 steer the wheels, 2 wake
// it (resting flag cleared, woken set) and steer. rootAwake: the chassis body is awake.
int wakeForControl(CarDriveState& car, bool rootAwake);
