// The numbers every subsystem shares with the resource engine: resource ids, resource types, node
// flags, the node state bits, the use flags, and the two records nodes are built from (the
// descriptor and the bound record).
#pragma once

#include <cstdint>

struct Vector3;

// ---- Resource ids --------------------------------------------------------------------------------
// (pack index << 16) | local number. Id 0 is no node; so is a pack id whose local half is 0. Pack
// index 0xFFFF marks nodes made at run time, whose numbers start at 0: 0xFFFF0000 is a valid id.
inline constexpr std::uint32_t kRuntimePackIndex = 0xFFFF;
inline constexpr std::uint32_t kRuntimeIdBase = 0xFFFF0000u;

inline constexpr bool isRuntimeId(std::uint32_t id) { return id >= kRuntimeIdBase; }
inline constexpr std::uint32_t packIndexOf(std::uint32_t id) { return id >> 16; }
inline constexpr std::uint32_t localNumberOf(std::uint32_t id) { return id & 0xFFFFu; }

// ---- Resource types --------------------------------------------------------------------------------
enum ResourceType : std::int32_t {
    U_INVALID = 0,
    U_IGAME = 1,
    U_IPHYSICS = 2,
    U_IRENDER = 3,
    U_FORCEFX = 4,
    U_MESH = 5,
    U_SOUND = 6,
    U_TEXTURE = 7,
    U_TGAME = 8,
    U_TPHYSICSBODY = 9,
    U_TPHYSICSCONSTRAINT = 10,
    U_TPHYSICSPARTICLE = 11,
    U_TRCAMERA = 12,
    U_TRLIGHT = 13,
    U_TROBJECT = 14,
    U_IRSPRITE = 15,
    U_IRTEXT = 16,
    U_IRHORIZON = 17,
    U_VIEWPORT = 18,
    U_ANIMATION = 19,
    U_TRMICROPHONE = 20,
    U_SOUNDMIXER = 21,
};
inline constexpr int kResourceTypes = 22;

// The name of the type-name table ("U_MESH"), "?" for a number outside it.
const char* resourceTypeName(int type);
// Types 1 to 3: nodes of these types are InstanceNodes.
inline constexpr bool isInstanceType(int type) { return type >= U_IGAME && type <= U_IRENDER; }
// The instance types whose owner reference follows the parent: 1, 2, 3, 15, 16, 17.
inline constexpr bool isOwnerByParentType(int type) {
    return isInstanceType(type) || (type >= U_IRSPRITE && type <= U_IRHORIZON);
}
// Whether the node factory makes nodes of the type.
inline constexpr bool isMadeType(int type) {
    return (type >= U_IGAME && type <= U_IRENDER) || (type >= U_MESH && type <= U_TPHYSICSCONSTRAINT) ||
           (type >= U_TRCAMERA && type <= U_TROBJECT) || (type >= U_VIEWPORT && type <= U_SOUNDMIXER);
}

// ---- Node flags ------------------------------------------------------------------------------------
inline constexpr std::uint32_t RIF_INSTANCE = 1u << 0;
inline constexpr std::uint32_t RIF_PARENTCOMPATIBLE = 1u << 1;
inline constexpr std::uint32_t RIF_EXTERNALDATA = 1u << 2;
inline constexpr std::uint32_t RIF_REGISTEREDBYPARENT = 1u << 3;
inline constexpr std::uint32_t RIF_WORLDTREEROOT = 1u << 4;
inline constexpr std::uint32_t RIF_OBJECT = 1u << 5;
inline constexpr std::uint32_t RIF_WORLDTREELEAF = 1u << 6;
inline constexpr std::uint32_t RIF_NOTMOVING = 1u << 7;
inline constexpr std::uint32_t RIF_UPDATEABLE = 1u << 8;
inline constexpr std::uint32_t RIF_UNREPRODUCABLE = 1u << 9;
inline constexpr std::uint32_t RIF_INSTANTUPDATE = 1u << 10;
inline constexpr std::uint32_t RIF_ISOCCLUDER = 1u << 11;
inline constexpr std::uint32_t RIF_OBJINSHADOWFRUSTUM = 1u << 12;
inline constexpr std::uint32_t RIF_OBJINSHADOWREADY = 1u << 13;
inline constexpr std::uint32_t RIF_REGISTEREDUPDATE = 1u << 14;
inline constexpr std::uint32_t RIF_SOUNDINFRUSTUM = 1u << 15;
inline constexpr std::uint32_t RIF_SOUNDREADY = 1u << 16;
inline constexpr std::uint32_t RIF_MANUALREG = 1u << 17;
inline constexpr std::uint32_t RIF_ADDEDTOMESH = 1u << 18;
inline constexpr std::uint32_t RIF_LOADRECURSIVE = 1u << 19;
inline constexpr std::uint32_t RIF_SKINNED = 1u << 20;
inline constexpr std::uint32_t RIF_NOCOLLISION = 1u << 21;
inline constexpr std::uint32_t RIF_INVISIBLE = 1u << 22;
inline constexpr std::uint32_t RIF_LIGHTINFRUSTUM = 1u << 23;
inline constexpr std::uint32_t RIF_LIGHTREADY = 1u << 24;
inline constexpr std::uint32_t RIF_IN_LOAD_QUEUE = 1u << 25;
inline constexpr std::uint32_t RIF_IN_UPDATE_QUEUE = 1u << 26;
inline constexpr std::uint32_t RIF_READY = 1u << 27;
inline constexpr std::uint32_t RIF_UPDATECOLLISION = 1u << 28;
inline constexpr std::uint32_t RIF_UPDATEWTN = 1u << 29;
inline constexpr std::uint32_t RIF_INFRUSTUM = 1u << 30;
inline constexpr std::uint32_t RIF_DELETE = 1u << 31;

