// Running flat code: one loop over the current flat frame's instructions. Calls between flat
// methods stay in the loop; a call to anything else goes through Thread::callMethod with the
// arguments on the frame's stack, as the walk makes it, and a tree method it pushes hands the
// thread to the walk until that method returns here. The budget is checked at loop back-jumps and
// calls, which count the steps the walk would have made.
//
// Operands lie in the frame's slots. The fast paths read and write them in place; the general
// paths go through the Operators routines on Values, with a variable of their own for a slot they
// change (FlatRun::onVariable), and read or change the variable a reference slot names.
#include "vm/run/flat_code.h"

#include "vm/classes/class.h"
#include "vm/classes/constant_pool.h"
#include "vm/objects/instance.h"
#include "vm/run/interpreter_tree.h"
#include "vm/run/interpreter_walk.h"
#include "vm/jvm.h"
#include "vm/native.h"
#include "vm/natives_lang.h"
#include "vm/run/number_ops.h"
#include "vm/run/operators.h"
#include "vm/run/text_piece.h"
#include "vm/classes/signature.h"
#include "vm/run/thread.h"
#include "vm/front/tree.h"
#include "vm/vm_error.h"

#include <cstring>
#include <iterator>
#include <memory>
#include <new>

FlatCode::~FlatCode() {
    for (int i = 0; i < spare.count; ++i) {
        spare.frames[i]->thread = nullptr;
        delete spare.frames[i];
    }
    for (const char* t : literals) StringBuffer::release(t);
}

// What kept frames' temporaries and references held: cleared when a collection has run, so that
// the collector never reaches an object that may be gone through a frame taken again.
void clearKeptFrames(FlatCode* code) {
    for (int k = 0; k < code->spare.count; ++k) {
        Frame* f = code->spare.frames[k];
        Datum* s = f->slots.get();
        for (int i = 0; i < code->temps; ++i) s[code->tempBase() + i].setRaw(0);
        for (int i = 0; i < code->pointers; ++i) f->refs[static_cast<std::size_t>(i)] = FlatRef();
    }
}

// A frame comes back from its code with its operands laid out.
Frame* Thread::newFlatFrame(FlatCode* code, Class* cls, Instance* receiver, TreeNode* tree) {
    Frame* f;
    if (!code->spare.empty()) {
        f = code->spare.take();
        f->thread = this;
        f->node = tree;
        f->receiver = receiver;
        f->cls = cls;
    } else {
        f = new Frame(this, cls, tree, receiver, 0);
        f->flat = code;
        f->slots.reset(new Datum[static_cast<std::size_t>(code->slotCount())]);
        f->refs.reset(new FlatRef[static_cast<std::size_t>(code->pointers > 0 ? code->pointers : 1)]);
        Datum* s = f->slots.get();
        TypeRef intType(jvm_->typeInt());
        TypeRef refType(jvm_->typeReference());
        for (int i = 0; i < code->temps; ++i) s[code->tempBase() + i] = Datum(intType, 0);
        for (int i = 0; i < code->pointers; ++i)
            s[code->pointerBase() + i] = Datum(refType, static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&f->refs[static_cast<std::size_t>(i)])));
        for (std::size_t i = 0; i < code->constants.size(); ++i) s[static_cast<std::size_t>(code->constantBase()) + i] = code->constants[i];
    }
    f->flat = code;
    f->methodName = code->methodName;
    f->pc = code->code.data();
    f->live = 0;
    f->resultTo = -1;
    f->awaiting = false;
    return f;
}

void Thread::linkFrame(Frame* frame) {
    frame->older = current_;
    current_ = frame;
}

void Thread::releaseFlatFrame(Frame* frame) {
    while (!frame->stack.isEmpty()) {
        Value* v = frame->stack.pop();
        if (v && v->kind() == 1) delete v;
    }
    while (!frame->locals.isEmpty()) delete frame->locals.pop();
    if (current_ == frame) current_ = frame->older;
    frame->older = nullptr;
    frame->receiver = nullptr;
    // A kept frame belongs to no thread until it is taken again.
    frame->thread = nullptr;
    frame->live = 0;
    FlatCode* code = frame->flat;
    if (code && !code->spare.full()) code->spare.keep(frame, frame->slots.get());
    else delete frame;
}

namespace {

// A frame Thread::callMethod pushed holds its locals as a tree frame does: they go into its slots.
void adoptLocals(Frame* f) {
    if (f->locals.isEmpty()) return;
    Datum* s = f->slots.get();
    int n = f->locals.count();
    for (int i = 0; i < n; ++i) {
        NamedValue* v = f->locals.at(i);
        s[i].set(v->type.get(), v->raw());
        delete v;
    }
    f->locals.clear();
    f->live = n;
}

bool storable(char letter) { return letter == 'I' || letter == 'F' || letter == 'L' || letter == '['; }

Signature* signatureOf(MethodHandle* handle) {
    MethodEntry* m = handle->method;
    if (!m->signature) m->signature = new Signature(handle->cls->jvm, handle->cls->ccd->text(m->descriptor));
    return m->signature;
}

FlatRef& refOf(const Datum& d) { return *reinterpret_cast<FlatRef*>(static_cast<std::uintptr_t>(d.raw())); }

} // namespace

class FlatRun {
public:
    FlatRun(Thread& thread, float deadline, bool limited)
        : t_(thread), vm_(thread.jvm()), ops_(thread.operators ? thread.operators : thread.jvm()->operators()), deadline_(deadline), limited_(limited),
          flat_(thread.jvm()->flatCode()), int_(vm_->typeInt()), float_(vm_->typeFloat()), string_(vm_->typeString()),
          text_(vm_->typePendingText()), ref_(vm_->typeReference()) {}

    bool run();

private:
    enum class Next { Go, Stop, Walk };

    void load(Frame* f) {
        f_ = f;
        code_ = f->flat;
        s_ = f->slots.get();
        ip_ = f->pc;
    }
    void save() { f_->pc = ip_; }
    void at(const FlatIns& in) {
        vm_->setSourcePosition(f_->cls ? f_->cls->getName() : "", in.line == kLineOfCallee ? vm_->sourceLine() : in.line);
    }
    // Steps count as the walk's would: the clock is read at the first and then whenever the count
    // passes a multiple of 256.
    bool budgetUsed(std::int32_t weight) {
        if (!limited_) return false;
        std::uint32_t before = steps_;
        steps_ += static_cast<std::uint32_t>(weight > 0 ? weight : 1);
        if (before != 0 && (before >> 8) == (steps_ >> 8)) return false;
        return vm_->now() >= deadline_;
    }

    // --- operands ---------------------------------------------------------------------------
    bool isRef(const Datum& d) const { return d.type.get() == ref_; }
    // The value of an operand: a slot's own, or that of the variable a reference slot names.
    const Datum& valueOf(std::int32_t operand) {
        const Datum& d = s_[operand];
        return isRef(d) ? referenced(refOf(d)) : d;
    }
    const Datum& referenced(FlatRef& ref);
    // Calls f with a variable (a NamedValue) to change in place: the one a reference names, or
    // one of its own for a slot, whose type and payload go back to the slot afterwards.
    template <class F> void onVariable(std::int32_t operand, F f);
    template <class F> void onSlot(Datum& slot, F f) {
        NamedValue variable(slot.type, slot.raw(), nullptr);
        f(&variable);
        slot.set(variable.type.get(), variable.raw());
    }
    // Reference slot a names variable v of object (null: none, or not known).
    void setRef(std::int32_t a, NamedValue* v, Instance* object) {
        FlatRef& r = refOf(s_[a]);
        r.kind = FlatRef::Kind::Variable;
        r.variable = v;
        r.object = object;
    }

