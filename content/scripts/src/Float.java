class Float {
    static native String toString(float f, String format);
}
