// What a walk over a broad-phase partner's children read of them, kept for the partner's other
// movers in the same pair update: every mover walks the children of a leaf partner (the world root
// may hold hundreds), and most of them are nowhere near it. The copy holds while nothing outside
// the physics can have run since it was read (narrow::collideChildren checks that before it trusts
// it, and falls back to the live children as soon as it does not).
#pragma once

#include "resources/resource_types.h"

#include <cstdint>
#include <vector>

class ResourceNode;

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
    const ResourceNode* of = nullptr;
    std::uint64_t outside = 0;  // narrow::outsideCalls when read
    std::uint64_t routed = 0;   // routedEvents() when read
};

inline constexpr std::uint8_t kChildGame = 0x1;      // a game object, else a physics instance
inline constexpr std::uint8_t kChildInstance = 0x2;  // with an instance record, so a bound
inline constexpr std::uint8_t kChildBox = 0x4;       // whose bound is a box or a sphere
inline constexpr std::uint8_t kChildHasObjects = 0x8;  // with game objects among its children
inline constexpr float kWideHalf = 8.0f;

}  // namespace narrow
