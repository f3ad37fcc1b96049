// A String that doubles on every turn soon outgrows what a String may hold: the program stops
// there, with the line of the '+' that would make it.
class StringDoubling {
    static void main() {
        String s = "ab";
        for (int i = 0; i < 40; i++) {
            if (i == 20) Out.print("length " + s.length());
            s = s + s;
        }
        Out.print("never " + s.length());
    }
}
