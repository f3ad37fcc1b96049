/*
 * Keeps a script thread's frames and its place in the scheduler. Frames form a chain from the
 * newest, current_, through older; savedNode is the position of the running frame, and the other
 * frames keep theirs in node. A thread sits in the VM's runnable or waiting list, moved by
 * suspend, resume, wait and notify. The scheduler enters through run, and evaluate runs a tree in
 * a frame of its own on top of the chain.
 */
#include "vm/run/thread.h"

#include "vm/classes/class.h"
#include "vm/objects/instance.h"
#include "vm/run/flat_code.h"
#include "vm/run/interpreter.h"
#include "vm/jvm.h"
#include "vm/vm_error.h"
#include "runtime/core/handle_kinds.h"

#include <cstring>

Frame::Frame(Thread* thread, Class* cls, TreeNode* tree, Instance* receiver, int localSlots)
    : node(tree), receiver(receiver), locals(localSlots > 0 ? localSlots : 0), cls(cls), thread(thread) {}

// Kind 1 values belong to the stack; the others are borrowed and are dropped without being
// deleted. The owned ones move down in order, and kept never passes i, so no unread entry is
// overwritten.
void Frame::dropBorrowed() {
    int kept = 0;
    for (int i = 0; i < stack.count(); ++i)
        if (Value* v = stack[i]; v && v->kind() == 1) stack[kept++] = v;
    while (stack.count() > kept) stack.pop();
}

const Datum* Frame::local(int i) const {
    if (i < 0) return nullptr;
    if (i < locals.count()) return locals.at(i);
    // With flat code, indexes past locals refer to slots, of which only those below live count.
    return flat && i < live ? &slots[static_cast<std::size_t>(i)] : nullptr;
}

Frame::~Frame() {
    // The stack goes before the locals: its entries may point at them, and kind() is read from
    // each entry.
    while (!stack.isEmpty()) {
        Value* v = stack.pop();
        if (v && v->kind() == 1) delete v;
    }
    while (!locals.isEmpty()) delete locals.pop();
    if (!thread) return;
    if (thread->current_ == this) {
        thread->current_ = older;
        return;
    }
    // A frame that is not the newest is cut out of the middle, so the chain stays whole whatever
    // the order of deletion.
    for (Frame* f = thread->current_; f; f = f->older) {
        if (f->older == this) {
            f->older = older;
            return;
        }
    }
}

Thread::Thread(JVM* jvm, int priority, std::uint32_t flags, const char* name)
    : operators(jvm->operators()), priority(priority), flags(flags), jvm_(jvm) {
    std::size_t n = name ? std::strlen(name) : 0;
    name_ = new char[n + 1];
    if (n) std::memcpy(name_, name, n);
    name_[n] = 0;
    // This base frame has no class or tree; it gives push and pop a stack before any script code
    // is called.
    current_ = new Frame(this, nullptr, nullptr, nullptr, 0);
    jvm_->runnable().append(this);
    inRunnable = true;
}

Thread::~Thread() {
    // A waiting thread must be notified first, or its monitor would keep a pointer to freed
    // memory; kill does this. Deleting the frames then ends by itself, since each Frame sets
    // current_ to the next older one.
    if (!(flags & (kThreadDead | kThreadNotStarted))) vmError("Thread::~Thread: thread still alive");
    if (flags & kThreadWaiting) vmError("Thread::~Thread: thread still waiting (not terminated?)");
    jvm_->forgetThread(this);
    while (current_) delete current_;
    if (handle_) handles().remove(handle_);
    if (owner) {
        NamedValue* ptr = owner->fields.get(JVM::kNativePtrField);
        // The owner's field is cleared only if it still holds this thread's handle; another value
        // there is left alone.
        if (ptr && ptr->type.first() == 'I' && static_cast<Handle>(ptr->asInt()) == handle_) ptr->setInt(0);
    }
    delete[] name_;
}

// The handle is made on first request and reused afterwards; zero means none yet.
Handle Thread::handle() {
    if (!handle_) handle_ = handles().add(this, kHandleVmThread);
    if (!handle_) vmErrorf("Thread: no handle left for the thread \"%s\" (%u handles live)", name_ ? name_ : "", handles().liveCount());
    return handle_;
}

Thread* Thread::fromHandle(Handle handle) { return static_cast<Thread*>(handles().getRaw(handle, kHandleVmThread)); }

Frame* Thread::baseFrame() const {
    Frame* f = current_;
    while (f && f->older) f = f->older;
    return f;
}

void Thread::moveTo(bool runnable) {
    if (!runnable && inRunnable) jvm_->forgetThread(this);
    (runnable ? jvm_->runnable() : jvm_->waiting()).append(this);
    // runThreads reads this after a slice: a thread that left the runnable list would lead its
    // cursor into the wrong list.
    inRunnable = runnable;
}

void Thread::suspend() {
    if (flags & kThreadSuspended) return;
    flags |= kThreadSuspended;
    // Suspended and waiting are independent, and a thread is runnable only with neither flag. A
    // waiting thread is already off the runnable list, and resume likewise leaves it there until
    // notify.
    if (!(flags & kThreadWaiting)) moveTo(false);
}

void Thread::resume() {
    if (!(flags & kThreadSuspended)) return;
    flags &= ~kThreadSuspended;
    if (!(flags & kThreadWaiting)) moveTo(true);
}

// The thread stays in the runnable list; runThreads skips it and clears the flag once wakeTime has
// passed.
void Thread::sleep(float ms) {
    wakeTime = jvm_->now() + ms;
    flags |= kThreadSleeping;
}

