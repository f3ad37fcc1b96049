// A field of a null object, read through a local and through an expression.
class NullField {
    int value = 3;
    NullField next;

    static void main() {
        NullField n = new NullField();
        Out.print("value " + n.value);
        Out.print("chained " + (n.next == null));
        Out.print("never " + n.next.value);
    }
}
