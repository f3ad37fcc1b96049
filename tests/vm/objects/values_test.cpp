/*
 * Checks how the VM converts, names and types values, using a small family of classes and
 * interfaces loaded for each test. The conversion tests cover the cost of going from one type to
 * another and the in-place changes made by convertValue and the boolean, numeric, assignment and
 * string conversions. The remaining tests cover the structures around values: the variable table
 * with its lookup index, the reference-counted type names and the signature parser. Conversions
 * overwrite the Value they are given, so the tests build fresh operands and then inspect those
 * same objects.
 */
#include "vm/vm_fixture.h"

#include "vm/classes/signature.h"

#include <cmath>
#include <limits>

namespace {

class Values : public VmTest {
protected:
    // Loads a chain in which C extends B and B extends A, each class after the one it names. X
    // lists only IC, so it reaches IA and IB solely through that interface.
    void SetUp() override {
        VmTest::SetUp();
        loadRootClasses();
        load(ClassWriter("LA;"));
        load(ClassWriter("LB;", "LA;"));
        load(ClassWriter("LC;", "LB;"));
        load(ClassWriter("LIA;", "", true));
        load(ClassWriter("LIB;", "", true));
        // IC extends IA and IB: both listed interfaces count.
        load(ClassWriter("LIC;", "", true).implements("LIA;").implements("LIB;"));
        load(ClassWriter("LX;").implements("LIC;"));
    }
};

// -1 means no conversion exists and 0 means nothing needs doing. Going up the class chain costs
// 100 plus one per step: C to B to A is 102, and one more step to Object is 103. Interfaces cost 0
// even when inherited through another interface. Going down, as from A to B, is refused because
// only the declared types are known here.
TEST_F(Values, ConversionCosts) {
    struct Case {
        const char* source;
        const char* target;
        int cost;
    } cases[] = {
        {"I", "I", 0},          {"I", "F", 101},        {"F", "I", 100},        {"I", "LString;", 100},
        {"F", "LString;", 100}, {"I", "LObject;", -1},  {"L;", "LA;", 100},     {"LA;", "LA;", 0},
        {"LB;", "LA;", 101},    {"LC;", "LA;", 102},    {"LA;", "LB;", -1},     {"LC;", "LObject;", 103},
        {"LX;", "LIC;", 0},     {"LX;", "LIA;", 0},     {"LX;", "LIB;", 0},     {"LA;", "LIA;", -1},
        {"I", "V", -1},         {"LA;", "I", -1},
    };
    for (const Case& c : cases) EXPECT_EQ(vm->conversionCost(type(c.source), type(c.target)), c.cost) << c.source << " -> " << c.target;
}

// Values outside the int range are clamped, so 3e9 gives 2147483647, and NaN gives 0. A bare C++
// cast would be undefined for these inputs.
TEST_F(Values, FloatToIntTruncatesTowardZeroAndStaysInRange) {
    struct Case {
        float in;
        std::int32_t out;
    } cases[] = {{2.5f, 2}, {-2.5f, -2}, {0.99f, 0}, {3e9f, 2147483647}, {-3e9f, -2147483647 - 1},
                 {std::numeric_limits<float>::quiet_NaN(), 0}};
    for (const Case& c : cases) {
        std::unique_ptr<Value> v(floatValue(c.in));
        // convertValue returns 1 on success and 0 on refusal. ASSERT stops the test here, since
        // reading an unconverted value as int would be meaningless.
        ASSERT_EQ(vm->convertValue(v.get(), vm->typeInt()), 1);
        EXPECT_EQ(v->type.get(), vm->typeInt());
        EXPECT_EQ(v->asInt(), c.out) << c.in;
    }
    std::unique_ptr<Value> i(intValue(-7));
    ASSERT_EQ(vm->convertValue(i.get(), vm->typeFloat()), 1);
    EXPECT_EQ(i->asFloat(), -7.0f);
}

// Conversion to String reuses the instance for an equal text, so the two separate 7s end up
// holding the same object. Floats are printed with three decimals.
TEST_F(Values, NumbersConvertToTheSameStringInstance) {
    std::unique_ptr<Value> a(intValue(7)), b(intValue(7)), f(floatValue(1.0f));
    const char* string = type("LString;");
    ASSERT_EQ(vm->convertValue(a.get(), string), 1);
    ASSERT_EQ(vm->convertValue(b.get(), string), 1);
    ASSERT_EQ(vm->convertValue(f.get(), string), 1);
    EXPECT_EQ(a->type.get(), string);
    EXPECT_STREQ(JVM::stringText(a->asObject()), "7");
    EXPECT_EQ(a->asObject(), b->asObject());
    EXPECT_STREQ(JVM::stringText(f->asObject()), "1.000");
    std::unique_ptr<Value> n(intValue(1));
    // A number has no conversion to an ordinary class; this is reported by the return value, not
    // by a fatal error.
    EXPECT_EQ(vm->convertValue(n.get(), type("LA;")), 0);
}

TEST_F(Values, ReferencesKeepTheirTypeAndTestTheObjectsOwnClass) {
    std::unique_ptr<Value> null(new Value(TypeRef(vm->typeNull()), 0));
    // Null is accepted for a class type, but keeps its null type instead of taking on the
    // target's.
    EXPECT_EQ(vm->convertValue(null.get(), type("LC;")), 1);
    EXPECT_EQ(null->type.get(), vm->typeNull());
    EXPECT_EQ(null->asObject(), nullptr);

    Instance* c = vm->findClass("LC;")->newInstance();
    TypeRef declaredA;
    declaredA.set(vm.get(), "LA;");
    // The value is declared as A but holds a C. Conversion to B succeeds because the object is
    // checked, although conversionCost refuses A to B on types alone. The declared type stays as
    // it was.
    std::unique_ptr<Value> v(new Value(declaredA, Value::rawOf(c)));
    EXPECT_EQ(vm->convertValue(v.get(), type("LB;")), 1) << "the object is a C, whatever the value's type says";
    EXPECT_EQ(v->type.get(), declaredA.get());
    EXPECT_EQ(vm->convertValue(v.get(), type("LX;")), 0);
}

TEST_F(Values, BooleanConversion) {
    Instance* a = vm->findClass("LA;")->newInstance();
    std::unique_ptr<Value> object(objectValue(a)), null(new Value(TypeRef(vm->typeNull()), 0)), half(floatValue(0.5f));
    vm->booleanConversion(object.get());
    vm->booleanConversion(null.get());
    // A float is truncated to an int on the way, so 0.5 becomes 0 and counts as false.
    vm->booleanConversion(half.get());
    EXPECT_EQ(object->type.get(), vm->typeInt());
    EXPECT_EQ(object->asInt(), 1);
    EXPECT_EQ(null->type.get(), vm->typeInt());
    EXPECT_EQ(null->asInt(), 0);
    EXPECT_EQ(half->asInt(), 0);
    expectFatal([&] { vm->booleanConversion(nullptr); }, "JVM::booleanConversion: <null> pointer");
}

TEST_F(Values, NumericPromotion) {
    std::unique_ptr<Value> i(intValue(2)), f(floatValue(0.5f));
    // With plain values the int side is the one that changes, here the left: 2 becomes 2.0.
    vm->numericPromotion(i.get(), f.get());
    EXPECT_EQ(i->type.get(), vm->typeFloat());
    EXPECT_EQ(i->asFloat(), 2.0f);

    // A variable on the left (compound assignment) converts the right side to its type.
    NamedValue var(TypeRef(vm->typeInt()), 0, "x");
    std::unique_ptr<Value> g(floatValue(1.5f));
    // A NamedValue on the left reverses the direction: the float is cut down to the variable's int
    // type, 1.5 to 1.
    vm->numericPromotion(&var, g.get());
    EXPECT_EQ(g->type.get(), vm->typeInt());
    EXPECT_EQ(g->asInt(), 1);

    Instance* a = vm->findClass("LA;")->newInstance();
    std::unique_ptr<Value> o(objectValue(a)), n(intValue(1)), n2(intValue(1)), fl(floatValue(1));
    // The number in the message identifies the pairing: int with object, float with object, then
    // object on the left.
    expectFatal([&] { vm->numericPromotion(n.get(), o.get()); }, "JVM::numericPromotion: 1");
    expectFatal([&] { vm->numericPromotion(fl.get(), o.get()); }, "JVM::numericPromotion: 2");
    expectFatal([&] { vm->numericPromotion(o.get(), n2.get()); }, "JVM::numericPromotion: 3");
}

TEST_F(Values, AssignmentConversionNamesBothTypesAndThePosition) {
    vm->setSourcePosition("LFoo;", 12);
    NamedValue var(TypeRef(type("LA;")), 0, "a");
    std::unique_ptr<Value> f(floatValue(1.0f));
    // The message puts the variable's type in parentheses, followed by the type of the value that
    // could not be assigned: LA; and then F.
    expectFatal([&] { vm->assignmentConversion(&var, f.get()); },
                "JVM::assignmentConversion: typecast failed (LA;)F  in file \"LFoo;\" at line 12");
}

TEST_F(Values, StringConversionTurnsTheOtherOperandIntoAString) {
    std::unique_ptr<Value> s(vm->newStringInstance("n=")), n(intValue(3)), m(intValue(4));
    // The string is on the left, so the right operand is the one rewritten.
    vm->stringConversion(s.get(), n.get());
    EXPECT_STREQ(JVM::stringText(n->asObject()), "3");
    std::unique_ptr<Value> k(intValue(5));
    vm->stringConversion(m.get(), k.get());
    EXPECT_EQ(m->type.get(), vm->typeInt()) << "no string operand: nothing happens";
}

TEST_F(Values, VariableTableKeepsInsertionOrderAndRefusesRedefinition) {
    VariableTable table(vm.get());
    const char* names[] = {"a", "b", "c", "d"};
    for (const char* n : names) table.add(new NamedValue(TypeRef(vm->typeInt()), 0, n));
    // Enough lookups to switch to the index array; answers stay the same.
    for (int round = 0; round < 3; ++round) {
        // Each round makes nine lookups by name: two for each of the four names and one for a
        // missing name. Repeating the rounds checks the answers both before and after the index
        // appears.
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(table.indexOf(names[i]), i);
            EXPECT_STREQ(table.get(i)->name, names[i]);
            EXPECT_EQ(table.find(names[i]), table.get(i));
        }
        EXPECT_EQ(table.indexOf("zz"), -1);
        // Positions just outside 0 to 3 give a null pointer instead of failing.
        EXPECT_EQ(table.get(-1), nullptr);
        EXPECT_EQ(table.get(4), nullptr);
    }
    EXPECT_TRUE(table.hasIndex());
    // Adding a variable discards the index, which would not know the new name; the next lookup
    // must still find "e" at position 4.
    table.add(new NamedValue(TypeRef(vm->typeInt()), 0, "e"));
    EXPECT_FALSE(table.hasIndex());
    EXPECT_EQ(table.indexOf("e"), 4);
    expectFatal([&] { table.add(new NamedValue(TypeRef(vm->typeInt()), 0, "b")); }, "redefinition of block variable \"b\"");
    // The refused duplicate must not have been appended: four names plus "e" make five.
    EXPECT_EQ(table.count(), 5);
}

