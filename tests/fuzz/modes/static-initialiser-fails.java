// The initialiser of a static field of an unknown type fails while the class links.
class Leak {
    static rnt calls = 0;

    static void main() {
        Out.print("never");
    }
}