    void binary(const FlatIns& in, int code);
    bool concat(const FlatIns& in, bool inner);
    // '++' or '--' on a variable: an int in place, anything else as the walk steps it.
    // The operand at byte offset 'offset' of s, its index 'operand'.
    [[gnu::always_inline]] static void step(Datum* s, const char* intT, std::int32_t operand, std::int32_t offset, bool up, FlatRun* run, const FlatIns& in) {
        Datum& v = *reinterpret_cast<Datum*>(reinterpret_cast<char*>(s) + offset);
        if (v.type.get() == intT) v.setInt(up ? wrapAdd(v.asInt(), 1) : wrapSub(v.asInt(), 1));
        else run->stepVariable(in, operand, up);
    }
    void stepVariable(const FlatIns& in, std::int32_t operand, bool up) {
        at(in);
        onVariable(operand, [&](Value* variable) {
            if (up) ops_->increment(variable);
            else ops_->decrement(variable);
        });
    }
    // Value assigned to the variable of operand target by JT_ASSIGN code.
    void assign(const FlatIns& in, std::int32_t target, const Datum& value, int code);
    // An operator's result assigned to the variable its instruction names, as Assign would.
    void store(const FlatIns& in) { assign(in, in.x - 1, s_[in.a], 0); }
    bool truth(const FlatIns& in);
    // An ElementUnless's two steps one after the other: the element into temporary a as
    // ElementLoad reads it, then the comparison (code) of a with operand k & 0xFFFF into a, as
    // the comparison's own instruction computes it; its truth.
    bool elementCompare(const FlatIns& in, int code);
    // ElementLoad's element into temporary a, of an array packed or not, with element()'s checks
    // and messages for anything else.
    void elementLoad(const FlatIns& in);
    void collect();
    NamedValue* field(const FlatIns& in, Instance* object);
    NamedValue* localField(const FlatIns& in);
    // The array and index of an Element instruction, with the walk's checks and messages.
    Instance* element(const FlatIns& in, std::int32_t& index);
    // The array an array operand holds when an index operand is an int within it (the index in
    // at), else null.
    [[gnu::always_inline]] Instance* arrayAt(const Datum& array, const Datum& index, std::int32_t& at) const {
        if (index.type.get() != int_ || !array.type.isReference()) return nullptr;
        Instance* object = array.asObject();
        at = index.asInt();
        return object && static_cast<std::uint32_t>(at) < static_cast<std::uint32_t>(object->arrayLength()) ? object : nullptr;
    }
    // Reference slot a names element i of array.
    void setElementRef(std::int32_t a, Instance* array, std::int32_t i) {
        FlatRef& r = refOf(s_[a]);
        r.kind = FlatRef::Kind::Element;
        r.object = array;
        r.index = i;
    }
    // A variable of its own for element i of array, its type and payload going back afterwards
    // (packed while they fit, into the unpacked element otherwise).
    template <class F> void onElement(Instance* array, std::int32_t i, F f);
    // Value assigned to element i of array by JT_ASSIGN code.
    void storeElement(const FlatIns& in, Instance* array, std::int32_t i, const Datum& value);
    Next call(const FlatIns& in);
    MethodHandle* lookup(FlatCall& site, Class* cls, const char* name);
    Next invoke(FlatCall& site, MethodHandle* handle, Class* cls, Instance* receiver);
    Next enter(FlatCall& site, const FlatCall::Target& target, Instance* receiver, const FlatIns& in);
    const FlatCall::Target* quickCallee(FlatCall& site, Instance*& receiver);
    // The target of a call on an object among those its site met (with the receiver), or null.
    [[gnu::always_inline]] const FlatCall::Target* objectTarget(FlatCall& site, Datum* s, Instance*& receiver) {
        Instance* object;
        if (site.shape == FlatCall::Shape::ObjectPath) {
            object = pathObject(site, s);
        } else {
            const Datum& v = s[site.objectOperand()];
            object = v.type.isReference() ? v.asObject() : nullptr;
        }
        if (!object) return nullptr;
        const std::int32_t* args = code_->args.data() + site.firstArg;
        const bool byTypes = site.kind != FlatCall::Kind::Named;
        for (int e = 0; e < site.targetCount; ++e) {
            const FlatCall::Target& t = site.targets[e];
            if (t.cls != object->cls) continue;
            bool same = true;
            for (int i = 0; byTypes && same && i < site.argc; ++i) same = callTypeOf(&s[args[i]]) == t.types[i];
            if (!same) continue;
            receiver = t.isStatic ? nullptr : object;
            return &t;
        }
        return nullptr;
    }
    // The object an ObjectPath site calls, when every step is one the general path has followed
    // before (a local, or an instance field whose slot it resolved) and holds an object; else null,
    // and the general path follows the name with its checks and messages.
    [[gnu::always_inline]] Instance* pathObject(const FlatCall& site, Datum* s) {
        Instance* object = f_->receiver;
        for (int k = 0; k < site.pathLength; ++k) {
            const FlatCall::Step& step = site.path[k];
            const Datum* v;
            if (step.local >= 0) {
                v = &s[step.local];
            } else {
                if (!object || step.slot < 0) return nullptr;
                v = object->fields.indexed(step.slot);
                if (!v) return nullptr;
            }
            object = v->type.isReference() ? v->asObject() : nullptr;
            if (!object) return nullptr;
        }
        return object;
    }
    FlatCall::Target& rememberTarget(FlatCall& site, Class* cls, MethodHandle* handle);
    void describe(FlatCall::Target& target, MethodHandle* handle, int argc, bool byTypes);
    bool callNative(FlatCall& site, MethodHandle* handle, Class* cls, Instance* receiver, Next& next);
    // The native a site called last, on a receiver of the class (and argument types) it was found
    // for: called as callNative calls it, without the lookup. False for any other receiver.
    bool quickNative(FlatCall& site, Next& next) {
        const Datum& v = s_[site.objectOperand()];
        Instance* object = v.type.isReference() ? v.asObject() : nullptr;
        if (!object || object->cls != site.nativeClass) return false;
        if (site.kind == FlatCall::Kind::Method) {
            const std::int32_t* args = code_->args.data() + site.firstArg;
            for (int i = 0; i < site.argc; ++i)
                if (callTypeOf(&s_[args[i]]) != site.cachedTypes[i]) return false;
        }
        if (inlineNative(site, object)) {
            at(*(ip_ - 1));
            next = Next::Go;
            return true;
        }
        return callNative(site, site.nativeHandle, object->cls, object, next);
    }
    // The most frequent native of all, String.length, done here without an argument list: what
    // it returns, as it does.
    bool inlineNative(const FlatCall& site, Instance* receiver) {
        if (site.native->handler != nativeStringLength) return false;
        if (site.result < 0) return true;
        const char* text = receiver->deferredText();
        std::size_t length = text ? StringBuffer::lengthOf(text) : JVM::stringLength(receiver);
        s_[site.result].set(int_, Value::rawOf(static_cast<std::int32_t>(length)));
        return true;
    }
    Next finish(const Datum* result);
    // The depth of the callee's frame, as Thread::calleeDepth gives it, with the call's position
    // for the message.
    int calleeDepth(const FlatIns& in, const MethodHandle* handle) {
        const int depth = t_.current_->depth + 1;
        if (depth > kMaxCallDepth) [[unlikely]] {
            at(in);
            t_.callTooDeep(handle);
        }
        return depth;
    }
    // A kept frame of callee for a call.
    Frame* takeFrame(FlatCode* callee) {
        return callee->spare.take();
    }

    Thread& t_;
    JVM* vm_;
    Operators* ops_;
    float deadline_;
    bool limited_;
    // Whether calls may go to flat code (JVM::flatCode, which does not change while a thread runs).
    bool flat_;
    const char* int_;
    const char* float_;
    const char* string_;
    const char* text_;
    const char* ref_;
    std::uint32_t steps_ = 0;
    // The value of a packed element that valueOf read.
    Datum scratch_;
    Frame* f_ = nullptr;
    FlatCode* code_ = nullptr;
    Datum* s_ = nullptr;
    const FlatIns* ip_ = nullptr;
};

bool runFlat(Thread& thread, float deadline, bool limited) {
    FlatRun run(thread, deadline, limited);
    return run.run();
}

const Datum& FlatRun::referenced(FlatRef& ref) {
    switch (ref.kind) {
    case FlatRef::Kind::Slot:
        return s_[ref.index];
    case FlatRef::Kind::Element: {
        Instance* array = ref.object;
        if (array->isPacked()) {
            scratch_.set(array->elementType(), array->packedRaw(ref.index));
            return scratch_;
        }
        array->checkElement(ref.index);
        return array->unpackedElements()[ref.index];
    }
    case FlatRef::Kind::Variable:
        break;
    }
    return *ref.variable;
}

template <class F> void FlatRun::onElement(Instance* array, std::int32_t i, F f) {
    if (!array->isPacked()) {
        f(&array->elements()[i]);
        return;
    }
    NamedValue variable(TypeRef(array->elementType()), array->packedRaw(i), nullptr);
    f(&variable);
    // What ran may have unpacked the array; a String made of a number element needs it unpacked.
    if (array->isPacked() && variable.type.get() == array->elementType()) {
        array->setPackedRaw(i, variable.raw());
        return;
    }
    array->unpack();
    array->checkElement(i);
    array->unpackedElements()[i].set(variable.type.get(), variable.raw());
}

void FlatRun::storeElement(const FlatIns& in, Instance* array, std::int32_t i, const Datum& value) {
    Value copy(value.type, value.raw());
    onElement(array, i, [&](Value* variable) {
        if (copy.type == variable->type && storable(variable->type.first())) {
            variable->setRaw(copy.raw());
            return;
        }
        at(in);
        ops_->assignOp(variable, &copy, 0);
    });
}

template <class F> void FlatRun::onVariable(std::int32_t operand, F f) {
    Datum& d = s_[operand];
    if (!isRef(d)) {
        onSlot(d, f);
        return;
    }
    FlatRef& ref = refOf(d);
    switch (ref.kind) {
    case FlatRef::Kind::Slot:
        onSlot(s_[ref.index], f);
        return;
    case FlatRef::Kind::Element:
        ref.object->checkElement(ref.index);
        onElement(ref.object, ref.index, f);
        return;
    case FlatRef::Kind::Variable:
        f(ref.variable);
        return;
    }
}

void FlatRun::assign(const FlatIns& in, std::int32_t target, const Datum& value, int code) {
    // The value is copied first: the variable changed may be the operand it came from.
    Value copy(value.type, value.raw());
    onVariable(target, [&](Value* variable) {
        if (code == 0 && copy.type == variable->type && storable(variable->type.first())) {
            variable->setRaw(copy.raw());
            return;
        }
        at(in);
        ops_->assignOp(variable, &copy, code);
    });
}

// The operand of the loop's frame at a byte offset (an instruction's ao, bo or co).
#define FLAT_OPERAND(offset) (*reinterpret_cast<Datum*>(reinterpret_cast<char*>(s) + (offset)))
// The jump of the instruction being run (ip is past it).
#define FLAT_JUMP() (ip = reinterpret_cast<const FlatIns*>(reinterpret_cast<const char*>(ip) + in.xo))

// What a call or a return that left the loop's frame says: go on (in the frame the members now
// name), stop, or hand the thread to the walk.
#define FLAT_AFTER(next)  \
    switch (next) {       \
    case Next::Go:        \
        ip = ip_;         \
        s = s_;           \
        FLAT_NEXT;        \
    case Next::Stop:      \
        return false;     \
    case Next::Walk:      \
        return true;      \
    }                     \
    FLAT_NEXT

// A back jump or a call: the collector may run once the allocation debt is spent (every value
// the thread holds is in its frames here).
#define FLAT_SAFE_POINT()                          \
    do {                                           \
        if (vm_->collectionDue()) [[unlikely]]     \
            vm_->safePoint(&t_);                   \
    } while (0)

// A call's frame f of code callee, its parameters in place (slots), becomes the loop's: the
// caller keeps its place and where the result goes. The callee's own place is written when
// something leaves its code (save), and the thread's saved node matters to the walk alone, which
// sets it when it runs.
#define FLAT_ENTER(f, callee, slots)      \
    do {                                  \
        f_->pc = ip;                      \
        f_->resultTo = site.result;       \
        (f)->older = f_;                  \
        t_.current_ = (f);                \
        f_ = (f);                         \
        code_ = (callee);                 \
        s = s_ = (slots);                 \
        ip = (callee)->code.data();       \
        if (budgetUsed((callee)->weight)) { \
            ip_ = ip;                     \
            save();                       \
            return false;                 \
        }                                 \
        FLAT_SAFE_POINT();                \
    } while (0)

// The result of an operator assigned to the variable its instruction names: a value of the
// variable's own type is stored as assign() would store it, anything else goes through store().
#define FLAT_STORE()                                                      \
    do {                                                                  \
        if (in.x) {                                                       \
            Datum& variable = FLAT_OPERAND(in.xo);                        \
            const Datum& value = FLAT_OPERAND(in.ao);                     \
            const char* t = value.type.get();                             \
            if (t == variable.type.get() && (t == intT || t == floatT || storable(value.type.first()))) \
                variable.setRaw(value.raw());                             \
            else                                                          \
                store(in);                                                \
        }                                                                 \
    } while (0)
