// ResourceRef: the weak reference through which all code outside the resource engine holds a node.
//
// A bound reference is linked at the head of its node's reference list; when the node dies it
// zeroes every reference in that list, so a holder sees node null and id 0 and never a dangling
// address. References are plain records embedded in their holders' objects. A reference is never
// shared: copying one binds a second reference to the same node, and destroying one unlinks it.
// Everything here runs on the main thread.
#pragma once

#include "runtime/core/handle_kinds.h"

#include <cstdint>

class NodePayload;
class ResourceNode;

class ResourceRef {
public:
    // A script object's "ptr" holds a heap ResourceRef as a handle of this kind.
    static constexpr HandleKind kHandleKind = kHandleResourceRef;

    ResourceRef() = default;
    ResourceRef(const ResourceRef& other);
    ResourceRef& operator=(const ResourceRef& other);
    ~ResourceRef() { release(); }

    // All four words zero without unlinking: only for a fresh record or one already unlinked.
    void clear();
    // Re-points the reference at node (unlink from the old one, link at the head of the new one's
    // list, copy its id); null releases it. Nothing changes when node is the current one. The id.
    std::uint32_t set(ResourceNode* node);
    // Points the reference at the node of a global id (ResourceEngine::getNode with any type).
    // Nothing changes when it is bound to that id already; id 0, or an id no node has, leaves it
    // all zero. The node or null.
    ResourceNode* bind(std::uint32_t id);
    // The same, but the node must be of the given type (0: any); otherwise null and all zero.
    ResourceNode* bindTyped(std::uint32_t id, int type);
    // Unlinks and zeroes all four words; a reference without a node only has its id zeroed.
    void release();

    ResourceNode* node() const { return node_; }
    std::uint32_t id() const { return id_; }

    // ---- What the script handle classes do with their reference (handle_ops.cpp) ----
    // Each does nothing and gives 0 (null) when the reference has no node.
    // ResourceNode::fetch of the node.
    NodePayload* fetch(std::uint32_t useFlags, float detail, float b, float c) const;
    ResourceNode* getNode() const { return node_; }
    // The parent's id; with out, out is bound to the parent too.
    std::uint32_t getParent(ResourceRef* out = nullptr) const;
    // Binds out to the node's first child, or to its next sibling, and gives its id; when there is
    // none out keeps its binding and gives its own id.
    std::uint32_t getFirstChild(ResourceRef* out) const;
    std::uint32_t getNextChild(ResourceRef* out) const;
    // The node's flag word |= mask or &= ~mask; the new flags.
    std::uint32_t setFlags(std::uint32_t mask) const;
    std::uint32_t clearFlags(std::uint32_t mask) const;
    // Asks an update of an RIF_UPDATEABLE node.
    void touchForUpdate() const;
    // Queues the node for destruction by the game world.
    void destroy() const;
    // Loads the node (c 0: at once, else queued) to detail; its load level (for a render object
    // the product of its own, its mesh's and its textures' details).
    float cache(float c, float detail) const;
    // Binds this reference to a new run-time render instance of renderType under parent; 1.
    int create(const ResourceRef& parent, const ResourceRef& renderType, const char* name);
    // Binds this reference to a run-time copy of a mesh, texture, light or object type (1), or
    // to any other source node itself (0).
    int duplicate(const ResourceRef& source);
    ResourceRef* prev() const { return prev_; }
    ResourceRef* next() const { return next_; }

private:
    friend class ResourceRefList;

    ResourceRef* prev_ = nullptr;
    ResourceRef* next_ = nullptr;
    std::uint32_t id_ = 0;
    ResourceNode* node_ = nullptr;
};

// The list of references bound to one node: a pointer to that node and the first reference.
class ResourceRefList {
public:
    explicit ResourceRefList(ResourceNode* self) : self_(self) {}
    ResourceRefList(const ResourceRefList&) = delete;
    ResourceRefList& operator=(const ResourceRefList&) = delete;

    // Links ref at the head and points it at this list's node; its id word is not touched. A ref
    // bound elsewhere leaves that list first.
    void add(ResourceRef* ref);
    // Unlinks ref and zeroes all its words; a ref of another list is left alone.
    void remove(ResourceRef* ref);
    // Writes id into every reference of the list.
    void setId(std::uint32_t id);
    // Zeroes all four words of every reference and empties the list.
    void nullAll();

    ResourceRef* first() const { return head_; }
    int count() const;

private:
    void unlinkOnly(ResourceRef* ref);

    ResourceNode* self_;
    ResourceRef* head_ = nullptr;
};
