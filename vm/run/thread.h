// Script threads: green threads of the VM, all on the program's main thread. A Thread is a stack of
// frames, each with its own operand stack and locals; the scheduler gives threads slices and the
// interpreter walks the current frame's tree. A thread is in the VM's runnable list or in its
// waiting list (waiting on a monitor or suspended); its flags tell its state.
//
// Calling convention: the caller pushes the arguments in declaration order, then their count
// (pushArguments); callMethodByName makes the call descriptor of the actual argument types, looks
// the method up and calls it. A script method pushes a frame whose locals are "this" (instance
// methods), then the parameters from the last to the first, and returns 0: the thread must run.
// A native or an empty method completes at once, leaves its result on the caller's stack and
// returns 1.
#pragma once

#include "runtime/core/handles.h"
#include "vm/run/chain_text.h"
#include "vm/objects/container.h"
#include "vm/objects/value.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Class;
class FlatCode;
class Instance;
class JVM;
class Operators;
class Thread;
class TreeNode;
struct MethodHandle;

inline constexpr std::uint32_t kThreadKeep = 0x1;
inline constexpr std::uint32_t kThreadNotStarted = 0x2;
inline constexpr std::uint32_t kThreadRunning = 0x4;
inline constexpr std::uint32_t kThreadSleeping = 0x8;
inline constexpr std::uint32_t kThreadWaiting = 0x10;
inline constexpr std::uint32_t kThreadSuspended = 0x20;
inline constexpr std::uint32_t kThreadFinished = 0x40;
inline constexpr std::uint32_t kThreadDead = 0x80;
inline constexpr std::uint32_t kThreadDaemon = 0x100;

// Frames live on the heap, so a runaway recursion would take all memory: a thread holds at most
// this many method frames, and one call more is a fatal script error.
inline constexpr int kMaxCallDepth = 100000;
// Script code runs nested on the engine's stack where the engine runs it to completion inside a
// run (an object's field initialisers inside the run that made the object): at most this deep.
inline constexpr int kMaxNestedRuns = 200;

struct FlatIns;
struct FlatRef;

class Frame {
public:
    Frame(Thread* thread, Class* cls, TreeNode* tree, Instance* receiver, int localSlots);
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;
    // Deletes the values and locals it owns and leaves its thread; the next older frame becomes
    // current.
    ~Frame();
    // Forgets the variables its stack borrows (fields, array elements, other frames' locals) and
    // keeps the values it owns: for a frame that outlives the objects it borrowed from.
    void dropBorrowed();
    // The local in slot i, as a tree frame or flat code holds it; null when there is none.
    const Datum* local(int i) const;

    T_Container<Value*> stack; // owned plain values and borrowed variables (Value::kind)
    TreeNode* node = nullptr;
    Instance* receiver = nullptr;
    T_Container<NamedValue*> locals; // owned, by slot
    Class* cls = nullptr;
    const char* methodName = nullptr;
    Thread* thread = nullptr;
    Frame* older = nullptr;
    std::int32_t depth = 0; // frames below it in its thread; the base frame's is 0

    // A frame of flat code (flat_code.h): its code, the instruction it goes on with, its operands
    // in place and the variables its reference slots name, and the locals in use. A frame that
    // called out waits for the callee's result, which goes to operand resultTo (none when -1).
    FlatCode* flat = nullptr;
    const FlatIns* pc = nullptr;
    std::unique_ptr<Datum[]> slots;
    std::unique_ptr<FlatRef[]> refs;
    std::int32_t live = 0;
    std::int32_t resultTo = -1;
    bool awaiting = false;
    std::vector<ChainText> texts; // unfinished '+' chains of Strings, by operand (FlatOp::AddText)
};

class Thread : public ListLink {
public:
    Thread(JVM* jvm, int priority, std::uint32_t flags, const char* name);
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
    ~Thread() override;

    void suspend();
    void resume();
    void sleep(float ms);
    void wait(Instance* monitor);
    void notify();
    void kill();

    Class* currentClass() const;
    void saveNode();
    void restoreNode();

    // Operand stack of the current frame.
    void push(Value* value);
    Value* pop();
    NamedValue* topVariable();
    int pushArguments(const List* values);

    int callMethod(MethodHandle* handle, Class* cls, Instance* receiver);
    int callMethodByName(Class* cls, Instance* receiver, const char* name);
    // The method of cls that name and the argument types on the stack select; fatal when none.
    MethodHandle* resolveCall(Class* cls, const char* name);

    // The depth of a frame for a call of handle on the current frame; fatal past kMaxCallDepth.
    int calleeDepth(const MethodHandle* handle) const {
        int depth = current_->depth + 1;
        if (depth > kMaxCallDepth) [[unlikely]]
            callTooDeep(handle);
        return depth;
    }
    [[noreturn]] void callTooDeep(const MethodHandle* handle) const;

    // Runs the thread through the interpreter (see interpreter.h).
    float run(float budgetMs);
    // Pushes a frame on tree and makes it the code the next run starts on.
    Frame* pushFrame(Class* cls, TreeNode* tree, Instance* receiver, int localSlots);
    // Runs tree to completion in a frame of its own and returns the value it left (owned by the
    // caller; null when it left none). Used for initialisers.
    Value* evaluate(Class* cls, TreeNode* tree, Instance* receiver);

    // The handle that a script Thread object's "ptr" holds; made on first use.
    Handle handle();
    static Thread* fromHandle(Handle handle);

    bool is(std::uint32_t flag) const { return (flags & flag) != 0; }
    const char* name() const { return name_; }
    JVM* jvm() const { return jvm_; }
    Frame* frame() const { return current_; }
    Frame* baseFrame() const;

    // Flat frames: a new one for code (not yet linked), linking it as the current frame, and
    // releasing one; a released frame goes back to its code for the next call.
    Frame* newFlatFrame(FlatCode* code, Class* cls, Instance* receiver, TreeNode* tree);
    void linkFrame(Frame* frame);
    void releaseFlatFrame(Frame* frame);

    Operators* operators = nullptr;
    Instance* owner = nullptr;
    TreeNode* savedNode = nullptr;
    TreeNode* stopNode = nullptr;
    std::int32_t priority = 0;
    std::uint32_t flags = 0;
    float wakeTime = 0.0f;
    Instance* monitor = nullptr;
    // True while the thread is in the runnable list (else the waiting list).
    bool inRunnable = false;
    // Set when a flat method returned to a tree frame at a call site: the walk goes on after
    // savedNode instead of entering it.
    bool resumeAfterCall = false;

private:
    friend class Frame;
    friend class FlatRun;
    void moveTo(bool runnable);
    int callNative(MethodHandle* handle, Class* cls, Instance* receiver);

    JVM* jvm_;
    char* name_ = nullptr;
    Frame* current_ = nullptr;
    Handle handle_ = 0;
};
