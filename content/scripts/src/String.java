class String extends Native {
    native void finalize();
    native String token(int i, String delimiters);
    native int intValue();
    native float floatValue();
    native String append(int c);
    native int length();
}
