// The root of every class.
class Object {
    Object() {
    }

    void finalize() {
    }

    native String toString();
    native void disableGC();
    native void enableGC();
    native void wait();
    native void notify();
    native void notifyAll();
}
