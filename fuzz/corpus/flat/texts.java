// Strings: one object per text, concatenation with numbers, the String natives, number texts.
class Fuzz {
    static void main() {
        String a = "ab";
        String b = "a" + "b";
        Out.print("same object " + (a == b));
        String s = "n=" + 3 + " f=" + 1.5f + " " + -2;
        Out.print(s);
        Out.print("minus " + ("a" - 2));
        String csv = "red,green,,blue";
        Out.print(csv.token(0, ",") + "|" + csv.token(2, ",") + "|" + csv.token(3, ","));
        String none = csv.token(9, ",");
        Out.print("past the end " + (none == null));
        Out.print("numbers " + ("42".intValue() + 1) + " " + "0x1F".intValue() + " " + ("2.25".floatValue() * 2));
        String typed = "ab";
        typed = typed.append(99);
        typed = typed.append(8);
        typed = typed.append(8);
        typed = typed.append(10);
        Out.print("edited " + typed + " " + typed.length());
        Out.print(Integer.toString(-17) + " " + Integer.toHexString(255) + " " + Integer.toHexString(-1));
        Out.print(Float.toString(2.5f, "%.1f") + " [" + Float.toString(3.14159f, "%6.2f") + "] " + Float.toString(0.5f, "%f"));
        String built = "";
        for (int i = 0; i < 5; i++) built = built + i;
        built += "!";
        Out.print(built + " " + built.length());
        String nothing = null;
        Out.print("with null " + nothing);
    }
}
