// The node base of the resource tree: HierarchyNode (the tree links), ResourceNode (what every
// node has and the twelve operations a node kind overrides), NodePayload (the object a typed node
// embeds) and TypedNode (a node with a base payload).
//
// Links. A node is a DualListNode: pair 0 links it among its siblings in its parent's child list,
// pair 1 into one of the three state lists of its type (used, idle, unloaded), which the engine
// moves it between. Children are appended at the tail.
//
// Use. Holders call use() (or fetch()) once per frame before touching a node's payload: it asks the
// engine for a load when the node is below the detail its holders want, for an update when the node
// is RIF_UPDATEABLE, and stamps the node used. b = c = 0 asks for an immediate load.
//
// Destruction. Nodes are owned by the engine alone and die by delete (their class's operator
// delete returns game-object nodes to the engine's pool). The most derived class unloads first; the
// base then frees the run-time id, the inline data and the alias, zeroes every reference still
// bound to the node, and destroys the children, depth first. The children are destroyed from a
// stack the engine keeps rather than by recursion, so a deep tree cannot exhaust the call stack.
#pragma once

#include "resources/resource_ref.h"
#include "resources/resource_types.h"
#include "runtime/containers/list.h"

#include <cstddef>
#include <cstdint>

class InstanceNode;
class RefreshList;

// The tree links every node has.
class HierarchyNode : public DualListNode {
public:
    HierarchyNode() = default;
    HierarchyNode(const HierarchyNode&) = delete;
    HierarchyNode& operator=(const HierarchyNode&) = delete;
    ~HierarchyNode() override = default;

    // Leaves the parent's child list and the state list.
    void unlinkFromLists() {
        unlink(0);
        unlink(1);
    }

protected:
    friend class ResourceEngine;
    friend class ResourceNode;

    HierarchyNode* parent_ = nullptr;
    ChildList children_;
};

// The object embedded in every typed node (and in instance nodes) that getPayload returns.
class NodePayload {
public:
    NodePayload() = default;
    NodePayload(const NodePayload&) = delete;
    NodePayload& operator=(const NodePayload&) = delete;
    virtual ~NodePayload() = default;

    // Copies this payload's loaded content into another payload of the same class; non-zero on
    // success [0: this payload cannot be copied].
    virtual int copyTo(NodePayload* other);
    // Rebinds each reference of the payload that holds oldId to newId [0].
    virtual int replaceDependencyId(std::uint32_t oldId, std::uint32_t newId);
    // Rebinds each reference that matches oldRef to newRef's node [0].
    virtual int replaceDependency(const ResourceRef& oldRef, const ResourceRef& newRef);

    std::uint32_t reserved = 0;
    std::uint32_t nodeId = 0;
};

class ResourceNode : public HierarchyNode {
public:
    static constexpr int kAliasMax = 31;

    explicit ResourceNode(const ResourceDescriptor& desc);
    ~ResourceNode() override;

    // ---- The operations a node kind overrides (base behaviour in brackets) ----
    // Lowest detail level [0.0].
    virtual float minDetail();
    // Highest detail level [1.0].
    virtual float maxDetail();
    // The payload, or null [null].
    virtual NodePayload* getPayload(float detail);
    // Asked by the update queue; non-zero to be queued [detail > 0 becomes the requested detail; 1].
    virtual int request(float detail, float b, float c);
    // [The value replaces the requested detail when the keep stamp is older than this frame, else
    // the larger one is kept.]
    virtual void setRequestedDetail(float detail);
    // [Clamped to [0, 1], then the same rule for the keep detail.]
    virtual void setKeepDetail(float detail);
    // Drops the loaded data (flags: kUnloadForced, kUnloadFromParent); non-zero when the node stays
    // loaded [0, nothing done].
    virtual int unload(int flags);
    // One diagnostic line, cut to size.
    virtual void describe(char* text, std::size_t size);
    // An information text [empty].
    virtual void getInfo(char* text, std::size_t size);
    // Builds the payload from the node's data block (dataLength bytes; null when no data came) and
    // returns the detail reached, which becomes the node's detail [0.0].
    virtual float load(void* data, float detail);
    // Runs a queued update; non-zero when the node leaves the update queue [1].
    virtual int update(float detail, RefreshList* refresh);

