// A failure right after a call returned, before the caller reads anything else, names the line of
// the node entered last (the callee's return) with the class that is running (the caller's).
class AfterCall {
    static void main() {
        int a = 7;
        Out.print("one " + AfterCallHelper.one());
        Out.print("read first " + (AfterCallHelper.one() + a));
        Out.print("never " + a / AfterCallHelper.zero());
    }
}

class AfterCallHelper {
    static int one() {
        return 1;
    }

    static int zero() {
        int z = 0;
        return z;
    }
}
