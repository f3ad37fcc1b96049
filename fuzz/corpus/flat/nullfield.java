// A field of a null object, read through a local and through an expression.
class Fuzz {
    int value = 3;
    Fuzz next;

    static void main() {
        Fuzz n = new Fuzz();
        Out.print("value " + n.value);
        Out.print("chained " + (n.next == null));
        Out.print("never " + n.next.value);
    }
}
