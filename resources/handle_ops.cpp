// The operations of the script handle classes on their ResourceRef: walking the tree, flags,
// loading, destruction, making and copying nodes.
#include "resources/handle_ops.h"

#include "resources/resource_engine.h"
#include "resources/resource_ref.h"
#include "resources/typed/render_object_node.h"

// Built on first call, with all hooks null; whoever installs one writes through this reference.
ResourceRefHooks& resourceRefHooks() {
    static ResourceRefHooks hooks;
    return hooks;
}

namespace {

// Binds out to node when there is one; the id out holds afterwards.
std::uint32_t bindOut(ResourceRef* out, ResourceNode* node) {
    if (!out) return node ? node->id : 0;
    // Without a node, out keeps its old binding and that id is returned, so a walk that reuses one
    // handle does not get 0 after the last sibling.
    if (node) out->set(node);
    return out->node() ? out->id() : 0;
}

constexpr std::uint32_t kCacheUse = 0xA0000001u;

}  // namespace

NodePayload* ResourceRef::fetch(std::uint32_t useFlags, float detail, float b, float c) const {
    return node_ ? node_->fetch(useFlags, detail, b, c) : nullptr;
}

// Unlike the child walks, a missing parent is passed on to out, so the old binding does not stay.
std::uint32_t ResourceRef::getParent(ResourceRef* out) const {
    ResourceNode* parent = node_ ? node_->parent() : nullptr;
    if (out) out->set(parent);
    return parent ? parent->id : 0;
}

std::uint32_t ResourceRef::getFirstChild(ResourceRef* out) const {
    return node_ ? bindOut(out, node_->firstChild()) : 0;
}

std::uint32_t ResourceRef::getNextChild(ResourceRef* out) const {
    return node_ ? bindOut(out, node_->nextSibling()) : 0;
}

// Returns the whole flag word after the change, or 0 without a node.
std::uint32_t ResourceRef::setFlags(std::uint32_t mask) const { return node_ ? (node_->flags |= mask) : 0; }

std::uint32_t ResourceRef::clearFlags(std::uint32_t mask) const { return node_ ? (node_->flags &= ~mask) : 0; }

void ResourceRef::touchForUpdate() const {
    if (node_ && (node_->flags & RIF_UPDATEABLE)) resourceEngine().requestUpdate(node_, 0.1f, 0.0f, 1.0f);
}

void ResourceRef::destroy() const {
    if (node_ && resourceRefHooks().queueDestroy) resourceRefHooks().queueDestroy(*this);
}

// Two meanings of the result: for most types the detail before this use, for a U_TROBJECT the
// combined detail after its parts were fetched.
float ResourceRef::cache(float c, float detail) const {
    if (!node_) return 0.0f;
    if (node_->type != U_TROBJECT) {
        float before = node_->detail;
        if (node_->type != U_IGAME) node_->setRequestedDetail(detail);
        node_->use(kCacheUse, 0.0f, c);
        return before;
    }
    auto* object = dynamic_cast<RenderObjectPayload*>(node_->fetch(kCacheUse, 1.0f, 0.0f, 0.0f));
    if (!object) return 0.0f;
    // A part without a node counts as 0 and so brings the whole product to 0.
    auto partDetail = [&](const ResourceRef& part) {
        ResourceNode* n = part.node();
        if (!n) return 0.0f;
        n->fetch(0xA0000000u, detail, 0.0f, c);
        return n->detail;
    };
    // The node may go while its parts load; keep an eye on it.
    ResourceRef self;
    self.set(node_);
    // The levels multiply: a mesh at 1.0, two textures at 0.5 each and the node itself at 1.0 give
    // 0.25.
    float level = partDetail(object->mesh);
    for (const ResourceRef& texture : object->textures) level *= partDetail(texture);
    return self.node() ? self.node()->detail * level : 0.0f;
}

// The result is 1 even when no node was made; the caller has to look at the handle to know.
int ResourceRef::create(const ResourceRef& parent, const ResourceRef& renderType, const char* name) {
    ResourceNode* made = resourceRefHooks().createRenderInstance
                             ? resourceRefHooks().createRenderInstance(parent, renderType, name)
                             : nullptr;
    set(made);
    return 1;
}

// Returns 1 only when this handle got a copy of its own. Other types share the source's node and
// give 0, as does an empty source, which also empties this handle.
int ResourceRef::duplicate(const ResourceRef& source) {
    ResourceNode* from = source.node();
    if (!from) {
        release();
        return 0;
    }
    switch (from->type) {
    case U_MESH:
    case U_TEXTURE:
    case U_TRLIGHT:
    case U_TROBJECT:
        // A node whose content cannot be copied leaves this handle without a node.
        set(from->clone());
        return node_ ? 1 : 0;
    default:
        set(from);
        return 0;
    }
}
