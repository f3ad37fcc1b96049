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

inline std::string gPrinted;

inline NativeResult outPrint(CallInfo* call) {
    std::int32_t peer = 0;
    call->parseParameters(nullptr, &peer);
    const char* text = JVM::peerText(static_cast<Handle>(peer));
    gPrinted += text ? text : "null";
    gPrinted += "\n";
    return NativeResult();
}

// Syntax trees of one class, with its constants.
struct Code {
    ClassWriter& w;
    std::string self; // the class descriptor

    static constexpr std::int16_t OP = JT_OPERATOR;

    TreeSpec i(std::int32_t v) const { return TreeSpec(OP, 28, {TreeSpec(JT_INT_LITERAL, v)}); }
    TreeSpec f(float v) const {
        std::int32_t bits;
        std::memcpy(&bits, &v, 4);
        return TreeSpec(OP, 28, {TreeSpec(JT_FLOAT_LITERAL, bits)});
    }
    TreeSpec s(const std::string& text) const { return TreeSpec(OP, 28, {TreeSpec(JT_STRING_LITERAL, w.text(text))}); }
    TreeSpec null() const { return TreeSpec(OP, 28, {TreeSpec(JT_NULL)}); }
    TreeSpec op(int code, std::vector<TreeSpec> operands) const { return TreeSpec(OP, code, std::move(operands)); }
    TreeSpec bin(int code, TreeSpec a, TreeSpec b) const {
        if (code == 1) return op(1, {std::move(a), TreeSpec(JT_OR_ELSE), std::move(b)});
        if (code == 2) return op(2, {std::move(a), TreeSpec(JT_AND_THEN), std::move(b)});
        return op(code, {std::move(a), std::move(b)});
    }

    // Variables.
    TreeSpec loc(int slot) const { return TreeSpec(JT_NAME, 0, {TreeSpec(JT_LOCAL_REF, slot)}); }
    TreeSpec fieldRef(const std::string& cls, const std::string& name, const std::string& type) const {
        return TreeSpec(JT_FIELD_REF, w.memberRef(cls, name, type));
    }
    TreeSpec field(const std::string& name, const std::string& type) const { return TreeSpec(JT_NAME, 0, {fieldRef(self, name, type)}); }
    TreeSpec name(std::vector<TreeSpec> parts) const { return TreeSpec(JT_NAME, 0, std::move(parts)); }
    TreeSpec id(const std::string& text) const { return TreeSpec(JT_IDENTIFIER, w.text(text)); }
    TreeSpec classRef(const std::string& cls) const { return TreeSpec(JT_CLASS_REF, w.classConstant(cls)); }
    TreeSpec type(const std::string& descriptor) const { return TreeSpec(JT_TYPE_REF, w.text(descriptor)); }
    TreeSpec at(TreeSpec array, TreeSpec index) const {
        return TreeSpec(JT_ARRAY_ACCESS, 0, {TreeSpec(JT_EVAL, 0, {std::move(index)}), std::move(array)});
    }
    TreeSpec dot(TreeSpec object, const std::string& field) const { return TreeSpec(JT_FIELDACCESS, w.text(field), {std::move(object)}); }

    // Statements.
    TreeSpec set(TreeSpec left, TreeSpec right, int code = 0) const { return TreeSpec(JT_ASSIGN, code, {std::move(right), std::move(left)}); }
    TreeSpec shift(TreeSpec left, TreeSpec right, int code) const { return TreeSpec(JT_SHIFT_ASSIGN, code, {std::move(right), std::move(left)}); }
    TreeSpec value(TreeSpec assignment) const { return op(29, {std::move(assignment)}); }
    TreeSpec block(std::vector<TreeSpec> statements) const { return TreeSpec(JT_BLOCK, 0, std::move(statements)); }
    TreeSpec local(int slot, const std::string& descriptor, std::vector<TreeSpec> init = {}) const {
        return TreeSpec(JT_LOCAL_DECLARATION, 0, {TreeSpec(JT_LOCAL_DEF, slot, std::move(init)), type(descriptor)});
    }
    TreeSpec drop(int slot) const { return TreeSpec(JT_DROP_LOCAL, slot); }
    TreeSpec ifThen(TreeSpec c, TreeSpec then) const { return TreeSpec(JT_EVAL, 0, {std::move(c), TreeSpec(JT_THEN, 0, {std::move(then)})}); }
    TreeSpec ifElse(TreeSpec c, TreeSpec then, TreeSpec otherwise) const {
        return TreeSpec(JT_EVAL, 0, {std::move(c), TreeSpec(JT_THEN, 0, {std::move(then), TreeSpec(JT_ELSE), std::move(otherwise)})});
    }
    TreeSpec whileLoop(TreeSpec c, TreeSpec body) const {
        return TreeSpec(JT_LOOP, 0, {std::move(c), TreeSpec(JT_THEN, 0, {std::move(body), TreeSpec(JT_ELSE), TreeSpec(JT_BREAK)}), TreeSpec(JT_LOOP_BACK)});
    }
    TreeSpec doWhile(TreeSpec body, TreeSpec c) const {
        return TreeSpec(JT_LOOP, 0,
                        {std::move(body), TreeSpec(JT_CONTINUE_TARGET), std::move(c),
                         TreeSpec(JT_THEN, 0, {TreeSpec(JT_LOOP_BACK), TreeSpec(JT_ELSE), TreeSpec(JT_BREAK)})});
    }
    // 'for (init; c; update) body' as the parser builds it (without the locals' drops).
    TreeSpec forLoop(TreeSpec init, TreeSpec c, TreeSpec update, TreeSpec body) const {
        return block({std::move(init),
                      TreeSpec(JT_LOOP, 0,
                               {std::move(c), TreeSpec(JT_THEN, 0, {std::move(body), TreeSpec(JT_ELSE), TreeSpec(JT_BREAK)}),
                                TreeSpec(JT_CONTINUE_TARGET), std::move(update), TreeSpec(JT_LOOP_BACK)})});
    }
    TreeSpec ret(TreeSpec e) const { return TreeSpec(JT_RETURN, 0, {std::move(e)}); }
    TreeSpec exit() const { return TreeSpec(JT_METHOD_EXIT); }
    // A method body: the statements, then 'return e' (or 'return;') and the method exit.
    TreeSpec body(std::vector<TreeSpec> statements, TreeSpec result) const {
        statements.push_back(ret(std::move(result)));
        statements.push_back(exit());
        return block(std::move(statements));
    }
    TreeSpec voidBody(std::vector<TreeSpec> statements) const {
        statements.push_back(TreeSpec(JT_RETURN_VOID));
        statements.push_back(exit());
        return block(std::move(statements));
    }
    TreeSpec ctorBody(std::vector<TreeSpec> statements, bool superCall = true) const {
        if (superCall) statements.insert(statements.begin(), TreeSpec(JT_EVAL, 0, {op(27, {TreeSpec(JT_ARGUMENTS), TreeSpec(JT_SUPER_CONSTRUCTOR)})}));
        statements.push_back(TreeSpec(JT_RETURN_VOID));
        statements.push_back(TreeSpec(JT_CONSTRUCTOR_EXIT));
        return block(std::move(statements));
    }

