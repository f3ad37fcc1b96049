// The state of one interpreter run over one thread, shared by the interpreter's source files.
#pragma once

#include "runtime/core/format.h"
#include "vm/classes/constant_pool.h"
#include "vm/run/interpreter_tree.h"
#include "vm/jvm.h"
#include "vm/run/thread.h"
#include "vm/front/tree.h"
#include "vm/objects/value.h"
#include "vm/vm_error.h"

#include <cstdint>
#include <memory>
#include <vector>

class Operators;

// The parents under which an operator's value stays on the stack for the parent to take.
inline bool keepsValues(int kind) {
    switch (kind) {
    case JT_ARGUMENTS:
    case JT_EVAL:
    case JT_RETURN:
    case JT_CASE:
    case JT_ASSIGN:
    case JT_SHIFT_ASSIGN:
    case JT_OPERATOR:
    case JT_LOCAL_DEF:
    case JT_FIELDACCESS:
        return true;
    default:
        return false;
    }
}

inline constexpr std::uint32_t kStopFlags =
    kThreadSleeping | kThreadWaiting | kThreadSuspended | kThreadFinished | kThreadDead | kThreadNotStarted;

// A condition of a loop is followed by the JT_THEN that tests it; any other expression directly
// under a JT_LOOP (the body of a do-while or of a for without condition, a for update) is a
// statement whose value must not pile up on the stack with the iterations.
inline bool isLoopCondition(const TreeNode* n) {
    const TreeNode* s = n->nextSibling();
    return s && s->kind() == JT_THEN;
}

// An expression whose value its parent drops: an expression statement.
inline bool isStatement(const TreeNode* n) {
    const TreeNode* p = n->parent();
    if (!p) return false;
    switch (p->kind()) {
    case JT_BLOCK:
    case JT_THEN:
    case JT_ELSE:
        return true;
    case JT_LOOP:
        return !isLoopCondition(n);
    default:
        return false;
    }
}

// The descriptor a cast's type node names: a type reference's text ("" when the pool has none) or
// a lone class reference's descriptor; null for any other node.
inline const char* castDescriptor(const ConstantPool* pool, const TreeNode* type) {
    if (type->kind() == JT_TYPE_REF) {
        const char* t = pool->getUtf8(type->operand());
        return t ? t : "";
    }
    const TreeNode* classRef = type->kind() == JT_NAME ? type->firstChild() : type;
    if (classRef && classRef->kind() == JT_CLASS_REF && !classRef->nextSibling()) return pool->classDescriptor(classRef->operand());
    return nullptr;
}

class TreeWalk {
    friend class FlatRun;

public:
    explicit TreeWalk(Thread& thread);
    TreeWalk(const TreeWalk&) = delete;
    TreeWalk& operator=(const TreeWalk&) = delete;
    ~TreeWalk();

    // Steps until the thread finishes, blocks or the deadline passes (false), or until its current
    // frame is a flat one (true).
    bool run(float deadline, bool limited);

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
    void popSwitch();
    Act afterCall(int completed);
    Act namedCall(TreeNode* n);
    int callByName(TreeNode* n, Class* cls, Instance* receiver, const char* name);
    Act methodName(TreeNode* n);
    Act constructorCall(TreeNode* n);
    Act ownConstructor(TreeNode* n, bool super);

    // Variables.
    // A local of a tree frame; the value of a local of either kind of frame.
    NamedValue* local(int slot, const char* kindName);
    const Datum* localValue(int slot, const char* kindName);
    NamedValue* fieldRef(int constant, Instance* object);
    NamedValue* arrayElement(const Datum* array, std::int32_t index, const char* kindName);
    // The array of arrayElement, its checks made, without taking the element.
    Instance* arrayOf(const Datum* array, std::int32_t index, const char* kindName);
    std::int32_t popIndex(const char* kindName);
    std::int32_t checkedIndex(const Datum* index, const char* kindName);
    // The variable of a JT_NAME, fatal when it names none.
    NamedValue* nameVariable(TreeNode* n);
    // The field name of holder's object ('super.x' when holder is null: this object's).
    NamedValue* fieldNamed(const Datum* holder, const char* name);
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
    bool switched_ = false;    // a call or a return made a flat frame the current one
    // The object whose field (or static) the last variableOf or fieldNamed gave: what a flat
    // reference slot to that variable keeps for the collector.
    Instance* owner_ = nullptr;
    const char* file_ = "";
    // What call nodes that call by name found in this run, by node, class and argument types.
    struct CallCache {
        static constexpr int kArgs = 4;
        TreeNode* node = nullptr;
        Class* cls = nullptr;
        int argc = -1;
        const char* types[kArgs] = {};
        MethodHandle* handle = nullptr;
    };
    static constexpr std::size_t kCallCaches = 64;
    std::unique_ptr<CallCache[]> calls_; // made by the first call by name of the run
    static constexpr std::size_t kSpareValues = 256;
    std::vector<Value*> spareInt_, spareFloat_, spare_;
};
