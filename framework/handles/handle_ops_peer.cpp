// The peers of handle objects: heap references known to scripts only by their handles.
#include "framework/handles/handle_ops.h"

#include "runtime/core/handles.h"
#include "vm/jvm.h"
#include "vm/objects/field_api.h"
#include "vm/vm_error.h"

ResourceRef* refOfPeer(std::int32_t peer) { return handles().get<ResourceRef>(static_cast<Handle>(peer)); }

// A null object and a field whose number finds no reference both give null.
ResourceRef* peerOf(Instance* self) {
    return self ? refOfPeer(vm_get_int_field_at(self, JVM::kNativePtrField)) : nullptr;
}

ResourceRef& requirePeer(Instance* self) {
    ResourceRef* ref = peerOf(self);
    // The dereference below relies on vmError not returning.
    if (!ref) vmError("Mighty ERROR");
    return *ref;
}

std::int32_t newPeer() {
    auto* ref = new ResourceRef;
    Handle handle = handles().add(ref, ResourceRef::kHandleKind);
    // Handle 0 means the reference was not registered, so it is freed here and the caller gets 0.
    if (!handle) delete ref;
    return static_cast<std::int32_t>(handle);
}

void deletePeer(std::int32_t peer) {
    ResourceRef* ref = refOfPeer(peer);
    if (!ref) return;
    // The number is withdrawn before the object dies, so it cannot lead to freed memory.
    handles().remove(static_cast<Handle>(peer));
    delete ref;
}
