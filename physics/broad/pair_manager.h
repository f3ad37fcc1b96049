// PairManager: the broad phase over the game objects of one world (the objects owned by the root,
// the game object that owns the world's tree). Every known object has a ProximityRecord in one of
// three lists: active (moved by the physics in the last ten updates), passive (known, not moving)
// and expanded (containers whose children are known one by one). The records' boxes are kept in
// two lists of endpoints sorted along x and z; when an active object's box moves, its endpoints
// move past their neighbours (an insertion sort), and each pass of an endpoint checks whether the
// two boxes began or stopped overlapping, keeping the proximity links of every moving object to
// the objects its box overlaps. Loads are asked for the objects ahead of the motion.
//
// Each update hands every object that moved in it (the movers) and its linked partners to the
// narrow phase: containers near a mover are expanded into their children first, leaves are walked
// through their node trees, and the mover's bodies are marked so that a pair is tested once.
//
// Boxes are the nodes' bound records (centre, half extents; a sphere's radius on every axis); an
// infinite bound overlaps everything. Overlap is tested on x and z, and on y only at the hand-off.
// Records are deleted only when their node is gone and nothing links to them or is owned by them.
#pragma once

#include "physics/broad/child_walk.h"
#include "physics/broad/flat_phase.h"
#include "physics/broad/link_set.h"
#include "resources/resource_ref.h"
#include "runtime/containers/list.h"

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

class ResourceNode;
struct ProximityRecord;

// ProximityRecord::flags.
inline constexpr int kRecordActive = 0x1;
inline constexpr int kRecordExpanded = 0x2;
inline constexpr int kRecordLeaf = 0x4;
inline constexpr int kRecordCollapsePending = 0x8;
inline constexpr int kRecordChildDropped = 0x10;
inline constexpr int kRecordPolygons = 0x20;
inline constexpr int kRecordMoverDone = 0x40;
inline constexpr int kRecordNoLookAhead = 0x10000;

struct SweepEndpoint {
    SweepEndpoint* prev = nullptr;
    SweepEndpoint* next = nullptr;
    ProximityRecord* record = nullptr;
    int kind = 0;  // 4, 5, 6 the minimum on x, y, z; 8, 9, 10 the maximum
    float coordinate = 0.0f;
};

// A record's links lie in one array in the order they were made: the hand-off reads every link
// of every mover, and a list of links allocated one by one costs a cache miss per link.
struct ProximityLink {
    ProximityRecord* partner = nullptr;
    int created = 0;
    narrow::PairWalk walk;  // what the mover found among the partner's children
};

struct ProximityRecord : public ListLink {
    ResourceRef node;
    int flags = 0;
    SweepEndpoint ends[6];
    std::vector<ProximityLink> links;
    int incoming = 0;
    int owned = 0;
    int stamp = 0;
    ProximityRecord* owner = nullptr;
    const ResourceNode* mapKey = nullptr;  // the node the record is filed under
    narrow::ChildWalk children;            // what the movers' walks of the node's children read
    // The mover whose walk of a partner's children last tested this one's lone body, and what had
    // run by then: while nothing more has, the mover's own link to it would find nothing.
    const ResourceNode* walkedBy = nullptr;
    std::uint64_t walkedOutside = 0, walkedRouted = 0, walkedMeshes = 0;
    std::int32_t walkedUpdate = -1;
    void walked(const ResourceNode* mover, std::uint64_t outside, std::uint64_t routed, std::uint64_t meshes,
                std::int32_t update) {
        walkedBy = mover;
        walkedOutside = outside;
        walkedRouted = routed;
        walkedMeshes = meshes;
        walkedUpdate = update;
    }
};

class PairManager {
public:
    PairManager() = default;
    PairManager(const PairManager&) = delete;
    PairManager& operator=(const PairManager&) = delete;
    ~PairManager() { reset(); }

    // An object the physics moved: its record becomes (or is made) active. Null for a node that is
    // not a game object of the root's world.
    ProximityRecord* touchObject(const ResourceRef& ref);
    // An object of the world, owned by the container that expanded into it (or none); null for a
    // node that is not a game object, or a loaded one of another world.
    ProximityRecord* addObject(const ResourceRef& ref, ProximityRecord* owner);
    // The four passes over the lists and the narrow-phase hand-off; the sum of the narrow phase's
    // results.
    int update();
    // Every record and link deleted, the root released.
    void reset();

    ProximityRecord* recordOf(const ResourceNode* node) const;
    const broad::FlatPhase& flat() const { return flat_; }

    ResourceRef root;
    List active, passive, expanded;
    int activeCount = 0, passiveCount = 0, expandedCount = 0;
    SweepEndpoint* first[2] = {nullptr, nullptr};  // x, z
    SweepEndpoint* last[2] = {nullptr, nullptr};
    int endpointCount[2] = {0, 0};
    int counter = 0;

private:
    ProximityRecord* makeRecord(ResourceNode* node, List& list, ProximityRecord* owner);
    void deleteRecord(ProximityRecord* r, int& count);
    // The record loses its node (and its place in the lookup).
    void forget(ProximityRecord* r);
    void deleteLinks(ProximityRecord* r);
    void setOwner(ProximityRecord* r, ProximityRecord* owner);
    void moveTo(ProximityRecord* r, List& from, int& fromCount, List& to, int& toCount);
    void link(ProximityRecord* from, ProximityRecord* to);
    bool hasLink(const ProximityRecord* from, const ProximityRecord* to) const;
    void unlinkPair(ProximityRecord* from, ProximityRecord* to);
    // The link at index i of from's links dropped (the later ones move up).
    void dropLink(ProximityRecord* from, std::size_t i);
    // Links a to b when their boxes overlap on x and z (overlap), unlinks them when not; whether a
    // link was made.
    bool linkCheck(ProximityRecord* a, ProximityRecord* b, bool overlap);
    // An endpoint of r passing one of other's.
    void passEndpoint(ProximityRecord* r, ProximityRecord* other, bool mover);
    void linkToNeighbours(ProximityRecord* r);
    void linkFromActive(ProximityRecord* r);
    void collapse(ProximityRecord* r);
    void insertEndpoints(ProximityRecord* r, ProximityRecord* owner);
    void removeEndpoints(ProximityRecord* r);
    void moveEndpoint(ProximityRecord* r, int which, float value, bool mover);
    // Leaves the active list: links gone, deleted when nothing refers to it, else passive.
    void retire(ProximityRecord* r);
    void handOff(ProximityRecord* mover, int& result);
    // The mover's link at index i; the index of the link to handle next.
    std::size_t handleLink(ProximityRecord* mover, std::size_t i, bool flagged, const float query[6], int& result);

    // Every link as (from, to), so that the sweep asks whether two records are linked without
    // walking a record's links.
    broad::LinkSet linked_;
    // The root's walk for plain movers while the world below it is plain.
    broad::FlatPhase flat_;
    std::unordered_map<const ResourceNode*, ProximityRecord*> byNode_;
    std::uint32_t resolvedOwner_ = 0;  // the collision owner whose body was asked last in an update
    ResourceRef resolvedBody_;          // its physics instance
    bool unloadedObjects_ = true;       // whether any game object is not loaded (this update)
};

PairManager& pairManager();