// Instance::wait calls this before queuing the thread, so a refused wait leaves no entry behind.
void Thread::wait(Instance* on) {
    if (flags & kThreadDead) vmError("Thread::wait: thread already died");
    if (flags & kThreadWaiting) vmError("Thread::wait: already waiting");
    moveTo(false);
    flags |= kThreadWaiting;
    monitor = on;
}

// Leaves the monitor's vector alone: the Instance methods take the entry out before calling this.
void Thread::notify() {
    if (flags & kThreadDead) vmError("Thread::notify: thread already died");
    if (!(flags & kThreadWaiting)) vmError("Thread::notify: not waiting");
    flags &= ~kThreadWaiting;
    monitor = nullptr;
    if (!(flags & kThreadSuspended)) moveTo(true);
}

void Thread::kill() {
    if (flags & kThreadWaiting) {
        // Instance::notify stops the VM for a thread it does not find, so the vector is searched
        // first; a thread no longer queued is notified directly.
        bool queued = false;
        if (const std::vector<Thread*>* waiting = monitor ? monitor->waiters() : nullptr)
            for (Thread* t : *waiting) queued = queued || t == this;
        if (queued) monitor->notify(this);
        else notify();
    }
    // Set last, because notify refuses a dead thread. The scheduler deletes the thread later, once
    // it is not running.
    flags |= kThreadDead;
}

Class* Thread::currentClass() const { return current_ ? current_->cls : nullptr; }

void Thread::saveNode() { savedNode = current_->node; }

void Thread::restoreNode() { current_->node = savedNode; }

void Thread::push(Value* value) { current_->stack.push(value); }

Value* Thread::pop() {
    Value* v = current_->stack.pop();
    // A variable belongs to its frame or object, so the caller gets a copy; either way the result
    // is the caller's to delete.
    return v->kind() == 2 ? v->copy() : v;
}

// Returns the variable itself, not a copy, so that an assignment reaches it; the caller must not
// delete it.
NamedValue* Thread::topVariable() {
    Value* top = current_->stack.top();
    if (!top) vmError("T_Container: underflow");
    if (top->kind() != 2) {
        char suffix[kMessageSize];
        jvm_->positionSuffix(suffix, sizeof suffix, false);
        vmErrorf("stack access: value on top (instead of variable)%s", suffix);
    }
    return static_cast<NamedValue*>(current_->stack.pop());
}

// The count goes on top of the copies as an int, even for a null list, where it is 0.
int Thread::pushArguments(const List* values) {
    int n = 0;
    if (values)
        for (ListLink* l = values->first(); l; l = l->next(), ++n) push(static_cast<Value*>(l)->copy());
    push(new Value(TypeRef(jvm_->typeInt()), Value::rawOf(static_cast<std::int32_t>(n))));
    return n;
}

float Thread::run(float budgetMs) {
    if (!savedNode) vmError("Thread::run: empty thread!");
    if (flags & kThreadRunning) vmError("Thread::run: already running!");
    Interpreter* interpreter = jvm_->interpreter();
    if (!interpreter) vmError("Thread::run: no interpreter to run script code");
    struct Nesting {
        int& runs;
        ~Nesting() { --runs; }
    } nesting{jvm_->nestedRuns};
    // Counted before the test, so exactly kMaxNestedRuns runs may be nested; the guard above
    // lowers the count again on return.
    if (++nesting.runs > kMaxNestedRuns) {
        char suffix[kMessageSize];
        jvm_->positionSuffix(suffix, sizeof suffix, false);
        vmErrorf("Thread::run: stack overflow: more than %d script runs nested in one another (\"%s\")%s", kMaxNestedRuns, name_, suffix);
    }
    flags |= kThreadRunning;
    float left = interpreter->run(*this, budgetMs);
    flags &= ~kThreadRunning;
    return left;
}

void Thread::callTooDeep(const MethodHandle* handle) const {
    char suffix[kMessageSize];
    jvm_->positionSuffix(suffix, sizeof suffix, false);
    const char* cls = handle && handle->cls ? handle->cls->getName() : "";
    const char* method = handle && handle->cls && handle->method ? handle->cls->ccd->text(handle->method->name) : nullptr;
    vmErrorf("Thread::callMethod: stack overflow: more than %d nested calls, calling \"%s%s\"%s", kMaxCallDepth, cls, method ? method : "", suffix);
}

Frame* Thread::pushFrame(Class* cls, TreeNode* tree, Instance* receiver, int localSlots) {
    // Taken while current_ is still the caller, whose position is then parked in its node for the
    // return.
    int depth = calleeDepth(nullptr);
    current_->node = savedNode;
    Frame* frame = new Frame(this, cls, tree, receiver, localSlots);
    frame->depth = depth;
    frame->older = current_;
    current_ = frame;
    savedNode = tree;
    return frame;
}

Value* Thread::evaluate(Class* cls, TreeNode* tree, Instance* receiver) {
    Frame* frame = pushFrame(cls, tree, receiver, 0);
    stopNode = nullptr;
    flags &= ~kThreadFinished;
    run(0.0f);
    // A walk that blocked inside a call leaves newer frames; they go with this one.
    while (current_ && current_ != frame) delete current_;
    // Popped while the frame still exists: a variable on its stack is copied, so the result
    // outlives the frame. An empty stack gives null.
    Value* result = frame->stack.isEmpty() ? nullptr : pop();
    delete frame;
    // Picks up the caller's position that pushFrame parked.
    savedNode = current_ ? current_->node : nullptr;
    return result;
}

