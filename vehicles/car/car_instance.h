// The native record of a car object: a part (its body compound, render objects and slots are a
// part's) grown by a root body that carries the chassis, one suspension element per wheel with its
// wheel, hub and arm bodies, internal cameras, wings, hinged parts and the car's own drivetrain and
// drive values. The drive step runs in the world's drive pass, the control step in its control
// pass; both are car_step.h's numerics over the records kept here.
//
// Frame: a car's forward is -z of its chassis frame, y up, x to its right.
#pragma once

#include "physics/body/rigid_body.h"
#include "physics/elements/wheel_suspension.h"
#include "runtime/containers/counted_list.h"
#include "runtime/containers/list.h"
#include "vehicles/car/car_effects.h"
#include "vehicles/car/car_osd.h"
#include "vehicles/car/car_records.h"
#include "vehicles/drive/car_step.h"
#include "vehicles/drive/flap_step.h"
#include "vehicles/parts/part_instance.h"
#include "vehicles/types/car_type.h"

#include <cstdint>
#include <memory>

class CarType;
class Drivetrain;
struct CarWheelDef;
struct TrafficAgent;
struct WingDef;

inline constexpr int kCarCameras = 16;
inline constexpr int kCarFlaps = 16;
inline constexpr int kCarAiAssists = 7;

// CarWheel::state.
inline constexpr std::uint32_t kWheelOwnPose = 0x20;  // mount or rotation differs from the definition

// CarInstance::indicator bits of the flags word.
inline constexpr std::uint32_t kCarIndicatorLeft = 0x10000;
inline constexpr std::uint32_t kCarIndicatorRight = 0x20000;

struct CarInstance;

// Who sits in a seat: a seat is free while its occupant is unbound.
struct CarSeat {
    ResourceRef occupant;
    ResourceRef occupantCamera;
    ResourceRef figure;
    ResourceRef osdObject;
    ResourceRef viewport;    // the view the seat renders to, while it is shown
    ResourceRef viewCamera;  // one of the car's cameras
    std::int32_t autopilot = 0;
    float aspect = 0.0f;
    SeatOsd osd;  // the driver's display elements (car_osd.h)
};

// One wheel of a car, in the type's definition order.
struct CarWheel {
    CarWheel() {
        rotation.identity();
        baseRotation.identity();
    }
    CarWheel(const CarWheel&) = delete;
    CarWheel& operator=(const CarWheel&) = delete;

    WheelSuspension* element() const { return suspension.owner<WheelSuspension>(); }

    ResourceRef wheelBody;  // "wheelbone"
    ResourceRef hubBody;    // "hub"
    ResourceRef armBody;    // "a_arm"
    CountedLink suspension;
    float suspensionLength = 0.0f;
    float staticCompression = 0.0f;
    float dampingRatio = 0.0f;
    float strutLength = 0.0f;
    float radius = 0.0f;
    float driveSplit = 1.0f;
    Vector3 mount{};         // chassis frame
    Vector3 homeMount{};     // the mount the definition gives, in the same frame
    Vector3 bonePosition{};
    Matrix34 rotation;       // unsteered
    Matrix34 baseRotation;   // the current mount rotation
    float rollAngle = 0.0f;  // rad, the wheel's turn about its axle
    float bent = 0.0f;
    float deformFactor = 1.0f;
    float armLength = -1.0f;
    Vector3 armAxis{}, armPivot{};
    CarWheel* linkedWheel = nullptr;
    float hubLength = -1.0f;
    Vector3 hubVectors[2] = {};
    Vector3 hubPoint{};
    std::uint32_t state = 0;
    SlotState* mountSlot = nullptr;
    ResourceRef part;  // the part on the car's slot 101 + index, as the variables update found it
    CarInstance* car = nullptr;
    OwnedList attachments;  // CarLinkedObject of the wheel
};

// A wing acting on the chassis: one per wing of the type, and those parts announce.
struct CarWing : public ListLink {
    const WingDef* wing = nullptr;
    CountedLink body;
    std::uint32_t state = 0;
    float control = 0.0f;  // the driver's input of the wing's control id
};

