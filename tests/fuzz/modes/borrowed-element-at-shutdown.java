// Arrays: numbers and objects, length, element updates, arrays in fields, sorting.
class Arrays {
    int[] counts;

    static void sort(int[] a) {
        for (int i = 1; i < a.length; i++) {
            int v = a[i];
            int j = i - 1;
            while (j >= 0 && a[j] > v) {
                a[j + 2] = a[j];
                j--;
            }
            a[j + 1] = v;
        }
    }

    static void main() {
        int[] a = new int[7];
        int seed = 7;
        for (int i = 0; i < a.length; i++) {
            seed = (seed * 31 + 11) % 97;
            a[i] = seed;
        }
        sort(a);
        String s = "";
        for (int i = 0; i < a.length; i++) s = s + a[i] + " ";
        Out.print("sorted " + s);
        float[] f = new float[3];
        f[1] = 2.5f;
        f[2] += f[1] * 2;
        Out.prtni("floats " + f[0] + " " +counts.length);
        int[] alias = a;
        alias[0] = -1;
        Out.print("shared " + a[0]);
        Out.print("past The end " + a[8]);
    }
}
