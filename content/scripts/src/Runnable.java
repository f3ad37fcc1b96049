interface Runnable {
    void run();
}
