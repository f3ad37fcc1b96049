/*
 * Checks the VM's operators by running small tables of operands through Operators and comparing
 * the value, the result type or the fatal message. A row describes its operands as plain data; the
 * fixture turns them into fresh heap Values for each run, because the operators write their result
 * into the left operand. Unary, compound-assignment and shift-assignment calls go to Operators
 * directly and also change their operand in place. The fixture's two objects and source position
 * are shared by the tests, and the expected division errors quote that position.
 */
#include "vm/vm_fixture.h"

#include "vm/run/operators.h"

#include <cmath>
#include <limits>

namespace {

// One operand: an int, a float, a string text, null, or an object of class "LA;" (index into the
// fixture's objects).
struct Operand {
    // Selects which field below is meaningful. Object reuses i as the index into the fixture's
    // objects, so only 0 and 1 are valid there.
    enum Kind { Int, Float, Str, Null, Object } kind;
    std::int32_t i = 0;
    float f = 0;
    const char* s = nullptr;

    // The factories fill the struct by position (kind, i, f, s), so reordering the fields would
    // silently or noisily break them all.
    static Operand I(std::int32_t v) { return {Int, v, 0, nullptr}; }
    static Operand F(float v) { return {Float, 0, v, nullptr}; }
    static Operand S(const char* v) { return {Str, 0, 0, v}; }
    static Operand N() { return {Null, 0, 0, nullptr}; }
    static Operand O(int which) { return {Object, which, 0, nullptr}; }
};

class Ops : public VmTest {
protected:
    Operators* ops = nullptr;
    // Two instances of the same class, so a comparison that yields "different" can only come from
    // identity, not from the class.
    Instance* objects[2] = {};

    void SetUp() override {
        VmTest::SetUp();
        loadRootClasses();
        ClassWriter a("LA;");
        a.field("x", "I");
        Class* cls = load(a);
        objects[0] = cls->newInstance();
        objects[1] = cls->newInstance();
        ops = vm->operators();
        vm->setSourcePosition("LScript;", 7);
    }

    // Builds a new Value on each call and leaves it to the caller to free; the callers here wrap
    // it in a unique_ptr at once.
    Value* make(const Operand& o) {
        switch (o.kind) {
        case Operand::Int: return intValue(o.i);
        case Operand::Float: return floatValue(o.f);
        case Operand::Str: return vm->newStringInstance(o.s);
        // This null carries the VM's own null type, unlike a String variable that merely holds 0;
        // PlusConcatenatesStrings covers that second form separately.
        case Operand::Null: return new Value(TypeRef(vm->typeNull()), 0);
        case Operand::Object: return objectValue(objects[o.i]);
        }
        return nullptr;
    }

