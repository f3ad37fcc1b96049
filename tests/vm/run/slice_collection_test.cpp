// Collections inside a slice: with a debt of a few bytes the collector runs at nearly every back
// jump and call of a slice, and every value the running thread still needs survives it (ASan sees
// any object freed under a frame); outside a slice of its own, or while an operand stack borrows a
// variable of an object nothing else holds, it waits.
#include "vm/vm_fixture.h"

#include "vm/classes/class.h"
#include "vm/front/compiler.h"
#include "vm/frontend_fixture.h"
#include "vm/lang_classes.h"
#include "vm/objects/instance.h"
#include "vm/run/interpreter_tree.h"

#include <string>

namespace {

class SliceCollection : public VmTest {
protected:
    TreeInterpreter tree;
    ScriptCompiler compiler;

    void SetUp() override {
        VmTest::SetUp();
        vm->setInterpreter(&tree);
        vm->setCompiler(&compiler);
        const char* failed = lang_classes::load(*vm);
        ASSERT_EQ(failed, nullptr) << (failed ? failed : "");
    }
    Class* compileClass(const std::string& name, const std::string& source) { return ScriptSources::compile(*vm, name, source); }

    // Calls cls.name() on a thread of its own to its end, as one slice of the scheduler's (no
    // budget) or as a run the engine makes itself; its int result.
    int runToEnd(Class* cls, const char* name, bool slice = true) {
        Thread* t = new Thread(vm.get(), 0, kThreadKeep, "SLICE");
        t->push(intValue(0));
        int result = -1;
        try {
            if (t->callMethodByName(cls, nullptr, name) == 0) {
                if (slice) vm->runSlice(t, 0.0f);
                else t->run(0.0f);
            }
            std::unique_ptr<Value> v(t->pop());
            result = v->asInt();
        } catch (const FatalExit&) {
            ADD_FAILURE() << lastError();
        }
        t->kill();
        delete t;
        return result;
    }

    static int liveObjects(JVM& jvm) {
        int n = 0;
        for (Instance* o = jvm.collectable().first(); o; o = o->nextInList()) ++n;
        return n;
    }

    // A method too deep for the translation: it stays with the walk (its value is 0).
    static std::string walkedZero() {
        std::string zero = "1";
        for (int i = 0; i < 600; ++i) zero = "1 + (" + zero + ")";
        return "(" + zero + ") - 601";
    }
};

struct Case {
    const char* name;
    const char* members; // of class K besides the helpers; run() gives the result
    // ZERO in members becomes 0, or with walked a 0 too deep for the translation, so that the walk
    // runs the method.
    bool walked = false;
};

// Helpers every case may use: methods that make garbage in loops of their own, so that the
// caller waits mid-expression while collections run.
const char* const kHelpers = R"(
    static Node held;
    static int churn(int n) {
        String s = "";
        for (int i = 0; i < n; i++) s = "g" + i;
        return s.length();
    }
    static Node make(int v) { churn(3); return new Node(v, null); }
    static String text(int v) { churn(3); return "t" + v; }
    static Node labelled(int v) { Node n = new Node(v, null); n.label = "L" + v; return n; }
    static int add(int handle, int v) { return (handle != 0 ? 1000 : 0) + v; }
    // Leaves the String held.label was to whatever the caller still holds of it (Strings go at
    // once; other objects wait for the frame's finalization).
    static int drop(int v) { held.label = null; churn(5); return v; }
)";

// An argument names a field of a String nothing else holds while the next argument collects.
const char* const kPendingField = R"(
    static int run() {
        int s = ZERO;
        for (int i = 0; i < 30; i++) {
            held = labelled(i);
            s = s + add(held.label.ptr, drop(i));
            String after = "w" + i;
        }
        return s;
    })";