// An inline result: straight into the variable the instruction assigns to when it has the
// result's type (the temporary is skipped), else into a and then assigned.
#define FLAT_RESULT(resultType, resultRaw)                                \
    do {                                                                  \
        if (in.x && FLAT_OPERAND(in.xo).type.get() == (resultType)) {     \
            FLAT_OPERAND(in.xo).setRaw(resultRaw);                        \
            FLAT_NEXT;                                                    \
        }                                                                 \
        FLAT_OPERAND(in.ao).set((resultType), (resultRaw));               \
        FLAT_STORE();                                                     \
        FLAT_NEXT;                                                        \
    } while (0)
// The operator as the walk computes it, then the assignment.
#define FLAT_GENERAL(code)  \
    do {                    \
        binary(in, code);   \
        FLAT_STORE();       \
        FLAT_NEXT;          \
    } while (0)
// The operators that most code is made of, inline for two ints and for two floats (with the
// results the walk gives: comparisons an int 0 or 1, equal when neither is less or greater); the
// rest as the walk computes them.
// A result that goes straight to a variable of its own type skips the temporary.
#define FLAT_BINARY(op, code, intExpr, floatType, floatExpr)                     \
    op_##op: {                                                                   \
        const Datum& a = FLAT_OPERAND(in.bo);                                    \
        const Datum& b = FLAT_OPERAND(in.co);                                    \
        const char* ta = a.type.get();                                           \
        if (ta == b.type.get() && ta == intT) {                                  \
            std::int32_t x = a.asInt(), y = b.asInt();                           \
            FLAT_RESULT(intT, Datum::rawOf(static_cast<std::int32_t>(intExpr))); \
        }                                                                        \
        if (ta == b.type.get() && ta == floatT) {                                \
            float x = a.asFloat(), y = b.asFloat();                              \
            FLAT_RESULT(floatType, Datum::rawOf(floatExpr));                     \
        }                                                                        \
        FLAT_GENERAL(code);                                                      \
    }
// Each path jumps on its own, so that no truth value is made to be tested.
#define FLAT_UNLESS(op, code, intExpr, floatExpr)          \
    op_##op: {                                             \
        const Datum& a = FLAT_OPERAND(in.bo);              \
        const Datum& b = FLAT_OPERAND(in.co);              \
        const char* ta = a.type.get();                     \
        if (ta == b.type.get() && ta == intT) {            \
            std::int32_t x = a.asInt(), y = b.asInt();     \
            if (!(intExpr)) FLAT_JUMP();                   \
            FLAT_NEXT;                                     \
        }                                                  \
        if (ta == b.type.get() && ta == floatT) {          \
            float x = a.asFloat(), y = b.asFloat();        \
            if (!(floatExpr)) FLAT_JUMP();                 \
            FLAT_NEXT;                                     \
        }                                                  \
        FLAT_UNLESS_GENERAL(code);                         \
    }
// The comparison as the walk computes it, then the jump.
#define FLAT_UNLESS_GENERAL(code)                    \
    do {                                             \
        binary(in, code);                            \
        if (FLAT_OPERAND(in.ao).asInt() == 0) FLAT_JUMP(); \
        FLAT_NEXT;                                   \
    } while (0)
#define FLAT_TRUTH(e) static_cast<std::int32_t>(e)
// The operators with an inline path for two ints only (intBinary, its code a constant here).
#define FLAT_INT(op, code)                                      \
    op_##op: {                                                  \
        const Datum& a = FLAT_OPERAND(in.bo);                   \
        const Datum& b = FLAT_OPERAND(in.co);                   \
        if (a.type.get() == intT && b.type.get() == intT) {     \
            std::int32_t x = a.asInt(), y = b.asInt(), q;       \
            if (intBinary(code, x, y, q)) FLAT_RESULT(intT, Datum::rawOf(q)); \
        }                                                       \
        FLAT_GENERAL(code);                                     \
    }

// The same with c a number constant whose bits the instruction holds (k), so only b is read: T
// and typeT the constant's type (an int for the K ops, a float for the KF ops), y its value.
#define FLAT_BINARY_IMM(op, suffix, code, T, typeT, getter, kValue, expr)   \
    op_##op##suffix: {                                                      \
        const Datum& a = FLAT_OPERAND(in.bo);                               \
        if (a.type.get() == typeT) {                                        \
            T x = a.getter(), y = kValue;                                   \
            FLAT_RESULT(typeT, Datum::rawOf(static_cast<T>(expr)));         \
        }                                                                   \
        FLAT_GENERAL(code);                                                 \
    }
#define FLAT_UNLESS_IMM(op, suffix, code, T, typeT, getter, kValue, expr)   \
    op_##op##suffix: {                                                      \
        const Datum& a = FLAT_OPERAND(in.bo);                               \
        if (a.type.get() == typeT) {                                        \
            T x = a.getter(), y = kValue;                                   \
            if (!(expr)) FLAT_JUMP();                                       \
            FLAT_NEXT;                                                      \
        }                                                                   \
        FLAT_UNLESS_GENERAL(code);                                          \
    }
#define FLAT_BINARY_K(op, code, intExpr) FLAT_BINARY_IMM(op, K, code, std::int32_t, intT, asInt, in.k, intExpr)
#define FLAT_UNLESS_K(op, code, intExpr) FLAT_UNLESS_IMM(op, K, code, std::int32_t, intT, asInt, in.k, intExpr)
#define FLAT_BINARY_KF(op, code, floatExpr) FLAT_BINARY_IMM(op, KF, code, float, floatT, asFloat, floatOf(in.k), floatExpr)
#define FLAT_UNLESS_KF(op, code, floatExpr) FLAT_UNLESS_IMM(op, KF, code, float, floatT, asFloat, floatOf(in.k), floatExpr)
// Div, Mod and the bit operators with an int constant: intBinary decides, as for FLAT_INT.
#define FLAT_INT_K(op, code)                                        \
    op_##op##K: {                                                   \
        const Datum& a = FLAT_OPERAND(in.bo);                       \
        if (a.type.get() == intT) {                                 \
            std::int32_t q;                                         \
            if (intBinary(code, a.asInt(), in.k, q)) FLAT_RESULT(intT, Datum::rawOf(q)); \
        }                                                           \
        FLAT_GENERAL(code);                                         \
    }

// An element of a packed int or float array against an operand of its type, inline; anything
// else reads the element and compares it as ElementLoad and the comparison would, one by one.
#define FLAT_ELEMENT_UNLESS(op, code, intExpr, floatExpr)                                  \
    op_Element##op: {                                                                      \
        std::int32_t at;                                                                   \
        const Datum& right = s[in.k & 0xFFFF];                                             \
        if (Instance* object = arrayAt(FLAT_OPERAND(in.bo), FLAT_OPERAND(in.co), at); object && object->isPacked()) { \
            const char* te = object->elementType();                                        \
            if (te == right.type.get() && te == intT) {                                    \
                std::int32_t x = static_cast<std::int32_t>(static_cast<std::uint32_t>(object->packedRaw(at))), y = right.asInt(); \
                if (!(intExpr)) FLAT_JUMP();                                                                                      \
                FLAT_NEXT;                                                                 \
            }                                                                              \
        }                                                                                  \
        if (!elementCompare(in, code)) FLAT_JUMP();                                        \
        FLAT_NEXT;                                                                         \
    }

// Every FlatOp in the enum's order: the dispatch table is made from this list.
#define FLAT_OPS(X) X(Or) X(And) X(BitOr) X(BitXor) X(BitAnd) X(Ne) X(Eq) X(Ge) X(Le) X(Gt)    \
    X(Lt) X(Ushr) X(Shr) X(Shl) X(Sub) X(Add) X(Mod) X(Div) X(Mul) X(UnlessNe) X(UnlessEq)     \
    X(UnlessGe) X(UnlessLe) X(UnlessGt) X(UnlessLt) X(AddText) X(Complement) X(Not) X(Negate)  \
    X(Increment) X(Decrement) X(Move) X(Assign) X(ShiftAssign) X(Define) X(Drop) X(String)     \
    X(Resource) X(Truth) X(Jump) X(LoopBack) X(StepBack) X(JumpIf) X(JumpIfNot) X(CaseTest)    \
    X(Point) X(Name) X(LocalField) X(Field) X(Element) X(FieldOf) X(Call) X(New) X(NewArray)   \
    X(Cast) X(InstanceOf) X(Return) X(ReturnNone) X(AddK) X(SubK) X(MulK) X(DivK) X(ModK)     \
    X(UnlessNeK) X(UnlessEqK) X(UnlessGeK) X(UnlessLeK) X(UnlessGtK) X(UnlessLtK) X(AddKF)      \
    X(SubKF) X(MulKF) X(UnlessNeKF) X(UnlessEqKF) X(UnlessGeKF) X(UnlessLeKF) X(UnlessGtKF)     \
    X(UnlessLtKF) X(BitOrK) X(BitXorK) X(BitAndK) X(UshrK) X(ShrK) X(ShlK) X(ElementLoad)     \
    X(FieldLoad) X(LocalFieldLoad) X(ElementStore) X(ElementUnlessNe) X(ElementUnlessEq)      \
    X(ElementUnlessGe) X(ElementUnlessLe) X(ElementUnlessGt) X(ElementUnlessLt) X(CallDirect)  \
    X(CallDirectStatic1) X(StepBackLtK) X(StepBackLt) X(FallOff)

namespace {

[[gnu::noinline, gnu::cold]] void setType(Datum& d, const char* type) { d.type.reset(type); }

// Datum::set for the parameters of a kept frame, which mostly have their types already: the
// change of type (a reference count moved) is kept out of the way of the call.
[[gnu::always_inline]] inline void setParameter(Datum& d, const char* type, std::uint64_t raw) {
    if (d.type.get() != type) [[unlikely]]
        setType(d, type);
    d.setRaw(raw);
}

// The float whose bits an instruction holds.
inline float floatOf(std::int32_t bits) {
    float f;
    std::uint32_t u = static_cast<std::uint32_t>(bits);
    std::memcpy(&f, &u, sizeof f);
    return f;
}

#define FLAT_OP_VALUE(name) FlatOp::name,
constexpr FlatOp kOpOrder[] = {FLAT_OPS(FLAT_OP_VALUE)};
#undef FLAT_OP_VALUE

constexpr bool inEnumOrder() {
    for (std::size_t i = 0; i < std::size(kOpOrder); ++i)
        if (static_cast<std::size_t>(kOpOrder[i]) != i) return false;
    return std::size(kOpOrder) == kFlatOps;
}
static_assert(inEnumOrder(), "FLAT_OPS lists every FlatOp in the enum's order");

} // namespace

