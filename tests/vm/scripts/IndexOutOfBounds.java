// An element past the end of an array stops the program with its position; so would a
// negative index.
class IndexOutOfBounds {
    static int sum(int[] a, int n) {
        int s = 0;
        for (int i = 0; i < n; i++)
            s += a[i];
        return s;
    }

    static void main() {
        int[] a = new int[4];
        for (int i = 0; i < 4; i++) a[i] = i * 10;
        Out.print("sum " + sum(a, 4));
        Out.print("never " + sum(a, 5));
    }
}
