// Array sorting: quicksort of 10^6 pseudo-random ints.
class Sort {
    static void quicksort(int[] a, int lo, int hi) {
        while (lo < hi) {
            int p = a[(lo + hi) / 2];
            int i = lo;
            int j = hi;
            while (i <= j) {
                while (a[i] < p) i++;
                while (a[j] > p) j--;
                if (i <= j) {
                    int t = a[i];
                    a[i] = a[j];
                    a[j] = t;
                    i++;
                    j--;
                }
            }
            if (j - lo < hi - i) {
                quicksort(a, lo, j);
                lo = i;
            } else {
                quicksort(a, i, hi);
                hi = j;
            }
        }
    }

    static int run() {
        int n = 1000000;
        int[] a = new int[n];
        int seed = 12345;
        for (int i = 0; i < n; i++) {
            seed = (seed * 1103515245 + 12345) & 2147483647;
            a[i] = seed % 1000000;
        }
        quicksort(a, 0, n - 1);
        int unsorted = 0;
        for (int i = 1; i < n; i++)
            if (a[i - 1] > a[i]) unsorted++;
        return unsorted * 1000000 + a[n / 2];
    }
}
