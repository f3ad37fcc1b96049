// Statements: branches, the three loops, break and continue, switch groups.
class Fuzz {
    static String kind(int n) {
        String s = "";
        switch (n) {
        case 0:
            s = "zero";
            break;
        case 1:
        case 2:
            s = "small";
        case 3:
            s = s + "+three";
            break;
        default:
            s = "many";
        }
        return s;
    }

    static void main() {
        int sum = 0;
        for (int i = 0; i < 10; i++) {
            if (i == 7) break;
            if (i % 2 == 0) continue;
            sum += i;
        }
        Out.print("for " + sum);
        int n = 0;
        while (n < 100) n = n * 2 + 1;
        Out.print("while " + n);
        int k = 10;
        do k--; while (k > 3);
        Out.print("do " + k);
        int m = 0;
        do {
            m += 3;
        } while (m < 0);
        Out.print("do once " + m);
        for (int i = 0; i < 5; i++) Out.print(kind(i));
        int found = -1;
        for (int i = 0; i < 4 && found < 0; i++)
            for (int j = 0; j < 4; j++)
                if (i * j == 6) {
                    found = i * 10 + j;
                    break;
                }
        Out.print("nested " + found);
        int total = 0;
        int i = 0;
        while (i < 6) {
            int v = i;
            i++;
            switch (v % 3) {
            case 0:
                continue;
            }
            total += v;
        }
        Out.print("continue in switch " + total);
        if (total > 100) Out.print("big");
        else if (total > 10) Out.print("medium");
        else Out.print("small");
        for (;;) {
            total--;
            if (total < 5) break;
        }
        Out.print("forever " + total);
    }
}
