// What a walk over a broad-phase partner's children read of them, kept for the partner's other
// movers in the same pair update: every mover walks the children of a leaf partner (the world root
// may hold hundreds), and most of them are nowhere near it. The copy holds while nothing outside
// the physics can have run since it was read (narrow::collideChildren checks that before it trusts
// it, and falls back to the live children as soon as it does not).
//
// Across updates each child keeps a fattened box around the box it had, renewed only when its box
// leaves it (an escape); each link keeps the children whose fattened boxes met the mover's own
// fattened box (PairWalk). While the mover stays in its box and the children read are the same
// ones in the same order, the mover's candidates are those kept plus the children that escaped
// since, and only they are tested against its box.
#pragma once

#include "resources/resource_types.h"

#include <cstdint>
#include <vector>

class ResourceNode;
struct ProximityRecord;

namespace narrow {

// The children in sibling order, without those the walk skips, one column per field; a mover
// tests only the children whose centre lies near its box on x (byX), and the wide ones.
struct ChildWalk {
    std::vector<ResourceNode*> nodes;
    std::vector<ResourceNode*> nextOf;  // each one's next sibling (the live walk goes on there)
    std::vector<std::uint8_t> kinds;    // kChildGame, kChildInstance, kChildBox, kChildHasObjects
    // Whether every game object of the child was loaded and used in this frame after a mover's
    // near-load requests, so that those of the next movers would do nothing.
    std::vector<std::uint8_t> served;
    std::vector<float> box[6];        // centre x, y, z, half x, y, z (a sphere's radius on every axis)
    std::vector<std::uint32_t> gamesBefore;  // how many game objects come before each (and in all)
    // A loaded game object whose walk would only test one physics instance below it (no mesh, no
    // game objects below it, no native update, no collision owner): that instance, else null.
    std::vector<ResourceNode*> lone;
    std::vector<ProximityRecord*> records;  // a lone one's broad-phase record, or null
    std::vector<std::uint32_t> loneRead;    // the read the two were made in (reads: the reads so far)
    std::vector<std::uint32_t> seenRead;    // the read a mover last picked the child in
    std::uint32_t reads = 0;
    // A mover's pass: the children it does more than pass by, in order, and what it does there.
    struct Pick {
        std::uint32_t index;
        std::uint8_t verdict;
    };
    std::vector<Pick> picks;
    std::vector<std::uint8_t> laid;  // the verdicts by index, while many picks are put in order
    // The children with a finite box at most kWideHalf wide on x, by centre x (index and centre),
    // the widest of their half extents on x, and the others, which every mover tests.
    std::vector<std::uint32_t> byX;
    std::vector<float> centresX;
    float widest = 0.0f;
    std::vector<std::uint32_t> wide;
    bool sorted = false;  // byX, centresX, widest and wide are made when a mover first needs them
    // The children by address, made when a mover that is one of them is first looked for: the
    // world root may hold hundreds, and its movers shift their places as they change parents.
    struct At {
        const ResourceNode* node;
        std::uint32_t index;
    };
    std::vector<At> byAddress;
    bool addressed = false;
    const ResourceNode* of = nullptr;
    std::uint64_t outside = 0;  // narrow::outsideCalls when read
    std::uint64_t routed = 0;   // routedEvents() when read

    // Kept from read to read. The fattened boxes, and the same by their centres on x as byX keeps
    // the boxes (fatByX, fatCentresX, fatWidest; the unbounded ones in fatWide); an unbounded
    // child's half extent is infinite.
    std::vector<float> fat[6];
    std::vector<std::uint32_t> fatByX;
    std::vector<float> fatCentresX;
    float fatWidest = 0.0f;
    std::vector<std::uint32_t> fatWide;
    // The kept boxes of fatByX side by side in its order, so that a search along x reads them in a row.
    struct Fat {
        float box[6];
        std::uint32_t index;
    };
    std::vector<Fat> fatInOrder;
    // fatInOrder cut into runs of kFatRun, each also in the order of its centres on z (positions
    // in fatInOrder, run after run), so that a search reads only the z window of a run its x
    // window covers whole; a run's widest half extent on z, not a number when the run holds a
    // box that is not finite on z (it is read in full).
    std::vector<std::uint32_t> runByZ;
    std::vector<float> runCentresZ;
    std::vector<float> runWidestZ;
    bool fatSorted = false;
    // Bumped whenever the children read are another node's (or too many escapes piled up): every
    // kept candidate list is then made again.
    std::uint32_t layout = 0;
    // Bumped whenever the children read are others than the last read's, or in another order, or
    // of another kind: remap takes each index of the last read to the same child's now (kGone
    // when it is no more, or of another kind), so that a list kept at the last read is carried over.
    std::uint32_t order = 0;
    std::vector<std::uint32_t> remap;
    std::vector<float> fatWas[6];  // the kept boxes of the last read, while they are carried over
    // The children that escaped, in order (those new since the last read among them; kGone for
    // those no more read); escapeCount counts every escape of the layout.
    std::vector<std::uint32_t> escapes;
    std::uint64_t escapeCount = 0;
    // The children that may take near loads (game objects with objects below them).
    std::vector<std::uint32_t> nearOnes;
    // The last read's children, to tell whether this one read the same.
    std::vector<ResourceNode*> lastNodes;
    std::vector<std::uint8_t> lastKinds;
};

// What a link's mover found among its partner's children, kept from update to update.
struct PairWalk {
    const ResourceNode* of = nullptr;  // the partner
    const ChildWalk* walk = nullptr;
    std::uint32_t layout = 0;
    std::uint32_t order = 0;
    std::uint64_t escapesSeen = 0;
    float fat[6] = {};                      // the mover's fattened box
    std::vector<std::uint32_t> candidates;  // ascending
    std::uint32_t moverAt = 0;              // the mover's index among the children, or their count
};

inline constexpr std::uint8_t kChildGame = 0x1;      // a game object, else a physics instance
inline constexpr std::uint8_t kChildInstance = 0x2;  // with an instance record, so a bound
inline constexpr std::uint8_t kChildBox = 0x4;       // whose bound is a box or a sphere
inline constexpr std::uint8_t kChildHasObjects = 0x8;  // with game objects among its children
inline constexpr float kWideHalf = 8.0f;
inline constexpr std::uint32_t kGone = 0xFFFFFFFFu;
inline constexpr std::size_t kFatRun = 32;

}  // namespace narrow
