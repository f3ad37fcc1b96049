// What the test programs print with: one text a line.
class Out {
    static native void print(String s);
}
