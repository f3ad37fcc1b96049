// The resource engine: the single owner of every resource node of the game.
//
// What it owns. One tree of nodes under a root of type 0 (alias "nulltype"); every mesh, texture,
// sound, game type, game object and render or physics instance is a node in it. Nodes are made by one
// factory (registerNode) from a ResourceDescriptor, either from a pack's node table or at run time,
// and die only by destruction in the tree; everybody else holds ResourceRefs, which the node zeroes
// when it dies. When the tree goes, its game objects go first, each with its subtree: an object
// gives its native record back through its game type, which must still be there.
//
// Ids. (pack index << 16) | local number. Packs get their index when first named (registerPack, by
// case-insensitive file name, at most 256 packs) and are read when something first needs their
// table. Run-time nodes get 0xFFFF0000 | n from a stack of free numbers, refilled 128 never-used
// numbers at a time (so the first one is 0xFFFF007F); when all 65536 are live, allocRuntimeId gives
// 0 and logs the fact, and makers of run-time nodes treat 0 as a failure.
//
// Lookup. findNode answers from a 32-entry most-recently-used cache of weak references before it
// searches the tree; an id that is nowhere is remembered once, in order, and written to
// "res_ban.log" at deinit.
//
// Per frame (main loop). processLoadQueue finishes up to "resource_loadrate" background loads, then
// processUpdateQueue runs the queued updates, the refreshes and the trim pass: nodes not used for 8
// frames go idle and lose their requested detail; idle game objects, meshes, sounds and textures
// untouched for 32 frames are unloaded while their budget says so. A budget switch turns on when the
// usage reaches the upper bound and off when it falls below the lower bound, so unloading runs from
// one to the other.
//
// Threads. Everything here runs on the main thread. The loader thread only completes reads through
// Pack::onReadDone, which writes the request's buffer and atomics (load_request.h).
//
// The node kinds of the typed types come from their own subsystems: each registers its maker
// (setNodeMaker); until then a type is made as a base node of its family.
#pragma once

#include "resources/frame_counter.h"
#include "resources/game_instance_pool.h"
#include "resources/instance_node.h"
#include "resources/load_request.h"
#include "resources/pack.h"
#include "resources/resource_node.h"
#include "runtime/core/error.h"
#include "runtime/containers/int_hash_map.h"

#include <cstdint>

inline constexpr int kLoadRequests = 16384;
inline constexpr int kUpdateRequests = 1024;
inline constexpr int kLookupCacheEntries = 32;
inline constexpr int kMaxPacks = 256;
inline constexpr int kRuntimeIdBlock = 128;
inline constexpr int kRuntimeNumbers = 65536;
inline constexpr int kLoadHistoryFrames = 32;
inline constexpr int kDefaultLoadRate = 16;
inline constexpr int kUnloadsPerPass = 17;

// Makes a node of one type; null when memory ran out. Makers of types 1 to 3 return InstanceNodes.
using NodeMaker = ResourceNode* (*)(const ResourceDescriptor& desc, const BoundVolume* bound, int extra);
// Whether a queued load of the node can be skipped (a texture whose render resource is ready).
using QueuedLoadFilter = bool (*)(ResourceNode* node);
// Releases one render record of the scene (RenderView::releaseRecord).
using RenderRecordRelease = void (*)(void* record);

struct LookupCacheEntry {
    LookupCacheEntry* prev = nullptr;
    LookupCacheEntry* next = nullptr;
    ResourceRef ref;
};

// The budget of one of the four trimmed types.
struct TrimBudget {
    std::int64_t upper = 0;
    std::int64_t lower = 0;
    int active = 0;  // the hysteresis switch
};

class ResourceEngine {
public:
    ResourceEngine();
    ResourceEngine(const ResourceEngine&) = delete;
    ResourceEngine& operator=(const ResourceEngine&) = delete;

