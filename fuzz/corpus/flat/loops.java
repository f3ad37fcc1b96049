// Nested loops with int and float arithmetic.
class Fuzz {
    static int run() {
        int acc = 0;
        float f = 0.0f;
        for (int i = 0; i < 1000; i++) {
            for (int j = 0; j < 1000; j++) {
                acc = acc + (i * j) % 7;
                f = f + 0.5f;
            }
            f = f * 0.5f;
        }
        return acc + (int) f;
    }
}
