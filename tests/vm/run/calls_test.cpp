/*
 * Drives calls by name on a bare thread and checks what each kind of method does with the stack.
 * SetUp builds a class with native, empty and script methods and binds C++ handlers to the native
 * ones. The call helper pushes the arguments and their count and then makes the call; 1 means a
 * result is waiting on the stack, 0 that a script frame was pushed. Handlers leave what they
 * received in the shared record seen, which the tests compare afterwards. The last tests use the
 * argument list, CallInfo and NativeTable directly, with no call made.
 */
#include "vm/vm_fixture.h"

#include "vm/objects/field_api.h"
#include "vm/native.h"
#include "vm/classes/signature.h"

namespace {

// What the natives under test saw.
struct Seen {
    Instance* self = nullptr;
    std::int32_t i = 0;
    float f = 0;
    std::int32_t peer = 0;
    Instance* object = nullptr;
    int calls = 0;
    std::string text;
} seen;

// The outs follow the receiver in the order of "(IFLPeer;LApi;)I". The "LPeer;" argument is read
// into an int and the "LApi;" one into an Instance*, since only the first class derives from
// "LNative;". Returning twice the int shows that the result comes from the handler: 21 gives 42.
NativeResult takeAll(CallInfo* call) {
    ++seen.calls;
    call->parseParameters(&seen.self, &seen.i, &seen.f, &seen.peer, &seen.object);
    return NativeResult(seen.i * 2);
}

// Bound to a static method, so the receiver's out is null. The String arrives as an int handle
// that peerText turns into characters; a null text counts as empty. Adding n proves that the
// second argument was read as well: "hello" and 1 give 6.
NativeResult stringLength(CallInfo* call) {
    std::int32_t peer = 0, n = 0;
    call->parseParameters(nullptr, &peer, &n);
    const char* text = JVM::peerText(static_cast<Handle>(peer));
    seen.text = text ? text : "";
    return NativeResult(static_cast<std::int32_t>(seen.text.size()) + n);
}

// An int argument of 5 gives 2.5, which shows that it became a float before the division; halved
// as an int it would be 2.
NativeResult half(CallInfo* call) {
    float f = 0;
    call->parseParameters(nullptr, &f);
    return NativeResult(f / 2);
}

NativeResult makeString(CallInfo* call) { return NativeResult(call->jvm->newString("made")); }

// Registered for "(I)V", so the float out does not fit the int that arrives and parseParameters
// ends in a fatal error.
NativeResult wantsFloatGetsInt(CallInfo* call) {
    float f = 0;
    call->parseParameters(nullptr, &f);
    return NativeResult();
}

// An array arrives as one Instance*; -1 stands for a null array, which no real length can equal.
NativeResult arrayLength(CallInfo* call) {
    Instance* array = nullptr;
    call->parseParameters(nullptr, &array);
    return NativeResult(array ? array->arrayLength() : -1);
}

class Calls : public VmTest {
protected:
    Class* api = nullptr;
    Class* peerClass = nullptr;
    // Owned by the fixture: made last in SetUp, killed and deleted in TearDown before the base
    // class tears down.
    Thread* thread = nullptr;