    // Applies a binary JT_OPERATOR code; the result is the left operand.
    std::unique_ptr<Value> apply(int code, const Operand& l, const Operand& r) {
        // Both operands are built anew because binary() overwrites a, and may convert an operand
        // on the way. b is freed on return, while a leaves as the result.
        std::unique_ptr<Value> a(make(l)), b(make(r));
        ops->binary(code, a.get(), b.get());
        return a;
    }
    // A wrong type is recorded as a failure but does not stop the function. The null check matters
    // because a std::string must not be built from a null pointer.
    std::string text(const Value& v) {
        EXPECT_STREQ(v.type.get(), "LString;");
        const char* t = JVM::stringText(v.asObject());
        return t ? t : "<null>";
    }
};

// The values run on from OR = 1, so the order is the encoding: ADD is 16 and MUL is 19. Inserting
// or moving a name shifts all the later codes. assignOp uses a different numbering, in which 1 is
// *= rather than OR.
enum : int { OR = 1, AND, BOR, BXOR, BAND, NE, EQ, GE, LE, GT, LT, USHR, SHR, SHL, SUB, ADD, MOD, DIV, MUL };

// Overflow wraps to 32 bits: 65536 * 65536 is 2^32, which leaves 0. Division truncates toward zero
// and the remainder takes the dividend's sign, so -7 / 3 style rows give -1 for MOD. Shift counts
// use the low five bits: 33 acts as 1, and 1 << 1 is 2. USHR fills with zeros, so -8 (0xFFFFFFF8)
// shifted by 28 is 15. AND is logical: 2 and 5 give 1 although they have no bit in common.
TEST_F(Ops, IntegerArithmeticWrapsAndTruncates) {
    struct Case {
        int code;
        // The smallest int is spelled -2147483647 - 1 in the rows because 2147483648 does not fit
        // an int literal.
        std::int32_t a, b, result;
    } cases[] = {
        {ADD, 2147483647, 1, -2147483647 - 1}, {SUB, -2147483647 - 1, 1, 2147483647}, {MUL, 65536, 65536, 0},
        {DIV, 5, 2, 2},     {DIV, -7, 2, -3},   {MOD, -7, 3, -1},   {MOD, 7, -3, 1},     {MOD, -2147483647 - 1, -1, 0},
        {SHL, 1, 33, 2},    {SHR, -8, 1, -4},   {USHR, -8, 28, 15}, {USHR, -1, 0, -1},   {SHL, 1, 31, -2147483647 - 1},
        {BAND, 12, 10, 8},  {BOR, 12, 10, 14},  {BXOR, 12, 10, 6},
        {EQ, 3, 3, 1},      {NE, 3, 3, 0},      {LT, 3, 3, 0},      {LE, 3, 3, 1},       {GT, 4, 3, 1},  {GE, 2, 3, 0},
        {AND, 2, 5, 1},     {AND, 2, 0, 0},     {OR, 0, 0, 0},      {OR, 0, -3, 1},
    };
    for (const Case& c : cases) {
        auto v = apply(c.code, Operand::I(c.a), Operand::I(c.b));
        EXPECT_EQ(v->type.get(), vm->typeInt()) << "code " << c.code;
        EXPECT_EQ(v->asInt(), c.result) << c.a << " op" << c.code << " " << c.b;
    }
}

// One float operand on either side is enough to make the arithmetic float: 5 / 2.0 is 2.5, not the
// integer quotient 2.
TEST_F(Ops, MixedOperandsPromoteToFloat) {
    struct Case {
        int code;
        Operand a, b;
        float result;
    } cases[] = {
        {DIV, Operand::I(5), Operand::F(2.0f), 2.5f}, {ADD, Operand::F(0.5f), Operand::I(2), 2.5f},
        {SUB, Operand::I(1), Operand::F(0.25f), 0.75f}, {MUL, Operand::F(1.5f), Operand::F(-2.0f), -3.0f},
    };
    for (const Case& c : cases) {
        auto v = apply(c.code, c.a, c.b);
        EXPECT_EQ(v->type.get(), vm->typeFloat());
        EXPECT_FLOAT_EQ(v->asFloat(), c.result);
    }
    // Comparisons yield an int even when both sides were compared as floats.
    auto ge = apply(GE, Operand::F(2.0f), Operand::I(2));
    EXPECT_EQ(ge->type.get(), vm->typeInt());
    EXPECT_EQ(ge->asInt(), 1);
    // Equal when neither is less nor greater: the language's rule, NaN included.
    float nan = std::numeric_limits<float>::quiet_NaN();
    // EQ is "not less and not greater", and both tests fail for NaN, so the answer is 1 where C++
    // == would give false.
    EXPECT_EQ(apply(EQ, Operand::F(nan), Operand::F(1.0f))->asInt(), 1);
    // LE is likewise "not greater", hence 1 for NaN.
    EXPECT_EQ(apply(LE, Operand::F(nan), Operand::F(1.0f))->asInt(), 1);
    // Only integer division by zero is fatal; the float one follows IEEE and gives infinity.
    EXPECT_EQ(apply(DIV, Operand::F(1.0f), Operand::F(0.0f))->asFloat(), std::numeric_limits<float>::infinity());
}

// A string on either side turns ADD into concatenation, with floats printed to three decimals and
// null adding nothing. SUB on a string appends the negated number: 2 becomes -2, so "a" gives
// "a-2".
TEST_F(Ops, PlusConcatenatesStrings) {
    struct Case {
        int code;
        Operand a, b;
        const char* result;
    } cases[] = {
        {ADD, Operand::S("n="), Operand::I(3), "n=3"},   {ADD, Operand::S("s"), Operand::F(1.5f), "s1.500"},
        {SUB, Operand::S("a"), Operand::I(2), "a-2"},    {ADD, Operand::I(4), Operand::S("x"), "4x"},
        {ADD, Operand::S("ab"), Operand::S("cd"), "abcd"}, {ADD, Operand::S("a"), Operand::N(), "a"},
    };
    for (const Case& c : cases) EXPECT_EQ(text(*apply(c.code, c.a, c.b)), c.result);
    // Equal texts are one object.
    auto ab = apply(ADD, Operand::S("a"), Operand::S("b"));
    // The literal is created after the concatenation, yet must yield the same instance. Comparing
    // strings by identity, as EQ does in the next test, depends on this.
    std::unique_ptr<Value> lit(vm->newStringInstance("ab"));
    EXPECT_EQ(ab->asObject(), lit->asObject());

    // A null String variable counts as absent.
    TypeRef stringType;
    stringType.set(vm.get(), "LString;");
    // Both are typed as String but hold no object, so add() has to choose concatenation from the
    // declared type alone.
    Value none(stringType, 0), other(stringType, 0);
    ops->add(&none, &other);
    EXPECT_EQ(text(none), "");
}

TEST_F(Ops, ReferencesCompareByIdentity) {
    EXPECT_EQ(apply(EQ, Operand::N(), Operand::N())->asInt(), 1);
    // Same class and same untouched fields, yet unequal: contents are not compared.
    EXPECT_EQ(apply(EQ, Operand::O(0), Operand::O(1))->asInt(), 0);
    EXPECT_EQ(apply(EQ, Operand::O(0), Operand::O(0))->asInt(), 1);
    EXPECT_EQ(apply(NE, Operand::O(0), Operand::N())->asInt(), 1);
    // The two operands are made separately; they are equal because equal texts share one instance.
    EXPECT_EQ(apply(EQ, Operand::S("q"), Operand::S("q"))->asInt(), 1);
    // Truth of objects: non-null is true.
    EXPECT_EQ(apply(AND, Operand::O(0), Operand::I(1))->asInt(), 1);
    EXPECT_EQ(apply(OR, Operand::N(), Operand::I(0))->asInt(), 0);
}

// Each operator changes its operand in place. Negating the smallest int wraps back to itself, and
// decrementing it wraps to the largest. Complement follows ~x = -x - 1, so 5 gives -6. logicalNot
// also changes the type: an object operand ends up as the int 0.
TEST_F(Ops, UnaryOperators) {
    std::unique_ptr<Value> i(intValue(-2147483647 - 1)), f(floatValue(2.5f)), n(intValue(0)), c(intValue(5)), o(objectValue(objects[0]));
    ops->negate(i.get());
    EXPECT_EQ(i->asInt(), -2147483647 - 1);
    ops->negate(f.get());
    EXPECT_EQ(f->asFloat(), -2.5f);
    ops->logicalNot(n.get());
    EXPECT_EQ(n->asInt(), 1);
    ops->complement(c.get());
    EXPECT_EQ(c->asInt(), -6);
    ops->logicalNot(o.get());
    EXPECT_EQ(o->type.get(), vm->typeInt());
    EXPECT_EQ(o->asInt(), 0);
    std::unique_ptr<Value> up(floatValue(0.5f)), down(intValue(-2147483647 - 1));
    ops->increment(up.get());
    EXPECT_EQ(up->asFloat(), 1.5f);
    ops->decrement(down.get());
    EXPECT_EQ(down->asInt(), 2147483647);
}

// The variable keeps its declared type whatever the value's type is. For *= the product is
// computed in float and then truncated: 4 * 1.5 is 6, whereas converting 1.5 to int first would
// have given 4.
TEST_F(Ops, CompoundAssignmentsConvertToTheVariable) {
    struct Case {
        Operand variable;
        int code;
        Operand value;
        Operand result;
    } cases[] = {
        {Operand::I(4), 1, Operand::F(1.5f), Operand::I(6)},   // *=: float product stored back as int
        {Operand::I(7), 2, Operand::F(2.0f), Operand::I(3)},   // /=
        {Operand::I(7), 3, Operand::I(4), Operand::I(3)},      // %=
        {Operand::I(1), 4, Operand::F(1.5f), Operand::I(2)},   // +=: the value converts to int first
        {Operand::F(1.0f), 4, Operand::I(2), Operand::F(3.0f)},
        {Operand::I(5), 5, Operand::I(7), Operand::I(-2)},     // -=
        {Operand::I(12), 9, Operand::I(10), Operand::I(8)},    // &=
        {Operand::I(12), 10, Operand::I(10), Operand::I(6)},   // ^=
        {Operand::I(12), 11, Operand::I(10), Operand::I(14)},  // |=
        {Operand::I(0), 0, Operand::F(2.9f), Operand::I(2)},   // =
    };
    for (const Case& c : cases) {
        std::unique_ptr<Value> init(make(c.variable)), value(make(c.value));
        // The variable takes over the type and raw bits of init, so one table can describe both
        // int and float variables.
        NamedValue variable(init->type, init->raw(), "v");
        ops->assignOp(&variable, value.get(), c.code);
        // Expected results are Int or Float only; any other kind would be read as a float by the
        // else branch.
        if (c.result.kind == Operand::Int) {
            EXPECT_EQ(variable.type.get(), vm->typeInt()) << "code " << c.code;
            EXPECT_EQ(variable.asInt(), c.result.i) << "code " << c.code;
        } else {
            EXPECT_EQ(variable.type.get(), vm->typeFloat()) << "code " << c.code;
            EXPECT_EQ(variable.asFloat(), c.result.f) << "code " << c.code;
        }
    }
    // Codes 6, 7 and 8 are shift left, arithmetic shift right and zero-filling shift right: 3
    // becomes 12, -16 becomes -4, and -16 shifted by 28 leaves its top four bits, 15.
    struct Shift {
        std::int32_t variable;
        int code;
        Operand value;
        std::int32_t result;
    } shifts[] = {{3, 6, Operand::I(2), 12}, {-16, 7, Operand::I(2), -4}, {-16, 8, Operand::I(28), 15}};
    for (const Shift& k : shifts) {
        std::unique_ptr<Value> value(make(k.value));
        NamedValue variable(TypeRef(vm->typeInt()), Value::rawOf(k.variable), "v");
        ops->shiftAssign(&variable, value.get(), k.code);
        EXPECT_EQ(variable.type.get(), vm->typeInt());
        EXPECT_EQ(variable.asInt(), k.result) << "code " << k.code;
    }
    std::unique_ptr<Value> s(vm->newStringInstance("x")), three(intValue(3));
    // A String variable follows the same rule as binary SUB: the 3 is negated and appended.
    NamedValue variable(s->type, s->raw(), "s");
    ops->assignOp(&variable, three.get(), 5);
    EXPECT_EQ(text(variable), "x-3");
}

// The expected names show which routine refuses. SUB of two strings fails in neg, since the right
// side is negated first; GE reports _gt. The numericPromotion number tells the case apart: 1 is an
// int with an object, 2 a float with an object, 3 an object on the left with a number.
TEST_F(Ops, TypeErrorsAreFatal) {
    struct Case {
        int code;
        Operand a, b;
        const char* message;
    } cases[] = {
        {MUL, Operand::O(0), Operand::O(1), "!unsupported type (mul)"},
        {DIV, Operand::O(0), Operand::O(1), "!unsupported type (div)"},
        {MOD, Operand::F(1.0f), Operand::I(2), "!non-integral operands (mod)"},
        {SHL, Operand::F(1.0f), Operand::I(2), "!non-integral operands (asr)"},
        {SHR, Operand::I(1), Operand::F(2.0f), "!non-integral operands (asr)"},
        {USHR, Operand::F(1.0f), Operand::I(2), "!non-integral operands (lsr)"},
        {BAND, Operand::F(1.0f), Operand::I(2), "!non-integral operands (and)"},
        {BOR, Operand::F(1.0f), Operand::I(2), "!non-integral operands (or)"},
        {BXOR, Operand::F(1.0f), Operand::I(2), "!non-integral operands (xor)"},
        {ADD, Operand::O(0), Operand::O(1), "!unsupported class type (add)"},
        {SUB, Operand::S("a"), Operand::S("b"), "!unsupported type (neg)"},
        {GT, Operand::O(0), Operand::O(1), "!unsupported type (_gt)"},
        {GE, Operand::O(0), Operand::O(1), "!unsupported type (_gt)"},
        {ADD, Operand::I(1), Operand::O(0), "!JVM::numericPromotion: 1"},
        {EQ, Operand::F(1.0f), Operand::O(0), "!JVM::numericPromotion: 2"},
        {EQ, Operand::O(0), Operand::I(1), "!JVM::numericPromotion: 3"},
        {DIV, Operand::I(1), Operand::I(0), "!integer division by zero (div) at file \"LScript;\" at line 7"},
        {MOD, Operand::I(1), Operand::I(0), "!integer division by zero (mod) at file \"LScript;\" at line 7"},
        {DIV, Operand::I(-2147483647 - 1), Operand::I(-1), "!integer overflow (div): -2147483648 / -1 at file"},
    };
    for (const Case& c : cases) {
        // Puts the expected message into any failure report, so the table row can be identified.
        SCOPED_TRACE(c.message);
        expectFatal([&] { apply(c.code, c.a, c.b); }, c.message);
    }
    std::unique_ptr<Value> o(objectValue(objects[0])), one(intValue(1));
    expectFatal([&] { ops->negate(o.get()); }, "!unsupported type (neg)");
    expectFatal([&] { ops->complement(o.get()); }, "!non-integral operand (not)");
    expectFatal([&] { ops->increment(o.get()); }, "!unsupported type (add1)");
    expectFatal([&] { ops->decrement(o.get()); }, "!unsupported type (sub1)");
    // Codes 0 to 11 are used by the assignment tests; 12 lies just past them and must be refused.
    NamedValue variable(one->type, 1, "v");
    expectFatal([&] { ops->assignOp(&variable, one.get(), 12); }, "!unsupported assignmenttype");
    // Compound shifts coded as assignments (older class files) shift like their own nodes do.
    struct Shift {
        int code;
        std::int32_t start, expected;
    } shifts[] = {{6, 5, 10}, {7, -8, -4}, {8, -8, 0x7FFFFFFC}};
    // The value one serves as the shift count in each row: 5 becomes 10, -8 becomes -4, and
    // 0xFFFFFFF8 with a zero shifted in becomes 0x7FFFFFFC.
    for (const Shift& s : shifts) {
        std::unique_ptr<Value> start(intValue(s.start));
        NamedValue x(start->type, start->raw(), "x");
        ops->assignOp(&x, one.get(), s.code);
        EXPECT_EQ(static_cast<std::int32_t>(x.raw()), s.expected) << s.code;
    }
    // The variable must be integral too; an int shift count does not help a float variable.
    NamedValue f(TypeRef(vm->typeFloat()), 0, "f");
    expectFatal([&] { ops->shiftAssign(&f, one.get(), 6); }, "!non-integral operands (asr)");
}

} // namespace
