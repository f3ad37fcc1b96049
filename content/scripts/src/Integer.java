class Integer {
    static native String toString(int i);
    static native String toHexString(int i);
}
