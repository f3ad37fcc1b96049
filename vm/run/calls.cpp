// Method calls: script methods push a frame, empty methods and natives complete at once.
#include "vm/classes/class.h"
#include "vm/classes/constant_pool.h"
#include "vm/run/flat_code.h"
#include "vm/objects/instance.h"
#include "vm/jvm.h"
#include "vm/native.h"
#include "vm/run/operators.h"
#include "vm/classes/signature.h"
#include "vm/run/thread.h"
#include "vm/front/tree.h"
#include "vm/vm_error.h"

#include <memory>

namespace {

Signature* signatureOf(MethodHandle* handle) { return signatureOf(handle->cls->ccd, *handle->method); }

// Deletes the values of an argument list however the call ends.
struct ArgumentList {
    List list;
    std::vector<Value*> kept; // objects replaced by their peers, alive until the call returns
    // The loop ends only because deleting a value also unlinks it from the list.
    ~ArgumentList() {
        while (ListLink* l = list.first()) delete static_cast<Value*>(l);
        for (Value* v : kept) delete v;
    }
};

// The zero of a declared return type: what an empty method returns.
Value* zeroOf(JVM* jvm, const char* type) {
    // Any other letter gives an int 0 under the VM's int type, so the declared type itself is not
    // kept.
    if (type[0] == 'F' || type[0] == 'L' || type[0] == '[') return new Value(TypeRef(type), 0);
    return new Value(TypeRef(jvm->typeInt()), 0);
}

} // namespace

// Expects the arguments on the current stack with their count on top: resolveCall takes the count,
// callMethod the arguments.
int Thread::callMethodByName(Class* cls, Instance* receiver, const char* name) {
    if (!cls) vmErrorf("callMethod: null clazz  %s", name ? name : "");
    return callMethod(resolveCall(cls, name), cls, receiver);
}

// Picks the method by name and argument types. Both ways, cached or not, take the count and leave
// the arguments, which FlatRun::lookup relies on when it deletes exactly argc values afterwards.
MethodHandle* Thread::resolveCall(Class* cls, const char* name) {
    // The VM's cache of calls first: no call descriptor to build and intern.
    T_Container<Value*>& stack = current_->stack;
    Value* countValue = stack.top();
    int argc = countValue && countValue->type.get() == jvm_->typeInt() ? countValue->asInt() : -1;
    // The count itself occupies an entry, hence the strict comparison: two arguments need at least
    // three entries. With five entries and argc 2, base is 2, the arguments lie at 2 and 3 and the
    // count at 4.
    bool cacheable = argc >= 0 && argc <= MethodCache::kArgs && argc < stack.count();
    const char* types[MethodCache::kArgs] = {};
    if (cacheable) {
        int base = stack.count() - 1 - argc;
        for (int i = 0; i < argc; ++i) types[i] = callTypeOf(stack.at(base + i));
        if (MethodHandle* handle = jvm_->methodCache().find(cls, name, argc, types)) {
            Value* count = stack.pop();
            if (count->kind() == 1) delete count;
            return handle;
        }
    }
    const char* call = Signature::fromStack(this);
    MethodHandle* handle = cls->findMethod(name, call);
    if (!handle) {
        char suffix[kMessageSize];
        jvm_->positionSuffix(suffix, sizeof suffix, false);
        char callText[kMessageSize];
        // The descriptor is copied into a local buffer so that its reference can be released
        // first: vmErrorf does not come back to the release below.
        formatText(callText, "%s", call);
        StringBuffer::release(call);
        vmErrorf("Thread::callMethod: \"%s%s%s\" not found%s", cls->getName(), name, callText, suffix);
    }
    StringBuffer::release(call);
    if (cacheable) jvm_->methodCache().remember(jvm_->texts(), cls, name, argc, types, handle);
    return handle;
}

