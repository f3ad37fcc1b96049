// Game objects: the resource nodes of type 1 (GameInstanceNode), each one object of the game. A
// game object refers to its GameType node and holds the native instance record, the script
// object, its parameter text and the data its pack embeds (child nodes, collision faces and
// vertices, polygons, the extent of its children).
//
// Life. A pack game object is made unloaded with its pack; its first use parses its data block and
// builds it: the native type's createInstance, then the script object, whose constructor runs on
// a "THRD-CREATE" thread to its end before the load returns. A run-time game object
// (createGameInstanceNode) is made loaded and built at once, and trimming never unloads it. An
// unload that the native type refuses keeps the object alive.
//
// Data block of a pack game object, little-endian:
//   u32 k, k skipped words; u32 n, n embedded node records (pack node-record format); then chunks
//   {u32 tag, u32 length, data} to the end of the block:
//     0       length 0: 4 more bytes skipped, the rest of the block is "RSD" text lines
//     "RSD\0" text lines: "gametype <pack-local id>", "params <first word, at most 2048>"
//     "EXTP"  length/4 pack reference numbers; the bound grows to cover every child's box
//     "PHYS"  u32 F, F faces of 28 bytes; u32 V, V vertices of 12 bytes (the length is not used)
//     "POLY"  u32, u32 P, P polygons {u32, u32 A, u32 B, A records of 56 bytes, B of 12} (the
//             length is not used)
//     other   skipped by its length
// A block that ends inside a record or a chunk is logged with the node's pack and id, and what
// was read before stays.
//
// The steps that belong to the game world and physics (filing the object in the world's lists,
// placing it in the scene tree, the broad phase, releasing cached face shapes) are reached through
// GameObjectHooks, which those subsystems install; a hook not installed does nothing.
#pragma once

#include "resources/instance_node.h"

#include <cstddef>
#include <cstdint>

class Instance;
class EventLink;
struct InstanceData;

inline constexpr std::uint32_t kGameObjectQueueUpdates = 0x4000;
inline constexpr int kGameObjectParamsMax = 2048;

// One face of a game object's collision mesh.
struct PhysicsFace {
    std::int32_t material = 0;
    std::int32_t vertex[3] = {0, 0, 0};
    float normal[3] = {0, 0, 0};
    void* shape = nullptr;  // the physics subsystem's cached face shape
};

class GameInstancePayload : public NodePayload {
public:
    std::uint32_t payloadFlags = 0;
    int vertexCount = 0;
    float (*vertices)[3] = nullptr;
    int faceCount = 0;
    PhysicsFace* faces = nullptr;
    ResourceRef collisionOwner;
    int polygonCount = 0;
    void* polygons = nullptr;  // the polygon records, in their data form
    std::size_t polygonBytes = 0;
    ResourceRef gameType;
    char* params = nullptr;  // memAlloc'd, at most kGameObjectParamsMax characters
    InstanceData* nativeInstance = nullptr;
    Instance* scriptObject = nullptr;
    EventLink* notifications = nullptr;
    std::uint32_t eventMask = 0;  // codes sharing a bit with it reach the object itself
    float updateLow = 0.0f;
    float updateHigh = 1.0f;
};

class GameInstanceNode : public PooledInstanceNode {
public:
    GameInstanceNode(const ResourceDescriptor& desc, const BoundVolume* bound, int extra);
    ~GameInstanceNode() override;

    NodePayload* getPayload(float detail) override;
    int request(float detail, float b, float c) override;
    void setRequestedDetail(float detail) override;
    void setKeepDetail(float detail) override;
    int unload(int flags) override;
    float load(void* data, float detail) override;
    int update(float detail, RefreshList* refresh) override;

    // Reads a game object's data block into payload and node; 0.0 when the node has no pack
    // (nothing read), else 1.0.
    static float parse(GameInstancePayload* payload, GameInstanceNode* node, const std::uint8_t* data,
                       std::size_t length);
    // A RIF_LOADRECURSIVE object made from its data loads the game objects below it in its pack's
    // node table as it loads the ones embedded in its data (within the same bounds), once it is
    // made itself, so that they find what it holds (a ground's managers).
    static void loadPackChildren(GameInstanceNode* node);

    GameInstancePayload payload;
};

// What the game world and physics do for game objects; null members do nothing.
struct GameObjectHooks {
    // GameWorld::addObject
    void (*addObject)(const ResourceRef& object) = nullptr;
    // SpatialTree::updateNode, then relocateNode while it reports a move
    void (*fitIntoSceneTree)(ResourceNode* node) = nullptr;
    // PairManager::addObject(object, 0)
    void (*addToBroadPhase)(const ResourceRef& object) = nullptr;
    // PhysicsWorld::releaseFaceShape
    void (*releaseFaceShape)(void* shape) = nullptr;
    // Deletes a notification list (the EventLink records an object sends), first to last.
    void (*deleteNotifications)(EventLink* first) = nullptr;
};
GameObjectHooks& gameObjectHooks();

// A run-time game object under parent, of type gameType (which may hold no id: an object without
// a type), with its parameter text and alias (null: "_gameinst"); null when parent has id 0.
GameInstanceNode* createGameInstanceNode(const ResourceRef& parent, const ResourceRef& gameType, const char* params,
                                         const char* name);
// The same for a script object that exists already: no constructor runs, no "ptr" is written.
GameInstanceNode* createNativeGameInstanceNode(const ResourceRef& parent, const ResourceRef& gameType,
                                               Instance* scriptObject, const char* params, const char* name);

// Gives a script object of a class with an int "ptr" its peer: a new heap ResourceRef bound to node
// (null: unbound), whose handle (ResourceRef::kHandleKind) goes into "ptr". The peer belongs to the
// script object from then on (ResourceRef.deleteNative frees it). A class without "ptr" gets none.
void giveScriptPeer(Instance* object, ResourceNode* node);

// Makes GameInstanceNode the node kind of type 1 (ResourceEngine::setNodeMaker).
void registerGameObjectNodes();