    // ---- The per-frame protocol ----
    // 0 when the node is loaded, kNodeNotUsable when not.
    int use(std::uint32_t useFlags, float b, float c);
    // The requested detail becomes detail (not for game objects), then use(); the payload for
    // detail 1.0, or null when the node is not usable.
    NodePayload* fetch(std::uint32_t useFlags, float detail, float b, float c);

    // ---- Bookkeeping ----
    // Sets or clears the loaded bit; moves the node to its type's idle list (set) or unloaded list
    // (clear, which also zeroes the detail) unless it is already there.
    void setLoaded(int value);
    // A new id: the data is cleared (the node has nothing to read afterwards) and every reference
    // gets the id.
    void setId(std::uint32_t newId);
    // Depth-first search of the subtree, this node first.
    ResourceNode* findById(std::uint32_t wanted);
    // The same, but only the direct children of this node whose type matches are searched (by id
    // alone below them).
    ResourceNode* findByIdAndType(std::uint32_t wanted, int wantedType);
    // A run-time copy under the same parent, or null when the payload cannot be copied.
    ResourceNode* clone();
    // Releases the render records (instance nodes), drops the requested and keep details to 0 and
    // stamps the request with this frame.
    void clearAttachments();
    void clearAttachmentsRecursive();
    // Zeroes every reference bound to the node and empties the list.
    void nullRefs() { refs.nullAll(); }

    // ---- Owners of instance nodes (nothing for other nodes) ----
    void setOwner(const ResourceRef& ref);
    void computeOwner(ResourceNode* parent);
    // computeOwner for every descendant instance node, parents before children.
    void updateOwners();

    // ---- Tree ----
    // Leaves the parent's child list for the head of newParent's; false, and nothing changes, for
    // null, the current parent, or this node or one below it (the tree would become a loop).
    // Owners are not recomputed here.
    bool moveUnder(ResourceNode* newParent);
    // The same, but the node goes to the end of newParent's children (the world tree files moved
    // nodes last).
    bool moveToEndOf(ResourceNode* newParent);
    ResourceNode* parent() const { return static_cast<ResourceNode*>(parent_); }
    ResourceNode* firstChild() const { return static_cast<ResourceNode*>(children_.first(0)); }
    ResourceNode* nextSibling() const { return static_cast<ResourceNode*>(DualListNode::next(0)); }
    // The node after this one in its state list.
    ResourceNode* nextInState() const { return static_cast<ResourceNode*>(DualListNode::next(1)); }
    // The next node of a depth-first walk of root's subtree, or null after the last.
    ResourceNode* nextInSubtree(const ResourceNode* root) const;

    bool isLoaded() const { return (state & kNodeLoaded) != 0; }
    bool hasInlineData() const { return inlineData != nullptr; }
    // This node as an instance node, or null.
    InstanceNode* asInstance() { return instance_; }
    const InstanceNode* asInstance() const { return instance_; }

    // ---- Fields (read by every subsystem) ----
    ResourceRefList refs{this};
    std::int32_t type;
    std::uint32_t id;
    std::uint32_t flags;
    // Pack nodes: the offset of the data block in the pack file. Run-time nodes keep their block in
    // inlineData instead (an address does not fit 32 bits) and have 0 here.
    std::uint32_t data;
    std::uint32_t dataLength;
    void* inlineData = nullptr;
    char* alias = nullptr;
    std::uint32_t state = 0;
    float detail = 0.0f;
    float requestedDetail = 0.0f;
    float keepDetail = 0.0f;
    std::uint32_t lastUse = 0;
    std::uint32_t requestStamp;
    std::uint32_t keepStamp;

protected:
    friend class InstanceNode;
    InstanceNode* instance_ = nullptr;

private:
    bool reparent(ResourceNode* newParent, bool atEnd);
};

// The instance node behind node, or null for a null node or one that is not an instance.
inline InstanceNode* instanceNodeOf(ResourceNode* node) { return node ? node->asInstance() : nullptr; }
inline const InstanceNode* instanceNodeOf(const ResourceNode* node) { return node ? node->asInstance() : nullptr; }

// A typed node with the base payload; the node kinds of the typed types embed their own payload
// classes the same way.
class TypedNode : public ResourceNode {
public:
    explicit TypedNode(const ResourceDescriptor& desc) : ResourceNode(desc) { payload.nodeId = desc.id; }
    NodePayload* getPayload(float) override { return &payload; }

    NodePayload payload;
};

// Whether frame stamp a is older than the current frame (the counter may wrap).
bool stampIsOld(std::uint32_t stamp);