    // Calls.
    TreeSpec args(std::vector<TreeSpec> a) const { return TreeSpec(JT_ARGUMENTS, 0, std::move(a)); }
    // A call compiled to a method reference of cls (name and call descriptor).
    TreeSpec call(const std::string& cls, const std::string& method, const std::string& callDescriptor, std::vector<TreeSpec> a,
                  std::vector<TreeSpec> qualifier = {}) const {
        qualifier.push_back(TreeSpec(JT_METHOD_REF, w.memberRef(cls, method, callDescriptor)));
        return op(27, {args(std::move(a)), TreeSpec(JT_NAMED_CALL, 0, {name(std::move(qualifier))})});
    }
    // A call left for run time: the last part an identifier.
    TreeSpec callByName(const std::string& method, std::vector<TreeSpec> a, std::vector<TreeSpec> qualifier = {}) const {
        qualifier.push_back(id(method));
        return op(27, {args(std::move(a)), TreeSpec(JT_NAMED_CALL, 0, {name(std::move(qualifier))})});
    }
    TreeSpec callOn(TreeSpec target, const std::string& method, std::vector<TreeSpec> a) const {
        return op(27, {args(std::move(a)), std::move(target), TreeSpec(JT_METHOD_NAME, w.text(method))});
    }
    TreeSpec superCall(const std::string& method, std::vector<TreeSpec> a) const {
        return op(27, {args(std::move(a)), TreeSpec(JT_SUPER_METHOD_NAME, w.text(method))});
    }
    TreeSpec print(TreeSpec e) const { return call("LOut;", "print", "(LString;)", {std::move(e)}, {classRef("LOut;")}); }
    TreeSpec newObject(const std::string& cls, std::vector<TreeSpec> a) const {
        return op(30, {type(cls), args(std::move(a)), TreeSpec(JT_CONSTRUCTOR_CALL, 0, {type(cls)})});
    }
    TreeSpec newArray(const std::string& arrayDescriptor, TreeSpec size) const {
        return op(32, {std::move(size), op(31, {type(arrayDescriptor)})});
    }
};

class Interp : public VmTest {
protected:
    TreeInterpreter tree;

    // The root classes; a fixture may give them natives of their own.
    virtual ClassWriter rootObject() { return objectClass(); }
    virtual ClassWriter rootString() { return stringClass(); }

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
        gPrinted.clear();
    }

    // Calls a method by name on a thread of its own, runs it to its end and returns its result
    // (null for none). Arguments are owned by the call.
    std::unique_ptr<Value> call(Class* cls, const char* method, std::vector<Value*> arguments = {}, Instance* receiver = nullptr) {
        Thread* t = new Thread(vm.get(), 0, kThreadKeep, "TEST");
        for (Value* a : arguments) t->push(a);
        t->push(intValue(static_cast<std::int32_t>(arguments.size())));
        if (t->callMethodByName(cls, receiver, method) == 0) t->run(0.0f);
        std::unique_ptr<Value> result;
        if (t->frame() == t->baseFrame() && !t->baseFrame()->stack.isEmpty()) result.reset(t->pop());
        stackLeft = t->baseFrame()->stack.count();
        t->kill();
        delete t;
        return result;
    }
    std::int32_t callInt(Class* cls, const char* method, std::vector<Value*> arguments = {}, Instance* receiver = nullptr) {
        auto v = call(cls, method, std::move(arguments), receiver);
        EXPECT_TRUE(v && v->type.get() == vm->typeInt()) << "no int result from " << method;
        return v ? v->asInt() : -1;
    }
    Value* stringValue(const char* text) { return vm->newStringInstance(text); }
    static std::string textOf(const Value* v) {
        const char* t = v && v->type.isReference() ? JVM::stringText(v->asObject()) : nullptr;
        return t ? t : "<null>";
    }

    int stackLeft = 0;
};
