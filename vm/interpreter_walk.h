// The state of one interpreter run over one thread, shared by the interpreter's source files.
#pragma once

#include "runtime/format.h"
#include "vm/interpreter_tree.h"
#include "vm/jvm.h"
#include "vm/thread.h"
#include "vm/tree.h"
#include "vm/value.h"
#include "vm/vm_error.h"

#include <cstdint>
#include <memory>

class ConstantPool;
class Operators;

class TreeWalk {
public:
    explicit TreeWalk(Thread& thread);

    // The whole run: steps until the thread finishes, blocks or the budget is used.
    float run(float budgetMs);

    NamedValue* variableOf(TreeNode* name);
    TreeInterpreter::CallTarget callTargetOf(TreeNode* name);

private:
    // What an entry action leaves the walk to do.
    enum class Act { Descend, Finish, Pass, Jump };

    void step();
    Act enter(TreeNode* n);
    // Runs the exit action of n; false when it moved the cursor itself.
    bool exit(TreeNode* n);
    // n is done: the cursor becomes the next node to enter, finishing parents on the way.
    void advanceFrom(TreeNode* n);
    void finish(TreeNode* n) {
        if (exit(n)) advanceFrom(n);
    }

    // Node actions.
    Act enterOperator(TreeNode* n);
    bool exitOperator(TreeNode* n);
    void cleanup(TreeNode* n);
    void pushLiteral(TreeNode* n);
    void newObject(TreeNode* n);
    void newArray(TreeNode* n);
    void cast(TreeNode* n);
    void instanceOf(TreeNode* n);
    void defineLocal(TreeNode* n);
    void assignment(TreeNode* n);
    void fieldAccess(TreeNode* n);
    bool caseLabel(TreeNode* n);
    bool methodExit(std::unique_ptr<Value> result);
    void popSwitch();
    Act afterCall(int completed);
    Act namedCall(TreeNode* n);
    Act methodName(TreeNode* n);
    Act constructorCall(TreeNode* n);
    Act ownConstructor(TreeNode* n, bool super);

    // Variables.
    NamedValue* local(int slot, const char* kindName);
    NamedValue* fieldRef(int constant, Instance* object);
    NamedValue* arrayElement(NamedValue* array, std::int32_t index, const char* kindName);
    std::int32_t popIndex(const char* kindName);
    Class* classOfConstant(int classConstant);
    const char* partName(TreeNode* part);
    int resolvedSlot(int constant);

    // The stack of the current frame.
    void push(Value* v) { frame_->stack.push(v); }
    // The top as a value of the walk's own (a variable is copied), freed however the step ends.
    std::unique_ptr<Value> pop() {
        Value* v = frame_->stack.pop();
        return std::unique_ptr<Value>(v->kind() == 2 ? v->copy() : v);
    }
    static void drop(Value* v) {
        if (v->kind() == 1) delete v;
    }
    Value* newInt(std::int32_t i) const { return new Value(TypeRef(vm_->typeInt()), Value::rawOf(i)); }
    std::int32_t popCount();

    void setFrame(Frame* f);
    ConstantPool* pool() const;
    const char* text(int constant) const;

    template <class... A> [[noreturn]] void fail(const char* fmt, const A&... args) const {
        char message[kMessageSize];
        formatText(message, fmt, args...);
        failText(message);
    }
    [[noreturn]] void failText(const char* message) const;

    Thread& t_;
    JVM* vm_;
    Operators* ops_;
    Frame* frame_ = nullptr;
    TreeNode* node_ = nullptr; // the next node to enter; null once the thread has finished
    const char* file_ = "";
};
