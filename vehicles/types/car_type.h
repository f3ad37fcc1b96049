// The car type: the native type "car", a part type with what a drivable chassis needs besides its
// bodies and slots: wheels, seats, cockpit and screen gauges, wings, materials, sounds and the
// drivetrain (drivetrain.h).
//
// Load sets every default before the car keywords (car_keywords.cpp) run: the gauges, the sounds,
// a new drivetrain, the default tyre record. After the parse it fills what the definition left
// empty (one engine-up and one engine-down sound, the third horn), re-expresses the slots as a part
// type does, and folds the drivetrain's brake powers into the wheels' brake shares, once per load.
#pragma once

#include "vehicles/drive/tyre_model.h"
#include "vehicles/drivetrain/drivetrain.h"
#include "vehicles/types/part_type.h"

#include <cstdint>
#include <memory>

inline constexpr int kCarMaterials = 16;
inline constexpr int kCarSeats = 4;
inline constexpr int kCarWheels = 16;
inline constexpr int kCarWings = 16;
inline constexpr int kCarGauges = 17;
inline constexpr int kSeatCameras = 8;

// CarType::carFlags.
inline constexpr std::int32_t kCarHasSlots = 0x1;
inline constexpr std::int32_t kCarNotify = 0x2;

// A wheel of the car type.
struct CarWheelDef {
    CarWheelDef() = default;
    CarWheelDef(const CarWheelDef&) = delete;
    CarWheelDef& operator=(const CarWheelDef&) = delete;

    Vector3 position{0.0f, 0.0f, 0.0f};  // car frame
    Vector3 angles{0.0f, 0.0f, 0.0f};    // yaw, pitch, roll of the wheel's rotation
    float steerShare = 0.0f;
    float driveShare = 0.0f;
    float brakeShare = 0.0f;
    float handbrakeShare = 0.0f;
    float driveSplit = 1.0f;
    float bearingFriction = 27.0f;
    float friction[2] = {1.0f, 1.0f};
    float suspensionLength = 0.0f;  // m
    float staticCompression = 0.0f;  // m
    float dampingRatio = 0.0f;
    float radius = 0.0f;  // m
    CountedLink wheelShape;  // the shape "type" made
    CountedLink boneShape;   // the small sphere "wheelbones" made
    Vector3 bonePosition{0.0f, 0.4f, 0.0f};
    float deformFactor = 1.0f;
    float armLength = -1.0f;  // below 0: no arm
    Vector3 armAxis{0.0f, 0.0f, 0.0f};
    Vector3 armPivot{0.0f, 0.0f, 0.0f};  // car frame
    std::int32_t afterArm = -1;
    float hubLength = -1.0f;  // below 0: no hub
    Vector3 hubVectors[2] = {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}};
    Vector3 hubPoint{0.0f, 0.0f, 0.0f};  // car frame
    Vector3 instantCentres[2] = {{0.0f, 0.0f, 10000.0f}, {10000.0f, 0.0f, 0.0f}};

    PhysicsShape* shape() const;
    PhysicsShape* bone() const;
};

// A seat and its cameras.
struct DriverSeat {
    std::int32_t intsRead = 0;
    std::int32_t cameras[kSeatCameras] = {-1, -1, -1, -1, -1, -1, -1, -1};  // drivetrain cameras; below 0 none
    std::uint8_t reserved[32] = {};
    Vector3 externalVector{0.0f, 0.0f, 0.0f};
    Vector3 lookAt{0.0f, 0.0f, 0.0f};
    Vector3 cameraOffset{0.0f, 0.0f, 0.0f};
    float cameraDistance = 0.0f;
    float fieldOfView = 100.0f;
};

// A cockpit or screen gauge: a needle (mode 1), a number text (2) or a lamp (4).
struct OsdGauge {
    static constexpr int kFormatSize = 9;  // eight characters and the NUL

    Vector3 position{0.0f, 0.0f, 0.0f};
    Vector3 angles{0.0f, 0.0f, 0.0f};
    std::int32_t mode = 0;
    ResourceRef renderType;
    std::int32_t textParam = 0;
    char format[kFormatSize] = "";
    float offset = 0.0f;
    float scale = 1.0f;
    float minValue = 0.0f;
    float maxValue = 0.0f;

