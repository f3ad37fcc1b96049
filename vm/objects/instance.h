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
#include "vm/objects/object_list.h"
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
// Some thread waited on the object: the VM keeps its waiting threads (JVM::waitersOf).
inline constexpr std::uint32_t kInstanceWaitedOn = 0x10;
// In the collectable list when shutdown began finalizing it, and not finalized by it yet.
inline constexpr std::uint32_t kInstanceShutdownPending = 0x20;
// Held by engine code (JVM::retainRoot): a collector root while the VM counts holds on it.
inline constexpr std::uint32_t kInstanceEngineHeld = 0x40;
// A String whose text's entry lives in its own cell (StringBuffer::placeAt).
inline constexpr std::uint32_t kInstanceOwnText = 0x80;

// Which of the VM's instance lists an object is in.
enum class InstanceList : std::uint8_t { Collectable, Pinned, FinalizeQueue, Finalized };

// An object's fields: the variables of its class's layout (and an array's hidden "ptr"), side by
// side in one block, in the object's own cell when they fit. A field's index is its place there.
// A String made for a text keeps its one field, the int "ptr", in the object itself and makes the
// variable only when something asks for it as one (most Strings are never asked): until then the
// table holds its owner instead of a block.
class [[gnu::packed, gnu::aligned(4)]] FieldTable {
public:
    FieldTable() : items_(nullptr) {}
    int count() const { return static_cast<int>(count_); }
    // The field at index, null for an index out of range.
    NamedValue* get(int index) const { return index >= 0 && index < made() ? &items_[index] : make(index); }
    NamedValue* indexed(int index) const { return get(index); }
    NamedValue* find(const char* name) const;
    int indexOf(const char* name) const;
    // The fields as variables once they are made; a walk over every field that has no need of
    // the ones not yet made (the collector's) goes to made() and takes them with at().
    int made() const { return deferred_ ? 0 : static_cast<int>(count_); }
    NamedValue* at(int index) const { return &items_[index]; }
    bool deferred() const { return deferred_; }

private:
    friend class Instance;
    // Makes the deferred fields; index's or null.
    NamedValue* make(int index) const;
    union {
        NamedValue* items_;
        // While deferred.
        Instance* owner_;
    };
    // Twelve bytes with the count: the table is in every object.
    std::uint32_t count_ : 31 = 0;
    std::uint32_t deferred_ : 1 = 0;
};

class Instance : public ObjectLink {
public:
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;
    // A new object whose fields (fieldCount of them, when that many fit a cell) will live in its
    // own cell, after it: objects too come and go by the hundred thousand per frame, and most have
    // few fields, so one cell instead of one per field. An array has one field more than its
    // class's layout, the hidden "ptr".
    static Instance* make(JVM* jvm, std::size_t fieldCount);
    // A new String of cls, a class whose one field is its int "ptr" (without an initialiser),
    // with that field deferred; null for a class of another layout.
    static Instance* makeString(Class* cls);
    // The same in a cell that will hold the entry of its text too, of length bytes (the text
    // table places it there); null when that cell would be too large.
    static Instance* makeStringInCell(Class* cls, std::size_t length);
    // Gives back the object's cell with its fields: the cell's size depends on the object.
    static void operator delete(Instance* object, std::destroying_delete_t) noexcept;
    ~Instance();

    // Fills the fields (running their initialisers) and appends the object to the collectable list.
    void initialize(Class* cls, int length);

    NamedValue* getFieldByIndex(int i) { return fields.get(i); }
    NamedValue* getFieldByName(const char* name);
    NamedValue* getArrayElement(int i);
    int arrayLength() const { return isArrayClass_ ? array_.length : 0; }
    bool isArray() const { return isArrayClass_; }
    // The element descriptor of an array ("I", "F", a class or array descriptor; the class keeps it).
    // Inline: flat code asks for it at every packed element it reads or writes.
    const char* elementType() const { return isArrayClass_ ? cls->elementType.get() : nullptr; }
    // Packed elements: false for other objects and for an array unpacked or finalized.
    bool isPacked() const { return layout_ <= kPackedWide; }
    std::uint64_t packedRaw(int i) const {
        return layout_ == kPackedWide ? static_cast<const std::uint64_t*>(array_.storage)[i] : static_cast<const std::uint32_t*>(array_.storage)[i];
    }
    void setPackedRaw(int i, std::uint64_t raw) {
        if (layout_ == kPackedWide) static_cast<std::uint64_t*>(array_.storage)[i] = raw;
        else static_cast<std::uint32_t*>(array_.storage)[i] = static_cast<std::uint32_t>(raw);
    }
    // Element i's type and payload, with getArrayElement's checks, packed or not; unpacks nothing.
    Datum elementValue(int i);
    // getArrayElement's checks of an index alone.
    void checkElement(int i);
    // Unpacks a packed array into its NamedValues (nothing for any other object).
    void unpack();
    // The int "ptr" field's value, without making a deferred field; false when there is no int
    // field there.
    bool readNativePtr(std::int32_t* value) const;
    // A String's text while its "ptr" is still deferred, without a call; null otherwise (then
    // JVM::stringText knows).
    const char* deferredText() const { return fields.deferred() ? boundText() : nullptr; }
    // A dead String may go without being finalized: its text is in its cell, its field was never
    // made, and the VM keeps nothing beside it for it; it does when its text is bound to it and
    // held by nothing else (StringBuffer::heldOnce, in the cell's next line).
    bool mayGoAtOnce() const {
        constexpr std::uint32_t kKept = kInstanceFinalized | kInstancePinned | kInstanceWaitedOn | kInstanceEngineHeld | kInstanceShutdownPending;
        return (flags & (kInstanceOwnText | kKept)) == kInstanceOwnText && fields.deferred() && string_.handle;
    }
    // A String's bound text, whether its field is made or not; null once released.
    const char* boundText() const {
        if (!(flags & kInstanceOwnText)) return string_.text;
        return string_.handle ? reinterpret_cast<const char*>(this) + StringBuffer::kCellEntryOffset + offsetof(StringBuffer::Entry, text) : nullptr;
    }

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
    // The threads waiting on the object, in the order they began to wait (a notified one null);
    // null while no thread ever waited on it.
    const std::vector<Thread*>* waiters() const;

