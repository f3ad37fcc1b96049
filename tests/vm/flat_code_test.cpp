// Flat code beside the walk: methods that translate and one that does not (a switch) calling each
// other on one thread, slices that stop in either, the collector while flat frames hold objects,
// and the VM switch that leaves every method to the walk.
#include "frontend_run.h"

#include "vm/class.h"

#include <cstring>
#include <string>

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

    Class* mixed() {
        return compileClass("M", R"(
class M {
    int base;
    M(int b) { base = b; }
    static int pick(int k) {
        int r = 0;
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

TEST_F(FlatCodeTest, TheSwitchOffLeavesEveryMethodToTheWalk) {
    vm->setFlatCode(false);
    Class* m = mixed();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(callInt(m, "run"), 3 * (5 + 20) - 1);
    for (const char* name : {"run", "viaWalk", "twice", "pick"}) EXPECT_EQ(stateOf(m, name), 0) << name;
}

// Every reading of the clock moves it on by a millisecond, so slices of 2 ms stop at their first
// check past the deadline, in flat frames and walked ones alike, and the next slice goes on there.
TEST_F(FlatCodeTest, SlicesStopAndResumeInFlatAndWalkedFrames) {
    Class* m = mixed();
    ASSERT_NE(m, nullptr);
    static float clock;
    clock = 0.0f;
    vm->setClock([] { return clock += 1.0f; });
    Thread* thread = new Thread(vm.get(), 0, kThreadKeep, "T");
    thread->push(intValue(2000));
    thread->push(intValue(1));
    ASSERT_EQ(thread->callMethodByName(m, nullptr, "spin"), 0);
    int slices = 0;
    while (!thread->is(kThreadFinished) && slices < 100000) {
        thread->run(2.0f);
        ++slices;
    }
    EXPECT_GT(slices, 20) << "the loop ran in many slices";
    std::unique_ptr<Value> result(thread->pop());
    EXPECT_EQ(result->asInt(), 2000 * 20 + 2 * (1999 * 2000 / 2));
    thread->kill();
    delete thread;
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

} // namespace
