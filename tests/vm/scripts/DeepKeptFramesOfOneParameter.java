// The limit of nested calls holds for a static call of one parameter that finds a frame its callee
// kept: the first descent from 99950 leaves kept frames of down(), the second reaches the limit.
class DeepKeptFramesOfOneParameter {
    static int down(int n) {
        if (n % 50 == 40) return 0;
        return down(n + 1) + 1;
    }

    static int dive(int n) {
        int s = 0;
        if (n == 99950) s = down(n);
        if (n >= 99990) return s + down(n + 10);
        return s + dive(n + 1);
    }

    static void main() {
        Out.print("start " + down(0));
        Out.print("never " + dive(0));
    }
}
