/*
 * Applies script operators to Values in place. A caller enters through binary, assignOp or a named
 * routine; each two-operand number routine brings both operands to one type, compares type
 * pointers with the VM's int and float descriptors, and writes the result over the left operand.
 * Compound assignments work either on the variable itself or on a temporary that assign converts
 * back. The comparisons all rest on isEqual and isGreater and end in setTruth. The right operand
 * is working space too: promotion or negation may change it.
 */
#include "vm/run/operators.h"
#include "vm/run/text_piece.h"
#include "vm/objects/instance.h"

#include "runtime/core/format.h"
#include "vm/jvm.h"
#include "vm/objects/value.h"
#include "vm/vm_error.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

// Written as a subtraction because 2147483648 does not fit an int, so the plain literal would have
// a wider type.
constexpr std::int32_t kIntMin = -2147483647 - 1;

// Wrapping int arithmetic: the script int is 32 bits and overflows silently.
std::int32_t wrap(std::uint32_t v) { return static_cast<std::int32_t>(v); }
// Arithmetic goes through unsigned, where overflow is defined: 2147483647 + 1 becomes 0x80000000
// and comes back as -2147483648. The same sum on signed ints would be undefined behaviour.
std::uint32_t bits(std::int32_t v) { return static_cast<std::uint32_t>(v); }

// Does not return, so the checks that call it need no else: the division after them is reached
// only with operands that can be divided.
[[noreturn]] void fatalAt(JVM* jvm, const char* text) {
    char suffix[kMessageSize];
    jvm->positionSuffix(suffix, sizeof suffix, false);
    vmErrorf("%s%s", text, suffix);
}

} // namespace

// Only the payload is copied, after the conversion, so the variable keeps its declared type.
// Numbers and references share one raw form, which is why the four type letters need no separate
// code.
void Operators::assign(Value* variable, Value* value) {
    jvm_->assignmentConversion(variable, value);
    switch (variable->type.first()) {
    case 'I':
    case 'F':
    case 'L':
    case '[':
        variable->setRaw(value->raw());
        return;
    default:
        vmError("unsupported type (assign)");
    }
}

void Operators::assignOp(Value* variable, Value* value, int code) {
    switch (code) {
    case 0:
        assign(variable, value);
        return;
    case 1:
    case 2: {
        // The product of an int variable and a float is a float, stored back with conversion.
        Value temp(variable->type, variable->raw());
        // Promotion works on the temporary, so an int variable stays an int: 3 *= 0.5 makes the
        // temporary a float 1.5, and assign then converts that to the variable's type.
        jvm_->numericPromotion(&temp, value);
        if (code == 1) mul(&temp, value);
        else div(&temp, value);
        assign(variable, &temp);
        return;
    }
    case 3:
        mod(variable, value);
        return;
    case 4:
        // Runs on the variable itself with no assign afterwards, so a number variable += String
        // ends up typed String (see concatNumber).
        add(variable, value);
        return;
    case 5:
        // Same two steps as sub, and value is left negated. A String value stops in negate and
        // never reaches the concatenation in add.
        negate(value);
        add(variable, value);
        return;
    case 6:
    case 7:
    case 8:
        // The compound shifts shift: stopping the program on them helps no script.
        shiftAssign(variable, value, code);
        return;
    case 9:
        bitAnd(variable, value);
        return;
    case 10:
        bitXor(variable, value);
        return;
    case 11:
        bitOr(variable, value);
        return;
    default:
        vmError("unsupported assignmenttype");
    }
}

// The shift routines accept two ints only, so a float on either side ends in their error while the
// variable still has its old value; it changes only in assign.
void Operators::shiftAssign(Value* variable, Value* value, int code) {
    Value temp(variable->type, variable->raw());
    switch (code) {
    case 6:
        shl(&temp, value);
        break;
    case 7:
        shr(&temp, value);
        break;
    case 8:
        ushr(&temp, value);
        break;
    default:
        vmError("unsupported assignmenttype");
    }
    assign(variable, &temp);
}

