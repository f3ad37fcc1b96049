// A call on a null object stops the program.
class NullTarget {
    int value;

    int get() {
        return value;
    }

    static void main() {
        NullTarget t = new NullTarget();
        Out.print("first " + t.get());
        t = null;
        Out.print("second " + t.get());
    }
}
