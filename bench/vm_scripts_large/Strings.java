// Live strings: 10^6 distinct short strings built and kept in an array, then read back.
class Strings {
    static int run() {
        int n = 1000000;
        String[] kept = new String[n];
        int total = 0;
        for (int i = 0; i < n; i++) {
            kept[i] = "s" + i;
            total = total + kept[i].length();
        }
        for (int i = 0; i < n; i = i + 7)
            total = total + kept[(i * 13) % n].length();
        return total;
    }
}
