// Instance: a script object, array or string. Its fields are every instance field of its class and
// of all its superclasses, the root class's first; an array adds "length" (field 0) and a hidden
// "ptr" (field 1) that holds a handle of its element storage. An instance is always in exactly one
// of the VM's four instance lists (collectable, pinned, finalize queue, finalized); the collector
// owns it.
//
// Array elements are variables typed with the element descriptor, and an element's type never
// changes but for one case: '+=' of a String on a number element makes it a String. So an array
// keeps only the payloads, packed (4 bytes an element for "[I" and "[F", 8 for arrays of objects),
// with the type the array's own, and flat code reads and writes them there. Whatever asks for an
// element as a variable (getArrayElement: the walk, the field API's element pointers, natives),
// and a store the packed form cannot hold, unpacks the array once and for all into NamedValues,
// which serve everything the way elements always did.
#pragma once

#include "runtime/core/cell_heap.h"
#include "runtime/core/handles.h"
#include "vm/classes/class.h"
#include "vm/objects/value.h"

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

class Class;
class JVM;
class Thread;

inline constexpr std::uint32_t kInstanceMarked = 0x2;
inline constexpr std::uint32_t kInstanceFinalized = 0x4;
inline constexpr std::uint32_t kInstancePinned = 0x8;

// Which of the VM's instance lists an object is in.
enum class InstanceList : std::uint8_t { Collectable, Pinned, FinalizeQueue, Finalized };

class Instance : public ListLink {
public:
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;
    // A new object whose first fields (as many as fit a cell, up to fieldCount) will live in its
    // own cell, after it: objects too come and go by the hundred thousand per frame, and most have
    // few fields, so one cell instead of one per field.
    static Instance* make(JVM* jvm, std::size_t fieldCount);
    // Gives back the object's cell with its fields: the cell's size depends on the object.
    static void operator delete(Instance* object, std::destroying_delete_t) noexcept;
    ~Instance() override;

    // Fills the fields (running their initialisers) and appends the object to the collectable list.
    void initialize(Class* cls, int length);

    NamedValue* getFieldByIndex(int i) { return fields.get(i); }
    NamedValue* getFieldByName(const char* name);
    NamedValue* getArrayElement(int i);
    int arrayLength() const { return length_; }
    bool isArray() const { return isArrayClass_; }
    // The element descriptor of an array ("I", "F", a class or array descriptor; the class keeps it).
    const char* elementType() const { return elementType_; }
    // Packed elements: null for other objects and for an array unpacked or finalized.
    bool isPacked() const { return packed_ != nullptr; }
    std::uint64_t packedRaw(int i) const {
        return wide_ ? static_cast<const std::uint64_t*>(packed_)[i] : static_cast<const std::uint32_t*>(packed_)[i];
    }
    void setPackedRaw(int i, std::uint64_t raw) {
        if (wide_) static_cast<std::uint64_t*>(packed_)[i] = raw;
        else static_cast<std::uint32_t*>(packed_)[i] = static_cast<std::uint32_t>(raw);
    }
    // Element i's type and payload, with getArrayElement's checks, packed or not; unpacks nothing.
    Datum elementValue(int i);
    // getArrayElement's checks of an index alone.
    void checkElement(int i);
    // Unpacks a packed array into its NamedValues (nothing for any other object).
    void unpack();

    int callMethodByName(Thread* thread, const char* name);
    int callConstructor(Thread* thread, Class* cls);

    // Collector and monitors (collector.cpp, monitor.cpp).
    void pin();
    void unpin();
    void finalize(int mode);
    void runFinalize();
    void wait(Thread* thread);
    void notifyOne();
    void notifyAll();
    void notify(Thread* thread);
    int waitingCount() const;

    JVM* jvm() const { return fields.jvm(); }

    VariableTable fields;
    Class* cls = nullptr;
    std::vector<Thread*>* waiting = nullptr;
    std::uint32_t flags = 0;
    // A number of the object's own for texts that name it (Object.toString): never its address.
    std::uint32_t serial = 0;
    // Holds from engine code (JVM::retainRoot): while above 0 the object is a collector root.
    int engineRefs = 0;
    InstanceList list = InstanceList::Collectable;

private:
    // Beside list, so that the small members share a word (every object has them).
    bool isArrayClass_ = false;
    // Fields constructed in the object's own cell (see make).
    std::uint8_t inlineFields_ = 0;
    std::uint8_t inlineCapacity_ = 0;

    Instance(JVM* jvm, std::uint8_t inlineCapacity);
    static std::size_t cellBytes(std::size_t inlineFields);
    NamedValue* inlineField(std::size_t i);

public:
    // Moves the object to the end of one of the VM's lists.
    void moveTo(InstanceList to);
    // The element vector as variables, unpacked on the first ask (null for other objects and
    // finalized arrays), and without unpacking (null while packed).
    NamedValue* elements() {
        if (packed_) unpack();
        return elements_;
    }
    NamedValue* unpackedElements() const { return elements_; }

private:
    friend class JVM;
    void dropElements();

    // Gives the element storage a handle and "ptr" that handle.
    void publishElements(void* storage);

    NamedValue* elements_ = nullptr;
    void* packed_ = nullptr;
    const char* elementType_ = nullptr;
    int length_ = 0;
    Handle elementsHandle_ = 0;
    bool wide_ = false;
    // A String's bound text and the handle its "ptr" field got for it, so that reading the text
    // does not go through the handle table while the field still holds that handle.
    const char* text_ = nullptr;
    Handle textHandle_ = 0;
};

// The type a call by name selects a method for: an object's own class, else the value's type.
inline const char* callTypeOf(const Datum* v) {
    Instance* object = v->type.isReference() ? v->asObject() : nullptr;
    return object && object->cls ? object->cls->getName() : v->type.get();
}
