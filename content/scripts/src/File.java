// A save-data file, written and read value by value.
class File {
    String name;
    int ptr;

    File(String fileName) {
        name = fileName;
    }

    // A file dropped or left open when the game ends is closed, keeping what was written.
    void finalize() {
        close();
    }

    // 0 reads, 1 writes; 1 when open.
    native int open(int mode);
    native void close();
    native int write(int value);
    native int write(float value);
    native int write(String value);
    native int write(ResourceRef value);
    native int readInt();
    native float readFloat();
    native String readString();
    native int readResID();
    static native int copy(String from, String to);
    static native int move(String from, String to);
    static native int delete(String name);
    static native int exists(String name);
}
