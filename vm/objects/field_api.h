// The field-access API of native code: reads and writes of script objects' fields and array
// elements, each checking the field's declared type. A missing field or a field of another type is
// a fatal script error naming the accessor, the object's class and the field; nothing returns after
// a failure. By name, a static variable of the object's class is found before the object's field.
#pragma once

#include "runtime/core/handles.h"

#include <cstdint>

class Instance;
class ResourceRef;

std::int32_t vm_get_int_field(Instance* object, const char* name);
void vm_set_int_field(Instance* object, const char* name, std::int32_t value);
float vm_get_float_field(Instance* object, const char* name);
void vm_set_float_field(Instance* object, const char* name, float value);
Instance* vm_get_instance_field(Instance* object, const char* name, const char* classDescriptor);
// 0 no such field; 3 there is one and descriptor is null; 1 it fits descriptor, 2 it does not.
int vm_check_field(Instance* object, const char* name, const char* descriptor);
std::int32_t vm_get_int_field_at(Instance* object, int index);
void vm_set_int_field_at(Instance* object, int index, std::int32_t value);

// The engine object whose handle the "ptr" field of the "LResourceRef;" object in the field holds,
// looked up with kind; null for a null field or a stale handle.
void* vm_get_resource_field_raw(Instance* object, const char* name, HandleKind kind);
template <class T = ResourceRef> T* vm_get_resource_field(Instance* object, const char* name) {
    return static_cast<T*>(vm_get_resource_field_raw(object, name, T::kHandleKind));
}

// The array a field declared with the array descriptor ("[F", "[I", ...) holds; null for a null field.
Instance* vm_get_array_field(Instance* object, const char* name, const char* arrayDescriptor);

Instance* vm_get_instance_array_element(Instance* array, int index);
float vm_get_float_array_element(Instance* array, int index);
void vm_set_float_array_element(Instance* array, int index, float value);
void vm_set_int_array_element(Instance* array, int index, std::int32_t value);
void vm_set_array_element(Instance* array, int index, Instance* object);
void vm_set_instance_array_field(Instance* array, int index, Instance* object);