// Inside the loop 'in' is the instruction being run, the one before ip (a pointer of its own would
// live on the stack), so a handler reads what it needs of it before it moves ip, and no lambda
// captures it (that would take ip's address). FLAT_NEXT must not leave a scope that holds an object
// with a destructor (a Value, a TreeWalk): clang refuses such a jump and gcc would skip the
// destructor, so those objects live in a block of their own that ends before it.
#define in (ip[-1])
#define FLAT_NEXT                                          \
    do {                                                   \
        goto* table[static_cast<std::size_t>((ip++)->op)]; \
    } while (0)

// A return to a flat caller stays in the loop (the method's exit is the last node the walk
// entered: the caller's messages name its line until the caller enters another, so the line is
// set before).
#define FLAT_RETURNS_INLINE(older) ((older) && (older)->flat && f_->stack.isEmpty() && !code_->spare.full())
// The frame back to its code and the caller's place and operands straight into the loop's
// registers (ip_ is written before anything reads it). The kept frame's links are stale until
// it is taken again; nothing reads them.
#define FLAT_BACK_TO(older, callerSlots) \
    do {                                \
        (older)->awaiting = false;      \
        t_.current_ = (older);          \
        code_->spare.keep(f_, s);       \
        ip = (older)->pc;               \
        s = s_ = (callerSlots);         \
        f_ = (older);                   \
        code_ = (older)->flat;          \
        FLAT_NEXT;                      \
    } while (0)
// Any other return: to a tree frame, or from a frame that holds values on its stack.
#define FLAT_RETURN_GENERAL(result)                                                         \
    do {                                                                                    \
        if (Frame* older = f_->older) vm_->setSourcePosition(older->cls ? older->cls->getName() : "", in.line); \
        ip_ = ip;                                                                           \
        FLAT_AFTER(finish(result));                                                         \
    } while (0)