const Case kCases[] = {
    {"objects kept in locals and a list across loops", R"(
    static int run() {
        Node head = null;
        for (int i = 0; i < 200; i++) { head = new Node(i, head); String junk = "j" + i; }
        int s = 0;
        for (Node n = head; n != null; n = n.next) s = s + n.v;
        return s;
    })"},
    {"arguments and results of calls that collect", R"(
    static int pass(Node a, Node b) { churn(4); return a.v + b.v + b.next.v; }
    static int run() {
        int s = 0;
        for (int i = 0; i < 50; i++) s = s + pass(make(i), new Node(1000, make(2)));
        return s;
    })"},
    {"appends whose right sides call methods that collect", R"(
    static int run() {
        String s = "";
        int total = 0;
        for (int i = 0; i < 60; i++) {
            s = s + text(i) + "," + i;
            if (s.length() > 40) { total = total + s.length(); s = ""; }
        }
        String t = "a" + text(1) + "b" + text(2) + "c";
        return total * 100 + s.length() * 10 + t.length();
    })"},
    {"array stores of values made by calls that collect", R"(
    static int run() {
        Node[] kept = new Node[40];
        String[] texts = new String[40];
        for (int i = 0; i < 40; i++) {
            kept[i] = make(i);
            texts[i] = text(i);
        }
        int s = 0;
        for (int i = 0; i < 40; i++) s = s + kept[i].v + texts[i].length();
        return s;
    })"},
    {"an element of an array only the pending store holds", R"(
    static Node[] fresh() { return new Node[3]; }
    static int run() {
        int s = 0;
        for (int i = 0; i < 30; i++) { Node[] a = fresh(); a[1] = make(i); s = s + a[1].v; }
        return s;
    })"},
    {"a field of a String only a pending argument holds", kPendingField},
    {"the same in a method the walk runs", kPendingField, true},
    {"an int field that '+=' made a String", R"(
    static int run() {
        int s = 0;
        for (int i = 0; i < 30; i++) {
            Counter c = new Counter();
            c.n += "x" + i;
            churn(4);
            String t = "" + c.n;
            s = s + t.length();
        }
        return s;
    })"},
    {"objects whose field initialisers allocate and call", R"(
    static int run() {
        int s = 0;
        Box last = null;
        for (int i = 0; i < 40; i++) { Box b = new Box(); s = s + b.data.length + b.label.length(); last = b; }
        return s + last.data[2];
    })"},
};

// Each case runs twice in one slice: with collections at nearly every safe point, then with a debt
// no run spends, which must give the same result.
TEST_F(SliceCollection, CollectionsInsideASliceKeepEveryLiveValue) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::string members = c.members;
        if (std::size_t at = members.find("ZERO"); at != std::string::npos) members.replace(at, 4, c.walked ? walkedZero() : "0");
        std::string source = std::string("class K {") + kHelpers + members + R"(
}
class Node {
    int v;
    Node next;
    String label;
    Node(int value, Node after) { v = value; next = after; }
}
class Counter {
    int n;
}
class Box {
    int[] data = fill(new int[4]);
    String label = "b" + K.churn(2);
    static int[] fill(int[] a) { for (int i = 0; i < a.length; i++) a[i] = i * 3 + 1; return a; }
}
)";
        Class* k = compileClass("K", source);
        ASSERT_NE(k, nullptr);
        vm->setGcDebt(1, false);
        std::uint32_t before = vm->collections();
        int result = runToEnd(k, "run");
        EXPECT_GT(vm->collections() - before, 10u) << "the slice collected";
        vm->setGcDebt(std::int64_t{1} << 40, false);
        before = vm->collections();
        EXPECT_EQ(result, runToEnd(k, "run"));
        EXPECT_EQ(vm->collections(), before);
    }
}

// A slice that makes garbage all along keeps about a debt's worth of it, not all of it.
TEST_F(SliceCollection, ALongSliceKeepsAboutADebtOfGarbage) {
    Class* k = compileClass("L", R"(
class L {
    static int run() {
        String s = "";
        int total = 0;
        for (int i = 0; i < 20000; i++) {
            s = s + i + ",";
            if (s.length() > 32) { total = total + s.length(); s = ""; }
        }
        return total;
    }
}
)");
    ASSERT_NE(k, nullptr);
    vm->setGcDebt(64 << 10, false);
    int live = liveObjects(*vm);
    EXPECT_GT(runToEnd(k, "run"), 0);
    EXPECT_LT(liveObjects(*vm) - live, 2000) << "20,000 Strings made, at most a debt of them kept";
}

// Outside a slice of its own (here a run the engine makes itself) the debt waits for the frame's
// collection.
TEST_F(SliceCollection, NoCollectionOutsideASliceOfItsOwn) {
    Class* k = compileClass("O", R"(
class O {
    static int run() {
        int n = 0;
        for (int i = 0; i < 500; i++) { String s = "o" + i; n = n + s.length(); }
        return n;
    }
}
)");
    ASSERT_NE(k, nullptr);
    vm->setGcDebt(1, false);
    std::uint32_t before = vm->collections();
    EXPECT_EQ(runToEnd(k, "run", false), 10 * 2 + 90 * 3 + 400 * 4);
    EXPECT_EQ(vm->collections(), before);
}

} // namespace
