// The limit of nested calls holds for a call that finds a frame its callee kept from before: the
// first descent from 99950 leaves kept frames of down(), the second reaches the limit on them.
class DeepKeptFrames {
    static int down(int n, int turn) {
        if (n == turn) return 0;
        return down(n + 1, turn) + 1;
    }

    static int dive(int n) {
        int s = 0;
        if (n == 99950) s = down(n, n + 40);
        if (n >= 99990) return s + down(n, n + 40);
        return s + dive(n + 1);
    }

    static void main() {
        Out.print("start " + down(0, 10));
        Out.print("never " + dive(0));
    }
}
