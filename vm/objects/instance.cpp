#include "vm/objects/instance.h"

#include "vm/classes/class.h"
#include "vm/jvm.h"
#include "vm/run/operators.h"
#include "vm/run/thread.h"
#include "vm/front/tree.h"
#include "vm/vm_error.h"
#include "runtime/core/handle_kinds.h"

#include <memory>
#include <new>

Instance::Instance(JVM* jvm, std::uint8_t inlineCapacity) : fields(jvm), inlineCapacity_(inlineCapacity) {
    static std::uint32_t lastSerial = 0;  // main thread only, as every script object
    serial = ++lastSerial;
}

namespace {
constexpr std::size_t kFieldsOffset = (sizeof(Instance) + alignof(NamedValue) - 1) / alignof(NamedValue) * alignof(NamedValue);
} // namespace

std::size_t Instance::cellBytes(std::size_t inlineFields) { return kFieldsOffset + inlineFields * sizeof(NamedValue); }

NamedValue* Instance::inlineField(std::size_t i) {
    return reinterpret_cast<NamedValue*>(reinterpret_cast<unsigned char*>(this) + kFieldsOffset) + i;
}

Instance* Instance::make(JVM* jvm, std::size_t fieldCount) {
    std::size_t fit = (CellHeap::kMaxCell - kFieldsOffset) / sizeof(NamedValue);
    std::size_t capacity = fieldCount < fit ? fieldCount : fit;
    return ::new (cellAllocOrThrow(cellBytes(capacity))) Instance(jvm, static_cast<std::uint8_t>(capacity));
}

void Instance::operator delete(Instance* object, std::destroying_delete_t) noexcept {
    std::size_t bytes = cellBytes(object->inlineCapacity_);
    object->~Instance();
    cellFree(object, bytes);
}

// Deleting an object does not finalize it: the collector finalizes first (flushDeleteList), and
// at shutdown every object has been finalized before the lists are emptied.
Instance::~Instance() {
    dropElements();
    JVM::releaseStringText(this);
    delete waiting;
    // The fields in the object's cell leave the table here; the table deletes the others.
    for (std::size_t i = inlineFields_; i-- > 0;) inlineField(i)->~NamedValue();
}

void Instance::dropElements() {
    if (!elements_ && !packed_) return;
    handles().remove(elementsHandle_);
    elementsHandle_ = 0;
    delete[] elements_;
    elements_ = nullptr;
    if (wide_) delete[] static_cast<std::uint64_t*>(packed_);
    else delete[] static_cast<std::uint32_t*>(packed_);
    packed_ = nullptr;
    if (NamedValue* ptr = fields.get(JVM::kArrayPtrField)) ptr->setInt(0);
}

void Instance::publishElements(void* storage) {
    if (elementsHandle_) handles().remove(elementsHandle_);
    elementsHandle_ = handles().add(storage, kHandleVmElements);
    if (!elementsHandle_) vmErrorf("Instance::initialize: no handle left for the elements of a new array (%u handles live)", handles().liveCount());
    if (NamedValue* ptr = fields.get(JVM::kArrayPtrField)) ptr->setInt(static_cast<std::int32_t>(elementsHandle_));
}

void Instance::unpack() {
    if (!packed_) return;
    NamedValue* boxed = new (std::nothrow) NamedValue[static_cast<std::size_t>(length_)];
    if (!boxed) vmErrorf("Instance::unpack: no memory for the %d elements of an array", length_);
    TypeRef type(elementType_);
    for (int i = 0; i < length_; ++i) {
        boxed[i].type = type;
        boxed[i].setRaw(packedRaw(i));
    }
    if (wide_) delete[] static_cast<std::uint64_t*>(packed_);
    else delete[] static_cast<std::uint32_t*>(packed_);
    packed_ = nullptr;
    elements_ = boxed;
    publishElements(elements_);
}

void Instance::initialize(Class* klass, int length) {
    ++jvm()->createdSinceGc;
    cls = klass;
    waiting = nullptr;
    flags = 0;
    jvm()->collectable().append(this);
    // Every field exists, with its zero value, before the first initialiser runs: an initialiser
    // that reads a later field, or calls an override that does, sees 0 or null.
    bool initialisers = false;
    for (const Class::FieldSlot& slot : klass->fieldLayout()) {
        NamedValue* field = inlineFields_ < inlineCapacity_ ? ::new (inlineField(inlineFields_++)) NamedValue(slot.type, 0, slot.name)
                                                             : new NamedValue(slot.type, 0, slot.name);
        fields.addUnchecked(field);
        initialisers |= slot.init >= 0;
    }
    Thread* thread = nullptr;
    if (initialisers) {
        NamedValue* field = fields.first();
        for (const Class::FieldSlot& slot : klass->fieldLayout()) {
            NamedValue* at = field;
            field = VariableTable::next(field);
            if (slot.init < 0) continue;
            if (!thread) thread = new Thread(jvm(), 10, kThreadKeep, "THRD-INSTVAR-INI");
            std::unique_ptr<Value> result(thread->evaluate(slot.declaring, (*slot.declaring->trees)[static_cast<std::size_t>(slot.init)], this));
            if (result) jvm()->operators()->assign(at, result.get());
        }
    }
    if (klass->isArray()) {
        isArrayClass_ = true;
        if (length == 0) vmError("Instance::initialize: length 0 array");
        if (length < 0) vmErrorf("Instance::initialize: negative array length %d", length);
        elementType_ = klass->elementType.get();
        wide_ = elementType_[0] != 'I' && elementType_[0] != 'F';
        std::size_t n = static_cast<std::size_t>(length);
        packed_ = wide_ ? static_cast<void*>(new (std::nothrow) std::uint64_t[n]()) : static_cast<void*>(new (std::nothrow) std::uint32_t[n]());
        if (!packed_) vmErrorf("Instance::initialize: no memory for an array of %d elements", length);
        length_ = length;
        if (NamedValue* lengthField = fields.get(JVM::kArrayLengthField)) lengthField->setInt(length);
        TypeRef intType(jvm()->typeInt());
        fields.addUnchecked(new NamedValue(intType, 0, "ptr"));
        publishElements(packed_);
    }
    if (thread) {
        thread->kill();
        delete thread;
    }
}

NamedValue* Instance::getFieldByName(const char* name) {
    if (cls)
        if (NamedValue* s = cls->getStaticFieldByName(name)) return s;
    return fields.find(name);
}

void Instance::checkElement(int i) {
    if (!isArrayClass_) vmError("Instance::getArrayElement: null array ptr for variable ptr");
    if (i < 0 || i >= length_) {
        char suffix[kMessageSize];
        jvm()->positionSuffix(suffix, sizeof suffix, false);
        vmErrorf("Instance::getArrayElement: index (%d) out of bounds (%d) for variable length%s", i, length_, suffix);
    }
    if (!elements_ && !packed_) vmError("Instance::getArrayElement: null array ptr for variable ptr");
}

NamedValue* Instance::getArrayElement(int i) {
    checkElement(i);
    return &elements()[i];
}

Datum Instance::elementValue(int i) {
    checkElement(i);
    if (packed_) return Datum(TypeRef(elementType_), packedRaw(i));
    return Datum(elements_[i].type, elements_[i].raw());
}

int Instance::callMethodByName(Thread* thread, const char* name) { return thread->callMethodByName(cls, this, name); }

int Instance::callConstructor(Thread* thread, Class* klass) {
    if (!klass) return 1;
    return thread->callMethodByName(klass, this, "<init>");
}
