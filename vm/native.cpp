/*
 * Files the engine's native handlers in a hashed table and moves the arguments of a script call
 * into typed C++ variables. add stores an entry under keyOf, and find computes the same key to
 * choose a bucket before it compares texts and signature. During a call, parseParameterList steps
 * through the descriptor and the argument list together and hands each value to NativeOut::store,
 * which checks the type before writing.
 */
#include "vm/native.h"

#include "vm/jvm.h"
#include "vm/classes/signature.h"
#include "vm/objects/value.h"
#include "vm/vm_error.h"

#include <cstring>

NativeTable::~NativeTable() {
    for (NativeEntry*& head : buckets_) {
        // The head moves on before its entry is deleted, so the loop does not read freed memory.
        // Each entry gives back the two texts add interned.
        while (NativeEntry* e = head) {
            head = e->next;
            StringBuffer::release(e->classDescriptor);
            StringBuffer::release(e->methodName);
            delete e->signature;
            delete e;
        }
    }
}

// Sums the bytes of both texts, a null text counting as empty. "LMath;" gives 529 and "sqrt" 458,
// so the key is 987 and the bucket 987 & 127 = 91. Letter order does not count, so different names
// can share a key.
std::int32_t NativeTable::keyOf(const char* classDescriptor, const char* methodName) {
    std::int32_t key = 0;
    for (const char* p = classDescriptor; p && *p; ++p) key += static_cast<signed char>(*p);
    for (const char* p = methodName; p && *p; ++p) key += static_cast<signed char>(*p);
    return key;
}

void NativeTable::add(const char* classDescriptor, const char* methodName, const char* descriptor, NativeHandler handler) {
    auto* e = new NativeEntry;
    e->jvm = jvm_;
    e->handler = handler;
    e->classDescriptor = jvm_->texts().intern(classDescriptor);
    e->methodName = jvm_->texts().intern(methodName);
    e->signature = new Signature(jvm_, descriptor);
    e->key = keyOf(classDescriptor, methodName);
    // Appended, so that of two entries of the same native the first registered is found.
    NativeEntry** link = &buckets_[e->key & (kBuckets - 1)];
    while (*link) link = &(*link)->next;
    *link = e;
    ++count_;
}

NativeEntry* NativeTable::find(const char* classDescriptor, const char* methodName, const Signature& signature) const {
    std::int32_t key = keyOf(classDescriptor, methodName);
    // The mask needs a power of two, and also turns a negative key into a valid index: -1 gives
    // 127.
    for (NativeEntry* e = buckets_[key & (kBuckets - 1)]; e; e = e->next)
        if (e->key == key && std::strcmp(e->classDescriptor, classDescriptor) == 0 && std::strcmp(e->methodName, methodName) == 0 &&
            e->signature->matchesNative(signature))
            return e;
    return nullptr;
}

// The type is checked even when the out address is null; then nothing is written.
bool NativeOut::store(const Value& value) const {
    char t = value.type.first();
    switch (kind_) {
    case Kind::Int:
        // A null object of a Native class arrives as a null reference: its peer is 0.
        if ((t == 'L' || t == '[') && !value.asObject()) {
            if (int_) *int_ = 0;
            return true;
        }
        if (t != 'I') return false;
        if (int_) *int_ = value.asInt();
        return true;
    case Kind::Float:
        if (t != 'F') return false;
        if (float_) *float_ = value.asFloat();
        return true;
    case Kind::Object:
        if (t != 'L' && t != '[') return false;
        if (object_) *object_ = value.asObject();
        return true;
    }
    return false;
}

Value* CallInfo::receiver() const {
    ListLink* last = arguments ? arguments->first() : nullptr;
    if (!last) return nullptr;
    while (last->next()) last = last->next();
    return static_cast<Value*>(last);
}

// The receiver takes one link, so three links mean two arguments. An empty list gives 0, not -1.
int CallInfo::argumentCount() const {
    int n = 0;
    for (ListLink* l = arguments ? arguments->first() : nullptr; l; l = l->next()) ++n;
    return n > 0 ? n - 1 : 0;
}

Value* CallInfo::argument(int i) const {
    int n = argumentCount();
    if (i < 0 || i >= n) return nullptr;
    ListLink* l = arguments->first();
    // Declaration order runs against list order: of three arguments, index 0 lies two steps from
    // the head and index 2 is the head itself.
    for (int k = 0; k < n - 1 - i; ++k) l = l->next();
    return static_cast<Value*>(l);
}

// Walks the signature's parameters from the first, taking the list from its end (the receiver)
// towards its head. A parameter descriptor letter decides what is read; the out's kind must agree
// with the value that arrived.
void CallInfo::parseParameterList(Instance** thisOut, const NativeOut* outs, int count) {
    Value* self = receiver();
    if (thisOut) *thisOut = self && self->type.isReference() ? self->asObject() : nullptr;
    // Without a signature no parameter is read and only the receiver is set.
    const char* p = entry && entry->signature ? entry->signature->descriptor() : "()";
    if (*p == '(') ++p;
    ListLink* element = self;
    int used = 0;
    for (; *p && *p != ')'; ++p) {
        element = element ? element->prev() : nullptr;
        if (!element) vmError("CallInfo.parseParameters: not enought parameters passed to native function");
        switch (*p) {
        case 'F':
        case 'I':
            break;
        case 'L': {
            const char* end = std::strchr(p, ';');
            if (!end) vmError("CallInfo.parseParameters: unknown type in signature");
            // Stops on the semicolon, so that the loop's own step lands on the next parameter.
            p = end;
            break;
        }
        case '[':
            ++p;
            if (*p == 'L') {
                const char* end = std::strchr(p, ';');
                if (!end) vmError("CallInfo.parseParameters: unknown type in signature");
                p = end;
            } else if (*p != 'I' && *p != 'F') {
                vmError("CallInfo.parseParameters: unknown type in signature");
            }
            break;
        default:
            vmError("CallInfo.parseParameters: unknown type in signature");
        }
        // Parameters beyond count must still be present but are not stored. An out beyond the last
        // parameter keeps its caller's initial value.
        if (used < count) {
            if (!outs[used].store(*static_cast<Value*>(element)))
                vmErrorf("CallInfo.parseParameters: parameter %d passed as %s does not fit its variable", used + 1,
                         static_cast<Value*>(element)->type.get());
        }
        ++used;
    }
}
