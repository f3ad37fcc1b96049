// A field initialiser that makes an object of its own class would make them without end, each
// inside the last: the program stops when they nest too deep.
class SelfMadeField {
    static void main() {
        Out.print("start");
        Link l = new Link();
        Out.print("never");
    }
}

class Link {
    int n = 1;
    Link next = new Link();
}
