// Compiled programs run by the tree interpreter: the trees the compiler writes are the ones the
// walk expects (scopes and drops, exits, references, the loop and shift shapes).
#include "vm/frontend_run.h"

namespace {

TEST_F(ScriptRunTest, CompiledMethodsRun) {
    Class* p = compileClass("P", R"(
class P {
    int n;
    static int total = 4;
    P(int start) { n = start; }
    int add(int k) { n += k; return n; }
    static int loops(int limit) {
        int sum = 0;
        for (int i = 0; i < limit; i++) {
            int sq = i * i;
            if (sq > 50) break;
            if (i % 2 == 0) continue;
            sum += sq;
        }
        int j = 0;
        while (j < 3) { int k = j; j++; switch (k) { case 1: continue; default: sum += 100; break; } }
        do sum++; while (sum < 300);
        return sum;
    }
    static int shifts(int x) { x <<= 3; x >>= 1; x >>>= 1; return x; }
    static int casts(float f) { int i = (int) f; float g = i; return (int) (g * 2.0f); }
    static String text(int a) { String s = "n=" + a; return s + "!"; }
    static int objects() { P p = new P(5); p.add(2); return p.add(total); }
    static int choose(int c) { return c > 0 ? 1 : 2; }
    static int classCast() { Object o = new P(6); P q = (P) o; return q.n + (o instanceof P ? 10 : 0); }
    static void main() { Out.print(text(7)); Out.print("sum " + loops(10)); }
}
)");
    ASSERT_NE(p, nullptr);
    // The for loop adds the odd squares 1, 9, 25 and 49, and 8 * 8 = 64 breaks it at sum 84. The
    // while loop adds 100 for k 0 and 2 but continues at k 1, giving 284, and the do loop counts
    // up to 300.
    EXPECT_EQ(callInt(p, "loops", {intValue(10)}), 300);
    EXPECT_EQ(stackLeft, 0);
    // 5 becomes 40, then 20, then 10.
    EXPECT_EQ(callInt(p, "shifts", {intValue(5)}), 10);
    // The cast cuts 2.75 to 2, so doubling gives 4 and not 5.
    EXPECT_EQ(callInt(p, "casts", {floatValue(2.75f)}), 4);
    // p.n goes 5, 7, 11: the second add takes the static total, 4.
    EXPECT_EQ(callInt(p, "objects"), 11);
    EXPECT_EQ(callInt(p, "choose", {intValue(3)}), 1);
    EXPECT_EQ(callInt(p, "choose", {intValue(-3)}), 2);
    EXPECT_EQ(callInt(p, "classCast"), 16);
    call(p, "main");
    EXPECT_EQ(gPrinted, "n=7!\nsum 300\n");
}

// A one-expression do body leaves nothing behind, however often it runs.
TEST_F(ScriptRunTest, LoopBodiesLeaveNoValues) {
    Class* p = compileClass("L", "class L { static int f(int n) { int i = 0; do i++; while (i < n); for (;;) if (i++ > 2 * n) break; return i; } }");
    ASSERT_NE(p, nullptr);
    // The do loop stops at i = 1000. The for loop's test reads i before raising it, so 2001 > 2000
    // is the first to hold and i leaves as 2002.
    EXPECT_EQ(callInt(p, "f", {intValue(1000)}), 2002);
    EXPECT_EQ(stackLeft, 0);
}

} // namespace

// Array a has three elements, so index 5, or the 4 that f starts from, is out of range and stops
// the thread partway through a statement. Each statement runs with flat code on and off; f(a)
// fails inside a called method, with main's call still open.
TEST_F(ScriptRunTest, AThreadStoppedByAFatalErrorMidStatementGoesAfterTheObjectsItBorrowedFrom) {
    struct Case {
        const char* statement;
        bool flat;
    } cases[] = {
        {"a[5] = a[1];", true}, {"a[5] = a[1];", false}, {"a[1] = a[5];", true}, {"a[1] = a[5];", false},
        {"a[1] = a[1] + a[5];", true}, {"a[1] = a[1] + a[5];", false}, {"f(a);", true}, {"f(a);", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.statement) + (c.flat ? " flat" : " walked"));
        vm->setFlatCode(c.flat);
        Class* cls = compileClass("Past", std::string("class Past { static void f(int[] a) { int j = 4; while (j >= 0 && a[j] > 0) { a[j + 2] = a[j]; j--; } }"
                                                      " static void main() { int[] a = new int[3]; a[0] = 1; a[1] = 2; a[2] = 3; ") +
                                                          c.statement + " } }");
        ASSERT_NE(cls, nullptr);
        expectFatal([&] { call(cls, "main"); }, "");
        // The thread stays, holding an element of a; shutting the VM down frees the array first.
        vm.reset();
        // The reset left no VM, so the next round needs a new one, with the compiler set on it
        // again before compileClass.
        Interp::SetUp();
        vm->setCompiler(&compiler);
    }
}