// The codes are those of intBinary and floatBinary in number_ops.h. Those compute the common
// number cases without coming here, so a change to an operator's result has to be made in both
// places.
void Operators::binary(int code, Value* a, Value* b) {
    switch (code) {
    case 1: logicalOr(a, b); return;
    case 2: logicalAnd(a, b); return;
    case 3: bitOr(a, b); return;
    case 4: bitXor(a, b); return;
    case 5: bitAnd(a, b); return;
    case 6: notEqual(a, b); return;
    case 7: equal(a, b); return;
    case 8: greaterEqual(a, b); return;
    case 9: lessEqual(a, b); return;
    case 10: greater(a, b); return;
    case 11: less(a, b); return;
    case 12: ushr(a, b); return;
    case 13: shr(a, b); return;
    case 14: shl(a, b); return;
    case 15: sub(a, b); return;
    case 16: add(a, b); return;
    case 17: mod(a, b); return;
    case 18: div(a, b); return;
    case 19: mul(a, b); return;
    default: vmErrorf("Operators: unknown binary operator %d", code);
    }
}

// A null String operand counts as absent; the result is always a String, the empty one when both
// are absent.
// A String and a number: the number's text goes straight into the result, without a String of its
// own first (the texts are those JVM::stringConversion writes).
bool Operators::concatNumber(Value* a, Value* b) {
    bool aString = jvm_->isStringType(a->type.get());
    bool bString = jvm_->isStringType(b->type.get());
    Value* number = aString ? b : a;
    // Equal flags mean two Strings or none, which add handles by itself. False is returned before
    // either operand is touched, so add can go on with them as they came.
    if (aString == bString || (number->type.get() != jvm_->typeInt() && number->type.get() != jvm_->typeFloat())) return false;
    std::string text;
    appendText(text, a);
    appendText(text, b);
    // The type changes only after both texts are taken: for 7 + "x", appendText must still see an
    // int in a, or its payload would be read as an object.
    if (!aString) {
        a->type = b->type;
        // Kind 2 is a variable, not a temporary, so here a variable that held a number has just
        // become a String; the flag lets the VM know.
        if (a->kind() == 2) jvm_->numberVariableTurnedString = true;
    }
    a->setObject(jvm_->newString(text.c_str()));
    return true;
}

// The texts are those JVM::stringConversion writes.
bool Operators::textOf(const Datum* v, char (&digits)[kDigits], const char*& text, std::size_t& length) const {
    if (intOrStringText(v, jvm_->typeInt(), jvm_->typeString(), digits, text, length)) return true;
    const char* t = v->type.get();
    if (t == jvm_->typeFloat()) {
        // The longest finite float has 39 digits before the point; with sign, point and three
        // decimals that is 44 characters, which fits kDigits. The text returned points into the
        // caller's buffer and lives only as long as that.
        formatText(digits, "%.3f", v->asFloat());
        text = digits;
        length = std::strlen(digits);
        return true;
    }
    // A String type the table holds apart from the VM's own descriptor.
    if (!jvm_->isStringType(t)) return false;
    // Passing the value's own type as the String type makes the helper take its String branch; the
    // null int type keeps it out of the other.
    return intOrStringText(v, nullptr, t, digits, text, length);
}

// The order matters: a String beside a number is finished first, then other String pairings are
// converted, and only what is left is promoted as numbers.
void Operators::add(Value* a, Value* b) {
    if (concatNumber(a, b)) return;
    jvm_->stringConversion(a, b);
    jvm_->numericPromotion(a, b);
    const char* t = a->type.get();
    if (t == jvm_->typeFloat() && b->type.get() == t) {
        a->setFloat(a->asFloat() + b->asFloat());
        return;
    }
    if (t == jvm_->typeInt() && b->type.get() == t) {
        a->setInt(wrap(bits(a->asInt()) + bits(b->asInt())));
        return;
    }
    if (t && t[0] == 'L') {
        // Compared as text, not by pointer, since the type table may hold a String descriptor
        // apart from the VM's own.
        if (std::strcmp(t, "LString;") != 0) vmError("unsupported class type (add)");
        const char* left = JVM::stringText(a->asObject());
        const char* right = b->type.isReference() ? JVM::stringText(b->asObject()) : nullptr;
        std::size_t leftLength = StringBuffer::lengthOf(left);
        std::size_t rightLength = StringBuffer::lengthOf(right);
        // Checked on the sum of the lengths before anything is reserved or copied.
        jvm_->checkTextLength(leftLength + rightLength);
        std::string text;
        text.reserve(leftLength + rightLength);
        text.append(left ? left : "", leftLength);
        text.append(right ? right : "", rightLength);
        a->setObject(jvm_->newString(text.c_str()));
        return;
    }
    vmError("unsupported type (add)");
}

// The right operand is negated in its own type before promotion, and numberBinary follows the same
// order. With 0.0 - (-2147483648) the int wraps to itself, so the result is -2147483648.0.
void Operators::sub(Value* a, Value* b) {
    negate(b);
    add(a, b);
}

