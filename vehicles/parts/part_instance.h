// Part instances: the native record of every part object (a door, a wheel rim, an engine, a whole
// car body) and the states of its slots.
//
// A part hangs on one slot of its holder, or lies free, or is in the keeping of the object that
// took it off. Every slot of the part's type has a state: which object is on its other side and by
// which slot, and how the two are joined. A join runs: both sides pending (the part is placed at
// the slot; bolts hold it there), then installed (this side 1, the holder's side 2; the part's
// compound hangs from the holder's), then marked while it is taken off, then free again. A part
// always has a holder: itself while it is loose, else the object at the end of the chain of
// installed slots (the car, for a part on a part on a car).
//
// Assembly (part_assembly.cpp, part_slots.cpp) keeps the two sides of every join in step: each
// side names the other's object and slot, and a part that goes leaves no holder slot that still
// counts it. The holder hears of what an installed part brings with text commands ("add_part %d",
// "add_light %d %d", ...) whose numbers are handles (a part, a slot state, a slot or wing of a type)
// or node ids, never addresses; a reader looks them up by kind and ignores a number that is stale
// or of another kind.
//
// Creation, re-placing and destruction are part_create.cpp; events, commands, queries and contact
// damage part_events.cpp; textures, meshes, colours and decals part_looks.cpp. Main thread only.
#pragma once

#include "framework/objects/gametype.h"
#include "resources/resource_ref.h"
#include "runtime/containers/counted_list.h"
#include "runtime/containers/list.h"
#include "runtime/core/handle_kinds.h"
#include "runtime/math/matrix.h"
#include "runtime/math/vector.h"
#include "vehicles/types/part_type.h"

#include <cstdint>
#include <memory>

struct FlapState;

inline constexpr int kPartRenderObjects = 32;

// PartInstance::partState.
inline constexpr int kPartInstalled = 1;
inline constexpr int kPartKept = 2;  // in the keeping of the object it was made under or taken off by
inline constexpr int kPartFree = 3;  // loose in the world (cars are free)

// SlotState::flags.
inline constexpr std::uint32_t kSlotHangs = 0x1;     // this side is the installed part
inline constexpr std::uint32_t kSlotHolds = 0x2;     // this side is the holder
inline constexpr std::uint32_t kSlotPending = 0x4;   // placed, not yet installed (bolts)
inline constexpr std::uint32_t kSlotRemoving = 0x8;  // marked while the part is taken off
inline constexpr std::uint32_t kSlotBlocked = 0x10;
inline constexpr std::uint32_t kSlotOwnPose = 0x20;  // position and rotation differ from the definition
inline constexpr std::uint32_t kSlotBusy = 0x40;     // with kSlotBlocked

// PartInstance flags (the InstanceData word) of the filter command.
inline constexpr std::uint32_t kPartFilteredOut = 0x10000000;
inline constexpr std::uint32_t kPartFilterShown = 0x20000000;
inline constexpr std::uint32_t kPartFilterBits = kPartFilteredOut | kPartFilterShown;

// What objects answer to query 7.
inline constexpr int kKindCar = 5;
inline constexpr int kKindPart = 9;
inline constexpr int kKindKeeper = 11;  // a part made under it starts in its keeping

// The queries of a part (PartType::getInfo).
enum PartQuery : int {
    kQueryPhysics = 1,
    kQueryType = 6,
    kQueryKind = 7,
    kQuerySize = 11,
    kQueryCondition = 15,
    kQueryRenderObject = 23,
    kQueryFreeSlots = 39,
    kQueryFreeSlotFor = 40,
    kQuerySlotState = 41,
    kQueryHolder = 43,
    kQuerySlotBody = 47,
    kQueryNextPart = 49,
    kQueryCategory = 55,
    kQueryConnectingSlot = 58,
    kQueryColourIndex = 60,
    kQueryOwnerId = 63,
    kQueryInstallSlot = 71,
    kQuerySlotPair = 72,
    kQueryPartState = 73,
};

