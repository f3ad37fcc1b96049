// The engine as a whole: time, the VM, the resource loader and the settings.
class System {
    // Ends the main loop after this frame.
    static native void exit();
    // Ends the program at once with the fatal error "(VM) " and the text.
    static native void exit(String text);
    static native void log(String text);
    static native void analyze(Object o);
    static native void analyze(int i);
    static native void analyze(float f);
    // 0: the normal loader priority; any other value loads everything waiting every frame.
    static native void setLdPriority(int burst);
    // Sets the time scale when 0 or more; the scale before the call.
    static native float timeWarp(float scale);
    static native float simTime();
    static native float currentTime();
    static native void syncGameTime(float seconds);
    static native int gc();
    static native int runFinalization();
    static native int compileAll(String folder);
    static native int buildNumber();
    static native void isLoadingReset();
    static native int isLoading();
    static native void setMeasure(float unit);
    static native void getConfigOptions();
    static native void arraycopy(Object src, int srcPos, Object dst, int dstPos, int length);
    static native int openLib(String pack);
}
