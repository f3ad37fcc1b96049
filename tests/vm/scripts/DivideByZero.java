// An int division by zero stops the program with its position.
class DivideByZero {
    static int divide(int a, int b) {
        return a / b;
    }

    static void main() {
        Out.print("float " + (1.0f / 0.0f > 1000000.0f));
        Out.print("int " + divide(7, 2));
        Out.print("never " + divide(7, 0));
    }
}
