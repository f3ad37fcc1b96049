// One call site meets Strings and objects of a class with a length() of its own, in turn: each call
// goes to the receiver's own method, the String native or the script's, on an element and on a local.
class NativeSites {
    static void main() {
        Object[] xs = new Object[4];
        xs[0] = "abc";
        xs[1] = new Sized(7);
        xs[2] = "";
        xs[3] = "four";
        String line = "";
        for (int i = 0; i < 8; i++) {
            Object o = xs[i % 4];
            line = line + " " + xs[i % 4].length() + "/" + (1000 * o.length());
        }
        Out.print(line);
        String grown = "";
        for (int i = 0; i < 5; i++) {
            grown = grown + i + ",";
            Out.print(grown + " " + grown.length());
        }
    }
}

class Sized {
    int n;
    Sized(int k) { n = k; }
    int length() { return n * 100; }
}