bool FlatRun::run() {
    adoptLocals(t_.frame());
    load(t_.frame());
    if (f_->awaiting) collect();
    // The loop's own copies of the instruction pointer, the operands and the int type, which the
    // compiler keeps in registers; the members follow at calls. The float type is read where it
    // lies: with a copy of that too, gcc moves more to the stack.
    const FlatIns* ip = ip_;
    Datum* s = s_;
    const char* const intT = int_;
    const char* const& floatT = float_;
    // Each instruction jumps to the next one's code itself (threaded dispatch).
#define FLAT_OP_LABEL(name) &&op_##name,
    static void* const table[] = {FLAT_OPS(FLAT_OP_LABEL)};
#undef FLAT_OP_LABEL
    FLAT_NEXT;
    {
            FLAT_BINARY(Ne, 6, x != y, intT, FLAT_TRUTH((x < y) || (x > y)))
            FLAT_BINARY(Eq, 7, x == y, intT, FLAT_TRUTH(!(x < y) && !(x > y)))
            FLAT_BINARY(Ge, 8, x >= y, intT, FLAT_TRUTH(!(x < y)))
            FLAT_BINARY(Le, 9, x <= y, intT, FLAT_TRUTH(!(x > y)))
            FLAT_BINARY(Gt, 10, x > y, intT, FLAT_TRUTH(x > y))
            FLAT_BINARY(Lt, 11, x < y, intT, FLAT_TRUTH(x < y))
            FLAT_BINARY(Sub, 15, wrapSub(x, y), floatT, x + -y)
            FLAT_BINARY(Add, 16, wrapAdd(x, y), floatT, x + y)
            FLAT_BINARY(Mul, 19, wrapMul(x, y), floatT, x * y)
            FLAT_UNLESS(UnlessNe, 6, x != y, (x < y) || (x > y))
            FLAT_UNLESS(UnlessEq, 7, x == y, !(x < y) && !(x > y))
            FLAT_UNLESS(UnlessGe, 8, x >= y, !(x < y))
            FLAT_UNLESS(UnlessLe, 9, x <= y, !(x > y))
            FLAT_UNLESS(UnlessGt, 10, x > y, x > y)
            FLAT_UNLESS(UnlessLt, 11, x < y, x < y)
            FLAT_INT(Or, 1)
            FLAT_INT(And, 2)
            FLAT_INT(BitOr, 3)
            FLAT_INT(BitXor, 4)
            FLAT_INT(BitAnd, 5)
            FLAT_INT(Ushr, 12)
            FLAT_INT(Shr, 13)
            FLAT_INT(Shl, 14)
            FLAT_INT(Mod, 17)
            FLAT_INT(Div, 18)
            FLAT_BINARY_K(Add, 16, wrapAdd(x, y))
            FLAT_BINARY_K(Sub, 15, wrapSub(x, y))
            FLAT_BINARY_K(Mul, 19, wrapMul(x, y))
            FLAT_INT_K(Div, 18)
            FLAT_INT_K(Mod, 17)
            FLAT_INT_K(BitOr, 3)
            FLAT_INT_K(BitXor, 4)
            FLAT_INT_K(BitAnd, 5)
            FLAT_INT_K(Ushr, 12)
            FLAT_INT_K(Shr, 13)
            FLAT_INT_K(Shl, 14)
            FLAT_UNLESS_K(UnlessNe, 6, x != y)
            FLAT_UNLESS_K(UnlessEq, 7, x == y)
            FLAT_UNLESS_K(UnlessGe, 8, x >= y)
            FLAT_UNLESS_K(UnlessLe, 9, x <= y)
            FLAT_UNLESS_K(UnlessGt, 10, x > y)
            FLAT_UNLESS_K(UnlessLt, 11, x < y)
            FLAT_BINARY_KF(Add, 16, x + y)
            FLAT_BINARY_KF(Sub, 15, x + -y)
            FLAT_BINARY_KF(Mul, 19, x * y)
            FLAT_UNLESS_KF(UnlessNe, 6, (x < y) || (x > y))
            FLAT_UNLESS_KF(UnlessEq, 7, !(x < y) && !(x > y))
            FLAT_UNLESS_KF(UnlessGe, 8, !(x < y))
            FLAT_UNLESS_KF(UnlessLe, 9, !(x > y))
            FLAT_UNLESS_KF(UnlessGt, 10, x > y)
            FLAT_UNLESS_KF(UnlessLt, 11, x < y)
            FLAT_ELEMENT_UNLESS(UnlessNe, 6, x != y, (x < y) || (x > y))
            FLAT_ELEMENT_UNLESS(UnlessEq, 7, x == y, !(x < y) && !(x > y))
            FLAT_ELEMENT_UNLESS(UnlessGe, 8, x >= y, !(x < y))
            FLAT_ELEMENT_UNLESS(UnlessLe, 9, x <= y, !(x > y))
            FLAT_ELEMENT_UNLESS(UnlessGt, 10, x > y, x > y)
            FLAT_ELEMENT_UNLESS(UnlessLt, 11, x < y, x < y)
        op_AddText: {
            // Numbers add inline as Add does; a String or a chain's text goes to the chain.
            const Datum& a = FLAT_OPERAND(in.bo);
            const Datum& b = FLAT_OPERAND(in.co);
            const char* ta = a.type.get();
            if (ta == b.type.get() && ta == intT) {
                FLAT_OPERAND(in.ao).set(intT, Datum::rawOf(wrapAdd(a.asInt(), b.asInt())));
                FLAT_NEXT;
            }
            if (ta == b.type.get() && ta == floatT) {
                FLAT_OPERAND(in.ao).set(floatT, Datum::rawOf(a.asFloat() + b.asFloat()));
                FLAT_NEXT;
            }
            if (!concat(in, true)) binary(in, 16);
            FLAT_NEXT;
        }
        op_Complement:
        op_Not:
        op_Negate: {
            {
                const Datum& v = FLAT_OPERAND(in.bo);
                Value copy(v.type, v.raw());
                at(in);
                if (in.op == FlatOp::Complement) ops_->complement(&copy);
                else if (in.op == FlatOp::Not) ops_->logicalNot(&copy);
                else ops_->negate(&copy);
                FLAT_OPERAND(in.ao).set(copy.type.get(), copy.raw());
            }
            FLAT_NEXT;
        }
        op_Increment:
        op_Decrement:
            step(s, intT, in.a, in.ao, in.op == FlatOp::Increment, this, in);
            FLAT_NEXT;
        op_Move: {
            const Datum& v = valueOf(in.b);
            FLAT_OPERAND(in.ao).set(v.type.get(), v.raw());
            FLAT_NEXT;
        }
        op_Assign: {
            Datum& variable = FLAT_OPERAND(in.ao);
            const Datum& value = FLAT_OPERAND(in.bo);
            if (in.x == 0 && value.type == variable.type && storable(variable.type.first())) variable.setRaw(value.raw());
            else assign(in, in.a, value, in.x);
            FLAT_NEXT;
        }
        op_ShiftAssign: {
            {
                const Datum& value = FLAT_OPERAND(in.bo);
                Value copy(value.type, value.raw());
                at(in);
                const int code = in.x;
                onVariable(in.a, [&copy, code, this](Value* variable) { ops_->shiftAssign(variable, &copy, code); });
            }
            FLAT_NEXT;
        }
        op_Define: {
            Datum& local = FLAT_OPERAND(in.ao);
            local.set(code_->types[static_cast<std::size_t>(in.x)].get(), 0);
            f_->live = in.a + 1;
            if (in.b >= 0) {
                const Datum& value = FLAT_OPERAND(in.bo);
                if (value.type == local.type && storable(local.type.first())) local.setRaw(value.raw());
                else assign(in, in.a, value, 0);
            }
            FLAT_NEXT;
        }
        op_Drop:
            --f_->live;
            FLAT_NEXT;
        op_String: {
            // The String its text is bound to, or a new one (JVM::newString).
            const char* text = code_->literals[static_cast<std::size_t>(in.x)];
            Instance* string = StringBuffer::boundInstance(text);
            if (!string) {
                at(in);
                string = vm_->newString(text);
            }
            FLAT_OPERAND(in.ao).set(code_->stringType.get(), Datum::rawOf(string));
            FLAT_NEXT;
        }
        op_Resource:
            at(in);
            FLAT_OPERAND(in.ao).set(intT, Datum::rawOf(static_cast<std::int32_t>(f_->cls->pool->getResourceId(vm_, in.x))));
            FLAT_NEXT;
        op_Truth: {
            const Datum& v = FLAT_OPERAND(in.bo);
            if (v.type.get() == intT) {
                FLAT_OPERAND(in.ao).set(intT, v.raw());
            } else {
                Value copy(v.type, v.raw());
                at(in);
                vm_->booleanConversion(&copy);
                FLAT_OPERAND(in.ao).set(copy.type.get(), copy.raw());
            }
            FLAT_NEXT;
        }
        op_Jump:
            FLAT_JUMP();
            FLAT_NEXT;
        op_StepBack:
            step(s, intT, in.b >= 0 ? in.b : in.c, in.b >= 0 ? in.bo : in.co, in.b >= 0, this, in);
        op_LoopBack: {
            const std::int32_t weight = in.a;
            FLAT_JUMP();
            if (budgetUsed(weight)) {
                ip_ = ip;
                save();
                return false;
            }
            FLAT_SAFE_POINT();
            FLAT_NEXT;
        }
        // A counting loop's turn as StepBack's, then its test where it holds for ints (ip at the
        // test; holds: the operands' own test expression).
#define FLAT_COUNTING_TURN(holds)                                 \
    do {                                                          \
        step(s, intT, in.b, in.bo, true, this, in);               \
        const std::int32_t weight = in.a;                         \
        FLAT_JUMP();                                              \
        if (budgetUsed(weight)) {                                 \
            ip_ = ip;                                             \
            save();                                               \
            return false;                                         \
        }                                                         \
        FLAT_SAFE_POINT();                                        \
        const Datum& v = FLAT_OPERAND(ip->bo);                    \
        if (v.type.get() == intT && (holds)) ++ip;                \
        FLAT_NEXT;                                                \
    } while (0)
        op_StepBackLtK:
            FLAT_COUNTING_TURN(v.asInt() < ip->k);
        op_StepBackLt:
            FLAT_COUNTING_TURN(FLAT_OPERAND(ip->co).type.get() == intT && v.asInt() < FLAT_OPERAND(ip->co).asInt());
#undef FLAT_COUNTING_TURN
        op_JumpIf:
            if (truth(in)) FLAT_JUMP();
            FLAT_NEXT;
        op_CaseTest: {
            // The label is compared with the switch value by '=='.
            const Datum& value = FLAT_OPERAND(in.bo);
            const Datum& label = FLAT_OPERAND(in.co);
            bool equal;
            if (value.type.get() == intT && label.type.get() == intT) {
                equal = value.asInt() == label.asInt();
            } else {
                Value compared(value.type, value.raw());
                Value copy(label.type, label.raw());
                at(in);
                ops_->equal(&compared, &copy);
                equal = compared.asInt() != 0;
            }
            if (equal) FLAT_OPERAND(in.ao).setInt(1);
            else FLAT_JUMP();
            FLAT_NEXT;
        }
        op_JumpIfNot:
            if (!truth(in)) FLAT_JUMP();
            FLAT_NEXT;
        op_Point: {
            FlatRef& to = refOf(FLAT_OPERAND(in.ao));
            const Datum& from = FLAT_OPERAND(in.bo);
            if (isRef(from)) {
                to = refOf(from);
            } else {
                to = FlatRef();
                to.kind = FlatRef::Kind::Slot;
                to.index = in.b;
            }
            FLAT_NEXT;
        }
        op_Name: {
            {
                at(in);
                TreeWalk walk(t_);
                NamedValue* v = walk.nameVariable(code_->nodes[static_cast<std::size_t>(in.x)]);
                setRef(in.a, v, walk.owner_);
            }
            FLAT_NEXT;
        }
        op_LocalField: {
            const Datum& v = FLAT_OPERAND(in.bo);
            if (in.c >= 0 && v.type.isReference() && v.asObject()) {
                if (NamedValue* field = v.asObject()->fields.indexed(in.c)) {
                    setRef(in.a, field, v.asObject());
                    FLAT_NEXT;
                }
            }
            setRef(in.a, localField(in), FLAT_OPERAND(in.bo).asObject());
            FLAT_NEXT;
        }
        op_LocalFieldLoad: {
            const Datum& v = FLAT_OPERAND(in.bo);
            if (in.c >= 0 && v.type.isReference() && v.asObject()) {
                if (NamedValue* field = v.asObject()->fields.indexed(in.c)) {
                    FLAT_OPERAND(in.ao).set(field->type.get(), field->raw());
                    FLAT_NEXT;
                }
            }
            NamedValue* field = localField(in);
            FLAT_OPERAND(in.ao).set(field->type.get(), field->raw());
            FLAT_NEXT;
        }
        op_Field:
            if (in.c >= 0 && f_->receiver) {
                if (NamedValue* field = f_->receiver->fields.indexed(in.c)) {
                    setRef(in.a, field, f_->receiver);
                    FLAT_NEXT;
                }
            }
            setRef(in.a, field(in, f_->receiver), f_->receiver);
            FLAT_NEXT;
        op_FieldLoad: {
            NamedValue* field = in.c >= 0 && f_->receiver ? f_->receiver->fields.indexed(in.c) : nullptr;
            if (!field) field = this->field(in, f_->receiver);
            FLAT_OPERAND(in.ao).set(field->type.get(), field->raw());
            FLAT_NEXT;
        }
        // The elements: in place while the array is packed (an element of its array's type),
        // a variable of the unpacked array otherwise; anything unusual, and every failure, through
        // element().
        op_Element: {
            std::int32_t at;
            if (Instance* object = arrayAt(FLAT_OPERAND(in.bo), FLAT_OPERAND(in.co), at); object && (object->isPacked() || object->unpackedElements())) {
                setElementRef(in.a, object, at);
                FLAT_NEXT;
            }
            {
                std::int32_t i;
                Instance* object = element(in, i);
                setElementRef(in.a, object, i);
            }
            FLAT_NEXT;
        }
        op_ElementLoad: {
            std::int32_t at;
            if (Instance* object = arrayAt(FLAT_OPERAND(in.bo), FLAT_OPERAND(in.co), at)) {
                if (object->isPacked()) {
                    FLAT_OPERAND(in.ao).set(object->elementType(), object->packedRaw(at));
                    FLAT_NEXT;
                }
            }
            elementLoad(in);
            FLAT_NEXT;
        }
        op_ElementStore: {
            const Datum& value = FLAT_OPERAND(in.ao);
            std::int32_t at;
            if (Instance* object = arrayAt(FLAT_OPERAND(in.bo), FLAT_OPERAND(in.co), at)) {
                if (object->isPacked() && value.type.get() == object->elementType()) {
                    object->setPackedRaw(at, value.raw());
                    FLAT_NEXT;
                }
                NamedValue* elements = object->unpackedElements();
                if (elements && value.type == elements[at].type && storable(value.type.first())) {
                    elements[at].setRaw(value.raw());
                    FLAT_NEXT;
                }
            }
            {
                std::int32_t i;
                Instance* object = element(in, i);
                storeElement(in, object, i, FLAT_OPERAND(in.ao));
            }
            FLAT_NEXT;
        }
        op_FieldOf: {
            {
                at(in);
                TreeWalk walk(t_);
                NamedValue* v = walk.fieldNamed(in.b >= 0 ? &FLAT_OPERAND(in.bo) : nullptr, code_->texts[static_cast<std::size_t>(in.x)]);
                setRef(in.a, v, walk.owner_);
            }
            FLAT_NEXT;
        }
        op_Call: {
            // The common call, inline: a flat method the site found before, arguments of the
            // parameters' own types, a frame its code kept.
            FlatCall& site = code_->calls[static_cast<std::size_t>(in.x)];
            Instance* receiver = nullptr;
            const FlatCall::Target* target = nullptr;
            if (site.direct && flat_) {
                receiver = site.callee.isStatic ? nullptr : f_->receiver;
                if (receiver || site.callee.isStatic) target = &site.callee;
            } else if (site.targetCount) {
                if (flat_) target = objectTarget(site, s, receiver);
            } else {
                target = quickCallee(site, receiver);
            }
            FlatCode* callee = target ? target->code : nullptr;
            if (callee && target->storable && !callee->spare.empty()) {
                const std::int32_t* args = code_->args.data() + site.firstArg;
                const char* const* types = target->params;
                // One argument, the most common call, goes without the loops.
                const bool one = site.argc == 1;
                bool plain = !one || s[args[0]].type.get() == types[0];
                for (int i = 0; !one && plain && i < site.argc; ++i) plain = s[args[i]].type.get() == types[i];
                if (!plain) plain = target->plain;
                if (plain) {
                    const int depth = calleeDepth(in, target->handle);
                    // A kept frame has its code's class, tree and method name already.
                    Frame* f = takeFrame(callee);
                    f->depth = depth;
                    f->thread = &t_;
                    f->receiver = receiver;
                    Datum* to = f->slots.get();
                    int k = 0;
                    if (!target->isStatic) to[k++].set(receiver->cls->type.get(), Datum::rawOf(receiver));
                    if (one) to[k++].set(types[0], s[args[0]].raw());
                    else
                        for (int i = site.argc - 1; i >= 0; --i) to[k++].set(types[i], s[args[i]].raw());
                    f->live = k;
                    FLAT_ENTER(f, callee, to);
                    FLAT_NEXT;
                }
            }
            ip_ = ip;
            if (site.nativeQuick) {
                Next next;
                if (quickNative(site, next)) {
                    FLAT_AFTER(next);
                }
            }
            FLAT_AFTER(call(in));
        }
        op_CallDirect: {
            // A site whose callee is known: a flat method with number parameters, static or on
            // this object. Arguments of the parameters' types go straight into a kept frame;
            // anything else takes Call's way, which also finds whether the site stays direct.
            FlatCall& site = *in.site;
            const FlatCall::Target& target = site.callee;
            FlatCode* callee = target.code;
            Instance* receiver = target.isStatic ? nullptr : f_->receiver;
            if (!flat_ || callee->spare.empty() || (!receiver && !target.isStatic)) goto op_Call;
            {
                const char* const* types = site.inlineTypes;
                const std::int32_t* args = site.inlineArgs;
                const int argc = site.argc;
                const bool one = argc == 1;
                if (one) {
                    if (s[args[0]].type.get() != types[0]) goto op_Call;
                } else {
                    for (int i = 0; i < argc; ++i)
                        if (s[args[i]].type.get() != types[i]) goto op_Call;
                }
                const int depth = f_->depth + 1;
                if (depth > kMaxCallDepth) [[unlikely]] {
                    at(in);
                    t_.callTooDeep(target.handle);
                }
                Datum* to = callee->spare.topSlots();
                Frame* f = takeFrame(callee);
                f->depth = depth;
                f->thread = &t_;
                f->receiver = receiver;
                int k = 0;
                if (receiver) setParameter(to[k++], receiver->cls->type.get(), Datum::rawOf(receiver));
                if (one) setParameter(to[k++], types[0], s[args[0]].raw());
                else
                    for (int i = argc - 1; i >= 0; --i) setParameter(to[k++], types[i], s[args[i]].raw());
                f->live = k;
                FLAT_ENTER(f, callee, to);
            }
            FLAT_NEXT;
        }
        op_CallDirectStatic1: {
            FlatCall& site = *in.site;
            FlatCode* callee = site.callee.code;
            const Datum& argument = FLAT_OPERAND(in.bo);
            const char* type = argument.type.get();
            if (!flat_ || callee->spare.empty() || type != site.inlineTypes[0]) goto op_Call;
            const int depth = f_->depth + 1;
            if (depth > kMaxCallDepth) [[unlikely]] {
                at(in);
                t_.callTooDeep(site.callee.handle);
            }
            Datum* to = callee->spare.topSlots();
            Frame* f = takeFrame(callee);
            f->depth = depth;
            f->thread = &t_;
            f->receiver = nullptr;
            setParameter(to[0], type, argument.raw());
            f->live = 1;
            FLAT_ENTER(f, callee, to);
            FLAT_NEXT;
        }
        op_New: {
            at(in);
            Class* cls = vm_->getClassByName(f_->cls, code_->texts[static_cast<std::size_t>(in.x)], false);
            Instance* object = cls->newInstance();
            FLAT_OPERAND(in.ao).set(cls->type.get(), Datum::rawOf(object));
            FLAT_NEXT;
        }
        op_NewArray: {
            {
                at(in);
                const Datum& size = FLAT_OPERAND(in.bo);
                TreeWalk walk(t_);
                if (size.type.get() != intT) walk.fail("Thread::run: array size of type %s", size.type.get());
                std::int32_t length = size.asInt();
                if (length < 0) walk.fail("Thread::run: negative array size %d", length);
                Class* cls = vm_->getArrayClass(f_->cls->pool, f_->cls, code_->texts[static_cast<std::size_t>(in.x)]);
                Instance* array = cls->newArray(length);
                FLAT_OPERAND(in.ao).set(cls->type.get(), Datum::rawOf(array));
            }
            FLAT_NEXT;
        }
        op_Cast: {
            {
                const Datum& v = FLAT_OPERAND(in.bo);
                Value copy(v.type, v.raw());
                at(in);
                if (!vm_->convertValue(&copy, code_->types[static_cast<std::size_t>(in.x)].get())) TreeWalk(t_).fail("cannot cast %s", copy.type.get());
                FLAT_OPERAND(in.ao).set(copy.type.get(), copy.raw());
            }
            FLAT_NEXT;
        }
        op_InstanceOf: {
            const Datum& v = FLAT_OPERAND(in.bo);
            Instance* object = v.type.isReference() ? v.asObject() : nullptr;
            bool is = object && object->cls && object->cls->isInheritedFromName(code_->texts[static_cast<std::size_t>(in.x)]);
            FLAT_OPERAND(in.ao).set(intT, Datum::rawOf(static_cast<std::int32_t>(is ? 1 : 0)));
            FLAT_NEXT;
        }
        op_Return:
            // The common return, inline: to a flat caller, the frame back to its code.
            vm_->setSourceLine(in.line);
            if (Frame* older = f_->older; FLAT_RETURNS_INLINE(older)) {
                Datum* const callerSlots = older->slots.get();
                if (const std::int32_t to = older->resultTo; to >= 0) {
                    const Datum& result = FLAT_OPERAND(in.bo);
                    setParameter(callerSlots[to], result.type.get(), result.raw());
                }
                FLAT_BACK_TO(older, callerSlots);
            }
            FLAT_RETURN_GENERAL(&FLAT_OPERAND(in.bo));
        op_ReturnNone:
            vm_->setSourceLine(in.line);
            if (Frame* older = f_->older; FLAT_RETURNS_INLINE(older)) {
                Datum* const callerSlots = older->slots.get();
                FLAT_BACK_TO(older, callerSlots);
            }
            FLAT_RETURN_GENERAL(nullptr);
        op_FallOff:
            // The walk would run off the method's tree: the thread ends here.
            ip_ = ip;
            save();
            t_.flags |= kThreadFinished;
            t_.savedNode = nullptr;
            return false;
    }
}

