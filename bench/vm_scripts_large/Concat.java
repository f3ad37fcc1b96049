// Short-string appends: 3*10^6 statements that append a number and a comma to a text kept short
// (it starts over past 32 characters): nearly every String made is new and soon garbage.
class Concat {
    static int run() {
        int total = 0;
        String s = "";
        for (int i = 0; i < 3000000; i++) {
            s = s + i + ",";
            if (s.length() > 32) {
                total = total + s.length();
                s = "";
            }
        }
        return total + s.length();
    }
}
