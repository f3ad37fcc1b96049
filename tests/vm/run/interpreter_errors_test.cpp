/*
 * Runs small hand-built syntax trees that each break one rule of the interpreter and checks the
 * fatal error that results. A helper class "LA;" is loaded before each test to provide fields and
 * a method to misuse. The table test turns every case into a static method of one class, loads
 * that class once and calls the methods in turn. The last test needs an object with a set field,
 * so it builds its own class and receiver.
 */
#include "vm/interpreter_fixture.h"

namespace {

enum : int { ADD = 16, DIV = 18 };

// Gives every node of a tree the same source line.
SyntaxTree atLine(SyntaxTree t, std::uint16_t line) {
    // The tree is taken by value and returned, so the case it came from keeps its own lines.
    // Children are marked too, because an error may be reported from any node of the statement.
    t.line = line;
    for (SyntaxTree& child : t.children) child = atLine(child, line);
    return t;
}

class RunErrors : public Interp {
protected:
    void SetUp() override {
        Interp::SetUp();
        ClassWriter wa("LA;");
        wa.field("x", "I");
        wa.field("next", "LA;");
        // The single local slot is for this; the body returns 1. Cases call it on null or without
        // an instance, so they fail before that value matters.
        wa.method("get", "()I", 0, wa.tree(Code{wa, "LA;"}.body({}, Code{wa, "LA;"}.i(1))), 1);
        load(wa);
    }
};

// Each case is the body of a static method of "LT;" with two locals: slot 0 an int, slot 1 an A;
// the statement stands at line 12.
TEST_F(RunErrors, FatalErrorsOfRunningCode) {
    // The writer comes before the table because the cases already use it while they are built, as
    // in w.integer(65).
    ClassWriter w("LT;");
    Code c{w, "LT;"};
    // Puts a new array of n ints in slot 1. With n = 3 the valid indexes are 0 to 2, so the case
    // that reads index 3 is the first one past the end.
    auto intArray = [&](int n) { return c.local(1, "[I", {c.newArray("[I", c.i(n))}); };
    struct Case {
        // Also the name of the generated method, so it must be unique in the table and differ from
        // "sink".
        const char* name;
        // Run in order after slot 0 is set; the earlier ones prepare slot 1 where a case needs it,
        // and the last one fails.
        std::vector<SyntaxTree> statements;
        // May be only part of the full text: several stop at "at file", before the position.
        const char* message;
    } cases[] = {
        {"charLiteral", {c.op(28, {SyntaxTree(JT_CHAR_LITERAL, w.integer(65))})}, "!Thread::run: unhandled literal type at file \"LT;\" at line 12"},
        {"multiDim", {c.op(32, {c.i(3), c.i(2), c.op(31, {c.type("[[I")})})}, "!Thread::run: multi-dimensional arrays not supported! at file"},
        {"noDim", {c.op(32, {c.i(3), c.op(31, {c.type("I")})})}, "!Thread::run: null-dimensional array"},
        {"zeroLength", {c.newArray("[I", c.i(0))}, "!Instance::initialize: length 0 array"},
        {"negativeLength", {c.newArray("[I", c.i(-4))}, "!Thread::run: negative array size -4 at file"},
        {"floatLength", {c.newArray("[I", c.f(2.0f))}, "!Thread::run: array size of type F at file"},
        {"negativeIndex", {intArray(3), c.at(SyntaxTree(JT_LOCAL_REF, 1), c.i(-1))}, "!Thread::run: (JT_LOCAL_REF) negative array index at file \"LT;\" at line 12"},
        {"floatIndex", {intArray(3), c.at(SyntaxTree(JT_LOCAL_REF, 1), c.f(1.0f))}, "!Thread::run: (JT_LOCAL_REF) bad array index type"},
        {"pastTheEnd", {intArray(3), c.at(SyntaxTree(JT_LOCAL_REF, 1), c.i(3))}, "!Instance::getArrayElement: index (3) out of bounds (3) for variable length at file"},
        {"nullArray", {c.local(1, "[I"), c.at(c.loc(1), c.i(0))}, "!Value::getArrayItem: empty value"},
        {"nameNotArray", {c.local(1, "I"), c.at(c.loc(1), c.i(0))}, "!Thread::run: (JT_NAME) array access on non-array object"},
        {"nullField", {c.local(1, "LA;"), c.dot(c.loc(1), "x")}, "!Thread::run: [illegal fieldaccess] null.x at file"},
        {"unknownField", {c.local(1, "LA;", {c.newObject("LA;", {})}), c.dot(c.loc(1), "zz")}, "!Thread::run: [illegal fieldaccess] unknown fieldname: LA;.zz"},
        {"nullCall", {c.callOn(c.null(), "get", {})}, "!Thread::run: [illegal methodcall] null.get() type:L; at file"},
        {"staticThis", {c.field("x", "I")}, "!Thread::run: (JT_FIELD_REF) instance field access from static method"},
        {"nullInName", {c.local(1, "LA;"), c.name({SyntaxTree(JT_LOCAL_REF, 1), c.fieldRef("LA;", "x", "I")})}, "!Thread::evalName: null.methodcall()"},
        {"primitiveInName", {c.local(1, "I"), c.name({SyntaxTree(JT_LOCAL_REF, 1), c.id("x")})}, "!Thread::evalName: field access on primitive variable"},
        {"classAlone", {c.name({c.classRef("LA;")})}, "!Thread::evalName: classname found alone"},
        {"identifierFirst", {c.name({c.id("x")})}, "!parse error (2)"},
        {"unknownName", {c.local(1, "LA;", {c.newObject("LA;", {})}), c.name({SyntaxTree(JT_LOCAL_REF, 1), c.id("zz")})}, "!name cannot be parsed"},
        {"assignToValue", {c.set(c.i(1), c.i(2))}, "!stack access: value on top (instead of variable) at file \"LT;\" at line 12"},
        {"primaryArray", {c.at(c.newArray("[I", c.i(2)), c.i(0))}, "!obsolete value cleanup error #2"},
        {"assignInArguments", {c.call("LT;", "sink", "(I)", {c.set(c.loc(0), c.i(1))})}, "!obsolete value cleanup error #1"},
        {"instanceMissing", {c.call("LA;", "get", "()", {}, {c.classRef("LA;")})}, "!instance missing at file"},
        {"unknownMethod", {c.callByName("nope", {c.i(1)})}, "!Thread::callMethod: \"LT;nope(I)\" not found at file \"LT;\""},
        {"divideByZero", {c.local(1, "I", {c.bin(DIV, c.i(1), c.loc(0))})}, "!integer division by zero (div) at file \"LT;\" at line 12"},
        {"castStructure", {c.op(34, {c.i(1), c.i(2)})}, "!invalid cast structure at file"},
        {"dropUnderflow", {c.drop(1), c.drop(0)}, "!T_Container: underflow"},
        {"badPromotion", {c.bin(ADD, c.i(1), c.newObject("LA;", {}))}, "!JVM::numericPromotion: 1"},
    };
    // The target of the assignInArguments case, which passes it an assignment as its argument.
    w.method("sink", "(I)I", 8, w.tree(c.body({}, c.loc(0))), 1);
    // An instance field, there for the staticThis case to read from a static method.
    w.field("x", "I");
    for (const Case& k : cases) {
        std::vector<SyntaxTree> statements;
        statements.push_back(c.local(0, "I", {c.i(0)}));
        for (const SyntaxTree& s : k.statements) statements.push_back(atLine(s, 12));
        // Two locals, matching slots 0 and 1. The closing return of 0 is reached only if the
        // expected error fails to appear.
        w.method(k.name, "()I", 8, w.tree(c.body(statements, c.i(0))), 2);
    }
    // Loading waits until every case has added its method. All cases then share this class and VM,
    // so one fatal error must leave the next call able to run.
    Class* t = load(w);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        expectFatal([&] { call(t, k.name); }, k.message);
    }
}

TEST_F(RunErrors, NameOfTwoFieldsInTheMessage) {
    // class T { A a; int f() { return a.zz; } } with a field that is set
    ClassWriter w("LT;");
    Code c{w, "LT;"};
    w.field("a", "LA;");
    w.method("f", "()I", 0, w.tree(c.body({}, c.name({c.fieldRef("LT;", "a", "LA;"), c.id("zz")}))), 1);
    Class* t = load(w);
    Instance* object = t->newInstance();
    Instance* other = vm->findClass("LA;")->newInstance();
    // The field has to hold a real object: a null one would stop at the null check that nullInName
    // covers, before "zz" is looked up.
    object->getFieldByName("a")->setObject(other);
    // The message joins the field's name and the unresolved part with three dots, so a.zz is
    // reported as "a...zz".
    expectFatal([&] { call(t, "f", {}, object); }, "!name \"a...zz\" cannot be parsed at file \"LT;\"");
}

} // namespace
