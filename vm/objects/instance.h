// Instance: a script object, array or string. Its fields are every instance field of its class and
// of all its superclasses, the root class's first; an array adds "length" (field 0) and a hidden
// "ptr" (field 1) that holds a handle of its element vector, whose elements are variables typed
// with the element descriptor. An instance is always in exactly one of the VM's four instance
// lists (collectable, pinned, finalize queue, finalized); the collector owns it.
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
    bool isArray() const { return elements_ != nullptr || isArrayClass_; }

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
    // The element vector (null for other objects and finalized arrays).
    NamedValue* elements() const { return elements_; }

private:
    friend class JVM;
    void dropElements();

    NamedValue* elements_ = nullptr;
    int length_ = 0;
    Handle elementsHandle_ = 0;
    // A String's bound text and the handle its "ptr" field got for it, so that reading the text
    // does not go through the handle table while the field still holds that handle.
    const char* text_ = nullptr;
    Handle textHandle_ = 0;
};

// The type a call by name selects a method for: an object's own class, else the value's type.
inline const char* callTypeOf(const Value* v) {
    Instance* object = v->type.isReference() ? v->asObject() : nullptr;
    return object && object->cls ? object->cls->getName() : v->type.get();
}
