// The record that joins a view to a world-tree node it has visited: the node's state for the view
// and what the view made for it (a batch, a light, a batch made for a game object, or a
// placeholder). Instance nodes list the records of every view that holds one
// (InstanceNode::renderRecords); a view finds its own by comparing the record's view.
#pragma once

#include "render/scene/batches/member_set.h"
#include "resources/resource_ref.h"

#include <cstdint>

class RenderBatch;
class RenderView;
class ResourceNode;

// Visibility state (bits 0 to 2) and payload kind (bits 28 to 31).
inline constexpr std::uint32_t kRecordInside = 0x1;
inline constexpr std::uint32_t kRecordOutside = 0x2;
inline constexpr std::uint32_t kRecordPending = 0x4;
inline constexpr std::uint32_t kRecordVisibility = 0x7;
inline constexpr std::uint32_t kRecordBatch = 0x10000000u;
inline constexpr std::uint32_t kRecordLight = 0x20000000u;
inline constexpr std::uint32_t kRecordObjectBatch = 0x40000000u;
inline constexpr std::uint32_t kRecordPlaceholder = 0x80000000u;
inline constexpr std::uint32_t kRecordKinds = 0xF0000000u;

struct ViewNodeRecord {
    RenderView* view = nullptr;
    ResourceRef nodeRef;
    std::uint32_t nodeFlags = 0;
    void* payload = nullptr;
    std::uint32_t state = 0;
    // Its place in the view's list of records.
    int slot = -1;

    std::uint32_t visibility() const { return state & kRecordVisibility; }
    void setVisibility(std::uint32_t v) { state = (state & ~kRecordVisibility) | v; }
    std::uint32_t kind() const { return state & kRecordKinds; }
};

// What a view keeps for a node that has nothing to draw yet but must be asked again: a game
// object that updates itself, a render instance without a render object.
class Placeholder : public SetMember {
public:
    explicit Placeholder(ResourceNode* node) { nodeRef.set(node); }
    ~Placeholder() override { nodeRef.release(); }
    ResourceRef nodeRef;
};

// The record of view on node, or null.
ViewNodeRecord* findRecord(ResourceNode* node, const RenderView* view);
// The batch view made for the instance node (kind batch or object batch), or null.
RenderBatch* batchOf(ResourceNode* node, const RenderView* view);
