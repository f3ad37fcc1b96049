// The text a String's '+' adds of an int or a String, inline, for the append chain's hot path;
// Operators::textOf gives it for every type (it starts here).
#pragma once

#include "vm/jvm.h"
#include "vm/objects/instance.h"

#include <charconv>
#include <cstddef>

inline constexpr std::size_t kTextPieceDigits = 64;

// An int's digits (written into digits) or a String's text (nothing for null); false for a value
// of any other type. intType and stringType are the VM's descriptors of the two.
inline bool intOrStringText(const Datum* v, const char* intType, const char* stringType, char (&digits)[kTextPieceDigits],
                            const char*& text, std::size_t& length) {
    const char* t = v->type.get();
    if (t == intType) {
        const char* end = std::to_chars(digits, digits + kTextPieceDigits, v->asInt()).ptr;
        text = digits;
        length = static_cast<std::size_t>(end - digits);
        return true;
    }
    if (t != stringType) return false;
    Instance* string = v->asObject();
    text = string ? string->deferredText() : nullptr;
    if (!text) text = JVM::stringText(string);
    length = StringBuffer::lengthOf(text);
    return true;
}
