// String concatenation: a short text made from numbers, many times.
class Strings {
    static int run() {
        int total = 0;
        for (int i = 0; i < 100000; i++) {
            String s = "item" + i + ":" + (i * 7);
            total = total + s.length();
        }
        return total;
    }
}
