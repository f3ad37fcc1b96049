// Compiled programs run by the tree interpreter: the trees the compiler writes are the ones the
// walk expects (scopes and drops, exits, references, the loop and shift shapes).
#include "frontend_run.h"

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
    // The for loop adds the odd squares 1, 9, 25 and 49, which is 84, and breaks at i = 8 because
    // 64 is over 50. The while loop adds 100 for k = 0 and k = 2 and skips k = 1, giving 284. The
    // do loop counts on to 300.
    EXPECT_EQ(callInt(p, "loops", {intValue(10)}), 300);
    EXPECT_EQ(stackLeft, 0);
    // 5 becomes 40, then 20, then 10.
    EXPECT_EQ(callInt(p, "shifts", {intValue(5)}), 10);
    // The cast cuts 2.75 to 2, and 2.0 times 2 is 4.
    EXPECT_EQ(callInt(p, "casts", {floatValue(2.75f)}), 4);
    // n goes from 5 to 7, then total adds 4.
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
    // The do loop ends at 1000. The for loop breaks when i++ yields 2001, which leaves i at 2002.
    EXPECT_EQ(callInt(p, "f", {intValue(1000)}), 2002);
    EXPECT_EQ(stackLeft, 0);
}

} // namespace
