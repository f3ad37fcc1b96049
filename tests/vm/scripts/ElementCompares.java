// Elements compared as they are read, in loop conditions and branches: ints and floats of packed
// arrays, a float element against an int, objects against null, an array a String '+=' has
// unpacked, and last an index below 0, which stops the program with the element's kind.
class ElementCompares {
    static int count(int[] a, int p) {
        int i = 0;
        while (a[i] < p) i++;
        int j = 3;
        while (a[j] > p) j--;
        int n = 0;
        for (int k = 0; k < 4; k++) {
            if (a[k] == p) n = n + 10;
            if (a[k] != p) n = n + 1;
            if (a[k] >= p) n = n + 100;
            if (a[k] <= p) n = n + 1000;
        }
        return i * 100000 + j * 10000 + n;
    }

    static void main() {
        int[] a = new int[4];
        for (int i = 0; i < 4; i++) a[i] = i * 2;
        Out.print("ints " + count(a, 3) + " " + count(a, 4));
        float[] f = new float[3];
        f[0] = 0.5f;
        f[1] = 1.5f;
        f[2] = 2.5f;
        int below = 0;
        for (int i = 0; i < 3; i++) if (f[i] < 2) below++;
        int over = 0;
        for (int i = 0; i < 3; i++) if (f[i] > 1.5f) over++;
        Out.print("floats " + below + " " + over);
        String[] s = new String[3];
        s[1] = "x";
        int nulls = 0;
        for (int i = 0; i < 3; i++) if (s[i] == null) nulls++;
        Out.print("nulls " + nulls);
        int[] u = new int[3];
        u[0] = 1;
        u[1] = 5;
        u[2] += "z";
        int small = 0;
        for (int i = 0; i < 2; i++) if (u[i] < 3) small++;
        Out.print("unpacked " + small + " " + u[2]);
        int at = 3;
        while (a[at] < 100) at = at - 2;
        Out.print("never " + at);
    }
}
