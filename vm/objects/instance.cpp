/*
 * Creates, fills, measures and destroys script objects, arrays and Strings, each in one heap cell
 * that may also hold its fields or its text. An ordinary object or array is taken from make and
 * becomes usable in initialize, which builds the fields, runs their initialisers and gives an
 * array packed storage. Strings skip initialize: they start with a deferred field that shares its
 * memory with a pointer to the owner. Element access goes through checkElement, then either reads
 * the packed payload or unpacks the array for good. Deletion measures the cell first, because the
 * destructor ends the state that the size is worked out from.
 */
#include "vm/objects/instance.h"

#include "vm/classes/class.h"
#include "vm/jvm.h"
#include "vm/run/operators.h"
#include "vm/run/thread.h"
#include "vm/front/tree.h"
#include "vm/vm_error.h"
#include "runtime/core/handle_kinds.h"

#include <cstring>
#include <memory>
#include <new>

// The union starts as a zeroed array part. publishElements relies on the zero handle to know that
// there is no earlier handle to remove.
Instance::Instance(std::uint8_t inlineCapacity) : inlineCapacity_(inlineCapacity), array_() {
    static std::uint32_t lastSerial = 0;  // main thread only, as every script object
    serial = ++lastSerial;
}


NamedValue* FieldTable::find(const char* name) const {
    int i = indexOf(name);
    return i >= 0 ? &items_[i] : nullptr;
}

int FieldTable::indexOf(const char* name) const {
    if (!name) return -1;
    // While deferred, items_ really holds the owner's address, so the variable must be made before
    // the loop reads any name. Even a search that finds nothing makes it.
    if (deferred()) make(0);
    for (int i = 0; i < count(); ++i)
        if (items_[i].name && std::strcmp(items_[i].name, name) == 0) return i;
    return -1;
}

NamedValue* FieldTable::make(int index) const {
    // FieldTable::get also lands here for an index out of range in a table already made, hence the
    // null for a table that is not deferred.
    if (!deferred() || index < 0 || index >= count()) return nullptr;
    owner_->makeDeferredFields();
    return &items_[index];
}

namespace {
// A String's text in the text table, as a debt counts it (short texts are the common case).
constexpr std::size_t kTextFootprint = 32;
// Rounds the object's size up to the alignment of NamedValue: with 64 bytes and an alignment of 8,
// (64 + 7) / 8 * 8 = 64, so the fields follow directly.
constexpr std::size_t kFieldsOffset = (sizeof(Instance) + alignof(NamedValue) - 1) / alignof(NamedValue) * alignof(NamedValue);
} // namespace

static_assert(sizeof(Instance) == 64, "an object without fields takes one cell of 64 bytes");

std::size_t Instance::cellBytes(std::size_t inlineFields) { return kFieldsOffset + inlineFields * sizeof(NamedValue); }

NamedValue* Instance::inlineField(std::size_t i) {
    return reinterpret_cast<NamedValue*>(reinterpret_cast<unsigned char*>(this) + kFieldsOffset) + i;
}

std::size_t Instance::footprint() const {
    bool own = flags & kInstanceOwnText;
    std::size_t bytes = own ? ownCellBytes() : cellBytes(inlineCapacity_);
    // More fields than the cell has room for means they are all in a separate block. A deferred
    // String has made() 0 and adds nothing; once its field is made, 1 > 0 adds one NamedValue.
    if (fields.made() > inlineCapacity_) bytes += static_cast<std::size_t>(fields.made()) * sizeof(NamedValue);
    // An own text is already part of ownCellBytes, so only a text kept elsewhere adds the flat
    // estimate.
    if (!isArrayClass_) return bytes + (!own && string_.text ? kTextFootprint : 0);
    std::size_t n = static_cast<std::size_t>(array_.length);
    switch (layout_) {
    case kPacked:
        return bytes + n * sizeof(std::uint32_t);
    case kPackedWide:
        return bytes + n * sizeof(std::uint64_t);
    case kUnpacked:
        return bytes + n * sizeof(NamedValue);
    default:
        return bytes;
    }
}

// The result has no class and is in no list until initialize runs. For an array, fieldCount must
// include the hidden "ptr", or the fields will not fit the cell and go to a separate block.
Instance* Instance::make(JVM*, std::size_t fieldCount) {
    // More fields than fit a cell go in a block of their own, all of them.
    std::size_t fit = (CellHeap::kMaxCell - kFieldsOffset) / sizeof(NamedValue);
    std::size_t capacity = fieldCount <= fit ? fieldCount : 0;
    return ::new (cellAllocOrThrow(cellBytes(capacity))) Instance(static_cast<std::uint8_t>(capacity));
}

