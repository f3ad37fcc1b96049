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
        Out.print("floats " + (f + 0.5f) + " " + (f - 0.25f) + " " + (f * 2.0f) + " " + (a + 0.5f) + " " + (a * 0.5f) + " " + (s + 0.5f));
        float nan = 0.0f / 0.0f;
        int flags = 0;
        if (nan != 1.0f) flags = flags + 1;
        if (nan == 1.0f) flags = flags + 10;
        if (nan >= 1.0f) flags = flags + 100;
        if (nan <= 1.0f) flags = flags + 1000;
        if (nan > 1.0f) flags = flags + 10000;
        if (nan < 1.0f) flags = flags + 100000;
        if (a < 17.5f) flags = flags + 1000000;
        if (f >= 3.5f) flags = flags + 10000000;
        Out.print("nan " + flags);
        float g = 1.0f;
        g = g * 1.5f;
        g = g - 0.5f;
        Out.print("float stored " + g);
        Out.print("never " + (a / 0));
    }
}