    void SetUp() override {
        VmTest::SetUp();
        loadRootClasses();
        // The record is global and outlives a test, so it is cleared before the next one can read
        // old pointers or text.
        seen = Seen();
        // Deriving from "LNative;" is what makes its instances reach a handler as their int peer.
        ClassWriter p("LPeer;", "LNative;");
        peerClass = load(p);
        ClassWriter w("LApi;");
        // The natives declared with 8 are the ones called without a receiver; this one is called
        // on an instance.
        w.nativeMethod("all", "(IFLPeer;LApi;)I");
        w.nativeMethod("len", "(LString;I)I", 8);
        w.nativeMethod("half", "(F)F", 8);
        w.nativeMethod("make", "()LString;", 8);
        w.nativeMethod("unbound", "()V", 8);
        w.nativeMethod("mismatch", "(I)V", 8);
        w.nativeMethod("count", "([LString;)I", 8);
        w.emptyMethod("emptyF", "()F");
        w.emptyMethod("emptyL", "()LApi;");
        w.emptyMethod("emptyV", "(II)V");
        // Three locals: this and the two parameters. The tests look only at the frame the call
        // pushes, so the body never runs.
        w.method("script", "(IF)I", 0, w.tree(SyntaxTree(JT_BLOCK, 0, {SyntaxTree(JT_RETURN_VOID)})), 3);
        api = load(w);
        vm->registerNative("LApi;", "all", "(IFLPeer;LApi;)I", takeAll);
        vm->registerNative("LApi;", "len", "(LString;I)I", stringLength);
        vm->registerNative("LApi;", "half", "(F)F", half);
        vm->registerNative("LApi;", "make", "()LString;", makeString);
        vm->registerNative("LApi;", "unbound", "()I", makeString); // another descriptor
        vm->registerNative("LApi;", "mismatch", "(I)V", wantsFloatGetsInt);
        vm->registerNative("LApi;", "count", "([LString;)I", arrayLength);
        thread = new Thread(vm.get(), 0, 0, "THRD-TEST");
    }
    void TearDown() override {
        thread->kill();
        delete thread;
        VmTest::TearDown();
    }
    // The count goes on last because the call reads it from the top of the stack, with the
    // arguments in order beneath it. The pushed values belong to the stack from then on.
    int call(Instance* receiver, const char* name, std::vector<Value*> args) {
        for (Value* v : args) thread->push(v);
        thread->push(intValue(static_cast<std::int32_t>(args.size())));
        return thread->callMethodByName(api, receiver, name);
    }
    // The popped value belongs to the caller, which has to delete it.
    Value* result() { return thread->pop(); }
    // Clears what a failed call left on the frame, so that the next call does not find old values
    // under its own arguments.
    void dropStack() {
        while (!thread->frame()->stack.isEmpty()) delete thread->pop();
    }
};

TEST_F(Calls, NativesGetConvertedArgumentsPeersAndTheReceiver) {
    Instance* self = api->newInstance();
    Instance* peer = peerClass->newInstance();
    // Slot 0 of a Native object holds its peer, the number the handler must receive in place of
    // the object.
    vm_set_int_field_at(peer, 0, 77);
    Instance* other = api->newInstance();
    ASSERT_EQ(call(self, "all", {intValue(21), intValue(3), objectValue(peer), objectValue(other)}), 1);
    EXPECT_EQ(seen.self, self);
    EXPECT_EQ(seen.i, 21);
    EXPECT_EQ(seen.f, 3.0f) << "converted to the declared float";
    EXPECT_EQ(seen.peer, 77) << "a Native object arrives as its peer";
    EXPECT_EQ(seen.object, other);
    std::unique_ptr<Value> r(result());
    EXPECT_EQ(r->type.get(), vm->typeInt());
    EXPECT_EQ(r->asInt(), 42);
    EXPECT_TRUE(thread->frame()->stack.isEmpty());

    TypeRef peerType;
    peerType.set(vm.get(), "LPeer;");
    // The null carries the type "LPeer;", so it still has a class type to match the declared
    // parameter.
    ASSERT_EQ(call(self, "all", {intValue(1), floatValue(1), new Value(peerType, 0), objectValue(other)}), 1);
    EXPECT_EQ(seen.peer, 0) << "a null Native object stays null";
    delete result();
}

TEST_F(Calls, StaticNativesSeeNoReceiverAndStringsArriveAsTheirText) {
    ASSERT_EQ(call(nullptr, "len", {vm->newStringInstance("hello"), intValue(1)}), 1);
    EXPECT_EQ(seen.text, "hello");
    std::unique_ptr<Value> r(result());
    EXPECT_EQ(r->asInt(), 6);

    ASSERT_EQ(call(nullptr, "half", {intValue(5)}), 1);
    std::unique_ptr<Value> h(result());
    EXPECT_EQ(h->type.get(), vm->typeFloat());
    EXPECT_EQ(h->asFloat(), 2.5f);

    ASSERT_EQ(call(nullptr, "make", {}), 1);
    std::unique_ptr<Value> s(result());
    EXPECT_STREQ(s->type.get(), "LString;");
    EXPECT_STREQ(JVM::stringText(s->asObject()), "made");

    Instance* array = vm->getArrayClass(nullptr, nullptr, "[LString;")->newArray(4);
    ASSERT_EQ(call(nullptr, "count", {objectValue(array)}), 1);
    std::unique_ptr<Value> c(result());
    EXPECT_EQ(c->asInt(), 4) << "an array parameter takes one argument";
}

// The method is declared "()V" and the handler registered as "()I". The method itself is found;
// only the search for its handler fails.
TEST_F(Calls, ANativeRegisteredUnderAnotherDescriptorIsMissing) {
    // No script is running to supply a position, so the one the message must end with is set by
    // hand.
    vm->setSourcePosition("LApi;", 3);
    expectFatal([&] { call(nullptr, "unbound", {}); }, "Thread::callmethod: native implementation missing for \"LApi;.unbound\" at file \"LApi;\" at line 3");
}

// Declaration and registration agree here; the clash is with the handler's own variable.
// Parameters are numbered from 1, the receiver not counted.
TEST_F(Calls, AnOutOfAnotherKindThanTheArgumentIsRefused) {
    expectFatal([&] { call(nullptr, "mismatch", {intValue(1)}); }, "CallInfo.parseParameters: parameter 1 passed as I does not fit its variable");
}

// Even the "V" method leaves a value, an int, so a caller pops one result whatever the declared
// type.
TEST_F(Calls, EmptyMethodsReturnTheZeroOfTheirDeclaredType) {
    Instance* self = api->newInstance();
    ASSERT_EQ(call(self, "emptyF", {}), 1);
    std::unique_ptr<Value> f(result());
    EXPECT_EQ(f->type.get(), vm->typeFloat());
    EXPECT_EQ(f->asFloat(), 0.0f);
    ASSERT_EQ(call(self, "emptyL", {}), 1);
    std::unique_ptr<Value> l(result());
    EXPECT_STREQ(l->type.get(), "LApi;");
    EXPECT_EQ(l->asObject(), nullptr);
    ASSERT_EQ(call(self, "emptyV", {intValue(1), intValue(2)}), 1);
    std::unique_ptr<Value> v(result());
    EXPECT_EQ(v->type.get(), vm->typeInt());
    EXPECT_TRUE(thread->frame()->stack.isEmpty()) << "the arguments were consumed";
}

// Arguments 7 and 8 for "(IF)I" land as this in local 0, 8.0f in local 1 and 7 in local 2.
TEST_F(Calls, AScriptMethodPushesAFrameWithThisAndTheParametersLastFirst) {
    Instance* self = api->newInstance();
    Frame* caller = thread->frame();
    ASSERT_EQ(call(self, "script", {intValue(7), intValue(8)}), 0);
    Frame* f = thread->frame();
    ASSERT_NE(f, caller);
    EXPECT_EQ(f->older, caller);
    EXPECT_EQ(f->cls, api);
    EXPECT_STREQ(f->methodName, "script");
    EXPECT_EQ(f->receiver, self);
    ASSERT_EQ(f->locals.count(), 3);
    EXPECT_STREQ(f->locals.at(0)->name, "this");
    EXPECT_EQ(f->locals.at(0)->asObject(), self);
    EXPECT_EQ(f->locals.at(1)->type.get(), vm->typeFloat()) << "the last parameter comes first";
    EXPECT_EQ(f->locals.at(1)->asFloat(), 8.0f);
    EXPECT_EQ(f->locals.at(2)->asInt(), 7);
    EXPECT_EQ(thread->savedNode, f->node);
    EXPECT_TRUE(caller->stack.isEmpty());
    // Deleting the frame unlinks it, which makes the caller's frame the current one again.
    delete f;
    EXPECT_EQ(thread->frame(), caller);
}

TEST_F(Calls, CallErrors) {
    vm->setSourcePosition("LApi;", 5);
    expectFatal([&] { call(nullptr, "script", {intValue(1), intValue(2)}); },
                "Thread::callMethod: instance method called with no instance at file \"LApi;\" at line 5");
    dropStack();
    expectFatal([&] { call(nullptr, "nothing", {intValue(1)}); }, "Thread::callMethod: \"LApi;nothing(I)\" not found at file \"LApi;\" at line 5");
    dropStack();
    expectFatal([&] { thread->callMethodByName(nullptr, nullptr, "x"); }, "callMethod: null clazz  x");
    // The stack is empty here: it was dropped above, and the null class call pushed nothing. A
    // plain value on top then gives the other message.
    expectFatal([&] { thread->topVariable(); }, "T_Container: underflow");
    thread->push(intValue(1));
    expectFatal([&] { thread->topVariable(); }, "stack access: value on top (instead of variable)");
}

// A null list still pushes a count of 0. Reading the signature takes the count off and leaves the
// arguments, so two values remain for "(IF)".
TEST_F(Calls, PushArgumentsCopiesTheListAndCountsIt) {
    EXPECT_EQ(thread->pushArguments(nullptr), 0);
    std::unique_ptr<Value> count(thread->pop());
    EXPECT_EQ(count->asInt(), 0);
    EXPECT_TRUE(thread->frame()->stack.isEmpty());

    List list;
    std::unique_ptr<Value> a(intValue(4)), b(floatValue(2));
    list.append(a.get());
    list.append(b.get());
    EXPECT_EQ(thread->pushArguments(&list), 2);
    const char* call = Signature::fromStack(thread);
    EXPECT_STREQ(call, "(IF)");
    StringBuffer::release(call);
    EXPECT_EQ(thread->frame()->stack.count(), 2);
    // The unique_ptrs own both values and are destroyed before the list, so the values leave the
    // list first.
    a->detach();
    b->detach();
}

// The list holds only the receiver while the descriptor asks for two ints. The null handler does
// no harm, since the entry is looked up and never called.
TEST_F(Calls, ParametersMustAllArrive) {
    CallInfo info;
    List args;
    std::unique_ptr<Value> receiver(new Value(TypeRef(vm->typeNull()), 0));
    args.append(receiver.get());
    NativeTable table(vm.get());
    table.add("LApi;", "two", "(II)V", nullptr);
    Signature s(vm.get(), "(II)V");
    info.jvm = vm.get();
    info.arguments = &args;
    info.entry = table.find("LApi;", "two", s);
    ASSERT_NE(info.entry, nullptr);
    std::int32_t x = 0, y = 0;
    expectFatal([&] { info.parseParameters(nullptr, &x, &y); }, "CallInfo.parseParameters: not enought parameters passed to native function");
    receiver->detach();
}

// The key is a sum of characters, so names such as "ab" and "ba" share one and the texts must be
// compared too. "(I)I" finds nothing although only its return type differs from "(I)V". The
// handlers serve merely to tell the entries apart.
TEST_F(Calls, NativesMatchTheirKeyTextsAndExactDescriptor) {
    NativeTable table(vm.get());
    EXPECT_EQ(NativeTable::keyOf("LA;", "b"), 'L' + 'A' + ';' + 'b');
    table.add("LA;", "f", "(I)V", half);
    table.add("LA;", "f", "(F)V", stringLength);
    Signature i(vm.get(), "(I)V"), f(vm.get(), "(F)V"), v(vm.get(), "(I)I");
    ASSERT_NE(table.find("LA;", "f", i), nullptr);
    EXPECT_EQ(table.find("LA;", "f", i)->handler, half);
    EXPECT_EQ(table.find("LA;", "f", f)->handler, stringLength);
    EXPECT_EQ(table.find("LA;", "f", v), nullptr);
    EXPECT_EQ(table.find("LB;", "f", i), nullptr);
}

} // namespace
