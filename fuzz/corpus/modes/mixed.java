class Mixed {
    int v;
    static int count = 0;

    Mixed(int x) { v = x; count++; }

    int twice() { return v * 2; }

    static String label(int n) {
        switch (n % 4) {
        case 0: return "zero";
        case 1: return "one" + n;
        default: return n + ":" + (n * 0.5f);
        }
    }

    static void main() {
        int[] a = new int[6];
        for (int i = 0; i < a.length; i++) a[i] = (i * 7) % 5;
        String s = "";
        int total = 0;
        for (int i = 0; i < a.length; i++) {
            Mixed m = new Mixed(a[i]);
            total += m.twice();
            s = s + label(i) + "," + (a[i] > 2 ? "big" : "small") + ";";
            if (total > 20) break;
        }
        int k = 3;
        do { k--; total <<= 1; } while (k > 0);
        Out.print(s + " total " + total + " made " + count + " " + (total >>> 2) + " " + (-total % 3));
        Out.print("div " + (total / (k - 0)));
    }
}
