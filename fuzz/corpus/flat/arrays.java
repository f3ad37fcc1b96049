// Fuzz: numbers and objects, length, element updates, arrays in fields, sorting.
class Fuzz {
    int[] counts;

    static void sort(int[] a) {
        for (int i = 1; i < a.length; i++) {
            int v = a[i];
            int j = i - 1;
            while (j >= 0 && a[j] > v) {
                a[j + 1] = a[j];
                j--;
            }
            a[j + 1] = v;
        }
    }

    static void main() {
        int[] a = new int[8];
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
        Out.print("floats " + f[0] + " " + f[1] + " " + f[2]);
        String[] words = new String[3];
        words[0] = "x";
        words[2] = words[0] + "y";
        Out.print("objects " + words[0] + " " + (words[1] == null) + " " + words[2]);
        Fuzz holder = new Fuzz();
        holder.counts = new int[4];
        holder.counts[2]++;
        holder.counts[2] += 5;
        Out.print("in a field " + holder.counts[2] + " of " + holder.counts.length);
        int[] alias = a;
        alias[0] = -1;
        Out.print("shared " + a[0]);
        Out.print("past the end " + a[8]);
    }
}
