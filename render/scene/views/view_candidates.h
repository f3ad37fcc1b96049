// What the walk of a view hands to its collection: the render instances that still need a batch
// and the game objects with polygon data that still need theirs, in two engine-wide heaps taken
// smallest key (one minus the keep detail) first; and the question a game object's type answers
// with the render object it is drawn with.
#pragma once

#include "runtime/containers/min_heap.h"

class ResourceNode;
class ResourceRef;
struct ViewNodeRecord;

struct Candidate {
    float key;
    ResourceNode* node;
    ViewNodeRecord* record;
};
using CandidateHeap = MinHeap<Candidate>;

CandidateHeap& renderCandidates();
CandidateHeap& objectCandidates();

// The information code by which a game object's native type names the node of its render object
// (a render object, or a render instance of one).
inline constexpr int kInfoRenderObject = 23;
// Asks the native type of a game object for it; false when nothing answers. out is rebound.
bool askRenderObject(ResourceNode* gameInstance, ResourceRef* out);
