// A script thread: runs run(), or its target's, once started.
class Thread extends Native implements Runnable {
    Runnable target;

    Thread(Runnable r, String name) {
        target = r;
        init(name);
    }

    Thread(String name) {
        init(name);
    }

    void run() {
    }

    native void init(String name);
    native void start();
    native void stop();
    static native void sleep(float ms);
    native void suspend();
    native void resume();
    native void setDaemon(int on);
    native int isAlive();
    native int getPriority();
    native void setPriority(int priority);
}
