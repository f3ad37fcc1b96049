// Set-up of the interpreter tests: the VM fixture with the tree interpreter in place, a class
// "LOut;" whose native print methods collect what scripts print, and builders of run-time syntax
// trees (the form the compiler writes: locals by slot, fields and methods by reference constants).
#pragma once

#include "vm/vm_fixture.h"

#include "vm/objects/field_api.h"
#include "vm/run/interpreter_tree.h"
#include "vm/native.h"
#include "vm/run/operators.h"

#include <cstring>
#include <initializer_list>
#include <string>

// One string for the whole program, because a native is a plain function with no fixture to write
// to.
inline std::string gPrinted;

inline NativeResult outPrint(CallInfo* call) {
    std::int32_t peer = 0;
    // The first argument is where a receiver would go; print is static, so none is asked for. The
    // String parameter arrives as a handle to its text, not as an object.
    call->parseParameters(nullptr, &peer);
    const char* text = JVM::peerText(static_cast<Handle>(peer));
    gPrinted += text ? text : "null";
    gPrinted += "\n";
    return NativeResult();
}

// Syntax trees of one class, with its constants.
struct Code {
    // The builders are const yet add texts and references to this writer's constants. Their trees
    // hold indexes into those constants, so they fit only the class that w writes, and w must
    // outlive this object.
    ClassWriter& w;
    std::string self; // the class descriptor

    static constexpr std::int16_t OP = JT_OPERATOR;

    // A literal used as an expression is wrapped in operator 28; f(), s() and null() build the
    // same form.
    SyntaxTree i(std::int32_t v) const { return SyntaxTree(OP, 28, {SyntaxTree(JT_INT_LITERAL, v)}); }
    SyntaxTree f(float v) const {
        // The operand is an integer, so the float goes in as its bits: 1.0f becomes 0x3F800000.
        std::int32_t bits;
        std::memcpy(&bits, &v, 4);
        return SyntaxTree(OP, 28, {SyntaxTree(JT_FLOAT_LITERAL, bits)});
    }
    SyntaxTree s(const std::string& text) const { return SyntaxTree(OP, 28, {SyntaxTree(JT_STRING_LITERAL, w.text(text))}); }
    SyntaxTree null() const { return SyntaxTree(OP, 28, {SyntaxTree(JT_NULL)}); }
    SyntaxTree op(int code, std::vector<SyntaxTree> operands) const { return SyntaxTree(OP, code, std::move(operands)); }
    // Codes 1 and 2 carry a marker between their operands: bin(1, a, b) gives OPERATOR:1[a,
    // OR_ELSE, b], while other codes give just the two operands.
    SyntaxTree bin(int code, SyntaxTree a, SyntaxTree b) const {
        if (code == 1) return op(1, {std::move(a), SyntaxTree(JT_OR_ELSE), std::move(b)});
        if (code == 2) return op(2, {std::move(a), SyntaxTree(JT_AND_THEN), std::move(b)});
        return op(code, {std::move(a), std::move(b)});
    }

    // Variables.
    SyntaxTree loc(int slot) const { return SyntaxTree(JT_NAME, 0, {SyntaxTree(JT_LOCAL_REF, slot)}); }
    // A bare reference node: field() wraps it in JT_NAME to form a variable of this class, and
    // name() can put it after other parts.
    SyntaxTree fieldRef(const std::string& cls, const std::string& name, const std::string& type) const {
        return SyntaxTree(JT_FIELD_REF, w.memberRef(cls, name, type));
    }
    SyntaxTree field(const std::string& name, const std::string& type) const { return SyntaxTree(JT_NAME, 0, {fieldRef(self, name, type)}); }
    SyntaxTree name(std::vector<SyntaxTree> parts) const { return SyntaxTree(JT_NAME, 0, std::move(parts)); }
    SyntaxTree id(const std::string& text) const { return SyntaxTree(JT_IDENTIFIER, w.text(text)); }
    SyntaxTree classRef(const std::string& cls) const { return SyntaxTree(JT_CLASS_REF, w.classConstant(cls)); }
    SyntaxTree type(const std::string& descriptor) const { return SyntaxTree(JT_TYPE_REF, w.text(descriptor)); }
    // The index comes before the array and sits in its own EVAL: ARRAY_ACCESS[EVAL[index], array].
    SyntaxTree at(SyntaxTree array, SyntaxTree index) const {
        return SyntaxTree(JT_ARRAY_ACCESS, 0, {SyntaxTree(JT_EVAL, 0, {std::move(index)}), std::move(array)});
    }
    // Records just the field's name, with no class or type, unlike fieldRef().
    SyntaxTree dot(SyntaxTree object, const std::string& field) const { return SyntaxTree(JT_FIELDACCESS, w.text(field), {std::move(object)}); }

