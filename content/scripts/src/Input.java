// Input devices: device 0 the keyboard (controls are scan codes), 1 the mouse, then controllers.
class Input {
    static native float getAxis(int device, int control);
    static native String getDeviceName(int device);
    static native void mapAxis(GameRef object, int axis, int device, int control, float in0, float in1, float out0,
                               float out1);
    static native void setAxisSmooth(GameRef object, int axis, float deadZone, float release, float reverse,
                                     float forward);
    static native int activeAxis(int device);
    static native String axisName(int device, int control);
    static native int lastKey();
    static native void createHotkey(int control, int kind, Hotkey hotkey, GameRef target, Osd screen, int edges);
    static native void deleteHotkey(Hotkey hotkey);
    static native void checkHotkeys(GameRef object, Osd screen);
    static native void flushHotkeys();
}
