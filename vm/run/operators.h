// Operators: the routines that apply operators to Values in place. Each thread uses its VM's one
// instance. A binary routine takes the left and the right operand and leaves the result in the left
// one (the interpreter then pushes the left and frees the right); a unary routine changes its
// operand. Comparisons and the logical operators leave an int 0 or 1 typed "I".
//
// Operands are first brought to a common type by JVM::numericPromotion (a number beside an object
// stops there with promotion's own message); what promotion lets through and a routine cannot
// apply is a fatal script error naming the routine, without a position. The language has one int
// type (32 bits, wrapping) and one float type (32 bits); "+" with a String operand concatenates,
// numbers written by JVM::stringConversion ("%d", "%.3f").
//
// Integer division and remainder by zero, and the one quotient that does not fit (the smallest int
// divided by -1), are fatal script errors with the position of the running code.
#pragma once

#include <cstddef>
#include <string>

class Datum;
class JVM;
class Value;

class Operators {
public:
    explicit Operators(JVM* jvm) : jvm_(jvm) {}

    // Converts value to the variable's declared type and stores its payload in the variable.
    void assign(Value* variable, Value* value);
    // Compound assignment by the JT_ASSIGN code: 0 =, 1 *=, 2 /=, 3 %=, 4 +=, 5 -=, 6 <<=, 7 >>=,
    // 8 >>>=, 9 &=, 10 ^=, 11 |=; any other code is refused.
    void assignOp(Value* variable, Value* value, int code);
    // '<<=' (6), '>>=' (7), '>>>=' (8): the variable's value shifted by value, assigned back with
    // conversion as '*=' does. Also the JT_SHIFT_ASSIGN nodes of older class files.
    void shiftAssign(Value* variable, Value* value, int code);

    // Binary operators by the JT_OPERATOR code (1-19); result in a.
    void binary(int code, Value* a, Value* b);
    void add(Value* a, Value* b);
    void sub(Value* a, Value* b);
    void mul(Value* a, Value* b);
    void div(Value* a, Value* b);
    void mod(Value* a, Value* b);
    void shl(Value* a, Value* b);
    void shr(Value* a, Value* b);
    void ushr(Value* a, Value* b);
    void bitAnd(Value* a, Value* b);
    void bitOr(Value* a, Value* b);
    void bitXor(Value* a, Value* b);
    void logicalAnd(Value* a, Value* b);
    void logicalOr(Value* a, Value* b);
    void equal(Value* a, Value* b);
    void notEqual(Value* a, Value* b);
    void greater(Value* a, Value* b);
    void lessEqual(Value* a, Value* b);
    void greaterEqual(Value* a, Value* b);
    void less(Value* a, Value* b);

    // Unary operators, in place.
    void logicalNot(Value* v);
    void complement(Value* v);
    void negate(Value* v);
    void increment(Value* v);
    void decrement(Value* v);

    // What a String's '+' adds of v: a String's text (nothing for null) or a number's digits,
    // written into digits. False for any other type: that takes the whole operator's path.
    static constexpr std::size_t kDigits = 64;
    bool textOf(const Datum* v, char (&digits)[kDigits], const char*& text, std::size_t& length) const;
    // The same appended to out (untouched when false).
    bool appendText(std::string& out, const Datum* v) const {
        char digits[kDigits];
        const char* text;
        std::size_t length;
        if (!textOf(v, digits, text, length)) return false;
        out.append(text, length);
        return true;
    }

    JVM* jvm() const { return jvm_; }

private:
    // True when a and b (promoted) are equal; the routine named in errors is "_eq".
    bool isEqual(Value* a, Value* b);
    bool isGreater(Value* a, Value* b);
    bool concatNumber(Value* a, Value* b);
    void setTruth(Value* v, bool truth);

    JVM* jvm_;
};
