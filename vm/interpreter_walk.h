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
#include <vector>

class ConstantPool;
class Operators;

class TreeWalk {
public:
    explicit TreeWalk(Thread& thread);
    TreeWalk(const TreeWalk&) = delete;
    TreeWalk& operator=(const TreeWalk&) = delete;
    ~TreeWalk();

    // The whole run: steps until the thread finishes, blocks or the budget is used.
    float run(float budgetMs);

    NamedValue* variableOf(TreeNode* name);
    TreeInterpreter::CallTarget callTargetOf(TreeNode* name);

private:
    // What an entry action leaves the walk to do.
    enum class Act { Descend, Finish, Pass, Jump };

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
    bool methodExit(Value* result);
    bool fastBinary(int code);
    bool floatResult(int code, float x, float y, std::uint64_t& raw, const char*& type) const;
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

    // Plain values the walk freed, reused for the values it makes; what is left goes at the end of
    // the run (while the VM and its type table still live).
    struct Recycle {
        TreeWalk* walk;
        void operator()(Value* v) const { walk->recycle(v); }
    };
    using Owned = std::unique_ptr<Value, Recycle>;

    // Spare values are kept by type (int, float, any other), so that reuse rarely touches a type's
    // reference count.
    std::vector<Value*>& spareFor(const char* type) { return type == vm_->typeInt() ? spareInt_ : type == vm_->typeFloat() ? spareFloat_ : spare_; }
    void recycle(Value* v) {
        std::vector<Value*>& spare = spareFor(v->type.get());
        if (spare.size() < kSpareValues) spare.push_back(v);
        else delete v;
    }
    Value* reuse(std::vector<Value*>& spare, std::uint64_t raw) {
        Value* v = spare.back();
        spare.pop_back();
        v->setRaw(raw);
        return v;
    }
    // An int or a float comes from spares of its own type, so no reference count changes; any other
    // type takes a spare object value and retypes it. A new value is made only when there is none:
    // the spares grow to what a method has in flight at once.
    Value* make(const char* type, std::uint64_t raw) {
        std::vector<Value*>& spare = spareFor(type);
        if (spare.empty()) return new Value(TypeRef(type), raw);
        Value* v = reuse(spare, raw);
        if (v->type.get() != type) v->type = TypeRef(type);
        return v;
    }
    Value* make(const TypeRef& type, std::uint64_t raw) {
        std::vector<Value*>& spare = spareFor(type.get());
        if (spare.empty()) return new Value(type, raw);
        Value* v = reuse(spare, raw);
        if (!(v->type == type)) v->type = type;
        return v;
    }
    Value* newInt(std::int32_t i) { return make(vm_->typeInt(), Value::rawOf(i)); }

    // The stack of the current frame.
    void push(Value* v) { frame_->stack.push(v); }
    // The top as a value of the walk's own (a variable is copied), freed however the step ends.
    Owned pop() {
        Value* v = frame_->stack.pop();
        if (v->kind() == 2) v = make(v->type, v->raw());
        return Owned(v, Recycle{this});
    }
    // Frees a stack entry the walk took: plain values are owned, variables are not.
    void drop(Value* v) {
        if (v->kind() == 1) recycle(v);
    }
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
    static constexpr std::size_t kSpareValues = 256;
    std::vector<Value*> spareInt_, spareFloat_, spare_;
};
