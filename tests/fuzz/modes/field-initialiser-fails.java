// The initialiser of an instance field of an unknown type fails while the object is made.
class Made {
    rnt v = 0;

    static void main() {
        Made m = new Made();
        Out.print("never");
    }
}
