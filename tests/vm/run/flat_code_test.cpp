// Flat code beside the walk: methods that translate and one that does not (a tree too deep for the
// translation) calling each other on one thread, slices that stop in either, the collector while
// flat frames hold objects, and the VM switch that leaves every method to the walk.
#include "vm/frontend_run.h"

#include "vm/classes/class.h"

#include <cstring>
#include <string>
#include <utility>

namespace {

class FlatCodeTest : public ScriptRunTest {
protected:
    // 1 when the method runs as flat code, 2 when it stays with the walk, 0 before its first call.
    static int stateOf(Class* cls, const char* name) {
        for (auto* methods : {&cls->ccd->staticMethods, &cls->ccd->instanceMethods})
            for (const MethodEntry& m : *methods)
                if (std::strcmp(cls->ccd->text(m.name), name) == 0) return m.flatState;
        return -1;
    }

    // Calls cls.name(argument) on a thread of its own in slices of 2 ms, on a clock that every
    // reading moves on by a millisecond, so that slices stop at their first check past the
    // deadline; the int result and how many slices it took.
    std::pair<int, int> runInSlices(Class* cls, const char* name, int argument) {
        static float clock;
        clock = 0.0f;
        vm->setClock([] { return clock += 1.0f; });
        Thread* thread = new Thread(vm.get(), 0, kThreadKeep, "T");
        thread->push(intValue(argument));
        thread->push(intValue(1));
        int slices = 0;
        int result = 0;
        try {
            if (thread->callMethodByName(cls, nullptr, name) != 0) ADD_FAILURE() << "no method " << name;
            while (!thread->is(kThreadFinished) && slices < 100000) {
                thread->run(2.0f);
                ++slices;
            }
            std::unique_ptr<Value> value(thread->pop());
            result = value->asInt();
        } catch (const FatalExit&) {
            ADD_FAILURE() << lastError();
        }
        thread->kill();
        delete thread;
        return {result, slices};
    }

