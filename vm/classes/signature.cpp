/*
 * Checks method descriptors, splits them into interned types and scores how well a call fits a
 * method. One function measures a single type for both the checks and the parser. Parsing waits
 * until the types or their count are first asked for, so a malformed descriptor becomes a fatal
 * error there and not at construction.
 */
#include "vm/classes/signature.h"

#include "vm/classes/class.h"
#include "vm/objects/instance.h"
#include "vm/jvm.h"
#include "vm/run/thread.h"
#include "vm/vm_error.h"

#include <cstring>
#include <string>

namespace {

// The length of the value type at s: "I", "F", "L...;", "[I", "[F", "[L...;"; 0 when there is none.
std::size_t valueTypeLength(const char* s, bool allowVoid) {
    // "LCar;I" gives 5, up to and including the semicolon. Arrays have one dimension, so "[[I"
    // gives 0, as does the end of the text.
    switch (s[0]) {
    case 'I':
    case 'F':
        return 1;
    case 'V':
        return allowVoid ? 1 : 0;
    case 'L': {
        const char* end = std::strchr(s, ';');
        return end ? static_cast<std::size_t>(end - s) + 1 : 0;
    }
    case '[':
        if (s[1] == 'I' || s[1] == 'F') return 2;
        if (s[1] == 'L') {
            const char* end = std::strchr(s, ';');
            return end ? static_cast<std::size_t>(end - s) + 1 : 0;
        }
        return 0;
    default:
        return 0;
    }
}

} // namespace

bool Signature::isValueType(const char* text) {
    if (!text) return false;
    std::size_t n = valueTypeLength(text, false);
    // The type must fill the whole text: "II" measures 1 but has a character left, so it is
    // refused.
    return n > 0 && text[n] == 0;
}

bool Signature::isWellFormed(const char* text, bool allowReturn) {
    if (!text || text[0] != '(') return false;
    const char* p = text + 1;
    while (*p && *p != ')') {
        std::size_t n = valueTypeLength(p, false);
        if (!n) return false;
        p += n;
    }
    if (*p != ')') return false;
    ++p;
    if (!*p) return true;
    if (!allowReturn) return false;
    std::size_t n = valueTypeLength(p, true);
    return n > 0 && p[n] == 0;
}

Signature::Signature(JVM* jvm, const char* descriptor) : jvm_(jvm), descriptor_(jvm->texts().intern(descriptor ? descriptor : "")) {}

Signature::~Signature() {
    // A type that occurs twice was interned twice and stands in types_ twice, so each entry gives
    // back one reference.
    for (const char* t : types_) StringBuffer::release(t);
    StringBuffer::release(descriptor_);
}

void Signature::parse() {
    parsed_ = true;
    const char* p = descriptor_;
    if (*p == '(') ++p;
    std::string one;
    for (;;) {
        if (*p == ')') {
            ++p;
            if (!*p) {
                hasReturn_ = false;
                return;
            }
            // For "(ILCar;)V" types_ ends as "I", "LCar;", "V" with hasReturn_ set, which makes
            // argCount 2.
            std::size_t n = valueTypeLength(p, true);
            if (!n) vmError("Signature::buildCache: unrecognizable type");
            one.assign(p, n);
            types_.push_back(jvm_->types().intern(one.c_str()));
            hasReturn_ = true;
            return;
        }
        std::size_t n = *p ? valueTypeLength(p, false) : 0;
        if (!n) vmError("Signature::buildCache: unrecognizable type");
        one.assign(p, n);
        types_.push_back(jvm_->types().intern(one.c_str()));
        p += n;
    }
}

// A different argument count or one impossible conversion gives -1; two empty argument lists give
// 0.
int Signature::compare(Signature& call) {
    int n = argCount();
    if (call.argCount() != n) return -1;
    int sum = 0;
    for (int i = n - 1; i >= 0; --i) {
        int cost = jvm_->conversionCost(call.argType(i), argType(i));
        if (cost < 0) return -1;
        sum += cost;
    }
    return sum;
}

const char* Signature::fromStack(Thread* thread) {
    Frame* frame = thread->frame();
    Value* countValue = frame->stack.pop();
    // The count is read before its value may be deleted.
    int count = countValue->asInt();
    if (countValue->kind() == 1) delete countValue;
    if (count < 0 || count > frame->stack.count()) vmError("Signature::fromStack: argument count does not match the stack");
    std::string text = "(";
    // With 5 values left and a count of 2 this reads indexes 3 and 4, deepest first, and leaves
    // them on the stack.
    for (int i = frame->stack.count() - count; i < frame->stack.count(); ++i) {
        Value* v = frame->stack.at(i);
        Instance* object = v->type.isReference() ? v->asObject() : nullptr;
        // An object contributes its own class's name; a null reference falls back to the type of
        // the value.
        text += object && object->cls ? object->cls->getName() : (v->type.get() ? v->type.get() : "");
    }
    text += ")";
    return thread->jvm()->texts().intern(text.c_str());
}
