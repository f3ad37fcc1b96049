// What a car shows and plays besides its bodies: the animate step's state (vehicles/car/
// car_animate.cpp) of sounds, lights, gauges and effects, kept in one record of the car.
//
// Effects are the scene's: a wheel that spins or locks on a surface with a particle definition
// gets a skid-smoke emitter ("psws") and, on one with a mark definition, a skid-mark trail
// ("smws"), both made on the car's ground and fed each frame by their callbacks; a contact the car
// scrapes along gets a spark emitter ("pssk") that follows the contact point. Every emitter and
// trail is stopped before its record goes, so that no callback outlives the car it reads.
#pragma once

#include "resources/resource_ref.h"
#include "runtime/core/handle_kinds.h"
#include "runtime/math/vector.h"
#include "runtime/containers/counted_list.h"
#include "runtime/containers/list.h"
#include "vehicles/types/car_type.h"

#include <cstdint>

struct CarInstance;
class Joint;

// CarDriveState::flags bits of the animate step.
inline constexpr std::uint32_t kCarNightLights = 0x8;
inline constexpr std::uint32_t kCarNitroLatch = 0x800;

// A contact the car touches something through (contact event 1): while its joint lasts and
// slides, sparks fly at its point and the scrape sound plays.
struct CarObstacle : public ListLink {
    CarInstance* car = nullptr;
    CountedLink joint;
    int side = 0;  // which of the joint's bodies is the car's: 0 first, 1 second
    ResourceRef sparks;
};

// One wheel's skid smoke and skid marks; what a script's WheelRef names by its handle.
struct WheelEffects {
    static constexpr HandleKind kHandleKind = kHandleCarWheel;

    CarInstance* car = nullptr;
    int wheel = 0;
    ResourceRef smoke;
    std::uint32_t smokeDefinition = 0;  // the id of the surface's particle render type
    ResourceRef marks;
    std::uint32_t markDefinition = 0;
    float markWidth = 0.1f;  // m, set by WheelRef.setWidth
    Handle handle = 0;       // made by the first Chassis.getWheel
};

// One of the drivetrain's engine sound tables (0 up, 1 down, 2 exhaust), as a script's SfxTable
// names it by its handle.
class SfxTable;
struct CarSoundTable {
    static constexpr HandleKind kHandleKind = kHandleCarSoundTable;

    CarInstance* car = nullptr;
    int which = 0;
    Handle handle = 0;
    // The table in the car's drivetrain now (the type's until it has its own), or null.
    SfxTable* table() const;
};

// A light of the car's render objects: kind bits 1 brake, 2 reverse, 4 head, 8 horn, 0x10 left and
// 0x20 right indicator (blinking), 0x40 inverted, 0x80 hidden.
struct CarLight : public ListLink {
    ResourceRef node;
    std::uint32_t kind = 0;
    float blinkPeriod = 0.0f;  // s; 0 does not repeat
    float onFrom = 0.0f, onUntil = 0.0f;
};

// The inverse-kinematics chains of a seat's driver figure, in this order.
enum IkChainIndex : int {
    kIkHead,
    kIkLeftFoot,
    kIkRightFoot,
    kIkLeftHand,
    kIkRightHand,
    kIkLeftShifter,
    kIkRightShifter,
    kIkChains,
};

struct IkTarget;
// A seat's figure: the indices of its chains (-1 when not made) and the targets bound to them.
struct SeatFigure {
    int chains[kIkChains] = {-1, -1, -1, -1, -1, -1, -1};
    IkTarget* targets[kIkChains] = {};
};

struct CarEffects {
    static constexpr int kSoundTables = 3;

    CarEffects() = default;
    CarEffects(const CarEffects&) = delete;
    CarEffects& operator=(const CarEffects&) = delete;
    ~CarEffects();

    float impactIntensity = 0.0f;  // N, the last impact's force; played and cleared by animate
    float brakeLight = 0.0f, reverseLight = 0.0f, headLight = 0.0f;  // 0..1
    float smoothedSkid = 0.0f;
    float scrapeSum = 0.0f;  // N, the sliding of the last frame's contacts
    List obstacles;          // CarObstacle
    List lights;             // CarLight
    WheelEffects wheels[kCarWheels];
    ResourceRef gaugeChildren[kCarGauges];  // needles, numbers and lamps made by the gauge update
    CarSoundTable soundTables[kSoundTables];
    SeatFigure figures[kCarSeats];
    Vector3 frameOffset{0.0f, 0.0f, 0.0f};  // the definition's car frame in the root's, for the wheel mounts
    // The driver camera's sway (rad) and its smoothed look (chassis frame).
    float rollSway = 0.0f, pitchSway = 0.0f;
    Vector3 look{0.0f, 0.0f, -2.0f};
};

// The one call for whoever sees a contact begin (the car's contact event): the contact is kept
// until its joint goes; side names the car's body in it. Nothing for a null joint.
void addCarObstacle(CarInstance* car, Joint* joint, int side);
// A light of the car's render node that the animate step switches.
void addCarLight(CarInstance* car, const ResourceRef& node, std::uint32_t kind, float blinkPeriod, float onFrom,
                 float onUntil);

// The steps of the animate pass (car_effects.cpp), each with the time scale tau and frame time dt.
// The spark emitters of the car's contacts and the scrape sound.
void stepCarObstacles(const CarType& type, CarInstance* car, float tau, float dt);
// Skid smoke and marks at each wheel, and the skid sound: the skidding surface's.
void stepWheelEffects(CarInstance* car, float tau, float dt);
// The light levels and the light list.
void stepCarLights(CarInstance* car, float dt);

// What the views make of the car this frame: not drawn (no lights), drawn far (lights) or near
// (lights and wheel poses).
enum class CarDetail { kUnseen, kFar, kNear };
CarDetail carDetail(const CarInstance* car);
// The wheel bodies placed anew when a pose flag asks for it; the flags are cleared.
void updateWheelPoses(CarInstance* car);
