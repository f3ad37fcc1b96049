/*
 * Gives tree nodes their default behaviour, their per-frame use protocol and their place in the
 * tree. fetch() records the wanted detail and calls use(), which turns a gap between detail and
 * requestedDetail into engine requests; setLoaded() records the outcome and has the engine switch
 * state lists. Subtree searches, owner updates and recursive clearing rest on nextInSubtree(),
 * which follows links instead of recursing, so a deep tree costs no call stack.
 */
#include "resources/resource_node.h"

#include "resources/resource_engine.h"
#include "runtime/core/format.h"
#include "runtime/core/memory.h"
#include "runtime/core/strings.h"

#include <algorithm>

namespace {

// The one type whose loaded nodes climb toward their requested detail through further loads.
bool climbsDetail(int type) { return type == U_TEXTURE; }

// Null for a missing alias or a failed allocation, so a node's alias may be null. A name of 40
// characters keeps 31, in a block of 32 bytes.
char* copyAlias(const char* alias) {
    if (!alias) return nullptr;
    std::size_t n = std::min<std::size_t>(strLength(alias), ResourceNode::kAliasMax);
    char* copy = static_cast<char*>(memAlloc(static_cast<std::ptrdiff_t>(n + 1)));
    if (copy) strCopyN(copy, alias, n + 1);
    return copy;
}

}  // namespace

// The signed difference survives the counter's wrap: stamp 0xFFFFFFFF against frame 0 gives 1,
// which is old. A stamp of the current frame gives 0, which is not.
bool stampIsOld(std::uint32_t stamp) { return static_cast<std::int32_t>(frameCounter - stamp) > 0; }

// ---- NodePayload ----

int NodePayload::copyTo(NodePayload*) { return 0; }
int NodePayload::replaceDependencyId(std::uint32_t, std::uint32_t) { return 0; }
int NodePayload::replaceDependency(const ResourceRef&, const ResourceRef&) { return 0; }

// ---- Construction and destruction ----

ResourceNode::ResourceNode(const ResourceDescriptor& desc)
    : type(desc.type),
      id(desc.id),
      flags(desc.flags | defaultNodeFlags(desc.type)),
      data(desc.data),
      dataLength(desc.dataLength),
      inlineData(desc.inlineData),
      alias(copyAlias(desc.alias)),
      requestStamp(frameCounter - 1),
      keepStamp(frameCounter - 1) {
    // Both stamps start one frame back, so stampIsOld holds for a new node at once and the detail
    // setters replace its values instead of keeping the larger one.
    ++resourceEngine().liveNodes;
}

ResourceNode::~ResourceNode() {
    ResourceEngine& engine = resourceEngine();
    if (isRuntimeId(id)) engine.freeRuntimeId(id);
    memFree(inlineData);
    inlineData = nullptr;
    memFree(alias);
    alias = nullptr;
    // References are emptied before the children die, so nothing run by a child's destruction can
    // reach this half-destroyed node through a reference bound earlier.
    refs.nullAll();
    --engine.liveNodes;
    engine.destroyChildrenOf(this);
    unlinkFromLists();
    parent_ = nullptr;
}

// ---- Base operations ----

float ResourceNode::minDetail() { return 0.0f; }
float ResourceNode::maxDetail() { return 1.0f; }
NodePayload* ResourceNode::getPayload(float) { return nullptr; }

int ResourceNode::request(float value, float, float) {
    if (value > 0.0f) setRequestedDetail(value);
    return 1;
}

void ResourceNode::setRequestedDetail(float value) {
    // While the keep stamp is current, requests for 0.3 and 0.7 starting from 0 leave 0.7 in
    // either order. Values above 1 are not clamped, unlike the keep detail.
    requestedDetail = stampIsOld(keepStamp) ? value : std::max(requestedDetail, value);
}

void ResourceNode::setKeepDetail(float value) {
    value = std::clamp(value, 0.0f, 1.0f);
    keepDetail = stampIsOld(keepStamp) ? value : std::max(keepDetail, value);
}

int ResourceNode::unload(int) { return 0; }