TEST_F(Values, TypesAreInternedAndReleased) {
    // Set-up has already interned types, so the test measures the change from this count rather
    // than an absolute number.
    int before = vm->types().entryCount();
    {
        TypeRef a, b;
        a.set(vm.get(), "LSomething;");
        b.set(vm.get(), "LSomething;");
        EXPECT_EQ(a.get(), b.get());
        EXPECT_EQ(vm->types().entryCount(), before + 1);
        // Copying a TypeRef adds a reference, not an entry: a, b and c make three references to
        // one name. Leaving the block releases all three, and the entry disappears with the last
        // one.
        TypeRef c = a;
        EXPECT_EQ(vm->types().referenceCount("LSomething;"), 3);
    }
    EXPECT_EQ(vm->types().entryCount(), before);
}

TEST_F(Values, SignaturesParseTypesAndRefuseGarbage) {
    Signature s(vm.get(), "(I[FLString;[LA;)V");
    ASSERT_EQ(s.argCount(), 4);
    // Interned type names can be compared by pointer, which is why the primitive types need no
    // string comparison.
    EXPECT_EQ(s.argType(0), vm->typeInt());
    EXPECT_STREQ(s.argType(1), "[F");
    EXPECT_STREQ(s.argType(2), "LString;");
    EXPECT_STREQ(s.argType(3), "[LA;");
    EXPECT_EQ(s.returnType(), vm->typeVoid());
    // A signature without a return part is accepted for a call; its return type is then null, not
    // void.
    Signature call(vm.get(), "(IF)");
    EXPECT_EQ(call.argCount(), 2);
    EXPECT_EQ(call.returnType(), nullptr);
    // The semicolon that ends a class name is missing. Construction does not report it; parsing
    // happens on the first query, so argCount() is the call that must fail.
    Signature bad(vm.get(), "(LString)V");
    expectFatal([&] { bad.argCount(); }, "Signature::buildCache: unrecognizable type");
    EXPECT_TRUE(Signature::isWellFormed("(I[LA;)LString;", true));
    EXPECT_FALSE(Signature::isWellFormed("(I", true));
    EXPECT_FALSE(Signature::isWellFormed("(Q)V", true));
    // V may stand as a return type but is not the type of a value.
    EXPECT_FALSE(Signature::isValueType("V"));
}

} // namespace
