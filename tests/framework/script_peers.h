// What ResourceRef.deleteNative does, for tests whose script classes free their handles' peers:
// the receiver's "ptr" names a heap ResourceRef by handle; it is released and freed, and "ptr"
// becomes 0. A stale or foreign handle frees nothing.
#pragma once

#include "resources/resource_ref.h"
#include "runtime/core/handles.h"
#include "vm/jvm.h"
#include "vm/native.h"
#include "vm/objects/field_api.h"

inline NativeResult freeScriptPeer(CallInfo* call) {
    Instance* self = nullptr;
    call->parseParameters(&self);
    auto handle = static_cast<Handle>(vm_get_int_field_at(self, JVM::kNativePtrField));
    delete handles().get<ResourceRef>(handle);
    handles().remove(handle);
    vm_set_int_field_at(self, JVM::kNativePtrField, 0);
    return NativeResult();
}
