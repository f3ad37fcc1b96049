// A call by name that no method of the class takes: the argument types decide, at run time.
class MissingMethod {
    static int twice(int x) {
        return x * 2;
    }

    static void main() {
        Out.print("twice " + twice(4));
        Out.print("from float " + twice(2.5f));
        Out.print("never " + twice("text"));
    }
}
