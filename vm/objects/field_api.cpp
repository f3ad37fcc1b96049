/*
 * Finds a field or array element for native code, compares its type with the one the accessor
 * serves, and only then touches the payload. The lookup helpers stop on a null object, and the
 * lines after each check rely on vmErrorf not returning. Numbers are matched by the first letter
 * of the type, so int and float are not converted into each other; object fields are matched by
 * class and array fields by descriptor text. Element writes go to the raw slot of a packed array
 * or to the element of an unpacked one.
 */
#include "vm/objects/field_api.h"

#include "vm/classes/class.h"
#include "vm/objects/instance.h"
#include "vm/jvm.h"
#include "vm/vm_error.h"

#include <cstring>

namespace {

const char* descriptorOf(Instance* object) { return object->cls ? object->cls->getName() : ""; }

// Runs before the helpers touch the object, so the accessors built on them can use object or array
// freely afterwards.
void requireObject(Instance* object, const char* accessor) {
    if (!object) vmErrorf("%s: null object", accessor);
}

// True when a field of declared type can hold objects of the class of descriptor.
bool fieldHolds(JVM* jvm, const char* declared, const char* descriptor) {
    if (!declared || !descriptor) return false;
    Class* fieldClass = jvm->findClass(declared);
    Class* wanted = jvm->findClass(descriptor);
    // A class never matches an interface here, whatever the inheritance between them; both sides
    // have to be of the same sort.
    if (!fieldClass || !wanted || fieldClass->isInterface != wanted->isInterface) return false;
    // Asks whether the declared class inherits from the wanted one, not the reverse: a field
    // declared with a derived class is accepted where its base is wanted, so what is read from it
    // can be used as the base.
    return fieldClass->isInheritedFrom(wanted);
}

NamedValue* fieldByName(Instance* object, const char* name, const char* accessor) {
    requireObject(object, accessor);
    NamedValue* v = object->getFieldByName(name);
    // A null name is replaced by an empty one because passing null for %s is undefined.
    if (!v) vmErrorf("%s: unknown field: %s/%s", accessor, descriptorOf(object), name ? name : "");
    return v;
}

NamedValue* fieldAt(Instance* object, int index, const char* accessor) {
    requireObject(object, accessor);
    NamedValue* v = object->getFieldByIndex(index);
    if (!v) vmErrorf("%s: unknown field: %s/%d", accessor, descriptorOf(object), index);
    return v;
}

// An element's type and payload, without unpacking a packed array.
Datum elementOf(Instance* array, int index, const char* accessor) {
    requireObject(array, accessor);
    return array->elementValue(index);
}

// An element to store an object in: in place while the array is packed.
void storeObject(Instance* array, int index, Instance* object) {
    // setPackedRaw receives only the raw payload and no type, so callers must have checked that
    // the element holds objects.
    if (array->isPacked()) array->setPackedRaw(index, Datum::rawOf(object));
    else array->getArrayElement(index)->setObject(object);
}

} // namespace

std::int32_t vm_get_int_field(Instance* object, const char* name) {
    NamedValue* v = fieldByName(object, name, "vm_get_int_field");
    if (v->type.first() != 'I') vmErrorf("vm_get_int_field: %s/%s is not an integer field", descriptorOf(object), name);
    return v->asInt();
}

void vm_set_int_field(Instance* object, const char* name, std::int32_t value) {
    NamedValue* v = fieldByName(object, name, "vm_set_int_field");
    if (v->type.first() != 'I') vmErrorf("vm_set_int_field: %s/%s is not an integer field", descriptorOf(object), name);
    v->setInt(value);
}

float vm_get_float_field(Instance* object, const char* name) {
    NamedValue* v = fieldByName(object, name, "vm_get_float_field");
    if (v->type.first() != 'F') vmErrorf("vm_get_float_field: %s/%s is not a float field", descriptorOf(object), name);
    return v->asFloat();
}

void vm_set_float_field(Instance* object, const char* name, float value) {
    NamedValue* v = fieldByName(object, name, "vm_set_float_field");
    if (v->type.first() != 'F') vmErrorf("vm_set_float_field: %s/%s is not a float field", descriptorOf(object), name);
    v->setFloat(value);
}

Instance* vm_get_instance_field(Instance* object, const char* name, const char* classDescriptor) {
    NamedValue* v = fieldByName(object, name, "vm_get_instance_field");
    // Only the declared type is tested, not the class of the object held, so a null field of the
    // right type passes and gives null. A null classDescriptor fails in fieldHolds and ends in the
    // error.
    if (!v->type.isReference() || !fieldHolds(object->jvm(), v->type.get(), classDescriptor))
        vmErrorf("vm_get_instance_field: %s/%s is not a(n) '%s' field", descriptorOf(object), name, classDescriptor ? classDescriptor : "");
    return v->asObject();
}

// Lets a caller probe for a field without risking the fatal error of the accessors: a null object
// or a missing field just gives 0.
int vm_check_field(Instance* object, const char* name, const char* descriptor) {
    if (!object) return 0;
    NamedValue* v = object->getFieldByName(name);
    if (!v) return 0;
    if (!descriptor) return 3;
    if (v->type.isReference()) return fieldHolds(object->jvm(), v->type.get(), descriptor) ? 1 : 2;
    // Primitive types are compared by their first letter: an 'F' field gives 1 for "F" and 2 for
    // "I" or "LString;".
    return v->type.first() == descriptor[0] ? 1 : 2;
}

