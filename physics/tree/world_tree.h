// The world tree: game-object scene nodes filed under the deepest ancestor whose bound holds them.
// When bodies move, their scene nodes' bounds follow (RigidBody::updateNodeBounds), game objects are
// refitted around their physics instances (updateNode) and moved to their place in the tree
// (relocateNode), and moved objects are queued once for the broad phase (queueNodeRefresh).
//
// The queue holds references, so a node that dies while queued is dropped; RIF_UPDATECOLLISION is
// set on a node exactly while it is queued. Main thread only, inside the physics step.
#pragma once

#include "resources/resource_node.h"
#include "runtime/containers/list.h"

#include <cstdint>

class SpatialTree {
public:
    // The union of the boxes of the node's physics-instance children with a finite bound becomes
    // the node's bound (a box); without such a child the bound is kept.
    static void updateNode(ResourceNode* node);
    // Files the node under the first ancestor that holds it (not above a world-tree root or an
    // object), then under a child there that holds it; 1 when it moved, else 0. A moved pack node
    // gets a run-time id, and the broad phase hears of it.
    static int relocateNode(ResourceNode* node);
    // Refits and relocates the node's game-object subtree, children first; the node's flags.
    static std::uint32_t refreshSubtree(ResourceNode* node);
};

// One entry of the node refresh queue.
struct NodeQueueEntry : public ListNode {
    ResourceRef ref;
};

// Queues the node of ref once (RIF_UPDATECOLLISION marks it while it is queued).
void queueNodeRefresh(const ResourceRef& ref);
// The queue, for the pair update that empties it.
List& nodeRefreshQueue();
// Deletes an entry, clearing its node's queued mark.
void dropNodeQueueEntry(NodeQueueEntry* entry);
// Empties the queue.
void clearNodeQueue();
// How many times the refresh has moved a node to another parent so far: an order of the tree
// read before holds while it stays the same (and nothing outside the physics ran).
std::uint64_t treeMoves();

// The game objects' hook that fits a new object into the tree (GameObjectHooks::fitIntoSceneTree).
void installWorldTreeHooks();
void removeWorldTreeHooks();
