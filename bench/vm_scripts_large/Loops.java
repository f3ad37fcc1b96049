// Nested int and float loops. The float sums stay exact (halves below 2^20), so 32-bit and 64-bit
// floats give the same checksum.
class Loops {
    static int run() {
        int si = 0;
        for (int i = 0; i < 6000; i++) {
            for (int j = 0; j < 6000; j++) {
                si = (si + i * j + (j ^ i)) & 1048575;
            }
        }
        float sf = 0.0f;
        for (int i = 0; i < 6000; i++) {
            for (int j = 0; j < 6000; j++) {
                sf = sf + 0.5f;
                if (sf > 1000.0f) sf = sf - 999.5f;
            }
        }
        return si + (int) sf;
    }
}
