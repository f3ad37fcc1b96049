class ResourceRef extends Native {
    native void deleteNative();
    native int id();
    native void destroy();

    void finalize() {
        deleteNative();
    }
}