    // ---- Start and end ----
    void init();
    void deinit();
    // Destroys the root and so the whole tree: the game objects first, then the nodes they were
    // made from.
    void destroyRoot();
    ResourceNode* root() const { return root_; }
    bool isInitialized() const { return initialized_; }

    // ---- Node factory ----
    ResourceNode* registerNode(std::uint32_t parentId, const ResourceDescriptor& desc, const BoundVolume* bound,
                               int extra, ResourceNode* parentNode);
    ResourceNode* createNode(std::uint32_t id, std::uint32_t parentId, const ResourceDescriptor& desc,
                             const BoundVolume* bound, int extra);
    ResourceNode* createNodeUnder(std::uint32_t id, std::uint32_t parentId, const ResourceDescriptor& desc,
                                  ResourceNode* parentNode, const BoundVolume* bound, int extra);
    // The maker of a made type; null puts the base maker back. Other types are refused.
    bool setNodeMaker(int type, NodeMaker maker);

    // ---- Lookup ----
    ResourceNode* getNode(std::uint32_t id, int type);
    ResourceNode* findNode(std::uint32_t id, int type);
    // The ids lookups did not find, each once, in the order of their first miss.
    int missCount() const { return missCount_; }
    std::uint32_t missedId(int i) const { return i >= 0 && i < missCount_ ? misses_[i] : 0; }
    // How many lookups searched the tree (the cache could not answer).
    int treeSearches() const { return treeSearches_; }

    // ---- Run-time ids ----
    std::uint32_t allocRuntimeId();
    void freeRuntimeId(std::uint32_t id);
    int liveRuntimeIds() const { return liveRuntimeIds_; }

    // ---- Packs ----
    // The global index of the pack file, appending an entry for a new name; -1 when all 256
    // entries are taken (logged).
    int registerPack(const char* name);
    Pack* packOf(std::uint32_t id);
    std::uint32_t idOf(const char* fileName, std::uint32_t localId);
    int packCount() const { return packCount_; }
    Pack* pack(int index) { return index >= 0 && index < packCount_ ? &packs_[index] : nullptr; }
    Pack& runtimePack() { return runtimePack_; }
    // The file name of an id's pack without reading anything ("" for run-time and unknown packs).
    const char* packNameOf(std::uint32_t id) const;

    // ---- Loading and updates ----
    void requestLoad(ResourceNode* node, float detail, float b, float c);
    void processLoadQueue();
    void requestUpdate(ResourceNode* node, float detail, float b, float c);
    void processUpdateQueue();
    void touch(ResourceNode* node);
    bool busy() const { return busy_; }
    void resetBusy();
    // "resource_loadrate": how many queued loads finish per frame at most (default 16); values below
    // 1 are raised to 1.
    void setLoadRate(int rate);
    int loadRate() const { return loadRate_; }
    void setQueuedLoadFilter(int type, QueuedLoadFilter filter);
    int pendingLoads() const;
    int pendingUpdates() const;
    int freeLoadRequests() const;
    int freeUpdateRequests() const;

    // ---- Use lists, budgets and trimming ----
    void moveToUsed(ResourceNode* node);
    void moveToLoaded(ResourceNode* node);
    void moveToUnloaded(ResourceNode* node);
    void trim(int force);
    // The bounds of type 1, 5, 6 or 7 ("mem_instance_max"/"_min", "mem_vertex_...",
    // "mem_texture_..."; the sound budget is fixed but settable here too). False for other types.
    bool setBudget(int type, std::int64_t upper, std::int64_t lower);
    const TrimBudget* budget(int type) const;
    // The measure a budget compares with its bounds.
    std::int64_t usage(int type) const;
    // The first node of one of a type's state lists (0 used, 1 idle, 2 unloaded), then nextInState.
    ResourceNode* firstInList(int type, int list) const;
    int listLength(int type, int list) const;

    // ---- Hooks of the scene subsystem ----
    void setRenderRecordRelease(RenderRecordRelease release) { renderRecordRelease_ = release; }
    RenderRecordRelease renderRecordRelease() const { return renderRecordRelease_; }

