// Operators with a number literal on the right, whatever the left side holds.
class Immediates {
    static int count(float limit) {
        int n = 0;
        for (float f = 0.0f; f < 3; f = f + 0.75f) n = n + 1;
        while (limit >= 1) {
            limit = limit / 2;
            n = n + 10;
        }
        return n;
    }

    static void main() {
        int a = 17;
        float f = 2.5f;
        Out.print("int " + (a + 3) + " " + (a - 3) + " " + (a * 3) + " " + (a / 3) + " " + (a % 3) + " " + (a % -3) + " " + (-a / 3));
        Out.print("float " + (f + 3) + " " + (f - 3) + " " + (f * 3) + " " + (f / 2));
        int big = 2147483647;
        int small = -2147483648;
        Out.print("wrap " + (big + 1) + " " + (small - 1) + " " + (big * 3) + " " + (small / 1));
        String s = "s";
        String t = s + 1;
        Out.print("text " + t + " " + (t == "s1"));
        int tests = 0;
        if (a != 17) tests = tests + 1;
        if (a == 17) tests = tests + 10;
        if (a >= 18) tests = tests + 100;
        if (a <= 17) tests = tests + 1000;
        if (a > 16) tests = tests + 10000;
        if (a < 17) tests = tests + 100000;
        if (f < 3) tests = tests + 1000000;
        if (f > 2) tests = tests + 10000000;
        Out.print("tests " + tests);
        Out.print("loops " + count(10.0f));
        int k = 0;
        k = k + 5;
        k = k * 2;
        f = f + 1;
        Out.print("stored " + k + " " + f);
        Out.print("never " + (a / 0));
    }
}
