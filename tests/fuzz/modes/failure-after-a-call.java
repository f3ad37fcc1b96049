// Recursion: deep and mutual calls, results through the frames, static and instance methods.
class Recursion {
    int depth;

    static int fib(int n) {
        if (n < 4) return n;
        return fib(n - 1) + fib(n - 2);
    }

    static int isEven(int n) {
        if (n == 0) return 1;
        return isOdd(n - 1);
    }

    static int isOdd(int n) {
        if (n == 0) return 0;
        return isEven(n - 1);
    }

    float power(float x, int n) {
        depth++;
        if (n == 0) return 1.0f;
        float half = power(x, n / 2);
        if (n % 2 == 0) return half * half;
        return half * half * x;
    }

    static int sumTo(int n) {
        if (n == 0) return 0;
        return n / sumTo(n - 1);
    }

    static void main() {
        Out.print("fib " + fib(20));
        Out.print("even " + isEven(100) + " " + isOdd(7));
        Recursion r = new Recursion();
        Out.print("power " + r.power(1.5f, 10) + " in " + r.depth + " calls");
        Out.print("deep " + sumTo(3000));
    }
}
