// Fuzz: started runnables and Thread subclasses, sleeping, waiting on a monitor, stopping.
class Fuzz {
    static void main() {
        Mailbox box = new Mailbox();
        Thread reader = new Thread(new Reader(box), "reader");
        Ticker ticker = new Ticker();
        reader.start();
        ticker.start();
        Writer writer = new Writer();
        writer.box = box;
        Thread w = new Thread(writer, "writer");
        w.start();
        Out.print("main started " + reader.isAlive() + " " + w.isAlive());
        Thread idle = new Thread(new Reader(box), "never");
        idle.stop();
        Out.print("stopped before start " + idle.isAlive());
    }
}

class Mailbox {
    String message;
}

class Reader implements Runnable {
    Mailbox box;

    Reader(Mailbox b) {
        box = b;
    }

    void run() {
        Out.print("reader waits");
        while (box.message == null) box.wait();
        Out.print("reader got " + box.message);
    }
}

class Writer implements Runnable {
    Mailbox box;

    void run() {
        Thread.sleep(12.0f);
        box.message = "hello";
        Out.print("writer notifies");
        box.notifyAll();
    }
}

class Ticker extends Thread {
    Ticker() {
        super("ticker");
    }

    void run() {
        for (int i = 0; i < 3; i++) {
            Out.print("tick " + i);
            Thread.sleep(4.0f);
        }
    }
}