    GameInstancePool& gameInstancePool() { return gameInstancePool_; }

    // ---- Counters (public: the statistics lines show them; their owners keep them current) ----
    int liveNodes = 0;
    int liveGameObjects = 0;
    int liveRenderInstances = 0;
    int livePhysicsInstances = 0;
    int immediateLoads = 0;
    // Nodes examined in the used lists during the last trim pass.
    int trimExamined = 0;
    // Bytes of vertex data of loaded meshes, of loaded texture data and of loaded sound samples.
    std::int64_t vertexBytes = 0;
    std::int64_t textureBytes = 0;
    std::int64_t soundBytes = 0;

private:
    friend class ResourceNode;

    struct TypeLists {
        ListHead lists[3];  // used, idle, unloaded: list 1 of each head
    };
    struct CacheList {
        LookupCacheEntry* head = nullptr;
        LookupCacheEntry* tail = nullptr;
        void pushFront(LookupCacheEntry* e);
        void pushBack(LookupCacheEntry* e);
        void remove(LookupCacheEntry* e);
    };

    // Node destruction: children wait here instead of being destroyed by recursion.
    void destroyChildrenOf(ResourceNode* node);
    // Destroys every game object below top, each with its subtree.
    void destroyGameObjects(ResourceNode* top);

    void recordMiss(std::uint32_t id);
    void moveToList(ResourceNode* node, int list, std::uint32_t stateBit);
    void loadGuarded(ResourceNode* node, void* data, float detail);
    void runLoad(ResourceNode* node, void* data, float detail);
    LoadRequest* findPendingLoad(ResourceNode* node);
    void recycleLoad(LoadRequest* request);
    void dropAllRequests();
    TrimBudget* budgetOf(int type);
    void trimType(int type, bool force);
    void writeBanLog();

    MessageChannel channel_;
    ChildList rootList_;
    ResourceNode* root_ = nullptr;
    TypeLists typeLists_[kResourceTypes];

    // Run-time numbers.
    std::uint16_t* idStack_ = nullptr;
    int idStackCapacity_ = 0;
    int idStackCount_ = 0;
    int nextNumber_ = 0;
    unsigned char liveNumbers_[kRuntimeNumbers / 8] = {};
    int liveRuntimeIds_ = 0;
    bool idsExhaustedLogged_ = false;

    // Load and update requests.
    LoadRequest loadRequests_[kLoadRequests];
    LoadRequest* freeLoads_ = nullptr;
    List pendingLoads_;
    UpdateRequest updateRequests_[kUpdateRequests];
    UpdateRequest* freeUpdates_ = nullptr;
    List pendingUpdates_;

    // Packs.
    int packCount_ = 0;
    Pack runtimePack_;
    Pack packs_[kMaxPacks];

    // Lookup cache and misses.
    LookupCacheEntry cacheEntries_[kLookupCacheEntries];
    CacheList cacheUsed_;
    CacheList cacheFree_;
    std::uint32_t* misses_ = nullptr;
    int missCount_ = 0;
    int missCapacity_ = 0;
    IntHashMap1024 missSeen_;
    int treeSearches_ = 0;

    // Load history.
    bool busy_ = false;
    int history_[kLoadHistoryFrames] = {};
    int historySum_ = 0;
    int historyIndex_ = 0;
    int loadRate_ = kDefaultLoadRate;

    TrimBudget budgets_[4];

    NodeMaker makers_[kResourceTypes] = {};
    QueuedLoadFilter loadFilters_[kResourceTypes] = {};
    RenderRecordRelease renderRecordRelease_ = nullptr;
    GameInstancePool gameInstancePool_;

    // Children of destroyed nodes waiting for their own destruction.
    ResourceNode** doomed_ = nullptr;
    int doomedCount_ = 0;
    int doomedCapacity_ = 0;
    bool draining_ = false;

    bool initialized_ = false;
};

// The one engine of the program.
ResourceEngine& resourceEngine();
