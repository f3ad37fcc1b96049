// Short-string appends to recurring texts: 3*10^6 statements that append a digit and a comma to a
// text kept short (it starts over past 32 characters), so the texts made recur and are found again.
class Appends {
    static int run() {
        int total = 0;
        String s = "";
        for (int i = 0; i < 3000000; i++) {
            s = s + i % 10 + ",";
            if (s.length() > 32) {
                total = total + s.length();
                s = "";
            }
        }
        return total + s.length();
    }
}
