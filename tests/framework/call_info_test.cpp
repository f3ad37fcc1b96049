// What a native handler receives: its arguments in declaration order through parseParameters, a
// Native object's peer in place of the object, null for the object of a static method, and the
// script errors of a descriptor that does not fit what arrived.
#include "framework/natives_fixture.h"
#include "vm/classes/signature.h"

namespace {

// The defaults tell "never written" from a real result: a null Native object arrives as peer 0, so
// -1 can only mean that no handler stored a peer.
struct Seen {
    Instance* self = nullptr;
    std::int32_t peer = -1;
    std::int32_t number = -1;
    Instance* array = nullptr;
    int calls = 0;
};
// Handlers are plain functions without a context argument, so what they receive goes into this
// file-wide record; SetUp resets it so that no test reads another's values.
Seen gSeen;

// The first pointer takes the object and the rest follow the descriptor's order. Returning number
// + 1 lets a test see the result travel back to the script: 5 comes out as 6.
NativeResult textAndNumber(CallInfo* call) {
    call->parseParameters(&gSeen.self, &gSeen.peer, &gSeen.number);
    ++gSeen.calls;
    return NativeResult(gSeen.number + 1);
}

NativeResult arrayLength(CallInfo* call) {
    // A null first pointer means the object is not wanted, so gSeen.self keeps its earlier value.
    call->parseParameters(nullptr, &gSeen.array);
    ++gSeen.calls;
    // A null array gives -1, which an empty array's length of 0 cannot be confused with.
    return NativeResult(gSeen.array ? vm_get_int_field(gSeen.array, "length") : -1);
}

NativeResult peerOfHandle(CallInfo* call) {
    call->parseParameters(&gSeen.self, &gSeen.peer);
    ++gSeen.calls;
    return NativeResult(gSeen.peer);
}

class CallInfoTest : public NativesTest {
protected:
    void SetUp() override {
        NativesTest::SetUp();
        gSeen = Seen{};
        // Each descriptor must agree with the matching declaration in Api below. The object is not
        // part of it: "peer" is an instance method, yet lists only its Peer parameter.
        vm->registerNative("LApi;", "mix", "(LString;I)I", textAndNumber);
        vm->registerNative("LApi;", "count", "([LString;)I", arrayLength);
        vm->registerNative("LApi;", "peer", "(LPeer;)I", peerOfHandle);
        // The constructor argument becomes ptr, the value a handler gets in place of the object:
        // new Peer(77) arrives as 77.
        ASSERT_NE(compile("Peer", "class Peer extends Native {\n    Peer(int p) {\n        ptr = p;\n    }\n}\n"), nullptr);
        ASSERT_NE(compile("Api", "class Api {\n"
                                 "    static native int mix(String s, int n);\n"
                                 "    static native int count(String[] a);\n"
                                 "    native int peer(Peer p);\n"
                                 "}\n"),
                  nullptr);
    }
};

TEST_F(CallInfoTest, AStringAndAnIntArriveAsThePeerOfTheTextAndTheNumber) {
    Class* c = compile("Use", "class Use {\n    static void main() {\n        Out.print(\"r=\" + Api.mix(\"abc\", 5));\n    }\n}\n");
    EXPECT_EQ(runMain(c), "");
    EXPECT_EQ(gPrinted, "r=6\n");
    EXPECT_EQ(gSeen.calls, 1);
    EXPECT_EQ(gSeen.self, nullptr) << "a static method has no object";
    EXPECT_STREQ(JVM::peerText(static_cast<Handle>(gSeen.peer)), "abc");
    EXPECT_EQ(gSeen.number, 5);
}

TEST_F(CallInfoTest, AnArrayTakesOneWordAndANativeObjectItsPeer) {
    Class* c = compile("Use", "class Use {\n"
                              "    static void main() {\n"
                              "        String[] a = new String[3];\n"
                              "        Out.print(\"n=\" + Api.count(a));\n"
                              "        Api api = new Api();\n"
                              "        Out.print(\"p=\" + api.peer(new Peer(77)));\n"
                              "        Peer none = null;\n"
                              "        Out.print(\"q=\" + api.peer(none));\n"
                              "    }\n"
                              "}\n");
    EXPECT_EQ(runMain(c), "");
    EXPECT_EQ(gPrinted, "n=3\np=77\nq=0\n") << "a null Native object arrives as peer 0";
    // Only the two peer calls store an object, since arrayLength passes null for it.
    ASSERT_NE(gSeen.self, nullptr);
    EXPECT_STREQ(gSeen.self->cls->getName(), "LApi;");
}

// The CallInfo is filled in by hand and parseParameters called directly, so the handlers in the
// table can be null.
TEST_F(CallInfoTest, ADescriptorThatDoesNotFitItsArgumentsIsAScriptError) {
    CallInfo info;
    List args;
    std::unique_ptr<Value> receiver(new Value(TypeRef(vm->typeNull()), 0));
    std::unique_ptr<Value> one(intValue(1));
    args.append(one.get());
    // The object's slot, here a null, follows the argument in the list.
    args.append(receiver.get());
    NativeTable table(vm.get());
    table.add("LApi;", "odd", "(Z)V", nullptr);
    table.add("LApi;", "two", "(II)V", nullptr);
    info.jvm = vm.get();
    info.arguments = &args;
    Signature odd(vm.get(), "(Z)V"), two(vm.get(), "(II)V");
    info.entry = table.find("LApi;", "odd", odd);
    expectFatal([&] { info.parseParameters(nullptr); }, "CallInfo.parseParameters: unknown type in signature");
    info.entry = table.find("LApi;", "two", two);
    // "(II)V" wants two integers, but the list holds one besides the object's slot.
    std::int32_t a = 0, b = 0;
    expectFatal([&] { info.parseParameters(nullptr, &a, &b); },
                "CallInfo.parseParameters: not enought parameters passed to native function");
    float f = 0.0f;
    // Still the entry "two": its first parameter is an I, which a float variable cannot take.
    expectFatal([&] { info.parseParameters(nullptr, &f); }, "does not fit its variable");
    // The list holds raw pointers to values the unique_ptrs own, and these are destroyed before
    // args, so the values leave the list first.
    one->detach();
    receiver->detach();
}

}  // namespace