    // Statements.
    SyntaxTree set(SyntaxTree left, SyntaxTree right, int code = 0) const { return SyntaxTree(JT_ASSIGN, code, {std::move(right), std::move(left)}); }
    // As in set(), the right side is the first child and the target the second, the reverse of the
    // parameters.
    SyntaxTree shift(SyntaxTree left, SyntaxTree right, int code) const { return SyntaxTree(JT_SHIFT_ASSIGN, code, {std::move(right), std::move(left)}); }
    SyntaxTree value(SyntaxTree assignment) const { return op(29, {std::move(assignment)}); }
    SyntaxTree block(std::vector<SyntaxTree> statements) const { return SyntaxTree(JT_BLOCK, 0, std::move(statements)); }
    // The initialiser's nodes are children of LOCAL_DEF, not of the declaration; without an
    // initialiser LOCAL_DEF is a leaf.
    SyntaxTree local(int slot, const std::string& descriptor, std::vector<SyntaxTree> init = {}) const {
        return SyntaxTree(JT_LOCAL_DECLARATION, 0, {SyntaxTree(JT_LOCAL_DEF, slot, std::move(init)), type(descriptor)});
    }
    SyntaxTree drop(int slot) const { return SyntaxTree(JT_DROP_LOCAL, slot); }
    SyntaxTree ifThen(SyntaxTree c, SyntaxTree then) const { return SyntaxTree(JT_EVAL, 0, {std::move(c), SyntaxTree(JT_THEN, 0, {std::move(then)})}); }
    // ELSE is a marker, not a parent: both branches are children of THEN, as THEN[then, ELSE,
    // otherwise].
    SyntaxTree ifElse(SyntaxTree c, SyntaxTree then, SyntaxTree otherwise) const {
        return SyntaxTree(JT_EVAL, 0, {std::move(c), SyntaxTree(JT_THEN, 0, {std::move(then), SyntaxTree(JT_ELSE), std::move(otherwise)})});
    }
    // The else side holds the BREAK that ends the loop when the condition fails; after the body,
    // LOOP_BACK as the last child starts the next round.
    SyntaxTree whileLoop(SyntaxTree c, SyntaxTree body) const {
        return SyntaxTree(JT_LOOP, 0, {std::move(c), SyntaxTree(JT_THEN, 0, {std::move(body), SyntaxTree(JT_ELSE), SyntaxTree(JT_BREAK)}), SyntaxTree(JT_LOOP_BACK)});
    }
    SyntaxTree doWhile(SyntaxTree body, SyntaxTree c) const {
        // CONTINUE_TARGET stands between body and condition, so a continue still tests the
        // condition. LOOP_BACK is the then side here, as nothing is left to run after the test.
        return SyntaxTree(JT_LOOP, 0,
                        {std::move(body), SyntaxTree(JT_CONTINUE_TARGET), std::move(c),
                         SyntaxTree(JT_THEN, 0, {SyntaxTree(JT_LOOP_BACK), SyntaxTree(JT_ELSE), SyntaxTree(JT_BREAK)})});
    }
    // 'for (init; c; update) body' as the parser builds it (without the locals' drops).
    SyntaxTree forLoop(SyntaxTree init, SyntaxTree c, SyntaxTree update, SyntaxTree body) const {
        // The init part is outside the LOOP, so it runs once. CONTINUE_TARGET precedes the update,
        // so a continue does not skip it.
        return block({std::move(init),
                      SyntaxTree(JT_LOOP, 0,
                               {std::move(c), SyntaxTree(JT_THEN, 0, {std::move(body), SyntaxTree(JT_ELSE), SyntaxTree(JT_BREAK)}),
                                SyntaxTree(JT_CONTINUE_TARGET), std::move(update), SyntaxTree(JT_LOOP_BACK)})});
    }
    SyntaxTree ret(SyntaxTree e) const { return SyntaxTree(JT_RETURN, 0, {std::move(e)}); }
    SyntaxTree exit() const { return SyntaxTree(JT_METHOD_EXIT); }
    // A method body: the statements, then 'return e' (or 'return;') and the method exit.
    SyntaxTree body(std::vector<SyntaxTree> statements, SyntaxTree result) const {
        statements.push_back(ret(std::move(result)));
        statements.push_back(exit());
        return block(std::move(statements));
    }
    SyntaxTree voidBody(std::vector<SyntaxTree> statements) const {
        statements.push_back(SyntaxTree(JT_RETURN_VOID));
        statements.push_back(exit());
        return block(std::move(statements));
    }
    SyntaxTree ctorBody(std::vector<SyntaxTree> statements, bool superCall = true) const {
        // The superclass constructor is called without arguments and goes in front, so that it
        // runs before the given statements.
        if (superCall) statements.insert(statements.begin(), SyntaxTree(JT_EVAL, 0, {op(27, {SyntaxTree(JT_ARGUMENTS), SyntaxTree(JT_SUPER_CONSTRUCTOR)})}));
        statements.push_back(SyntaxTree(JT_RETURN_VOID));
        // Constructors close with this node where body() and voidBody() use METHOD_EXIT.
        statements.push_back(SyntaxTree(JT_CONSTRUCTOR_EXIT));
        return block(std::move(statements));
    }