namespace {
// The type is compared by address, not by text. The class is linked before its layout is read.
bool isStringLayout(Class* klass) {
    if (!klass->isLinked()) klass->link();
    const std::vector<Class::FieldSlot>& layout = klass->fieldLayout();
    return !klass->isArray() && layout.size() == 1 && layout[0].init < 0 && layout[0].type.get() == klass->jvm->typeInt();
}
} // namespace

// Does for a String what initialize does for other objects. Count 1 with the deferred bit set
// gives count() 1 but made() 0, and owner_ lets the table find its way back to the object.
Instance* Instance::makeStringAt(void* cell, Class* klass) {
    Instance* string = ::new (cell) Instance(0);
    string->cls = klass;
    ++klass->jvm->createdSinceGc;
    klass->jvm->collectable().append(string);
    string->fields.owner_ = string;
    string->fields.count_ = 1;
    string->fields.deferred_ = 1;
    return string;
}

Instance* Instance::makeString(Class* klass) {
    if (!isStringLayout(klass)) return nullptr;
    Instance* string = makeStringAt(cellAllocOrThrow(cellBytes(0)), klass);
    klass->jvm->noteAllocation(string->footprint());
    return string;
}

Instance* Instance::makeStringInCell(Class* klass, std::size_t length) {
    std::size_t bytes = StringBuffer::cellWithText(length);
    if (bytes > CellHeap::kMaxCell || !isStringLayout(klass)) return nullptr;
    Instance* string = makeStringAt(cellAllocOrThrow(bytes), klass);
    // The text's entry overlays string_, and both sides use the same handle there. If the offsets
    // differed, placing the text would overwrite other members.
    if (reinterpret_cast<char*>(&string->string_) - reinterpret_cast<char*>(string) != static_cast<std::ptrdiff_t>(StringBuffer::kCellEntryOffset))
        vmError("Instance::makeStringInCell: a String's text part is not where the text table places its entry");
    // From here on footprint and operator delete read the text's length from the entry, so the
    // text must be placed before either is used. That is also why no allocation is noted here.
    string->flags |= kInstanceOwnText;
    return string;
}

std::size_t Instance::ownCellBytes() const {
    return StringBuffer::cellWithText(StringBuffer::lengthOf(reinterpret_cast<const char*>(this) + StringBuffer::kCellEntryOffset + offsetof(StringBuffer::Entry, text)));
}

void Instance::makeDeferredFields() {
    const std::vector<Class::FieldSlot>& layout = cls->fieldLayout();
    NamedValue* items = new NamedValue[layout.size()];
    for (std::size_t i = 0; i < layout.size(); ++i) {
        items[i].type = layout[i].type;
        items[i].name = layout[i].name;
    }
    // The field takes over the handle that readNativePtr has been answering with, so the value of
    // "ptr" does not change when it becomes a variable.
    items[JVM::kNativePtrField].setInt(static_cast<std::int32_t>(string_.handle));
    // This overwrites owner_, which shares its memory. The deferred bit must be cleared with it,
    // or the block would be taken for an Instance.
    fields.items_ = items;
    fields.deferred_ = 0;
    jvm()->noteAllocation(layout.size() * sizeof(NamedValue));
}

bool Instance::readNativePtr(std::int32_t* value) const {
    if (fields.deferred()) {
        *value = static_cast<std::int32_t>(string_.handle);
        return true;
    }
    NamedValue* ptr = fields.get(JVM::kNativePtrField);
    // A class may have a field of another type at this index, and its payload must not be read as
    // a handle.
    if (!ptr || ptr->type.first() != 'I') return false;
    *value = ptr->asInt();
    return true;
}

// A String with its own text leaves its cell to the text table while the text is still listed.
void Instance::operator delete(Instance* object, std::destroying_delete_t) noexcept {
    // The flag and the size are taken before the destructor runs, since it releases the text. A
    // destroying delete must call the destructor itself.
    bool own = object->flags & kInstanceOwnText;
    std::size_t bytes = own ? object->ownCellBytes() : cellBytes(object->inlineCapacity_);
    const char* text = reinterpret_cast<const char*>(object) + StringBuffer::kCellEntryOffset + offsetof(StringBuffer::Entry, text);
    object->~Instance();
    // While the text is still listed, cellLeaves marks its entry as orphaned and returns false.
    // The cell then outlives the String, and StringBuffer::freeEntry frees it with the last
    // reference.
    if (own && !StringBuffer::cellLeaves(text)) return;
    cellFree(object, bytes);
}