// The name of the flag-name table for bit 0 to 31 ("RIF_INSTANCE"), "?" outside.
const char* nodeFlagName(int bit);
// The flags OR-ed into every new node of the type.
std::uint32_t defaultNodeFlags(int type);

// ---- Node state word (the engine's bookkeeping) -----------------------------------------------------
inline constexpr std::uint32_t kNodeLoaded = 0x1;
inline constexpr std::uint32_t kNodeInUsedList = 0x10;
inline constexpr std::uint32_t kNodeInIdleList = 0x20;
inline constexpr std::uint32_t kNodeInUnloadedList = 0x40;
inline constexpr std::uint32_t kNodeListBits = kNodeInUsedList | kNodeInIdleList | kNodeInUnloadedList;
inline constexpr std::uint32_t kNodeLoadFailed = 0x10000000;

// ---- Use flags and results ---------------------------------------------------------------------------
inline constexpr std::uint32_t kUseLoadNow = 0x80000000u;
inline constexpr std::uint32_t kUseNoLoad = 0x40000000u;
inline constexpr std::uint32_t kUseNoUpdate = 0x20000000u;
// What ResourceNode::use gives for a node that is not loaded (0x80000001).
inline constexpr int kNodeNotUsable = static_cast<int>(0x80000001u);

// Flags of ResourceNode::unload.
inline constexpr int kUnloadForced = 1;
inline constexpr int kUnloadFromParent = 2;

// ---- Records ---------------------------------------------------------------------------------------
// A bound: mode 0 sphere (centre x, y, z, radius in v[3]), 1 axis-aligned box (centre, then half
// extents), 2 no bound ("#INF"), 3 a plane set. The scene subsystem gives it its meaning.
enum BoundMode : std::int32_t { kBoundSphere = 0, kBoundBox = 1, kBoundInfinite = 2, kBoundPlanes = 3 };

struct BoundVolume {
    std::int32_t mode = kBoundInfinite;
    float v[6] = {};

    // Mode 2 with the six floats zero.
    void initInfinite() { *this = BoundVolume{}; }

    // How this bound relates to a sphere or an axis-aligned box (centre, half extents): 1 apart,
    // 2 intersecting, 4 the tested shape contains this bound, 8 this bound contains the tested
    // shape; 0 for the infinite and plane-set modes (bound_volume.cpp).
    std::int32_t classifySphere(const Vector3& centre, float radius) const;
    std::int32_t classifyBox(const Vector3& centre, const Vector3& halfExtents) const;
    // Against a plane (normal, distance; the positive side is outside): 1 wholly outside, 2 on
    // both sides, 4 wholly inside; 0 for the infinite and plane-set modes.
    std::int32_t classifyPlane(const float plane[4]) const;

    // Grows the bound to take in a sphere, a box or another bound. A box taking in a sphere takes
    // its enclosing cube, a sphere taking in a box its enclosing sphere; an infinite bound stays
    // infinite, and merging one in makes this bound infinite with its words kept.
    void mergeSphere(const Vector3& centre, float radius);
    void mergeBox(const Vector3& centre, const Vector3& halfExtents);
    void merge(const BoundVolume& other);
};

// What a node is built from. The alias is copied (at most 31 characters). inlineData is the
// definition block of a run-time node (memAlloc'd, dataLength bytes): from the call to the node
// factory on it belongs to the engine, which frees it with the node, or at once when no node is made.
// Pack nodes leave it null and give their block's offset in the pack file in data.
struct ResourceDescriptor {
    std::int32_t type = U_INVALID;
    std::uint32_t id = 0;
    std::uint32_t flags = 0;
    std::uint32_t data = 0;
    void* inlineData = nullptr;
    std::uint32_t dataLength = 0;
    const char* alias = nullptr;
};