    // Calls.
    SyntaxTree args(std::vector<SyntaxTree> a) const { return SyntaxTree(JT_ARGUMENTS, 0, std::move(a)); }
    // A call compiled to a method reference of cls (name and call descriptor).
    SyntaxTree call(const std::string& cls, const std::string& method, const std::string& callDescriptor, std::vector<SyntaxTree> a,
                  std::vector<SyntaxTree> qualifier = {}) const {
        // The reference becomes the last part of the name, after any qualifier, so print(e) gives
        // OPERATOR:27[ARGUMENTS[e], NAMED_CALL[NAME[CLASS_REF, METHOD_REF]]].
        qualifier.push_back(SyntaxTree(JT_METHOD_REF, w.memberRef(cls, method, callDescriptor)));
        return op(27, {args(std::move(a)), SyntaxTree(JT_NAMED_CALL, 0, {name(std::move(qualifier))})});
    }
    // A call left for run time: the last part an identifier.
    SyntaxTree callByName(const std::string& method, std::vector<SyntaxTree> a, std::vector<SyntaxTree> qualifier = {}) const {
        qualifier.push_back(id(method));
        return op(27, {args(std::move(a)), SyntaxTree(JT_NAMED_CALL, 0, {name(std::move(qualifier))})});
    }
    // The target follows the arguments, and the method's name is a sibling after it:
    // OPERATOR:27[ARGUMENTS, target, METHOD_NAME].
    SyntaxTree callOn(SyntaxTree target, const std::string& method, std::vector<SyntaxTree> a) const {
        return op(27, {args(std::move(a)), std::move(target), SyntaxTree(JT_METHOD_NAME, w.text(method))});
    }
    // Differs from callOn() in having no target node, as the tree names no object to call on.
    SyntaxTree superCall(const std::string& method, std::vector<SyntaxTree> a) const {
        return op(27, {args(std::move(a)), SyntaxTree(JT_SUPER_METHOD_NAME, w.text(method))});
    }
    // The expression must give a String, the one parameter of the native set up by Interp. The
    // call descriptor leaves out the return type that the declaration "(LString;)V" has.
    SyntaxTree print(SyntaxTree e) const { return call("LOut;", "print", "(LString;)", {std::move(e)}, {classRef("LOut;")}); }
    // The type is given twice, as the operator's first child and again inside CONSTRUCTOR_CALL
    // after the arguments.
    SyntaxTree newObject(const std::string& cls, std::vector<SyntaxTree> a) const {
        return op(30, {type(cls), args(std::move(a)), SyntaxTree(JT_CONSTRUCTOR_CALL, 0, {type(cls)})});
    }
    SyntaxTree newArray(const std::string& arrayDescriptor, SyntaxTree size) const {
        return op(32, {std::move(size), op(31, {type(arrayDescriptor)})});
    }
};