// Deleting an object does not finalize it: the collector finalizes first (flushDeleteList), and
// at shutdown every object has been finalized before the lists are emptied.
Instance::~Instance() {
    if (flags & kInstanceEngineHeld) jvm()->forgetRoot(this);
    // Must come before the fields are destroyed, because it writes 0 to the "ptr" field.
    dropElements();
    JVM::releaseStringText(this);
    if (flags & kInstanceWaitedOn) jvm()->dropWaiters(this);
    if (fields.deferred()) {
    } else if (fields.items_ == inlineField(0)) {
        // Inline fields were built by placement new, so each is destroyed by hand and their memory
        // goes with the cell. Deferred fields are tested for first, as items_ is then no block to
        // free.
        for (int i = fields.count(); i-- > 0;) fields.items_[i].~NamedValue();
    } else {
        delete[] fields.items_;
    }
}

// Call only while packed: layout_ decides the element type that delete[] needs. It is left at
// kNoStorage, so unpack sets the new layout afterwards.
void Instance::freePacked() {
    if (layout_ == kPackedWide) delete[] static_cast<std::uint64_t*>(array_.storage);
    else delete[] static_cast<std::uint32_t*>(array_.storage);
    array_.storage = nullptr;
    layout_ = kNoStorage;
}

// A second call does nothing. The length stays as it was, so a later access with a valid index
// fails on the missing storage instead.
void Instance::dropElements() {
    if (!isArrayClass_ || layout_ == kNoStorage) return;
    handles().remove(array_.handle);
    array_.handle = 0;
    if (layout_ == kUnpacked) {
        delete[] static_cast<NamedValue*>(array_.storage);
        array_.storage = nullptr;
        layout_ = kNoStorage;
    } else {
        freePacked();
    }
    if (NamedValue* ptr = fields.get(JVM::kArrayPtrField)) ptr->setInt(0);
}

void Instance::publishElements(void* storage) {
    // Unpacking moves the elements, so the old handle is dropped and "ptr" gets a new one. A
    // handle read earlier must be read again.
    if (array_.handle) handles().remove(array_.handle);
    array_.handle = handles().add(storage, kHandleVmElements);
    if (!array_.handle) vmErrorf("Instance::initialize: no handle left for the elements of a new array (%u handles live)", handles().liveCount());
    if (NamedValue* ptr = fields.get(JVM::kArrayPtrField)) ptr->setInt(static_cast<std::int32_t>(array_.handle));
}

void Instance::unpack() {
    if (!isPacked()) return;
    int length = array_.length;
    // The new block is filled before the packed one is freed, since packedRaw reads from the old
    // storage according to layout_.
    NamedValue* boxed = new (std::nothrow) NamedValue[static_cast<std::size_t>(length)];
    if (!boxed) vmErrorf("Instance::unpack: no memory for the %d elements of an array", length);
    TypeRef type(elementType());
    for (int i = 0; i < length; ++i) {
        boxed[i].type = type;
        boxed[i].setRaw(packedRaw(i));
    }
    freePacked();
    array_.storage = boxed;
    layout_ = kUnpacked;
    jvm()->noteAllocation(static_cast<std::size_t>(length) * sizeof(NamedValue));
    publishElements(boxed);
}