    // pick() holds an expression nested deeper than the translation goes (its value is 0).
    Class* mixed() {
        std::string zero = "1";
        for (int i = 0; i < 600; ++i) zero = "1 + (" + zero + ")";
        zero = "(" + zero + ") - 601";
        return compileClass("M", R"(
class M {
    int base;
    M(int b) { base = b; }
    static int pick(int k) {
        int r = )" + zero + R"(;
        switch (k) {
        case 1:
            r = twice(10);
            break;
        default:
            r = -1;
        }
        return r;
    }
    static int twice(int x) { return x * 2; }
    int viaWalk(int k) { return base + pick(k); }
    static int run() {
        M m = new M(5);
        int s = 0;
        for (int i = 0; i < 3; i++) s = s + m.viaWalk(1);
        return s + pick(2);
    }
    static int spin(int n) {
        int s = 0;
        for (int i = 0; i < n; i++) s = s + pick(1) + twice(i);
        return s;
    }
    static int spinTo500(int n) {
        int s = n - 500;
        for (int i = 0; i < 500; i++) s = s + pick(1) + twice(i);
        return s;
    }
}
)");
    }
};

// run (flat) -> viaWalk (flat) -> pick (walked) -> twice (flat), and back the same way.
TEST_F(FlatCodeTest, FlatAndWalkedMethodsCallEachOther) {
    Class* m = mixed();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(callInt(m, "run"), 3 * (5 + 20) - 1);
    EXPECT_EQ(stackLeft, 0);
    EXPECT_EQ(stateOf(m, "run"), 1);
    EXPECT_EQ(stateOf(m, "viaWalk"), 1);
    EXPECT_EQ(stateOf(m, "twice"), 1);
    EXPECT_EQ(stateOf(m, "pick"), 2);
}

// A switch runs as flat code: labels tested in turn, fall-through, default, a break out of the
// switch and a continue out of it to the loop around.
TEST_F(FlatCodeTest, SwitchesRunAsFlatCode) {
    Class* s = compileClass("W", R"(
class W {
    static int kind(int k) {
        int r = 0;
        switch (k * 2) {
        case 2:
            r = 10;
            break;
        case 4:
        case 6:
            r = r + 20;
        default:
            r = r + 1;
        }
        return r;
    }
    static int skip() {
        int total = 0;
        for (int i = 0; i < 10; i++) {
            switch (i % 3) {
            case 0:
                continue;
            case 1:
                total = total + 100;
                break;
            }
            total = total + i;
        }
        return total;
    }
}
)");
    ASSERT_NE(s, nullptr);
    for (auto [k, r] : {std::pair{1, 10}, {2, 21}, {3, 21}, {0, 1}, {9, 1}}) EXPECT_EQ(callInt(s, "kind", {intValue(k)}), r) << k;
    EXPECT_EQ(callInt(s, "skip"), 3 * 100 + (1 + 2 + 4 + 5 + 7 + 8));
    EXPECT_EQ(stackLeft, 0);
    EXPECT_EQ(stateOf(s, "kind"), 1);
    EXPECT_EQ(stateOf(s, "skip"), 1);
}

TEST_F(FlatCodeTest, TheSwitchOffLeavesEveryMethodToTheWalk) {
    vm->setFlatCode(false);
    Class* m = mixed();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(callInt(m, "run"), 3 * (5 + 20) - 1);
    for (const char* name : {"run", "viaWalk", "twice", "pick"}) EXPECT_EQ(stateOf(m, name), 0) << name;
}

// Slices stop in flat frames and walked ones alike, and the next slice goes on there.
TEST_F(FlatCodeTest, SlicesStopAndResumeInFlatAndWalkedFrames) {
    Class* m = mixed();
    ASSERT_NE(m, nullptr);
    // Loops to a local and to a constant: a slice can stop at either's turn.
    for (const char* name : {"spin", "spinTo500"}) {
        SCOPED_TRACE(name);
        auto [result, slices] = runInSlices(m, name, 500);
        EXPECT_GT(slices, 20) << "the loop ran in many slices";
        EXPECT_EQ(result, 500 * 20 + 2 * (499 * 500 / 2));
    }
}

// A tree deeper than the translation goes stays with the walk, which takes any depth.
TEST_F(FlatCodeTest, VeryDeepTreesStayWithTheWalk) {
    std::string sum = "1";
    for (int i = 0; i < 700; ++i) sum = "1 + (" + sum + ")";
    Class* d = compileClass("D", "class D { static int deep() { return " + sum + "; } static int shallow() { return 1 + (1 + 1); } }");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(callInt(d, "deep"), 701);
    EXPECT_EQ(callInt(d, "shallow"), 3);
    EXPECT_EQ(stateOf(d, "deep"), 2);
    EXPECT_EQ(stateOf(d, "shallow"), 1);
}

int gCollections = 0;

NativeResult collectNow(CallInfo* call) {
    call->jvm->gc();
    call->jvm->runFinalization();
    call->jvm->flushDeleteList();
    ++gCollections;
    return NativeResult(100);
}

// A collection inside a native call keeps what flat frames hold: an object in a local of the
// caller, one in a temporary (an argument already made when the native runs) and one in a local
// of a flat frame further down.
TEST_F(FlatCodeTest, CollectionsKeepWhatFlatFramesHold) {
    vm->registerNative("LG;", "collect", "()I", collectNow);
    Class* g = compileClass("G", R"(
class G {
    int v;
    G(int x) { v = x; }
    static native int collect();
    static int use(G g, int n) { return g.v + n; }
    static int inner() { G a = new G(7); int n = collect(); return a.v + n; }
    static int outer() {
        G kept = new G(1000);
        int s = inner();
        s = s + use(new G(20), collect());
        return s + kept.v;
    }
}
)");
    ASSERT_NE(g, nullptr);
    gCollections = 0;
    EXPECT_EQ(callInt(g, "outer"), (7 + 100) + (20 + 100) + 1000);
    EXPECT_EQ(gCollections, 2);
    EXPECT_EQ(stateOf(g, "outer"), 1);
    EXPECT_EQ(stateOf(g, "inner"), 1);
}

// A frame kept for the next call still holds what its temporaries held: a String that nothing
// else keeps, collected and deleted between the calls, is not reached by a collection the next
// call makes before it has used those temporaries again.
TEST_F(FlatCodeTest, KeptFramesHoldNothingACollectionFreed) {
    vm->registerNative("LKept;", "collect", "()I", collectNow);
    Class* f = compileClass("Kept", R"(
class Kept {
    static native int collect();
    static int f(int k) {
        int n = collect();
        String s = "a" + k;
        return s != null ? n + 1 : n;
    }
}
)");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(callInt(f, "f", {intValue(1)}), 101);
    vm->gc();
    vm->runFinalization();
    vm->flushDeleteList();
    EXPECT_EQ(callInt(f, "f", {intValue(2)}), 101);
    EXPECT_EQ(stateOf(f, "f"), 1);
}

// The text of an unfinished '+' chain stays with its frame while the chain's right sides call
// methods that end slices and run collections.
TEST_F(FlatCodeTest, ChainsKeepTheirTextAcrossSlicesAndCollections) {
    vm->registerNative("LC;", "collect", "()I", collectNow);
    Class* c = compileClass("C", R"(
class C {
    static native int collect();
    static int count(int n) { int s = 0; for (int i = 0; i < n; i++) s = s + i; return s; }
    static int run(int n) {
        int total = 0;
        for (int i = 0; i < n; i++) {
            String s = "a" + i + ":" + count(40) + "/" + collect() + "." + ("x" + i + count(3));
            if (i == 7 && s != "a7:780/100.x73") return -1;
            if (i == 119 && s != "a119:780/100.x1193") return -2;
            if (s == "a" + i + ":780/100.x" + i + 3) total = total + 1;
        }
        return total;
    }
}
)");
    ASSERT_NE(c, nullptr);
    auto [result, slices] = runInSlices(c, "run", 120);
    EXPECT_GT(slices, 20);
    EXPECT_EQ(result, 120);
    EXPECT_EQ(stateOf(c, "run"), 1);
}

// A call site that found the int overload finds the float one when its argument turns into a
// float, in flat code as in the walk.
TEST_F(FlatCodeTest, ASiteFindsItsOverloadAgainWhenTheArgumentTypeChanges) {
    const char* source = R"(
class K {
    static int kind(int x) { return 1; }
    static int kind(float x) { return 2; }
    static int run() {
        int s = 0;
        for (int i = 0; i < 6; i++) s = s * 10 + kind(i % 3 == 2 ? 0.5f : i);
        return s;
    }
}
)";
    for (bool flat : {true, false}) {
        vm->setFlatCode(flat);
        Class* k = compileClass("K", source);
        ASSERT_NE(k, nullptr);
        EXPECT_EQ(callInt(k, "run"), 112112) << (flat ? "flat" : "walked");
    }
}

} // namespace