// Returns 0 when a frame was pushed and the method has yet to run, 1 when the call is already
// complete with its result, if it has one, on the caller's stack. FlatRun::invoke chooses its next
// step by this.
int Thread::callMethod(MethodHandle* handle, Class* cls, Instance* receiver) {
    if (!handle || !handle->method) {
        char suffix[kMessageSize];
        jvm_->positionSuffix(suffix, sizeof suffix, false);
        vmErrorf("Thread::callmethod: Unable to invoke method \"%s\"%s", cls ? cls->getName() : "", suffix);
    }
    MethodEntry* m = handle->method;
    Signature* signature = signatureOf(handle);
    if (!m->isStatic() && !receiver) {
        char suffix[kMessageSize];
        jvm_->positionSuffix(suffix, sizeof suffix, false);
        vmErrorf("Thread::callMethod: instance method called with no instance%s", suffix);
    }
    if (m->isNative()) return callNative(handle, cls, receiver);

    int argc = signature->argCount();
    // Checked before the first pop, so a short stack is reported with its entries still in place.
    if (argc > current_->stack.count()) vmError("T_Container: underflow");
    Class* owner = handle->cls;
    // The method's code is an index into its owner's trees; one out of range gives null and is
    // handled as an empty body.
    TreeNode* tree = m->code >= 0 && m->code < static_cast<int>(owner->trees->size()) ? (*owner->trees)[static_cast<std::size_t>(m->code)] : nullptr;
    if (!tree || !tree->hasChildren()) {
        for (int i = 0; i < argc; ++i) delete pop();
        if (const char* result = signature->returnType()) push(zeroOf(jvm_, result));
        return 1;
    }

    // Taken before a frame exists, so a call that is too deep fails with nothing to undo.
    int depth = calleeDepth(handle);
    if (FlatCode* code = flatCodeOf(jvm_, owner, m, tree)) {
        Frame* f = newFlatFrame(code, owner, receiver, tree);
        f->depth = depth;
        // A failed conversion of an argument ends the call before the frame is linked.
        struct Unlinked {
            Thread* thread;
            Frame* frame;
            ~Unlinked() {
                if (frame) thread->releaseFlatFrame(frame);
            }
        } guard{this, f};
        // The locals as a tree frame has them; the flat code takes them into its slots when it
        // first runs the frame.
        if (!m->isStatic()) f->locals.push(new NamedValue(receiver->cls->type, Value::rawOf(receiver), "this"));
        for (int i = 0; i < argc; ++i) {
            std::unique_ptr<Value> argument(pop());
            // Arguments pop from last to first, so the types are indexed backwards: with argc 3,
            // the first pop gets argType(2). The slots end up as "this", then the last parameter
            // down to the first, the same layout FlatRun::enter builds.
            NamedValue* local = new NamedValue(TypeRef(signature->argType(argc - 1 - i)), 0, nullptr);
            f->locals.push(local);
            operators->assign(local, argument.get());
        }
        // From here the thread's chain of frames owns the frame, so the guard must not release it.
        guard.frame = nullptr;
        // The caller's resume point must be stored while current_ is still the caller and before
        // savedNode is overwritten: FlatRun::finish reads it back from older->node.
        current_->node = savedNode;
        linkFrame(f);
        savedNode = tree;
        return 0;
    }

    // No flat code: the tree walk runs the method. The unique_ptr frees the frame if an argument
    // conversion fails, and is released only once all the locals are in place.
    auto frame = std::make_unique<Frame>(this, owner, tree, receiver, m->localSlots);
    frame->depth = depth;
    frame->methodName = owner->ccd->text(m->name);
    if (!m->isStatic()) frame->locals.push(new NamedValue(receiver->cls->type, Value::rawOf(receiver), "this"));
    for (int i = 0; i < argc; ++i) {
        std::unique_ptr<Value> argument(pop());
        NamedValue* local = new NamedValue(TypeRef(signature->argType(argc - 1 - i)), 0, nullptr);
        frame->locals.push(local);
        operators->assign(local, argument.get());
    }
    current_->node = savedNode;
    Frame* f = frame.release();
    f->older = current_;
    current_ = f;
    savedNode = tree;
    return 0;
}

// Runs a native to completion on this thread's stack. The handler is looked up by the class that
// declares the method, not the receiver's class.
int Thread::callNative(MethodHandle* handle, Class* cls, Instance* receiver) {
    MethodEntry* m = handle->method;
    Signature* signature = signatureOf(handle);
    const char* name = handle->cls->ccd->text(m->name);
    const NativeEntry* entry = jvm_->natives().find(handle->cls->getName(), name, *signature);
    if (!entry) {
        char suffix[kMessageSize];
        jvm_->positionSuffix(suffix, sizeof suffix, false);
        vmErrorf("Thread::callmethod: native implementation missing for \"%s.%s\"%s", cls ? cls->getName() : handle->cls->getName(), name, suffix);
    }
    if (!entry->handler) vmErrorf("Code missing for native method \"%s\"", name);

    int argc = signature->argCount();
    if (argc > current_->stack.count()) vmError("T_Container: underflow");
    ArgumentList args;
    Class* context = currentClass();
    for (int i = 0; i < argc; ++i) {
        Value* v = pop();
        const char* declared = signature->argType(argc - 1 - i);
        if (v->type.get() != declared) {
            std::unique_ptr<Value> source(v);
            Value* converted = new Value(TypeRef(declared), 0);
            // Listed before the conversion so that ArgumentList deletes it if assign fails, then
            // detached because the code below either appends it for good or puts an int in its
            // place.
            args.list.append(converted);
            operators->assign(converted, source.get());
            converted->detach();
            v = converted;
        }
        // A null object skips this and reaches the handler as a null of its declared type.
        if (declared[0] == 'L' && v->asObject()) {
            Class* declaredClass = context ? jvm_->getClassByName(context, declared, true) : jvm_->findClass(declared);
            if (declaredClass && !declaredClass->isInterface && declaredClass->isInheritedFromName("LNative;")) {
                std::int32_t ptr = 0;
                if (!v->asObject()->readNativePtr(&ptr))
                    vmErrorf("vm_get_int_field: unknown field: %s/%d", v->asObject()->cls->getName(), JVM::kNativePtrField);
                args.kept.push_back(v);
                v = new Value(TypeRef(jvm_->typeInt()), Value::rawOf(ptr));
            }
        }
        // The handler sees the arguments last to first and the receiver at the end: for (a, b) the
        // list is b, a, receiver.
        args.list.append(v);
    }
    Class* receiverClass = cls ? cls : handle->cls;
    // A static method still gets this entry, with a zero payload, so the list has argc + 1 values
    // either way.
    args.list.append(new Value(receiverClass->type, m->isStatic() ? 0 : Value::rawOf(receiver)));

    CallInfo call;
    call.jvm = jvm_;
    call.thread = this;
    call.arguments = &args.list;
    call.entry = entry;
    NativeResult result = entry->handler(&call);

    const char* type = signature->returnType();
    // Without a return type nothing is pushed, so the caller must not expect a value.
    if (!type) return 1;
    // Starts as zero of the declared type; a letter the switch does not handle is pushed that way.
    Value* out = new Value(TypeRef(type), 0);
    switch (type[0]) {
    case 'F':
        out->setFloat(result.asFloat());
        break;
    case 'I':
        out->setInt(result.asInt());
        break;
    case 'L':
    case '[':
        out->setObject(result.asObject());
        break;
    default:
        break;
    }
    push(out);
    return 1;
}