class Interp : public VmTest {
protected:
    TreeInterpreter tree;

    // The root classes; a fixture may give them natives of their own.
    virtual ClassWriter rootObject() { return objectClass(); }
    virtual ClassWriter rootString() { return stringClass(); }

    // The base set-up comes first because it provides vm. LOut; is loaded after the String class
    // that its print method takes. A derived fixture that overrides this must call it before using
    // vm.
    void SetUp() override {
        VmTest::SetUp();
        vm->setInterpreter(&tree);
        load(rootObject());
        load(nativeClass());
        load(rootString());
        ClassWriter out("LOut;");
        out.nativeMethod("print", "(LString;)V", 8);
        load(out);
        vm->registerNative("LOut;", "print", "(LString;)V", outPrint);
        // The string outlives a test, so output of an earlier one would otherwise show up in the
        // next.
        gPrinted.clear();
    }

    // Calls a method by name on a thread of its own, runs it to its end and returns its result
    // (null for none). Arguments are owned by the call.
    std::unique_ptr<Value> call(Class* cls, const char* method, std::vector<Value*> arguments = {}, Instance* receiver = nullptr) {
        Thread* t = new Thread(vm.get(), 0, kThreadKeep, "TEST");
        // The arguments go on the stack in order with their count on top: two arguments a and b
        // leave a, b, 2.
        for (Value* a : arguments) t->push(a);
        t->push(intValue(static_cast<std::int32_t>(arguments.size())));
        if (t->callMethodByName(cls, receiver, method) == 0) t->run(0.0f);
        std::unique_ptr<Value> result;
        // There is a result only if the thread is back in its base frame with a value on the
        // stack; a method that stopped midway gives null. The popped value then belongs to the
        // caller.
        if (t->frame() == t->baseFrame() && !t->baseFrame()->stack.isEmpty()) result.reset(t->pop());
        // Counted after the result is popped, so a method that leaves nothing extra behind gives
        // 0. It has to be read before the thread is deleted.
        stackLeft = t->baseFrame()->stack.count();
        t->kill();
        delete t;
        return result;
    }
    // A missing or non-int result fails the test but does not end it; with no result at all the
    // caller gets -1.
    std::int32_t callInt(Class* cls, const char* method, std::vector<Value*> arguments = {}, Instance* receiver = nullptr) {
        auto v = call(cls, method, std::move(arguments), receiver);
        EXPECT_TRUE(v && v->type.get() == vm->typeInt()) << "no int result from " << method;
        return v ? v->asInt() : -1;
    }
    Value* stringValue(const char* text) { return vm->newStringInstance(text); }
    // A missing value, a non-reference and a reference without text give "<null>", which differs
    // from the "null" that outPrint writes.
    static std::string textOf(const Value* v) {
        const char* t = v && v->type.isReference() ? JVM::stringText(v->asObject()) : nullptr;
        return t ? t : "<null>";
    }

    // Belongs to the latest call() and is overwritten by the next, so check it in between.
    int stackLeft = 0;
};
