class System {
    static native void exit();
}