void Operators::mul(Value* a, Value* b) {
    jvm_->numericPromotion(a, b);
    const char* t = a->type.get();
    // Type descriptors are compared by pointer; after promotion two numbers share one, so a
    // difference here means operands that cannot be multiplied.
    if (t != b->type.get()) vmError("unsupported type (mul)");
    if (t == jvm_->typeFloat()) a->setFloat(a->asFloat() * b->asFloat());
    else if (t == jvm_->typeInt()) a->setInt(wrap(bits(a->asInt()) * bits(b->asInt())));
    else vmError("unsupported type (mul)");
}

void Operators::div(Value* a, Value* b) {
    jvm_->numericPromotion(a, b);
    const char* t = a->type.get();
    if (t != b->type.get()) vmError("unsupported type (div)");
    if (t == jvm_->typeFloat()) {
        // No zero check for floats: by IEEE rules the quotient is an infinity or NaN, not an
        // error.
        a->setFloat(a->asFloat() / b->asFloat());
    } else if (t == jvm_->typeInt()) {
        std::int32_t x = a->asInt(), y = b->asInt();
        // Both checks must come before the division, which is undefined for these operands and
        // traps on common processors. Other quotients truncate toward zero: -7 / 2 is -3.
        if (y == 0) fatalAt(jvm_, "integer division by zero (div)");
        if (x == kIntMin && y == -1) fatalAt(jvm_, "integer overflow (div): -2147483648 / -1");
        a->setInt(x / y);
    } else {
        vmError("unsupported type (div)");
    }
}

// Ints only: a float on either side promotes both and is refused. The remainder takes the sign of
// the left operand, so -7 % 3 is -1.
void Operators::mod(Value* a, Value* b) {
    jvm_->numericPromotion(a, b);
    const char* t = a->type.get();
    if (t != jvm_->typeInt() || b->type.get() != t) vmError("non-integral operands (mod)");
    std::int32_t x = a->asInt(), y = b->asInt();
    if (y == 0) fatalAt(jvm_, "integer division by zero (mod)");
    // The smallest int by -1 leaves 0, which the machine instruction cannot compute.
    a->setInt(y == -1 ? 0 : x % y);
}

void Operators::shl(Value* a, Value* b) {
    jvm_->numericPromotion(a, b);
    if (a->type.get() != jvm_->typeInt() || b->type.get() != jvm_->typeInt()) vmError("non-integral operands (asr)");
    // Only the low five bits of the count are used, which keeps the shift defined: 33 shifts by 1,
    // and -1 shifts by 31.
    a->setInt(wrap(bits(a->asInt()) << (b->asInt() & 31)));
}

void Operators::shr(Value* a, Value* b) {
    jvm_->numericPromotion(a, b);
    if (a->type.get() != jvm_->typeInt() || b->type.get() != jvm_->typeInt()) vmError("non-integral operands (asr)");
    // Shifts the signed value, so the sign is kept: -8 >> 1 is -4.
    a->setInt(a->asInt() >> (b->asInt() & 31));
}

void Operators::ushr(Value* a, Value* b) {
    jvm_->numericPromotion(a, b);
    if (a->type.get() != jvm_->typeInt() || b->type.get() != jvm_->typeInt()) vmError("non-integral operands (lsr)");
    // Shifts the unsigned pattern, so zeros come in from the left: -8 >>> 28 is 15.
    a->setInt(wrap(bits(a->asInt()) >> (b->asInt() & 31)));
}

void Operators::bitAnd(Value* a, Value* b) {
    jvm_->numericPromotion(a, b);
    if (a->type.get() != jvm_->typeInt() || b->type.get() != jvm_->typeInt()) vmError("non-integral operands (and)");
    a->setInt(a->asInt() & b->asInt());
}

void Operators::bitOr(Value* a, Value* b) {
    jvm_->numericPromotion(a, b);
    if (a->type.get() != jvm_->typeInt() || b->type.get() != jvm_->typeInt()) vmError("non-integral operands (or)");
    a->setInt(a->asInt() | b->asInt());
}

void Operators::bitXor(Value* a, Value* b) {
    jvm_->numericPromotion(a, b);
    if (a->type.get() != jvm_->typeInt() || b->type.get() != jvm_->typeInt()) vmError("non-integral operands (xor)");
    a->setInt(a->asInt() ^ b->asInt());
}