#undef in
#undef FLAT_NEXT
#undef FLAT_OPS
#undef FLAT_BINARY
#undef FLAT_AFTER
#undef FLAT_OPERAND
#undef FLAT_JUMP
#undef FLAT_ENTER
#undef FLAT_RETURNS_INLINE
#undef FLAT_BACK_TO
#undef FLAT_RETURN_GENERAL
#undef FLAT_STORE
#undef FLAT_RESULT
#undef FLAT_GENERAL
#undef FLAT_UNLESS
#undef FLAT_UNLESS_GENERAL
#undef FLAT_TRUTH
#undef FLAT_INT
#undef FLAT_BINARY_K
#undef FLAT_INT_K
#undef FLAT_UNLESS_K
#undef FLAT_BINARY_KF
#undef FLAT_UNLESS_KF
#undef FLAT_BINARY_IMM
#undef FLAT_UNLESS_IMM
#undef FLAT_ELEMENT_UNLESS

void FlatRun::binary(const FlatIns& in, int code) {
    if (code == 16 && concat(in, false)) return;
    const Datum& a = s_[in.b];
    const Datum& b = s_[in.c];
    std::uint64_t raw;
    const char* type;
    if (numberBinary(vm_, code, &a, &b, raw, type)) {
        s_[in.a].set(type, raw);
        return;
    }
    Value left(a.type, a.raw());
    Value right(b.type, b.raw());
    at(in);
    ops_->binary(code, &left, &right);
    s_[in.a].set(left.type.get(), left.raw());
}

constexpr std::size_t kKeptText = 4096;

// '+' with a String or a chain's text on the left and a number or a String on the right, as
// Operators::add makes it. An inner '+' of a chain leaves its text with the frame; the last one
// interns the whole text once. Anything else takes the operator's own path, with the chain's text
// made a String first.
bool FlatRun::concat(const FlatIns& in, bool inner) {
    Datum& a = s_[in.b];
    const Datum& b = s_[in.c];
    const char* ta = a.type.get();
    if (!text_ || (ta != text_ && ta != string_)) return false;
    std::vector<ChainText>& texts = f_->texts;
    std::size_t need = static_cast<std::size_t>(in.a > in.b ? in.a : in.b) + 1;
    if (texts.size() < need) texts.resize(need);
    char digits[Operators::kDigits];
    const char* piece;
    std::size_t pieceLength;
    if (!intOrStringText(&b, int_, string_, digits, piece, pieceLength) && !ops_->textOf(&b, digits, piece, pieceLength)) {
        if (ta == text_) {
            at(in);
            const ChainText& left = texts[static_cast<std::size_t>(in.b)];
            a.set(string_, Datum::rawOf(vm_->newString(left.data(), left.size())));
        }
        return false;
    }
    ChainText& out = texts[static_cast<std::size_t>(in.a)];
    if (ta == text_) {
        if (in.a != in.b) out.swap(texts[static_cast<std::size_t>(in.b)]);
    } else {
        out.clear();
        Instance* string = a.asObject();
        const char* left = string ? string->deferredText() : nullptr;
        if (!left) left = JVM::stringText(string);
        out.append(left, StringBuffer::lengthOf(left));
    }
    out.append(piece, pieceLength);
    // Each part is a String already, so the chain outgrows one by at most one String's length.
    if (out.size() > JVM::kMaxTextLength) [[unlikely]] {
        at(in);
        vm_->textTooLong(out.size());
    }
    if (inner) {
        s_[in.a].set(text_, 0);
        return true;
    }
    at(in);
    s_[in.a].set(string_, Datum::rawOf(vm_->newString(out.data(), out.size())));
    // A kept frame holds on to what its longest chain needed only up to a point.
    if (out.capacity() > kKeptText) out.release();
    return true;
}

void FlatRun::elementLoad(const FlatIns& in) {
    std::int32_t at;
    if (Instance* object = arrayAt(s_[in.b], s_[in.c], at)) {
        if (object->isPacked()) {
            s_[in.a].set(object->elementType(), object->packedRaw(at));
            return;
        }
        if (NamedValue* elements = object->unpackedElements()) {
            s_[in.a].set(elements[at].type.get(), elements[at].raw());
            return;
        }
    }
    std::int32_t i;
    Instance* object = element(in, i);
    Datum e = object->elementValue(i);
    s_[in.a].set(e.type.get(), e.raw());
}

bool FlatRun::elementCompare(const FlatIns& in, int code) {
    FlatIns load = in;
    load.x = in.k >> 16;
    elementLoad(load);
    FlatIns compare = in;
    compare.b = in.a;
    compare.c = in.k & 0xFFFF;
    binary(compare, code);
    return s_[in.a].asInt() != 0;
}

bool FlatRun::truth(const FlatIns& in) {
    const Datum& v = s_[in.b];
    if (v.type.get() == int_) return v.asInt() != 0;
    Value copy(v.type, v.raw());
    at(in);
    vm_->booleanConversion(&copy);
    return copy.asInt() != 0;
}

// The result a callee left on this frame's stack goes to the operand the call named.
void FlatRun::collect() {
    f_->awaiting = false;
    if (f_->stack.isEmpty()) return;
    Value* v = f_->stack.pop();
    if (f_->resultTo >= 0) s_[f_->resultTo].set(v->type.get(), v->raw());
    if (v->kind() == 1) delete v;
    while (!f_->stack.isEmpty()) {
        Value* junk = f_->stack.pop();
        if (junk->kind() == 1) delete junk;
    }
}

// A field reference of object (a static of the constant's class when it names one). The slot
// of an instance field is kept in the instruction once resolved.
NamedValue* FlatRun::field(const FlatIns& in, Instance* object) {
    if (in.c >= 0 && object) {
        if (NamedValue* v = object->fields.indexed(in.c)) return v;
        if (NamedValue* v = object->fields.get(in.c)) return v;
    }
    at(in);
    TreeWalk walk(t_);
    NamedValue* v = walk.fieldRef(in.x, object);
    int slot = f_->cls->pool->getFieldRef_Index(in.x);
    if (slot >= 0 && !(slot & kStaticSlot)) const_cast<FlatIns&>(in).c = slot;
    return v;
}

