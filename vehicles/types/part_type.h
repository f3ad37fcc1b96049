// The part type: the native type "part", a car part with bodies, render objects and slots on which
// other parts are installed, and the base of the car type (a car body is a part with slots).
//
// A type record holds what every instance of it shares. The factory takes the definition (a file
// name, or a text handed over with the game type); load parses it once with the part keywords
// (part_keywords.cpp) between beginLoad and finishLoad, which re-expresses every slot in the frame
// of the part's main body (its centre of mass and orientation), and counts the load. While the type
// is loaded nearly every keyword does nothing, so a reload keeps the first parse's data; "body",
// "render", "deformable", "shadow" and "material" always run, and beginLoad resets the bodies, so
// a reload that has its definition again rebuilds them. destroy deletes the shapes and slots and
// forgets the load.
//
// Numbers in a definition are local numbers of the pack that holds the type's GameType node. Lengths
// in metres, angles in radians (yaw, pitch, roll). Instances are made by the part instance code.
#pragma once

#include "framework/objects/gametype.h"
#include "objects/body_def.h"
#include "objects/definition.h"
#include "runtime/containers/list.h"
#include "runtime/math/matrix.h"
#include "runtime/math/vector.h"
#include "runtime/math/ypr.h"
#include "vehicles/drivetrain/drivetrain.h"

#include <cstdint>
#include <memory>

class Pack;

inline constexpr int kPartBodies = 32;
inline constexpr int kPartRollBars = 2;

// PartBodyDef flags besides the object family's.
inline constexpr std::uint32_t kPartBodyNoCollision = 0x100;
inline constexpr std::uint32_t kPartBodyNotClickable = 0x200;
inline constexpr std::uint32_t kPartBodyBone = 0x400;       // the part's frame body
inline constexpr std::uint32_t kPartBodyOnWheel = 0x1000;   // with the wheel index in bits 24-31
inline constexpr std::uint32_t kPartBodyLinked = 0x4000;
inline constexpr std::uint32_t kPartBodyOnSteering = 0x8000;  // with the steering body index in bits 24-31
inline constexpr int kPartBodyIndexShift = 24;

// PartType::bodySelector: a body index, or a wheel index with this bit (the car's "wheel").
inline constexpr std::int32_t kSelectorWheel = 0x10000000;

// A body or render entry of a part, with the pair its "linked" line gives.
struct PartBodyDef : BodyDef {
    std::int32_t linked[2] = {0, 0};
};

// A bolt that holds a part on its slot.
struct PartBolt : public ListNode {
    Vector3 position{0.0f, 0.0f, 0.0f};
    Matrix34 rotation;
    ResourceRef object;  // U_TROBJECT; unbound: the type's bolt object
};

// A part type (a global id) and a number, of a slot's attach or compatible list.
struct SlotLink : public ListNode {
    std::int32_t partType = 0;
    std::int32_t number = 0;
};

// The hinge of an opening part (doors, bonnet, boot lid).
struct FlapDef {
    Vector3 hingePoint{0.0f, 0.0f, 0.0f};       // part frame
    Vector3 hingeAxis{0.0f, 0.0f, 0.0f};        // unit when not zero
    Vector3 closedDirection{0.0f, 0.0f, 0.0f};  // unit when not zero
    float params[6] = {0.0f, 0.0f, 0.0f, 1.2f, 0.0f, 0.5f};
};

// A slot on which another part can be installed.
struct PartSlot : public ListNode {
    PartSlot() { rotation.identity(); }
    ~PartSlot() override;

    Vector3 position{0.0f, 0.0f, 0.0f};  // the main body's frame once the type is loaded
    Matrix34 rotation;
    std::int32_t slotId = 0;
    std::int32_t slotType = 0;
    std::int32_t damageMode = -1;
    std::int32_t boltCount = 0;
    List bolts;       // PartBolt
    List attach;      // SlotLink
    List compatible;  // SlotLink
    std::unique_ptr<FlapDef> flap;
    float deformFactor = 1.0f;
    Vector3 moveDirection{0.0f, 0.0f, 0.0f};
    float moveLimit = 3.14159265f;
    std::int32_t moveMode = 0;
};

// A part game type installed by default.
struct StockPartRef : public ListNode {
    ResourceRef gameType;  // U_TGAME
};

// An aerodynamic surface: areas in m^2, the drag area negative.
struct WingDef {
    std::int32_t number = 0;  // the wheel or mode it belongs to
    Vector3 position{0.0f, 0.0f, 0.0f};
    Vector3 normal{0.0f, 0.0f, 0.0f};
    float dragArea = 0.0f;
    float liftArea = 0.0f;
    float efficiency = 1.0f;
};

// Deletes every member of a list of owned records.
void deleteMembers(List& list);
// Deletes the shape a link holds (a definition's own shape), if any, and leaves the link empty.
void deleteLinkedShape(CountedLink& link);

class PartType : public Gametype {
public:
    // The factory of "part".
    static Gametype* create(const char* text, GameType* node);

    PartType();
    ~PartType() override;

    void load() override;
    void destroy() override;
    void update(InstanceData*, float) override {}
    void control(InstanceData*, float) override {}
    void animate(InstanceData*, float) override {}

    // The first and last steps of both loads.
    void beginLoad();
    void finishLoad();
    // The body most recently added, or null.
    PartBodyDef* lastBody() { return bodyCount > 0 ? &bodies[bodyCount - 1] : nullptr; }
    // The slot most recently added, or null.
    PartSlot* lastSlot() { return static_cast<PartSlot*>(slots.last()); }
    // Whether keywords that look at the load counter act (the type is not loaded).
    bool firstParse() const { return loadCount == 0; }

    // The part keywords.
    static const CfgKeyword kKeywords[];

    DefinitionSource source;  // definition name, text and length
    std::int32_t loadCount = 0;
    Pack* pack = nullptr;
    PartBodyDef bodies[kPartBodies];
    std::int32_t bodyCount = 0;
    LodTable lods;
    std::int32_t mainBody = -1;
    std::int32_t steeringBody = -1;
    std::int32_t deformableCount = 0;
    std::int32_t bodySelector = -1;
    PartBodyDef clickBody;
    PartBodyDef shadowBody;
    ResourceRef texture;
    ResourceRef mesh;
    ResourceRef firstRenderObject;
    ResourceRef logo;
    ResourceRef boltObject;
    ResourceRef decalTexture;
    float deformFactor = 1.0f;
    std::int32_t category = 0;
    std::int32_t slotCount = 0;
    List slots;  // PartSlot, in definition order
    MaterialDef material;
    std::int32_t skinned = 0;
    Vector3 skinOffset{0.0f, 0.4f, 0.0f};
    Ypr steeringWheelAngles{0.0f, 0.0f, 0.0f};
    float damageScale = 0.0f;
    float damageResistance = 1.0f;
    float internalDamageLimit = 1.0e7f;
    WingDef wing;
    std::int32_t rollBarCount = 0;
    RollBarDef rollBars[kPartRollBars];
    List stockParts;  // StockPartRef
};

// Installs the factories of "part" and "car" (false removes them).
void registerVehicleTypes(bool install = true);
