/*
 * Keeps weak links between holders and nodes: a bound reference sits in its node's intrusive list
 * and caches the node's id, so the node can update or empty its holders without knowing them.
 * Binding goes through ResourceRefList::add() and release() undoes it; an unbound reference may
 * still carry an id.
 */
#include "resources/resource_ref.h"

#include "resources/resource_engine.h"
#include "resources/resource_node.h"

// ---- ResourceRef ----

ResourceRef::ResourceRef(const ResourceRef& other) {
    if (other.node_) {
        set(other.node_);
    } else {
        id_ = other.id_;
    }
}

ResourceRef& ResourceRef::operator=(const ResourceRef& other) {
    if (this == &other) return *this;
    if (other.node_) {
        set(other.node_);
    } else {
        release();
        id_ = other.id_;
    }
    return *this;
}

// Touches no neighbour, so the reference must already be out of its list, or the whole list given
// up as in nullAll().
void ResourceRef::clear() {
    prev_ = next_ = nullptr;
    id_ = 0;
    node_ = nullptr;
}

std::uint32_t ResourceRef::set(ResourceNode* node) {
    if (node == node_) return id_;
    release();
    if (!node) return 0;
    node->refs.add(this);
    id_ = node->id;
    return id_;
}

ResourceNode* ResourceRef::bind(std::uint32_t id) { return bindTyped(id, 0); }

ResourceNode* ResourceRef::bindTyped(std::uint32_t id, int type) {
    if (id != 0 && id == id_ && node_ && (type == 0 || node_->type == type)) return node_;
    // The old binding goes before the lookup, so a failed lookup or a wrong type leaves the
    // reference empty with id 0.
    release();
    if (id == 0) return nullptr;
    ResourceNode* node = resourceEngine().getNode(id, type);
    if (!node || (type != 0 && node->type != type)) return nullptr;
    node->refs.add(this);
    id_ = id;
    return node;
}

void ResourceRef::release() {
    if (node_) {
        node_->refs.remove(this);
    } else {
        id_ = 0;
    }
}

// ---- ResourceRefList ----

void ResourceRefList::unlinkOnly(ResourceRef* ref) {
    // node_ and id_ stay set here; add() then overwrites node_, and remove() clears both.
    if (ref->prev_) {
        ref->prev_->next_ = ref->next_;
    } else if (head_ == ref) {
        head_ = ref->next_;
    }
    if (ref->next_) ref->next_->prev_ = ref->prev_;
    ref->prev_ = ref->next_ = nullptr;
}

void ResourceRefList::add(ResourceRef* ref) {
    if (!ref) return;
    if (ref->node_) ref->node_->refs.unlinkOnly(ref);
    ref->prev_ = nullptr;
    ref->next_ = head_;
    if (head_) head_->prev_ = ref;
    head_ = ref;
    ref->node_ = self_;
}

void ResourceRefList::remove(ResourceRef* ref) {
    if (!ref || ref->node_ != self_) return;
    unlinkOnly(ref);
    ref->clear();
}

void ResourceRefList::setId(std::uint32_t id) {
    for (ResourceRef* r = head_; r; r = r->next_) r->id_ = id;
}

void ResourceRefList::nullAll() {
    ResourceRef* r = head_;
    head_ = nullptr;
    while (r) {
        // clear() wipes next_, so the successor must be read first.
        ResourceRef* after = r->next_;
        r->clear();
        r = after;
    }
}

int ResourceRefList::count() const {
    int n = 0;
    for (ResourceRef* r = head_; r; r = r->next_) ++n;
    return n;
}