std::int32_t vm_get_int_field_at(Instance* object, int index) {
    NamedValue* v = fieldAt(object, index, "vm_get_int_field");
    if (v->type.first() != 'I') vmErrorf("vm_get_int_field: %s/%d is not an integer field", descriptorOf(object), index);
    return v->asInt();
}

void vm_set_int_field_at(Instance* object, int index, std::int32_t value) {
    NamedValue* v = fieldAt(object, index, "vm_set_int_field");
    if (v->type.first() != 'I') vmErrorf("vm_set_int_field: %s/%d is not an integer field", descriptorOf(object), index);
    v->setInt(value);
}

void* vm_get_resource_field_raw(Instance* object, const char* name, HandleKind kind) {
    Instance* ref = vm_get_instance_field(object, name, "LResourceRef;");
    // An empty field has to return here, because the indexed read below treats a null object as
    // fatal.
    if (!ref) return nullptr;
    // The handle is kept as a plain int in the script object and goes through the handle table on
    // each call, so the raw pointer is not stored on the script side.
    return handles().getRaw(static_cast<Handle>(vm_get_int_field_at(ref, JVM::kNativePtrField)), kind);
}

Instance* vm_get_array_field(Instance* object, const char* name, const char* arrayDescriptor) {
    NamedValue* v = fieldByName(object, name, "vm_get_array_field");
    const char* declared = v->type.get();
    // The descriptor must match character for character, with no class lookup: an array of a
    // derived class is refused where an array of its base is asked for.
    if (!declared || !arrayDescriptor || std::strcmp(declared, arrayDescriptor) != 0)
        vmErrorf("vm_get_array_field: %s/%s is not a(n) '%s' field", descriptorOf(object), name, arrayDescriptor ? arrayDescriptor : "");
    return v->asObject();
}

Instance* vm_get_instance_array_element(Instance* array, int index) {
    // The Datum is returned by value and serves for reading; the setters use it for the type check
    // and then write through the array.
    Datum e = elementOf(array, index, "vm_get_instance_array_element");
    if (!e.type.isReference()) vmErrorf("vm_get_instance_array_element: %s/%d is not an object element", descriptorOf(array), index);
    return e.asObject();
}

float vm_get_float_array_element(Instance* array, int index) {
    Datum e = elementOf(array, index, "vm_get_float_array_element");
    if (e.type.first() != 'F') vmErrorf("vm_get_float_array_element: %s/%d is not a float element", descriptorOf(array), index);
    return e.asFloat();
}

void vm_set_float_array_element(Instance* array, int index, float value) {
    Datum e = elementOf(array, index, "vm_set_float_array_element");
    if (e.type.first() != 'F') vmErrorf("vm_set_float_array_element: %s/%d is not a float element", descriptorOf(array), index);
    // The type test above must come first, since the packed store takes bare bits: a float written
    // to an int slot would later read as an unrelated number.
    if (array->isPacked()) array->setPackedRaw(index, Datum::rawOf(value));
    else array->getArrayElement(index)->setFloat(value);
}

void vm_set_int_array_element(Instance* array, int index, std::int32_t value) {
    Datum e = elementOf(array, index, "vm_set_int_array_element");
    if (e.type.first() != 'I') vmErrorf("vm_set_int_array_element: %s/%d is not an int element", descriptorOf(array), index);
    if (array->isPacked()) array->setPackedRaw(index, Datum::rawOf(value));
    else array->getArrayElement(index)->setInt(value);
}

// Stores without a class check, but only into an element that holds objects: an int element never
// receives an address.
void vm_set_array_element(Instance* array, int index, Instance* object) {
    Datum e = elementOf(array, index, "vm_set_array_element");
    if (!e.type.isReference()) vmErrorf("vm_set_array_element: %s/%d is not an object element", descriptorOf(array), index);
    storeObject(array, index, object);
}

// Accepts an object whose class is the element class or derives from it (or implements it).
void vm_set_instance_array_field(Instance* array, int index, Instance* object) {
    Datum e = elementOf(array, index, "vm_set_instance_array_field");
    if (!e.type.isReference()) vmErrorf("vm_set_instance_array_field: %s/%d is not an object element", descriptorOf(array), index);
    // Null has no class to test and may go into any element that holds objects.
    if (object) {
        Class* elementClass = array->jvm()->findClass(e.type.get());
        // The direction is the opposite of fieldHolds: here the object's class must convert to the
        // element class, because the value is going in. An object whose class is an interface is
        // refused by an element of a non-interface class before the cost is asked for, and any
        // cost from 0 up counts as a fit.
        bool fits = elementClass && object->cls && !(object->cls->isInterface && !elementClass->isInterface) &&
                    object->cls->ccd->isConvertable(elementClass->ccd) >= 0;
        if (!fits) vmErrorf("vm_set_instance_array_field: %s/%d is not compatible with '%s'", descriptorOf(array), index, descriptorOf(object));
    }
    storeObject(array, index, object);
}