    // Shows value on parent through child (made when missing): a needle turned by it, a number, or
    // a lamp lit above 0.01 (car_animate.cpp).
    void update(const ResourceRef& parent, ResourceRef& child, float value) const;
};

// The gauges in the car type's order.
enum GaugeIndex : int {
    kGaugeCockpitRpm,
    kGaugeCockpitSpeed,
    kGaugeScreenRpm,
    kGaugeScreenSpeed,
    kGaugeScreenNitro,
    kGaugeDamage,
    kGaugeGeneric,
    kGaugeRpmNumber,
    kGaugeSpeedNumber,
    kGaugeGearLetter,
    kGaugeNitroNumber,
    kGaugeTurboNumber,
    kGaugeMileageNumber,
    kGaugeAbsLamp,
    kGaugeAsrLamp,
    kGaugeHandbrakeLamp,
    kGaugeEmergencyLamp,
};

struct CarInstance;
struct FlapState;
class EventArgs;

class CarType : public PartType {
public:
    // The factory of "car".
    static Gametype* create(const char* text, GameType* node);

    CarType();
    ~CarType() override;

    void load() override;
    void destroy() override;
    // A car object's record (vehicles/car/): a part that is free, of wear kind 3, that answers
    // query 7 as a car and otherwise as a part, on a root body with its wheels.
    InstanceData* createInstance(const ResourceRef& owner, const char* params) override;
    int destroyInstance(InstanceData* record, int flags) override;
    // A car in traffic takes its pose from its agent.
    void update(InstanceData* record, float detail) override;
    // The part's and the wheels' render objects at the level of the detail (car_lod.cpp).
    int selectLod(InstanceData* record, float* low, float* high, float detail) override;
    void reCreate(InstanceData* record, EventArgs* args) override;
    void reparent(InstanceData* record, const ResourceRef& newParent) override;
    void control(InstanceData* record, float dt) override;
    void drive(InstanceData* record, float dt) override;
    void animate(InstanceData* record, float dt) override;
    int handleEvent(InstanceData* record, const ResourceRef& sender, int code, const EventParam& param) override;
    int getInfo(InstanceData* record, int code, void* out) override;

    // With the list: the engine part runs the engine, a wheel part with a mount slot moves its
    // wheel's mount; removing them undoes it.
    void addPart(PartInstance* instance, const ResourceRef& part) override;
    void removePart(PartInstance* instance, const ResourceRef& part) override;

    // ---- Hinged parts (vehicles/car/car_hinges.cpp) ----
    // A flap state for a part that hangs on a car slot with a hinge, captured where the part is
    // (not locked); null for a slot without a hinge or when the car has all it can hold.
    FlapState* addFlap(CarInstance* car, PartInstance* part);
    // Drops the first state whose part body is gone or is the part's; the last takes its place.
    void removeFlap(CarInstance* car, const ResourceRef& part);
    // Every free flap one step on; the sum of their angle changes.
    float stepFlaps(CarInstance* car, float dt);
    // Frees every locked flap (the driver's lift).
    static void unlockFlaps(CarInstance* car);

    // ---- Contact damage (vehicles/car/car_damage.cpp) ----
    // A blow of strength s on the car: its health, and on the body (index < 0) dents, the dent
    // decal, bent wheels, moved slots (parts knocked off, flaps sprung open) and moved cockpit
    // points; the wreck once when the health runs out.
    void contact(InstanceData* record, const Joint* joint, float s, int index) override;

    // ---- Wings, moving slots and wear (vehicles/car/car_body_parts.cpp) ----
    // What the drive step does with the car's game object after the numerics: wing forces (into
    // the drag value), hinged parts, moving slots, the wear of the installed parts.
    void driveBodyParts(CarInstance* car, float dt, bool partsWear);
    // Copies every installed part's wear into the car value its kind names.
    void bindPartsToCar(CarInstance* car);

