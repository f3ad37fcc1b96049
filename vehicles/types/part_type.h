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
#include "runtime/core/handle_kinds.h"
#include "runtime/math/matrix.h"
#include "runtime/math/vector.h"
#include "runtime/math/ypr.h"
#include "vehicles/drivetrain/drivetrain.h"

#include <cstdint>
#include <memory>

class EventArgs;
class Joint;
class Pack;
struct PartInstance;
struct SlotState;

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

// The handle that names a record in the texts objects send each other (handles.md): made when it
// is first asked for and dropped with the record, so a number kept after the record died names
// nothing. A copy has a number of its own; assignment keeps it.
class TextNumber {
public:
    TextNumber() = default;
    TextNumber(const TextNumber&) {}
    TextNumber& operator=(const TextNumber&) { return *this; }
    ~TextNumber() {
        if (handle_) handles().remove(handle_);
    }
    // The record's handle (0 when the table is full).
    Handle of(void* record, HandleKind kind) {
        if (!handle_) handle_ = handles().add(record, kind);
        return handle_;
    }

private:
    Handle handle_ = 0;
};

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
    static constexpr HandleKind kHandleKind = kHandlePartSlot;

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
    TextNumber number;
};

// A part game type installed by default.
struct StockPartRef : public ListNode {
    ResourceRef gameType;  // U_TGAME
};

// An aerodynamic surface: areas in m^2, the drag area negative.
struct WingDef {
    static constexpr HandleKind kHandleKind = kHandleWingDef;

    std::int32_t number = 0;  // the wheel or mode it belongs to
    Vector3 position{0.0f, 0.0f, 0.0f};
    Vector3 normal{0.0f, 0.0f, 0.0f};
    float dragArea = 0.0f;
    float liftArea = 0.0f;
    float efficiency = 1.0f;
    TextNumber handle;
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

    // ---- Instances (vehicles/parts/part_create.cpp) ----
    InstanceData* createInstance(const ResourceRef& owner, const char* params) override;
    int destroyInstance(InstanceData* record, int flags) override;
    // What destroyInstance lets go of a part's record, the record itself left to its maker.
    void releasePartInstance(PartInstance* instance);
    void reCreate(InstanceData* record, EventArgs* args) override;
    void postCreate(InstanceData* record) override;
    // The bodies, slot states and references of a new record from the creation text.
    PartInstance* buildInstancePhysics(const ResourceRef& owner, const char* params, PartInstance* instance);
    // Makes and removes render objects so that they match detail level lod.
    void buildRenderObjects(PartInstance* instance, int lod);
    void setGroundPlane(PartInstance* instance, const Vector3& point, const Vector3& normal);
    // 1 when every render resource that lod needs and the part does not show yet is ready.
    int renderResourcesReady(PartInstance* instance, int lod);

    // ---- Events, commands, queries and damage (part_events.cpp) ----
    int selectLod(InstanceData* record, float* low, float* high, float detail) override;
    int handleEvent(InstanceData* record, const ResourceRef& sender, int code, const EventParam& param) override;
    int getInfo(InstanceData* record, int code, void* out) override;
    // Contact damage: impulse in N s, side < 0 for a physics contact.
    virtual void contact(InstanceData* record, const Joint* joint, float impulse, int side);

    // ---- Slots (part_slots.cpp) ----
    PartSlot* findSlotDef(int slotId) const;
    // The slot at an index of the slot list, or null.
    PartSlot* slotAt(int index) const;
    // The slot's index in the slot list, or -1.
    int slotIndexOf(int slotId) const;
    SlotState* findSlotInstance(PartInstance* instance, int slotId) const;
    // The same, else the first installed part's, recursively.
    SlotState* findSlotRecord(PartInstance* instance, int slotId) const;
    static int canConnect(const ResourceRef& a, int slotA, const ResourceRef& b, int slotB);
    int findCompatibleSlot(const ResourceRef& other, int otherSlot) const;
    int findFreeSlot(PartInstance* instance, const ResourceRef& part, int partSlot, const Vector3* point);
    int findSlotPair(PartInstance* instance, const ResourceRef& holder, int& partSlot, const Vector3* point);
    int findSlotPairFrom(PartInstance* instance, const ResourceRef& holder, int& holderSlot);
    int findSlotPairVia(PartInstance* instance, ResourceRef& holder, int& holderSlot);
    int isBusy(PartInstance* instance);
    int slotState(PartInstance* instance);
    int slotCategory(PartInstance* instance, int slotId);
    // Where the main body goes to sit ownSlot on the holder's holderSlot; the bolts of both slots.
    int computeSlotPose(PartInstance* instance, int ownSlot, const ResourceRef& holder, int holderSlot,
                        Vector3& position, Matrix34& rotation);

    // ---- Assembly (part_assembly.cpp) ----
    void attachToSlot(PartInstance* instance, int ownSlot, const ResourceRef& holder, int holderSlot);
    void uninstall(PartInstance* instance);
    void detachFromHolder(PartInstance* instance);
    int flap(PartInstance* instance, int mode);
    // The list of announced parts and the script's "addpart"/"rempart"; a car adds its own rules.
    virtual void addPart(PartInstance* instance, const ResourceRef& part);
    virtual void removePart(PartInstance* instance, const ResourceRef& part);
    void moveInstalledParts(PartInstance* instance);
    void realignInstalled(PartInstance* instance);
    void propagateWearKind(PartInstance* instance);

    // ---- Looks (part_looks.cpp) ----
    ResourceRef* setTexture(PartInstance* instance, const ResourceRef& texture);
    ResourceRef* setMesh(PartInstance* instance, const ResourceRef& mesh);
    ResourceRef* setRenderType(PartInstance* instance, const ResourceRef& renderType);
    int makeTexturePrivate(PartInstance* instance);
    int makeMeshPrivate(PartInstance* instance);
    void applyColours(PartInstance* instance);
    void applyDecal(PartInstance* instance, int value, const ResourceRef& decal, const Vector3& point1,
                    const Vector3& point2, float scale, float angle, int i2, int i1);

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
