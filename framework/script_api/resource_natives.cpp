// ResourceRef: the general handle on a node: its peer, binding, loading, the tree, copies and
// textures made from image files.
#include "framework/config_settings.h"
#include "framework/handles/handle_ops.h"
#include "framework/script_api/script_api.h"
#include "framework/world/game_world.h"
#include "resources/handle_ops.h"
#include "resources/resource_engine.h"
#include "resources/runtime_nodes.h"
#include "runtime/core/format.h"
#include "runtime/core/memory.h"
#include "runtime/core/strings.h"
#include "vm/jvm.h"
#include "vm/objects/field_api.h"

namespace {

// The first fetch argument of nativeResourceRefLoad, which fetches for the loading alone and drops
// the result.
constexpr std::uint32_t kUseLoadAtOnce = 0x80000001u;

// The script class a node comes back as: game objects and types as GameRef, render instances and
// render objects as RenderRef, anything else as ResourceRef.
const char* handleClassOf(const ResourceNode* node) {
    // The node is read without a check, so it must not be null; wrapNode() tests that before it
    // asks.
    switch (node->type) {
    case U_IGAME:
    case U_TGAME:
        return "LGameRef;";
    case U_IRENDER:
    case U_TROBJECT:
        return "LRenderRef;";
    default:
        return "LResourceRef;";
    }
}

// A new handle object on the node of ref (moved into its peer); null when ref holds no node.
Instance* wrapNode(CallInfo* call, const ResourceRef& ref) {
    if (!ref.node()) return nullptr;
    // The object is made before the peer, so a failed allocation returns without leaving a peer
    // that no object refers to.
    Instance* object = newScriptObject(call, handleClassOf(ref.node()));
    if (!object) return nullptr;
    std::int32_t peer = newPeer();
    // The peer gets its own binding because the handle passed in is a local of relative() and is
    // gone when that returns. The peer number is stored last, once the handle behind it is bound.
    if (ResourceRef* p = refOfPeer(peer)) p->set(ref.node());
    vm_set_int_field_at(object, JVM::kNativePtrField, peer);
    return object;
}

// Shared body of the parent and child natives: walk fills out and tells whether there was such a
// node. Each success makes a new script object, even for a node that already has one.
template <class Walk> NativeResult relative(CallInfo* call, Walk walk) {
    Instance* self = nullptr;
    call->parseParameters(&self);
    ResourceRef* ref = peerOf(self);
    // The cast picks the object result, so the script receives a null reference and not an integer
    // 0.
    if (!ref) return NativeResult(static_cast<Instance*>(nullptr));
    ResourceRef out;
    if (!walk(*ref, &out)) return NativeResult(static_cast<Instance*>(nullptr));
    return NativeResult(wrapNode(call, out));
}

// Cache and precache differ only in this first argument, 0 for the one and 1 for the other.
NativeResult cacheWith(CallInfo* call, float c) {
    Instance* self = nullptr;
    call->parseParameters(&self);
    requirePeer(self).cache(c, 1.0f);
    return NativeResult();
}

}  // namespace

NativeResult nativeResourceRefNewNative(CallInfo* call) {
    Instance* self = nullptr;
    call->parseParameters(&self);
    // A peer is made only while the field is 0, so a second call keeps the existing peer and its
    // binding instead of replacing it.
    if (self && vm_get_int_field_at(self, JVM::kNativePtrField) == 0)
        vm_set_int_field_at(self, JVM::kNativePtrField, newPeer());
    return NativeResult();
}

NativeResult nativeResourceRefSetId(CallInfo* call) {
    Instance* self = nullptr;
    std::int32_t id = 0;
    call->parseParameters(&self, &id);
    // An unknown id, or 0, leaves the handle unbound.
    if (ResourceRef* ref = peerOf(self)) ref->bind(static_cast<std::uint32_t>(id));
    return NativeResult();
}

NativeResult nativeResourceRefSetRef(CallInfo* call) {
    Instance* self = nullptr;
    std::int32_t other = 0;
    call->parseParameters(&self, &other);
    ResourceRef* ref = peerOf(self);
    if (!ref) return NativeResult();
    // Both handles end up on the same node; nothing is copied, unlike in
    // nativeResourceRefDuplicate. A source without a peer unbinds this handle, and one that is
    // unbound passes on its null node.
    if (ResourceRef* from = refOfPeer(other)) ref->set(from->node());
    else ref->release();
    return NativeResult();
}

