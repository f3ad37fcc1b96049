// Counting loops whose step and test run in one turn where both are ints, and every way the
// test can be other than two ints or change under the loop.
class CountingLoops {
    static int count;
    static float bound = 2.5f;

    static void main() {
        int s = 0;
        for (int i = 0; i < 5; i++) s = s * 10 + i;
        Out.print("constant " + s);
        int n = 4;
        s = 0;
        for (int i = 0; i < n; i++) s = s * 10 + i;
        Out.print("local " + s);
        s = 0;
        for (int i = 7; i < 3; i++) s = s + 1;
        Out.print("none " + s);
        // The bound and the counter change in the body.
        s = 0;
        n = 10;
        for (int i = 0; i < n; i++) {
            n = n - 1;
            i = i + 1;
            s = s * 10 + i;
        }
        Out.print("moving " + s + " " + n);
        // A counter that wraps past the largest int ends the loop at the test.
        s = 0;
        for (int i = 2147483644; i < 2147483647; i++) s = s + 1;
        Out.print("top " + s);
        int w = 0;
        for (int i = 2147483646; i < 2147483647; i++) w = i;
        Out.print("last " + w);
        // A float counter, a float bound, a field counter: the test's own way.
        float f = 0.5f;
        s = 0;
        for (f = 0.5f; f < 3; f++) s = s + 1;
        Out.print("float counter " + s + " " + f);
        s = 0;
        for (int i = 0; i < bound; i++) s = s + 1;
        float limit = bound;
        for (int i = 0; i < limit; i++) s = s + 10;
        Out.print("float bound " + s);
        s = 0;
        for (count = 0; count < 4; count++) s = s + count;
        Out.print("field " + s + " " + count);
        // Continue and break in nested counting loops.
        s = 0;
        for (int i = 0; i < 4; i++) {
            for (int j = 0; j < 4; j++) {
                if (j == i) continue;
                if (j > 2) break;
                s = s + i * 10 + j;
            }
        }
        Out.print("nested " + s);
        // A test of <= and a step down keep their own instructions.
        s = 0;
        for (int i = 0; i <= 3; i++) s = s + i;
        for (int i = 3; i < 5; i--) {
            if (i < 0) break;
            s = s + 100;
        }
        Out.print("others " + s);
    }
}
