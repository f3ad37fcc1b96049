// Numbers: one int type and one float type, wrapping ints, promotion, shifts, casts.
class Fuzz {
    static void main() {
        int a = 17;
        int b = 5;
        Out.print("" + (a + b) + " " + (a - b) + " " + (a * b) + " " + (a / b) + " " + (a % b));
        Out.print("" + (-a / b) + " " + (-a % b) + " " + (a / -b));
        int big = 2147483647;
        Out.print("wrap " + (big + 1) + " " + (big * 2));
        float f = 2.5f;
        Out.print("mixed " + (a / 2.0f) + " " + (a + f) + " " + (f * 2));
        Out.print("shifts " + (1 << 33) + " " + (-8 >> 1) + " " + (-8 >>> 28) + " " + (a & 6) + " " + (a | 6) + " " + (a ^ 6) + " " + ~a);
        int x = 3;
        x += 4;
        x *= 2.5f;
        x -= 1;
        x /= 2;
        x %= 5;
        x <<= 4;
        x >>= 1;
        x |= 1;
        x &= 13;
        x ^= 2;
        Out.print("compound " + x);
        int y = -16;
        y >>>= 28;
        Out.print("unsigned " + y);
        Out.print("casts " + (int) 2.9f + " " + (int) -2.9f + " " + (float) 7 / 2);
        int c = a > b ? a : b;
        float d = a < b ? 1.5f : 0.25f;
        Out.print("conditional " + c + " " + d);
        int i = 0;
        int j = i++ + ++i;
        Out.print("increments " + i + " " + j + " " + i-- + " " + --i);
        Out.print("logic " + (a > b && b > 0) + " " + (a < b || b < 0) + " " + !(a == 17));
        Out.print("compare " + (2.0f >= 2) + " " + (3 < 3) + " " + (1.5f != 1.5f));
    }
}