// Both operands arrive already evaluated and both are converted, so nothing is short-circuited
// here.
void Operators::logicalAnd(Value* a, Value* b) {
    jvm_->booleanConversion(a);
    jvm_->booleanConversion(b);
    if (a->type.get() != jvm_->typeInt() || b->type.get() != jvm_->typeInt()) vmError("non-integral operands (logical and)");
    setTruth(a, a->asInt() != 0 && b->asInt() != 0);
}

void Operators::logicalOr(Value* a, Value* b) {
    jvm_->booleanConversion(a);
    jvm_->booleanConversion(b);
    if (a->type.get() != jvm_->typeInt() || b->type.get() != jvm_->typeInt()) vmError("non-integral operands (logival or)");
    setTruth(a, a->asInt() != 0 || b->asInt() != 0);
}

void Operators::logicalNot(Value* v) {
    jvm_->booleanConversion(v);
    if (v->type.get() != jvm_->typeInt()) vmError("non-integral operand (!)");
    setTruth(v, v->asInt() == 0);
}

// No promotion or conversion: a float is refused, and 5 gives -6.
void Operators::complement(Value* v) {
    if (v->type.get() != jvm_->typeInt()) vmError("non-integral operand (not)");
    v->setInt(~v->asInt());
}

// The smallest int negates to itself, and a float zero becomes -0.0.
void Operators::negate(Value* v) {
    const char* t = v->type.get();
    if (t == jvm_->typeFloat()) v->setFloat(-v->asFloat());
    else if (t == jvm_->typeInt()) v->setInt(wrap(0u - bits(v->asInt())));
    else vmError("unsupported type (neg)");
}

void Operators::increment(Value* v) {
    const char* t = v->type.get();
    if (t == jvm_->typeFloat()) v->setFloat(v->asFloat() + 1.0f);
    else if (t == jvm_->typeInt()) v->setInt(wrap(bits(v->asInt()) + 1u));
    else vmError("unsupported type (add1)");
}

void Operators::decrement(Value* v) {
    const char* t = v->type.get();
    if (t == jvm_->typeFloat()) v->setFloat(v->asFloat() - 1.0f);
    else if (t == jvm_->typeInt()) v->setInt(wrap(bits(v->asInt()) - 1u));
    else vmError("unsupported type (sub1)");
}

bool Operators::isEqual(Value* a, Value* b) {
    jvm_->numericPromotion(a, b);
    const char* t = a->type.get();
    if (t == jvm_->typeFloat() && b->type.get() == t) {
        // Equal when neither is less or greater, so a NaN equals everything.
        float x = a->asFloat(), y = b->asFloat();
        return !(x < y) && !(x > y);
    }
    if (t == jvm_->typeInt() && b->type.get() == t) return a->asInt() == b->asInt();
    // References are equal only when they are the same object: two Strings with equal text but
    // separate instances differ.
    if (a->type.isReference() && b->type.isReference()) return a->raw() == b->raw();
    vmError("unsupported type (_eq)");
}

bool Operators::isGreater(Value* a, Value* b) {
    jvm_->numericPromotion(a, b);
    const char* t = a->type.get();
    if (t == jvm_->typeFloat() && b->type.get() == t) return a->asFloat() > b->asFloat();
    if (t == jvm_->typeInt() && b->type.get() == t) return a->asInt() > b->asInt();
    vmError("unsupported type (_gt)");
}

// After a comparison of floats or references v still has the operand's type, so it is retyped
// before the int is stored.
void Operators::setTruth(Value* v, bool truth) {
    if (v->type.get() != jvm_->typeInt()) v->type = TypeRef(jvm_->typeInt());
    v->setInt(truth ? 1 : 0);
}

void Operators::equal(Value* a, Value* b) { setTruth(a, isEqual(a, b)); }

void Operators::notEqual(Value* a, Value* b) { setTruth(a, !isEqual(a, b)); }

void Operators::greater(Value* a, Value* b) { setTruth(a, isGreater(a, b)); }

// As the negation of isGreater this gives 1 when either float is NaN, matching code 9 in
// floatBinary.
void Operators::lessEqual(Value* a, Value* b) { setTruth(a, !isGreater(a, b)); }

// isEqual runs first and leaves the operands promoted, so isGreater compares the same pair. a is
// overwritten only once the whole condition is known.
void Operators::greaterEqual(Value* a, Value* b) { setTruth(a, isEqual(a, b) || isGreater(a, b)); }

void Operators::less(Value* a, Value* b) { setTruth(a, !isEqual(a, b) && !isGreater(a, b)); }