// The field of the object in local b, with the walk's messages for a local that holds none.
NamedValue* FlatRun::localField(const FlatIns& in) {
    const Datum& v = s_[in.b];
    if (!v.type.isReference() || !v.asObject()) {
        at(in);
        TreeWalk walk(t_);
        walk.failText(v.type.isReference() ? "Thread::evalName: null.methodcall()" : "Thread::evalName: field access on primitive variable");
    }
    return field(in, v.asObject());
}

Instance* FlatRun::element(const FlatIns& in, std::int32_t& i) {
    const Datum& array = s_[in.b];
    const Datum& index = s_[in.c];
    at(in);
    TreeWalk walk(t_);
    const char* kindName = code_->texts[static_cast<std::size_t>(in.x)];
    i = walk.checkedIndex(&index, kindName);
    return walk.arrayOf(&array, i, kindName);
}

// The flat method a site calls when it finds the one it found before (and the receiver), else
// null. Calls on an object have their targets instead (objectTarget).
const FlatCall::Target* FlatRun::quickCallee(FlatCall& site, Instance*& receiver) {
    if (!site.quick || !flat_) return nullptr;
    receiver = f_->receiver;
    if (site.shape == FlatCall::Shape::Identifier) {
        // The frame's class is the class of its code, so only the argument types can differ.
        const std::int32_t* args = code_->args.data() + site.firstArg;
        for (int i = 0; i < site.argc; ++i)
            if (site.cachedTypes[i] != callTypeOf(&s_[args[i]])) return nullptr;
    }
    if (site.callee.isStatic) receiver = nullptr;
    return receiver || site.callee.isStatic ? &site.callee : nullptr;
}
FlatRun::Next FlatRun::call(const FlatIns& in) {
    FlatCall& site = code_->calls[static_cast<std::size_t>(in.x)];
    // A call that finds the flat method it found before goes straight to it.
    Instance* quick = nullptr;
    if (flat_) {
        const FlatCall::Target* target = site.targetCount ? objectTarget(site, s_, quick) : quickCallee(site, quick);
        if (target && target->code && (target->isStatic || quick)) return enter(site, *target, quick, in);
    }
    at(in);
    Class* cls = nullptr;
    Instance* receiver = nullptr;
    MethodHandle* handle = nullptr;
    const char* name = nullptr;
    switch (site.kind) {
    case FlatCall::Kind::Named: {
        switch (site.shape) {
        case FlatCall::Shape::Identifier:
            cls = f_->cls;
            receiver = f_->receiver;
            name = site.name;
            break;
        case FlatCall::Shape::MethodRef:
            if (site.cached) {
                cls = f_->cls;
                handle = site.cachedHandle;
                receiver = handle->isStatic ? nullptr : f_->receiver;
                if (!handle->isStatic && !receiver) TreeWalk(t_).failText("instance missing");
                break;
            }
            [[fallthrough]];
        case FlatCall::Shape::LocalMethodRef:
            if (site.shape == FlatCall::Shape::LocalMethodRef) {
                const Datum& v = s_[site.local];
                Instance* object = v.type.isReference() ? v.asObject() : nullptr;
                if (object && site.cached && site.cachedClass == object->cls) {
                    cls = object->cls;
                    handle = site.cachedHandle;
                    receiver = handle->isStatic ? nullptr : object;
                    break;
                }
            }
            [[fallthrough]];
        case FlatCall::Shape::General:
        case FlatCall::Shape::ObjectPath: {
            TreeWalk walk(t_);
            TreeInterpreter::CallTarget target = walk.callTargetOf(site.node);
            cls = target.cls;
            receiver = target.object;
            handle = target.method;
            name = target.name;
            if (site.shape == FlatCall::Shape::ObjectPath) {
                // The walk has resolved the fields: the next call follows them by their slots.
                for (int k = 0; k < site.pathLength; ++k) {
                    FlatCall::Step& step = site.path[k];
                    if (step.constant < 0) continue;
                    int slot = f_->cls->pool->getFieldRef_Index(step.constant);
                    step.slot = slot >= 0 && !(slot & kStaticSlot) ? slot : -1;
                }
            } else if (handle && site.shape != FlatCall::Shape::General) {
                site.cached = true;
                site.cachedClass = cls;
                site.cachedHandle = handle;
            }
            break;
        }
        }
        if (handle) {
            MethodEntry* m = handle->method;
            if (m && m->signature && m->signature->argCount() != site.argc)
                TreeWalk(t_).fail("Thread::callMethod: %d arguments for a method of %d", site.argc, m->signature->argCount());
        }
        break;
    }
    case FlatCall::Kind::Method: {
        const Datum& target = s_[site.target];
        Instance* object = target.type.isReference() ? target.asObject() : nullptr;
        if (!object) TreeWalk(t_).fail("Thread::run: [illegal methodcall] null.%s() type:%s", site.name, target.type.get());
        cls = object->cls;
        receiver = object;
        name = site.name;
        break;
    }
    case FlatCall::Kind::Super:
        cls = f_->cls ? f_->cls->superclass : nullptr;
        receiver = f_->receiver;
        name = site.name;
        break;
    case FlatCall::Kind::This:
        cls = f_->cls;
        receiver = f_->receiver;
        name = site.name;
        break;
    case FlatCall::Kind::SuperConstructor:
        cls = f_->cls ? f_->cls->superclass : nullptr;
        // The root class has nothing to call: its arguments go.
        if (!cls) return Next::Go;
        receiver = f_->receiver;
        name = site.name;
        break;
    case FlatCall::Kind::Constructor: {
        const Datum& made = s_[site.target];
        Instance* object = made.type.isReference() ? made.asObject() : nullptr;
        if (!object) TreeWalk(t_).failText("Thread::run: (JT_CONSTRUCTOR_CALL) no object to construct");
        cls = object->cls;
        receiver = object;
        name = site.name;
        break;
    }
    }
    if (!handle) {
        if (!cls) vmErrorf("callMethod: null clazz  %s", name ? name : "");
        handle = lookup(site, cls, name);
    }
    return invoke(site, handle, cls, receiver);
}

// The method a call by name selects for the argument types, as Thread::resolveCall finds it; the
// site keeps what it found for the class and the types.
MethodHandle* FlatRun::lookup(FlatCall& site, Class* cls, const char* name) {
    const std::int32_t* args = code_->args.data() + site.firstArg;
    bool cacheable = site.argc <= FlatCall::kTypes;
    const char* types[FlatCall::kTypes] = {};
    if (cacheable) {
        for (int i = 0; i < site.argc; ++i) types[i] = callTypeOf(&s_[args[i]]);
        bool hit = site.cached && site.cachedClass == cls;
        for (int i = 0; hit && i < site.argc; ++i) hit = site.cachedTypes[i] == types[i];
        if (hit) return site.cachedHandle;
        // Another class or other types than last time: the VM's cache of calls has what any site
        // found for them.
        if (MethodHandle* handle = vm_->methodCache().find(cls, name, site.argc, types)) {
            site.cached = true;
            site.cachedClass = cls;
            for (int i = 0; i < site.argc; ++i) site.cachedTypes[i] = types[i];
            site.cachedHandle = handle;
            return handle;
        }
    }
    for (int i = 0; i < site.argc; ++i) {
        const Datum& v = s_[args[i]];
        f_->stack.push(new Value(v.type, v.raw()));
    }
    f_->stack.push(new Value(TypeRef(int_), Value::rawOf(site.argc)));
    MethodHandle* handle = t_.resolveCall(cls, name);
    for (int i = 0; i < site.argc; ++i) delete f_->stack.pop();
    if (cacheable) {
        site.cached = true;
        site.cachedClass = cls;
        for (int i = 0; i < site.argc; ++i) site.cachedTypes[i] = types[i];
        site.cachedHandle = handle;
    }
    return handle;
}

FlatRun::Next FlatRun::invoke(FlatCall& site, MethodHandle* handle, Class* cls, Instance* receiver) {
    const std::int32_t* args = code_->args.data() + site.firstArg;
    const FlatCall::Target* target = nullptr;
    if (handle && handle->method && !handle->method->isNative()) {
        // A call on an object keeps a target for each receiver class (and argument types) it
        // meets; the others keep the method they called last.
        bool byTypes = site.kind != FlatCall::Kind::Named;
        if (site.onObject() && receiver && (!byTypes || (site.argc <= FlatCall::kTypes && site.cached && site.cachedClass == cls))) {
            target = &rememberTarget(site, receiver->cls, handle);
        } else {
            if (handle != site.callee.handle) describe(site.callee, handle, site.argc, false);
            target = &site.callee;
        }
    }
    site.quick = !site.onObject() && site.cached && site.callee.code && site.kind == FlatCall::Kind::Named &&
                 site.cachedHandle == site.callee.handle && site.shape != FlatCall::Shape::General && site.argc <= FlatCall::kTypes &&
                 (site.shape != FlatCall::Shape::Identifier || site.cachedClass == f_->cls);
    site.direct = site.quick && site.callee.storable;
    for (int i = 0; site.direct && i < site.argc; ++i) {
        const char* type = site.callee.params[i];
        site.direct = (type == int_ || type == float_) && (site.shape != FlatCall::Shape::Identifier || site.cachedTypes[i] == type);
    }
    // The instruction follows: a direct site to a flat method whose arguments it holds itself
    // takes the short way from now on.
    FlatIns& ins = const_cast<FlatIns&>(*(ip_ - 1));
    if (ins.op == FlatOp::Call || ins.op == FlatOp::CallDirect || ins.op == FlatOp::CallDirectStatic1) {
        const bool shortWay = site.direct && site.callee.code && site.argc <= FlatCall::kInlineArgs;
        if (shortWay) {
            for (int i = 0; i < site.argc; ++i) {
                site.inlineArgs[i] = args[i];
                site.inlineTypes[i] = site.callee.params[i];
            }
            ins.site = &site;
        }
        ins.op = shortWay ? FlatOp::CallDirect : FlatOp::Call;
        if (shortWay && site.callee.isStatic && site.argc == 1) {
            ins.op = FlatOp::CallDirectStatic1;
            ins.b = args[0];
            ins.bo = FlatIns::offsetOf(ins.b);
        }
    }
    if (target && target->code && (target->isStatic || receiver) && flat_) return enter(site, *target, receiver, *(ip_ - 1));
    if (handle && handle->method && handle->method->isNative() && (handle->method->isStatic() || receiver)) {
        Next next;
        if (callNative(site, handle, cls, receiver, next)) {
            // A site whose method follows from the receiver's class (and the argument types,
            // which the site's cache holds) finds it again that way.
            const bool byClass = site.kind == FlatCall::Kind::Method ? site.argc <= FlatCall::kTypes : site.shape == FlatCall::Shape::LocalMethodRef;
            site.nativeQuick = byClass && receiver && !handle->method->isStatic() && site.cached && site.cachedClass == cls &&
                               cls == receiver->cls && site.cachedHandle == handle && site.nativeHandle == handle;
            site.nativeClass = cls;
            return next;
        }
    }
    // Anything else is called as the walk calls it, with the arguments on the stack.
    for (int i = 0; i < site.argc; ++i) {
        const Datum& v = s_[args[i]];
        f_->stack.push(new Value(v.type, v.raw()));
    }
    save();
    f_->resultTo = site.result;
    f_->awaiting = true;
    if (t_.callMethod(handle, cls, receiver) == 0) {
        if (!t_.frame()->flat) return Next::Walk;
        adoptLocals(t_.frame());
        load(t_.frame());
        return Next::Go;
    }
    collect();
    if (t_.flags & kStopFlags) return Next::Stop;
    return Next::Go;
}