// The record of query 47: a slot id in, the body its slot sits on out. A car answers a slot on
// one of its wheels also with its main body and the wheel's pose in that body's frame.
struct SlotBodyQuery {
    SlotBodyQuery() { rotation.identity(); }

    std::int32_t slotId = 0;
    ResourceRef body;
    ResourceRef carBody;  // unbound unless a car's wheel slot
    Vector3 position{0.0f, 0.0f, 0.0f};
    Matrix34 rotation;
};

// One slot of a part object.
struct SlotState {
    static constexpr HandleKind kHandleKind = kHandleSlotState;

    SlotState() { rotation.identity(); }
    SlotState(const SlotState&) = delete;
    SlotState& operator=(const SlotState&) = delete;

    ResourceRef part;        // the object on the other side: the installed part, or the holder
    std::int32_t otherSlot = 0;  // its slot id (0 none)
    std::uint32_t flags = 0;
    ResourceRef body;        // the physics node the slot sits on
    FlapState* flap = nullptr;  // the hinge of a part on this slot (hinged parts); null none
    Vector3 position{0.0f, 0.0f, 0.0f};  // the slot's pose in its body's frame
    Matrix34 rotation;
    TextNumber number;
};

// The native record of a part object (PartType::createInstance).
struct PartInstance : public InstanceData {
    static constexpr HandleKind kHandleKind = kHandlePartInstance;

    PartInstance() {
        for (std::int32_t& d : renderDefIndex) d = -1;
    }
    PartInstance(const PartInstance&) = delete;
    PartInstance& operator=(const PartInstance&) = delete;

    int slotCount() const { return slotStateCount; }
    SlotState& slot(int index) { return slotStates[static_cast<std::size_t>(index)]; }

    ResourceRef physics;    // "part_comp", the compound; "click" when the type has no main body
    ResourceRef mainBody;   // the node that stands for the whole part: "bbone", else "cbone", else the compound
    ResourceRef clickBody;  // "click" or "cbone"
    ResourceRef renderObjects[kPartRenderObjects];  // "part_r_o"
    std::int32_t renderDefIndex[kPartRenderObjects];  // the BodyDef of each, -1 for a freed place
    std::int32_t renderObjectCount = 0;
    std::int32_t createParam = 0;  // the colour index of the creation text
    std::int32_t partState = kPartFree;
    ResourceRef installer;  // the object installing or removing the part, while it does
    std::int32_t installedCount = 0;  // slots that hold an installed part or hang on a holder
    std::unique_ptr<SlotState[]> slotStates;  // one per slot of the type, in slot-list order
    std::int32_t slotStateCount = 0;
    ResourceRef texture;
    ResourceRef mesh;
    ResourceRef renderType;
    std::uint32_t ownerId = 0;    // written into the render objects: the holder's, once installed
    std::uint32_t wearKind = 0;   // low 16 bits the kind, high 16 a wheel index
    float condition = 1.0f;
    float wear = 0.0f;            // 0 to 1
    float wearRate = 0.0f;
    ResourceRef holder;           // itself while loose
    std::int32_t slotCode = 0;    // the holder's slot type the part ends on; 101..400: on wheel (code - 101) % 10
    List installedParts;          // ObjectRefNode of the parts that announced themselves
    CountedLink steerBody;        // the body of the type's steering entry
    Vector3 groundPoint{0.0f, 0.0f, 0.0f};
    Vector3 groundNormal{0.0f, 1.0f, 0.0f};
    TextNumber number;
};

// The part type and record of a game object whose native type is a part or car type; both null
// for any other object or a node that cannot be had.
struct PartOf {
    PartType* type = nullptr;
    PartInstance* instance = nullptr;
    explicit operator bool() const { return instance != nullptr; }
};
PartOf partOf(const ResourceRef& object);
PartOf partOf(const ResourceNode* node);

// The wheel a slot code stands for: (code - 101) % 10 for codes 101 to 400, else -1.
inline int wheelOfSlotCode(int code) { return code > 100 && code <= 400 ? (code - 101) % 10 : -1; }
