// The broad phase of the plain part of a world: while every object below the root is either a
// plain object (a game object whose walk only tests its one body) or a plain container (a loaded
// game object with no mesh, no body, no native update and no record of its own, holding only
// such objects), a mover's walk of the root's children is a walk of boxes. The objects are then
// kept flat: a fattened box per object, in a grid on x and z, and per object the others whose
// fattened boxes meet its own (the kept pairs). A box that stays within its fattened box changes
// no pair; one that leaves it is fattened anew and its pairs found again in the grid. A mover's
// walk then visits only its kept pairs, in the order the tree walk would meet them.
//
// What the tree holds is read again in every pair update (and after anything outside the
// physics ran): the order of the walk, which objects are plain, their records. The kept boxes
// and pairs live from update to update; an object no longer read loses its slot.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "resources/resource_ref.h"

class PhysicsWorld;
class InstanceNode;
class ResourceNode;
class RigidBody;
struct ProximityRecord;

namespace broad {

class FlatPhase {
public:
    // The mover's walk of root's children as narrow::collideChildren would make it (near loads
    // within reach included); false, with nothing done, when the world or the mover is not plain.
    // When something outside the physics runs during the walk, it goes on through the live tree
    // from there, as the tree walk does.
    bool collideRootChildren(PhysicsWorld& world, ResourceNode* mover, ResourceNode* root, const ResourceRef& rootRef,
                             RigidBody* meshBody, const float reach[6], int& result);
    void reset();
    // The broad phase made or dropped node's record.
    void noteRecord(const ResourceNode* node, ProximityRecord* record);
    // A pair update begins, narrow::outsideCalls having been outside before it: while nothing but
    // the physics ran since the last read, the order and kinds it read still hold.
    void updateBegins(std::uint64_t outside);

    // Off: every walk is the tree's (the comparison in the tests).
    static inline bool enabled = true;
    // Diagnostics: the slots kept, the times a box left its fattened box, the walks made here.
    std::size_t slotCount() const { return slots_.size() - free_.size(); }
    std::uint64_t escapes = 0, walks = 0;

private:
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
    enum Kind : std::uint8_t { kSkipped = 0, kPlain = 1, kContainer = 2, kBlocks = 3 };
    struct Near {
        std::uint32_t rank;
        std::uint32_t slot;
    };
    struct Slot {
        ResourceNode* node = nullptr;
        ResourceNode* body = nullptr;       // a plain object's physics instance
        RigidBody* rigid = nullptr;         // and its body
        ProximityRecord* record = nullptr;  // a plain object's broad-phase record, or null
        // At the last read: its next sibling, its body's bound, shape and geometry. Only fetched
        // ahead of a test (they may have changed since), never read through.
        const void* ahead[4] = {};
        std::uint32_t parent = kNone;       // the container it lies in, or none (a child of the root)
        std::uint32_t rank = 0;             // its place in the walk's order
        std::uint32_t games = 0;            // a container's game objects (the walk's visits in it)
        std::uint32_t read = 0;             // the read it was last found in
        std::uint32_t mark = 0;             // the last search that met it
        Kind kind = kPlain;
        bool big = false;                   // too large (or unbounded) for the grid
        bool placed = false;                // in the grid or among the big ones
        bool served = false;                // its objects were all used this frame (near loads)
        float box[6] = {};                  // the bound as read: centre x, y, z, half x, y, z
        bool bounded = false;               // whether it is a box (else it meets every box)
        std::uint32_t hit = 0;              // the last search in which the mover met it
        float fat[6] = {};                  // low x, y, z, high x, y, z
        int cells[4] = {};                  // x from, z from, x to, z to
        // The slots whose fattened boxes meet its own, with their places in the walk's order, in
        // that order as of rankOrder_ nearOrder (0: changed since it was put in order).
        std::vector<Near> near;
        std::uint32_t nearOrder = 0;
        ResourceNode* after = nullptr;      // its next sibling when the walk came to it
        ResourceRef held;                   // a container, while the walk is in it
    };
    struct Step {
        std::uint32_t rank;
        std::uint32_t slot;
        std::uint8_t what;  // kTest, kTouch, kNearLoads
    };