void ResourceNode::describe(char* text, std::size_t size) {
    char flagText[800] = "";
    for (int bit = 0; bit < 31; ++bit) {
        if (!(flags & (1u << bit))) continue;
        strAppend(flagText, ";");
        strAppend(flagText, nodeFlagName(bit));
    }
    formatTextN(text, size,
                "%08x;typeof=%s;dataoffset=%08x;datalen=%d;alias=%s;loaded=%d;detail=%f;reqdetail=%f;flags=(%08x) %s",
                id, resourceTypeName(type), data, dataLength, alias, state, detail, requestedDetail, flags, flagText);
}

void ResourceNode::getInfo(char* text, std::size_t size) {
    if (text && size) text[0] = 0;
}

float ResourceNode::load(void*, float) { return 0.0f; }

int ResourceNode::update(float, RefreshList*) { return 1; }

// ---- Use ----

int ResourceNode::use(std::uint32_t useFlags, float b, float c) {
    ResourceEngine& engine = resourceEngine();
    bool immediate = b == 0.0f && c == 0.0f;
    // Evaluated afresh at each call, so the second test below sees the flags and state left by the
    // first request. An immediate request passes even while a load is queued, but a failed load
    // blocks both kinds.
    auto mayAskLoad = [&] {
        return !(state & kNodeLoadFailed) && (!(flags & RIF_IN_LOAD_QUEUE) || immediate);
    };
    if (!(useFlags & kUseNoLoad)) {
        if ((!isLoaded() || detail < std::min(requestedDetail, 1.0f)) && mayAskLoad())
            engine.requestLoad(this, requestedDetail, b, c);
    }
    if (!(useFlags & kUseNoUpdate) && (flags & RIF_UPDATEABLE)) engine.requestUpdate(this, requestedDetail, b, c);
    // The first test caps the wanted detail at 1, so a texture at 1.0 asked for 2.0 gets its
    // request here. A texture above its requested detail asks only when its lowest level exceeds
    // the request: with detail 0.5 and requested 0.1 it asks for a lowest level of 0.25, but not
    // for one of 0.05.
    if (climbsDetail(type) && detail != requestedDetail && mayAskLoad()) {
        bool ask = detail == 0.0f || detail < requestedDetail;
        if (!ask && requestedDetail != 0.0f) {
            float lowest = minDetail();
            ask = lowest != 0.0f && lowest > requestedDetail;
        }
        if (ask) engine.requestLoad(this, requestedDetail, b, c);
    }
    // Read after the requests, so a load completed inside requestLoad counts in this same call.
    // fetch() relies on kNodeNotUsable being negative.
    if (!isLoaded()) return kNodeNotUsable;
    if (!(useFlags & kUseNoLoad) && lastUse != frameCounter) engine.touch(this);
    return 0;
}

NodePayload* ResourceNode::fetch(std::uint32_t useFlags, float value, float b, float c) {
    if (type != U_IGAME) setRequestedDetail(value);
    if (use(useFlags, b, c) < 0) return nullptr;
    return getPayload(1.0f);
}

// ---- Bookkeeping ----

void ResourceNode::setLoaded(int value) {
    ResourceEngine& engine = resourceEngine();
    if (value) {
        state |= kNodeLoaded;
        if (!(state & kNodeInIdleList)) engine.moveToLoaded(this);
    } else {
        state &= ~kNodeLoaded;
        if (!(state & kNodeInUnloadedList)) engine.moveToUnloaded(this);
        detail = 0.0f;
    }
}

void ResourceNode::setId(std::uint32_t newId) {
    id = newId;
    data = 0;
    dataLength = 0;
    memFree(inlineData);
    inlineData = nullptr;
    refs.setId(newId);
}

bool ResourceNode::moveUnder(ResourceNode* newParent) { return reparent(newParent, false); }

bool ResourceNode::moveToEndOf(ResourceNode* newParent) { return reparent(newParent, true); }

bool ResourceNode::reparent(ResourceNode* newParent, bool atEnd) {
    if (!newParent || newParent == parent_) return false;
    for (HierarchyNode* up = newParent; up; up = up->parent_)
        if (up == this) return false;
    // Only pair 0 is unlinked: moving in the tree leaves the node's place in its state list alone.
    if (parent_) unlink(0);
    if (atEnd)
        newParent->children_.append(0, this);
    else
        newParent->children_.prepend(0, this);
    parent_ = newParent;
    return true;
}

