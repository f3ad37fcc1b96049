// Strings: immutable String objects bound one-to-one to texts of the text table. A String's "ptr"
// field holds a handle of its interned text; the text lives while the String does (plus whatever
// other references the table counts).
#include "vm/classes/class.h"
#include "vm/objects/instance.h"
#include "vm/jvm.h"
#include "vm/native.h"
#include "vm/vm_error.h"
#include "runtime/core/handle_kinds.h"

#include <cstring>

void JVM::textTooLong(std::size_t length) const {
    char suffix[kMessageSize];
    positionSuffix(suffix, sizeof suffix, false);
    vmErrorf("JVM::newString: a text of %d bytes is longer than a String may be (%d bytes)%s", length, kMaxTextLength, suffix);
}

Instance* JVM::newString(const char* text) { return text ? newString(text, std::strlen(text)) : nullptr; }

Instance* JVM::newString(const char* text, std::size_t length) {
    checkTextLength(length);
    Class* stringClass = stringClass_ ? stringClass_ : findClass("LString;");
    if (!stringClass) vmError("JVM::newString: class \"LString;\" is not loaded");
    std::uint64_t hash;
    const char* interned = texts_.lookUp(text, length, &hash);
    if (Instance* bound = StringBuffer::boundInstance(interned)) {
        StringBuffer::release(interned);
        return bound;
    }
    // A new text goes in the cell of its String, where it fits.
    Instance* string = interned ? nullptr : Instance::makeStringInCell(stringClass, length);
    if (string) {
        interned = texts_.placeAt(string, text, length, hash);
        noteAllocation(string->footprint());
    } else {
        if (!interned) interned = texts_.add(text, length);
        string = Instance::makeString(stringClass);
        noteAllocation(length + sizeof(void*));
    }
    NamedValue* ptr = nullptr;
    if (!string) {
        string = stringClass->newInstance();
        ptr = string->fields.get(kNativePtrField);
        if (!ptr || ptr->type.get() != typeI_) {
            StringBuffer::release(interned);
            vmError("JVM::newString: class \"LString;\" has no int field \"ptr\"");
        }
    }
    Handle handle = handles().add(const_cast<char*>(interned), kHandleVmText);
    // Without a handle the String would read as null: the script stops instead.
    if (!handle) {
        if (string->flags & kInstanceOwnText) StringBuffer::bindInstance(interned, nullptr);
        StringBuffer::release(interned);
        vmErrorf("JVM::newString: no handle left for the text of a new String (%u handles live)", handles().liveCount());
    }
    if (ptr) ptr->setInt(static_cast<std::int32_t>(handle));
    string->string_.handle = handle;
    // A text placed in its String's cell is bound to it already.
    if (string->flags & kInstanceOwnText) return string;
    string->string_.text = interned;
    StringBuffer::bindInstance(interned, string);
    return string;
}

Value* JVM::newStringInstance(const char* text) {
    TypeRef type;
    type.set(this, "LString;");
    return new Value(type, Value::rawOf(newString(text)));
}

const char* JVM::peerText(Handle peer) { return static_cast<const char*>(handles().getRaw(peer, kHandleVmText)); }

const char* JVM::stringText(Instance* string) {
    if (!string) return nullptr;
    if (string->fields.deferred()) return string->deferredText();
    NamedValue* ptr = string->fields.get(kNativePtrField);
    if (!ptr || ptr->type.first() != 'I') return nullptr;
    Handle handle = static_cast<Handle>(ptr->asInt());
    if (!string->isArrayClass_ && handle == string->string_.handle)
        if (const char* text = string->boundText()) return text;
    return peerText(handle);
}

// Every text a String's handle names is one of the text table's.
std::size_t JVM::stringLength(Instance* string) { return StringBuffer::lengthOf(stringText(string)); }

// Unbinds a String from its text and drops its reference; nothing for other objects or a String
// already released.
void JVM::releaseStringText(Instance* string) {
    const char* text = stringText(string);
    if (!text || StringBuffer::boundInstance(text) != string) return;
    if (string->fields.deferred()) {
        handles().remove(string->string_.handle);
    } else {
        NamedValue* ptr = string->fields.get(kNativePtrField);
        handles().remove(static_cast<Handle>(ptr->asInt()));
        ptr->setInt(0);
    }
    if (!(string->flags & kInstanceOwnText)) string->string_.text = nullptr;
    string->string_.handle = 0;
    StringBuffer::bindInstance(text, nullptr);
    StringBuffer::release(text);
}

NativeResult JVM::nativeStringFinalize(CallInfo* call) {
    Instance* self = nullptr;
    call->parseParameters(&self);
    releaseStringText(self);
    return NativeResult();
}