    // Places the car on its wheels from position, angles, velocity, angular velocity, steer,
    // rolled distance, extra pitch and indicator; the car's flags word.
    std::uint32_t reCreateCar(CarInstance* car, const EventArgs& args);
    // Seats: the first seat from start (wrapping, by step) whose occupant id is occupantId (0: a
    // free one), -1 when none.
    int findSeat(const CarInstance* car, std::uint32_t occupantId, int start, int step) const;
    void updateSeatState(CarInstance* car) const;
    int activateSeat(CarInstance* car, int seat);
    // The seat's figure placed on the seat camera and bent onto the controls (car_figure.cpp);
    // removing it lets the controls go.
    void buildDriverFigure(CarInstance* car, int seat);
    void removeDriverFigure(CarInstance* car, int seat);
    void deactivateSeat(CarInstance* car, int seat);
    // The occupant of from, with its camera, view, figure and display, moves to to, which is then
    // activated (its result; 0 for seats out of range or the same seat).
    int moveToSeat(CarInstance* car, int from, int to);
    // "activate" and "deactivate" of an occupant; false for any other command.
    bool seatCommand(CarInstance* car, const char* text);
    // The render objects of the wheels for a detail level.
    void buildWheelRenderObjects(CarInstance* car, int lod);
    // The wheel, hub and arm bodies where the suspension, steering and roll have the wheels.
    static void placeWheelBodies(CarInstance* car);

    // ---- Assembly of any part (vehicles/parts/) ----
    // The part's own slot of a pair with a holder (0 none): holder is bound to the holder and its
    // slot written into partSlot; tried in turn: the holder given, the installer, the parts the
    // installer lists; the nearest to point when one is given.
    static int installPartOnSlot(PartInstance* instance, ResourceRef& holder, int& partSlot, const Vector3* point);
    // Turns the pending slots into installed ones and hangs the part's compound on its holder's.
    static void installPart(PartInstance* instance);
    // The slot poses from the definition again, the parts on them re-aligned; the slot count.
    static int repairPart(PartInstance* instance);
    // What the part announces to its holder when it comes and goes.
    static void sendAttachMessages(PartInstance* instance, int nested);
    static void sendDetachMessages(PartInstance* instance, int nested);

    // The wheel most recently begun by "type", or null.
    CarWheelDef* currentWheel() { return wheelCount > 0 ? &wheels[wheelCount - 1] : nullptr; }

    // The car keywords: the first entries of the part table, then the car's own.
    static const CfgKeyword* keywords();

    float cameraLookAhead = 0.0f;
    float cameraGoBehind = 0.0f;
    float cameraGoAbove = 0.0f;
    float cameraDistance = 0.0f;
    float cameraFovFactor = 1.0f;
    float targetAngleWeight = 0.0f;
    float velocityFactors[2] = {};
    float pitchValues[3] = {};
    float rollValues[3] = {};
    float cheatControl[5] = {};
    float steerHelp[6] = {0.0f, 0.0f, 1.0f, 0.0f, 3.15f, 0.01f};
    float turn[3] = {};  // stored negated
    std::int32_t materialCount = 0;
    MaterialDef materials[kCarMaterials];
    std::int32_t seatCount = 0;
    std::int32_t driverSeat = -1;  // below 0: no driver
    DriverSeat seats[kCarSeats];
    char gearLetters[12] = "NabcdefR";
    OsdGauge gauges[kCarGauges];
    ResourceRef frontEndObject;
    Vector3 centreOfMass{0.0f, 0.0f, 0.0f};
    Vector3 mainBodyPosition{0.0f, 0.0f, 0.0f};
    ResourceRef warningSounds[4];
    ResourceRef impactSound;
    ResourceRef windSound;
    ResourceRef scrapeSound;
    std::int32_t wheelCount = 0;
    CarWheelDef wheels[kCarWheels];
    std::int32_t wingCount = 0;
    WingDef wings[kCarWings];
    std::unique_ptr<Drivetrain> drivetrain;
    std::int32_t carFlags = 0;
    TyreRecord defaultTyre;

private:
    void setGaugeDefaults();
    void buildWheels(CarInstance* car);
    void bindSlotBodies(CarInstance* car);
};
