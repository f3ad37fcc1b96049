// Recursion: the naive Fibonacci number of 35.
class Fib {
    static int fib(int n) {
        if (n < 2) return n;
        return fib(n - 1) + fib(n - 2);
    }

    static int run() {
        return fib(35);
    }
}
