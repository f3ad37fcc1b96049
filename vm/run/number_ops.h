// The binary operators on two numbers (int and float, an int beside a float promoted to float), as
// the operator routines compute them, without a value of their own: the walk and flat code take
// this path and leave everything else (objects, the int-only operators on floats, the int
// divisions that fail) to Operators.
#pragma once

#include "vm/jvm.h"
#include "vm/objects/value.h"

#include <cstdint>

inline std::int32_t wrapAdd(std::int32_t a, std::int32_t b) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b)); }
inline std::int32_t wrapSub(std::int32_t a, std::int32_t b) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b)); }
inline std::int32_t wrapMul(std::int32_t a, std::int32_t b) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b)); }

// Ints: false for the codes that need Operators (the logical ones, a division that fails).
inline bool intBinary(int code, std::int32_t x, std::int32_t y, std::int32_t& r) {
    switch (code) {
    case 3: r = x | y; return true;
    case 4: r = x ^ y; return true;
    case 5: r = x & y; return true;
    case 6: r = x != y; return true;
    case 7: r = x == y; return true;
    case 8: r = x >= y; return true;
    case 9: r = x <= y; return true;
    case 10: r = x > y; return true;
    case 11: r = x < y; return true;
    case 12: r = static_cast<std::int32_t>(static_cast<std::uint32_t>(x) >> (y & 31)); return true;
    case 13: r = x >> (y & 31); return true;
    case 14: r = static_cast<std::int32_t>(static_cast<std::uint32_t>(x) << (y & 31)); return true;
    case 15: r = wrapSub(x, y); return true;
    case 16: r = wrapAdd(x, y); return true;
    case 17:
        if (y == 0) return false;
        r = y == -1 ? 0 : x % y;
        return true;
    case 18:
        if (y == 0 || (y == -1 && x == -2147483647 - 1)) return false;
        r = x / y;
        return true;
    case 19: r = wrapMul(x, y); return true;
    default: return false;
    }
}

// Floats: comparisons give an int 0 or 1 (equal when neither is less or greater), arithmetic a
// float.
inline bool floatBinary(const JVM* vm, int code, float x, float y, std::uint64_t& raw, const char*& type) {
    type = vm->typeInt();
    switch (code) {
    case 6: raw = Value::rawOf(static_cast<std::int32_t>((x < y) || (x > y))); return true;
    case 7: raw = Value::rawOf(static_cast<std::int32_t>(!(x < y) && !(x > y))); return true;
    case 8: raw = Value::rawOf(static_cast<std::int32_t>(!(x < y))); return true;
    case 9: raw = Value::rawOf(static_cast<std::int32_t>(!(x > y))); return true;
    case 10: raw = Value::rawOf(static_cast<std::int32_t>(x > y)); return true;
    case 11: raw = Value::rawOf(static_cast<std::int32_t>(x < y)); return true;
    default: break;
    }
    type = vm->typeFloat();
    switch (code) {
    case 15: raw = Value::rawOf(x + -y); return true;
    case 16: raw = Value::rawOf(x + y); return true;
    case 18: raw = Value::rawOf(x / y); return true;
    case 19: raw = Value::rawOf(x * y); return true;
    default: return false;
    }
}

// The result of code on two numbers; false when Operators must apply it.
inline bool numberBinary(const JVM* vm, int code, const Datum* left, const Datum* right, std::uint64_t& raw, const char*& type) {
    const char* tl = left->type.get();
    const char* tr = right->type.get();
    const char* i = vm->typeInt();
    const char* f = vm->typeFloat();
    if (tl == i && tr == i) {
        std::int32_t r;
        if (!intBinary(code, left->asInt(), right->asInt(), r)) return false;
        raw = Value::rawOf(r);
        type = i;
        return true;
    }
    if (tl == f && tr == f) return floatBinary(vm, code, left->asFloat(), right->asFloat(), raw, type);
    if ((tl == i && tr == f) || (tl == f && tr == i)) {
        float x = tl == i ? static_cast<float>(left->asInt()) : left->asFloat();
        float y = tl == i ? right->asFloat() : static_cast<float>(right->asInt());
        // '-' negates the right operand in its own type first: an int wraps and has no -0.
        if (code == 15 && tl == f) {
            y = static_cast<float>(wrapSub(0, right->asInt()));
            code = 16;
        }
        return floatBinary(vm, code, x, y, raw, type);
    }
    return false;
}