    JVM* jvm() const { return cls ? cls->jvm : nullptr; }
    // About the bytes the object takes with its fields, elements and text: what an allocation
    // debt counts (JVM::noteAllocation).
    std::size_t footprint() const;

    // The object after this one in its list, or null at its end.
    Instance* nextInList() const { return next_ && next_->next_ ? static_cast<Instance*>(next_) : nullptr; }

    // Laid out so that an object without fields takes 64 bytes.
    FieldTable fields;
    // A number of the object's own for texts that name it (Object.toString): never its address.
    std::uint32_t serial = 0;
    Class* cls = nullptr;
    std::uint32_t flags = 0;
    InstanceList list = InstanceList::Collectable;

private:
    // Beside list, so that the small members share a word (every object has them).
    bool isArrayClass_ = false;
    // The fields that fit the object's own cell (see make).
    std::uint8_t inlineCapacity_ = 0;
    // What an array's storage holds: payloads of 4 bytes (numbers), of 8 (objects), the elements
    // unpacked into variables, or nothing (any other object, and an array whose elements went),
    // so that one test tells a packed array from everything else.
    static constexpr std::uint8_t kPacked = 0, kPackedWide = 1, kUnpacked = 2, kNoStorage = 3;
    std::uint8_t layout_ = kNoStorage;

    explicit Instance(std::uint8_t inlineCapacity);
    static std::size_t cellBytes(std::size_t inlineFields);
    static Instance* makeStringAt(void* cell, Class* cls);
    std::size_t ownCellBytes() const;
    NamedValue* inlineField(std::size_t i);

public:
    // Moves the object to the end of one of the VM's lists.
    void moveTo(InstanceList to);
    // The element vector as variables, unpacked on the first ask (null for other objects and
    // finalized arrays), and without unpacking (null while packed).
    NamedValue* elements() {
        if (isPacked()) unpack();
        return unpackedElements();
    }
    NamedValue* unpackedElements() const { return layout_ == kUnpacked ? static_cast<NamedValue*>(array_.storage) : nullptr; }

private:
    friend class JVM;
    friend class FieldTable;
    void makeDeferredFields();
    void dropElements();
    void freePacked();

    // Gives the element storage a handle and "ptr" that handle.
    void publishElements(void* storage);

    // An array's elements (packed, or unpacked into variables, as layout_ says), its length and
    // the handle "ptr" holds; or, for any other object, a String's bound text and the handle its
    // "ptr" field got for it, so that reading the text does not go through the handle table while
    // the field still holds that handle. isArrayClass_ tells which. A String with its own text
    // (kInstanceOwnText) has its text's entry here instead, the handle where the entry of a text
    // elsewhere keeps its String.
    struct ArrayPart {
        void* storage;
        std::int32_t length;
        Handle handle;
    };
    struct StringPart {
        const char* text;
        Handle handle;
        // An own text's slot hash, the text table's (StringBuffer::Entry::cell).
        std::uint32_t textHash;
    };
    union {
        ArrayPart array_;
        StringPart string_;
    };
};

inline Instance* ObjectList::first() const { return isEmpty() ? nullptr : static_cast<Instance*>(head_.next_); }
inline Instance* ObjectList::last() const { return isEmpty() ? nullptr : static_cast<Instance*>(tail_.prev_); }

// The type a call by name selects a method for: an object's own class, else the value's type.
inline const char* callTypeOf(const Datum* v) {
    Instance* object = v->type.isReference() ? v->asObject() : nullptr;
    return object && object->cls ? object->cls->getName() : v->type.get();
}
