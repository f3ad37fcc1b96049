// '+' chains: numbers before the first String, nulls, calls and nested chains inside a chain.
class Chains {
    static int calls = 0;

    static String tag(int n) {
        calls++;
        return "<" + n + ":" + (n * 2) + ">";
    }

    static String deep(int n) {
        if (n == 0) return ".";
        return "(" + n + deep(n - 1) + n + ")";
    }

    static void main() {
        Out.print(1 + 2 + "x" + 1 + 2);
        Out.print(1.5f + 1 + "y" + 0.25f + -3);
        String none = null;
        Out.print("a" + none + "b" + none + 7);
        Out.print(none + "c" + 3);
        Out.print("t" + tag(1) + "-" + tag(2) + tag(3) + " calls " + calls);
        Out.print("n" + ("i" + 1 + ("j" + 2)) + "k" + 3);
        Out.print(deep(3));
        String s = "";
        for (int i = 0; i < 3; i++) s = s + i + "," + (i * i) + ";";
        Out.print(s);
        Object o = null;
        Out.print("obj " + o + "!" + 1);
        String same = "ab" + 1 + "";
        Out.print("interned " + (same == "ab1"));
        int k = 5;
        Out.print("k=" + k++ + " then " + k + " " + (k += 2) + " " + k);
        Object thing = new Object();
        Out.print("object " + thing + "?");
    }
}