    bool current(const PhysicsWorld& world, const ResourceNode* root) const;
    // kindsHold: what the last read made of each object it read still holds (kindsHold()).
    bool read(PhysicsWorld& world, ResourceNode* root, bool kindsHold);
    // Whether only the physics ran since the last read, in the same step, and the broad phase made
    // or dropped no record of an object read: the objects are what they were then. When the
    // physics moved no node to another parent either, the order holds too, and only the boxes
    // are read again (readBoxes).
    bool kindsHold(const PhysicsWorld& world, const ResourceNode* root) const;
    void readBoxes(const PhysicsWorld& world);
    // The node's slot when the last read read it (looked for at rank first), else kNone.
    std::uint32_t lastRead(const ResourceNode* node, std::uint32_t rank) const;
    // The slot's box from its node's bound; its kept box and pairs made anew when it left them.
    void readBox(std::uint32_t slot, const InstanceNode* inst);
    // What the walk makes of a child: passed by, a plain object (body: its physics instance), a
    // plain container, or what keeps the world from being plain.
    int classify(ResourceNode* child, std::uint32_t rootId, ResourceNode*& body) const;
    bool readBelow(ResourceNode* parent, std::uint32_t parentSlot, std::uint32_t rootId, std::uint32_t& rank);
    std::uint32_t slotOf(ResourceNode* node, std::uint32_t rank);
    void drop(std::uint32_t slot);
    void sortContainers();
    void unplace(std::uint32_t slot);
    // Into (or out of) a near list, which is put in the walk's order again before its next walk.
    void addNear(Slot& s, std::uint32_t slot);
    static void dropNear(Slot& s, std::uint32_t slot);
    // The near list in the walk's order (by rank), and big_ too.
    void inOrder(Slot& s);
    void bigInOrder();
    // Kept anew around its box, stretched ahead of motion (its box's shift since the last read) when given.
    void place(std::uint32_t slot, const float motion[3] = nullptr);
    void goOnLive(PhysicsWorld& world, ResourceNode* mover, const ResourceRef& rootRef, RigidBody* meshBody,
                  const float reach[6], std::uint32_t slot, std::size_t at, int& result);

    std::vector<Slot> slots_;
    std::vector<std::uint32_t> free_;
    std::unordered_map<const ResourceNode*, std::uint32_t> byNode_;
    std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> grid_;
    std::vector<std::uint32_t> big_;
    std::vector<std::uint32_t> containers_;
    std::vector<std::uint32_t> order_;  // the slots in the last read's order
    std::vector<Step> steps_;
    std::vector<Step> loadSteps_;  // a walk's near-load requests, before they join its steps
    // The containers of the last read by their centres on x (those at most kWideHalf wide on x;
    // the others in nearWide_), made when a near-load search first needs them.
    std::vector<std::uint32_t> nearByX_;
    std::vector<float> nearCentresX_;
    std::vector<std::uint32_t> nearWide_;
    float nearWidest_ = 0.0f;
    bool containersSorted_ = false;
    std::uint32_t reads_ = 0, marks_ = 0;
    // Bumped whenever a read finds an object at another place in the walk's order than before.
    std::uint32_t rankOrder_ = 1;
    std::uint32_t bigOrder_ = 0;  // the order big_ was put in (0: none since it changed)
    std::uint32_t rootGames_ = 0;

    // What the last read was made against, and whether the world was plain then.
    const ResourceNode* root_ = nullptr;
    ResourceRef blocker_;  // the node that kept the last read's world from being plain
    std::uint64_t outside_ = 0, routed_ = 0;
    std::int32_t update_ = -1;
    std::int32_t step_ = -1;
    std::uint64_t moves_ = 0;
    std::uint64_t recordChanges_ = 0, recordsAtRead_ = 0;
    std::uint64_t handled_ = 0;  // eventsHandled() at the last read
    bool carried_ = false;  // nothing but the physics ran between the last read and this update
    bool kindsHold_ = false;  // in a read: kindsHold() before it
    bool plain_ = false;
    int readsThisUpdate_ = 0;
};

}  // namespace broad
