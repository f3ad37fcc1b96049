// The drivetrain: a car's engine, gearbox, steering, sounds and driver pose in one record.
//
// A car type makes one at every load with the defaults below, and its definition's keywords fill
// it. A car instance reads its type's record until it needs values of its own: it then owns a deep
// copy (clone), which the scripts' engine data and the car's text commands change from then on,
// leaving the type's record and every other car alone. The drive, control and animate steps read
// it every physics step, so the curve lookups are plain scans that allocate nothing.
//
// Units: engine speeds in rpm, except the idle speed, kept in rad/s; torque curve values are
// factors of the torque scales (N m); inertias in kg m^2; lengths in metres, angles in radians.
#pragma once

#include "framework/handles/handle_ops.h"
#include "resources/resource_ref.h"
#include "runtime/core/handles.h"
#include "runtime/math/vector.h"

#include <cstdint>
#include <vector>

class DynoEngine;

// One point of a torque curve: engine speed (rpm) and the curve's value there.
struct TorquePoint {
    float rpm = 0.0f;
    float value = 0.0f;
};

// An anti-roll bar between two wheels: stiffness on the difference of their compressions (N/m),
// damping on the difference of their compression rates (N s/m).
struct RollBarDef {
    int wheelA = 0;
    int wheelB = 0;
    float stiffness = 10000.0f;
    float damping = 500.0f;
};

// A car camera: position in the car frame, angles (yaw, pitch, roll), field of view in degrees.
struct CameraDef {
    Vector3 position{0.0f, 0.0f, 0.0f};
    Vector3 angles{0.0f, 0.0f, 0.0f};
    float fieldOfView = 0.0f;
};

// Where the driver figure puts a limb: position in the car frame and angles.
struct PoseTarget {
    Vector3 position{0.0f, 0.0f, 0.0f};
    Vector3 angles{0.0f, 0.0f, 0.0f};
};

// The order of the pose targets.
enum PoseTargetIndex : int {
    kPoseSeat = 0,
    kPoseFirstPedal = 1,  // three pedals, left to right
    kPoseShifter = 6,
    kPoseTargets = 10,
};

class Drivetrain {
public:
    static constexpr int kRatios = 8;           // 0 neutral, 1 to 6 forward, 7 reverse
    static constexpr int kReverseGear = 7;
    static constexpr int kRollBars = 8;
    static constexpr int kHorns = 4;
    static constexpr int kCameras = 16;
    static constexpr float kRpmToRadPerSecond = 0.1047198f;

    // Every value at its default, the references unbound (bindDefaultResources binds them).
    Drivetrain();
    Drivetrain(const Drivetrain&) = delete;
    Drivetrain& operator=(const Drivetrain&) = delete;
    ~Drivetrain() = default;

    // The default sounds and particle systems of a new car type, by their packs' numbers.
    void bindDefaultResources();
    // A deep copy: its own curves and references to the same nodes, no dyno engine. The first
    // clone of a run also binds the references all cars share (sharedCarResources). Null when
    // memory ran out.
    Drivetrain* clone() const;

    // The first and second curves at an engine speed (rpm): 0 below the first point and at or
    // beyond the last, linear between points.
    float torqueAt(float rpm) const { return curveAt(torqueCurve, rpm); }
    float torque2At(float rpm) const { return curveAt(torque2Curve, rpm); }
    static float curveAt(const std::vector<TorquePoint>& curve, float rpm);

    // Curves of (rpm, value) points in ascending rpm; the count is the vector's size.
    std::vector<TorquePoint> torqueCurve;
    std::vector<TorquePoint> torque2Curve;
    float peakRpm = 5000.0f;
    float maxRpm = 7000.0f;
    float rpmLimit = 10000.0f;
    int gearCount = 4;
    float ratios[kRatios] = {0.0f, 4.0f, 2.7f, 1.5f, 1.0f, 0.0f, 0.0f, -6.0f};
    float finalDriveRatio = 3.0f;
    int rollBarCount = 0;
    RollBarDef rollBars[kRollBars];
    float clutchStrength = 500.0f;
    float starterTorque = 50.0f;   // N m
    float torqueScale1 = 200.0f;   // N m per curve unit; 1.0 once engine data is pushed
    float torqueScale2 = 300.0f;
    float brakePower = 100.0f;     // folded into the wheels' brake shares at load, then 1.0
    float handbrakePower = 200.0f;
    float engineInertia = 10.0f;
    float drivelineInertia = 1000.0f;
    float wheelInertia = 50.0f;
    float idleSpeed = 83.7758f;    // rad/s (800 rpm)
    float frictionForward = 0.0001f;
    float frictionReverse = 0.03f;
    SfxTable engineUpSounds;
    SfxTable engineDownSounds;
    SfxTable exhaustSounds;
    float exhaustMinVolume = 0.1f;
    ResourceRef transmissionForwardSound;
    ResourceRef transmissionReverseSound;
    ResourceRef ignitionSound;
    float transmissionForwardRpm = 1400.0f;
    float transmissionReverseRpm = 1400.0f;
    float starterRpm = 200.0f;
    float soundRpmCeiling = 10000.0f;
    ResourceRef nitroSound;
    ResourceRef turboSound;
    ResourceRef hornSounds[kHorns];
    float hornVolumes[kHorns] = {0.0f, 1.0f, 0.0f, 0.0f};
    ResourceRef wreckSound;
    ResourceRef gearChangeSounds[2];
    ResourceRef effectSound;
    float effectValues[2] = {10.0f, 0.6f};
    ResourceRef particleSystems[2];
    Vector3 dragCentre{0.0f, 0.0f, 0.0f};
    float dragCoefficient = 0.0f;
    float skidValues[4] = {10.0f, 3.5f, 5.0f, 0.5f};  // only the fourth is read: the skid sound's volume factor
    PoseTarget poseTargets[kPoseTargets];
    float maxSteerAngle = 0.7f;      // rad
    float steeringWheelTurn = 2.7f;
    float steeringWheelRadius = 0.2f;  // m
    float steeringWheelSecond = 0.0f;  // m
    float ackermannBase = 2.0f;
    float steerHelp = 1.0f;
    float differentialLock = 0.1f;
    float abs = 0.0f;
    float asr = 0.0f;
    float esp = 0.0f;
    float reloadSupply = 50.0f;
    float nitroTank = 0.0f;
    float playerValue = 44.0f;
    float nitroConsumption = 1.0f;
    float cooling[3] = {10.0f, 50.0f, 0.01f};  // base, radiator, airflow
    int cameraCount = 0;
    CameraDef cameras[kCameras];
    // The handle of the engine model of the car's dyno data, not owned: its script may free it,
    // so it is looked up on every use (dynoEngine, null once freed). 0 in a clone.
    Handle dyno = 0;
    DynoEngine* dynoEngine() const;
};

// References every car shares for the rest of the run, bound by the first Drivetrain::clone:
// the autopilot driver's game type and the particle systems of contact effects and of animate.
struct SharedCarResources {
    ResourceRef autopilotType;
    ResourceRef contactParticles;
    ResourceRef animateParticles;
};
SharedCarResources& sharedCarResources();

// The global id of local number localId of the pack file, bound into ref with the resource type;
// the node or null (ref then unbound).
ResourceNode* bindPackResource(ResourceRef& ref, const char* pack, std::uint32_t localId, int type);