ResourceNode* ResourceNode::nextInSubtree(const ResourceNode* root) const {
    if (ResourceNode* child = firstChild()) return child;
    const ResourceNode* n = this;
    // For root R with children A and B, and A1 under A, the walk goes R, A, A1, B: from A1 it
    // climbs to A and takes the sibling B. Climbing back to R ends it, so siblings of R are not
    // visited.
    while (n && n != root) {
        if (ResourceNode* sibling = n->nextSibling()) return sibling;
        n = n->parent();
    }
    return nullptr;
}

ResourceNode* ResourceNode::findById(std::uint32_t wanted) {
    for (ResourceNode* n = this; n; n = n->nextInSubtree(this))
        if (n->id == wanted) return n;
    return nullptr;
}

ResourceNode* ResourceNode::findByIdAndType(std::uint32_t wanted, int wantedType) {
    if (id == wanted) return this;
    for (ResourceNode* child = firstChild(); child; child = child->nextSibling()) {
        if (child->type != wantedType) continue;
        if (ResourceNode* found = child->findById(wanted)) return found;
    }
    return nullptr;
}

ResourceNode* ResourceNode::clone() {
    ResourceEngine& engine = resourceEngine();
    std::uint32_t newId = engine.allocRuntimeId();
    if (!newId) return nullptr;
    ResourceDescriptor desc;
    desc.type = type;
    desc.id = newId;
    desc.flags = flags;
    desc.alias = alias;
    InstanceNode* source = asInstance();
    ResourceNode* up = parent();
    ResourceNode* copy =
        engine.createNodeUnder(newId, up ? up->id : 0, desc, up, source ? &source->bound : nullptr, 0);
    // No node took the id, so it goes back by hand; once the copy exists, deleting it frees the id
    // through its destructor.
    if (!copy) {
        engine.freeRuntimeId(newId);
        return nullptr;
    }
    if (source && copy->asInstance()) {
        copy->asInstance()->lodBias = source->lodBias;
        copy->asInstance()->lodAmplitude = source->lodAmplitude;
    }
    copy->requestStamp = requestStamp;
    // The source is fetched with an immediate load request because copyTo needs loaded content.
    // The copy's payload is taken without use(), as its content comes from the source. Children
    // are not copied.
    NodePayload* from = fetch(0, 1.0f, 0.0f, 0.0f);
    NodePayload* to = copy->getPayload(1.0f);
    if (from && to && from->copyTo(to)) {
        copy->flags |= RIF_UNREPRODUCABLE;
        copy->setLoaded(1);
        copy->detail = detail;
        if (copy->flags & RIF_UPDATEABLE) engine.requestUpdate(copy, 1.0f, 0.0f, 10.0f);
        return copy;
    }
    delete copy;
    return nullptr;
}

void ResourceNode::clearAttachments() {
    if (InstanceNode* inst = asInstance()) inst->releaseRenderRecords();
    requestedDetail = 0.0f;
    setKeepDetail(0.0f);
    requestStamp = frameCounter;
}

void ResourceNode::clearAttachmentsRecursive() {
    for (ResourceNode* n = this; n; n = n->nextInSubtree(this)) n->clearAttachments();
}

// ---- Owners ----

void ResourceNode::setOwner(const ResourceRef& ref) {
    if (InstanceNode* inst = asInstance()) inst->owner.set(ref.node());
}

void ResourceNode::computeOwner(ResourceNode* up) {
    InstanceNode* inst = asInstance();
    if (!inst) return;
    InstanceNode* upInst = up ? up->asInstance() : nullptr;
    // A node owns itself when it has no instance parent, when the parent's type does not pass
    // ownership down, or when it is flagged as a world tree root. Otherwise it takes the parent's
    // owner, which must therefore be current already.
    if (!upInst || !isOwnerByParentType(up->type) || (flags & RIF_WORLDTREEROOT)) {
        inst->owner.set(this);
    } else {
        inst->owner.set(upInst->owner.node());
    }
}

void ResourceNode::updateOwners() {
    // Starting past this node leaves its own owner untouched.
    for (ResourceNode* n = nextInSubtree(this); n; n = n->nextInSubtree(this))
        if (isOwnerByParentType(n->type)) n->computeOwner(n->parent());
}