void Instance::initialize(Class* klass, int length) {
    cls = klass;
    ++jvm()->createdSinceGc;
    flags = 0;
    jvm()->collectable().append(this);
    // Every field exists, with its zero value, before the first initialiser runs: an initialiser
    // that reads a later field, or calls an override that does, sees 0 or null.
    const std::vector<Class::FieldSlot>& layout = klass->fieldLayout();
    std::size_t count = layout.size() + (klass->isArray() ? 1 : 0);
    // A block is used whenever the cell is too small: an array with one layout field needs 2, so a
    // capacity of 1 sends both to the block.
    NamedValue* items = count <= inlineCapacity_ ? inlineField(0) : new NamedValue[count];
    bool initialisers = false;
    for (std::size_t i = 0; i < layout.size(); ++i) {
        const Class::FieldSlot& slot = layout[i];
        // The cell's memory is raw and needs construction, while new[] has already constructed the
        // variables of a block.
        if (items == inlineField(0)) {
            ::new (&items[i]) NamedValue(slot.type, 0, slot.name);
        } else {
            items[i].type = slot.type;
            items[i].name = slot.name;
        }
        initialisers |= slot.init >= 0;
    }
    fields.items_ = items;
    // An array's hidden "ptr" is not counted yet: its variable is built only after the
    // initialisers have run.
    fields.count_ = static_cast<std::uint32_t>(layout.size()) & 0x7FFFFFFF;
    Thread* thread = nullptr;
    if (initialisers) {
        for (std::size_t i = 0; i < layout.size(); ++i) {
            const Class::FieldSlot& slot = layout[i];
            NamedValue* at = &items[i];
            if (slot.init < 0) continue;
            if (!thread) thread = new Thread(jvm(), 10, kThreadKeep, "THRD-INSTVAR-INI");
            // slot.init is an index into the trees of the class that declares the field, which for
            // an inherited field is not klass. A null result leaves the zero value.
            std::unique_ptr<Value> result(thread->evaluate(slot.declaring, (*slot.declaring->trees)[static_cast<std::size_t>(slot.init)], this));
            if (result) jvm()->operators()->assign(at, result.get());
        }
    }
    if (klass->isArray()) {
        isArrayClass_ = true;
        if (length == 0) vmError("Instance::initialize: length 0 array");
        if (length < 0) vmErrorf("Instance::initialize: negative array length %d", length);
        const char* element = klass->elementType.get();
        // Only "I" and "F" elements take 4 bytes; all others take 8. Ten elements of "[F" need 40
        // bytes, ten references 80. Both forms start zeroed.
        const bool wide = element[0] != 'I' && element[0] != 'F';
        std::size_t n = static_cast<std::size_t>(length);
        void* packed = wide ? static_cast<void*>(new (std::nothrow) std::uint64_t[n]()) : static_cast<void*>(new (std::nothrow) std::uint32_t[n]());
        if (!packed) vmErrorf("Instance::initialize: no memory for an array of %d elements", length);
        array_.storage = packed;
        layout_ = wide ? kPackedWide : kPacked;
        array_.length = length;
        if (NamedValue* lengthField = fields.get(JVM::kArrayLengthField)) lengthField->setInt(length);
        std::size_t ptr = layout.size();
        TypeRef intType(jvm()->typeInt());
        if (items == inlineField(0)) {
            ::new (&items[ptr]) NamedValue(intType, 0, "ptr");
        } else {
            items[ptr].type = intType;
            items[ptr].name = "ptr";
        }
        // The count is raised once "ptr" is built and before publishElements, which would
        // otherwise get null for that field and leave the handle unwritten.
        fields.count_ = static_cast<std::uint32_t>(count) & 0x7FFFFFFF;
        publishElements(packed);
    }
    // Noted only now, so that the elements count too: 100 elements of "[I" add 400 bytes.
    jvm()->noteAllocation(footprint());
    if (thread) {
        thread->kill();
        delete thread;
    }
}

// A static field hides an instance field of the same name.
NamedValue* Instance::getFieldByName(const char* name) {
    if (cls)
        if (NamedValue* s = cls->getStaticFieldByName(name)) return s;
    return fields.find(name);
}

// Valid indexes run from 0 to length - 1, so index 3 of a length 3 array fails. The storage test
// comes last and catches arrays whose elements were dropped.
void Instance::checkElement(int i) {
    if (!isArrayClass_) vmError("Instance::getArrayElement: null array ptr for variable ptr");
    if (i < 0 || i >= array_.length) {
        char suffix[kMessageSize];
        jvm()->positionSuffix(suffix, sizeof suffix, false);
        vmErrorf("Instance::getArrayElement: index (%d) out of bounds (%d) for variable length%s", i, array_.length, suffix);
    }
    if (layout_ == kNoStorage) vmError("Instance::getArrayElement: null array ptr for variable ptr");
}

// Handing out a pointer unpacks the array permanently. To read a value alone, elementValue keeps
// it packed.
NamedValue* Instance::getArrayElement(int i) {
    checkElement(i);
    return &elements()[i];
}

Datum Instance::elementValue(int i) {
    checkElement(i);
    if (layout_ != kUnpacked) return Datum(TypeRef(elementType()), packedRaw(i));
    // Once unpacked, the element's own type is used, as it may have become a String.
    const NamedValue& element = static_cast<NamedValue*>(array_.storage)[i];
    return Datum(element.type, element.raw());
}

int Instance::callMethodByName(Thread* thread, const char* name) { return thread->callMethodByName(cls, this, name); }

// The lookup starts at klass rather than at the object's own class, so a superclass constructor
// can be run on this object.
int Instance::callConstructor(Thread* thread, Class* klass) {
    if (!klass) return 1;
    return thread->callMethodByName(klass, this, "<init>");
}
