// InstanceNode: the base of game objects, physics instances and render instances (types 1 to 3).
// It adds a bound, an occluder record, lod values, the owner reference and the render records the
// scene attaches, and the thirteenth operation, refresh(). PooledInstanceNode takes its memory from
// the engine's game-object pool; game-object node kinds derive from it. RefreshList is the list an
// update puts instance nodes in whose refresh() runs in the same pass.
#pragma once

#include "resources/resource_node.h"

#include <list>
#include <new>

// The per-view records the scene attaches to an instance node: a counted array of the scene's own
// records, released through the scene's hook (ResourceEngine::setRenderRecordRelease).
struct RenderRecords {
    int count = 0;
    int capacity = 0;
    void** items = nullptr;

    // Appends a record; false when memory ran out.
    bool add(void* record);
    // Removes one record without releasing it; false when it is not there.
    bool remove(void* record);
};

class InstanceNode : public ResourceNode {
public:
    // bound replaces the default (no bound) when given; extra is not read.
    InstanceNode(const ResourceDescriptor& desc, const BoundVolume* givenBound, int extra);
    ~InstanceNode() override;

    // The value becomes the keep detail, as given, and the keep stamp this frame; so a later call in
    // the same frame (clearAttachments' 0) can lower it.
    void setKeepDetail(float value) override;
    // The base line followed by the bound, and the occluder when RIF_ISOCCLUDER is set.
    void describe(char* text, std::size_t size) override;
    // Runs after an update in the same pass for nodes the update put in the refresh list [nothing].
    virtual void refresh();

    // Hands every render record to the scene's release hook and empties the array.
    void releaseRenderRecords();

    BoundVolume bound;
    BoundVolume occluder;
    float lodBias = 0.0f;
    float lodAmplitude = 1.0f;
    ResourceRef owner;
    RenderRecords renderRecords;
};

// An instance node whose memory is a cell of the engine's GameInstancePool. Allocate with
// new (std::nothrow); delete gives the cell back.
class PooledInstanceNode : public InstanceNode {
public:
    using InstanceNode::InstanceNode;

    static void* operator new(std::size_t size, const std::nothrow_t&) noexcept;
    static void operator delete(void* cell) noexcept;
    static void operator delete(void* cell, const std::nothrow_t&) noexcept;
};

// The instance nodes whose refresh() runs after this pass's updates, in list order. Elements hold
// references, so a node that dies before its refresh is skipped.
class RefreshList {
public:
    void append(InstanceNode* node);
    void prepend(InstanceNode* node);
    bool isEmpty() const { return entries_.empty(); }
    int count() const { return static_cast<int>(entries_.size()); }
    // Takes the first element off: its node (null when the node died) through out; false when empty.
    bool takeFirst(InstanceNode** out);

private:
    std::list<ResourceRef> entries_;
};