// The site's target for a receiver class (and the argument types lookup found the method for),
// made or refreshed; a site that has met more classes than it keeps gives up the oldest.
FlatCall::Target& FlatRun::rememberTarget(FlatCall& site, Class* cls, MethodHandle* handle) {
    const bool byTypes = site.kind != FlatCall::Kind::Named;
    for (int e = 0; e < site.targetCount; ++e) {
        FlatCall::Target& t = site.targets[e];
        bool same = t.cls == cls;
        for (int i = 0; byTypes && same && i < site.argc; ++i) same = t.types[i] == site.cachedTypes[i];
        if (!same) continue;
        if (t.handle != handle) describe(t, handle, site.argc, byTypes);
        return t;
    }
    FlatCall::Target& t = site.targetCount < FlatCall::kTargets ? site.targets[site.targetCount++] : site.targets[site.nextTarget++ % FlatCall::kTargets];
    t.cls = cls;
    for (int i = 0; i < FlatCall::kTypes; ++i) t.types[i] = byTypes && i < site.argc ? site.cachedTypes[i] : nullptr;
    describe(t, handle, site.argc, byTypes);
    return t;
}

// What a flat call of the method needs: found once for each target.
void FlatRun::describe(FlatCall::Target& t, MethodHandle* handle, int argc, bool byTypes) {
    t.handle = handle;
    t.code = nullptr;
    t.tree = nullptr;
    t.params = nullptr;
    t.isStatic = false;
    t.storable = false;
    t.plain = false;
    MethodEntry* m = handle->method;
    if (!m || m->isNative()) return;
    Signature* signature = signatureOf(handle);
    Class* owner = handle->cls;
    TreeNode* tree = m->code >= 0 && m->code < static_cast<int>(owner->trees->size()) ? (*owner->trees)[static_cast<std::size_t>(m->code)] : nullptr;
    bool fits = signature->argCount() == argc;
    if (tree && tree->hasChildren() && fits) t.code = flatCodeOf(vm_, owner, m, tree);
    t.tree = tree;
    t.isStatic = m->isStatic();
    if (!fits) return;
    t.params = signature->argTypes();
    t.storable = true;
    t.plain = byTypes;
    auto reference = [](const char* type) { return type && (type[0] == 'L' || type[0] == '['); };
    for (int i = 0; i < argc; ++i) {
        t.storable = t.storable && storable(t.params[i][0]);
        t.plain = t.plain && (t.types[i] == t.params[i] || (reference(t.types[i]) && reference(t.params[i])));
    }
}

// A call of a flat method: its frame (one its code kept, when there is one) gets "this" and the
// parameters from the last to the first, converted to their declared types as a call assigns them.
FlatRun::Next FlatRun::enter(FlatCall& site, const FlatCall::Target& target, Instance* receiver, const FlatIns& in) {
    FlatCode* callee = target.code;
    const std::int32_t* args = code_->args.data() + site.firstArg;
    const int depth = calleeDepth(in, target.handle);
    Frame* f = t_.newFlatFrame(callee, target.handle->cls, receiver, target.tree);
    f->depth = depth;
    struct Unlinked {
        Thread* thread;
        Frame* frame;
        ~Unlinked() {
            if (frame) thread->releaseFlatFrame(frame);
        }
    } guard{&t_, f};
    Datum* to = f->slots.get();
    int k = 0;
    if (!target.isStatic) to[k++].set(receiver->cls->type.get(), Datum::rawOf(receiver));
    for (int i = site.argc - 1; i >= 0; --i) {
        const Datum& argument = s_[args[i]];
        const char* declared = target.params[i];
        Datum& local = to[k++];
        f->live = k;
        local.set(declared, 0);
        if (argument.type.get() == declared && storable(declared[0])) {
            local.setRaw(argument.raw());
        } else {
            Value copy(argument.type, argument.raw());
            at(in);
            onSlot(local, [&](Value* variable) { ops_->assign(variable, &copy); });
        }
    }
    guard.frame = nullptr;
    save();
    f_->resultTo = site.result;
    f_->awaiting = true;
    f->older = t_.current_;
    t_.current_ = f;
    t_.savedNode = target.tree;
    load(f);
    if (budgetUsed(callee->weight)) {
        save();
        return Next::Stop;
    }
    FLAT_SAFE_POINT();
    return Next::Go;
}

// A native called as Thread::callNative calls it (the arguments converted to the declared types,
// Native objects replaced by their peers, the receiver last), with the arguments in values of
// this call rather than on the stack and the native entry kept by the site. False when the call
// must take the general path (which also reports what is missing).
bool FlatRun::callNative(FlatCall& site, MethodHandle* handle, Class* cls, Instance* receiver, Next& next) {
    constexpr int kArgs = 4;
    MethodEntry* m = handle->method;
    Signature* signature = signatureOf(handle);
    int argc = signature->argCount();
    if (argc != site.argc || argc > kArgs) return false;
    if (site.nativeHandle != handle) {
        const NativeEntry* entry = vm_->natives().find(handle->cls->getName(), handle->cls->ccd->text(m->name), *signature);
        if (!entry || !entry->handler) return false;
        site.nativeHandle = handle;
        site.native = entry;
    }
    const std::int32_t* args = code_->args.data() + site.firstArg;
    const FlatIns& in = *(ip_ - 1);
    at(in);
    if (!m->isStatic() && inlineNative(site, receiver)) {
        next = Next::Go;
        return true;
    }
    List list;
    // Only the values this call takes are made.
    alignas(Value) unsigned char storage[(kArgs + 1) * sizeof(Value)];
    Value* values = reinterpret_cast<Value*>(storage);
    struct Made {
        Value* values;
        int count = 0;
        ~Made() {
            for (int i = count; i-- > 0;) values[i].~Value();
        }
    } made{values};
    Class* context = f_->cls;
    for (int i = 0; i < argc; ++i) {
        const Datum& argument = s_[args[argc - 1 - i]];
        const char* declared = signature->argType(argc - 1 - i);
        Value& v = *new (&values[i]) Value();
        made.count = i + 1;
        if (argument.type.get() == declared) {
            v.type.reset(declared);
            v.setRaw(argument.raw());
        } else {
            Value source(argument.type, argument.raw());
            v.type.reset(declared);
            ops_->assign(&v, &source);
        }
        if (declared[0] == 'L' && v.asObject()) {
            Class* declaredClass = context ? vm_->getClassByName(context, declared, true) : vm_->findClass(declared);
            if (declaredClass && !declaredClass->isInterface && declaredClass->isInheritedFromName("LNative;")) {
                std::int32_t ptr = 0;
                if (!v.asObject()->readNativePtr(&ptr))
                    vmErrorf("vm_get_int_field: unknown field: %s/%d", v.asObject()->cls->getName(), JVM::kNativePtrField);
                v.type.reset(int_);
                v.setRaw(Value::rawOf(ptr));
            }
        }
        list.append(&v);
    }
    Class* receiverClass = cls ? cls : handle->cls;
    Value& self = *new (&values[argc]) Value();
    made.count = argc + 1;
    self.type.reset(receiverClass->type.get());
    self.setRaw(m->isStatic() ? 0 : Value::rawOf(receiver));
    list.append(&self);
    save();
    CallInfo call;
    call.jvm = vm_;
    call.thread = &t_;
    call.arguments = &list;
    call.entry = site.native;
    NativeResult result = site.native->handler(&call);
    const char* type = signature->returnType();
    if (type && site.result >= 0) {
        std::uint64_t raw = 0;
        switch (type[0]) {
        case 'F':
            raw = Value::rawOf(result.asFloat());
            break;
        case 'I':
            raw = Value::rawOf(result.asInt());
            break;
        case 'L':
        case '[':
            raw = Value::rawOf(result.asObject());
            break;
        default:
            break;
        }
        s_[site.result].set(type, raw);
    }
    next = t_.flags & kStopFlags ? Next::Stop : Next::Go;
    return true;
}

// The method ends: its result goes to the caller, a flat frame in this loop or a tree frame that
// the walk resumes after its call node.
FlatRun::Next FlatRun::finish(const Datum* result) {
    Frame* older = f_->older;
    if (!older) {
        if (result) f_->stack.push(new Value(result->type, result->raw()));
        t_.flags |= kThreadFinished;
        t_.savedNode = nullptr;
        return Next::Stop;
    }
    if (older->flat) {
        if (result && older->resultTo >= 0) older->slots[static_cast<std::size_t>(older->resultTo)].set(result->type.get(), result->raw());
        older->awaiting = false;
        Frame* f = f_;
        if (f->stack.isEmpty() && t_.current_ == f && !code_->spare.full()) {
            f->live = 0;
            t_.current_ = older;
            f->older = nullptr;
            f->receiver = nullptr;
            f->thread = nullptr;
            code_->spare.keep(f, f->slots.get());
        } else {
            t_.releaseFlatFrame(f);
        }
        load(older);
        return Next::Go;
    }
    std::unique_ptr<Value> out(result ? new Value(result->type, result->raw()) : nullptr);
    t_.releaseFlatFrame(f_);
    if (out) older->stack.push(out.release());
    TreeNode* resume = older->node;
    if (!resume) {
        t_.flags |= kThreadFinished;
        t_.savedNode = nullptr;
        return Next::Stop;
    }
    t_.savedNode = resume;
    t_.resumeAfterCall = TreeInterpreter::isCallSite(resume);
    return Next::Walk;
}
