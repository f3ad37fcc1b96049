// Collections between slices: what a static holds survives, the rest is collected and its texts
// made again.
class Fuzz {
    static Node keep;

    static void main() {
        Thread t = new Thread(new Churn(), "churn");
        t.start();
    }
}

class Node {
    int v;
    Node next;

    Node(int x, Node n) {
        v = x;
        next = n;
    }
}

class Churn implements Runnable {
    void run() {
        String first = "t" + 1;
        for (int round = 0; round < 5; round++) {
            for (int i = 0; i < 300; i++) {
                Node tmp = new Node(i, null);
                String s = "t" + i;
            }
            Fuzz.keep = new Node(round, Fuzz.keep);
            Thread.sleep(1.0f);
        }
        int sum = 0;
        Node n = Fuzz.keep;
        while (n != null) {
            sum = sum + n.v;
            n = n.next;
        }
        Out.print("kept " + sum + " " + first + " " + (first == "t" + 1));
    }
}