// A slot of a part on the car whose pose turns with a driver input.
struct CarMovingSlot : public ListLink {
    SlotState* slot = nullptr;
    const PartSlot* slotDef = nullptr;
    float control = 0.0f;
    float placedAngle = 0.0f;  // the turn the part was last placed at
};
// The moving slots' list: a part's slot state and its definition, once each.
void addMovingSlot(CarInstance* car, SlotState* slot, const PartSlot* slotDef);
void removeMovingSlot(CarInstance* car, const SlotState* slot, const PartSlot* slotDef);
// The wing and moving-slot control values from the driver's axes of their control ids.
void readBodyPartControls(CarInstance* car);

struct CarInstance : public PartInstance {
    CarInstance() {
        for (float& a : aiAssist) a = -1.0f;
    }
    ~CarInstance();

    int wheelCount() const { return wheelCount_; }
    CarWheel& wheel(int i) { return wheels[static_cast<std::size_t>(i)]; }
    const CarWheel& wheel(int i) const { return wheels[static_cast<std::size_t>(i)]; }
    RigidBody* chassisBody() const { return chassis.owner<RigidBody>(); }
    // The top of the chassis chain: the root body, or the chassis for a car without wheels.
    RigidBody* topBody() const;
    // The bodies the steps read, the elements gathered from the wheels' links.
    CarBodies bodies();

    CountedLink chassis;    // the part's compound
    ResourceRef chassisNode;
    ResourceRef rootNode;   // "car_root"
    std::unique_ptr<CarWheel[]> wheels;
    int wheelCount_ = 0;
    std::unique_ptr<WheelDrive[]> wheelDrive;  // each wheel's drive, tyre and suspension values
    WheelSuspension* elements[16] = {};  // gathered from the links before each step
    ResourceRef cameras[kCarCameras];
    std::int32_t flapCount = 0;
    FlapState flaps[kCarFlaps];
    CarDriveState drive;
    DriverInputs inputs;      // set by the driver's queries or by scripted inputs
    bool scriptedInputs = false;  // inputs are held as set (no driver queried)
    std::int32_t team = 0;
    ResourceRef seatReference;  // the driver
    CarSeat seats[kCarSeats];
    std::int32_t mixedSeats = 0;
    std::int32_t cameraSeat = 0;
    ResourceRef dynoScript;     // the engine part
    float damageMultiplier = 1.0f;
    bool driverPoseMoved = false;  // a blow moved the driver's pose targets: the figure is built anew
    float reloadSupply = 0.0f;
    float playerValue = 0.0f;
    float aiAssist[kCarAiAssists];
    List wings;  // CarWing
    List movingSlots;  // CarMovingSlot
    ResourceRef clutchPart, gearboxPart, coolingPart;  // the parts whose wear the car's copies
    Drivetrain* drivetrain = nullptr;  // the type's until a private copy is made
    std::unique_ptr<Drivetrain> ownDrivetrain;
    float sensorTime = 0.0f;
    int upshifts = 0;  // counted by the control step's shift events
    CarEffects fx;     // sounds, lights, gauges and effects of the animate step

    // Kept by the text commands and read by the steps (car_commands.cpp, car_part_commands.cpp).
    OwnedList linkedObjects;  // CarLinkedObject
    HeldElement spring;       // the Spring of "stop"
    CarModulators torqueModulators;
    std::uint32_t obstacleObject = 0;
    Vector3 obstaclePoint{0.0f, 0.0f, 0.0f};
    float lastForce = 0.0f;
    TrafficAgent* trafficAgent = nullptr;  // the agent that drives the car (car_traffic.h); null none
    ResourceRef autopilotType;             // its game type as the traffic keeps it
};

// The car record of a game object whose native type is a car type; null otherwise.
CarInstance* carOf(const ResourceRef& object);
// Inputs held as given (a script or a test drives the car) instead of the driver's, until released.
void setDriverInputs(CarInstance* car, const DriverInputs& inputs);
void releaseDriverInputs(CarInstance* car);