NativeResult nativeResourceRefLoad(CallInfo* call) {
    Instance* self = nullptr;
    call->parseParameters(&self);
    ResourceRef& ref = requirePeer(self);
    // The flag has to be on the node before the fetch below, which does the loading. It is only
    // ever added here, so it stays set if the setting is later turned off.
    if (GetConfigDataInt("ground_precache") >= 1 && ref.node()) ref.node()->flags |= RIF_LOADRECURSIVE;
    if (ref.node()) ref.fetch(kUseLoadAtOnce, 1.0f, 0.0f, 0.0f);
    return NativeResult();
}

NativeResult nativeResourceRefUnload(CallInfo* call) {
    Instance* self = nullptr;
    call->parseParameters(&self);
    ResourceRef& ref = requirePeer(self);
    if (ResourceNode* node = ref.node()) {
        // Game instances are handed to the world's unload queue, while other nodes are unloaded
        // within this call.
        if (node->type == U_IGAME) gameWorld().queueUnload(ref);
        else node->unload(1);
    }
    return NativeResult();
}

NativeResult nativeResourceRefGetParentID(CallInfo* call) {
    Instance* self = nullptr;
    call->parseParameters(&self);
    return NativeResult(static_cast<std::int32_t>(requirePeer(self).getParent()));
}

NativeResult nativeResourceRefGetParent(CallInfo* call) {
    return relative(call, [](const ResourceRef& ref, ResourceRef* out) { return ref.getParent(out) != 0; });
}

NativeResult nativeResourceRefGetFirstChild(CallInfo* call) {
    return relative(call, [](const ResourceRef& ref, ResourceRef* out) { return ref.getFirstChild(out) != 0; });
}

NativeResult nativeResourceRefGetNextChild(CallInfo* call) {
    // Together with getFirstChild this lets a script walk the children: it calls this on each
    // handle it gets until the answer is null.
    return relative(call, [](const ResourceRef& ref, ResourceRef* out) { return ref.getNextChild(out) != 0; });
}

NativeResult nativeResourceRefCache(CallInfo* call) { return cacheWith(call, 0.0f); }
NativeResult nativeResourceRefPrecache(CallInfo* call) { return cacheWith(call, 1.0f); }

NativeResult nativeResourceRefMakeTexture(CallInfo* call) {
    Instance* self = nullptr;
    std::int32_t parent = 0, file = 0;
    call->parseParameters(&self, &parent, &file);
    ResourceRef* ref = peerOf(self);
    const char* name = scriptText(file);
    if (!ref) return NativeResult();
    if (!scriptPathAllowed(name, "ResourceRef.makeTexture")) {
        // A refused path also drops the handle's old node, so the script does not go on with an
        // earlier texture as if it were the new one. The failed allocation below does the same.
        ref->release();
        return NativeResult();
    }
    const char* image = name ? name : "";
    // The fixed part of the text is 22 characters and the terminator one more, so 29 leaves six
    // spare. For "a.png" the buffer is 34 bytes and the text takes 28. A longer format line needs
    // a larger number here.
    std::size_t size = strLength(image) + 29;
    auto* text = static_cast<char*>(memAlloc(static_cast<std::ptrdiff_t>(size)));
    if (!text) {
        ref->release();
        return NativeResult();
    }
    formatTextN(text, size, "sourcefile %s\r\nflags %d\r\n", image, 0);
    static const ResourceRef none;
    ResourceRef* under = refOfPeer(parent);
    // The length is measured from the finished text and includes its terminator, so the spare
    // bytes are not counted. Without a parent peer the node is made under the unbound handle.
    ResourceNode* node = createTextureNode(under ? *under : none, text, strLength(text) + 1);
    // A null node is not treated apart: the handle then simply holds none.
    ref->set(node);
    return NativeResult();
}

NativeResult nativeResourceRefDuplicate(CallInfo* call) {
    Instance* self = nullptr;
    std::int32_t source = 0;
    call->parseParameters(&self, &source);
    ResourceRef* ref = peerOf(self);
    ResourceRef* from = refOfPeer(source);
    // If either peer is missing, this handle keeps what it had, unlike in setRef, where a missing
    // source unbinds it.
    if (ref && from) ref->duplicate(*from);
    return NativeResult();
}

NativeResult nativeResourceRefScaleMesh(CallInfo* call) {
    Instance* self = nullptr;
    float x = 0.0f, y = 0.0f, z = 0.0f;
    call->parseParameters(&self, &x, &y, &z);
    ResourceRef& ref = requirePeer(self);
    // The parts and their vertex buffers are the scene's, which scales them.
    if (ref.node() && resourceRefHooks().scaleMesh) resourceRefHooks().scaleMesh(ref.node(), x, y, z);
    return NativeResult();
}
